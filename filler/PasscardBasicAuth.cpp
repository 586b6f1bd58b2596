// Marking a login for HTTP authentication, shared by the authentication
// sheet and the browser connectors' authentication prompts.

#include "FFSettings.h"

void CPasscard::SetBasicAuth(const CStringW& userId, const CStringW& password)
{
    SetTwoField(userId, password);
    AddSpecialField(u"Basic Auth$", u"*", QvFieldUnknown, 0);
}
