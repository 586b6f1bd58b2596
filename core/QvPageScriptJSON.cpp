#include "QvPageScriptJSON.h"

#include <mutex>

#include "FFCountries.h"
#include "FFIdentity.h"
#include "FFSettings.h"
#include "FFTemplate.h"
#include "QvComInterfaces.h"
#include "QVSettings.h"
#include "QvStringTable.h"
#include "QvUrlParts.h"
#include "zot-hash.h"
#include "zot-localize.h"

namespace {

using CValue = CJSONDocument::CValue;

// ---- writing -----------------------------------------------------------------------

using CRecordWriter = CQvRecordWriter;

void WriteObjectName(CRecordWriter& w, const char16_t* key, const CQvObjectName& name)
{
    w.Key(key);
    w.Raw(u"{");
    w.Str(u"m_sName", name.m_sName);
    w.Comma();
    w.Int(u"m_Type", name.m_Type);
    w.Comma();
    w.Int(u"m_Mode", name.m_Mode);
    w.Raw(u"}");
}

// ---- reading -----------------------------------------------------------------------

void ReportMissing()
{
    QV_ASSERT_REPORT(u"bHaveAll");
}

bool Parse(const CStringW& text, ZOT::CZotAutoPtr<CValue>& root)
{
    if (text.GetLength() > kQvJSMaxRecordLength)
        return false;
    ZotTermErr err;
    CStringW errText;
    return JSONParse(text, root, err, errText) && root;
}

/** A string member; false when missing or not a string. too long sets bad. */
bool ReadStr(const CValue* obj, const char16_t* path, CStringW& out, bool& bad)
{
    const CValue* v = obj->FindValueByPath(path);
    CStringW text;
    if (!v || !v->IsString() || v->IsTrue() || v->IsFalse() || v->IsNull() || !v->GetString(text))
        return false;
    if (text.GetLength() > kQvJSMaxTextLength) {
        bad = true;
        return false;
    }
    out = text;
    return true;
}

bool ReadBool(const CValue* obj, const char16_t* path, bool& out)
{
    return obj->GetValue(path, out);
}

bool ReadInt(const CValue* obj, const char16_t* path, int32_t& out)
{
    int n = 0;
    if (!obj->GetValue(path, n))
        return false;
    out = n;
    return true;
}

bool ReadShort(const CValue* obj, const char16_t* path, int16_t& out)
{
    short n = 0;
    if (!obj->GetValue(path, n))
        return false;
    out = n;
    return true;
}

bool ReadObjectName(const CValue* root, const char16_t* key, CQvObjectName& name, bool& bad)
{
    name = CQvObjectName();
    const CValue* obj = root->FindValueByPath(key);
    if (!obj || !obj->IsObject())
        return false;
    bool all = ReadStr(obj, u"m_sName", name.m_sName, bad);
    all &= ReadInt(obj, u"m_Type", name.m_Type);
    all &= ReadInt(obj, u"m_Mode", name.m_Mode);
    return all;
}

const ZOT::CAutoPtrList<CJSONDocument::CObjProp>* PropsOf(const CValue* v)
{
    const ZOT::CAutoPtrList<CJSONDocument::CObjProp>* props = nullptr;
    if (!v || !v->IsObject() || !v->GetPropList(props))
        return nullptr;
    return props;
}

/** Appends one field object of a login record; all seven members expected. */
bool ReadRecordField(const CValue* f, CPasscard& login, bool& bad)
{
    CPasscard::CField field;
    bool all = ReadStr(f, u"m_sName", field.m_sName, bad);
    all &= ReadShort(f, u"m_nOrderIndex", field.m_nOrderIndex);
    all &= ReadShort(f, u"m_field_type", field.m_field_type);
    bool def = false;
    all &= ReadBool(f, u"m_bDefaultValue", def);
    all &= ReadStr(f, u"m_sCaption", field.m_sCaption, bad);
    all &= ReadStr(f, u"m_sId", field.m_sId, bad);
    all &= ReadStr(f, u"m_sValue", field.m_sValue, bad);
    if (!all)
        ReportMissing();
    login.AddField(field.m_sName, field.m_sCaption, field.m_sId, field.m_nOrderIndex, field.m_sValue,
                   QvFieldType(field.m_field_type), def ? 1 : 0);
    return !bad;
}

} // namespace

