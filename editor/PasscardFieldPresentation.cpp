#include "PasscardFieldPresentation.h"

#include "FFSettingsFile.h"
#include "zot-localize.h"
#include "zot-string-util.h"

namespace {

enum : unsigned
{
    IDS_Field_Note = 1071,
    IDS_Field_UserId = 1072,
    IDS_Field_Password = 1073,
    IDS_Field_Prompt = 1074,
    IDS_Field_Script = 1075,
    IDS_Field_MultistepId = 1079,
    IDS_Field_LoginTip = 1080,
};

constexpr int kDisplayNameChars = 20;
constexpr int32_t kQueryItemMode = 0x110;

bool StartsWith(const CStringW& text, const char16_t* prefix)
{
    return text.Left(CStringW(prefix).GetLength()) == prefix;
}

CStringW NameList(const CPasscard::CNameList& list)
{
    CStringW text = QvCombineIntoString(list, u'\n');
    text.Replace(u"\n", u"\r\n");
    return text;
}

void SetNameList(const CStringW& text, CPasscard& login, bool before)
{
    CStringW plain = text;
    plain.Remove(u'\r');
    CPasscard::CNameList names;
    QvSplitString(plain, 0, names, u'\n', false);
    if (before)
        login.SetPasscardsBefore(names);
    else
        login.SetPasscardsAfter(names);
}

} // namespace

CStringW MakeFieldId(const CStringW& name, int index)
{
    CStringW id;
    id.Format(u"%s\\%d", name.GetString(), index);
    return id;
}

bool ParseFieldId(const CStringW& id, CStringW& name, int& index)
{
    const int slash = id.Find(u'\\');
    if (slash < 0)
        return false;
    name = id.Left(slash);
    index = 0;
    for (int i = slash + 1; i < id.GetLength() && id[i] >= u'0' && id[i] <= u'9'; ++i)
        index = index * 10 + (id[i] - u'0');
    return true;
}

bool IsServiceRowId(const CStringW& id)
{
    return !id.IsEmpty() && id[id.GetLength() - 1] == u'$';
}

bool IsNoteFieldName(const CStringW& name)
{
    return name == u"Note$" || name == u"$Note$";
}

bool IsServiceFieldName(const CStringW& name)
{
    static const char16_t* const kNames[] = {u"Basic Auth$", u"New Account$",      u"Submit$",         u"Note$",
                                             u"LoginTip$",   u"Priority$",         u"MostPopular$",    u"Default$",
                                             u"Script$",     u"Prompt$",           u"PasscardUniqueID$",
                                             u"PasscardsBefore$", u"PasscardsAfter$"};
    for (const char16_t* known : kNames)
        if (name.CompareNoCase(known) == 0)
            return true;
    return false;
}

CStringW ShorterRightDisplayName(const CStringW& text, int maxLength)
{
    if (maxLength < 3)
        maxLength = 5;
    if (text.GetLength() <= maxLength)
        return text;
    int cut = text.GetLength() - 1;
    while (cut >= 0 && text[cut] != u'.' && text[cut] != u'/' && text[cut] != u':')
        --cut;
    const int tail = cut < 0 ? text.GetLength() : text.GetLength() - cut - 1;
    int kept = tail < maxLength ? tail : maxLength;
    if (kept < 3)
        kept = maxLength - 2;
    return CStringW(u"...") + text.Right(kept);
}

