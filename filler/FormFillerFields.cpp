// Filling one field the way a user would: the value fitted to the field,
// fields the user already filled left alone, the option of a list or group
// chosen, and the page's own events fired around the change.
#include <algorithm>
#include <cstdlib>

#include "FFIdentity.h"
#include "FFRecognition.h"
#include "FFSettings.h"
#include "FormFiller.h"

namespace {

void Report(const char16_t* expression)
{
    ZotAssertFailedLine(__FILE__, __LINE__, 0, expression, 0);
}

/** The element has a handler when the property reads and holds an object. */
bool IsHandler(HRESULT hr, const CComVariant& handler)
{
    return QvSucceeded(hr) && handler.IsObject();
}

template <class I, class Getter>
bool HasHandler(IUnknown* element, Getter getter)
{
    CQvComQIPtr<I> p(element);
    if (!p)
        return false;
    CComVariant handler;
    return IsHandler(((*p).*getter)(&handler), handler);
}

/** The onchange handler of an input, text area or select. */
bool HasOnChange(IHTMLElement* element)
{
    return HasHandler<IHTMLInputElement>(element, &IHTMLInputElement::get_onchange) ||
           HasHandler<IHTMLTextAreaElement>(element, &IHTMLTextAreaElement::get_onchange) ||
           HasHandler<IHTMLSelectElement>(element, &IHTMLSelectElement::get_onchange);
}

bool IsCjkOrSurrogate(char16_t c)
{
    return c >= 0x3000 && c <= 0xDFFF;
}

/** Replaces each line break by one blank, or by nothing in text written in
 *  an East Asian script, where words run on without blanks. */
void JoinLines(CStringW& value)
{
    CStringW rest = value;
    rest.Replace(u"\r\n", u"");
    bool cjk = false;
    for (int i = 0; i < rest.GetLength(); ++i)
        cjk = cjk || IsCjkOrSurrogate(rest[i]);
    value.Replace(u"\r\n", cjk ? u"" : u" ");
}

bool StartsYear(const CStringW& text, int at)
{
    const CStringW two = text.Mid(at, 2);
    return two == u"19" || two == u"20";
}

/** Shortens an identity value to the field's maximum length, dropping the
 *  century of a year at its end first. */
void FitToMaxLength(CStringW& value, int maxLength)
{
    const int length = value.GetLength();
    if (length <= maxLength)
        return;
    if (length - maxLength == 2 && length > 3 && StartsYear(value, length - 4)) {
        value.Delete(length - 4, 2);
        return;
    }
    if (length - maxLength == 3 && length > 4 && value[length - 5] == u'/' && StartsYear(value, length - 4)) {
        value.Delete(length - 5, 3);
        return;
    }
    value = value.Left(maxLength);
}

const char16_t* const kAddressRegionFields[] = {u"State Or Province", u"Country Or Country And State", u"Country"};
const char16_t* const kAddressNeighbours[] = {
    u"City",           u"Zip Or PostCode", u"Address Lines", u"Address Line 1",
    u"Address Line 2", u"Address Line 3",  u"Address Line 4", u"State Or Province",
    u"Country",        u"Country Or Country And State"};

template <size_t N>
bool OneOf(const CStringW& text, const char16_t* const (&names)[N])
{
    return std::any_of(std::begin(names), std::end(names), [&](const char16_t* n) { return text == n; });
}

} // namespace

// ---- events ------------------------------------------------------------------------------

bool QvCreateEventObject(IHTMLElement* element, const CStringW& text, bool /*flag*/, CQvComQIPtr<IHTMLEventObj>& event)
{
    event.Release();
    CQvComQIPtr<IDispatch> documentDispatch;
    if (!element || !QvSucceeded(element->get_document(&documentDispatch)) || !documentDispatch)
        return false;
    CQvComQIPtr<IHTMLDocument4> document(static_cast<IDispatch*>(documentDispatch));
    if (!document || !QvSucceeded(document->createEventObject(nullptr, &event)) || !event)
        return false;
    if (text.IsEmpty())
        return true;
    const char16_t first = text[0];
    CStringW lower(first, 1);
    lower.MakeLower();
    if (lower[0] != first) {
        CQvComQIPtr<IHTMLEventObj2> event2(static_cast<IHTMLEventObj*>(event));
        if (event2)
            event2->put_shiftKey(true);
    }
    event->put_keyCode(int64_t(first));
    return true;
}