// ---- login record ----------------------------------------------------------------------

CStringW QvMakePasscardJSON(const CPasscard* login, bool withValues)
{
    CRecordWriter w;
    if (!login)
        return w.Text();
    w.Key(u"m_pPasscard");
    w.Raw(u"{");
    w.Str(u"m_sGotoURL", login->m_sGotoURL);
    w.Comma();
    w.Str(u"m_sMatchURL", login->m_sMatchURL);
    w.Comma();
    w.Key(u"m_lFields");
    w.Raw(u"[");
    bool first = true;
    for (POSITION pos = login->m_lFields.GetHeadPosition(); pos;) {
        const CPasscard::CField& f = login->m_lFields.GetNext(pos);
        if (!first)
            w.Comma();
        first = false;
        w.Raw(u"{");
        w.Str(u"m_sName", f.m_sName);
        w.Comma();
        w.Int(u"m_nOrderIndex", f.m_nOrderIndex);
        w.Comma();
        w.Int(u"m_field_type", f.m_field_type);
        w.Comma();
        w.Bool(u"m_bDefaultValue", f.m_bDefaultValue != 0);
        w.Comma();
        w.Str(u"m_sCaption", f.m_sCaption);
        w.Comma();
        w.Str(u"m_sId", f.m_sId);
        w.Comma();
        w.Str(u"m_sValue", withValues ? f.m_sValue : CStringW());
        w.Raw(u"}");
    }
    w.Raw(u"]}");
    return w.Text();
}

bool QvCreatePasscardFromJSON(const CValue* object, CPasscard& login)
{
    if (!object || !object->IsObject())
        return false;
    bool bad = false;
    bool both = true;
    if (!ReadStr(object, u"m_sGotoURL", login.m_sGotoURL, bad)) {
        ReportMissing();
        both = false;
    }
    if (!ReadStr(object, u"m_sMatchURL", login.m_sMatchURL, bad)) {
        ReportMissing();
        both = false;
    }
    QvDecodePunycodeUrl(login.m_sGotoURL);
    QvDecodePunycodeUrl(login.m_sMatchURL);
    const CValue* fields = object->FindValueByPath(u"m_lFields");
    const ZOT::CAutoPtrList<CValue>* list = nullptr;
    if (fields && fields->IsArray() && fields->GetArray(list)) {
        int taken = 0;
        for (POSITION pos = list->GetHeadPosition(); pos && !bad;) {
            const CValue* f = list->GetNext(pos);
            if (!f || !f->IsObject())
                continue;
            if (++taken > kQvJSMaxFields)
                return false;
            ReadRecordField(f, login, bad);
        }
    }
    return both && !bad;
}

// ---- identity record ---------------------------------------------------------------------

