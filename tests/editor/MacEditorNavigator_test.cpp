// The navigator over a data folder of the test's own, in the main window as
// the application builds it: the category rows, lazy listing, the search
// filter, lookups, the tree-state text and its damaged lines, and the
// import's checks of names that come from other programs.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "EditorFrame.h"
#include "MacEditorNavigator.h"
#include "MacSharedMemory.h"
#include "MacResources.h"
#include "MacUserDefaults.h"
#include "QvPrompts.h"
#include "QvSharedData.h"
#include "QvStringTable.h"
#include "support/SettingsHub.h"
#include "ui/Application.h"
#include "ui/Control.h"
#include "ui/Pasteboard.h"
#include "ui/Toolbar.h"
#include "ui/Window.h"
#include "zot-path.h"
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

namespace {

TEST_F(NavigatorTest, TypingInTheToolbarsSearchFieldFiltersAndClearingItKeepsTheItemInItsFolder)
{
    // The window as the application makes it, with its toolbar.
    m_editor = std::make_unique<CEditor>(false);
    ASSERT_TRUE(m_editor->Create(nullptr));
    m_editor->Init(CQvEditorItem::Home(), false, CStringW());
    m_editor->ShowWindow();
    platform::ui::Window& window = *m_editor->GetWindow();
    window.MakeKeyAndOrderFront();
    ASSERT_NE(window.GetToolbar(), nullptr);
    platform::ui::ToolbarItem* item = window.GetToolbar()->ItemWithIdentifier("QVEditor search");
    ASSERT_NE(item, nullptr);
    auto* field = dynamic_cast<platform::ui::SearchField*>(item->GetView().get());
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->AccessibleName(), "Navigator filter");

    // Typed while the window shows its home page; then an item among the matches is picked.
    ASSERT_TRUE(window.MakeFirstResponder(field));
    platform::ui::App().TypeText("neT");
    EXPECT_EQ(NavUtf8(Nav().GetFilter()), "net");
    EXPECT_TRUE(field->IsEditing() && window.FirstResponder() == field)
        << "the field keeps the keyboard while the tree filters";
    ASSERT_NE(field->CurrentEditor(), nullptr);
    EXPECT_EQ(field->CurrentEditor()->SelectionStart(), 3u) << "the caret stays after the typed text";
    const CQvEditorItem network(CQvObjectName(u"Work/network", QVTYPE_PASSCARD, 0x100));
    ASSERT_TRUE(Nav().FocusItem(network, false, -1, -1));
    CQvEditorItem current;
    ASSERT_TRUE(Nav().GetCurrentItem(current, nullptr));
    EXPECT_EQ(current, network);
    CQvDataProviderItem* logins = Data().GetRootChild(QVTYPE_PASSCARD, 0x100);
    EXPECT_EQ(Children(logins), (std::vector<std::string>{"Work"}));

    // Cleared by the field's cancel button: every row is back, the item stays selected and shown in its folder.
    field->Cancel();
    EXPECT_TRUE(Nav().GetFilter().IsEmpty());
    EXPECT_EQ(Children(logins).size(), 4u);
    ASSERT_TRUE(Nav().GetCurrentItem(current, nullptr));
    EXPECT_EQ(current, network);
    ZotOutlineView& outline = *Nav().TreeView()->OutlineView();
    ASSERT_GE(outline.SelectedRow(), 0);
    EXPECT_EQ(outline.LevelForRow(outline.SelectedRow()), 2);
    // Only the rows on the way to it stand open, and the stored state says so.
    CStringW state;
    Nav().SaveTreeState(state, nullptr);
    EXPECT_EQ(NavUtf8(state), ":0:256:2:256:2\nWork:1026:256:2:256:2\nWork/network:2:256:0:256:1");

    // The window clearing the filter (a new item, an import) empties the field too.
    // (The item's own toolbar now holds the field; a filter that hides the selected item still applies.)
    field->SetStringValue("bank");
    field->SendAction();
    EXPECT_EQ(NavUtf8(Nav().GetFilter()), "bank");
    m_editor->ResetFilter();
    EXPECT_EQ(field->StringValue(), "");
    EXPECT_TRUE(Nav().GetFilter().IsEmpty());
    window.Close();
}

} // namespace

