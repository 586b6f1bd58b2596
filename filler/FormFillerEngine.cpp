// The fill engine of one request: the login road over a document's fields,
// the identity road's collection of records, the message pump, and the
// service through which the page model reaches the engine.
#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

#include "FFIdentity.h"
#include "FFSettings.h"
#include "FindSubmitButton.h"
#include "FormFiller.h"
#include "InputIterator.h"
#include "Passcard.h"
#include "QvBrowserWindow.h"

namespace {

void Report(const char16_t* expression)
{
    ZotAssertFailedLine(__FILE__, __LINE__, 0, expression, 0);
}

const char16_t kUserId[] = u"User ID$";
const char16_t kPassword[] = u"Password$";
const char16_t kDefaultValue[] = u"$DefaultValue$";
const char16_t kAnyValue[] = u"$AnyValueHere$";

/** Starts the record of a text area or a select list (tag); an element
 *  without the interface its tag promises is reported and its record built
 *  all the same, which the filling of one field then leaves untouched. */
void InitListedRecord(CInputFieldInfo& info, const CStringW& tag, IHTMLElement* element)
{
    if (tag == u"textarea") {
        CQvComQIPtr<IHTMLTextAreaElement> area(element);
        if (!area)
            Report(u"pTextAreaElem");
        info.InitTextarea(area, element);
        return;
    }
    CQvComQIPtr<IHTMLSelectElement> select(element);
    if (!select)
        Report(u"pSelectElem");
    info.InitSelect(select, element);
}

/** Whether any field of the identity holds a value for any instance. */
bool IdentityHasValues(const CIdentity& identity)
{
    auto hasValue = [](const CIdentityField& field) {
        for (auto pos = field.m_Values.GetStartPosition(); pos;) {
            const auto* pair = field.m_Values.GetNext(pos);
            if (pair->m_value && pair->m_value->m_bSet && !pair->m_value->m_sValue.IsEmpty())
                return true;
        }
        return false;
    };
    const CIdentityFieldSet& set = identity.m_FieldSet;
    for (POSITION pos = set.m_mapStandard.GetStartPosition(); pos;) {
        const CIdentityField* field = set.m_mapStandard.GetNext(pos)->m_value;
        if (field && hasValue(*field))
            return true;
    }
    for (size_t i = 0; i < set.m_aCustomFields.GetCount(); ++i)
        if (hasValue(set.m_aCustomFields[i]))
            return true;
    return false;
}

/** A page field remembered during a pass, with its position where taken. */
struct Remembered
{
    bool present = false;
    CInputFieldInfo info;
    QvPosition position;
    bool hasPosition = false;
    CStringW value;
};

} // namespace

bool CFormFiller::ProcessMessages(const char16_t* eventName)
{
    if (m_pProcessMessagesCB) {
        if (!m_pProcessMessagesCBData)
            Report(u"m_pProcessMessagesCBData");
        if (m_pProcessMessagesCB(m_pProcessMessagesCBData, eventName))
            return true;
        ZotMiniTrace(u"PMCB-: %s\n", u"--ProcessMessagesCB: %s, rc=FALSE\n", eventName, eventName);
    } else if (::ProcessMessages(eventName)) {
        return true;
    }
    m_bFillingStopped = true;
    return false;
}

void CFormFiller::ResetCounters()
{
    m_nFieldsFilled_name = 0;
    m_nFieldsFilled_namenotvalue = 0;
    m_nFieldsFilled_passwords = 0;
    m_nFieldsFilled_unused = 0;
    m_nFieldsFilled_unfilled = 0;
    m_nFieldsCounted_text = 0;
    m_nFieldsCounted_fillable = 0;
    m_nFieldsCounted_visible_fillable = 0;
    m_nFieldsCounted_textarea = 0;
    m_nFieldsCounted_passwords = 0;
    m_FilledForms.RemoveAll();
}

void CFormFiller::FillDocument(CQvComQIPtr<IHTMLDocument2>& document, int8_t actuallyFill, int8_t fillInvisible,
                               int8_t countAnyValue)
{
    m_bFillingStopped = false;
    m_nRestarts = 0;
    m_frc = 2;
    ResetCounters();
    if (!document)
        return;
    const bool anyValue = countAnyValue && !actuallyFill;
    for (;;) {
        bool restart = false;
        if (!m_pPasscard) {
            FillForms(document, actuallyFill != 0);
            return;
        }
        // Each pass counts the page afresh: a pass cut short by a page that
        // changed under a field must neither count its fields twice nor make
        // the page's first password field look like its second.
        ResetCounters();
        if (!FillLoginPass(document, actuallyFill != 0, fillInvisible != 0, anyValue, restart) || !restart)
            return;
    }
}