bool CFormFiller::FireKeyEvent(IHTMLElement* element, const char16_t* name, const CStringW& value)
{
    CQvComQIPtr<IHTMLElement3> fire(element);
    CQvComQIPtr<IHTMLEventObj> event;
    QvCreateEventObject(element, value, false, event);
    CComVariant eventArg(static_cast<IUnknown*>(static_cast<IHTMLEventObj*>(event)));
    bool cancelled = false;
    fire->FireEvent(name, &eventArg, &cancelled);
    return ProcessMessages(name);
}

void CFormFiller::QvPreFillField(IHTMLElement* element, const CInputFieldInfo& info, const CStringW& value,
                                 bool fullEvents, bool& restart)
{
    restart = false;
    CQvComQIPtr<IHTMLElement2> element2(element);
    if (element2 && (fullEvents || HasHandler<IHTMLElement2>(element, &IHTMLElement2::get_onfocus))) {
        if (QvSucceeded(element2->focus()) && !ProcessMessages(u"onfocus"))
            return;
    }
    if (m_pPasscard) {
        CStringW tag, name, type;
        int8_t hidden = 0;
        const bool visible = QvIsElemVisible(element, tag, name, type, hidden);
        if (tag != info.m_sTagName || name != info.m_sNameAttr || type != info.m_sTypeAttr ||
            visible != (info.m_bVisible != 0)) {
            if (m_nRestarts < 3) {
                ++m_nRestarts;
                restart = true;
                return;
            }
            Report(u"m_nRestarts < 3");
        }
    }
    CQvComQIPtr<IHTMLElement3> fire(element);
    if (!fire || value.IsEmpty())
        return;
    if (fullEvents || HasHandler<IHTMLElement>(element, &IHTMLElement::get_onkeydown)) {
        if (!FireKeyEvent(element, u"onkeydown", value))
            return;
    }
    if (fullEvents || HasHandler<IHTMLElement>(element, &IHTMLElement::get_onkeypress)) {
        CQvComQIPtr<IHTMLEventObj> event;
        QvCreateEventObject(element, value, false, event);
        if (CQvComQIPtr<IHTMLEventObj2>(static_cast<IHTMLEventObj*>(event))) {
            CComVariant eventArg(static_cast<IUnknown*>(static_cast<IHTMLEventObj*>(event)));
            bool cancelled = false;
            fire->FireEvent(u"onkeypress", &eventArg, &cancelled);
            ProcessMessages(u"onkeypress");
        }
    }
}

void CFormFiller::QvPostFillField(IHTMLElement* element, const CStringW& value, bool fullEvents)
{
    CQvComQIPtr<IHTMLElement3> fire(element);
    if (fire && !value.IsEmpty() && (fullEvents || HasHandler<IHTMLElement>(element, &IHTMLElement::get_onkeyup))) {
        if (!FireKeyEvent(element, u"onkeyup", value))
            return;
    }
    if (fire && CQvComQIPtr<IHTMLElement2>(element) &&
        (fullEvents || HasHandler<IHTMLElement2>(element, &IHTMLElement2::get_onblur)))
        FireKeyEvent(element, u"onblur", value);
}

/** Fires "onchange" when full events are on or the element has a handler;
 *  false when the pump says stop. */
static bool FireChange(CFormFiller& filler, IHTMLElement* element, bool fullEvents)
{
    CQvComQIPtr<IHTMLElement3> fire(element);
    if (!fire || !(fullEvents || HasOnChange(element)))
        return true;
    CComVariant none;
    bool cancelled = false;
    fire->FireEvent(u"onchange", &none, &cancelled);
    return filler.ProcessMessages(u"onchange");
}

// ---- bookkeeping -------------------------------------------------------------------------