namespace {

/** The navigator with real items to import, a master password in the session and a scripted user. */
class NavigatorItemsTest : public NavigatorTest
{
protected:
    void SetUp() override
    {
        NavigatorTest::SetUp();
        if (HasFatalFailure())
            return;
        g_pSharedData->SetMasterPassword(kMaster);
        ::mkdir(Path("outside").c_str(), 0700);
        // With its window, where renames in place edit.
        m_editor = std::make_unique<CEditor>(false);
        ASSERT_TRUE(m_editor->Create(nullptr));
        m_editor->Init(CQvEditorItem::Home(), false, CStringW());
    }
    void TearDown() override
    {
        g_pSharedData->SetMasterPassword(CStringW());
        if (m_editor && m_editor->GetWindow())
            m_editor->GetWindow()->Close();
        NavigatorTest::TearDown();
    }

    static CQvObjectName Login(const CStringW& path) { return CQvObjectName(path, QVTYPE_PASSCARD, 0x100); }
    static CQvObjectName Contact(const CStringW& path) { return CQvObjectName(path, QVTYPE_IDENTITY, 0x200); }
    std::string FileOf(const CQvObjectName& name) { return NavUtf8(g_Settings.GetFullPathWExt(name)); }
    static bool Exists(const std::string& path)
    {
        struct stat st{};
        return ::stat(path.c_str(), &st) == 0;
    }
    /** A login stored through the data model (protected when itemPassword is given). */
    void MakeLogin(const CQvObjectName& name, const CStringW& itemPassword = CStringW())
    {
        CStringW err;
        ASSERT_TRUE(g_Settings.CreateNewPasscard(name, m_folder, u"https://shop.example/", u"ann", u"pw-1", CStringW(),
                                                 false, false, itemPassword, err))
            << NavUtf8(err);
        Rebuild();
    }
    /** The tree built again over the data folder as it is now. */
    void Rebuild()
    {
        Refresh();
        Nav().SetRootItem(CQvEditorItem::Home(), true);
    }
    void MakeContact(const CQvObjectName& name)
    {
        CStringW err;
        ASSERT_TRUE(g_Settings.CreateNewIdentity(name, CStringW(), u"US", CStringW(), false, true, nullptr, err))
            << NavUtf8(err);
        Rebuild();
    }
    /** Moves an item file out of the data folder; the path outside. */
    std::string MoveOut(const CQvObjectName& name)
    {
        const std::string from = FileOf(name);
        const std::string to = Path("outside/") + from.substr(from.rfind('/') + 1);
        EXPECT_EQ(::rename(from.c_str(), to.c_str()), 0) << from;
        Rebuild();
        return to;
    }
    /** The node of a name; a folder's in the logins. */
    CQvDataProviderItem* Node(const CQvObjectName& name)
    {
        const bool folder = name.m_Type == QVTYPE_FOLDER;
        return Data().GetItemByObjectName(name, &Nav(), folder ? QVTYPE_PASSCARD : -1, folder ? 0x100 : -1);
    }
    std::string Listing(const char* folder)
    {
        std::string out;
        for (const auto& e : std::filesystem::directory_iterator(Path(folder)))
            out += e.path().filename().string() + " ";
        return out;
    }
    std::vector<std::string> Names(const std::vector<CQvObjectName>& names)
    {
        std::vector<std::string> out;
        for (const CQvObjectName& n : names)
            out.push_back(NavUtf8(n.m_sName));
        return out;
    }

