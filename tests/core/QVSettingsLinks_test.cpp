// Multistep chains, unique ids and icons from a real data folder: chains
// with ids of deleted logins, a folder without ids (no rescan), and icons
// read from a current item data cache entry or from the changed login.

#include "QVSettingsMatch_fixture.h"

#include <string>

#include "support/AssertCapture.h"

namespace {

using kvtest::Printable;

class QVSettingsLinksTest : public kvtest::QVSettingsMatchTest
{
protected:
    CQvObjectName Step(const CStringW& name, const CStringW& id, std::initializer_list<const char16_t*> before,
                       std::initializer_list<const char16_t*> after)
    {
        CPasscard pc = Login(u"https://www.bank.co.uk/" + name);
        pc.m_sPasscardID = id;
        for (const char16_t* b : before)
            pc.AddPasscardBefore(b);
        for (const char16_t* a : after)
            pc.AddPasscardAfter(a);
        return Write(name, pc);
    }
    static std::string Names(const CQvObjectNameArray& names)
    {
        std::string out;
        for (size_t i = 0; i < names.GetCount(); ++i)
            out += (out.empty() ? "" : " ") + Printable(names[i].m_sName);
        return out;
    }
    struct Info {
        bool ok = false;
        bool first = false;
        std::string id, before, after;
    };
    static Info Chain(const CQvObjectName& name)
    {
        Info info;
        CStringW id;
        CQvObjectNameArray before, after;
        info.ok = g_Settings.GetMultiStepLoginInfo(name, &info.first, &id, &before, &after);
        info.id = Printable(id);
        info.before = Names(before);
        info.after = Names(after);
        return info;
    }
};

TEST_F(QVSettingsLinksTest, FollowsMultistepChains)
{
    const CQvObjectName a = Step(u"A", u"id-a", {}, {u"id-b"});
    const CQvObjectName b = Step(u"B", u"id-b", {u"id-a"}, {u"id-c", u"id-gone"});
    const CQvObjectName c = Step(u"C", u"id-c", {u"id-b"}, {});
    const CQvObjectName d = Step(u"D", u"", {}, {u"id-a"});
    Refresh();

    Info info = Chain(a);
    EXPECT_TRUE(info.ok);
    EXPECT_TRUE(info.first);
    EXPECT_EQ(info.id, "id-a");
    EXPECT_EQ(info.before, "");
    EXPECT_EQ(info.after, "B");

    info = Chain(b);
    EXPECT_TRUE(info.ok);
    EXPECT_FALSE(info.first);
    EXPECT_EQ(info.before, "A");
    EXPECT_EQ(info.after, "C");  // the id of no stored login is dropped

    info = Chain(c);
    EXPECT_TRUE(info.ok);
    EXPECT_EQ(info.after, "");  // the last step

    // A login without an id has no multistep information, even when listed.
    EXPECT_FALSE(Chain(d).ok);
    // Every output is optional.
    CQvObjectNameArray after;
    EXPECT_TRUE(g_Settings.GetMultiStepLoginInfo(a, nullptr, nullptr, nullptr, &after));
    EXPECT_EQ(Names(after), "B");
    EXPECT_FALSE(g_Settings.GetMultiStepLoginInfo(CQvObjectName(u"Missing", QVTYPE_PASSCARD, QV_OBJ_MODE_DEF),
                                                  nullptr, nullptr, nullptr, nullptr));

    // A deleted step: after the change is announced the chain shortens.
    ASSERT_EQ(::unlink(Printable(FilePath(c)).c_str()), 0);
    Refresh();
    info = Chain(b);
    EXPECT_TRUE(info.ok);
    EXPECT_EQ(info.after, "");
}

TEST_F(QVSettingsLinksTest, FindsItemsByUniqueId)
{
    Step(u"Bank/One", u"id-1", {}, {});
    Step(u"Bank/Two", u"id-2", {}, {});
    Refresh();
    CQvObjectName name;
    ASSERT_TRUE(g_Settings.GetPasscardNameByUniqueID(u"id-2", name));
    EXPECT_EQ(name, CQvObjectName(u"Bank/Two", QVTYPE_PASSCARD, QV_OBJ_MODE_DEF));
    EXPECT_FALSE(g_Settings.GetPasscardNameByUniqueID(u"id-3", name));
    EXPECT_EQ(g_Settings.GetUniqueIdCache().GetCount(), 2u);

    kvtest::AssertCapture capture;
    EXPECT_FALSE(g_Settings.GetPasscardNameByUniqueID(u"", name));
    EXPECT_TRUE(capture.Mentions(u"FALSE"));
}

TEST_F(QVSettingsLinksTest, AFolderWithoutIdsIsScannedOnce)
{
    for (const char16_t* n : {u"One", u"Two", u"Three"})
        Write(n, Login(CStringW(u"https://example.org/") + n));
    Refresh();
    // Nothing is in the item data cache yet: every login is loaded once.
    const uint64_t start = g_Settings.GetMatchItemLoads();
    CQvObjectName name;
    EXPECT_FALSE(g_Settings.GetPasscardNameByUniqueID(u"id-1", name));
    EXPECT_EQ(g_Settings.GetMatchItemLoads() - start, 3u);
    const auto& cache = g_Settings.GetUniqueIdCache();
    ASSERT_EQ(cache.GetCount(), 1u);
    CQvObjectName empty;
    ASSERT_TRUE(cache.Lookup(CStringW(), empty));
    EXPECT_TRUE(empty.m_sName.IsEmpty());
    EXPECT_EQ(empty.m_Type, QVTYPE_NONE);
    EXPECT_EQ(empty.m_Mode, QV_OBJ_MODE_DEF);
    // Later lookups do not scan again.
    EXPECT_FALSE(g_Settings.GetPasscardNameByUniqueID(u"id-2", name));
    EXPECT_FALSE(g_Settings.GetPasscardNameByUniqueID(u"id-1", name));
    EXPECT_EQ(g_Settings.GetMatchItemLoads() - start, 3u);
}

TEST_F(QVSettingsLinksTest, IconsFromTheCacheOrTheChangedLogin)
{
    const unsigned char first[] = {0x00, 0xFF, 0x10, 0x80, 0x7F, 0x00};
    CPasscard pc = Login(u"https://www.bank.co.uk/");
    ZOT::CZotArray<unsigned char> bytes;
    for (unsigned char b : first)
        bytes.Add(b);
    pc.SetIcon(bytes);
    const CQvObjectName bank = Write(u"Bank", pc);
    const CQvObjectName plain = Write(u"Plain", Login(u"https://example.org/"));
    Refresh();

    ZOT::CZotArray<unsigned char> icon;
    // The first question loads the login, which renews its cache entry.
    ASSERT_TRUE(g_Settings.GetPasscardIcon(bank, icon));
    EXPECT_EQ(icon.GetCount(), sizeof first);
    // Now the entry is current: the icon comes without loading the login.
    g_Settings.GetPasscardCache().RemoveAll();
    const uint64_t start = g_Settings.GetMatchItemLoads();
    icon.RemoveAll();
    ASSERT_TRUE(g_Settings.GetPasscardIcon(bank, icon));
    EXPECT_EQ(g_Settings.GetMatchItemLoads(), start);
    EXPECT_EQ(g_Settings.GetPasscardCache().GetCount(), 0u);
    ASSERT_EQ(icon.GetCount(), sizeof first);
    for (size_t i = 0; i < sizeof first; ++i)
        EXPECT_EQ(icon[i], first[i]);

    // Another program changes the login: the icon comes from the file.
    ::sleep(1);  // a new modification time in whole seconds
    // (The item file keeps icons in 16-bit units: an even length comes back whole.)
    bytes.RemoveAll();
    bytes.Add(0x42);
    bytes.Add(0x00);
    pc.SetIcon(bytes);
    Write(u"Bank", pc);
    Refresh();
    icon.RemoveAll();
    ASSERT_TRUE(g_Settings.GetPasscardIcon(bank, icon));
    EXPECT_EQ(g_Settings.GetMatchItemLoads(), start + 1);
    ASSERT_EQ(icon.GetCount(), 2u);
    EXPECT_EQ(icon[0], 0x42);
    EXPECT_EQ(icon[1], 0x00);

    EXPECT_FALSE(g_Settings.GetPasscardIcon(plain, icon));
    EXPECT_FALSE(g_Settings.GetPasscardIcon(CQvObjectName(u"Missing", QVTYPE_PASSCARD, QV_OBJ_MODE_DEF), icon));
}

} // namespace