bool CFormFiller::FillLoginPass(CQvComQIPtr<IHTMLDocument2>& document, bool actuallyFill, bool fillInvisible,
                                bool anyValue, bool& restart)
{
    CPasscard& login = *m_pPasscard;
    auto fillable = [&](const CStringW& value) {
        return value != kDefaultValue && (value != kAnyValue || anyValue);
    };

    bool hasRck = false;
    for (POSITION pos = login.m_lFields.GetHeadPosition(); pos;) {
        CPasscard::CField& field = login.m_lFields.GetNext(pos);
        field.m_bUsed = 0;
        hasRck = hasRck || field.m_field_type == QvFieldRadioCheckbox;
    }

    CQvHtmlInputIterator iterator;
    if (!iterator.Build(document))
        return false;
    if (actuallyFill && !login.HasFieldValues() && !login.GetExecuteOnly())
        Report(u"!bActuallyFill || m_pPasscard->HasFieldValues() || m_pPasscard->GetExecuteOnly()");

    Remembered candidate, firstPassword, twoFieldUser;
    const bool twoField = login.IsTwoField();
    RaiseResult(4);
    login.m_mapOrderCounters.RemoveAll();
    bool lastTextMatched = false;
    bool passwordWritten = false;
    // Radio groups in the order their first button appears.
    std::vector<std::pair<CStringW, CRadioGroup>> groups;

    // Fills one record; false when the pass must end (stopped or restart).
    auto fill = [&](CInputFieldInfo& info, const CStringW& value, const CStringW& name, uint8_t& filled) {
        DoFillField(info, value, CStringW(), nullptr, false, false, FieldLogin, name, 0, actuallyFill, false, filled,
                    restart);
        return !m_bFillingStopped && !restart;
    };

    bool lonePasswordTaken = false;
    CQvComQIPtr<IHTMLElement> element;
    while (!lonePasswordTaken && iterator.GetNext(element)) {
        CQvComQIPtr<IHTMLElement> current(std::move(element));
        if (!current)
            continue;
        CStringW tag, name, type;
        int8_t hidden = 0;
        const bool visible = QvIsElemVisible(current, tag, name, type, hidden);
        if (!visible && !(hidden && fillInvisible))
            continue;

        CInputFieldInfo info;
        info.m_sTagName = tag;
        info.m_sNameAttr = name;
        info.m_sTypeAttr = type;
        info.m_bVisible = visible ? 1 : 0;
        CStringW pageName = name;
        auto count = [&](bool text, bool password, bool textArea, bool typed) {
            m_nFieldsCounted_text += text ? 1 : 0;
            ++m_nFieldsCounted_fillable;
            m_nFieldsCounted_visible_fillable += visible ? 1 : 0;
            m_nFieldsCounted_textarea += textArea ? 1 : 0;
            m_nFieldsCounted_passwords += password ? 1 : 0;
            m_nFieldsFilled_unfilled += typed ? 1 : 0;
        };

        if (tag == u"input") {
            CQvComQIPtr<IHTMLInputElement> input(static_cast<IHTMLElement*>(current));
            if (!input)
                continue;
            if (type == u"text" || type == u"password") {
                const bool password = type == u"password";
                count(true, password, false, true);
                if (password && !m_pFirstPasswordElem)
                    m_pFirstPasswordElem = input;
                if (m_bCountFields)
                    continue;
                info.InitText(input, password ? QvFieldPassword : QvFieldText, current);
            } else if (type == u"radio") {
                count(false, false, false, false);
                if (m_bCountFields)
                    continue;
                if (hasRck) {
                    info.InitRadioCheck(input, current);
                    CStringW value;
                    if (!QvSucceeded(input->get_value(&value)))
                        Report(u"FALSE");
                    pageName += u":";
                    pageName += value;
                } else {
                    info.InitRadioGroup();
                    if (!info.m_bNameComputed)
                        info.m_sComputedName = name;
                    CRadioOption option;
                    option.m_pElement = input;
                    option.m_sTitle = info.m_sComputedName;
                    info.AddRadioOption(option);
                    auto it = std::find_if(groups.begin(), groups.end(),
                                           [&](const auto& g) { return g.first == info.m_sComputedName; });
                    if (it == groups.end()) {
                        groups.emplace_back(info.m_sComputedName, CRadioGroup());
                        it = groups.end() - 1;
                        it->second.m_sCaption = info.m_sComputedName;
                    }
                    it->second.m_lOptions.AddTail(option);
                    continue;
                }
            } else if (type == u"checkbox") {
                count(false, false, false, false);
                if (m_bCountFields)
                    continue;
                info.InitCheckbox(input, current);
            } else {
                continue;
            }
        } else if (tag == u"textarea" || tag == u"select") {
            const bool isArea = tag == u"textarea";
            count(true, false, isArea, isArea);
            if (m_bCountFields)
                continue;
            InitListedRecord(info, tag, current);
        } else {
            continue;
        }

        CStringW value;
        const int order = login.GetNextOrderIndex(pageName);
        const bool found = login.FillingSetUsed(pageName, order, info.m_eType, value);
        uint8_t filled = 0;

        if (!twoField) {
            if (!found && type == u"password" && m_bFillLonePassword && login.NoPasswords(1) == 1 &&
                m_nFieldsCounted_passwords == 1) {
                signed char hasUser = 0, hasPassword = 0;
                CStringW user, password;
                login.GetTwoField(hasUser, user, hasPassword, password, 1);
                if (hasPassword && !fill(info, password, pageName, filled))
                    return !m_bFillingStopped;
                lonePasswordTaken = true;
                continue;
            }
            if (found && type == u"password" && !lastTextMatched && candidate.present) {
                signed char hasUser = 0, hasPassword = 0;
                CStringW user, password;
                login.GetTwoField(hasUser, user, hasPassword, password, 1);
                QvPosition here;
                if (hasUser && candidate.hasPosition && QvGetNodePosn(current, here)) {
                    QvPosition there = candidate.position;
                    QvNormalizePosns(here, there);
                    uint8_t userFilled = 0;
                    if (std::llabs(here.m_nLeft - there.m_nLeft) < 200 &&
                        std::llabs(here.m_nTop - there.m_nTop) < 200 &&
                        !fill(candidate.info, user, kUserId, userFilled))
                        return !m_bFillingStopped;
                }
            }
            if (found && fillable(value) && !fill(info, value, pageName, filled))
                return !m_bFillingStopped;
            if (type == u"text" && !firstPassword.present) {
                candidate.present = true;
                candidate.info = info;
                candidate.hasPosition = QvGetNodePosn(current, candidate.position);
                lastTextMatched = found;
            } else if (type == u"password") {
                passwordWritten = passwordWritten || filled;
                if (!firstPassword.present) {
                    firstPassword.present = true;
                    firstPassword.info = info;
                }
            }
        } else {
            if (!found && type == u"text") {
                CStringW user;
                if (login.FillingSetUsed(kUserId, 0, QvFieldText, user)) {
                    twoFieldUser.present = true;
                    twoFieldUser.info = info;
                    twoFieldUser.value = user;
                }
            } else if (!found && type == u"password") {
                if (twoFieldUser.present) {
                    uint8_t userFilled = 0;
                    if (fillable(twoFieldUser.value) &&
                        !fill(twoFieldUser.info, twoFieldUser.value, kUserId, userFilled))
                        return !m_bFillingStopped;
                    twoFieldUser = Remembered();
                }
                CStringW password;
                if (login.FillingSetUsed(kPassword, 0, QvFieldPassword, password) && fillable(password) &&
                    !fill(info, password, kPassword, filled))
                    return !m_bFillingStopped;
            } else if (found && fillable(value) && !fill(info, value, pageName, filled)) {
                return !m_bFillingStopped;
            }
        }
    }

    if (firstPassword.present && !passwordWritten) {
        signed char hasUser = 0, hasPassword = 0;
        CStringW user, password;
        login.GetTwoField(hasUser, user, hasPassword, password, 1);
        uint8_t filled = 0;
        if (hasUser && candidate.present && !fill(candidate.info, user, kUserId, filled))
            return !m_bFillingStopped;
        if (hasPassword && !fill(firstPassword.info, password, kPassword, filled))
            return !m_bFillingStopped;
    }

    for (auto& [key, group] : groups) {
        if (group.m_lOptions.GetCount() == 0)
            continue;
        CInputFieldInfo info;
        info.InitRadioGroup();
        info.m_sFieldCaption = group.m_sCaption;
        info.SetRadioOptions(group.m_lOptions);
        CStringW value;
        const int order = login.GetNextOrderIndex(key);
        uint8_t filled = 0;
        if (login.FillingSetUsed(key, order, QvFieldRadio, value) && fillable(value) &&
            !fill(info, value, key, filled))
            return !m_bFillingStopped;
    }

    int unused = 0;
    for (POSITION pos = login.m_lFields.GetHeadPosition(); pos;)
        unused += login.m_lFields.GetNext(pos).m_bUsed ? 0 : 1;
    m_nFieldsFilled_unused = unused;
    return true;
}