    static constexpr const char16_t* kMaster = u"Alpha-pass-1";
};

TEST_F(NavigatorItemsTest, PastingIntoTheItemsOwnFolderGivesCopyNamesAndAClashGetsANameInEachCategory)
{
    MakeLogin(Login(u"Work/card"));
    MakeContact(Contact(u"Work/card"));
    platform::ui::Pasteboard& pb = platform::ui::Pasteboard::WithName("nav-items");

    // Copied and pasted on its own row: the target is the item's folder, where the name is taken.
    ASSERT_TRUE(Nav().FocusItem(CQvEditorItem(Login(u"Work/card")), false, -1, -1));
    ASSERT_TRUE(Nav().CopySelectionToPasteboard(pb));
    ASSERT_TRUE(Nav().PasteFromPasteboard(pb));
    ASSERT_TRUE(Nav().PasteFromPasteboard(pb));
    EXPECT_TRUE(Exists(FileOf(Login(u"Work/card Copy 0")))) << "first paste";
    EXPECT_TRUE(Exists(FileOf(Login(u"Work/card Copy 1")))) << "second paste: " << Listing("data/Work");
    EXPECT_TRUE(Exists(FileOf(Login(u"Work/card"))));
    // An open login of the data folder stays open in its copy.
    bool isProtected = true;
    ASSERT_TRUE(g_Settings.GetPasscardProtected(Login(u"Work/card Copy 0"), isProtected));
    EXPECT_FALSE(isProtected);

    // A login and a contact from outside, both named as items that are there: each gets a name of its category.
    MakeLogin(Login(u"card"));
    MakeContact(Contact(u"card"));
    const std::string login = MoveOut(Login(u"card"));
    const std::string contact = MoveOut(Contact(u"card"));
    std::vector<CQvObjectName> imported;
    ASSERT_TRUE(Nav().ImportFiles(Node(CQvObjectName(u"Work", QVTYPE_FOLDER, 0x100)),
                                  {CQvObjectName(WPath("outside/card"), QVTYPE_PASSCARD, 0x100),
                                   CQvObjectName(WPath("outside/card"), QVTYPE_IDENTITY, 0x200)},
                                  false, false, imported));
    EXPECT_EQ(Names(imported), (std::vector<std::string>{"Work/card Copy 2", "Work/card Copy 0"}));
    ASSERT_EQ(imported.size(), 2u);
    EXPECT_EQ(imported[1].m_Mode, 0x200);
    EXPECT_TRUE(Exists(login)) << "a copy leaves the outside file";
    // Taken in from outside: protected under the master password.
    ASSERT_TRUE(g_Settings.GetPasscardProtected(imported[0], isProtected));
    EXPECT_TRUE(isProtected);
}

TEST_F(NavigatorItemsTest, AnOutsideProtectedLoginIsRewrittenUnderTheMasterPassword)
{
    MakeLogin(Login(u"vault"), u"Item-pass-9");
    const std::string outside = MoveOut(Login(u"vault"));
    m_prompts.QueuePassword(0, u"Item-pass-9"); // the item's own password, asked when it is opened
    std::vector<CQvObjectName> imported;
    ASSERT_TRUE(Nav().ImportFiles(nullptr, {CQvObjectName(WPath("outside/vault"), QVTYPE_PASSCARD, 0x100)}, false,
                                  true, imported));
    ASSERT_EQ(Names(imported), std::vector<std::string>{"vault"});
    ASSERT_EQ(m_prompts.m_calls.size(), 1u);
    EXPECT_EQ(m_prompts.m_calls[0].kind, CQvScriptedPrompts::Call::kPassword);
    EXPECT_FALSE(Exists(outside)) << "a drop from outside moves the file in";
    // Read back from its file: the secret part decrypts with the master password, no longer with its own.
    auto opens = [&](const CStringW& password) {
        CPasscard pc;
        CStringW err;
        return pc.Load(g_Settings.GetFullPathWExt(Login(u"vault")), 1, 0, password, CStringW(), CStringW(), err) &&
               pc.m_bDecryptedOK && pc.GetPassword() == password;
    };
    EXPECT_TRUE(opens(kMaster));
    EXPECT_FALSE(opens(u"Item-pass-9"));
}

TEST_F(NavigatorItemsTest, AMoveWithinTheDataFolderRemovesTheSourceAndADropOnItsOwnFolderIsSkipped)
{
    MakeLogin(Login(u"Work/card"));
    const CQvObjectName work(u"Work", QVTYPE_FOLDER, 0x100);
    std::vector<CQvObjectName> imported;
    ASSERT_TRUE(Nav().ImportFiles(Node(work), {Login(u"Work/card")}, true, true, imported));
    EXPECT_TRUE(imported.empty()) << "dropped on its own folder";
    EXPECT_TRUE(Exists(FileOf(Login(u"Work/card"))));

    ASSERT_TRUE(Nav().ImportFiles(Node(CQvObjectName(u"Work/Deep", QVTYPE_FOLDER, 0x100)), {Login(u"Work/card")}, true,
                                  true, imported));
    EXPECT_EQ(Names(imported), std::vector<std::string>{"Work/Deep/card"});
    EXPECT_TRUE(Exists(FileOf(Login(u"Work/Deep/card"))));
    EXPECT_FALSE(Exists(FileOf(Login(u"Work/card")))) << "a move removes its source";
}

TEST_F(NavigatorItemsTest, DropsAreTakenOnFoldersCategoriesAndBetweenAFoldersRowsOnly)
{
    platform::ui::Pasteboard& pb = platform::ui::Pasteboard::WithName("nav-drop");
    platform::ui::DraggingInfo info;
    info.pasteboard = &pb;
    info.sourceOperationMask = platform::ui::kDragOperationMove;
    CQvDataProviderItem* logins = Data().GetRootChild(QVTYPE_PASSCARD, 0x100);
    CQvDataProviderItem* work = Node(CQvObjectName(u"Work", QVTYPE_FOLDER, 0x100));
    CQvDataProviderItem* bank = Node(Login(u"bank"));
    ASSERT_TRUE(logins && work && bank);
    const std::vector<std::string> items = {Path("data/bank.qvp")};
    const std::vector<std::string> notAnItem = {Path("data/bank.qvp"), Path("outside/readme.txt")};
    struct Case { const char* what; CQvDataProviderItem* target; long index; const std::vector<std::string>* paths; unsigned op; };
    const Case cases[] = {
        {"onto a folder", work, -1, &items, platform::ui::kDragOperationMove},
        {"onto a category row", logins, -1, &items, platform::ui::kDragOperationMove},
        {"between a folder's rows", work, 0, &items, platform::ui::kDragOperationMove},
        {"onto a login row", bank, -1, &items, platform::ui::kDragOperationNone},
        {"between top-level rows", nullptr, 1, &items, platform::ui::kDragOperationNone},
        {"with a path that is no item file", work, -1, &notAnItem, platform::ui::kDragOperationNone},
        {"with no file names", work, -1, nullptr, platform::ui::kDragOperationNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.paths) {
            pb.DeclareTypes({platform::ui::kFilenamesPboardType});
            pb.SetFilenames(*c.paths);
        } else {
            pb.DeclareTypes({"public.utf8-plain-text"});
        }
        unsigned op = 99;
        EXPECT_TRUE(Nav().OnValidateDrop(c.target, c.index, &info, &op));
        EXPECT_EQ(op, c.op);
    }
}

TEST_F(NavigatorItemsTest, NewItemsTakeUnusedNamesAndWaitInRename)
{
    ZotOutlineView& outline = *Nav().TreeView()->OutlineView();
    auto renaming = [&]() -> std::string {
        const long row = outline.EditedRow();
        void* node = row >= 0 ? Nav().TreeView()->GetItemAtRow(int(row)) : nullptr;
        return node ? NavUtf8(static_cast<CQvDataProviderItem*>(node)->m_ObjectName.m_sName) : "(no rename)";
    };
    // New folders in the current folder (the home item here).
    ASSERT_TRUE(Nav().FocusItem(CQvEditorItem::Home(), false, QVTYPE_PASSCARD, 0x100));
    Nav().OnNewFolder();
    EXPECT_EQ(renaming(), "New Folder");
    outline.AbortEditing();
    ASSERT_TRUE(Nav().FocusItem(CQvEditorItem::Home(), false, QVTYPE_PASSCARD, 0x100));
    Nav().OnNewFolder();
    EXPECT_EQ(renaming(), "New Folder (1)");
    outline.AbortEditing();

    struct Case { int32_t type, mode; const char* first; const char* second; };
    const Case cases[] = {{QVTYPE_IDENTITY, 0x100, "New Identity", "New Identity - 0"},
                          {QVTYPE_IDENTITY, 0x200, "New Contact", "New Contact - 0"},
                          {QVTYPE_SAFENOTE, 0x100, "New Safenote", "New Safenote - 0"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        for (const char* name : {c.first, c.second}) {
            ASSERT_TRUE(Nav().FocusItem(CQvEditorItem::Home(), false, c.type, c.mode));
            Nav().OnNewItem(c.type, c.mode);
            EXPECT_TRUE(g_Settings.DoesObjectExist(CQvObjectName(QvUtf8ToUnicode(name), c.type, c.mode)))
                << name << ": " << Listing("data");
            EXPECT_EQ(renaming(), name);
            outline.AbortEditing();
        }
    }
}

TEST_F(NavigatorItemsTest, DeletingFocusesTheNextSiblingOrElseTheParent)
{
    struct Case { CQvObjectName deleted; const char* focused; };
    const Case cases[] = {
        {Login(u"bank"), "evil"},                 // followed by a sibling
        {Login(u"Work/Deep/mail"), "Work/Deep"}, // the last child of its folder
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(NavUtf8(c.deleted.m_sName));
        ASSERT_TRUE(Nav().FocusItem(CQvEditorItem(c.deleted), false, -1, -1));
        m_prompts.QueueBox(QV_IDOK);
        Nav().OnDelete();
        EXPECT_FALSE(g_Settings.DoesObjectExist(c.deleted));
        const std::vector<CQvDataProviderItem*> nodes = Nav().SelectedNodes();
        ASSERT_EQ(nodes.size(), 1u);
        EXPECT_EQ(NavUtf8(nodes[0]->m_ObjectName.m_sName), c.focused);
    }
}

TEST_F(NavigatorItemsTest, ARenameInPlaceIsValidatedBeforeItEnds)
{
    WriteFile("data/wiki.qvp", "");
    CQvDataProviderItem* bank = Node(Login(u"bank"));
    CQvDataProviderItem* work = Node(CQvObjectName(u"Work", QVTYPE_FOLDER, 0x100));
    ASSERT_TRUE(bank && work);
    CQvDataProviderItem instance(CQvObjectName(u"me/Person/Home", QVTYPE_IDENTITY, 0x100), 5, 0x100, nullptr, nullptr,
                                 CStringW());
    struct Case { CQvDataProviderItem* node; const char16_t* typed; bool accepted; };
    const Case cases[] = {
        {bank, u"", true},             // no text: the old name stays
        {bank, u"   ", false},         // blank
        {bank, u".hidden", false},     // a leading dot
        {bank, u"a:b", false},
        {bank, u"say \"hi\"", false},
        {bank, u"back\\slash", false},
        {bank, u"wiki", false},        // an existing login's name
        {bank, u"news", true},         // a bookmark's name is another category's
        {bank, u"bank", true},         // the same name
        {bank, u"savings", true},
        {work, u"Home", false},        // an existing folder
        {work, u"Office", true},
        {&instance, u"Work 2", true},
        {&instance, u"Work_2-b", true},
        {&instance, u"Work.2", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(NavUtf8(c.typed));
        CStringW typed = c.typed;
        EXPECT_EQ(Nav().OnTextShouldEndEditing(c.node, &typed), c.accepted);
    }
}

TEST_F(NavigatorItemsTest, ACollapsedCategoryComesBackAsItWasLeft)
{
    const CQvEditorItem mail(Login(u"Work/Deep/mail"));
    ASSERT_TRUE(Nav().FocusItem(mail, false, -1, -1));
    Nav().CollapseAll();
    ZotOutlineView& outline = *Nav().TreeView()->OutlineView();
    EXPECT_EQ(outline.NumberOfRows(), 5) << "only the category rows";
    EXPECT_EQ(outline.SelectedRow(), -1);
    CQvDataProviderItem* logins = Nav().ExpandRootChild(QVTYPE_PASSCARD, 0x100);
    ASSERT_NE(logins, nullptr);
    CQvEditorItem current;
    ASSERT_TRUE(Nav().GetCurrentItem(current, nullptr));
    EXPECT_EQ(current, mail) << "the login selected before is selected again";
    EXPECT_EQ(outline.LevelForRow(outline.SelectedRow()), 3);
    // A category with no saved state opens with its own row selected.
    Nav().CollapseAll();
    Nav().TreeView()->DeselectAll();
    QvEditorUserDefaults().Remove(u"QVEditor_TreeState_Safenotes");
    ASSERT_NE(Nav().ExpandRootChild(QVTYPE_SAFENOTE, 0x100), nullptr);
    const std::vector<CQvDataProviderItem*> nodes = Nav().SelectedNodes();
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_TRUE(nodes[0]->IsNavigatorGroup());
    EXPECT_EQ(nodes[0]->m_nContentType, QVTYPE_SAFENOTE);
}

} // namespace

namespace {

TEST(NavigatorPictures, TheBarsButtonsAndThePasswordPadlockHaveTheirPictures)
{
    MacSetResourcesFolder(XwPathUtf8ToUnicode(KV_SOURCE_DIR "/data/resources"));
    for (unsigned id : {61004u, 61005u, 61006u, 63019u}) {
        SCOPED_TRACE(id);
        CStringW name, path;
        ASSERT_TRUE(MakeMacResource(id, name));
        EXPECT_TRUE(MacGetResourceImagePath(name, path)) << NavUtf8(name);
    }
    MacSetResourcesFolder(CStringW());
}

} // namespace