void CFormFiller::DecidedToFill(IHTMLElement* element, bool isPassword)
{
    CQvComQIPtr<IHTMLFormElement> form;
    if (CQvComQIPtr<IHTMLInputElement> input{element})
        input->get_form(&form);
    else if (CQvComQIPtr<IHTMLTextAreaElement> area{element})
        area->get_form(&form);
    else if (CQvComQIPtr<IHTMLSelectElement> select{element})
        select->get_form(&form);
    else
        Report(u"FALSE");
    CQvComQIPtr<IUnknown> key(static_cast<IHTMLFormElement*>(form));
    for (POSITION pos = m_FilledForms.GetHeadPosition(); pos;) {
        CFilledFormInfo& entry = m_FilledForms.GetNext(pos);
        if (static_cast<IUnknown*>(entry.m_pForm) == static_cast<IUnknown*>(key)) {
            ++entry.m_nFieldsFilled;
            entry.m_nPasswordFieldsFilled += isPassword ? 1 : 0;
            return;
        }
    }
    CFilledFormInfo entry;
    entry.m_pForm = key;
    entry.m_nFieldsFilled = 1;
    entry.m_nPasswordFieldsFilled = isPassword ? 1 : 0;
    m_FilledForms.AddTail(entry);
}

bool CFormFiller::AddressRegionAllows(const CInputFieldInfo& info, const CStringW& fieldName)
{
    if (!m_pIdentity || !OneOf(fieldName, kAddressRegionFields) || !info.m_pFieldElem)
        return true;
    if (!CQvComQIPtr<IHTMLElement3>(static_cast<IHTMLElement*>(info.m_pFieldElem)) ||
        !HasOnChange(info.m_pFieldElem))
        return true;
    // A page script that rebuilds the region list when the country changes
    // is only trusted right after the fields of the same address.
    if (!OneOf(m_sLastFieldName, kAddressNeighbours))
        return false;
    QvPosition here = info.m_FieldPosition;
    QvPosition last = m_LastFieldInfo.m_FieldPosition;
    QvNormalizePosns(here, last);
    return std::llabs(here.m_nLeft - last.m_nLeft) < 600 && std::llabs(here.m_nTop - last.m_nTop) < 100;
}

// ---- one field ---------------------------------------------------------------------------

void CFormFiller::DoFillField(CInputFieldInfo& info, const CStringW& value, const CStringW& value2,
                              const CQVList<CStringW>* alternatives, bool skipEmpty, bool noCount, CFieldType kind,
                              const CStringW& fieldName, int partIndex, bool actuallyFill, bool overwrite,
                              uint8_t& filled, bool& restart)
{
    filled = 0;
    if (!actuallyFill && m_nStopAfterMatchingFields > 0 && m_nFieldsFilled_name >= m_nStopAfterMatchingFields) {
        m_bFillingStopped = true;
        return;
    }
    if (m_bFillingStopped)
        Report(u"!m_bFillingStopped");
    if (!AddressRegionAllows(info, fieldName))
        return;

    switch (info.m_eType) {
    case QvFieldText:
    case QvFieldPassword: {
        // A record without its element is reported and left alone: writing
        // through a null element would crash, and counting it would tell the
        // caller that a field matched which can never be filled.
        IHTMLInputElement* input = info.m_pInputElem;
        if (!input) {
            Report(u"pInputElem");
            return;
        }
        int64_t maxLength = -1;
        if (!QvSucceeded(input->get_maxLength(&maxLength)) || maxLength < 0)
            maxLength = 65000;
        CStringW prepared = value;
        if (m_pIdentity) {
            if (alternatives && alternatives->GetCount() > 0) {
                int64_t size = -1;
                int64_t limit = maxLength;
                if (QvSucceeded(input->get_size(&size)) && size >= 0 && size < maxLength)
                    limit = size;
                if (prepared.GetLength() > limit) {
                    bool found = false;
                    CStringW shortest = prepared;
                    for (POSITION pos = alternatives->GetHeadPosition(); pos;) {
                        const CStringW& alternative = alternatives->GetNext(pos);
                        if (!found && alternative.GetLength() <= limit) {
                            prepared = alternative;
                            found = true;
                        }
                        if (alternative.GetLength() < shortest.GetLength())
                            shortest = alternative;
                    }
                    if (!found)
                        prepared = shortest;
                }
            }
            JoinLines(prepared);
            prepared.TrimRight();
            FitToMaxLength(prepared, int(std::min<int64_t>(maxLength, 65000)));
        }
        if (info.m_pFieldElem)
            DoFillTextField(info, input, info.m_pFieldElem, kind, fieldName, partIndex, prepared, skipEmpty, noCount,
                            actuallyFill, overwrite, filled, restart);
        return;
    }
    case QvFieldCheckbox:
    case QvFieldRadioCheckbox:
        if (!info.m_pCheckElem) {
            Report(info.m_eType == QvFieldCheckbox ? u"pCheckBoxElem" : u"pRadioCheckElem");
            return;
        }
        FillCheck(info, info.m_pCheckElem, value, info.m_eType == QvFieldCheckbox, skipEmpty, noCount, kind, fieldName,
                  partIndex, actuallyFill, overwrite, filled);
        return;
    case QvFieldRadio:
        FillRadioGroup(info, value, value2, alternatives, skipEmpty, noCount, kind, fieldName, partIndex, actuallyFill,
                       overwrite, filled);
        return;
    case QvFieldTextArea:
        if (!info.m_pTextAreaElem) {
            Report(u"pTextAreaElem");
            return;
        }
        FillTextArea(info, value, skipEmpty, noCount, kind, fieldName, partIndex, actuallyFill, overwrite, filled,
                     restart);
        return;
    case QvFieldSelect:
        if (!info.m_pSelectElem) {
            Report(u"pSelectElem");
            return;
        }
        FillSelect(info, value, value2, alternatives, skipEmpty, noCount, kind, fieldName, partIndex, actuallyFill,
                   overwrite, filled, restart);
        return;
    default:
        Report(u"FALSE");
        return;
    }
}

