#include "QvObjectName.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "support/AssertCapture.h"
#include "support/ScratchDir.h"
#include "support/ZotPrint.h"
#include "zot-map.h"

namespace {

TEST(QvObjectName, ParsesItemFilePaths)
{
    struct Case
    {
        const char16_t* path;
        bool ok;
        const char16_t* name;
        int32_t type;
        int32_t mode;
        bool inData;
    };
    const Case cases[] = {
        {u"/data/Work/Bank.QVP", true, u"Work/Bank", 2, 0x100, true},
        {u"Work/Bank.qvp", true, u"Work/Bank", 2, 0x100, true},
        {u"/data/Sites/ads-Blocked-.qvp", true, u"Sites/ads-Blocked-", 2, 0x600, true},
        {u"/data/Sites/ads-Blkd-.qvp", true, u"Sites/ads-Blkd-", 2, 0x600, true},
        {u"/data/Sites/ads-blocked-.qvp", true, u"Sites/ads-blocked-", 2, 0x100, true},
        {u"/data/Sites/ads.qvx", true, u"Sites/ads", 2, 0x601, true},
        {u"/data/Me.qvt", true, u"Me", 1, 0x100, true},
        {u"/data/Ann.qvc", true, u"Ann", 1, 0x200, true},
        {u"/data/News.qvb", true, u"News", 2, 0x101, true},
        {u"/data/Note.qvn", true, u"Note", 3, 0x100, true},
        {u"/data/a.b.qvn", true, u"a.b", 3, 0x100, true},
        {u"/data/.qvn", false, u"", 0, 0x100, true},
        {u"/elsewhere/Bank.qvp", true, u"/elsewhere/Bank", 2, 0x100, false},
        {u"/database/Bank.qvp", true, u"/database/Bank", 2, 0x100, false},
        // Linux names keep their case: another folder, not the data folder.
        {u"/DATA/Bank.qvp", true, u"/DATA/Bank", 2, 0x100, false},
        // A path that only seems to lie inside keeps its absolute form.
        {u"/data/../etc/Bank.qvp", true, u"/data/../etc/Bank", 2, 0x100, false},
        {u"/data/notes.txt", false, u"", 0, 0x100, true},
        {u"/data/README", false, u"", 0, 0x100, true},
        {u"/data/a.qvo", false, u"", 0, 0x100, true},
        {u"/data/query.qvq", true, u"query", 2, 0x110, true},
        {u"/data/dir.qvp/README", false, u"", 0, 0x100, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(kvtest::Printable(CStringW(c.path)));
        CQvObjectName name(u"stale", 9, 9);
        bool inData = !c.inData;
        EXPECT_EQ(QvParseFilePath(c.path, u"/data", name, &inData), c.ok);
        EXPECT_EQ(name.m_sName, c.name);
        EXPECT_EQ(name.m_Type, c.type);
        EXPECT_EQ(name.m_Mode, c.mode);
        EXPECT_EQ(inData, c.inData);
    }
    // The data folder may be given with a trailing separator; the flag is optional.
    CQvObjectName name;
    EXPECT_TRUE(QvParseFilePath(u"/data/x/y.qvp", u"/data/", name));
    EXPECT_EQ(name.m_sName, u"x/y");
}

TEST(QvObjectName, DetectsTypeAndModeFromExtensions)
{
    struct Case
    {
        const char16_t* base;
        const char16_t* ext;
        bool ok;
        int32_t type;
        int32_t mode;
    };
    const Case cases[] = {
        {u"a", u".qvt", true, 1, 0x100}, {u"a", u"QVC", true, 1, 0x200},     {u"a", u"qvp", true, 2, 0x100},
        {u"x-Blocked-", u".QvP", true, 2, 0x600}, {u"Blkd-", u".qvp", true, 2, 0x100},
        {u"-Blkd-", u".qvp", true, 2, 0x600},   {u"a", u".qvx", true, 2, 0x601},  {u"a", u".qvb", true, 2, 0x101},
        {u"a", u".qvn", true, 3, 0x100},         {u"a", u".qvq", true, 2, 0x110},     {u"a", u"qv", false, 7, 7},
        {u"a", u"..qvp", false, 7, 7},           {u"a", u"", false, 7, 7},
        // Four units without the leading ".", three with it, another letter.
        {u"a", u"aqvp", false, 7, 7},            {u"a", u".qv", false, 7, 7},      {u"a", u".qvz", false, 7, 7},
        {u"a", u".QVQ", true, 2, 0x110},         {u"a", u"QVN", true, 3, 0x100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(kvtest::Printable(CStringW(c.base) + u" " + c.ext));
        CQvObjectName name(u"kept", 7, 7);
        EXPECT_EQ(QvDetectTypeAndMode(c.base, c.ext, name), c.ok);
        EXPECT_EQ(name.m_sName, u"kept");
        EXPECT_EQ(name.m_Type, c.type);
        EXPECT_EQ(name.m_Mode, c.mode);
    }
}

TEST(QvObjectName, ExtensionsWrittenForEachKind)
{
    struct Case
    {
        int32_t type;
        int32_t mode;
        const char16_t* ext;
        bool reported;
    };
    const Case cases[] = {
        {1, 0x100, u".qvt", false}, {1, 0x200, u".qvc", false}, {1, 0x101, u".qvt", true},
        {2, 0x100, u".qvp", false}, {2, 0x101, u".qvb", false}, {2, 0x110, u".qvq", false},
        {2, 0x600, u".qvp", false}, {2, 0x601, u".qvx", false}, {2, 0x200, u".qvp", true},
        {3, 0x100, u".qvn", false}, {0x402, 0x100, u"", false}, {0x403, 0x100, u"", false},
        {0, 0x100, u"", true},      {7, 0x100, u"", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.type << "/" << c.mode);
        kvtest::AssertCapture asserts;
        EXPECT_EQ(QvGetFileExt(CQvObjectName(u"x", c.type, c.mode)), c.ext);
        EXPECT_EQ(asserts.Count(), c.reported ? 1 : 0);
    }
    // A written name reads back as itself.
    for (const auto& c : cases) {
        if (c.reported || c.ext[0] == 0 || c.mode == 0x110)
            continue;
        const CQvObjectName written(c.mode == 0x600 ? u"F/x-Blocked-" : u"F/x", c.type, c.mode);
        CQvObjectName read;
        ASSERT_TRUE(QvParseFilePath(written.m_sName + QvGetFileExt(written), u"/d", read));
        EXPECT_TRUE(read == written);
    }
}

TEST(QvObjectName, ItemNameAndFolder)
{
    struct Case
    {
        const char16_t* name;
        const char16_t* item;
        const char16_t* dir;
    };
    const Case cases[] = {
        {u"A/B/C", u"C", u"A/B"}, {u"C", u"C", u""}, {u"A/", u"", u"A"}, {u"", u"", u""}, {u"/abs/x", u"x", u"/abs"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(kvtest::Printable(CStringW(c.name)));
        const CQvObjectName name(c.name, 2, 0x100);
        EXPECT_EQ(name.GetItemName(), c.item);
        CStringW item, dir;
        name.GetItemName(item);
        name.GetItemDir(dir);
        EXPECT_EQ(item, c.item);
        EXPECT_EQ(dir, c.dir);
    }
    const CQvObjectName none;
    EXPECT_EQ(none.m_Type, 0);
    EXPECT_EQ(none.m_Mode, QV_OBJ_MODE_DEF);
    EXPECT_TRUE(CQvObjectName::IsBlockPCMode(0x600));
    EXPECT_TRUE(CQvObjectName::IsBlockPCMode(0x601));
    EXPECT_FALSE(CQvObjectName::IsBlockPCMode(0x100));
    EXPECT_FALSE(CQvObjectName::IsBlockPCMode(0x602));
}

TEST(QvObjectName, OrderComparesModeClassThenNameThenLowByte)
{
    auto sign = [](int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; };
    struct Case
    {
        const char16_t* a;
        int32_t modeA;
        const char16_t* b;
        int32_t modeB;
        bool caseSensitive;
        int expected;
    };
    const Case cases[] = {
        {u"Zebra", 0x100, u"Aardvark", 0x600, false, -1},
        {u"Aardvark", 0x601, u"Zebra", 0x200, false, 1},
        {u"bank", 0x100, u"Bank", 0x100, false, 0},
        {u"bank", 0x100, u"Bank", 0x101, false, -1},
        {u"Bank", 0x101, u"bank", 0x100, false, 1},
        {u"Bank", 0x100, u"bank", 0x100, true, -1},
        {u"apple", 0x100, u"Banana", 0x100, false, -1},
        {u"item10", 0x100, u"item9", 0x100, false, -1}, // no natural-number order
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(kvtest::Printable(CStringW(c.a) + u" vs " + c.b));
        const CQvObjectName a(c.a, 2, c.modeA);
        const CQvObjectName b(c.b, 2, c.modeB);
        EXPECT_EQ(sign(a.CompareName(b, c.caseSensitive)), c.expected);
        EXPECT_EQ(sign(b.CompareName(a, c.caseSensitive)), -c.expected);
    }
}

TEST(QvObjectName, EqualityAndHashAsMapKeys)
{
    using Traits = ZOT::CElementTraits<CQvObjectName>;
    const CQvObjectName a(u"Bank", 2, 0x100);
    const CQvObjectName b(u"bank", 2, 0x100);
    const CQvObjectName asIdentity(u"Bank", 1, 0x100);
    const CQvObjectName asBookmark(u"Bank", 2, 0x101);
    EXPECT_TRUE(a == b);
    EXPECT_EQ(Traits::Hash(a), Traits::Hash(b));
    EXPECT_EQ(Traits::Hash(a), ZOT::CStringElementTraitsI<CStringW>::Hash(CStringW(u"bank")) ^ 2u ^ 0x100u);
    EXPECT_FALSE(a == asIdentity);
    EXPECT_FALSE(a == asBookmark);

    ZOT::CZotMap<CQvObjectName, int> map;
    map[a] = 1;
    map[b] = 2;
    map[asIdentity] = 3;
    EXPECT_EQ(map.GetCount(), 2u);
    int value = 0;
    EXPECT_TRUE(map.Lookup(CQvObjectName(u"BANK", 2, 0x100), value));
    EXPECT_EQ(value, 2);
}

class QvObjectAttributesTest : public kvtest::ScratchDirTest
{
};

TEST_F(QvObjectAttributesTest, ReadsStatusChangeTimeModificationTimeAndLength)
{
    WriteFile("item.qvp", "0123456789");
    struct stat st {};
    ASSERT_EQ(::lstat(Path("item.qvp").c_str(), &st), 0);
    CQvObjectAttributes attrs;
    ASSERT_TRUE(attrs.GetFileAttrs(WPath("item.qvp")));
    EXPECT_EQ(attrs.m_nCreationTime, st.st_ctim.tv_sec);
    EXPECT_EQ(attrs.m_nLastWriteTime, st.st_mtim.tv_sec);
    EXPECT_EQ(attrs.m_nLength, 10);
    EXPECT_FALSE(attrs.IsEmpty());

    EXPECT_FALSE(attrs.GetFileAttrs(WPath("missing.qvp")));
    EXPECT_TRUE(attrs.IsEmpty());

    kvtest::AssertCapture asserts;
    attrs.m_nLength = 5;
    EXPECT_FALSE(attrs.GetFileAttrs(u"relative/item.qvp"));
    EXPECT_TRUE(attrs.IsEmpty());
    EXPECT_EQ(asserts.Count(), 1);
}

} // namespace
