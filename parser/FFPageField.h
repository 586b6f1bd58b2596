#pragma once
// The page-field records: one input field of a page as the form filler
// collects it and the identity rules read it.
//
// CInputFieldInfo describes one input field of a page: its kind, the
// document-interface objects that reach it, the name and caption by which it
// is matched to login and identity fields, the four captions found around it,
// its position and, for select lists and radio groups, their options. The
// identity rules read records through their kind, their select options and
// their radio titles; the form filler (FormFiller.h) makes and fills them.

#include <cstdint>

#include "FFIdentity.h"
#include "FFSettings.h"
#include "QvComInterfaces.h"
#include "QvNodePosition.h"
#include "zot-list.h"
#include "zot-string.h"
#include "zot-trace.h"

/** One caption of one field; an empty one has an empty text, an unknown
 *  position and node index -1. */
struct QvFieldCaption
{
    CStringW m_sText;
    /** The box of the caption's text (the union of its pieces). */
    QvPosition m_Position;
    /** Source index of the element that owns the caption text. */
    int64_t m_nNodeSI = -1;
};

/** One button of a radio group. */
class CRadioOption
{
public:
    /** The button's input element. */
    CQvComQIPtr<IHTMLInputElement> m_pElement;
    /** The button's title: the caption to its right. */
    CStringW m_sTitle;
};

/** One input field of a page. Copies share the element objects. */
class CInputFieldInfo
{
public:
    CInputFieldInfo() = default;
    CInputFieldInfo(const CInputFieldInfo&) = default;
    CInputFieldInfo& operator=(const CInputFieldInfo&) = default;
    /** Moving copies: the source stays usable as it was. */
    CInputFieldInfo(CInputFieldInfo&& other) : CInputFieldInfo(static_cast<const CInputFieldInfo&>(other)) {}
    CInputFieldInfo& operator=(CInputFieldInfo&& other) { return *this = static_cast<const CInputFieldInfo&>(other); }

    /** A text or password input (kind QvFieldText or QvFieldPassword). */
    void InitText(IHTMLInputElement* input, QvFieldType kind, IHTMLElement* element);
    void InitTextarea(IHTMLTextAreaElement* textArea, IHTMLElement* element);
    void InitSelect(IHTMLSelectElement* select, IHTMLElement* element);
    void InitCheckbox(IHTMLInputElement* input, IHTMLElement* element);
    /** A single radio button handled as an on/off check. */
    void InitRadioCheck(IHTMLInputElement* input, IHTMLElement* element);

    /** Makes an empty record a radio group; buttons follow with
     *  AddRadioOption or SetRadioOptions. */
    void InitRadioGroup()
    {
        CheckUninitialised();
        m_eType = QvFieldRadio;
    }
    /** Appends a button (reported, and done all the same, when the record
     *  is no radio group). */
    void AddRadioOption(const CRadioOption& option)
    {
        if (m_eType != QvFieldRadio)
            ZotAssertFailedLine(__FILE__, __LINE__, 0, u"m_eType==QvFieldRadio", 0);
        m_lRadioOptions.AddTail(option);
    }
    /** Replaces the buttons by a copy of options. */
    void SetRadioOptions(const CQVList<CRadioOption>& options)
    {
        if (m_eType != QvFieldRadio)
            ZotAssertFailedLine(__FILE__, __LINE__, 0, u"m_eType==QvFieldRadio", 0);
        m_lRadioOptions = options;
    }

    /** The input element of a text or password field (another kind is reported). */
    IHTMLInputElement* GetInputElem() const;
    /** The select element of a select list (another kind is reported). */
    IHTMLSelectElement* GetSelectElem() const
    {
        if (m_eType != QvFieldSelect)
            ZotAssertFailedLine(__FILE__, __LINE__, 0, u"m_eType==QvFieldSelect", 0);
        return m_pSelectElem;
    }

    /** Reads the field's name attribute into m_sComputedName in lower case
     *  ("-no-name-" when it cannot be read). */
    void ComputeName();

