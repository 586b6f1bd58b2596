#include "Passcard.h"

#include "FindSubmitButton.h"
#include "FormFiller.h"
#include "InputIterator.h"

namespace {

constexpr const char16_t* kDefaultValue = u"$DefaultValue$";
constexpr const char16_t* kAnyValue = u"$AnyValueHere$";

void Report(const char16_t* expression)
{
    ZotAssertFailedLine(__FILE__, __LINE__, 0, expression, 0);
}

/** A text or password input: its value, and whether it still shows what the
 *  page gave it. A value that is only the field's placeholder is none. */
void ReadTextValue(IHTMLElement* element, IHTMLInputElement* input, bool isPassword, CStringW& value,
                   bool& unchanged)
{
    value.Empty();
    input->get_value(&value);
    if (value.IsEmpty()) {
        unchanged = true;
        return;
    }
    CStringW defaultValue;
    input->get_defaultValue(&defaultValue);
    if (defaultValue.IsEmpty()) {
        if (CQvComQIPtr<IHTMLInputTextElement> text(element); text) {
            text->get_defaultValue(&defaultValue);
            CComVariant placeholder;
            if (defaultValue.IsEmpty() && QvSucceeded(element->getAttribute(u"placeholder", &placeholder)) &&
                placeholder.IsText() && placeholder.Text() == value)
                value.Empty();
        } else if (isPassword && value.CompareNoCase(u"password") == 0) {
            defaultValue = value;
        }
    }
    unchanged = value.IsEmpty() || value == defaultValue;
}

/** A select list's value: the selected options' texts; unchanged when the
 *  selection is still the page's. */
void ReadSelectValue(IHTMLSelectElement* select, CStringW& value, bool& unchanged)
{
    value.Empty();
    unchanged = true;
    bool multiple = false;
    int64_t count = 0;
    select->get_multiple(&multiple);
    if (!QvSucceeded(select->get_length(&count)) || count < 0)
        count = 0;
    auto option = [&](int64_t index) {
        CQvComQIPtr<IDispatch> item;
        select->item(CComVariant(index), CComVariant(), &item);
        return CQvComQIPtr<IHTMLOptionElement>(static_cast<IDispatch*>(item));
    };
    if (multiple) {
        for (int64_t i = 0; i < count; ++i) {
            CQvComQIPtr<IHTMLOptionElement> o = option(i);
            if (!o)
                continue;
            bool selected = false, defaultSelected = false;
            o->get_selected(&selected);
            o->get_defaultSelected(&defaultSelected);
            if (selected != defaultSelected)
                unchanged = false;
            if (selected) {
                CStringW text;
                o->get_text(&text);
                if (!value.IsEmpty())
                    value += u"\r\n";
                value += text;
            }
        }
        return;
    }
    int64_t index = -1;
    if (!QvSucceeded(select->get_selectedIndex(&index)) || index < 0)
        return;
    if (count == 0) {
        unchanged = index == 0;
        return;
    }
    if (CQvComQIPtr<IHTMLOptionElement> o = option(index); o)
        o->get_text(&value);
    else
        Report(u"pOptionElem");
    bool anyDefault = false, selectedIsDefault = false;
    for (int64_t i = 0; i < count; ++i) {
        CQvComQIPtr<IHTMLOptionElement> o = option(i);
        bool defaultSelected = false;
        if (o && QvSucceeded(o->get_defaultSelected(&defaultSelected)) && defaultSelected) {
            anyDefault = true;
            selectedIsDefault = selectedIsDefault || i == index;
        }
    }
    unchanged = anyDefault ? selectedIsDefault : index == 0;
}

void CaptureElements(CQvHtmlInputIterator& iterator, bool takeValue, IHTMLDocument2* document,
                     IHTMLFormElement* form, CPasscard& login)
{
    CQvComQIPtr<IHTMLElement> element;
    while (iterator.GetNext(element)) {
        CQvComQIPtr<IHTMLElement> current = std::move(element);
        if (current)
            QvSaveInputField(current, takeValue, true, false, document, form, login);
    }
}

bool IsLoginField(const CPasscard::CField& field)
{
    return field.m_field_type == QvFieldText || field.m_field_type == QvFieldPassword;
}

} // namespace

// ---- capture -------------------------------------------------------------------------------

