// The navigator over a data folder of the test's own, in the main window as
// the application builds it: the category rows, lazy listing, the search
// filter, lookups, the tree-state text and its damaged lines, and the
// import's checks of names that come from other programs.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "EditorFrame.h"
#include "MacEditorNavigator.h"
#include "MacSharedMemory.h"
#include "QvSharedData.h"
#include "QvStringTable.h"
#include "support/SettingsHub.h"
#include "ui/Application.h"
#include "ui/Pasteboard.h"
#include "zot-utf.h"

namespace {

std::string NavUtf8(const CStringW& text)
{
    return QvUnicodeToUtf8(text).GetString();
}

class NavigatorTest : public kvtest::SettingsHubTest
{
protected:
    void SetUp() override
    {
        kvtest::SettingsHubTest::SetUp();
        if (HasFatalFailure())
            return;
        QvInitStringTable();
        // Folders, logins, a bookmark, a blocked site and a safenote.
        ::mkdir(Path("data/Work").c_str(), 0700);
        ::mkdir(Path("data/Work/Deep").c_str(), 0700);
        ::mkdir(Path("data/Home").c_str(), 0700);
        for (const char* file : {"data/bank.qvp", "data/Work/network.qvp", "data/Work/Deep/mail.qvp",
                                 "data/Home/shop.qvp", "data/news.qvb", "data/evil.qvx", "data/diary.qvn"})
            WriteFile(file, "");
        Refresh();
        m_editor = std::make_unique<CEditor>(false);
        m_editor->Init(CQvEditorItem::Home(), false, CStringW());
    }
    void TearDown() override
    {
        m_editor.reset();
        kvtest::SettingsHubTest::TearDown();
    }
    CQvNavigatorPane& Nav() { return m_editor->Navigator(); }
    CQvDataProvider& Data() { return *Nav().DataProvider(); }
    std::vector<std::string> Children(CQvDataProviderItem* node)
    {
        std::vector<std::string> names;
        const int n = Data().GetNumberOfChildrenOfItem(node);
        for (int i = 0; i < n; ++i)
            names.push_back(NavUtf8(Data().GetValueForItem(Data().GetChildOfItem(i, node))));
        return names;
    }