void CFormFiller::FillForms(CQvComQIPtr<IHTMLDocument2>& document, bool actuallyFill)
{
    if (m_bFillingStopped)
        Report(u"!m_bFillingStopped");
    for (;;) {
        bool restart = false;
        if (!FillIdentityPass(document, actuallyFill, restart) || !restart)
            return;
    }
}

bool CFormFiller::FillIdentityPass(CQvComQIPtr<IHTMLDocument2>& document, bool actuallyFill, bool& restart)
{
    m_lCollectedFields.RemoveAll();
    CQvHtmlInputIterator iterator;
    if (!iterator.Build(document))
        return false;
    if (actuallyFill && m_pIdentity && !IdentityHasValues(*m_pIdentity))
        Report(u"!bActuallyFill || m_pIdentity->HasFieldValues() || m_pIdentity->GetExecuteOnly()");
    RaiseResult(4);
    m_sLastFieldName.Empty();
    m_nLastFieldIndex = 0;
    m_bLastFieldMore = 0;

    const bool hasCustomFields = m_pIdentity && m_pIdentity->m_FieldSet.m_aCustomFields.GetCount() > 0;
    // Distinct caption nodes per side: left, upper, right, lower.
    CQvCaptionNodeList counts[4];
    // Radio groups in the order their first button appears.
    std::vector<std::pair<CStringW, CRadioGroup>> groups;
    CQvComQIPtr<IHTMLElement> element;
    while (!m_bFillingStopped && iterator.GetNext(element)) {
        CQvComQIPtr<IHTMLElement> current(std::move(element));
        if (!current)
            continue;
        CStringW tag, name, type;
        int8_t hidden = 0;
        if (!QvIsElemVisible(current, tag, name, type, hidden))
            continue;
        if (m_bHookEveryElement && m_pfnBeforeFillField) {
            CStringW text;
            if (!m_pfnBeforeFillField(current, FieldElementOffered, CStringW(), -1, text, m_pSelectionInfo, m_pArgs))
                return false;
        }
        CInputFieldInfo info;
        info.m_sTagName = tag;
        info.m_sNameAttr = name;
        info.m_sTypeAttr = type;
        info.m_bVisible = 1;
        CQvComQIPtr<IHTMLInputElement> radioButton;
        if (tag == u"input") {
            CQvComQIPtr<IHTMLInputElement> input(static_cast<IHTMLElement*>(current));
            if (!input)
                continue;
            if (type == u"text" || type == u"password") {
                info.InitText(input, QvFieldText, current);
            } else if (type == u"radio") {
                info.InitRadioGroup();
                CRadioOption option;
                option.m_pElement = input;
                info.AddRadioOption(option);
                radioButton = input;
            } else if (type == u"checkbox") {
                info.InitCheckbox(input, current);
            } else {
                continue;
            }
        } else if (tag == u"textarea" || tag == u"select") {
            InitListedRecord(info, tag, current);
        } else {
            continue;
        }

        const bool checkBox = info.m_eType == QvFieldCheckbox;
        if (checkBox && !hasCustomFields) {
            QvGetNodePosn(current, info.m_FieldPosition);
        } else {
            CStringW diagnostic;
            if (!QvFindElemCaptions(current, info.m_eType, name, document, info.m_LeftCaption, info.m_UpperCaption,
                                    info.m_RightCaption, info.m_LowerCaption, info.m_FieldPosition, false, checkBox,
                                    diagnostic))
                Report(u"rc");
        }
        QvCountCaption(info.m_LeftCaption, info.m_eType, false, 0, counts[0]);
        QvCountCaption(info.m_UpperCaption, info.m_eType, false, 0, counts[1]);
        QvCountCaption(info.m_RightCaption, info.m_eType, true, 0, counts[2]);
        QvCountCaption(info.m_LowerCaption, info.m_eType, false, 0, counts[3]);

        if (checkBox) {
            info.m_sFieldCaption = info.m_RightCaption.m_sText;
        } else if (radioButton) {
            if (!info.m_bNameComputed)
                info.ComputeName();
            auto it = std::find_if(groups.begin(), groups.end(),
                                   [&](const auto& g) { return g.first == info.m_sComputedName; });
            if (it == groups.end()) {
                groups.emplace_back(info.m_sComputedName, CRadioGroup());
                it = groups.end() - 1;
            }
            CRadioGroup& group = it->second;
            if (group.m_lOptions.IsEmpty() && group.m_sCaption.IsEmpty())
                group.m_sCaption =
                    info.m_LeftCaption.m_sText.IsEmpty() ? info.m_UpperCaption.m_sText : info.m_LeftCaption.m_sText;
            CRadioOption option;
            option.m_pElement = radioButton;
            option.m_sTitle = info.m_RightCaption.m_sText;
            group.m_lOptions.AddTail(option);
        }
        m_lCollectedFields.AddTail(info);
    }
    if (m_bFillingStopped)
        return false;
    // Grouping consumes the list; the collected records stay readable.
    CQVList<CInputFieldInfo> fields = m_lCollectedFields;
    return FillCollectedFields(fields, counts, groups, actuallyFill, restart);
}

