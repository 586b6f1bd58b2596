// The main window's item, run and menu commands over a data folder of the
// test's own, with scripted prompts and a recording stand-in for go-fill:
// the context-menu table, New Login, the refusal of bad names, running
// logins, paste into cut folders, row images, the toolbar made from the
// command-bar set and the tidying of the main menu's separators.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "CommandStrings.h"
#include "EditorFrame.h"
#include "QVCommonCommands.h"
#include "QvPrompts.h"
#include "QvStringTable.h"
#include "support/SettingsHub.h"
#include "ui/Pasteboard.h"
#include "ui/Toolbar.h"
#include "zot-localize.h"
#include "zot-utf.h"

namespace {

using Item = CQvEditorItem;

std::string U8(const CStringW& text)
{
    return QvUnicodeToUtf8(text).GetString();
}

struct GoRun
{
    std::string name;
    bool fill;
    bool submit;
};
std::vector<GoRun> g_runs;
std::string g_tempFile;

bool RecordRun(IWebBrowserApp*, bool fill, bool submit, int, void*, const CQvObjectName& name, const CStringW&, bool,
               CStringW& tempPath)
{
    g_runs.push_back({U8(name.m_sName), fill, submit});
    if (!g_tempFile.empty()) {
        FILE* f = std::fopen(g_tempFile.c_str(), "w");
        if (f)
            std::fclose(f);
        tempPath = QvUtf8ToUnicode(g_tempFile.c_str());
    }
    return true;
}

class EditorCommandsTest : public kvtest::SettingsHubTest
{
protected:
    void SetUp() override
    {
        kvtest::SettingsHubTest::SetUp();
        if (HasFatalFailure())
            return;
        QvInitStringTable();
        m_before = QvSetGoFillFunction(&RecordRun);
        g_runs.clear();
        g_tempFile.clear();
    }
    void TearDown() override
    {
        m_editor.reset();
        QvSetGoFillFunction(m_before);
        kvtest::SettingsHubTest::TearDown();
    }
    void Login(const char16_t* name, bool bookmark = false)
    {
        CStringW err;
        ASSERT_TRUE(g_Settings.CreateNewPasscard(CQvObjectName(name, QVTYPE_PASSCARD, bookmark ? 0x101 : 0x100),
                                                 m_folder, u"https://example.org/", u"me", u"pw", CStringW(),
                                                 bookmark, false, CStringW(), err))
            << U8(err);
    }
    CEditor& Open()
    {
        Refresh();
        m_editor = std::make_unique<CEditor>(false);
        m_editor->Init(Item::Home(), false, CStringW());
        return *m_editor;
    }
    void Select(const std::vector<Item>& items)
    {
        CQvNavigatorPane& navigator = m_editor->Navigator();
        navigator.TreeView()->DeselectAll();
        bool extend = false;
        for (const Item& item : items) {
            const bool category = item.GetType() == Item::enType_Home || item.GetType() == Item::enType_Folder;
            ASSERT_TRUE(navigator.FocusItem(item, extend, category ? QVTYPE_PASSCARD : -1,
                                            category ? QV_OBJ_MODE_DEF : -1))
                << U8(item.GetName());
            extend = true;
        }
        m_editor->OnActivatePane(&navigator);
    }
    std::vector<long> MenuTags(const Item& item)
    {
        CZotUIMenu menu;
        menu.CreatePopupMenu();
        m_editor->GetContextMenuForItem(item, menu);
        std::vector<long> tags;
        for (const auto& entry : menu.GetMenu()->Items())
            tags.push_back(entry->IsSeparatorItem() ? 0 : entry->Tag());
        return tags;
    }