void QvSavePasscardFromForm(IHTMLDocument2* document, int formIndex, bool allForms, CPasscard& login)
{
    CQvComQIPtr<IHTMLElementCollection> forms;
    int64_t count = 0;
    if (!document || !QvSucceeded(document->get_forms(&forms)) || !forms || !QvSucceeded(forms->get_length(&count)))
        return;
    login.m_mapOrderCounters.RemoveAll();
    for (int64_t i = 0; i < count; ++i) {
        if (!(allForms || formIndex < 0 || i == formIndex))
            continue;
        CQvComQIPtr<IDispatch> item;
        if (!QvSucceeded(forms->item(CComVariant(i), CComVariant(), &item))) {
            Report(u"((HRESULT)(pForms->item(CComVariant(nFormIndex), CComVariant(), &pDispForm)) >= 0)");
            continue;
        }
        CQvComQIPtr<IHTMLFormElement> form(static_cast<IDispatch*>(item));
        CQvHtmlInputIterator iterator;
        if (form && iterator.Build(form))
            CaptureElements(iterator, formIndex < 0 || i == formIndex, document, form, login);
    }
}

void QvSavePasscardFromDoc(IHTMLDocument2* document, CPasscard& login, bool /*flag*/)
{
    CQvHtmlInputIterator iterator;
    if (document && iterator.Build(document))
        CaptureElements(iterator, true, document, nullptr, login);
}

bool QvSaveInputField(IHTMLElement* element, bool takeValue, bool keepUnchangedSelects, bool lookUpCaption,
                      IHTMLDocument2* document, IHTMLFormElement* /*form*/, CPasscard& login)
{
    CStringW tag, name, type;
    int8_t hidden = 0;
    if (!QvIsElemVisible(element, tag, name, type, hidden) && !hidden)
        return false;

    if (tag == u"input") {
        CQvComQIPtr<IHTMLInputElement> input(element);
        if (!input)
            return false;
        if (type == u"text" || type == u"password") {
            const bool isPassword = type == u"password";
            const QvFieldType kind = isPassword ? QvFieldPassword : QvFieldText;
            CStringW value = kDefaultValue;
            bool unchanged = true;
            if (takeValue) {
                ReadTextValue(element, input, isPassword, value, unchanged);
                if (!value.IsEmpty()) {
                    ++login.m_nNonemptyTextFields;
                    if (!unchanged)
                        ++login.m_nChangedTextFields;
                    if (isPassword) {
                        ++login.m_nNonemptyPasswordFields;
                        if (login.m_nNonemptyTextFields == 1)
                            login.m_bPasswordFirst = 1;
                    }
                }
                if (isPassword)
                    ++login.m_nPasswordFields;
            }
            CStringW caption;
            if (lookUpCaption)
                QvFindInputFieldCaption(element, kind, name, document, caption);
            login.AddField(name, caption, CStringW(), login.GetNextOrderIndex(name), value, kind, unchanged ? 1 : 0);
            return true;
        }
        if (type == u"checkbox" || type == u"radio") {
            const bool isRadio = type == u"radio";
            CStringW fieldName = name;
            if (isRadio) {
                CStringW radioValue;
                input->get_value(&radioValue);
                fieldName += u":";
                fieldName += radioValue;
            }
            CStringW value = kDefaultValue;
            bool unchanged = true;
            if (takeValue) {
                bool checked = false, defaultChecked = false;
                input->get_checked(&checked);
                input->get_defaultChecked(&defaultChecked);
                value = checked ? u"*" : isRadio ? u"" : u"0";
                unchanged = checked == defaultChecked;
            }
            login.AddField(fieldName, value, isRadio ? QvFieldRadioCheckbox : QvFieldCheckbox, unchanged ? 1 : 0);
            return true;
        }
        return false;
    }

    if (tag == u"textarea") {
        CStringW value = kDefaultValue;
        bool unchanged = true;
        if (takeValue) {
            value.Empty();
            if (CQvComQIPtr<IHTMLTextAreaElement> area(element); area) {
                CStringW defaultValue;
                area->get_value(&value);
                area->get_defaultValue(&defaultValue);
                unchanged = value == defaultValue;
                if (!value.IsEmpty())
                    ++login.m_nNonemptyTextFields;
            } else {
                Report(u"pTextAreaElem");
            }
        }
        login.AddField(name, value, QvFieldTextArea, unchanged ? 1 : 0);
        return true;
    }

    if (tag == u"select") {
        CQvComQIPtr<IHTMLSelectElement> select(element);
        if (!select)
            return false;
        CStringW value = kDefaultValue;
        bool unchanged = true;
        if (takeValue) {
            ReadSelectValue(select, value, unchanged);
            if (unchanged && !keepUnchangedSelects)
                value = kDefaultValue;
        }
        login.AddField(name, value, QvFieldSelect, unchanged ? 1 : 0);
        return true;
    }
    return true;
}

