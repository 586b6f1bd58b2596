/*
 * Ids come from system calls and the name from the environment; the other three name functions all
 * end in XwGetSysUserName.
 */
#include "zot-process.h"

#include <cstdlib>
#include <unistd.h>

#include "zot-utf.h"

int ZotGetProcessId()
{
    return int(getpid());
}

int ZotGetCurrThreadId()
{
    return int(gettid());
}

bool XwGetSysUserName(CStringW& name, CStringW& errText)
{
    (void)errText;
    // With USER unset, getenv returns null and the decoder receives that null.
    name = QvUtf8ToUnicode(std::getenv("USER"));
    return true;
}

bool XwGetDomainUserName(CStringW& name, CStringW& errText)
{
    return XwGetSysUserName(name, errText);
}

CStringW XwSysUserName()
{
    CStringW name;
    CStringW errText;
    XwGetSysUserName(name, errText);
    return name;
}

CStringW XwDomainUserName()
{
    CStringW name;
    CStringW errText;
    // The result can be ignored because it is always true.
    XwGetDomainUserName(name, errText);
    return name;
}
