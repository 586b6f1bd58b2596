// The change list of an analysis and the generation lists a state file sets.

#include <gtest/gtest.h>

#include <strings.h>

#include <algorithm>
#include <string>
#include <vector>

#include "SyncFixture.h"
#include "portable/zot-fileio_test.h"
#include "support/AssertCapture.h"
#include "syncjob.h"
#include "syncpost.h"
#include "syncscan.h"

namespace {

using kvfiletest::U8;
using kvfiletest::W;

enum Kind { None, File, Folder, Link };

// All filled kinds get the same time, 100, so neither side is newer and the direction in a line
// has to come from the action.
void Set(CFileState& st, Kind k)
{
    switch (k) {
    case None: st.SetUnFilled(); break;
    case File: st.SetFileInit(100, 5, 0); break;
    case Folder: st.SetFolderInit(100, 0); break;
    case Link: st.SetLinkInit(100, 0); break;
    }
}

// One copy action gives different lines depending on what each side holds. Copying right to left
// with a folder only on the left means that the missing right side wins, so the left folder is
// deleted: "<x Delete Folder". The arrow points at the side that changes, and the x marks a
// deletion there.
TEST(ChangeList, OneLinePerChangedItem)
{
    // l and r are the left and right states, and a user action of 0 leaves action in force. A null
    // line means that the item must not be listed.
    struct Case { const char* name; Kind l, r; int32_t action, user; const char* line; };
    const Case cases[] = {
        {"same", File, File, EA_NO_COPY, 0, nullptr},
        {"merge", File, File, EA_COPY_STATE_MERGE_GENS, 0, "<> SyncState: /merge"},
        {"conflict", File, File, EA_CONFLICT, 0, "?? CONFLICT: /conflict"},
        {"error", File, None, EA_ERROR, 0, "?? ERROR: /error"},
        {"nc-rl", Folder, Folder, EA_NAME_CASE_RIGHT_TO_LEFT, 0, "<- NameCase: /nc-rl"},
        {"t-rl", File, File, EA_TIME_RIGHT_TO_LEFT, 0, "<- CopyTime: /t-rl"},
        {"s-rl", File, File, EA_COPY_STATE_RIGHT_TO_LEFT, 0, "<- CopyState: /s-rl"},
        {"nc-lr", Folder, Folder, EA_NAME_CASE_LEFT_TO_RIGHT, 0, "-> NameCase: /nc-lr"},
        {"t-lr", File, File, EA_TIME_LEFT_TO_RIGHT, 0, "-> CopyTime: /t-lr"},
        {"s-lr", File, File, EA_COPY_STATE_LEFT_TO_RIGHT, 0, "-> CopyState: /s-lr"},
        {"mkdir", Folder, None, EA_COPY_LEFT_TO_RIGHT, 0, "-> Create Folder: /mkdir"},
        {"rmdir", Folder, None, EA_COPY_RIGHT_TO_LEFT, 0, "<x Delete Folder: /rmdir"},
        {"link", Link, None, EA_COPY_LEFT_TO_RIGHT, 0, "-> Copy Link: /link"},
        {"unlink", None, Link, EA_COPY_LEFT_TO_RIGHT, 0, "x> Delete Link: /unlink"},
        {"copy", None, File, EA_COPY_RIGHT_TO_LEFT, 0, "<- Copy File: /copy"},
        {"rm", File, None, EA_COPY_RIGHT_TO_LEFT, 0, "<x Delete File: /rm"},
        {"kinds", Folder, File, EA_COPY_LEFT_TO_RIGHT, 0, "?? File vs Folder: /kinds"},
        // The user's action is the one in force.
        {"user", File, File, EA_CONFLICT, EA_COPY_LEFT_TO_RIGHT, "-> Copy File: /user"},
        {"odd", File, File, 99, 0, "!! UNKNOWN: /odd"},
    };
    CSyncJob job;
    kvsync::LogSink sink;
    job.SetProgress(&sink);
    job.ResetTree();
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        SyncTreeNode* n = job.GetTree()->AddChild(W(c.name));
        Set(n->m_data.m_fstat[0], c.l);
        Set(n->m_data.m_fstat[1], c.r);
        n->m_data.m_action = c.action;
        n->m_data.m_userAction = c.user;
        if (c.line)
            expected.push_back(std::string("0 ") + c.line + "\n");
    }
    // The last argument comes back as the number in front of each line, here "0 ".
    XwDoListOfChanges(job.GetTree(), job, 0);
    // The lines come in the tree's order of names.
    std::sort(expected.begin(), expected.end(), [](const std::string& a, const std::string& b) {
        // Only the part from the last slash on is compared, without regard to case, because the
        // text before it differs by action. "/conflict" thus comes first, although it is third in
        // the table.
        return strcasecmp(a.substr(a.rfind('/')).c_str(), b.substr(b.rfind('/')).c_str()) < 0;
    });
    // Comparing the whole list also proves that "same" wrote nothing and that no item wrote two
    // lines.
    EXPECT_EQ(sink.lines, expected);
}