void CFormFiller::DoFillTextField(CInputFieldInfo& info, IHTMLInputElement* input, IHTMLElement* element,
                                  CFieldType kind, const CStringW& fieldName, int partIndex, CStringW value,
                                  bool skipEmpty, bool noCount, bool actuallyFill, bool overwrite, uint8_t& filled,
                                  bool& restart)
{
    if (m_pfnBeforeFillField && !m_pfnBeforeFillField(element, kind, fieldName, partIndex, value, m_pSelectionInfo,
                                                      m_pArgs))
        return;
    if (!noCount) {
        ++m_nFieldsFilled_name;
        --m_nFieldsFilled_unfilled;
    }
    const bool isPassword = info.m_eType == QvFieldPassword;
    if (isPassword)
        ++m_nFieldsFilled_passwords;
    if (skipEmpty && value.IsEmpty() && !m_bFillEmptyValues)
        return;
    CStringW current;
    input->get_value(&current);
    if (!overwrite && !m_bFillNonemptyFields) {
        CStringW trimmed = current;
        if (!trimmed.TrimLeft().IsEmpty()) {
            RaiseResult(6);
            return;
        }
    }
    if (current == value) {
        RaiseResult(5);
        return;
    }
    WriteTyped(info, element, value, isPassword, noCount, kind, fieldName, partIndex, actuallyFill, filled, restart,
               [&] { input->put_value(value); });
}

template <class Write>
void CFormFiller::WriteTyped(const CInputFieldInfo& info, IHTMLElement* element, const CStringW& value,
                             bool isPassword, bool noCount, CFieldType kind, const CStringW& fieldName,
                             int partIndex, bool actuallyFill, uint8_t& filled, bool& restart, Write write)
{
    if (!noCount) {
        m_frc = 7;
        ++m_nFieldsFilled_namenotvalue;
    }
    DecidedToFill(element, isPassword);
    if (!actuallyFill) {
        if (m_pfnWouldFillField)
            m_pfnWouldFillField(element, kind, fieldName, partIndex, value, m_pArgs);
        return;
    }
    QvPreFillField(element, info, value, m_bFullEvents, restart);
    if (restart || m_bFillingStopped)
        return;
    filled = 1;
    write();
    if (!FireChange(*this, element, m_bFullEvents))
        return;
    QvPostFillField(element, value, m_bFullEvents);
    if (m_pfnAfterFillField)
        m_pfnAfterFillField(element, kind, fieldName, partIndex, value, m_pArgs);
}