    QvGoFillFunction m_before = nullptr;
    std::unique_ptr<CEditor> m_editor;
};

Item LoginItem(const char16_t* name, int mode = 0x100)
{
    return Item(CQvObjectName(name, QVTYPE_PASSCARD, mode));
}

TEST_F(EditorCommandsTest, TheContextMenuFollowsTheItemKindAndTheSelectionSize)
{
    Login(u"a");
    Login(u"b");
    ASSERT_EQ(::mkdir(Path("data/f").c_str(), 0700), 0);
    CEditor& editor = Open();
    (void)editor;
    const Item folder = Item::Folder(u"f");
    struct Case
    {
        const char* name;
        std::vector<Item> selected;
        Item item;
        std::vector<long> tags; // 0 a separator
    };
    const Case cases[] = {
        {"one login", {LoginItem(u"a")}, LoginItem(u"a"), {33025, 33026, 33027, 0, 35351, 0, 32826}},
        {"a folder", {folder}, folder, {35368, 33025, 33027, 0, 35352}},
        // A folder among the selection: Delete, but neither Copy nor Protect All.
        {"a folder and a login", {folder, LoginItem(u"a")}, LoginItem(u"a"), {33027, 0}},
        {"two logins", {LoginItem(u"a"), LoginItem(u"b")}, LoginItem(u"b"), {33027, 0, 35351, 0, 32812}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Select(c.selected);
        EXPECT_EQ(MenuTags(c.item), c.tags);
    }
    // An item outside the data folder is copied home instead of renamed or cloned.
    Select({LoginItem(u"a")});
    const Item outside(CQvObjectName(WPath("elsewhere/x"), QVTYPE_PASSCARD, 0x100));
    EXPECT_EQ(MenuTags(outside), (std::vector<long>{36508, 33027, 0, 35351, 0, 32826}));
}

TEST_F(EditorCommandsTest, NewLoginOnlyInformsAndABadNameIsRefusedWithItsTypeName)
{
    CEditor& editor = Open();
    editor.OnNewPasscard();
    ASSERT_EQ(m_prompts.m_calls.size(), 1u);
    EXPECT_EQ(U8(m_prompts.m_calls[0].box.text),
              "To create a new Login simply navigate to a website, enter your user name and password and submit "
              "login.\n\nKelvanor will offer to save a new Login for the site.");
    EXPECT_EQ(U8(m_prompts.m_calls[0].box.title), "How to Create a Login");

    CStringW newName, err;
    EXPECT_FALSE(editor.OnItemRename(nullptr, LoginItem(u"a"), newName, u"a:b", err));
    EXPECT_EQ(U8(m_prompts.m_calls.back().box.text),
              "Login name 'a:b' cannot be empty and it cannot contain characters \\ / : * ? \" < > |");
    EXPECT_FALSE(editor.OnItemRename(nullptr, Item::Folder(u"f"), newName, u".x", err));
    EXPECT_EQ(U8(m_prompts.m_calls.back().box.text),
              "Folder name '.x' cannot be empty and it cannot contain characters \\ / : * ? \" < > |");
}

TEST_F(EditorCommandsTest, GoFillRunsSixLoginsAtOnceAndAsksBeforeSeven)
{
    const char16_t* names[] = {u"l1", u"l2", u"l3", u"l4", u"l5", u"l6", u"l7"};
    for (const char16_t* name : names)
        Login(name);
    CEditor& editor = Open();
    std::vector<Item> six;
    for (int i = 0; i < 6; ++i)
        six.push_back(LoginItem(names[i]));
    Select(six);
    editor.OnGoFill();
    EXPECT_EQ(g_runs.size(), 6u);
    for (const GoRun& run : g_runs)
        EXPECT_TRUE(run.fill);
    EXPECT_EQ(m_prompts.m_calls.size(), 0u);

    g_runs.clear();
    std::vector<Item> seven = six;
    seven.push_back(LoginItem(names[6]));
    Select(seven);
    m_prompts.QueueBox(QV_IDNO);
    editor.OnGoFill();
    EXPECT_TRUE(g_runs.empty());
    ASSERT_FALSE(m_prompts.m_calls.empty());
    EXPECT_EQ(U8(m_prompts.m_calls.back().box.text), "Do you want to do 'Go Fill' operation for 7 Passcards?");
    m_prompts.QueueBox(QV_IDYES);
    editor.OnGoFill();
    EXPECT_EQ(g_runs.size(), 7u);
}

TEST_F(EditorCommandsTest, AFolderAloneRunsNothingALoginReachedTwiceRunsOnceAndABookmarkClearsFill)
{
    ASSERT_EQ(::mkdir(Path("data/f").c_str(), 0700), 0);
    Login(u"f/in");
    Login(u"top");
    Login(u"mark", true);
    CEditor& editor = Open();
    Select({Item::Folder(u"f")});
    editor.OnGoFill();
    EXPECT_TRUE(g_runs.empty());

    Select({Item::Folder(u"f"), LoginItem(u"f/in"), LoginItem(u"top")});
    std::vector<Item> collected;
    editor.CollectFiles(Item::Folder(u"f"), nullptr, &collected);
    ASSERT_EQ(collected.size(), 1u);
    EXPECT_EQ(U8(collected[0].GetName()), "f/in");
    editor.OnGoFill();
    ASSERT_EQ(g_runs.size(), 2u);
    EXPECT_EQ(g_runs[0].name, "f/in");
    EXPECT_EQ(g_runs[1].name, "top");

    g_runs.clear();
    Select({LoginItem(u"top"), LoginItem(u"mark", 0x101)});
    editor.OnGoFill();
    ASSERT_EQ(g_runs.size(), 2u);
    EXPECT_FALSE(g_runs[0].fill);
    EXPECT_FALSE(g_runs[1].fill);

    // The temporary files of a run go with the next run.
    g_runs.clear();
    g_tempFile = Path("run.tmp");
    Select({LoginItem(u"top")});
    editor.OnGoTo();
    ASSERT_EQ(g_runs.size(), 1u);
    EXPECT_EQ(::access(g_tempFile.c_str(), F_OK), 0);
    g_tempFile = Path("run2.tmp");
    editor.OnGoTo();
    EXPECT_NE(::access(Path("run.tmp").c_str(), F_OK), 0);
}

TEST_F(EditorCommandsTest, PasteIsRefusedInACutFolderAndItsChildrenButNotInASiblingWithALongerName)
{
    for (const char* folder : {"data/cut", "data/cut/inner", "data/cutter"})
        ASSERT_EQ(::mkdir(Path(folder).c_str(), 0700), 0);
    CEditor& editor = Open();
    platform::ui::Pasteboard::General().ClearContents();
    EXPECT_FALSE(editor.CanPasteHere(Item::Folder(u"cutter"))) << "nothing to paste";
    platform::ui::Pasteboard::General().DeclareTypes({platform::ui::kStringPboardType});
    ASSERT_TRUE(platform::ui::Pasteboard::General().SetString("x"));
    ASSERT_TRUE(editor.IsPasteableDataInClipboard());
    editor.SetCutItems({Item::Folder(u"cut")});
    EXPECT_FALSE(editor.CanPasteHere(Item::Folder(u"cut")));
    EXPECT_FALSE(editor.CanPasteHere(Item::Folder(u"cut/inner")));
    EXPECT_TRUE(editor.CanPasteHere(Item::Folder(u"cutter")));
    EXPECT_TRUE(editor.IsCutItem(Item::Folder(u"cut")));
    platform::ui::Pasteboard::General().ClearContents();
}

TEST_F(EditorCommandsTest, RowImagesByTypeAndMode)
{
    struct Case { int32_t type; int32_t mode; int image; };
    const Case cases[] = {{QVTYPE_FOLDER, 0x100, 4},   {QVTYPE_PASSCARD, 0x100, 7}, {QVTYPE_PASSCARD, 0x101, 9},
                          {QVTYPE_PASSCARD, 0x110, 11}, {QVTYPE_PASSCARD, 0x600, 10}, {QVTYPE_PASSCARD, 0x601, 10},
                          {QVTYPE_IDENTITY, 0x200, 8},  {QVTYPE_IDENTITY, 0x100, 6}, {QVTYPE_SAFENOTE, 0x100, 5},
                          {77, 0x100, -2}};
    for (const Case& c : cases)
        EXPECT_EQ(CEditor::DisplayImageId(c.type, c.mode), c.image) << c.type << " " << c.mode;
}

TEST_F(EditorCommandsTest, TheToolbarIsMadeFromTheCommandBarSetWithItsQuickAccessGroup)
{
    CEditor& editor = Open();
    platform::ui::Toolbar* toolbar = editor.GetToolbar();
    auto* group = dynamic_cast<platform::ui::ToolbarItemGroup*>(toolbar->ItemWithIdentifier("Group0"));
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->Label(), "Quick Access");
    ASSERT_EQ(group->Subitems().size(), 3u);
    auto control = std::dynamic_pointer_cast<platform::ui::SegmentedControl>(group->GetView());
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->Frame().size.width, 32 * 3 + 8);
    EXPECT_EQ(control->TagOf(1), 60002);
    EXPECT_EQ(toolbar->ItemWithIdentifier("32824")->Label(), "Logoff");
    EXPECT_EQ(toolbar->ItemWithIdentifier("33020"), nullptr) << "no Sync without sync settings";
    EXPECT_EQ(toolbar->ItemWithIdentifier("QVEditor search")->ToolTip(), "Navigator filter");