CStringW QvMakeIdentityJSON(const CIdentity* identity, bool withValues)
{
    CRecordWriter w;
    if (!identity)
        return w.Text();
    const CIdentityFieldSet& set = identity->m_FieldSet;
    w.Str(u"m_sLanguage", g_sLanguage);
    w.Comma();
    w.Key(u"m_pIdentity");
    w.Raw(u"{");
    w.Key(u"m_lGroups");
    w.Raw(u"[");
    bool firstGroup = true;
    auto openGroup = [&](const CStringW& type) {
        if (!firstGroup)
            w.Comma();
        firstGroup = false;
        w.Raw(u"{");
        w.Str(u"m_sName", u"Main");
        w.Comma();
        w.Str(u"m_sType", type);
        w.Comma();
        w.Key(u"m_lFields");
        w.Raw(u"[");
    };
    for (POSITION gpos = set.m_lsStandardGroups.GetHeadPosition(); gpos;) {
        const CIdentityFieldSet::CStandardGroup& group = set.m_lsStandardGroups.GetNext(gpos);
        CStringW instance;
        if (const CIdentityFieldSet::CGroupInstances* inst = set.GetGroupInstances(group.m_sName))
            instance = inst->GetCurrentInstanceName();
        openGroup(group.m_sName);
        bool firstField = true;
        for (POSITION fpos = group.m_lsFields.GetHeadPosition(); fpos;) {
            const CStringW& name = group.m_lsFields.GetNext(fpos);
            CIdentityField* field = nullptr;
            if (!set.LookupStandard(name, field) || !field)
                continue;
            // A field composed of entries is computed; only information fields of that kind travel.
            if (field->m_Format.IsComputable() && !field->m_Format.IsInfoField(name))
                continue;
            const CStringW value = field->GetValue(set, instance);
            if (value.IsEmpty())
                continue;
            if (!firstField)
                w.Comma();
            firstField = false;
            w.Raw(u"{");
            w.Str(u"m_sName", name);
            w.Comma();
            w.Str(u"m_sValue", withValues ? value : CStringW());
            w.Raw(u"}");
        }
        w.Raw(u"]}");
    }
    if (set.m_aCustomFields.GetCount() > 0) {
        openGroup(u"Custom");
        bool firstField = true;
        for (size_t i = 0; i < set.m_aCustomFields.GetCount(); ++i) {
            CIdentityField& field = const_cast<CIdentityField&>(set.m_aCustomFields[i]);
            const CStringW match = field.m_Format.m_Caption.GetStringRepresentation();
            if (match.IsEmpty())
                continue;
            if (!field.m_Format.m_bIsCustom)
                QV_ASSERT_REPORT(u"field.GetFieldFormat().GetIsCustom()");
            if (!firstField)
                w.Comma();
            firstField = false;
            w.Raw(u"{");
            w.Str(u"m_sName", match);
            w.Comma();
            w.Str(u"m_sValue", withValues ? field.GetValue(set, CStringW()) : CStringW());
            w.Comma();
            w.Str(u"m_sMatches", field.m_Format.GetMatchesString());
            w.Raw(u"}");
        }
        w.Raw(u"]}");
    }
    w.Raw(u"]");
    const ZOT::CZotMap<CStringW, CStringW>& options = identity->GetOption();
    if (!options.IsEmpty()) {
        w.Comma();
        w.Key(u"m_mOptionValues");
        w.StringMap(options);
    }
    w.Raw(u"}");
    return w.Text();
}

// ---- fill-and-submit arguments --------------------------------------------------------------