TEST(ChangeList, LeftSpellingRenamesAndExcludedSubtrees)
{
    CSyncJob job;
    kvsync::LogSink sink;
    job.SetProgress(&sink);
    job.ResetTree();
    SyncTreeNode* dir = job.GetTree()->AddChild(u"dir");
    Set(dir->m_data.m_fstat[0], Folder);
    Set(dir->m_data.m_fstat[1], Folder);
    // The node is named "dir", but the paths expected below begin with /Dir, so the left side's
    // own spelling is the one printed. The folder has no action set and gets no line itself.
    dir->m_data.m_fstat[0].m_sFsName = u"Dir";
    SyncTreeNode* f = dir->AddChild(u"f");
    Set(f->m_data.m_fstat[0], File);
    f->m_data.m_action = EA_COPY_LEFT_TO_RIGHT;
    SyncTreeNode* moved = dir->AddChild(u"moved");
    Set(moved->m_data.m_fstat[0], File);
    moved->m_data.m_action = EA_COPY_LEFT_TO_RIGHT;
    // With this path set, the item is listed as a rename and its copy action gives no line of its
    // own.
    moved->m_data.m_sMoveOther = u"/old/moved";
    // An excluded folder hides what lies below it, whatever its actions.
    SyncTreeNode* skipped = job.GetTree()->AddChild(u"skipped");
    skipped->m_data.m_nFlags |= PAF_EXCLUDED;
    skipped->m_data.m_action = EA_COPY_LEFT_TO_RIGHT;
    // This node doesn't carry the excluded flag itself, so it stays out of the list only if the
    // walk stops at its parent.
    SyncTreeNode* below = skipped->AddChild(u"below");
    Set(below->m_data.m_fstat[0], File);
    below->m_data.m_action = EA_COPY_LEFT_TO_RIGHT;

    XwDoListOfChanges(job.GetTree(), job, 3);
    EXPECT_EQ(sink.lines, (std::vector<std::string>{"3 -> Copy File: /Dir/f\n", "3 /Dir/moved Rename: /old/moved\n"}));
}

using ChangeListRun = kvsync::SyncTest;

TEST_F(ChangeListRun, AnAnalysisAskedForItWritesTheListBetweenItsMarks)
{
    CSyncJob job;
    MakeLocalJob(job);
    job.Opt().m_bExcludeSystem = false; // the tests run as root, whose files are system files
    // Each item exists on one side only: a and d on the left, r on the right. The list must
    // therefore hold one copy to the right, one new folder on the right and one copy to the left.
    WriteFile("left/a", "1");
    std::filesystem::create_directories(Path("left/d"));
    WriteFile("right/r", "2");
    job.m_bDoAnalyze = true;
    // Without a sync the list has to come from the analysis alone.
    job.m_bDoSync = false;
    g_bListChanges = true;
    ZotTermErr err;
    CStringW text;
    const bool ok = XwRunWorker_Regular(job, nullptr, err, text);
    // The flag is global, so it is cleared before the assertion, which would leave the test on
    // failure and keep the flag on for later tests.
    g_bListChanges = false;
    ASSERT_TRUE(ok) << U8(text);
    std::vector<std::string> list;
    bool inside = false;
    for (const std::string& l : sink.lines) {
        // The end mark is tested before a line is collected and the start mark after, which keeps
        // both marks out of the list.
        if (l == "0 === Change List End ===\n")
            inside = false;
        if (inside)
            list.push_back(l);
        if (l == "0 === Change List Start ===\n")
            inside = true;
    }
    EXPECT_EQ(list, (std::vector<std::string>{"0 -> Copy File: /a\n", "0 -> Create Folder: /d\n",
                                              "0 <- Copy File: /r\n"}))
        << sink.All();
}