// ---- the page model's service ------------------------------------------------------------

namespace {

class CFormFillerService : public IQvFormFillerService
{
public:
    void FindSubmitButton(IHTMLDocument2* document, IWebBrowserApp* wb, QvBrowserWindow* window,
                          const CSubmitFormInfo& info, const CFilledFormList& forms, bool wholeDocumentFirst,
                          CQvClickButtonCoords& coords) override
    {
        // The search empties its list of filled forms; the caller's stays.
        CFilledFormList filled = forms;
        QvFindSubmitButton(document, wb, window, info, filled, wholeDocumentFirst, coords);
    }

    void ClickSubmitButton(CQvClickButtonCoords& coords) override { QvClickSubmitButton(coords); }

    void FillDocument(CFormFillerData& data, IHTMLDocument2* document, bool actuallyFill, bool fillInvisible,
                      bool countAnyValue) override
    {
        CFormFiller filler;
        filler.m_pIdentity = data.m_pIdentity;
        filler.m_pPasscard = data.m_pPasscard;
        filler.m_pArgs = data.m_pFillArgs;
        filler.m_bCountFields = data.m_bCountFields;
        filler.m_bFillNonemptyFields = data.m_bFillNonemptyFields;
        filler.m_bUseEnglishSelectValues = data.m_bUseEnglishSelectValues;
        filler.m_nStopAfterMatchingFields = data.m_nStopAfterMatchingFields;
        filler.m_bFillLonePassword = data.m_bFillPermission;
        if (data.m_pFillArgs) {
            filler.m_bFillEmptyValues = data.m_pFillArgs->m_bFillEmptyValues;
            filler.m_bDecidedToFill = data.m_pFillArgs->m_bDecidedToFillAsWin32;
        }
        using Pump = std::pair<CFormFillerData::ProcessMessagesCallback, void*>;
        Pump pump{data.m_pfnProcessMessages, data.m_pProcessMessagesContext};
        if (pump.first)
            filler.SetProcessMessagesCallback(
                [](void* context, const char16_t* name) -> int8_t {
                    const Pump& p = *static_cast<Pump*>(context);
                    return p.first(p.second, name) ? 1 : 0;
                },
                &pump);
        CQvComQIPtr<IHTMLDocument2> doc(document);
        filler.FillDocument(doc, actuallyFill, fillInvisible, countAnyValue);

        data.m_frc = filler.m_frc;
        data.m_nFieldsCounted_fillable = filler.m_nFieldsCounted_fillable;
        data.m_nFieldsCounted_visible_fillable = filler.m_nFieldsCounted_visible_fillable;
        data.m_nFieldsCounted_text = filler.m_nFieldsCounted_text;
        data.m_nFieldsCounted_textarea = filler.m_nFieldsCounted_textarea;
        data.m_nFieldsCounted_passwords = filler.m_nFieldsCounted_passwords;
        data.m_nFieldsFilled_name = filler.m_nFieldsFilled_name;
        data.m_nFieldsFilled_namenotvalue = filler.m_nFieldsFilled_namenotvalue;
        data.m_nFieldsFilled_passwords = filler.m_nFieldsFilled_passwords;
        data.m_nFieldsFilled_unused = filler.m_nFieldsFilled_unused;
        data.m_nFieldsFilled_unfilled = filler.m_nFieldsFilled_unfilled;
        data.m_lFilledForms = filler.m_FilledForms;
        if (data.m_pFillArgs)
            data.m_pFillArgs->m_bDecidedToFillAsWin32 = filler.m_bDecidedToFill;
    }

    int CanFillAllIn(const CPasscard& stored, const CPasscard& captured, int& changed, int& matched,
                     int& matchedPasswords, int& changedPasswords, int& unmatched) override
    {
        return QvCanFillAllIn(stored, captured, changed, matched, matchedPasswords, changedPasswords, unmatched);
    }
};

} // namespace

void QvInstallFormFillerService()
{
    static CFormFillerService service;
    QvSetFormFillerService(&service);
}