void CFormFiller::ClickToFill(IHTMLElement* element, const CStringW& value, bool noCount, CFieldType kind,
                              const CStringW& fieldName, int partIndex, bool actuallyFill, uint8_t& filled)
{
    if (!noCount) {
        m_frc = 7;
        ++m_nFieldsFilled_namenotvalue;
    }
    DecidedToFill(element, false);
    if (!actuallyFill) {
        if (m_pfnWouldFillField)
            m_pfnWouldFillField(element, kind, fieldName, partIndex, value, m_pArgs);
        return;
    }
    filled = 1;
    if (element)
        element->click();
    if (!ProcessMessages(u"click"))
        return;
    if (m_pfnAfterFillField)
        m_pfnAfterFillField(element, kind, fieldName, partIndex, value, m_pArgs);
}

void CFormFiller::FillCheck(CInputFieldInfo& info, IHTMLInputElement* input, const CStringW& rawValue,
                            bool isCheckBox, bool skipEmpty, bool noCount, CFieldType kind, const CStringW& fieldName,
                            int partIndex, bool actuallyFill, bool overwrite, uint8_t& filled)
{
    CStringW value = rawValue;
    value.TrimLeft();
    if (value.GetLength() >= 2)
        return;
    CQvComQIPtr<IHTMLElement> element(input);
    if (m_pfnBeforeFillField && !m_pfnBeforeFillField(element, kind, fieldName, partIndex, value, m_pSelectionInfo,
                                                      m_pArgs))
        return;
    if (!noCount)
        ++m_nFieldsFilled_name;
    if (skipEmpty && value.IsEmpty() && !m_bFillEmptyValues)
        return;
    bool checked = false;
    if (!QvSucceeded(input->get_checked(&checked)))
        return;
    if (checked && !overwrite && !m_bFillNonemptyFields) {
        RaiseResult(6);
        return;
    }
    const bool wanted = isCheckBox ? !value.IsEmpty() && value != u"0" : !value.IsEmpty();
    if (wanted == checked)
        return;
    (void)info;
    ClickToFill(element, value, noCount, kind, fieldName, partIndex, actuallyFill, filled);
}

CStringW CFormFiller::ChooseRadioOption(const CStringW& value, const CStringW& value2,
                                        const CQVList<CStringW>* alternatives, CInputFieldInfo& info, int& index)
{
    index = -1;
    if (info.m_eType != QvFieldRadio) {
        Report(u"info.GetType()==QvFieldRadio");
        return CStringW();
    }
    if (m_pIdentity && !m_pPasscard) {
        ZOT::CZotArray<CStringW> titles;
        info.GetRadioTitles(titles);
        index = CStringMatch::ChooseSelectOption(value, value2, alternatives, titles, false, false);
        if (index >= 0)
            return titles[size_t(index)];
    }
    const ZOT::CZotArray<CStringW>& values = info.GetRadioValues();
    index = CStringMatch::ChooseSelectOption(value, value2, alternatives, values, true, false);
    return index >= 0 ? values[size_t(index)] : CStringW();
}

