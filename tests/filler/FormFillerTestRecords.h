#pragma once
// Page-field records and identity fields as the fill engine's tests build
// them by hand.

#include "FFIdentity.h"
#include "FormFiller.h"
#include "support/InMemoryPage.h"

namespace kvtest {

/** A record of the kind the fill engine builds for the element with that id. */
inline CInputFieldInfo Record(InMemoryPage& page, const char16_t* id)
{
    IHTMLElement* element = page.ElementById(id);
    CInputFieldInfo info;
    CStringW tag, name, type;
    int8_t hidden = 0;
    info.m_bVisible = QvIsElemVisible(element, tag, name, type, hidden) ? 1 : 0;
    info.m_sTagName = tag;
    info.m_sNameAttr = name;
    info.m_sTypeAttr = type;
    if (tag == u"textarea") {
        info.InitTextarea(CQvComQIPtr<IHTMLTextAreaElement>(element), element);
    } else if (tag == u"select") {
        info.InitSelect(CQvComQIPtr<IHTMLSelectElement>(element), element);
    } else if (type == u"checkbox") {
        info.InitCheckbox(CQvComQIPtr<IHTMLInputElement>(element), element);
    } else {
        info.InitText(CQvComQIPtr<IHTMLInputElement>(element), type == u"password" ? QvFieldPassword : QvFieldText,
                      element);
    }
    return info;
}

/** Adds a standard field holding value (for the unnamed instance) to the
 *  identity's group "G", the way the template builds one. */
inline CIdentityField& AddIdentityField(CIdentity& identity, const CStringW& name, const CStringW& value)
{
    CIdentityFieldSet& set = identity.m_FieldSet;
    if (!set.GetGroupInstances(u"G"))
        set.m_mapGroupInstances.SetAt(u"G", CIdentityFieldSet::CGroupInstances());
    CIdentityField field;
    field.m_sName = name;
    field.m_sGroupName = u"G";
    CIdentityField& stored = set.m_lsStandardFields.GetAt(set.m_lsStandardFields.AddTail(field));
    set.m_mapStandard.SetAt(name, &stored);
    stored.SetFieldValue(u"", value, false);
    return stored;
}

} // namespace kvtest
