// The settings object's version report and its direct read of one option
// number from the options file on disk.

#include "QVSettings.h"

#include "QvLock.h"
#include "QvLongVersion.h"
#include "QvOptions.h"
#include "qv-options.h"
#include "zot-path.h"

CStringW CQVSettings::GetVersionString(const CStringW& extra)
{
    CQvDoubleLock lock("GetVersionString", g_csLocalDataAccess, g_SharedDataMutex);

    CStringW userId;
    bool found = false;
    CStringW accountUser;
    if (!GetUserIdFromQVOPasscard(userId, found))
        accountUser = u"[missing]";
    else if (!found || userId.IsEmpty())
        accountUser = u"[encrypted]";
    else
        accountUser = userId;

    CStringW affId, storedUserId;
    GetAffIDAndUserID(affId, storedUserId);
    // The report's own lines follow the identifier line as one trailing text.
    CStringW lines = QvGetOptionVector(*this);
    for (const CStringW& line : {CStringW(u"Account: ") + accountUser, extra}) {
        if (line.IsEmpty())
            continue;
        if (!lines.IsEmpty())
            lines += u"\n";
        lines += line;
    }
    CStringW report = QvGetLongVersion(lines, CStringW(), 0, 0, affId, storedUserId, CStringW(), CStringW(), true);
    report += u"\nMP: ";
    report += DoesProtectedDataExist() ? u"set" : u"not set";
    if (GetStoreMPInSystemProtectedStorage())
        report += u", use SPS";
    report += u"\n";
    return report;
}

bool CQVSettings::GetOptionsValue(uint32_t& value, const char* section, const char* key, CStringW& errText)
{
    CQvDoubleLock lock("GetOptionsValueDw", g_csLocalDataAccess, g_SharedDataMutex);
    // A fresh read of the file: another program may have written the value
    // since the last refresh, and the option table is not touched.
    CQvDataOptions options;
    if (!QvLoadOptionFromFile(ZotConcatFilePath(GetWritableRootUserDataDir(), kQvOptionsFileName), options, errText))
        return false;
    return options.GetValue(section, key, value);
}
