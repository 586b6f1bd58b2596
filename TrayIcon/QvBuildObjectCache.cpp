// Rebuilding the data model's item cache.

#include "QvBuildObjectCache.h"

#include "QVSettings.h"
#include "QvSharedData.h"
#include "QvComInterfaces.h"

void QvBuildObjectCache(QvObjectCacheProgress* controller, double first, double last, bool keep)
{
    if (controller) {
        controller->setCacheProgress(static_cast<int>(first));
        controller->setCacheMessageText(u"Reading Files");
    }
    g_Settings.EnsureUptodate();
    if (!keep) {
        // This scope lets the locks go at its closing brace; the function does not hold them while
        // items load and takes them again only to write the cache.
        CQvDoubleLock lock("BuildCacheClear", g_csLocalDataAccess, g_SharedDataMutex);
        g_Settings.ClearObjectDataCache();
    }

    CQvObjectNameArray names;
    for (const int32_t type : {QVTYPE_PASSCARD, QVTYPE_IDENTITY, QVTYPE_SAFENOTE}) {
        CQvObjectNameArray ofType;
        g_Settings.LoadObjectList(type, QV_OBJ_MODE_FILTER_ALL, ofType);
        for (size_t i = 0; i < ofType.GetCount(); ++i)
            names.Add(ofType[i]);
    }

    const size_t count = names.GetCount();
    // No items give a step of 0 instead of a division by zero. With first 0, last 100 and 8 items
    // the step is 12.5, and the values reported are 12, 25, 37 and so on.
    const double step = count ? (last - first) / static_cast<double>(count) : 0;
    double progress = first;
    int reported = static_cast<int>(first);
    for (size_t i = 0; i < count; ++i) {
        progress += step;
        // With 400 items from 0 to 100 the step is 0.25, so three items in four leave the whole
        // number unchanged and report nothing.
        if (controller && static_cast<int>(progress) != reported) {
            reported = static_cast<int>(progress);
            controller->setCacheProgress(reported);
        }
        const CQvObjectName& name = names[i];
        // errText is not looked at, so an item that fails to load does not end the loop. The
        // loaded object is dropped as well: loading serves only to fill the cache.
        CStringW errText;
        if (name.m_Type == QVTYPE_IDENTITY) {
            CLockingPtr<CQVSettings::CQVIdentity> item("QvBuildObjectCache");
            g_Settings.GetIdentity(item, errText, name, CStringW(), false, false, false);
        } else if (name.m_Type == QVTYPE_PASSCARD || name.m_Type == QVTYPE_SAFENOTE) {
            CLockingPtr<CQVSettings::CQVPasscard> item("QvBuildObjectCache");
            g_Settings.GetPasscard(item, errText, name, true, CStringW(), false);
        } else {
            QV_ASSERT_REPORT(u"FALSE");
        }
    }

    {
        CQvDoubleLock lock("BuildCacheSave", g_csLocalDataAccess, g_SharedDataMutex);
        if (keep)
            g_Settings.FlushCache(false);
        else
            g_Settings.RewriteCache();
    }
    if (controller)
        controller->setCacheProgress(static_cast<int>(last));
}
