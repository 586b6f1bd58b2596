#pragma once
// The form filler's records of a page's input fields.
//
// CInputFieldInfo describes one input field of a page: its kind, the texts
// by which it is matched to login and identity fields and, for select lists
// and radio groups, their options. The identity rules read records through
// their kind, their select options and their radio titles.
//
// This is the part of the record that the identity rules need; the element
// references, captions and positions come with the fill engine. Until then
// a select record's option texts are the ones it was given.

#include <cstdint>

#include "FFIdentity.h"
#include "FFSettings.h"
#include "zot-list.h"
#include "zot-string.h"
#include "zot-trace.h"

/** One button of a radio group. */
class CRadioOption
{
public:
    /** The button's title: the caption to its right. */
    CStringW m_sTitle;
};

/** One input field of a page. */
class CInputFieldInfo
{
public:
    CInputFieldInfo() = default;

    /** Makes an empty record a radio group; buttons follow with
     *  AddRadioOption or SetRadioOptions. */
    void InitRadioGroup()
    {
        if (m_eType != QvFieldUnknown)
            ZotAssertFailedLine(__FILE__, __LINE__, 0, u"m_eType==QvField_None", 0);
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
    /** Reads the option texts once; the flag is set whatever the outcome. */
    void ComputeSelectOptions()
    {
        if (m_bSelectOptionsComputed)
            ZotAssertFailedLine(__FILE__, __LINE__, 0, u"!m_bSelectOptionsComputed", 0);
        if (m_eType != QvFieldSelect)
            ZotAssertFailedLine(__FILE__, __LINE__, 0, u"FALSE", 0);
        m_bSelectOptionsComputed = 1;
    }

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
    int8_t m_bSelectOptionsComputed = 0;
    ZOT::CZotArray<CStringW> m_aSelectOptions;
    CQVList<CRadioOption> m_lRadioOptions{10};
    /** The one caption chosen for the field. */
    CStringW m_sFieldCaption;
    int8_t m_bNameComputed = 0;
    /** The field's name attribute in lower case. */
    CStringW m_sComputedName;
};