void CFormFiller::FillRadioGroup(CInputFieldInfo& info, const CStringW& rawValue, const CStringW& value2,
                                 const CQVList<CStringW>* alternatives, bool skipEmpty, bool noCount, CFieldType kind,
                                 const CStringW& fieldName, int partIndex, bool actuallyFill, bool overwrite,
                                 uint8_t& filled)
{
    CStringW value = rawValue;
    CQvComQIPtr<IHTMLElement> first;
    if (info.m_lRadioOptions.GetCount() > 0)
        first = info.m_lRadioOptions.GetHead().m_pElement;
    if (m_pfnBeforeFillField && !m_pfnBeforeFillField(first, kind, fieldName, partIndex, value, m_pSelectionInfo,
                                                      m_pArgs))
        return;
    int index = -1;
    value = ChooseRadioOption(value, value2, alternatives, info, index);
    if (index < 0)
        return;
    if (!noCount)
        ++m_nFieldsFilled_name;
    if (skipEmpty && value.IsEmpty() && !m_bFillEmptyValues)
        return;
    CQvComQIPtr<IHTMLInputElement> chosen;
    int at = 0;
    for (POSITION pos = info.m_lRadioOptions.GetHeadPosition(); pos; ++at) {
        const CRadioOption& option = info.m_lRadioOptions.GetNext(pos);
        if (at == index)
            chosen = option.m_pElement;
        if (overwrite || m_bFillNonemptyFields || !option.m_pElement)
            continue;
        bool checked = false;
        if (!QvSucceeded(option.m_pElement->get_checked(&checked)))
            Report(u"((HRESULT)(Option.m_pElement->get_checked(&bChecked)) >= 0)");
        else if (checked) {
            RaiseResult(6);
            return;
        }
    }
    bool checked = false;
    if (!chosen || !QvSucceeded(chosen->get_checked(&checked))) {
        Report(u"FALSE");
        return;
    }
    if (checked)
        return;
    ClickToFill(CQvComQIPtr<IHTMLElement>(static_cast<IHTMLInputElement*>(chosen)), value, noCount, kind, fieldName,
                partIndex, actuallyFill, filled);
}

void CFormFiller::FillTextArea(CInputFieldInfo& info, const CStringW& rawValue, bool skipEmpty, bool noCount,
                               CFieldType kind, const CStringW& fieldName, int partIndex, bool actuallyFill,
                               bool overwrite, uint8_t& filled, bool& restart)
{
    IHTMLTextAreaElement* area = info.m_pTextAreaElem;
    CQvComQIPtr<IHTMLElement> element(area);
    CStringW value = rawValue;
    if (m_pfnBeforeFillField && !m_pfnBeforeFillField(element, kind, fieldName, partIndex, value, m_pSelectionInfo,
                                                      m_pArgs))
        return;
    if (!noCount) {
        ++m_nFieldsFilled_name;
        --m_nFieldsFilled_unfilled;
    }
    if (m_pIdentity)
        value.TrimRight(u"\t\r\n ");
    if (skipEmpty && value.IsEmpty() && !m_bFillEmptyValues)
        return;
    CStringW current;
    area->get_value(&current);
    if (m_pIdentity)
        current.TrimRight(u"\t\r\n ");
    if (!overwrite && !m_bFillNonemptyFields && !current.IsEmpty()) {
        RaiseResult(6);
        return;
    }
    if (current == value) {
        RaiseResult(5);
        return;
    }
    WriteTyped(info, element, value, false, noCount, kind, fieldName, partIndex, actuallyFill, filled, restart,
               [&] { area->put_value(value); });
}

