// Multi-step chains built and changed in a scratch data folder: the order
// of the steps, inserting a clone, deleting with a cancelled prompt, links
// that form a cycle, and ids made within one second.

#include "QVSettingsMatch_fixture.h"

#include <string>

namespace {

using kvtest::Printable;

class QVSettingsMultistepTest : public kvtest::QVSettingsMatchTest
{
protected:
    CQvObjectName Step(const CStringW& name, const CStringW& id, std::initializer_list<const char16_t*> before,
                       std::initializer_list<const char16_t*> after, const CStringW& itemPassword = CStringW())
    {
        CPasscard pc = Login(u"https://www.bank.co.uk/" + name);
        pc.SetPasscardID(id);
        for (const char16_t* b : before)
            pc.AddPasscardBefore(b);
        for (const char16_t* a : after)
            pc.AddPasscardAfter(a);
        if (!itemPassword.IsEmpty()) {
            pc.SetEncrypted(1);
            pc.SetCipherType(enCipherType_AES, enCipherKeyScheme_Single);
            pc.SetPassword(itemPassword);
        }
        return Write(name, pc);
    }
    static std::string Names(const CQvObjectNameArray& names)
    {
        std::string out;
        for (size_t i = 0; i < names.GetCount(); ++i)
            out += (out.empty() ? "" : " ") + Printable(names[i].m_sName);
        return out;
    }
    static std::string Join(const CPasscard::CNameList& ids)
    {
        std::string out;
        for (POSITION pos = ids.GetHeadPosition(); pos;)
            out += (out.empty() ? "" : "|") + Printable(ids.GetNext(pos));
        return out;
    }
    /** The links as stored in the login's file: "id / before / after". */
    std::string Stored(const CQvObjectName& name)
    {
        CPasscard pc;
        CStringW err;
        if (!pc.LoadNonSecret(FilePath(name), err))
            return "unreadable: " + Printable(err);
        return Printable(pc.GetPasscardID()) + " / " + Join(pc.m_lsPasscardsBefore) + " / " +
               Join(pc.m_lsPasscardsAfter);
    }
    struct Steps
    {
        bool ok = false;
        std::string names;
        std::string distances;
    };
    static Steps Collect(const CQvObjectName& entry)
    {
        Steps steps;
        CQvObjectNameArray names;
        ZOT::CZotArray<int> distances;
        steps.ok = g_Settings.GetLoginSteps(entry, &names, &distances, nullptr, nullptr);
        steps.names = Names(names);
        for (size_t i = 0; i < distances.GetCount(); ++i)
            steps.distances += (i ? " " : "") + std::to_string(distances[i]);
        return steps;
    }
    /** The "%c" text of the manual clock's start, 2023-11-14 22:13:20 UTC. */
    static constexpr const char* kNow = "Tue Nov 14 22:13:20 2023";
};

// A -> B -> C with A also directly before C: C lies at the end of the
// longest path. Steps of one distance come by name ignoring case.
TEST_F(QVSettingsMultistepTest, OrdersStepsByLongestPathThenName)
{
    const CQvObjectName a = Step(u"A", u"id-a", {}, {u"id-b", u"id-c", u"id-apple", u"id-banana"});
    const CQvObjectName b = Step(u"B", u"id-b", {u"id-a"}, {u"id-c"});
    const CQvObjectName c = Step(u"C", u"id-c", {u"id-b", u"id-a"}, {});
    Step(u"apple", u"id-apple", {u"id-a"}, {});
    Step(u"Banana", u"id-banana", {u"id-a"}, {});
    const CQvObjectName loose = Step(u"Loose", u"", {}, {u"id-a"});
    Refresh();

    for (const CQvObjectName& start : {a, b, c}) {
        SCOPED_TRACE(Printable(start.m_sName));
        const Steps steps = Collect(start);
        EXPECT_TRUE(steps.ok);
        EXPECT_EQ(steps.names, "A apple B Banana C");
        EXPECT_EQ(steps.distances, "0 1 1 1 2");
    }
    EXPECT_TRUE(g_Settings.IsMultistepLoginEntryPoint(a));
    EXPECT_FALSE(g_Settings.IsMultistepLoginEntryPoint(c));

    CQvLoginLinkMap before, after;
    ASSERT_TRUE(g_Settings.GetLoginSteps(c, nullptr, nullptr, &before, &after));
    EXPECT_EQ(before.GetCount(), 5u);
    EXPECT_EQ(Names(before.Lookup(c)->m_value), "B A");
    EXPECT_EQ(Names(after.Lookup(b)->m_value), "C");

    // A login without an id belongs to no chain, even when it lists one.
    EXPECT_FALSE(g_Settings.IsMultistepLoginEntryPoint(loose));
    CQvObjectNameArray names;
    ZOT::CZotArray<int> distances;
    CQvLoginLinkMap none;
    EXPECT_FALSE(g_Settings.GetLoginSteps(loose, &names, &distances, &none, nullptr));
    EXPECT_TRUE(names.IsEmpty());
    EXPECT_TRUE(distances.IsEmpty());
    EXPECT_TRUE(none.IsEmpty());
}

// Stored links may run in a circle (two edits merged by a synchronisation):
// the collection and the distances still end.
TEST_F(QVSettingsMultistepTest, BeforeCycleEnds)
{
    const CQvObjectName a = Step(u"A", u"id-a", {u"id-c"}, {u"id-b"});
    Step(u"B", u"id-b", {u"id-a"}, {u"id-c"});
    Step(u"C", u"id-c", {u"id-b"}, {u"id-a"});
    Refresh();

    const Steps steps = Collect(a);
    EXPECT_TRUE(steps.ok);
    EXPECT_EQ(steps.names, "A B C");
    // Each step's path runs round the circle once: A <- C <- B <- A.
    EXPECT_EQ(steps.distances, "3 3 3");
    EXPECT_FALSE(g_Settings.IsMultistepLoginEntryPoint(a));
}

// Cloning B of A -> B -> C: the clone gets a fresh id and sits between A and
// C, with its id written into both neighbours. Two clones made within the
// same second get ids of their own, so their links do not mix.
TEST_F(QVSettingsMultistepTest, InsertedClonesGetIdsOfTheirOwn)
{
    const CQvObjectName a = Step(u"A", u"id-a", {}, {u"id-b"});
    const CQvObjectName b = Step(u"B", u"id-b", {u"id-a"}, {u"id-c"});
    const CQvObjectName c = Step(u"C", u"id-c", {u"id-b"}, {});
    // Clones carry the original's links until they are inserted.
    const CQvObjectName clone1 = Step(u"B (1)", u"id-b", {u"id-a"}, {u"id-c"});
    const CQvObjectName clone2 = Step(u"B (2)", u"id-b", {u"id-a"}, {u"id-c"});
    Refresh();

    CQvObjectNameArray before, after;
    before.Add(a);
    after.Add(c);
    bool cancelled = false;
    ASSERT_TRUE(g_Settings.InsertPasscardIntoMultistepLogin(clone1, before, after, nullptr, cancelled));
    ASSERT_TRUE(g_Settings.InsertPasscardIntoMultistepLogin(clone2, before, after, nullptr, cancelled));
    EXPECT_FALSE(cancelled);
    EXPECT_TRUE(m_prompts.m_calls.empty());

    const std::string id1 = kNow;
    const std::string id2 = std::string(kNow) + " #1";
    EXPECT_EQ(Stored(clone1), id1 + " / id-a / id-c");
    EXPECT_EQ(Stored(clone2), id2 + " / id-a / id-c");
    EXPECT_EQ(Stored(a), "id-a /  / id-b|" + id1 + "|" + id2);
    EXPECT_EQ(Stored(c), "id-c / id-b|" + id1 + "|" + id2 + " / ");
    EXPECT_EQ(Stored(b), "id-b / id-a / id-c");

    const Steps steps = Collect(a);
    EXPECT_EQ(steps.names, "A B B (1) B (2) C");
    EXPECT_EQ(steps.distances, "0 1 1 1 2");

    // A protected clone whose password prompt is cancelled stays as it was,
    // and so do its neighbours; no error box.
    const CQvObjectName locked = Step(u"B (3)", u"id-b", {u"id-a"}, {u"id-c"}, u"item-pw");
    Refresh();
    ASSERT_FALSE(g_Settings.InsertPasscardIntoMultistepLogin(locked, before, after, nullptr, cancelled));
    EXPECT_TRUE(cancelled);
    ASSERT_EQ(m_prompts.m_calls.size(), 1u);
    EXPECT_EQ(m_prompts.m_calls[0].kind, CQvScriptedPrompts::Call::kPassword);
    EXPECT_EQ(Stored(locked), "id-b / id-a / id-c");
    EXPECT_EQ(Stored(a), "id-a /  / id-b|" + id1 + "|" + id2);
}

// The id is the clock's "%c" text in UTC; while a stored login or an id made
// before holds it, " #" and the smallest free number follow.
TEST_F(QVSettingsMultistepTest, IdsMadeWithinOneSecondDiffer)
{
    Step(u"Elsewhere", CStringW(kNow) + u" #2", {}, {});
    Refresh();
    EXPECT_EQ(Printable(g_Settings.GeneratePasscardUniqueID()), kNow);
    EXPECT_EQ(Printable(g_Settings.GeneratePasscardUniqueID()), std::string(kNow) + " #1");
    EXPECT_EQ(Printable(g_Settings.GeneratePasscardUniqueID()), std::string(kNow) + " #3");

    m_clock.m_now += 1;
    EXPECT_EQ(Printable(g_Settings.GeneratePasscardUniqueID()), "Tue Nov 14 22:13:21 2023");

    // Another program stored a login with this second's text.
    Step(u"Stored", u"Tue Nov 14 22:13:22 2023", {}, {});
    Refresh();
    m_clock.m_now += 1;
    EXPECT_EQ(Printable(g_Settings.GeneratePasscardUniqueID()), "Tue Nov 14 22:13:22 2023 #1");
}

// Deleting a batch: the user cancels the password prompt of a protected
// neighbour while the first login is unlinked; every login of the batch is
// deleted, and the later ones are not unlinked nor asked about again.
TEST_F(QVSettingsMultistepTest, DeleteWithCancelledNeighbourPromptSkipsTheRestOfTheBatch)
{
    const CQvObjectName a = Step(u"A", u"id-a", {}, {u"id-b"}, u"item-pw");
    const CQvObjectName b = Step(u"B", u"id-b", {u"id-a"}, {u"id-c"});
    const CQvObjectName c = Step(u"C", u"id-c", {u"id-b"}, {u"id-d"});
    const CQvObjectName d = Step(u"D", u"id-d", {u"id-c"}, {u"id-e"});
    const CQvObjectName e = Step(u"E", u"id-e", {u"id-d"}, {});
    Refresh();

    bool skipUnlink = false;
    CStringW err;
    ASSERT_TRUE(g_Settings.DeletePasscardAndRemoveFromMultistepLogin(b, nullptr, skipUnlink, err)) << Printable(err);
    EXPECT_TRUE(skipUnlink);
    ASSERT_EQ(m_prompts.m_calls.size(), 1u);
    EXPECT_EQ(m_prompts.m_calls[0].kind, CQvScriptedPrompts::Call::kPassword);
    EXPECT_EQ(Printable(m_prompts.m_calls[0].text), "A");
    ASSERT_TRUE(g_Settings.DeletePasscardAndRemoveFromMultistepLogin(d, nullptr, skipUnlink, err)) << Printable(err);
    EXPECT_EQ(m_prompts.m_calls.size(), 1u);

    EXPECT_FALSE(ZotIsFile(FilePath(b)));
    EXPECT_FALSE(ZotIsFile(FilePath(d)));
    EXPECT_EQ(Stored(a), "id-a /  / id-b");     // its prompt was cancelled
    EXPECT_EQ(Stored(c), "id-c / id-b / id-d"); // skipped, as the rest of the batch
    EXPECT_EQ(Stored(e), "id-e / id-d / ");

    // Without a cancelled prompt the neighbours lose the deleted login's id.
    skipUnlink = false;
    m_prompts.QueuePassword(0, u"item-pw");
    const CQvObjectName f = Step(u"F", u"id-f", {u"id-a"}, {u"id-e"});
    Refresh();
    bool cancelled = false;
    CQvObjectNameArray before, after;
    before.Add(a);
    after.Add(e);
    ASSERT_TRUE(g_Settings.AddRemovePasscardBeforeAfter(u"id-f", before, true, false, nullptr, cancelled));
    ASSERT_TRUE(g_Settings.AddRemovePasscardBeforeAfter(u"id-f", after, true, true, nullptr, cancelled));
    EXPECT_EQ(Stored(a), "id-a /  / id-b|id-f");
    ASSERT_TRUE(g_Settings.DeletePasscardAndRemoveFromMultistepLogin(f, nullptr, skipUnlink, err)) << Printable(err);
    EXPECT_FALSE(skipUnlink);
    EXPECT_FALSE(cancelled);
    EXPECT_EQ(Stored(a), "id-a /  / id-b");
    EXPECT_EQ(Stored(e), "id-e / id-d / ");
}

// Removing a login from its chain leaves its own lists; a login the
// neighbours cannot be read for is reported in an error box.
TEST_F(QVSettingsMultistepTest, RemoveUnlinksNeighboursAndReportsUnreadableOnes)
{
    const CQvObjectName a = Step(u"A", u"id-a", {}, {u"id-b"});
    const CQvObjectName b = Step(u"B", u"id-b", {u"id-a"}, {u"id-c"});
    const CQvObjectName c = Step(u"C", u"id-c", {u"id-b"}, {});
    Refresh();

    bool cancelled = false;
    ASSERT_TRUE(g_Settings.RemovePasscardFromMultistepLogin(b, nullptr, cancelled));
    EXPECT_EQ(Stored(a), "id-a /  / ");
    EXPECT_EQ(Stored(b), "id-b / id-a / id-c");
    EXPECT_EQ(Stored(c), "id-c /  / ");
    EXPECT_TRUE(g_Settings.IsMultistepLoginEntryPoint(c));

    CQvObjectNameArray missing;
    missing.Add(CQvObjectName(u"Gone", QVTYPE_PASSCARD, QV_OBJ_MODE_DEF));
    EXPECT_FALSE(g_Settings.AddRemovePasscardBeforeAfter(u"id-b", missing, true, true, nullptr, cancelled));
    EXPECT_FALSE(cancelled);
    ASSERT_EQ(m_prompts.m_calls.size(), 1u);
    EXPECT_EQ(m_prompts.m_calls[0].kind, CQvScriptedPrompts::Call::kBox);
    EXPECT_EQ(m_prompts.m_calls[0].level, QVB_ERROR);
    EXPECT_NE(Printable(m_prompts.m_calls[0].text).find("Gone"), std::string::npos);
}

} // namespace
