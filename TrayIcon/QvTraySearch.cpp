// Searches of the menu-bar program's login menu.

#include "QvTraySearch.h"

#include "QVSettings.h"
#include "QvGoFill.h"
#include "QvSearchList.h"

void QvRunSearchEngineURL_NoBrowser(const CSearchEngineDescr& engine, const CStringW& query, const CStringW& pageUrl,
                                    const CStringW& selection)
{
    // Without a browser the shared search run leaves the address as the
    // go-fill address, cut to what the shared area holds.
    QvRunSearchEngineURL(engine, query, false, pageUrl, selection, nullptr);
}

bool QvOpenGoFillAddressInBrowser()
{
    signed char fill = 0, submit = 0, multiStep = 0;
    CStringW address;
    g_Settings.GetGoFillGlobal(fill, submit, multiStep, address);
    if (address.IsEmpty())
        return false;
    return QvOpenUrl(address);
}