CGenerationTagList Tags(std::initializer_list<uint32_t> tags)
{
    CGenerationTagList g;
    for (uint32_t t : tags)
        g.Add(CGenerationTag{t});
    return g;
}

// Joins the tags in list order, such as "10,20,30", so a mismatch shows up as readable text.
std::string Str(const CGenerationTagList& g)
{
    std::string s;
    for (unsigned i = 0; i < g.GetSize(); ++i)
        s += (s.empty() ? "" : ",") + std::to_string(g[i].m_tag);
    return s;
}

TEST(StateGenerations, RecordsFromOneOrTwoStateFiles)
{
    // A first record (source 1) and a second one (source 1 or 2) for the
    // same item, as the state reader hands them over.
    struct Case
    {
        const char* name;
        // Tells whether the second record is joined with what is already there or replaces it.
        bool merge;
        int64_t secondSource;
        bool firstExists, secondExists;
        const char* tags;
        uint32_t storedTime; // time of the stored state in the end
        bool stateChanged;
        // Number of assertions expected to fire during the two calls.
        int asserts;
    };
    // The records bring the tags 10,20 and 20,30. Merged they give 10,20,30 with the shared 20
    // listed once, and unmerged only the second pair is left. Two existing records from the same
    // source are the one case that asserts, and the later one, with time 200, is still the one
    // kept.
    const Case cases[] = {
        // Without merge the list is the record's, as read.
        {"plain", false, 2, true, true, "20,30", 200, false, 0},
        // Another state file replaces the stored state and joins its tags.
        {"other file", true, 2, true, true, "10,20,30", 200, true, 0},
        {"other file, deleted there", true, 2, true, false, "10,20,30", 0, true, 0},
        // The same file: an existing record wins over a missing one.
        {"same file, first missing", true, 1, false, true, "10,20,30", 200, true, 0},
        {"same file, second missing", true, 1, true, false, "10,20,30", 100, true, 0},
        {"same file twice", true, 1, true, true, "10,20,30", 200, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSyncJob job;
        job.ResetTree();
        SyncTreeNode* n = job.GetTree()->AddChild(u"item");
        // A record of an item deleted since is filled but of no kind.
        CFileState first, second;
        first.SetFileInit(100, 1, 0);
        second.SetFileInit(200, 1, 0);
        // The pairs hold pointers, so the changes in the loop reach first and second themselves
        // and not copies.
        for (auto [st, exists] : {std::pair{&first, c.firstExists}, std::pair{&second, c.secondExists}})
            if (!exists) {
                st->m_nKind = FS_FILLED;
                st->m_size.Set(0);
                st->m_timeFile = st->m_timeAccu = 0;
            }
        // The capture has to exist before the calls, so that the assertion of the last case is
        // counted.
        kvtest::AssertCapture asserts;
        // The first record is stored by hand before its tags are handed over, with or without
        // merge.
        n->m_data.m_fstatOld[1] = first;
        XwSetStateGenerations(n, job, 1, c.merge, 1, first, Tags({10, 20}));
        // Without merge the test stores the second record itself, so the time 200 of "plain" comes
        // from here. With merge this is left out, and a stored time of 200 or 0 can only have been
        // set by the call below.
        if (!c.merge)
            n->m_data.m_fstatOld[1] = second;
        XwSetStateGenerations(n, job, 1, c.merge, c.secondSource, second, Tags({20, 30}));
        EXPECT_EQ(Str(n->m_data.m_generations[1]), c.tags);
        EXPECT_EQ(n->m_data.m_fstatOld[1].m_timeFile, c.storedTime);
        // Each merging case expects the flag, even "same file, second missing", where the stored
        // time stays at 100.
        EXPECT_EQ(n->m_data.m_SideData[1].Get(CSyncSideData::kStateChanged), c.stateChanged);
        EXPECT_EQ(asserts.Count(u"false"), c.asserts);
        // All calls were for side 1, so the tag list of side 0 must stay empty.
        EXPECT_EQ(n->m_data.m_generations[0].GetSize(), 0u);
    }
}

} // namespace
