// Selecting an identity's recognition rules from the template. Kept apart
// from the identity model because it needs the template loader.

#include "FFIdentity.h"

bool CIdentity::InitFormFillerRules(CStringW& error)
{
    if (m_FieldSet.m_mapStandard.IsEmpty() && !InitIdentityStruct(error))
        return false;
    LoadRulesFromTemplate(s_TemplateIdentity, GetRequiredBits(false));
    return true;
}
