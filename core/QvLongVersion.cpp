#include "QvLongVersion.h"

#include <cstdlib>

#include "zot-localize.h"
#include "zot-utf.h"

CStringW QvGetUserLocaleName()
{
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (!value || !*value)
            continue;
        CStringW locale = XwUtf8ToUnicode(CStringA(value));
        const int dot = locale.FindOneOf(u".@");
        return dot > 0 ? locale.Left(dot) : locale;
    }
    return u"C";
}

CStringW QvGetLongVersion(const CStringW& optionSummary, const ZOT::CZotArray<CStringW>& reportTexts,
                          const CStringW& accountUser, const CStringW& extra, bool /*withSystemInfo*/,
                          bool /*withBrowsers*/)
{
    // The compiled-in string table is English until a language is loaded.
    CStringW language = CLocalizedString::GetLangCode();
    if (language.IsEmpty())
        language = u"en";
    CStringW text;
    text.Format(u"Kelvanor for Mac Version %d.%d.%d (%s, %s)", kQvVersionMajor, kQvVersionMinor, kQvVersionBuild,
                language.GetString(), QvGetUserLocaleName().GetString());
    auto line = [&text](const CStringW& part) {
        if (!part.IsEmpty())
            text += CStringW(u"\n") + part;
    };
    line(optionSummary);
    if (!accountUser.IsEmpty())
        line(CStringW(u"Account: ") + accountUser);
    for (size_t i = 0; i < reportTexts.GetCount(); ++i)
        line(reportTexts[i]);
    line(extra);
    return text;
}
