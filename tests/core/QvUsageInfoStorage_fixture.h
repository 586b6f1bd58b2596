#pragma once
// A settings object for the usage-history tests: its writable root is a
// scratch folder, its items are a list the test fills, and its clock is one
// the test sets.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "QvRecentItems.h"
#include "support/ScratchDir.h"
#include "support/ZotPrint.h"
#include "zot-utf.h"

namespace kvtest {

/** The clock of every test settings object, in seconds. */
inline int64_t g_nHistoryNow = 1700000000;
inline int64_t HistoryClock()
{
    return g_nHistoryNow;
}

class CTestSettings : public CQvSettingsRecentItems
{
public:
    explicit CTestSettings(const CStringW& root) : m_sRoot(root) { m_usageInfo.SetClock(HistoryClock); }

    CStringW GetWritableRootUserDataDir() override { return m_sRoot; }
    bool LookupObject(const CQvObjectName& name, CQvObjectName& stored) override
    {
        for (size_t i = 0; i < m_items.GetCount(); ++i)
            if (m_items[i] == name) {
                stored = m_items[i];
                return true;
            }
        return false;
    }
    void LoadObjectList(int32_t type, int32_t mode, CQvObjectNameArray& names) override
    {
        names.RemoveAll();
        for (size_t i = 0; i < m_items.GetCount(); ++i)
            if (m_items[i].m_Type == type && (mode == QV_OBJ_MODE_FILTER_ALL || m_items[i].m_Mode == mode))
                names.Add(m_items[i]);
    }
    bool GetPasscardMostPopularMark(const CQvObjectName& name, int& mark) override
    {
        const auto it = m_marks.find(std::u16string(name.m_sName.GetString()));
        if (it == m_marks.end())
            return false;
        mark = it->second;
        return true;
    }
    void SetKelvanorTimeStampAndSync() override { ++m_nAnnounced; }

    /** Adds an existing item. */
    void AddItem(const CQvObjectName& name)
    {
        m_items.Add(name);
        ResetStartPageCache();
    }
    void RemoveItem(const CQvObjectName& name)
    {
        for (size_t i = 0; i < m_items.GetCount(); ++i)
            if (m_items[i] == name) {
                m_items.RemoveAt(i);
                break;
            }
        ResetStartPageCache();
    }

    /** The value and stamp of the record at path after a fresh load. */
    bool ReadRecord(const CZotKeyValueTreePath& path, CQvUsageInfoRecord& record)
    {
        CStringW errText;
        return LoadUsageInfo(false, errText) && m_usageInfo.GetRecord(path, record);
    }
    int64_t UseCount(const CQvObjectName& name)
    {
        CZotKeyValueTreePath path;
        GetUsageInfoPath(path, eUsageInfoUseCounter, name);
        CQvUsageInfoRecord record;
        return ReadRecord(path, record) ? record.m_value.m_variant.m_nInt : 0;
    }

    CStringW m_sRoot;
    CQvObjectNameArray m_items;
    std::map<std::u16string, int> m_marks;
    int m_nAnnounced = 0;
};

inline CQvObjectName Login(const char16_t* name)
{
    return CQvObjectName(name, QVTYPE_PASSCARD, QV_OBJ_MODE_DEF);
}

inline CZotKeyValueTreePath KeyPath(std::initializer_list<CZotKeyValueTree::CVariant> keys)
{
    CZotKeyValueTreePath path;
    for (const auto& key : keys)
        path.Add(key);
    return path;
}

/** A key path as text, e.g. "(1,2,256,'a\b')". */
inline std::string PathText(const CZotKeyValueTreePath& path)
{
    std::string out = "(";
    for (size_t i = 0; i < path.GetCount(); ++i) {
        if (i)
            out += ",";
        const auto& key = path[i];
        if (key.m_nType == CZotKeyValueTree::eTypeInteger)
            out += std::to_string(key.m_nInt);
        else if (key.m_nType == CZotKeyValueTree::eTypeBinary)
            out += "<bin>";
        else
            out += "'" + std::string(QvUnicodeToUtf8(key.m_sText).GetString()) + "'";
    }
    return out + ")";
}

} // namespace kvtest