void CFormFiller::FillSelect(CInputFieldInfo& info, const CStringW& rawValue, const CStringW& value2,
                             const CQVList<CStringW>* alternatives, bool skipEmpty, bool noCount, CFieldType kind,
                             const CStringW& fieldName, int partIndex, bool actuallyFill, bool overwrite,
                             uint8_t& filled, bool& restart)
{
    IHTMLSelectElement* select = info.m_pSelectElem;
    CQvComQIPtr<IHTMLElement> element(select);
    CStringW value = rawValue;
    if (m_pfnBeforeFillField && !m_pfnBeforeFillField(element, kind, fieldName, partIndex, value, m_pSelectionInfo,
                                                      m_pArgs))
        return;
    const ZOT::CZotArray<CStringW>& options = info.GetSelectOptions();
    bool multiple = false;
    if (!QvSucceeded(select->get_multiple(&multiple)))
        return;

    if (!multiple) {
        const int chosen = CStringMatch::ChooseSelectOption(value, value2, alternatives, options, false, false);
        if (chosen < 0)
            return;
        value = options[size_t(chosen)];
        if (!noCount)
            ++m_nFieldsFilled_name;
        if (skipEmpty && value.IsEmpty() && !m_bFillEmptyValues)
            return;
        int64_t current = -1;
        bool atDefault = true;
        if (QvSucceeded(select->get_selectedIndex(&current)) && current > 0) {
            CQvComQIPtr<IDispatch> item;
            if (!QvSucceeded(select->item(CComVariant(current), CComVariant(), &item)))
                Report(u"((HRESULT)(pSelectElem->item(CComVariant(curOption), CComVariant(), &pDisp)) >= 0)");
            CQvComQIPtr<IHTMLOptionElement> option(static_cast<IDispatch*>(item));
            bool defaultSelected = false;
            if (option && !QvSucceeded(option->get_defaultSelected(&defaultSelected)))
                Report(u"((HRESULT)(pOptionElem->get_defaultSelected(&bDefaultSelected)) >= 0)");
            atDefault = defaultSelected;
        }
        if (!overwrite && !m_bFillNonemptyFields && !atDefault) {
            RaiseResult(6);
            return;
        }
        if (current == chosen)
            return;
        if (!noCount) {
            m_frc = 7;
            ++m_nFieldsFilled_namenotvalue;
        }
        DecidedToFill(element, false);
        if (!actuallyFill) {
            if (m_pfnWouldFillField)
                m_pfnWouldFillField(element, kind, fieldName, partIndex, value, m_pArgs);
            return;
        }
        QvPreFillField(element, info, CStringW(), m_bFullEvents, restart);
        if (restart || m_bFillingStopped)
            return;
        filled = 1;
        try {
            select->put_selectedIndex(chosen);
        } catch (...) {
            ZotMiniTrace(u"!EX DFF\n", u"!!! put_selectedIndex: COREDUMP!!!\n");
            return;
        }
        if (!FireChange(*this, element, m_bFullEvents))
            return;
        QvPostFillField(element, CStringW(), m_bFullEvents);
        if (m_pfnAfterFillField)
            m_pfnAfterFillField(element, kind, fieldName, partIndex, value, m_pArgs);
        return;
    }

    ZOT::CZotArray<int8_t> marked;
    marked.SetCount(options.GetCount());
    bool any = false;
    int start = 0;
    while (start <= value.GetLength()) {
        int end = value.Find(u'\n', start);
        if (end < 0)
            end = value.GetLength();
        CStringW line = value.Mid(start, end - start);
        start = end + 1;
        line.TrimRight(u"\r\n");
        if (line.IsEmpty())
            continue;
        const int chosen = CStringMatch::ChooseSelectOption(line, CStringW(), alternatives, options, false, false);
        if (chosen >= 0) {
            marked[size_t(chosen)] = 1;
            any = true;
        }
    }
    if (!any)
        return;
    if (!noCount) {
        ++m_nFieldsFilled_name;
        m_frc = 7;
        ++m_nFieldsFilled_namenotvalue;
    }
    DecidedToFill(element, false);
    if (!actuallyFill) {
        if (m_pfnWouldFillField)
            m_pfnWouldFillField(element, kind, fieldName, partIndex, value, m_pArgs);
        return;
    }
    QvPreFillField(element, info, CStringW(), m_bFullEvents, restart);
    if (restart || m_bFillingStopped)
        return;
    filled = 1;
    int64_t length = 0;
    if (!QvSucceeded(select->get_length(&length)) || length < 0)
        length = 0;
    if (size_t(length) != marked.GetCount())
        Report(u"(size_t)nLength==abOptionSelected.GetCount()");
    for (int64_t index = 0; index < length; ++index) {
        CQvComQIPtr<IDispatch> item;
        if (!QvSucceeded(select->item(CComVariant(index), CComVariant(), &item)))
            Report(u"((HRESULT)(pSelectElem->item(CComVariant(nIndex), CComVariant(), &pDisp)) >= 0)");
        CQvComQIPtr<IHTMLOptionElement> option(static_cast<IDispatch*>(item));
        if (!option)
            break;
        option->put_selected(size_t(index) < marked.GetCount() && marked[size_t(index)] != 0);
    }
    if (!FireChange(*this, element, m_bFullEvents))
        return;
    QvPostFillField(element, CStringW(), m_bFullEvents);
    if (m_pfnAfterFillField)
        m_pfnAfterFillField(element, kind, fieldName, partIndex, value, m_pArgs);
}