    // An empty group inserts nothing.
    editor.BeginToolbarGroup(809);
    editor.EndToolbarGroup();
    EXPECT_EQ(toolbar->ItemWithIdentifier("Group1"), nullptr);
}

TEST_F(EditorCommandsTest, SyncProgressBelowATenthRunsWithoutEnd)
{
    QVToolbarSyncProgressView view;
    view.SetProgress(0);
    EXPECT_TRUE(view.Progress().IsIndeterminate());
    view.SetProgress(0.05);
    EXPECT_TRUE(view.Progress().IsIndeterminate());
    view.SetProgress(50);
    EXPECT_FALSE(view.Progress().IsIndeterminate());
    EXPECT_DOUBLE_EQ(view.Progress().Fraction(), 0.5);
}

TEST_F(EditorCommandsTest, HiddenEntriesGoWithTheirSeparatorsAndForeignActionsStay)
{
    CEditor& editor = Open();
    auto menu = std::make_shared<platform::ui::Menu>("m");
    auto add = [&](long tag) {
        auto item = std::make_shared<platform::ui::MenuItem>("x", "onCommand:");
        item->SetTag(tag);
        menu->AddItem(item);
    };
    menu->AddItem(platform::ui::MenuItem::Separator());
    add(35351);
    menu->AddItem(platform::ui::MenuItem::Separator());
    add(900001);
    menu->AddItem(platform::ui::MenuItem::Separator());
    auto foreign = std::make_shared<platform::ui::MenuItem>("service", "openService:");
    menu->AddItem(foreign);
    menu->AddItem(platform::ui::MenuItem::Separator());
    editor.UISetState(35351, kZotUIStateShown);
    editor.UISetState(900001, kZotUIStateDisabled); // a state without the shown bit
    QvEditorMenuDelegate delegate(&editor, menu);
    menu->SetDelegate(&delegate);
    menu->Update();
    std::vector<bool> hidden;
    for (const auto& item : menu->Items())
        hidden.push_back(item->IsHidden());
    EXPECT_EQ(hidden, (std::vector<bool>{true, false, false, true, true, false, true}));
    EXPECT_EQ(foreign->Target(), nullptr);
    EXPECT_EQ(menu->ItemAt(1)->Target(), &delegate);
    EXPECT_TRUE(menu->ItemAt(1)->IsEnabled());
}

} // namespace