    std::unique_ptr<CEditor> m_editor;
};

TEST_F(NavigatorTest, TheHomeTreeShowsFiveCategoryRowsAndListsOnlyTheLoginsTwoLevelsDeep)
{
    EXPECT_EQ(Children(nullptr), (std::vector<std::string>{"LOGINS", "BOOKMARKS", "IDENTITIES", "CONTACTS", "SAFENOTES"}));
    CQvDataProviderItem& root = Data().Root();
    CQvDataProviderItem* logins = root.GetChild(0);
    EXPECT_TRUE(logins->IsLoaded());
    EXPECT_TRUE(Data().ItemIsGroup(logins));
    EXPECT_FALSE(Data().ItemIsEditable(logins));
    for (int i = 1; i < 5; ++i)
        EXPECT_FALSE(root.GetChild(i)->IsLoaded()) << i << ": listed before it was asked about";
    // Folders first, then logins, then the blocked site; the folders' own children are known, not deeper.
    EXPECT_EQ(Children(logins), (std::vector<std::string>{"Home", "Work", "bank", "evil"}));
    CQvDataProviderItem* work = logins->GetChildByName(u"Work");
    ASSERT_NE(work, nullptr);
    EXPECT_TRUE(work->IsLoaded());
    EXPECT_FALSE(work->GetChildByName(u"Deep")->IsLoaded());
    EXPECT_EQ(Children(root.GetChild(1)), (std::vector<std::string>{"Home", "Work", "news"}));
    EXPECT_EQ(Data().GetRootChild(4, 0x100), nullptr) << "type 4 is no category";
}

TEST_F(NavigatorTest, NodeKindsAnswerTheTreesQuestions)
{
    struct Case { CQvObjectName name; int32_t content; bool canExpand, expandable, editable, group; };
    const Case cases[] = {
        {CQvObjectName(u"f", QVTYPE_FOLDER, 0x100), 2, true, true, true, false},
        {CQvObjectName(u"me", QVTYPE_IDENTITY, 0x100), 0, true, true, true, false},
        {CQvObjectName(u"me/Person", QVTYPE_IDENTITY, 0x100), 4, true, true, false, false},
        {CQvObjectName(u"me/Person/Home", QVTYPE_IDENTITY, 0x100), 5, false, false, true, false},
        {CQvObjectName(u"", QVTYPE_NONE, 0x100), 2, true, true, false, true},
        {CQvObjectName(u"bank", QVTYPE_PASSCARD, 0x100), 0, false, false, true, false},
        {CQvObjectName(u"diary", QVTYPE_SAFENOTE, 0x100), 0, false, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(NavUtf8(c.name.m_sName));
        CQvDataProviderItem node(c.name, c.content, 0x100, nullptr, nullptr, CStringW());
        EXPECT_EQ(node.CanExpand(), c.canExpand);
        EXPECT_EQ(node.IsExpandable(), c.expandable);
        EXPECT_EQ(Data().ItemIsEditable(&node), c.editable);
        EXPECT_EQ(Data().ItemIsGroup(&node), c.group);
    }
}

TEST_F(NavigatorTest, TheFilterKeepsMatchesAndTheFoldersAboveThemAndIgnoresCase)
{
    Nav().SetFilter(u"wor");
    CQvDataProviderItem* logins = Data().GetRootChild(QVTYPE_PASSCARD, 0x100);
    EXPECT_EQ(Children(logins), (std::vector<std::string>{"Work"}));
    EXPECT_EQ(Children(logins->GetChildByName(u"Work")), (std::vector<std::string>{"network"}));
    Nav().SetFilter(u"a");
    const int before = Data().GetNumberOfChildrenOfItem(logins);
    Nav().SetFilter(u"A");
    EXPECT_EQ(NavUtf8(Nav().GetFilter()), "a");
    EXPECT_EQ(Data().GetNumberOfChildrenOfItem(logins), before);
    Nav().SetFilter(u"");
    EXPECT_EQ(Children(logins).size(), 4u);
}

TEST_F(NavigatorTest, ALookupByNameExpandsEveryFolderOnTheWay)
{
    const CQvEditorItem mail(CQvObjectName(u"Work/Deep/mail", QVTYPE_PASSCARD, 0x100));
    ASSERT_TRUE(Nav().FocusItem(mail, false, -1, -1));
    CQvEditorItem current;
    ASSERT_TRUE(Nav().GetCurrentItem(current, nullptr));
    EXPECT_EQ(current, mail);
    ZotOutlineView& outline = *Nav().TreeView()->OutlineView();
    EXPECT_EQ(outline.LevelForRow(outline.SelectedRow()), 3);
}

TEST_F(NavigatorTest, TheTreeStateTextIsExactAndDamagedOrGoneLinesAreSkipped)
{
    const CQvEditorItem mail(CQvObjectName(u"Work/Deep/mail", QVTYPE_PASSCARD, 0x100));
    ASSERT_TRUE(Nav().FocusItem(mail, false, -1, -1));
    CStringW state;
    Nav().SaveTreeState(state, nullptr);
    EXPECT_EQ(NavUtf8(state), ":0:256:2:256:2\n"
                             "Work:1026:256:2:256:2\n"
                             "Work/Deep:1026:256:2:256:2\n"
                             "Work/Deep/mail:2:256:0:256:1");

    // Rebuilt collapsed, then restored from a text with damaged lines and a folder that is gone.
    Nav().CollapseAll();
    Nav().TreeView()->DeselectAll();
    Nav().RestoreTreeState(u"no separators here\n:0:256:2:256:2\nGone:1026:256:2:256:2\nWork:x:y:z\n"
                           u"Work:1026:256:2:256:2\nWork/Deep:1026:256:2:256:2\nWork/Deep/mail:2:256:0:256:1\n");
    CQvEditorItem current;
    ASSERT_TRUE(Nav().GetCurrentItem(current, nullptr));
    EXPECT_EQ(current, mail);

    // Nothing expanded or selected: nothing to store, the older value stays.
    CQvNavigatorPane empty(m_editor.get());
    empty.SetRootItem(CQvEditorItem::Home(), true);
    CStringW none;
    empty.SaveTreeState(none, nullptr);
    EXPECT_TRUE(none.IsEmpty());
}

TEST_F(NavigatorTest, ACopyOfACategoryRowFailsAndACopyOfItemsNamesTheirFiles)
{
    platform::ui::Pasteboard& pb = platform::ui::Pasteboard::WithName("nav-test");
    ASSERT_TRUE(Nav().FocusItem(CQvEditorItem::Home(), false, QVTYPE_PASSCARD, 0x100));
    EXPECT_FALSE(Nav().CopySelectionToPasteboard(pb));
    ASSERT_TRUE(Nav().FocusItem(CQvEditorItem(CQvObjectName(u"bank", QVTYPE_PASSCARD, 0x100)), false, -1, -1));
    ASSERT_TRUE(Nav().CopySelectionToPasteboard(pb));
    EXPECT_EQ(pb.Filenames().value(), std::vector<std::string>{Path("data/bank.qvp")});
}

TEST_F(NavigatorTest, ImportedNamesThatCouldLeaveTheTargetFolderAreSkipped)
{
    g_pSharedData->SetMasterPassword(u"Alpha-pass-1");
    ::mkdir(Path("outside").c_str(), 0700);
    WriteFile("outside/.qvp", "");
    std::vector<CQvObjectName> imported;
    const std::vector<CQvObjectName> names = {CQvObjectName(WPath("outside/.qvp"), QVTYPE_PASSCARD, 0x100),
                                              CQvObjectName(u"../x", QVTYPE_PASSCARD, 0x100),
                                              CQvObjectName(u"..", QVTYPE_PASSCARD, 0x100)};
    EXPECT_TRUE(Nav().ImportFiles(nullptr, names, false, false, imported));
    EXPECT_TRUE(imported.empty());
    struct stat st{};
    EXPECT_NE(::stat(Path("x.qvp").c_str(), &st), 0);
    EXPECT_NE(::stat(Path("data/.qvp").c_str(), &st), 0);
    g_pSharedData->SetMasterPassword(CStringW());
}

/** A user who closes every prompt. */
struct Canceller : platform::ui::ScriptedResponder
{
    int prompts = 0;
    std::optional<long> ModalWindow(platform::ui::Window&) override
    {
        ++prompts;
        return platform::ui::kModalResponseAbort;
    }
};

TEST_F(NavigatorTest, ACancelledMasterPasswordPromptImportsNothing)
{
    auto user = std::make_shared<Canceller>();
    platform::ui::App().SetScript(user);
    WriteFile("outside.qvp", "");
    std::vector<CQvObjectName> imported;
    EXPECT_FALSE(Nav().ImportFiles(nullptr, {CQvObjectName(WPath("outside"), QVTYPE_PASSCARD, 0x100)}, false, false,
                                   imported));
    EXPECT_TRUE(imported.empty());
    EXPECT_EQ(user->prompts, 1);
    platform::ui::App().SetScript(nullptr);
}

} // namespace