CStringW QvMakeFormFillSubmitArgsJSON(const QvFormFillSubmitArgs& args, bool withValues, uint32_t generation)
{
    CRecordWriter w;
    w.Raw(u"{");
    if (args.m_pPasscard)
        w.Raw(QvMakePasscardJSON(args.m_pPasscard, withValues));
    if (args.m_pIdentity) {
        if (args.m_pPasscard)
            w.Comma();
        w.Raw(QvMakeIdentityJSON(args.m_pIdentity, withValues));
    }
    if (args.m_pPasscard || args.m_pIdentity)
        w.Comma();
    w.Bit(u"m_bFillNonemptyFields", args.m_bFillNonemptyFields);
    w.Comma();
    w.Bit(u"m_bSubmit", args.m_bSubmit);
    w.Comma();
    w.Bit(u"m_bSubmitDone", args.m_bSubmitDone);
    w.Comma();
    w.Int(u"m_max_frc", args.m_max_frc);
    w.Comma();
    w.Key(u"m_FieldsFilled");
    w.Raw(u"{");
    bool first = true;
    for (POSITION pos = args.m_FieldsFilled.GetStartPosition(); pos;) {
        CStringW name;
        int32_t count = 0;
        args.m_FieldsFilled.GetNextAssoc(pos, name, count);
        if (!first)
            w.Comma();
        first = false;
        w.String(name);
        CStringW n;
        n.Format(u":%d", count);
        w.Raw(n);
    }
    w.Raw(u"}");
    w.Comma();
    w.Bool(u"m_bDecidedToFillAsWin32", args.m_bDecidedToFillAsWin32);
    w.Comma();
    w.Key(u"m_TestPhase1");
    w.Raw(u"{");
    w.Str(u"m_sMainFrameURL", args.m_TestPhase1.m_sMainFrameURL);
    w.Comma();
    w.Str(u"m_sCurrentFrameURL", args.m_TestPhase1.m_sCurrentFrameURL);
    w.Comma();
    w.Str(u"m_sMatchURL", args.m_TestPhase1.m_sMatchURL);
    w.Comma();
    w.Bool(u"m_bFillingIntoDomainNotInPasscard", args.m_TestPhase1.m_bFillingIntoDomainNotInPasscard);
    w.Comma();
    w.Bool(u"m_bPhishing", args.m_TestPhase1.m_bPhishing);
    w.Raw(u"}");
    w.Comma();
    w.Key(u"m_TestPhase2");
    w.Raw(u"{");
    w.Int(u"m_nFieldsFilled_namenotvalue", args.m_TestPhase2.m_nFieldsFilled_namenotvalue);
    w.Raw(u"}");
    w.Comma();
    w.Int(u"m_enResult", args.m_enResult);
    w.Comma();
    w.Bool(u"m_bClickLinkOnly", args.m_bClickLinkOnly);
    w.Comma();
    w.Bool(u"m_bAutoFillWithoutAsking", args.m_bAutoFillWithoutAsking);
    w.Comma();
    w.Bool(u"m_bShowPasscardTip", args.m_bShowPasscardTip);
    w.Comma();
    w.Bool(u"m_bSDK", args.m_bSDK);
    w.Comma();
    w.Bool(u"m_bFromIdentity", args.m_bFromIdentity);
    w.Comma();
    WriteObjectName(w, u"m_IdentityOrPasscardName", args.m_IdentityOrPasscardName);
    w.Comma();
    WriteObjectName(w, u"m_NameForTips", args.m_NameForTips);
    if (generation != 0) {
        w.Comma();
        CStringW n;
        n.Format(u"%u", generation);
        w.Key(u"m_nGeneration");
        w.Raw(n);
    }
    w.Raw(u"}");
    return w.Text();
}

