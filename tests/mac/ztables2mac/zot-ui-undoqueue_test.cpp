// The window's undo queue: changes grouped by tag into steps, steps replayed
// as snapshots put back into their source in both directions, and every
// snapshot destroyed exactly once (the sanitizer build checks the frees).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/UndoManager.h"
#include "zot-ui-undoqueue.h"

namespace {

int g_nLive = 0;
int g_nDestroyed = 0;
int g_nCreated = 0;

class CTextSnapshot : public IZotUIUndoData
{
public:
    explicit CTextSnapshot(std::string text) : m_sText(std::move(text))
    {
        ++g_nLive;
        ++g_nCreated;
    }
    ~CTextSnapshot() override { --g_nLive; }
    void Destroy() override
    {
        ++g_nDestroyed;
        delete this;
    }
    std::string m_sText;
};

/** A document of one text; each edit records the text before it. */
class CTextDocument : public IZotUIUndoSource
{
public:
    CTextDocument(IZotUIUndoQueue& queue, std::string text) : m_Queue(queue), m_sText(std::move(text)) {}
    void Edit(const CZotUIUndoTag& tag, const std::string& text)
    {
        m_Queue.AddChange(tag, this, TakeUndoSnapshot());
        m_sText = text;
    }
    IZotUIUndoData* TakeUndoSnapshot() override { return new CTextSnapshot(m_sText); }
    void PutBackUndoSnapshot(const IZotUIUndoData* data, bool undo) override
    {
        m_sText = static_cast<const CTextSnapshot*>(data)->m_sText;
        m_Directions.push_back(undo);
    }

    IZotUIUndoQueue& m_Queue;
    std::string m_sText;
    std::vector<bool> m_Directions;
};

class ZotUIUndoQueueTest : public ::testing::Test
{
protected:
    void SetUp() override { g_nLive = g_nDestroyed = g_nCreated = 0; }
    void TearDown() override { EXPECT_EQ(g_nLive, 0) << "a snapshot was never destroyed"; }

    platform::ui::UndoManager manager;
};

TEST_F(ZotUIUndoQueueTest, GroupsChangesByTagAndReplaysSnapshotsBothWays)
{
    CZotUIUndoQueue queue(manager);
    CTextDocument doc(queue, "");
    const CZotUIUndoTag name(CStringW(u"Login/Name\\0")), note(CStringW(u"Note$\\0"));
    doc.Edit(name, "a");
    doc.Edit(name, "ab"); // joins: typing in one field is one step
    doc.Edit(name, "abc");
    doc.Edit(note, "abc!"); // another field: a new step
    doc.Edit(CZotUIUndoTag(), "abc!?"); // untagged: always a step of its own
    doc.Edit(CZotUIUndoTag(), "abc!?#");
    EXPECT_EQ(manager.UndoCount(), 4u);
    EXPECT_EQ(g_nDestroyed, 2); // the joined changes' snapshots went at once
    EXPECT_EQ(g_nLive, 4);

    const char* const undone[] = {"abc!?", "abc!", "abc", ""};
    for (const char* text : undone) {
        ASSERT_TRUE(queue.Undo());
        EXPECT_EQ(doc.m_sText, text);
    }
    EXPECT_FALSE(queue.Undo());
    EXPECT_EQ(g_nLive, 4); // each step now holds the way forward instead
    const char* const redone[] = {"abc", "abc!", "abc!?", "abc!?#"};
    for (const char* text : redone) {
        ASSERT_TRUE(queue.Redo());
        EXPECT_EQ(doc.m_sText, text);
    }
    EXPECT_FALSE(queue.CanRedo());
    EXPECT_EQ(doc.m_Directions, (std::vector<bool>{true, true, true, true, false, false, false, false}));

    // After an undo the same tag starts afresh, and EndStep cuts a run too.
    queue.Undo();
    doc.Edit(name, "x");
    doc.Edit(name, "xy");
    queue.EndStep();
    doc.Edit(name, "xyz");
    EXPECT_FALSE(queue.CanRedo());
    queue.Undo();
    EXPECT_EQ(doc.m_sText, "xy");
    queue.Undo();
    EXPECT_EQ(doc.m_sText, "abc!?");
}

TEST_F(ZotUIUndoQueueTest, DestroysEachSnapshotOnceWhenDropped)
{
    {
        CZotUIUndoQueue queue(manager);
        CTextDocument a(queue, "a"), b(queue, "b");
        const CZotUIUndoTag tag(CStringW(u"f"));
        a.Edit(tag, "a1");
        b.Edit(tag, "b1"); // same tag, other source: a step of its own
        a.Edit(tag, "a2");
        EXPECT_EQ(manager.UndoCount(), 3u);
        queue.Undo(); // a's newest step now waits as a redo
        queue.RemoveChangesOf(&a);
        EXPECT_EQ(manager.UndoCount(), 1u);
        EXPECT_FALSE(queue.CanRedo());
        EXPECT_EQ(g_nLive, 1);
        queue.AddChange(tag, &a, nullptr); // nothing to record
        queue.AddChange(tag, nullptr, new CTextSnapshot("orphan")); // no source: destroyed at once
        EXPECT_EQ(g_nLive, 1);
        a.Edit(tag, "a3");
        b.Edit(tag, "b2");
        // Another owner's step on the window in between keeps b's changes apart.
        manager.RegisterUndo(&manager, [] {});
        b.Edit(tag, "b3");
        EXPECT_EQ(manager.UndoCount(), 5u);
    } // the queue goes: its steps and their snapshots with it
    EXPECT_EQ(manager.UndoCount(), 1u);
    EXPECT_EQ(g_nLive, 0);

    CZotUIUndoQueue queue(manager);
    CTextDocument doc(queue, "");
    doc.Edit(CZotUIUndoTag(), "1");
    doc.Edit(CZotUIUndoTag(), "2");
    queue.Undo();
    queue.RemoveAll();
    EXPECT_FALSE(queue.CanRedo());
    EXPECT_EQ(g_nLive, 0);
    EXPECT_EQ(g_nDestroyed, g_nCreated); // once each: a second Destroy would also trip the sanitizer
}

} // namespace