    /** The option texts of a select list in page order, computed on first
     *  use; another kind is reported first. */
    const ZOT::CZotArray<CStringW>& GetSelectOptions()
    {
        if (m_eType != QvFieldSelect)
            ZotAssertFailedLine(__FILE__, __LINE__, 0, u"m_eType==QvFieldSelect", 0);
        if (!m_bSelectOptionsComputed)
            ComputeSelectOptions();
        return m_aSelectOptions;
    }
    /**
     * Reads the option texts once; the flag is set whatever the outcome. An
     * option that cannot be fetched ends the reading, leaving the entries
     * from it on empty.
     */
    void ComputeSelectOptions()
    {
        if (m_bSelectOptionsComputed)
            ZotAssertFailedLine(__FILE__, __LINE__, 0, u"!m_bSelectOptionsComputed", 0);
        if (m_eType != QvFieldSelect) {
            ZotAssertFailedLine(__FILE__, __LINE__, 0, u"FALSE", 0);
            m_bSelectOptionsComputed = 1;
            return;
        }
        int64_t count = 0;
        if (!m_pSelectElem || !QvSucceeded(m_pSelectElem->get_length(&count)) || count < 0)
            count = 0;
        m_aSelectOptions.RemoveAll();
        m_aSelectOptions.SetCount(size_t(count));
        for (int64_t index = 0; index < count; ++index) {
            CQvComQIPtr<IDispatch> item;
            if (!QvSucceeded(m_pSelectElem->item(CComVariant(index), CComVariant(), &item)))
                ZotAssertFailedLine(__FILE__, __LINE__, 0,
                                    u"((HRESULT)(m_pSelectElem->item(CComVariant(nIndex), CComVariant(), &pDisp))"
                                    u" >= 0)",
                                    0);
            CQvComQIPtr<IHTMLOptionElement> option(static_cast<IDispatch*>(item));
            if (!option)
                break;
            CStringW text;
            if (QvSucceeded(option->get_text(&text)))
                m_aSelectOptions[size_t(index)] = text;
        }
        m_bSelectOptionsComputed = 1;
    }

    /** The normalised values of a radio group's buttons in button order,
     *  computed on first use; another kind is reported first. */
    const ZOT::CZotArray<CStringW>& GetRadioValues();
    /** Reads and normalises the radio values once ("-no-name-" for a value
     *  that cannot be read, so that values stay aligned with buttons). */
    void ComputeRadioValues();

    /**
     * Sets titles to the captions of a radio group's buttons in page order.
     * For any other kind it is reported and titles is left as it was.
     */
    void GetRadioTitles(ZOT::CZotArray<CStringW>& titles) const
    {
        if (m_eType != QvFieldRadio) {
            ZotAssertFailedLine(__FILE__, __LINE__, 0, u"FALSE", 0);
            return;
        }
        titles.SetCount(0, int(m_lRadioOptions.GetCount()));
        for (POSITION pos = m_lRadioOptions.GetHeadPosition(); pos;)
            titles.Add(m_lRadioOptions.GetNext(pos).m_sTitle);
    }

    QvFieldType m_eType = QvFieldUnknown;
    /** The field's element; null for a radio group. */
    CQvComQIPtr<IHTMLElement> m_pFieldElem;
    CQvComQIPtr<IHTMLInputElement> m_pInputElem;
    CQvComQIPtr<IHTMLTextAreaElement> m_pTextAreaElem;
    CQvComQIPtr<IHTMLSelectElement> m_pSelectElem;
    int8_t m_bSelectOptionsComputed = 0;
    ZOT::CZotArray<CStringW> m_aSelectOptions;
    /** The input element of a check box or single radio check. */
    CQvComQIPtr<IHTMLInputElement> m_pCheckElem;
    CQVList<CRadioOption> m_lRadioOptions{10};
    int8_t m_bRadioValuesComputed = 0;
    ZOT::CZotArray<CStringW> m_aRadioValues;
    /** The one caption chosen for the field. */
    CStringW m_sFieldCaption;
    int8_t m_bNameComputed = 0;
    /** The field's name attribute in lower case. */
    CStringW m_sComputedName;
    /** The box of the field's element, once the caption search took it. */
    QvPosition m_FieldPosition;
    QvFieldCaption m_LeftCaption;
    QvFieldCaption m_UpperCaption;
    QvFieldCaption m_RightCaption;
    QvFieldCaption m_LowerCaption;
    /** "input", "textarea" or "select". */
    CStringW m_sTagName;
    /** The lower-case name attribute ("-no-name-" when it has none). */
    CStringW m_sNameAttr;
    /** The lower-case type attribute as the visibility test gives it. */
    CStringW m_sTypeAttr;
    int8_t m_bVisible = 0;

private:
    void CheckUninitialised() const
    {
        if (m_eType != QvFieldUnknown)
            ZotAssertFailedLine(__FILE__, __LINE__, 0, u"m_eType==QvField_None", 0);
    }
};