bool QvCreateFormFillSubmitArgsFromJSON(const CStringW& text, QvFormFillSubmitArgs& args, const CValue* parsed)
{
    ZOT::CZotAutoPtr<CValue> owned;
    const CValue* root = parsed;
    if (!root) {
        if (!Parse(text, owned))
            return false;
        root = owned;
    }
    if (!root->IsObject())
        return false;
    bool bad = false;

    const CValue* login = root->FindValueByPath(u"m_pPasscard");
    if (!login)
        args.m_pPasscard = nullptr;
    else if (args.m_pPasscard && !QvCreatePasscardFromJSON(login, *args.m_pPasscard))
        return false;
    if (!root->FindValueByPath(u"m_pIdentity"))
        args.m_pIdentity = nullptr;

    bool required = ReadBool(root, u"m_bFillNonemptyFields", args.m_bFillNonemptyFields);
    required &= ReadBool(root, u"m_bSubmit", args.m_bSubmit);
    required &= ReadBool(root, u"m_bSubmitDone", args.m_bSubmitDone);
    if (!ReadInt(root, u"m_max_frc", args.m_max_frc)) {
        args.m_max_frc = 0;
        required = false;
    }

    args.m_FieldsFilled.RemoveAll();
    const auto* filled = PropsOf(root->FindValueByPath(u"m_FieldsFilled"));
    if (!filled) {
        QV_ASSERT_REPORT(u"FALSE");
        return false;
    }
    int taken = 0;
    for (POSITION pos = filled->GetHeadPosition(); pos;) {
        const CJSONDocument::CObjProp* prop = filled->GetNext(pos);
        int n = 0;
        if (!prop || !prop->GetValue() || !prop->GetValue()->GetVal(n))
            continue;
        const CStringW name = prop->GetName();
        if (name.IsEmpty() || name.GetLength() > kQvJSMaxTextLength || ++taken > kQvJSMaxFields)
            return false;
        args.m_FieldsFilled[name] = n;
    }

    required &= ReadBool(root, u"m_bDecidedToFillAsWin32", args.m_bDecidedToFillAsWin32);

    bool phase1 = ReadStr(root, u"m_TestPhase1.m_sMainFrameURL", args.m_TestPhase1.m_sMainFrameURL, bad);
    phase1 &= ReadStr(root, u"m_TestPhase1.m_sCurrentFrameURL", args.m_TestPhase1.m_sCurrentFrameURL, bad);
    phase1 &= ReadStr(root, u"m_TestPhase1.m_sMatchURL", args.m_TestPhase1.m_sMatchURL, bad);
    phase1 &= ReadBool(root, u"m_TestPhase1.m_bFillingIntoDomainNotInPasscard",
                       args.m_TestPhase1.m_bFillingIntoDomainNotInPasscard);
    phase1 &= ReadBool(root, u"m_TestPhase1.m_bPhishing", args.m_TestPhase1.m_bPhishing);
    QvDecodePunycodeUrl(args.m_TestPhase1.m_sMainFrameURL);
    QvDecodePunycodeUrl(args.m_TestPhase1.m_sCurrentFrameURL);
    QvDecodePunycodeUrl(args.m_TestPhase1.m_sMatchURL);
    if (!phase1)
        ReportMissing();
    if (!ReadInt(root, u"m_TestPhase2.m_nFieldsFilled_namenotvalue",
                 args.m_TestPhase2.m_nFieldsFilled_namenotvalue))
        ReportMissing();

    if (!ReadInt(root, u"m_enResult", args.m_enResult)) {
        args.m_enResult = 0;
        required = false;
    }
    required &= ReadBool(root, u"m_bClickLinkOnly", args.m_bClickLinkOnly);
    required &= ReadBool(root, u"m_bAutoFillWithoutAsking", args.m_bAutoFillWithoutAsking);
    required &= ReadBool(root, u"m_bShowPasscardTip", args.m_bShowPasscardTip);
    required &= ReadBool(root, u"m_bSDK", args.m_bSDK);
    required &= ReadBool(root, u"m_bFromIdentity", args.m_bFromIdentity);
    if (!ReadObjectName(root, u"m_IdentityOrPasscardName", args.m_IdentityOrPasscardName, bad))
        ReportMissing();
    if (!ReadObjectName(root, u"m_NameForTips", args.m_NameForTips, bad))
        ReportMissing();
    if (!required)
        ReportMissing();
    return required && !bad;
}

// ---- filler data and report ------------------------------------------------------------------

CStringW QvMakeFillerDataJSON(const CIdentity* identity, const CPasscard* login, bool bActuallyFill, int stopAfter,
                              bool bCountFields, bool bSubmit, bool bFillNonemptyFields,
                              bool bUseEnglishSelectValues, bool bFillInvisibleFields)
{
    CRecordWriter w;
    w.Raw(u"{");
    w.Bool(u"bActuallyFill", bActuallyFill);
    w.Comma();
    w.Bool(u"m_nStopAfterMatchingFields", stopAfter != 0);
    w.Comma();
    w.Bool(u"bSubmit", bSubmit);
    w.Comma();
    w.Bool(u"bFillInvisibleFields", bFillInvisibleFields);
    w.Comma();
    w.Bool(u"m_bFillNonemptyFields", bFillNonemptyFields);
    w.Comma();
    w.Bool(u"m_bUseEnglishSelectValues", bUseEnglishSelectValues);
    w.Comma();
    w.Bool(u"m_bCountFields", bCountFields);
    if (login) {
        w.Comma();
        w.Raw(QvMakePasscardJSON(login, bActuallyFill));
    } else if (identity) {
        w.Comma();
        w.Raw(QvMakeIdentityJSON(identity, bActuallyFill));
    } else {
        QV_ASSERT_REPORT(u"FALSE");
    }
    w.Raw(u"}");
    return w.Text();
}

