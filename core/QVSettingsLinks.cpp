// Multistep logins, unique ids and icons, answered from the item data cache
// where it is current so that no login has to be opened for them.

#include "QVSettings.h"

#include "zot-string-util.h"
#include "zot-trace.h"

namespace {

constexpr uint16_t kDataUniqueId = 5;
constexpr uint16_t kDataBefore = 6;
constexpr uint16_t kDataAfter = 7;
constexpr uint16_t kDataIcon = 8;

void LinksAssert(int line, const char16_t* expression)
{
    ZotAssertFailedLine("QVSettingsLinks", line, 0, expression, 0);
}

} // namespace

bool CQVSettings::GetMultiStepLoginInfo(const CQvObjectName& name, bool* isFirstStep, CStringW* uniqueId,
                                        CQvObjectNameArray* before, CQvObjectNameArray* after)
{
    CQvSingleLock lock(&g_csLocalDataAccess, "GetMultiStepLoginInfo");
    lock.Lock();
    CQvObjectAttributes attrs;
    if (!IsPasscardUptodate(name, nullptr, attrs)) {
        CLockingPtr<CQVPasscard> item("GetMultiStepLoginInfo");
        if (!LoadForMatching(item, name))
            return false;
    }
    CStringW id;
    if (!m_ObjectDataCache.LookupObjectField(name, kDataUniqueId, attrs, id) || id.IsEmpty())
        return false;
    if (uniqueId)
        *uniqueId = id;
    if (before || isFirstStep) {
        CQvObjectNameArray names;
        GetCachedPasscardLinks(name, kDataBefore, m_mapPasscardsBefore, names);
        if (isFirstStep)
            *isFirstStep = names.IsEmpty();
        if (before)
            *before = names;
    }
    if (after)
        GetCachedPasscardLinks(name, kDataAfter, m_mapPasscardsAfter, *after);
    return true;
}

void CQVSettings::GetCachedPasscardLinks(const CQvObjectName& name, uint16_t dataId,
                                         ZOT::CZotMap<CQvObjectName, CQvObjectNameArray>& linkCache,
                                         CQvObjectNameArray& names)
{
    names.RemoveAll();
    if (linkCache.Lookup(name, names))
        return;
    CQvObjectAttributes attrs;
    CStringW text;
    if (m_ObjectDataCache.LookupObjectField(name, dataId, attrs, text)) {
        ZOT::CZotArray<CStringW> ids;
        QvSplitString(text, 0, ids, u'\n', true);
        for (size_t i = 0; i < ids.GetCount(); ++i) {
            CQvObjectName linked;
            if (!ids[i].IsEmpty() && GetPasscardNameByUniqueID(ids[i], linked))
                names.Add(linked);
        }
    }
    linkCache.SetAt(name, names);
}

bool CQVSettings::GetPasscardNameByUniqueID(const CStringW& uniqueId, CQvObjectName& name)
{
    if (uniqueId.IsEmpty()) {
        LinksAssert(__LINE__, u"FALSE");
        return false;
    }
    CQvSingleLock lock(&g_csLocalDataAccess, "GetPasscardNameByUniqueID");
    lock.Lock();
    UpdatePasscardUniqueIDCache();
    CQvObjectName found;
    if (!m_mapUniqueIds.Lookup(uniqueId, found))
        return false;
    if (found.m_sName.IsEmpty())
        LinksAssert(__LINE__, u"!nameFound.IsEmpty()");
    name = found;
    return true;
}

void CQVSettings::UpdatePasscardUniqueIDCache()
{
    if (!m_mapUniqueIds.IsEmpty())
        return;
    CQvObjectNameArray names;
    LoadList(QVTYPE_PASSCARD, QV_OBJ_MODE_FILTER_ALL, names);
    for (size_t i = 0; i < names.GetCount(); ++i) {
        const CQvObjectName& name = names[i];
        CQvObjectAttributes attrs;
        CStringW id;
        if (IsPasscardUptodate(name, nullptr, attrs)) {
            m_ObjectDataCache.LookupObjectField(name, kDataUniqueId, attrs, id);
        } else {
            CLockingPtr<CQVPasscard> item("UpdatePasscardUniqueIDCache");
            if (!LoadForMatching(item, name))
                continue;
            id = item->GetPasscardID();
        }
        if (!id.IsEmpty())
            m_mapUniqueIds.SetAt(id, name);
    }
    // A folder without ids still counts as scanned, so that lookups do not
    // scan it again each time.
    if (m_mapUniqueIds.IsEmpty())
        m_mapUniqueIds.SetAt(CStringW(), CQvObjectName(CStringW(), QVTYPE_NONE, QV_OBJ_MODE_DEF));
}

bool CQVSettings::GetPasscardIcon(const CQvObjectName& name, ZOT::CZotArray<unsigned char>& icon)
{
    CQvSingleLock lock(&g_csLocalDataAccess, "GetPasscardIcon");
    lock.Lock();
    CQvObjectAttributes attrs;
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    if (IsPasscardUptodate(name, nullptr, attrs) &&
        m_ObjectDataCache.LookupObjectField(name, kDataIcon, attrs, data, size) && data) {
        icon.SetCount(size);
        for (uint32_t i = 0; i < size; ++i)
            icon[i] = data[i];
        return true;
    }
    CLockingPtr<CQVPasscard> item("GetPasscardIcon");
    if (!LoadForMatching(item, name) || item->GetIcon().IsEmpty())
        return false;
    icon = item->GetIcon();
    return true;
}
