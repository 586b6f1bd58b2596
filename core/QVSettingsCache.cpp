// Maintenance of the item data cache file, run by the menu-bar program after
// a synchronisation changed items behind the cache's back.

#include "QVSettings.h"
#include "QvSharedData.h"
#include "zot-fileops.h"

void CQVSettings::ClearObjectDataCache()
{
    CQvDoubleLock lock("ClearObjectDataCache", g_csLocalDataAccess, g_SharedDataMutex);
    // A save without a path is the cache's own reset: entries, the path it
    // followed and its record counts all go.
    CStringW errText;
    m_ObjectDataCache.Save(CStringW(), true, errText);
    DeleteCacheFile();
    CStringW path;
    if (GetCacheFilePath(path))
        m_ObjectDataCache.Save(path, true, errText);
}

void CQVSettings::DeleteCacheFile()
{
    CStringW path;
    if (GetCacheFilePath(path))
        XwDeleteFileNoRc(path);
}

void CQVSettings::RewriteCache()
{
    CQvDoubleLock lock("RewriteCache", g_csLocalDataAccess, g_SharedDataMutex);
    CStringW path, errText;
    if (GetCacheFilePath(path))
        m_ObjectDataCache.Save(path, true, errText);
}