void GetPasscardFieldsPresentation(const CQvObjectName& name, const CPasscard& login,
                                   CPasscardFieldPresentationMap& map, bool addNote, bool)
{
    const bool query = name.m_Type == QVTYPE_PASSCARD && name.m_Mode == kQueryItemMode;
    const bool allVisible = login.IsBasicAuth() || login.IsSafenote() || login.m_sMatchURL == u"{Bookmark}" || query;
    const bool program = login.IsNewWin32();
    bool noteSeen = false;
    for (POSITION pos = login.m_lFields.GetHeadPosition(); pos;) {
        const CPasscard::CField& field = login.m_lFields.GetNext(pos);
        CPasscardFieldPresentation row(MakeFieldId(field));
        const CStringW& fieldName = field.m_sName;
        const bool prompt = query && fieldName == u"Prompt$";
        const bool note = IsNoteFieldName(fieldName);
        const bool script = fieldName == u"Script$";
        row.m_bService = !prompt && fieldName != u"LoginTip$" && !script && IsServiceFieldName(fieldName);
        row.m_bChoice = field.m_field_type >= QvFieldCheckbox && field.m_field_type <= QvFieldRadio;
        row.m_bPassword = !row.m_bService && !prompt && !script &&
                          (field.m_field_type == QvFieldPassword ||
                           (field.m_field_type == QvFieldUnknown && fieldName == u"Password$"));
        row.m_bAlwaysVisible = script || allVisible;

        CStringW technical = fieldName;
        if (program || !field.m_sCaption.IsEmpty() || !field.m_sId.IsEmpty())
            technical += u" | " + field.m_sCaption + u" | " + field.m_sId;
        if (field.m_nOrderIndex != 0)
            technical.AppendFormat(u"[%d]", int(field.m_nOrderIndex));
        if (field.m_field_type >= 1 && field.m_field_type <= 7)
            technical += QvFieldTypeToStr(field.m_field_type, u":");
        else if (field.m_field_type != 0)
            technical += u"???";
        row.m_sTechnicalName = technical;

        CStringW display = fieldName;
        if (display.GetLength() >= 5 && (StartsWith(display, u"_ctl") || StartsWith(display, u"ctl00"))) {
            const int dollar = display.ReverseFind(u'$');
            if (dollar >= 0)
                display = display.Mid(dollar + 1);
        }
        display = ShorterRightDisplayName(display, kDisplayNameChars);
        if (fieldName == u"User ID$")
            display = CLocalizedString(IDS_Field_UserId);
        else if (fieldName == u"Password$")
            display = CLocalizedString(IDS_Field_Password);
        else if (program && !field.m_sCaption.IsEmpty())
            display = field.m_sCaption;
        else if (fieldName == u"LoginTip$")
            display = CLocalizedString(IDS_Field_LoginTip);
        else if (fieldName == u"Prompt$")
            display = CLocalizedString(IDS_Field_Prompt);
        else if (fieldName == u"PasscardUniqueID$")
            display = CLocalizedString(IDS_Field_MultistepId);
        else if (script) {
            display = CLocalizedString(IDS_Field_Script);
            row.m_bLongText = true;
        }
        row.m_sDisplayName = display;
        row.m_bMultiline = !row.m_bPassword && !row.m_bService;
        if (note) {
            row.m_sDisplayName = CLocalizedString(IDS_Field_Note);
            row.m_bAlwaysVisible = row.m_bMultiline = row.m_bLongText = true;
            noteSeen = true;
        }
        map[row.m_sId] = row;
    }
    if (query) {
        CPasscardFieldPresentation row(u"Prompt$");
        row.m_sDisplayName = CLocalizedString(IDS_Field_Prompt);
        map[row.m_sId] = row;
    }
    if (!noteSeen && addNote) {
        CPasscardFieldPresentation row(MakeFieldId(u"Note$", 0));
        row.m_sDisplayName = CLocalizedString(IDS_Field_Note);
        row.m_bAlwaysVisible = row.m_bMultiline = row.m_bLongText = true;
        map[row.m_sId] = row;
    }
}

int GetSetFieldsValue(CPasscard& login, CPasscardFieldValueMap& map, bool set)
{
    int count = 0;
    auto copy = [set](CStringW& member, CStringW& value) {
        if (set)
            member = value;
        else
            value = member;
    };
    for (auto& [key, value] : map) {
        if (key == u"Prompt$")
            copy(login.m_sPrompt, value);
        else if (key == u"Hash$")
            copy(login.m_sHash, value);
        else if (key == u"PasscardUniqueID$")
            copy(login.m_sPasscardID, value);
        else if (key == u"GOTOURL$")
            copy(login.m_sGotoURL, value);
        else if (key == u"MATCHURL$")
            copy(login.m_sMatchURL, value);
        else if (key == u"PasscardsBefore$" || key == u"PasscardsAfter$") {
            const bool before = key == u"PasscardsBefore$";
            if (set)
                SetNameList(value, login, before);
            else
                value = NameList(before ? login.m_lsPasscardsBefore : login.m_lsPasscardsAfter);
        } else if (key == u"PRESENTURL$" || key == u"SCRIPTCOUNT$" || StartsWith(key, u"FRAMEDBG$")) {
            // Shown only: nothing of the login stands behind them.
        } else
            continue;
        ++count;
    }
    if (count == int(map.size()))
        return count;
    for (POSITION pos = login.m_lFields.GetHeadPosition(); pos;) {
        CPasscard::CField& field = login.m_lFields.GetNext(pos);
        const auto it = map.find(MakeFieldId(field));
        if (it == map.end())
            continue;
        copy(field.m_sValue, it->second);
        ++count;
    }
    return count;
}

bool ShouldFieldBeVisible(const CPasscardFieldPresentation& row, const CStringW& text, bool showAll,
                          bool* hiddenEmpty)
{
    if (hiddenEmpty)
        *hiddenEmpty = false;
    if (showAll)
        return true;
    if (row.m_bChoice || row.m_bService)
        return false;
    if (row.m_bAlwaysVisible)
        return true;
    if (text.IsEmpty() || text == u"$DefaultValue$") {
        if (hiddenEmpty)
            *hiddenEmpty = true;
        return false;
    }
    return true;
}
