/*
 * Builds the version text of the diagnostic reports from the version constants, the interface
 * language and the language named by the environment. QvGetLongVersion first has the system
 * information gathered, then formats the parts in one step; QvGetUserLocale reads the environment
 * anew on each call.
 */
#include "QvLongVersion.h"

#include <cstdlib>
#include <mutex>

#include "zot-localize.h"
#include "zot-sysinfo.h"
#include "zot-trace.h"
#include "zot-utf.h"

CStringW QvGetUserLocale()
{
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (!value || !*value)
            continue;
        CStringW locale = XwUtf8ToUnicode(CStringA(value));
        // One cut serves lists, encodings and modifiers: "de_CH:fr" and "de_CH.UTF-8" both give
        // "de_CH". A value such as ":de" is cut to nothing, and the next variable is tried.
        const int end = locale.FindOneOf(u":.@");
        if (end >= 0)
            locale = locale.Left(end);
        if (!locale.IsEmpty())
            return locale;
    }
    return CStringW();
}

void QvGetSystemInfo()
{
    // Any thread may ask first; the system's values are written once.
    static std::once_flag s_once;
    std::call_once(s_once, [] {
        CStringW errText;
        XwGetOsInfo(errText);
    });
}

CStringW QvGetLongVersion(const CStringW& trailing, const CStringW& extra, int /*value1*/, int /*value2*/,
                          const CStringW& firstId, const CStringW& secondId, const CStringW& /*adapterName*/,
                          const CStringW& /*adapterMarker*/, bool longForm)
{
    QvGetSystemInfo();
    if (g_sExePath.IsEmpty())
        ZotAssertFailedLine("QvAfx", __LINE__, 0, u"!g_sExePath.IsEmpty()", 0);

    CStringW idLine;
    idLine.Format(u"Ids: %s, %s\n", firstId.GetString(), secondId.GetString());
    CStringW text;
    // Both formats take the same nine arguments in the same order, so a placeholder changed in one
    // has to change in the other.
    text.Format(longForm ? u"Kelvanor for Mac Version %d.%d.%d (%s, %s)\n%s%s%s%s"
                         : u"V %d.%d.%d (%s, %s) %s%s%s%s",
                kQvVersionMajor, kQvVersionMinor, kQvVersionBuild, g_sLanguage.GetString(),
                QvGetUserLocale().GetString(), extra.GetString(), extra.IsEmpty() ? u"" : u"\n", idLine.GetString(),
                trailing.GetString());
    return text;
}
