#include "FFPageField.h"

#include "FFMatchString.h"

void CInputFieldInfo::InitText(IHTMLInputElement* input, QvFieldType kind, IHTMLElement* element)
{
    CheckUninitialised();
    m_eType = kind;
    m_pInputElem = input;
    m_pFieldElem = element;
}

void CInputFieldInfo::InitTextarea(IHTMLTextAreaElement* textArea, IHTMLElement* element)
{
    CheckUninitialised();
    m_eType = QvFieldTextArea;
    m_pTextAreaElem = textArea;
    m_pFieldElem = element;
}

void CInputFieldInfo::InitSelect(IHTMLSelectElement* select, IHTMLElement* element)
{
    CheckUninitialised();
    m_eType = QvFieldSelect;
    m_pSelectElem = select;
    m_pFieldElem = element;
}

void CInputFieldInfo::InitCheckbox(IHTMLInputElement* input, IHTMLElement* element)
{
    CheckUninitialised();
    m_eType = QvFieldCheckbox;
    m_pCheckElem = input;
    m_pFieldElem = element;
}

void CInputFieldInfo::InitRadioCheck(IHTMLInputElement* input, IHTMLElement* element)
{
    CheckUninitialised();
    m_eType = QvFieldRadioCheckbox;
    m_pCheckElem = input;
    m_pFieldElem = element;
}

IHTMLInputElement* CInputFieldInfo::GetInputElem() const
{
    if (m_eType != QvFieldText && m_eType != QvFieldPassword)
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"m_eType==QvFieldText || m_eType==QvFieldPassword", 0);
    return m_pInputElem;
}

void CInputFieldInfo::ComputeName()
{
    if (m_bNameComputed)
        QV_ASSERT_REPORT(u"!m_bNameComputed");
    CStringW name;
    HRESULT hr = E_FAIL;
    auto ask = [&](auto* source) {
        if (source)
            hr = source->get_name(&name);
    };
    switch (m_eType) {
    case QvFieldText:
    case QvFieldPassword:
        ask(static_cast<IHTMLInputElement*>(m_pInputElem));
        break;
    case QvFieldCheckbox:
    case QvFieldRadioCheckbox:
        ask(static_cast<IHTMLInputElement*>(m_pCheckElem));
        break;
    case QvFieldRadio:
        // A group without buttons has no element to ask: it has no name.
        if (m_lRadioOptions.IsEmpty())
            QV_ASSERT_REPORT(u"!m_lRadioOptions.IsEmpty()");
        else
            ask(static_cast<IHTMLInputElement*>(m_lRadioOptions.GetHead().m_pElement));
        break;
    case QvFieldTextArea:
        ask(static_cast<IHTMLTextAreaElement*>(m_pTextAreaElem));
        break;
    case QvFieldSelect:
        ask(static_cast<IHTMLSelectElement*>(m_pSelectElem));
        break;
    default:
        QV_ASSERT_REPORT(u"FALSE");
        break;
    }
    if (!QvSucceeded(hr))
        name = u"-no-name-";
    name.MakeLower();
    m_sComputedName = name;
    m_bNameComputed = 1;
}

const ZOT::CZotArray<CStringW>& CInputFieldInfo::GetRadioValues()
{
    if (m_eType != QvFieldRadio)
        QV_ASSERT_REPORT(u"m_eType==QvFieldRadio");
    if (!m_bRadioValuesComputed)
        ComputeRadioValues();
    return m_aRadioValues;
}

void CInputFieldInfo::ComputeRadioValues()
{
    if (m_bRadioValuesComputed)
        QV_ASSERT_REPORT(u"!m_bRadioValuesComputed");
    if (m_eType != QvFieldRadio) {
        QV_ASSERT_REPORT(u"FALSE");
        m_bRadioValuesComputed = 1;
        return;
    }
    m_aRadioValues.SetCount(0, int(m_lRadioOptions.GetCount()));
    for (POSITION pos = m_lRadioOptions.GetHeadPosition(); pos;) {
        const CRadioOption& option = m_lRadioOptions.GetNext(pos);
        CStringW value;
        if (!option.m_pElement || !QvSucceeded(option.m_pElement->get_value(&value)))
            value = u"-no-name-";
        QvNormalizeSelectValue(value, nullptr, &m_aRadioValues);
    }
    m_bRadioValuesComputed = 1;
}