bool QvParseFillerDataJSON(const CStringW& text, CFormFillerData& filler)
{
    ZOT::CZotAutoPtr<CValue> root;
    if (!Parse(text, root) || !root->IsObject()) {
        QV_ASSERT_REPORT(u"FALSE");
        return false;
    }
    struct Counter
    {
        const char16_t* key;
        int32_t CFormFillerData::*member;
    };
    static const Counter counters[] = {
        {u"m_frc", &CFormFillerData::m_frc},
        {u"m_nFieldsCounted_fillable", &CFormFillerData::m_nFieldsCounted_fillable},
        {u"m_nFieldsCounted_visible_fillable", &CFormFillerData::m_nFieldsCounted_visible_fillable},
        {u"m_nFieldsCounted_text", &CFormFillerData::m_nFieldsCounted_text},
        {u"m_nFieldsCounted_textarea", &CFormFillerData::m_nFieldsCounted_textarea},
        {u"m_nFieldsCounted_passwords", &CFormFillerData::m_nFieldsCounted_passwords},
        {u"m_nFieldsFilled_name", &CFormFillerData::m_nFieldsFilled_name},
        {u"m_nFieldsFilled_namenotvalue", &CFormFillerData::m_nFieldsFilled_namenotvalue},
        {u"m_nFieldsFilled_passwords", &CFormFillerData::m_nFieldsFilled_passwords},
        {u"m_nFieldsFilled_unused", &CFormFillerData::m_nFieldsFilled_unused},
        {u"m_nFieldsFilled_unfilled", &CFormFillerData::m_nFieldsFilled_unfilled},
    };
    bool any = false, all = true;
    for (const Counter& c : counters) {
        int n = 0;
        if (root->GetValue(c.key, n)) {
            filler.*c.member = n;
            any = true;
        } else {
            filler.*c.member = 0;
            all = false;
        }
    }
    if (!all)
        ReportMissing();
    if (!any)
        return false;
    if (!filler.m_pFillArgs)
        return true;
    const auto* names = PropsOf(root->FindValueByPath(u"names_of_filled_fields"));
    if (!names)
        return false;
    int taken = 0;
    for (POSITION pos = names->GetHeadPosition(); pos;) {
        const CJSONDocument::CObjProp* prop = names->GetNext(pos);
        int n = 0;
        if (!prop || !prop->GetValue() || !prop->GetValue()->GetVal(n))
            continue;
        const CStringW name = prop->GetName();
        if (name.IsEmpty() || name.GetLength() > kQvJSMaxTextLength || ++taken > kQvJSMaxFields)
            return false;
        filler.m_pFillArgs->m_FieldsFilled[name] += n;
    }
    return true;
}

// ---- captured form ---------------------------------------------------------------------------