bool QvFindInputFieldCaption(IHTMLElement* element, QvFieldType type, const CStringW& name, IHTMLDocument2* document,
                             CStringW& caption)
{
    QvFieldCaption left, upper, right, lower;
    QvPosition position;
    CStringW diagnostic;
    caption.Empty();
    if (!QvFindElemCaptions(element, type, name, document, left, upper, right, lower, position, true, false,
                            diagnostic))
        return false;
    caption = left.m_sText.IsEmpty() ? upper.m_sText : left.m_sText;
    return !caption.IsEmpty();
}

bool QvCanClickedElemCauseSubmit(IHTMLElement* element, bool acceptAnyLink, CSubmitFormInfo& info)
{
    if (!element)
        return false;
    int8_t hidden = 0;
    bool clickable = QvIsElementClickable(element, true, false, true, acceptAnyLink, hidden, info) == 1;
    const CSubmitFormInfo clicked = info;

    // A page whose parent chain loops must not hold the walk.
    constexpr int kMaxLevels = 4096;
    CQvComQIPtr<IHTMLElement> current(element);
    for (int level = 0; level < kMaxLevels; ++level) {
        if (clickable) {
            QvGetCaptionOfClickableElement(current, info.m_sTagName, info.m_sType, info.m_sButtonCaption);
            return true;
        }
        const CStringW& tag = info.m_sTagName;
        const CStringW& type = info.m_sType;
        if ((tag == u"input" &&
             (type == u"text" || type == u"password" || type == u"radio" || type == u"checkbox")) ||
            tag == u"select" || tag == u"a" || tag == u"body" || tag == u"html")
            return false;
        CQvComQIPtr<IHTMLElement> parent;
        if (!QvSucceeded(current->get_parentElement(&parent)) || !parent)
            break;
        current = parent;
        info = CSubmitFormInfo();
        clickable = QvIsElementClickable(current, true, false, true, acceptAnyLink, hidden, info) == 1;
    }
    info = clicked;
    QvGetCaptionOfClickableElement(element, info.m_sTagName, info.m_sType, info.m_sButtonCaption);
    return true;
}

// ---- comparison ----------------------------------------------------------------------------

bool QvCanFillAllInField(const CPasscard& stored, const CPasscard::CField& captured, bool& valueMatches)
{
    valueMatches = false;
    bool found = false;
    for (POSITION pos = stored.m_lFields.GetHeadPosition(); pos;) {
        const CPasscard::CField& field = stored.m_lFields.GetNext(pos);
        const CStringW& name = field.m_sName;
        if (!name.IsEmpty() && name[0] == u'$' && name[name.GetLength() - 1] == u'$')
            continue;
        if (name != captured.m_sName)
            continue;
        found = true;
        if (field.m_sValue == kAnyValue || field.m_sValue == captured.m_sValue ||
            (field.m_sValue == kDefaultValue && captured.m_bDefaultValue))
            valueMatches = true;
    }
    return found;
}

int QvCanFillAllIn(const CPasscard& stored, const CPasscard& captured, int& changed, int& matched,
                   int& matchedPasswords, int& changedPasswords, int& unmatched, CPasscard::CFieldList* changedFields)
{
    changed = matched = matchedPasswords = changedPasswords = unmatched = 0;
    for (POSITION pos = captured.m_lFields.GetHeadPosition(); pos;) {
        const CPasscard::CField& field = captured.m_lFields.GetNext(pos);
        if (!IsLoginField(field))
            continue;
        const bool isPassword = field.m_field_type == QvFieldPassword;
        bool valueMatches = false;
        bool found = QvCanFillAllInField(stored, field, valueMatches);
        if (!found) {
            // A two-field login keeps its user id and password under special names.
            bool trySpecial = isPassword;
            if (!isPassword)
                for (POSITION next = pos; next;) {
                    const CPasscard::CField& after = captured.m_lFields.GetNext(next);
                    if (after.m_field_type == QvFieldPassword) {
                        trySpecial = true;
                        break;
                    }
                    if (after.m_field_type == QvFieldText)
                        break;
                }
            if (trySpecial) {
                CPasscard::CField special = field;
                special.m_sName = isPassword ? u"Password$" : u"User ID$";
                found = QvCanFillAllInField(stored, special, valueMatches);
            }
        }
        if (!found) {
            ++unmatched;
            continue;
        }
        ++matched;
        if (isPassword)
            ++matchedPasswords;
        if (valueMatches)
            continue;
        if (isPassword)
            ++changedPasswords;
        ++changed;
        if (changedFields)
            changedFields->AddTail(field);
    }
    if (matched > 0)
        return unmatched > 0 ? 1 : changed == 0 ? 3 : 2;
    if (unmatched > 0)
        return 0;
    for (POSITION pos = stored.m_lFields.GetHeadPosition(); pos;)
        if (IsLoginField(stored.m_lFields.GetNext(pos)))
            return 0;
    return 3;
}
