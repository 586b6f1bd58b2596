// Rebuilding the item cache over a scratch data folder: the progress the
// controller hears, and a cache file that afterwards holds every item and
// nothing that is gone.

#include "QvBuildObjectCache.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <variant>
#include <vector>

#include "TrayData_fixture.h"

namespace {

struct RecordingController : QvObjectCacheProgress
{
    std::vector<std::string> heard;
    void setCacheProgress(int value) override { heard.push_back(std::to_string(value)); }
    void setCacheMessageText(const CStringW& text) override { heard.push_back(kvtest::Printable(text)); }
};

class BuildObjectCacheTest : public kvtest::TrayDataTest
{
protected:
    CStringW CacheFile()
    {
        CStringW path;
        EXPECT_TRUE(g_Settings.GetCacheFilePath(path));
        return path;
    }
    /** Which of names the cache file holds, as another program reads it. */
    std::vector<bool> InFile(const std::vector<CQvObjectName>& names)
    {
        CQvObjectDataCache cache;
        CStringW errText;
        EXPECT_TRUE(cache.Load(CacheFile(), false, errText)) << kvtest::Printable(errText);
        std::vector<bool> held;
        for (const CQvObjectName& name : names) {
            CQvObjectAttributes attrs;
            ZOT::CZotArray<uint8_t> data;
            held.push_back(cache.LookupObjectData(name, attrs, data));
        }
        return held;
    }
};

TEST_F(BuildObjectCacheTest, ProgressStepsOncePerItemBetweenFirstAndLast)
{
    struct Case
    {
        int items;
        double first, last;
        std::vector<std::string> heard;
    };
    const Case cases[] = {
        {0, 0, 100, {"0", "Reading Files", "100"}},
        {4, 0, 100, {"0", "Reading Files", "25", "50", "75", "100", "100"}},
        // Only changes of the integer part are reported.
        {4, 10, 20, {"10", "Reading Files", "12", "15", "17", "20", "20"}},
        {4, 50, 51, {"50", "Reading Files", "51", "51"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.items);
        if (c.items > 0 && g_Settings.GetCount(QVTYPE_PASSCARD) == 0) {
            WriteLogin(u"Bank", u"https://bank.example/");
            WriteLogin(u"Mail", u"https://mail.example/");
            WriteSafenote(u"Pins", u"1234");
            WriteIdentity(u"Me", u"Zoe");
            Refresh();
        }
        RecordingController controller;
        QvBuildObjectCache(&controller, c.first, c.last, false);
        EXPECT_EQ(controller.heard, c.heard);
    }
    // Without a controller it runs all the same.
    QvBuildObjectCache(nullptr, 0, 100, true);
}

TEST_F(BuildObjectCacheTest, TheRewrittenFileHoldsEveryItemAndDropsTheGone)
{
    const std::vector<CQvObjectName> names = {WriteLogin(u"Bank", u"https://bank.example/"),
                                              WriteSafenote(u"Pins", u"1234"), WriteIdentity(u"Me", u"Zoe"),
                                              WriteLogin(u"Old", u"https://old.example/")};
    Refresh();
    QvBuildObjectCache(nullptr, 0, 100, false);
    EXPECT_EQ(InFile(names), (std::vector<bool>{true, true, true, true}));

    // Another program deletes an item behind the cache's back.
    ASSERT_EQ(std::remove(kvtest::Printable(ZotConcatFilePath(m_folder, u"Old" + QvGetFileExt(names[3]))).c_str()),
              0);
    Refresh();
    QvBuildObjectCache(nullptr, 0, 100, false);
    EXPECT_EQ(InFile(names), (std::vector<bool>{true, true, true, false}));
}

TEST_F(BuildObjectCacheTest, ClearingLeavesAnEmptyCacheFile)
{
    const std::vector<CQvObjectName> names = {WriteLogin(u"Bank", u"https://bank.example/")};
    Refresh();
    QvBuildObjectCache(nullptr, 0, 100, false);
    ASSERT_EQ(InFile(names), std::vector<bool>{true});
    g_Settings.ClearObjectDataCache();
    EXPECT_EQ(InFile(names), std::vector<bool>{false});
    CQvObjectAttributes attrs;
    ZOT::CZotArray<uint8_t> data;
    EXPECT_FALSE(g_Settings.GetObjectDataCache().LookupObjectData(names[0], attrs, data));
    // Deleting twice is no error; the next rewrite makes the file again.
    g_Settings.DeleteCacheFile();
    g_Settings.DeleteCacheFile();
    g_Settings.RewriteCache();
    EXPECT_EQ(InFile(names), std::vector<bool>{false});
}

} // namespace