bool QvCreateFillerDataFromJSON(const CStringW& text, CPasscard& login, bool& forcedSave, bool& pressKey,
                                CStringW& navigatedUrl, CStringW& title, CStringW& favIconUrl, CStringW*)
{
    login.ClearPC(1);
    title.Empty();
    favIconUrl.Empty();
    forcedSave = false;
    pressKey = false;

    ZOT::CZotAutoPtr<CValue> root;
    if (!Parse(text, root) || !root->IsObject()) {
        QV_ASSERT_REPORT(u"FALSE");
        return false;
    }
    bool bad = false;
    int read = 0;
    read += ReadStr(root, u"m_sGotoURL", login.m_sGotoURL, bad);
    read += ReadStr(root, u"m_sMatchURL", login.m_sMatchURL, bad);
    QvDecodePunycodeUrl(login.m_sGotoURL);
    QvDecodePunycodeUrl(login.m_sMatchURL);
    read += ReadShort(root, u"m_nNonemptyTextFields", login.m_nNonemptyTextFields);
    read += ReadShort(root, u"m_nChangedTextFields", login.m_nChangedTextFields);
    read += ReadShort(root, u"m_nPasswordFields", login.m_nPasswordFields);
    read += ReadShort(root, u"m_nNonemptyPasswordFields", login.m_nNonemptyPasswordFields);
    read += ReadStr(root, u"title", title, bad);
    CStringW navigated;
    const bool haveNavigated = ReadStr(root, u"navigatedUrl", navigated, bad);
    read += haveNavigated;
    read += ReadBool(root, u"m_bForcedSave", forcedSave);
    read += ReadBool(root, u"m_bPressKey", pressKey);
    if (bad)
        return false;

    // The icon: an address, or image bytes with their type.
    CStringW iconUrl;
    ZOT::CZotArray<unsigned char> iconBytes;
    bool iconKnown = false;
    if (ReadStr(root, u"favIconUrl", iconUrl, bad)) {
        iconKnown = !iconUrl.IsEmpty();
    } else {
        CStringW mime;
        const CValue* data = root->FindValueByPath(u"favIconData");
        const ZOT::CAutoPtrList<CValue>* bytes = nullptr;
        if (data && data->IsArray() && data->GetArray(bytes) && ReadStr(root, u"favIconMimeType", mime, bad) &&
            !mime.IsEmpty()) {
            bool ok = bytes->GetCount() <= size_t(kQvJSMaxIconBytes);
            for (POSITION pos = bytes->GetHeadPosition(); pos && ok;) {
                const CValue* b = bytes->GetNext(pos);
                long long n = -1;
                if (!b || !b->IsNumber() || !b->GetInt(n) || n < 0 || n > 255)
                    ok = false;
                else
                    iconBytes.Add(static_cast<unsigned char>(n));
            }
            if (!ok)
                iconBytes.RemoveAll();
            iconKnown = iconBytes.GetCount() > 0;
        }
    }

    // The fields: an array, or an object whose members are field objects.
    int appended = 0;
    const CValue* fields = root->FindValueByPath(u"m_lFields");
    std::vector<const CValue*> items;
    if (fields && fields->IsArray()) {
        const ZOT::CAutoPtrList<CValue>* list = nullptr;
        if (fields->GetArray(list))
            for (POSITION pos = list->GetHeadPosition(); pos;)
                items.push_back(list->GetNext(pos));
    } else if (const auto* props = PropsOf(fields)) {
        for (POSITION pos = props->GetHeadPosition(); pos;) {
            const CJSONDocument::CObjProp* prop = props->GetNext(pos);
            items.push_back(prop ? prop->GetValue() : nullptr);
        }
    }
    for (const CValue* f : items) {
        if (!f || !f->IsObject())
            continue;
        CPasscard::CField field;
        bool required = ReadStr(f, u"m_sName", field.m_sName, bad);
        required &= ReadShort(f, u"m_nOrderIndex", field.m_nOrderIndex);
        required &= ReadShort(f, u"m_field_type", field.m_field_type);
        required &= ReadStr(f, u"m_sValue", field.m_sValue, bad);
        if (bad)
            return false;
        if (!required)
            continue;
        bool def = false;
        ReadBool(f, u"m_bDefaultValue", def);
        ReadStr(f, u"m_sCaption", field.m_sCaption, bad);
        ReadStr(f, u"m_sId", field.m_sId, bad);
        if (bad || ++appended > kQvJSMaxFields)
            return false;
        login.AddField(field.m_sName, field.m_sCaption, field.m_sId, field.m_nOrderIndex, field.m_sValue,
                       QvFieldType(field.m_field_type), def ? 1 : 0);
    }

    if (read == 0 && appended == 0)
        return false;
    if (iconKnown) {
        ZOT::CZotArray<unsigned char> icon;
        if (iconBytes.GetCount() > 0 && QvConvertImageToPasscardIcon(iconBytes, icon))
            login.SetIcon(icon);
        else
            favIconUrl = iconUrl;
    }
    if (haveNavigated && !navigated.IsEmpty())
        navigatedUrl = navigated;
    login.m_bLoaded = 1;
    login.m_bNamesLoaded = 1;
    return true;
}

// ---- submit control ----------------------------------------------------------------------------

CStringW QvMakeSubmitButtonJSON(const CSubmitFormInfo& info)
{
    CRecordWriter w;
    w.Raw(u"{");
    w.Str(u"m_sTagName", info.m_sTagName);
    w.Comma();
    w.Str(u"m_sType", info.m_sType);
    w.Comma();
    w.Str(u"m_sName", info.m_sTagInfo);
    w.Comma();
    w.Str(u"m_sNavigateUrl", info.m_sLinkURL);
    w.Comma();
    w.Bool(u"m_bNavOnlyLink", info.m_bFlag != 0);
    w.Comma();
    w.Bool(u"m_bDefiniteSubmit", info.m_bCheck != 0);
    w.Comma();
    w.Int(u"m_nXrel", info.m_nPos1);
    w.Comma();
    w.Int(u"m_nYrel", info.m_nPos2);
    w.Comma();
    w.Str(u"m_sClickText", info.m_sButtonKey);
    w.Comma();
    w.Str(u"m_sClickCaption", info.m_sButtonCaption);
    w.Comma();
    w.Str(u"m_sClickImgUrl", info.m_sImages);
    w.Raw(u"}");
    return w.Text();
}

bool QvParseSubmitButtonJSON(const CStringW& text, CQvClickButtonCoords& coords)
{
    ZOT::CZotAutoPtr<CValue> root;
    if (!Parse(text, root) || !root->IsObject())
        return false;
    int32_t found = 0, result = 1, level = 0;
    bool enter = false;
    ReadInt(root, u"m_nSubmitButtonsFound", found);
    ReadBool(root, u"m_bToEnter", enter);
    ReadInt(root, u"m_enResult", result);
    ReadInt(root, u"m_enMatchLevel", level);
    coords.m_nSubmitButtonsFound = found;
    coords.m_bToEnter = enter;
    coords.m_enResult = result;
    coords.m_enMatchLevel = level;
    return true;
}

// ---- read-only records -----------------------------------------------------------------------

namespace {

std::once_flag g_fillerRulesOnce;
CStringW* g_sFillerRulesJSON = nullptr;

CStringW Base64(const uint8_t* data, size_t n)
{
    return CStringW(ZotBase64EncodeBinary(data, int(n), false));
}

} // namespace

CStringW QvGetFillerRulesJS()
{
    std::call_once(g_fillerRulesOnce, [] {
        CRecordWriter w;
        w.Raw(u"{");
        w.Key(u"QVB_COUNTRIES");
        w.Raw(u"[");
        for (int i = 0; i < QVB_COUNTRIES_SIZE; ++i) {
            if (i > 0)
                w.Comma();
            w.Raw(u"[");
            w.String(CStringW(QVB_COUNTRIES[i].name));
            w.Comma();
            w.String(CStringW(QVB_COUNTRIES[i].code));
            w.Comma();
            w.String(CStringW(QVB_COUNTRIES[i].countryClass));
            w.Raw(u"]");
        }
        w.Raw(u"]");
        w.Comma();
        w.Str(u"QVB_OPTIONS", Base64(QVB_OPTIONS, QVB_OPTIONS_SIZE));
        w.Comma();
        w.Str(u"QVB_FIELDS", Base64(QVB_FIELDS, QVB_FIELDS_SIZE));
        w.Comma();
        w.Str(u"QVB_RULES", Base64(QVB_RULES, QVB_RULES_SIZE));
        w.Raw(u"}");
        g_sFillerRulesJSON = new CStringW(w.Text());
    });
    return *g_sFillerRulesJSON;
}

CStringW QvGetFillerLocalizationJS()
{
    ZOT::CZotMap<CStringW, CStringW> texts(521);
    CLocalizedString::GetLocalizedStrings(g_nQvStringRIFirst, g_nQvStringRIEnd, texts);
    CRecordWriter w;
    w.Raw(u"{");
    bool first = true;
    for (POSITION pos = texts.GetStartPosition(); pos;) {
        CStringW name, text;
        texts.GetNextAssoc(pos, name, text);
        if (!first)
            w.Comma();
        first = false;
        w.String(name);
        w.Raw(u":");
        w.String(text);
    }
    w.Raw(u"}");
    return w.Text();
}
