// The main window's item, run and menu commands over a data folder of the
// test's own, with scripted prompts and a recording stand-in for go-fill:
// the context-menu table, New Login, the refusal of bad names, running
// logins, paste into cut folders, row images, the toolbar made from the
// command-bar set and the tidying of the main menu's separators.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "CommandBarEntries.h"
#include "CommandStrings.h"
#include "EditorStrings.h"
#include "EditorFrame.h"
#include "QVCommonCommands.h"
#include "QVExternalAppController.h"
#include "QVMacSettings.h"
#include "QvEditorToolbarDelegate.h"
#include "QvSharedData.h"
#include "QvPrompts.h"
#include "QvStringTable.h"
#include "process/Spawn.h"
#include "support/SettingsHub.h"
#include "ui/Application.h"
#include "ui/Graphics.h"
#include "ui/Pasteboard.h"
#include "ui/Toolbar.h"
#include "zot-localize.h"
#include "zot-utf.h"

namespace {

using Item = CQvEditorItem;

// Makes an owned copy, so the result outlives the temporary that the conversion returns. The tests
// compare names and box texts in this form and join them into file paths.
std::string U8(const CStringW& text)
{
    return QvUnicodeToUtf8(text).GetString();
}

// The part of a go-fill call that the tests look at. RecordRun and RunWithTempLogin fill it from
// their arguments and drop the rest, such as the browser and the window handle.
struct GoRun
{
    std::string name;
    bool fill;
    bool submit;
};
// Global because the go-fill hook is a plain function pointer and cannot capture the fixture.
// SetUp empties it. A test that counts the runs of a later step empties it again itself, or
// expects the running total.
std::vector<GoRun> g_runs;
// While this is empty, RecordRun leaves no temporary file. RecordRun takes it as the whole path,
// whereas RunWithTempLogin takes it as a prefix and adds the number of the run.
std::string g_tempFile;

// The signature must match the go-fill hook, since SetUp passes the function's address. It creates
// the temporary file on disk because the tests check that the window deletes it, and it hands the
// path over through tempPath. It returns true in every case, so a selection of several logins is
// run to its end.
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

// A file that cannot be opened gives an empty string and no failure. The tests use this to poll
// for output that another process has yet to write, and to read a home login that does not exist
// yet.
std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

/**
 * An item editor that copies itself home by copying its item's file to the
 * target's place, says whether it is protected as told, and counts unloads.
 */
class CCopyingPane : public CQvEmptyDocumentPane
{
public:
    using CQvEmptyDocumentPane::CQvEmptyDocumentPane;
    bool CanCopyHome() override { return true; }
    // The name is noted before the copy is tried, so m_Copied also holds an attempt that failed.
    // overwrite_existing is needed for the Yes answer, where the target file is already there. The
    // error_code form of copy_file turns a failure into the error text and a false result instead
    // of an exception.
    bool CopyHome(const CQvEditorItem& target, CStringW& error) override
    {
        m_Copied.push_back(U8(target.GetName()));
        const std::string from = U8(g_Settings.GetFullPathWExt(m_DocumentItem.GetObjectName()));
        const std::string to = U8(g_Settings.GetFullPathWExt(target.GetObjectName()));
        std::error_code code;
        std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, code);
        if (code) {
            error = QvUtf8ToUnicode(code.message().c_str());
            return false;
        }
        // The file was written past the settings object, so the change is marked and the data read
        // again before returning. The copy-home test expects the window to show the new item right
        // after this call, and for that the item has to be known.
        g_Settings.SetKelvanorTimeStamp();
        g_Settings.EnsureUptodate();
        return true;
    }
    // Answers from the flag that a test sets, whatever the item's file holds. The log-off test can
    // thus use one plain login for both of its turns.
    bool GetProtection() override { return m_bProtected; }
    // The load is refused just when the flag is set and the session has no master password. With
    // the flag set and a password entered the item loads; once logging off has cleared the
    // password, the same item comes back with passwordNeeded true and an error text. The error is
    // left untouched on success.
    bool OnLoad(const CQvEditorItem&, CStringW& error, bool& passwordNeeded, bool&) override
    {
        passwordNeeded = m_bProtected && g_pSharedData->GetMasterPassword().IsEmpty();
        if (passwordNeeded)
            error = u"Type the master password to open this item";
        return !passwordNeeded;
    }
    // Counts and then does the real unload, so IsLoaded and the like stay true to the base class.
    // Showing an item may unload too, which is why the log-off test compares the count before and
    // after instead of expecting a fixed number.
    void Unload() override
    {
        ++m_nUnloads;
        CQvEmptyDocumentPane::Unload();
    }

    std::vector<std::string> m_Copied;
    bool m_bProtected = false;
    int m_nUnloads = 0;
};

/** Answers every window run modally with Cancel, noting its title. */
struct CancellingUser : platform::ui::ScriptedResponder
{
    // Returning a response ends the modal window at once, so a test does not hang waiting for a
    // user. The titles are kept in order, and an empty list proves that no window was run.
    std::optional<long> ModalWindow(platform::ui::Window& w) override
    {
        titles.push_back(w.Title());
        return platform::ui::kModalResponseAbort;
    }
    std::vector<std::string> titles;
};

// Tests write their logins, notes and folders first and then call Open or OpenWindow, which read
// the data folder before making the window. The go-fill hook and the pane maker are shared by the
// whole process, so their earlier values are kept in the fixture and put back after each test.
class EditorCommandsTest : public kvtest::SettingsHubTest
{
protected:
    // The base class goes first because it makes the folder and settings that the rest works on. A
    // fatal assertion in the base SetUp leaves only that function, so the failure has to be looked
    // for here or the set-up would carry on without them.
    void SetUp() override
    {
        kvtest::SettingsHubTest::SetUp();
        if (HasFatalFailure())
            return;
        QvInitStringTable();
        m_before = QvSetGoFillFunction(&RecordRun);
        // The maker ignores the kind and gives a CCopyingPane for every document, which is what
        // makes the cast in Logins valid. Tests that need another pane install their own maker
        // before they open the editor; TearDown restores the one saved here whichever is in place.
        m_panes = CEditor::SetDocumentPaneMaker(
            [](CEditor* editor, CEditor::EnDocumentKind) { return std::make_unique<CCopyingPane>(editor); });
        g_runs.clear();
        g_tempFile.clear();
    }
    // The order matters. The editor goes while the data folder still exists, because its
    // destruction deletes the temporary files of the last run, and while the test's panes and hook
    // are still installed. Both pointers are checked since some tests open no editor and Open
    // makes no window.
    void TearDown() override
    {
        if (m_editor && m_editor->GetWindow())
            m_editor->GetWindow()->Close();
        m_editor.reset();
        CEditor::SetDocumentPaneMaker(m_panes);
        QvSetGoFillFunction(m_before);
        // The master password lives in shared data that outlasts the fixture, so a test that
        // logged on would otherwise leave the next one logged on.
        g_pSharedData->SetMasterPassword(CStringW());
        kvtest::SettingsHubTest::TearDown();
    }
    // A bookmark is told both by the mode, 0x101 instead of 0x100, and by the flag, so the two are
    // set together here. Passing an item password makes the login a protected one. The name may
    // contain a folder, as in "f/in"; the tests make that folder first. A failed assertion returns
    // from this helper only, not from the test.
    void Login(const char16_t* name, bool bookmark = false, const CStringW& itemPassword = CStringW())
    {
        CStringW err;
        ASSERT_TRUE(g_Settings.CreateNewPasscard(CQvObjectName(name, QVTYPE_PASSCARD, bookmark ? 0x101 : 0x100),
                                                 m_folder, u"https://example.org/", u"me", u"pw", CStringW(),
                                                 bookmark, false, itemPassword, err))
            << U8(err);
    }
    void Note(const char16_t* name)
    {
        CStringW err;
        ASSERT_TRUE(g_Settings.CreateNewSafenote(CQvObjectName(name, QVTYPE_SAFENOTE, 0x100), m_folder, u"text",
                                                 CStringW(), err))
            << U8(err);
    }
    // The mode chooses between the two kinds kept under the identity type: 0x100 is an identity
    // and 0x200 a contact, as the texts of the rename refusals show.
    void Identity(const char16_t* name, int32_t mode = 0x100)
    {
        CStringW err;
        ASSERT_TRUE(g_Settings.CreateNewIdentity(CQvObjectName(name, QVTYPE_IDENTITY, mode), u"me@example.org", u"US",
                                                 CStringW(), false, true, nullptr, err))
            << U8(err);
    }
    // The cast is unchecked. It holds as long as the maker in use gives a CCopyingPane, or a class
    // derived from it, for logins, and the reference ends with m_editor.
    CCopyingPane& Logins() { return *static_cast<CCopyingPane*>(m_editor->LoginEditor()); }
    // Counts message boxes and skips prompts of other kinds. The count covers everything since
    // m_calls was last cleared, so a test that looks at one step clears the list before it.
    int Boxes() const
    {
        int n = 0;
        for (const auto& call : m_prompts.m_calls)
            n += call.kind == CQvScriptedPrompts::Call::kBox;
        return n;
    }
    // Refresh comes first so that files the test has just written are known to the new editor. The
    // new editor is built before the assignment destroys an old one; a test that reopens in a loop
    // therefore resets m_editor beforehand, so that two editors do not overlap. The reference is
    // good until the next reset.
    CEditor& Open()
    {
        Refresh();
        m_editor = std::make_unique<CEditor>(false);
        m_editor->Init(Item::Home(), false, CStringW());
        return *m_editor;
    }
    /** Open, with the window made (its menus and in-place editors need it). */
    CEditor& OpenWindow()
    {
        Refresh();
        m_editor = std::make_unique<CEditor>(false);
        // The window is made before Init. The check is an EXPECT because an ASSERT needs a
        // function that returns void.
        EXPECT_TRUE(m_editor->Create(nullptr));
        m_editor->Init(Item::Home(), false, CStringW());
        return *m_editor;
    }
    // The old selection is dropped, the first item is focused alone and later ones extend it. A
    // folder item is built from a name without an item type, so the login type and default mode
    // are passed for folders and the home item, while other items pass -1 because they carry their
    // own. Activating the navigator at the end makes its selection the one that the commands work
    // on.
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
    // Gives the whole menu in order, with 0 for a separator. Entries are listed whether enabled or
    // not, so a test that cares about the enabled state has to look at the menu itself.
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

    // The values the two setters returned when SetUp installed the test's own; TearDown hands them
    // back.
    QvGoFillFunction m_before = nullptr;
    CEditor::DocumentPaneMaker m_panes;
    std::unique_ptr<CEditor> m_editor;
};

// The mode is part of the item, so a login made as a bookmark has to be named with 0x101 to be
// found again.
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
    const Item folder = Item::Folder(u"f");
    struct Case
    {
        const char* name;
        std::vector<Item> selected;
        Item item;
        std::vector<long> tags; // 0 a separator
    };
    // The lists are compared whole, so an extra entry or a moved separator fails as well. 33027 is
    // Delete, 35352 Paste and 32812 Protect All. These are the menus as built: the folder with a
    // login keeps the separator after Delete although nothing follows it.
    const Case cases[] = {
        {"one login", {LoginItem(u"a")}, LoginItem(u"a"), {33025, 33026, 33027, 0, 35351, 0, 32826}},
        {"a folder", {folder}, folder, {35368, 33025, 33027, 0, 35352}},
        // A folder among the selection: Delete, but neither Copy nor Protect All.
        {"a folder and a login", {folder, LoginItem(u"a")}, LoginItem(u"a"), {33027, 0}},
        {"two logins", {LoginItem(u"a"), LoginItem(u"b")}, LoginItem(u"b"), {33027, 0, 35351, 0, 32812}},
        // The home item stands for every file below it: its unprotected logins offer Protect All.
        {"the home item", {Item::Home()}, Item::Home(), {35368, 0, 35352, 0, 32812}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Select(c.selected);
        EXPECT_EQ(MenuTags(c.item), c.tags);
    }
    // The home item's Paste is the window's, enabled while the clipboard names item files.
    WriteFile("data/gift.qvp", "");
    Select({Item::Home()});
    // The Paste entry is present in both turns and just its enabled state follows the clipboard.
    // The clipboard is emptied at the start of each turn, because it is shared and would otherwise
    // keep what an earlier step put there.
    for (const bool files : {false, true}) {
        SCOPED_TRACE(files ? "item files held" : "nothing held");
        platform::ui::Pasteboard::General().ClearContents();
        if (files) {
            platform::ui::Pasteboard::General().DeclareTypes({platform::ui::kFilenamesPboardType});
            ASSERT_TRUE(platform::ui::Pasteboard::General().SetFilenames({Path("data/gift.qvp")}));
        }
        CZotUIMenu home;
        home.CreatePopupMenu();
        editor.GetContextMenuForItem(Item::Home(), home);
        ASSERT_NE(home.GetMenu()->ItemWithTag(35352), nullptr);
        EXPECT_EQ(home.GetMenu()->ItemWithTag(35352)->IsEnabled(), files);
    }
    platform::ui::Pasteboard::General().ClearContents();

    // An item outside the data folder is copied home instead of renamed or cloned.
    Select({LoginItem(u"a")});
    // No file is made at this path, so the menu is decided by the name lying outside the data
    // folder. Compared with the row for one login, 36508 takes the place of 33025 and 33026, and
    // the rest stays the same.
    const Item outside(CQvObjectName(WPath("elsewhere/x"), QVTYPE_PASSCARD, 0x100));
    EXPECT_EQ(MenuTags(outside), (std::vector<long>{36508, 33027, 0, 35351, 0, 32826}));
}

/** An identity editor whose instance menu (pop-up 108) holds two entries around a separator. */
class CInstanceMenuPane : public CCopyingPane
{
public:
    explicit CInstanceMenuPane(CEditor* editor) : CCopyingPane(editor)
    {
        // The whole menu is built in the constructor, between the begin and end calls that enclose
        // its entries. In the list of ids 0 stands for the separator, which has no command of its
        // own.
        UIBeginPopupMenu(108, -1, 0x100002, 0x200000);
        for (const int id : {900201, 0, 900202}) {
            if (id == 0) {
                UIAddSeparator();
                continue;
            }
            kvtest::editor::AddBarCommand(*this, id, id == 900201 ? IDS_Cmd_Copy_Key : IDS_Cmd_Delete_Key);
        }
        UIEndPopupMenu();
    }
};

TEST_F(EditorCommandsTest, AnIdentityGroupOrInstanceGetsTheIdentityEditorsInstanceMenuAndNothingElse)
{
    // The return type is written out because the two branches make different pointer types, and a
    // lambda cannot deduce one common type from them.
    CEditor::SetDocumentPaneMaker([](CEditor* editor, CEditor::EnDocumentKind kind) -> std::unique_ptr<CQvDocumentViewPane> {
        if (kind == CEditor::enDoc_Identity)
            return std::make_unique<CInstanceMenuPane>(editor);
        return std::make_unique<CCopyingPane>(editor);
    });
    Login(u"a");
    Login(u"b");
    Identity(u"me");
    CEditor& editor = Open();
    // The two commands exist for this test alone, so their states are set by hand. Without the
    // shown bit an entry would be left out, as the last step of the test checks.
    editor.UISetState(900201, kZotUIStateShown);
    editor.UISetState(900202, kZotUIStateShown);
    const Item group(Item::enType_IdentityGroup, 0x100, u"me", u"Address");
    const Item instance(Item::enType_GroupInstance, 0x100, u"me", u"Address/Home");
    for (const Item& item : {group, instance}) {
        SCOPED_TRACE(item.GetType());
        // However many items are selected: the window adds none of its own.
        for (const std::vector<Item>& selected : {std::vector<Item>{LoginItem(u"a")},
                                                  std::vector<Item>{LoginItem(u"a"), LoginItem(u"b")}}) {
            Select(selected);
            EXPECT_EQ(MenuTags(item), (std::vector<long>{900201, 0, 900202}));
        }
    }
    // An entry of the menu that its command's state hides is left out.
    editor.UISetState(900202, 0);
    // Hiding the second entry takes the separator with it: the result is one tag, not a tag
    // followed by a 0.
    EXPECT_EQ(MenuTags(group), (std::vector<long>{900201}));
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
    // Neither the login "a" nor the folder "f" has been made in this test. The new name is refused
    // on its text alone, before the item itself is needed, and the word at the start of the
    // message comes from the kind of item.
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
    // No prompt of any kind may have come up for six logins. The limit is therefore tested from
    // both sides, since one more login brings the question.
    EXPECT_EQ(m_prompts.m_calls.size(), 0u);

    g_runs.clear();
    std::vector<Item> seven = six;
    seven.push_back(LoginItem(names[6]));
    Select(seven);
    // Answers are queued before the command because the box is answered while the command runs.
    // Each one serves one box, so the second call on the same selection asks again and needs its
    // own Yes. After No nothing has run, not even the first six.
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
    // Shows that the folder leads to f/in, which is also selected by itself. Three selected items
    // thus give two runs, f/in and top, and not three.
    editor.CollectFiles(Item::Folder(u"f"), nullptr, &collected);
    ASSERT_EQ(collected.size(), 1u);
    EXPECT_EQ(U8(collected[0].GetName()), "f/in");
    editor.OnGoFill();
    ASSERT_EQ(g_runs.size(), 2u);
    EXPECT_EQ(g_runs[0].name, "f/in");
    EXPECT_EQ(g_runs[1].name, "top");

    g_runs.clear();
    // One bookmark in the selection clears fill for the whole run: the ordinary login "top", which
    // would be filled when run with other logins, is visited without filling too.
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
    // The second run gets another file name. With the same name it would create the file anew, and
    // the check that the first file has gone could not tell whether it had been deleted.
    g_tempFile = Path("run2.tmp");
    editor.OnGoTo();
    EXPECT_NE(::access(Path("run.tmp").c_str(), F_OK), 0);
}

/** A go-fill that leaves a temporary login of its own for every run, as a run over a query login does. */
bool RunWithTempLogin(IWebBrowserApp*, bool fill, bool submit, int, void*, const CQvObjectName& name, const CStringW&,
                      bool, CStringW& tempPath)
{
    g_runs.push_back({U8(name.m_sName), fill, submit});
    // The number is the count of runs so far, with this one included: with the prefix "query" the
    // first run leaves "query-1" and the second "query-2". Emptying g_runs would start the numbers
    // again and reuse the names.
    const std::string path = g_tempFile + "-" + std::to_string(g_runs.size());
    if (FILE* f = std::fopen(path.c_str(), "w"))
        std::fclose(f);
    tempPath = QvUtf8ToUnicode(path.c_str());
    return true;
}

TEST_F(EditorCommandsTest, TheTemporaryLoginsOfAGoFillOverSeveralLoginsGoWithTheNextRunAndTheWindow)
{
    // Replaces the recorder that SetUp installed. TearDown still restores the original, since it
    // was saved before either.
    QvSetGoFillFunction(&RunWithTempLogin);
    Login(u"l1");
    Login(u"l2");
    CEditor& editor = Open();
    g_tempFile = Path("query");
    Select({LoginItem(u"l1"), LoginItem(u"l2")});
    editor.OnGoFill();
    ASSERT_EQ(g_runs.size(), 2u);
    EXPECT_TRUE(g_runs[0].fill && g_runs[1].fill);
    // One path is kept for each login. The second login of a go-fill must not clear away the file
    // of the first, whose page may still be loading; cleaning up belongs to the start of the next
    // command.
    EXPECT_EQ(editor.TempFiles().size(), 2u);
    for (const char* run : {"query-1", "query-2"})
        EXPECT_TRUE(std::filesystem::exists(Path(run))) << run << " went before its run was over";

    // g_runs is left as it is, so the files of this second go-fill are query-3 and query-4 and
    // cannot be mistaken for the first pair. They are the ones still there when the editor is
    // destroyed below.
    editor.OnGoFill();
    ASSERT_EQ(g_runs.size(), 4u);
    for (const char* run : {"query-1", "query-2"})
        EXPECT_FALSE(std::filesystem::exists(Path(run))) << run << " stayed after the next run";
    m_editor.reset();
    for (const char* run : {"query-3", "query-4"})
        EXPECT_FALSE(std::filesystem::exists(Path(run))) << run << " stayed after the window";
}

TEST_F(EditorCommandsTest, PasteIsRefusedInACutFolderAndItsChildrenButNotInASiblingWithALongerName)
{
    // "cutter" begins with the same letters as "cut" but is its sibling. A plain comparison of
    // prefixes would refuse it, so the check has to end at a folder boundary: "cut/inner" is
    // inside, "cutter" is not.
    for (const char* folder : {"data/cut", "data/cut/inner", "data/cutter"})
        ASSERT_EQ(::mkdir(Path(folder).c_str(), 0700), 0);
    CEditor& editor = Open();
    platform::ui::Pasteboard::General().ClearContents();
    EXPECT_FALSE(editor.CanPasteHere(Item::Folder(u"cutter"))) << "nothing to paste";
    platform::ui::Pasteboard::General().DeclareTypes({platform::ui::kStringPboardType});
    ASSERT_TRUE(platform::ui::Pasteboard::General().SetString("x"));
    // Two different questions: the clipboard does hold something that can be pasted somewhere, yet
    // a folder cannot take it. The next line must stay false although this one is true.
    ASSERT_TRUE(editor.IsPasteableDataInClipboard());
    EXPECT_FALSE(editor.CanPasteHere(Item::Folder(u"cutter"))) << "text is nothing to paste into a folder";
    // An item file on the clipboard can go anywhere but into what was cut.
    WriteFile("data/gift.qvp", "");
    // Declaring the types anew replaces the text put there before, so from here on the clipboard
    // offers files. This leaves the cut folder as the one reason for the refusals that follow.
    platform::ui::Pasteboard::General().DeclareTypes({platform::ui::kFilenamesPboardType});
    ASSERT_TRUE(platform::ui::Pasteboard::General().SetFilenames({Path("data/gift.qvp")}));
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
    // Type and mode together choose the image. For logins 0x100 gives 7 and the bookmark mode
    // 0x101 gives 9, but with 0x600 that last bit makes no difference and both give 10. The same
    // mode 0x100 gives an identity 6 and a safenote 5, and a type that is not known gives -2.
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
    // The three commands of the group share one segmented control, so the group's view is checked
    // and not three buttons. The tag of a segment is the id of its command, counted from segment
    // 0, and the width grows with the segments: 32 * 3 + 8 is 104.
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

/**
 * A login editor whose toolbar holds a delayed pop-up button (900300) over
 * three entries, a separator after the first, the third standing in for the
 * second when that cannot run; the first and third count their runs.
 */
class CMenuButtonPane : public CCopyingPane
{
public:
    using CCopyingPane::CCopyingPane;
    void Show() override
    {
        CCopyingPane::Show();
        // The toolbar belongs to the pane being shown, so a pane that is not the current one
        // leaves it alone. Below, the commands are added once, while the list is empty, because
        // Show can be called again; filling the toolbar is done every time.
        if (!m_pEditor || m_pEditor->GetCurrentDocumentPane() != this)
            return;
        if (m_CommandBar.m_arrCommands.GetCount() == 0) {
            CZotUICommandSet& bar = m_CommandBar;
            bar.UIBeginPopupMenu(101, -1, 0x100002, 0x200000);
            bar.UIBeginPopupMenu(900300, IDS_Editor_Toolbar_QuickAccess, 0x100002, 0x200000);
            // The command for the button comes into being with the begin call above, so its kind
            // can be changed only after that. The test expects this button to show its menu after
            // a delay.
            bar.UIGetCommandByID(900300)->m_nKind |= 0x8000;
            Add(900301, IDS_Editor_Toolbar_Logins).OnCommand(this, &CMenuButtonPane::OnCopyEntry);
            bar.UIAddSeparator();
            // This entry has no handler of its own. When it is disabled the entry turns into
            // 900303, and that command's handler is the one that runs.
            Add(900302, IDS_Editor_Toolbar_Identities).m_nAltID = 900303;
            Add(900303, IDS_Editor_Toolbar_Safenotes).OnCommand(this, &CMenuButtonPane::OnRenameEntry);
            bar.UIEndPopupMenu();
            bar.UIAddFlexibleSpace();
            bar.UIEndPopupMenu();
        }
        FillUpCommandBar();
    }
    void OnCopyEntry() { ++m_nCopies; }
    void OnRenameEntry() { ++m_nRenames; }

    int m_nCopies = 0;
    int m_nRenames = 0;

private:
    CUICommand& Add(int id, int textId) { return kvtest::editor::AddBarCommand(m_CommandBar, id, textId); }
};

TEST_F(EditorCommandsTest, ASubMenuOfTheCommandBarBecomesAPopUpButtonWhoseEntriesFollowTheirCommands)
{
    CEditor::SetDocumentPaneMaker([](CEditor* editor, CEditor::EnDocumentKind) {
        return std::make_unique<CMenuButtonPane>(editor);
    });
    Login(u"a");
    CEditor& editor = Open();
    editor.ShowItem(LoginItem(u"a"));
    auto& pane = *static_cast<CMenuButtonPane*>(editor.LoginEditor());
    // Confirms that the login editor is the current pane before relying on its toolbar, because
    // CMenuButtonPane::Show builds nothing for a pane that is not.
    ASSERT_EQ(editor.GetCurrentDocumentPane(), &pane);
    platform::ui::Toolbar* toolbar = editor.GetToolbar();
    ASSERT_EQ(toolbar->Identifier(), "QVEditor toolbar8");
    platform::ui::ToolbarItem* button = toolbar->ItemWithIdentifier("Menu900300");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->Tag(), 900300);
    EXPECT_EQ(button->Label(), "Quick Access");
    EXPECT_TRUE(button->ShowsMenuAfterDelay());
    EXPECT_EQ(toolbar->ItemWithIdentifier("900301"), nullptr) << "the entries are in the menu, not the bar";
    const std::shared_ptr<platform::ui::Menu> menu = button->GetMenu();
    ASSERT_NE(menu, nullptr);
    // The button and the editor's list of toolbar menus must share one menu object. If the button
    // had a copy, validating one would leave the entries of the other as they were.
    EXPECT_EQ(menu, editor.GetToolbarMenuGroup("Menu900300"));
    std::vector<std::string> entries;
    for (const auto& entry : menu->Items()) {
        entries.push_back(entry->IsSeparatorItem() ? "-" : entry->Title());
        if (entry->IsSeparatorItem())
            continue;
        // The entries all go to the delegate with the same action. What tells them apart on
        // arrival is the tag, which is why changing an entry's tag is enough to change the command
        // it runs.
        EXPECT_EQ(entry->Target(), &editor.ToolbarDelegate());
        EXPECT_EQ(entry->Action(), "onToolbarItem:");
    }
    EXPECT_EQ(entries, (std::vector<std::string>{"Logins", "-", "Identities", "Safenotes"}));

    // Validation: the first entry checked, the second unusable so that it becomes its alternate, and the
    // button is dressed from the alternate.
    editor.UISetState(900300, kZotUIStateShown);
    editor.UISetState(900301, kZotUIStateShown | kZotUIStateChecked);
    editor.UISetState(900302, kZotUIStateShown | kZotUIStateDisabled);
    editor.UISetState(900303, kZotUIStateShown);
    EXPECT_TRUE(editor.ToolbarDelegate().OnValidateVisibleItems(*toolbar));
    platform::ui::MenuItem* copy = menu->ItemAt(0);
    // Index 2 is the second command, since the separator holds index 1. It is created as
    // Identities, 900302, and is expected below as 900303.
    platform::ui::MenuItem* del = menu->ItemAt(2);
    EXPECT_FALSE(copy->IsHidden());
    EXPECT_TRUE(copy->IsEnabled());
    EXPECT_EQ(copy->State(), platform::ui::kOnState);
    EXPECT_EQ(del->Tag(), 900303) << "the alternate's id";
    EXPECT_TRUE(del->IsEnabled());
    EXPECT_FALSE(del->IsHidden());
    EXPECT_EQ(button->Label(), "Safenotes");

    // Choosing the entries runs the pane's commands by their tags.
    editor.ToolbarDelegate().OnToolbarItem(copy);
    editor.ToolbarDelegate().OnToolbarItem(del);
    EXPECT_EQ(pane.m_nCopies, 1);
    EXPECT_EQ(pane.m_nRenames, 1);

    // A command whose state does not show it hides its entry; one without the disabled bit is enabled again.
    editor.UISetState(900301, 0);
    editor.ToolbarDelegate().OnValidateVisibleItems(*toolbar);
    EXPECT_TRUE(copy->IsHidden());
    EXPECT_EQ(copy->State(), platform::ui::kOffState);
}

TEST_F(EditorCommandsTest, SyncProgressBelowATenthRunsWithoutEnd)
{
    QVToolbarSyncProgressView view;
    view.SetProgress(0);
    EXPECT_TRUE(view.Progress().IsIndeterminate());
    view.SetProgress(0.05);
    EXPECT_TRUE(view.Progress().IsIndeterminate());
    // Progress is given in percent, so 50 becomes the fraction 0.5. The value 0.05 is thus a
    // twentieth of one percent, not five percent, and still counts as having no measurable
    // progress.
    view.SetProgress(50);
    EXPECT_FALSE(view.Progress().IsIndeterminate());
    EXPECT_DOUBLE_EQ(view.Progress().Fraction(), 0.5);
}

/**
 * A login editor whose toolbar holds a group of two commands with tooltips
 * and no pictures, and the Sync button.
 */
class CGroupPane : public CCopyingPane
{
public:
    using CCopyingPane::CCopyingPane;
    void Show() override
    {
        CCopyingPane::Show();
        if (!m_pEditor || m_pEditor->GetCurrentDocumentPane() != this)
            return;
        // Filled once and shown at each call, as in CMenuButtonPane. The two commands inside the
        // group become segments of one control, while Sync is added after the group ends and so
        // gets a toolbar item and a view of its own.
        if (m_CommandBar.m_arrCommands.GetCount() == 0) {
            CZotUICommandSet& bar = m_CommandBar;
            bar.UIBeginPopupMenu(101, -1, 0x100002, 0x200000);
            bar.UIBeginCommandGroup(IDS_Editor_Toolbar_QuickAccess);
            Add(900401, IDS_Editor_Toolbar_Logins, IDS_Tray_Logoff_Tip);
            Add(900402, IDS_Tray_Sync, IDS_Tray_Sync_Tip);
            bar.UIEndCommandGroup();
            Add(33020, IDS_Tray_Sync, IDS_Tray_Sync_Tip);
            bar.UIEndPopupMenu();
        }
        FillUpCommandBar();
    }

private:
    CUICommand& Add(int id, int textId, int tipId) { return kvtest::editor::AddBarCommand(m_CommandBar, id, textId, tipId); }
};

TEST_F(EditorCommandsTest, GroupSegmentsKeepTheirNamesAndTakeTheirTooltipsWhenTheTextsAreRenewed)
{
    CEditor::SetDocumentPaneMaker([](CEditor* editor, CEditor::EnDocumentKind) {
        return std::make_unique<CGroupPane>(editor);
    });
    Login(u"a");
    CEditor& editor = Open();
    editor.ShowItem(LoginItem(u"a"));
    platform::ui::Toolbar* toolbar = editor.GetToolbar();
    ASSERT_EQ(toolbar->Identifier(), "QVEditor toolbar8");
    std::shared_ptr<platform::ui::SegmentedControl> control;
    // The items are searched by type instead of by identifier. If there were several groups the
    // last would be taken; this pane adds one, and the count of two segments below confirms that
    // it is the right one.
    for (const auto& item : toolbar->Items())
        if (auto* group = dynamic_cast<platform::ui::ToolbarItemGroup*>(item.get()))
            control = std::dynamic_pointer_cast<platform::ui::SegmentedControl>(group->GetView());
    ASSERT_NE(control, nullptr) << "no group on the login toolbar";
    ASSERT_EQ(control->SegmentCount(), 2);
    const std::string logins = U8(CLocalizedString(IDS_Editor_Toolbar_Logins));
    const std::string sync = U8(CLocalizedString(IDS_Tray_Sync));
    const std::string logoffTip = U8(CLocalizedString(IDS_Tray_Logoff_Tip));
    const std::string syncTip = U8(CLocalizedString(IDS_Tray_Sync_Tip));
    // Without these two checks a tooltip that was lost could equal an expected text that is empty
    // too, and the comparison would pass.
    ASSERT_FALSE(logoffTip.empty());
    ASSERT_FALSE(syncTip.empty());
    // Run once after the toolbar is made and once after the texts are renewed, so both paths have
    // to give the same labels and tooltips.
    auto expectTexts = [&](const char* when) {
        SCOPED_TRACE(when);
        EXPECT_EQ(control->LabelOf(0), logins);
        EXPECT_EQ(control->LabelOf(1), sync);
        EXPECT_EQ(control->ToolTipOf(0), logoffTip);
        EXPECT_EQ(control->ToolTipOf(1), syncTip);
    };
    expectTexts("made");
    // Texts left from another language are renewed, none emptied.
    for (long segment : {0L, 1L}) {
        // Wrong texts are put in first so that a renewal which does nothing, or skips the
        // tooltips, is noticed.
        control->SetLabel("stale", segment);
        control->SetToolTip("stale", segment);
    }
    editor.LocalizeToolbars();
    expectTexts("renewed");
}

TEST_F(EditorCommandsTest, APressedSyncButtonDarkensItsIconAndAChangeOfPressValidatesTheButton)
{
    // A 2 x 1 icon: one red point and one clear.
    auto icon = std::make_shared<platform::ui::Image>(2, 1, std::vector<std::uint8_t>{200, 40, 20, 255, 0, 0, 0, 0});
    // The view draws into whatever context is on top of the stack, so a recording one is pushed
    // for the call and its operations are returned. Push and Pop must stay paired, because the
    // context is a local that ends with the lambda.
    auto draw = [](QVToolbarSyncProgressView& view) {
        platform::ui::DisplayList list;
        platform::ui::GraphicsContext context(list);
        platform::ui::GraphicsContext::Push(context);
        view.DrawRect(view.Bounds());
        platform::ui::GraphicsContext::Pop();
        return list;
    };
    {
        QVToolbarSyncProgressView view;
        view.SetImage(icon);
        // Pressing halves the colours and leaves the opacity: 200, 40, 20, 255 becomes 100, 20,
        // 10, 255. Being disabled comes before being pressed: the third row keeps the plain
        // colours and is drawn at half strength like the fourth.
        struct Case { bool pressed, enabled; std::vector<std::uint8_t> rgba; double fraction; };
        const Case cases[] = {{false, true, {200, 40, 20, 255, 0, 0, 0, 0}, 1.0},
                              {true, true, {100, 20, 10, 255, 0, 0, 0, 0}, 1.0},
                              {true, false, {200, 40, 20, 255, 0, 0, 0, 0}, 0.5},
                              {false, false, {200, 40, 20, 255, 0, 0, 0, 0}, 0.5}};
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.pressed ? "pressed" : "up") + (c.enabled ? " enabled" : " disabled"));
            view.SetEnabled(c.enabled);
            view.SetPressed(c.pressed);
            const platform::ui::DisplayList list = draw(view);
            ASSERT_EQ(list.ops.size(), 1u) << "only the icon is drawn: no square over it";
            const platform::ui::DrawOp& op = list.ops[0];
            ASSERT_EQ(op.kind, platform::ui::DrawOp::Kind::Image);
            ASSERT_NE(op.image, nullptr);
            EXPECT_EQ(op.image->Rgba(), c.rgba);
            EXPECT_EQ(op.rect, (platform::ui::Rect{{4, 0}, {32, 32}}));
            EXPECT_DOUBLE_EQ(op.fraction, c.fraction);
        }
    }

    // On the toolbar, pressing and letting go read the command's state again at once.
    CEditor::SetDocumentPaneMaker([](CEditor* editor, CEditor::EnDocumentKind) {
        return std::make_unique<CGroupPane>(editor);
    });
    Login(u"a");
    CEditor& editor = Open();
    editor.ShowItem(LoginItem(u"a"));
    platform::ui::ToolbarItem* item = editor.GetToolbar()->ItemWithIdentifier("33020");
    ASSERT_NE(item, nullptr);
    auto view = std::dynamic_pointer_cast<QVToolbarSyncProgressView>(item->GetView());
    ASSERT_NE(view, nullptr);
    editor.UISetState(33020, kZotUIStateShown);
    // One validation sets the starting point with the button enabled. After that the state is
    // changed without validating again, so the item can follow it only if the change of press
    // itself reads the state.
    editor.ToolbarDelegate().OnValidateVisibleItems(*editor.GetToolbar());
    ASSERT_TRUE(item->IsEnabled());
    editor.UISetState(33020, kZotUIStateShown | kZotUIStateDisabled);
    view->SetPressed(true);
    EXPECT_FALSE(item->IsEnabled());
    EXPECT_FALSE(view->IsEnabled());
    editor.UISetState(33020, kZotUIStateShown);
    view->SetPressed(false);
    EXPECT_TRUE(item->IsEnabled());
    EXPECT_TRUE(view->IsEnabled());
}

/** Answers every menu by noting where it opened, choosing nothing. */
struct MenuPlaceUser : platform::ui::ScriptedResponder
{
    // Returning null closes the menu without a choice, so no command runs. The place is read here,
    // while the menu is being answered, because this is the moment the position is known.
    platform::ui::MenuItem* MenuChoice(platform::ui::Menu& menu) override
    {
        places.push_back(menu.LastPopUpLocation());
        return nullptr;
    }
    std::vector<platform::ui::Point> places;
};

TEST_F(EditorCommandsTest, AnItemsContextMenuFromTheKeyboardOpensJustRightOfAndBelowThePoint)
{
    Login(u"a");
    CEditor& editor = OpenWindow();
    Select({LoginItem(u"a")});
    auto user = std::make_shared<MenuPlaceUser>();
    platform::ui::Application& app = platform::ui::Application::Shared();
    app.SetScript(user);
    platform::ui::Window* window = editor.GetWindow();
    ASSERT_NE(window, nullptr);
    // The menu key: an event without a place of its own.
    app.PostEvent(platform::ui::Event::Key(platform::ui::EventType::KeyDown, window, ""));
    // Taking the event out of the queue makes the key press the latest event the application has
    // handled, which is what the menu code then finds instead of a mouse click. The time limit is
    // now, so the call does not wait.
    ASSERT_TRUE(app.NextEvent(platform::ui::kAnyEventMask, app.Loop().GetClock().Now(), platform::kDefaultMode));
    editor.ShowItemContextMenu(ZotPoint(40, 300));
    // The script is taken out before the assertions. The application object is shared between
    // tests, and an assertion that fails would leave the test before any later clean-up.
    app.SetScript(nullptr);
    ASSERT_EQ(user->places.size(), 1u);
    // Window coordinates grow upwards: below the point is a smaller y.
    const platform::ui::Point expected = window->ConvertPointToScreen(platform::ui::Point{42, 298});
    EXPECT_DOUBLE_EQ(user->places[0].x, expected.x);
    EXPECT_DOUBLE_EQ(user->places[0].y, expected.y);
}

TEST_F(EditorCommandsTest, HiddenEntriesGoWithTheirSeparatorsAndForeignActionsStay)
{
    CEditor& editor = Open();
    auto menu = std::make_shared<platform::ui::Menu>("m");
    // The action "onCommand:" marks an entry as one of the window's own. The delegate sets itself
    // as the target of these and applies their states, and it leaves an entry with another action
    // alone.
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
    // In order: the leading separator goes, the shown entry and the separator after it stay, the
    // hidden command goes, the separator behind it would now stand next to another and goes, the
    // foreign entry stays, and the last separator has nothing after it and goes.
    EXPECT_EQ(hidden, (std::vector<bool>{true, false, false, true, true, false, true}));
    EXPECT_EQ(foreign->Target(), nullptr);
    EXPECT_EQ(menu->ItemAt(1)->Target(), &delegate);
    EXPECT_TRUE(menu->ItemAt(1)->IsEnabled());
}

TEST_F(EditorCommandsTest, CopyHomeAsksOnceYesOverwritesNoCopiesUnderAFreeNameCancelDoesNothing)
{
    ASSERT_EQ(::mkdir(Path("elsewhere").c_str(), 0700), 0);
    struct Case
    {
        const char* name;
        const char16_t* item;
        bool clash;     // a login of the name is in the data folder already
        int answer;     // to the overwrite question
        std::vector<std::string> copied;
    };
    const Case cases[] = {
        {"Yes overwrites", u"one", true, QV_IDYES, {"one"}},
        // "two.org - Copy1" is taken: the copy takes the next free name, dot and all.
        {"No copies under a free name", u"two.org", true, QV_IDNO, {"two.org - Copy2"}},
        {"Cancel does nothing", u"three", true, QV_IDCANCEL, {}},
        {"no clash asks nothing", u"four", false, 0, {"four"}},
    };
    Login(u"two.org - Copy1");
    for (const Case& c : cases) {
        if (c.clash)
            Login(c.item);
        // The outside item: another login's file under the same name in a folder of its own.
        CStringW err;
        // The login is created in the data folder and its file then moved out. Its address, user
        // and password differ from those of the home login, so comparing bytes later tells which
        // of the two a file came from. It has to be moved in each turn because the next one
        // creates "source" again.
        ASSERT_TRUE(g_Settings.CreateNewPasscard(CQvObjectName(u"source", QVTYPE_PASSCARD, 0x100), m_folder,
                                                 u"https://elsewhere.example/", u"other", u"pw2", CStringW(), false,
                                                 false, CStringW(), err))
            << U8(err);
        const std::string outside = Path("elsewhere/" + U8(c.item) + ".qvp");
        ASSERT_EQ(::rename(Path("data/source.qvp").c_str(), outside.c_str()), 0);
    }
    CEditor& editor = Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string home = Path("data/" + U8(c.item) + ".qvp");
        const std::string outside = Path("elsewhere/" + U8(c.item) + ".qvp");
        // Taken before the command, to prove afterwards that No and Cancel leave the home login
        // byte for byte as it was. For the case without a clash there is no such file yet and this
        // is empty.
        const std::string homeBefore = ReadBytes(home);
        editor.ShowItem(Item(CQvObjectName(WPath("elsewhere/" + U8(c.item)), QVTYPE_PASSCARD, 0x100)));
        ASSERT_EQ(editor.GetCurrentDocumentPane(), editor.LoginEditor());
        Logins().m_Copied.clear();
        m_prompts.m_calls.clear();
        if (c.answer)
            m_prompts.QueueBox(c.answer);
        editor.OnCopyHome();
        // A clash brings one box and no more, whatever the answer. The copy under a free name and
        // the cancelled copy must not ask a second question.
        EXPECT_EQ(Boxes(), c.clash ? 1 : 0) << "asked once at most";
        if (c.clash) {
            EXPECT_EQ(U8(m_prompts.m_calls.front().box.text),
                      "Login '" + U8(c.item) + "' already exists. Do you want to overwrite it?");
        }
        EXPECT_EQ(Logins().m_Copied, c.copied);
        // True after Yes and also where no login was in the way. In both the home file then equals
        // the outside one, while after No or Cancel the two still differ.
        const bool overwritten = c.answer == QV_IDYES || !c.clash;
        EXPECT_EQ(ReadBytes(home) == ReadBytes(outside), overwritten);
        if (!overwritten) {
            EXPECT_EQ(ReadBytes(home), homeBefore);
        }
        if (!c.copied.empty()) {
            // Checked under the name the pane was really given, so for the No answer this looks at
            // "two.org - Copy2" and not at the login that was already there.
            EXPECT_EQ(ReadBytes(Path("data/" + c.copied[0] + ".qvp")), ReadBytes(outside));
            CQvEditorItem shown;
            ASSERT_TRUE(editor.GetCurrentDocumentItem(shown));
            EXPECT_EQ(U8(shown.GetName()), c.copied[0]) << "the copy is shown";
        }
    }
    // Cancel must not be taken for No: besides leaving the home login alone, it leaves no copy
    // under another name.
    EXPECT_NE(::access(Path("data/three - Copy1.qvp").c_str(), F_OK), 0);
}

TEST_F(EditorCommandsTest, ProtectAllIsOfferedWhileSomeItemWouldChangeAndProtectsTheItemsInsideAFolder)
{
    // The session's password is the one the protected logins are made with. Protect All can then
    // work without asking, which the count of boxes checks further down.
    g_pSharedData->SetMasterPassword(u"Alpha-pass-1");
    ASSERT_EQ(::mkdir(Path("data/f").c_str(), 0700), 0);
    Login(u"p1", false, u"Alpha-pass-1");
    Login(u"p2", false, u"Alpha-pass-1");
    Login(u"u1");
    Login(u"f/in");
    Identity(u"me");
    CEditor& editor = Open();
    const Item identity(CQvObjectName(u"me", QVTYPE_IDENTITY, 0x100));
    struct Case
    {
        const char* name;
        std::vector<Item> selected;
        bool protect, unprotect;
    };
    // The two answers are independent: each is true when at least one item would change in that
    // direction. A protected login with an unprotected identity gives true for both, protected
    // logins alone leave just unprotecting, and a folder is judged by the login inside it.
    const Case cases[] = {
        {"protected logins only", {LoginItem(u"p1"), LoginItem(u"p2")}, false, true},
        {"one identity makes protecting possible", {LoginItem(u"p1"), identity}, true, true},
        {"an unprotected login", {LoginItem(u"u1")}, true, false},
        {"an identity alone", {identity}, true, false},
        {"a folder counts the items inside", {Item::Folder(u"f")}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Select(c.selected);
        EXPECT_EQ(editor.IsProtectionPossible(true), c.protect);
        EXPECT_EQ(editor.IsProtectionPossible(false), c.unprotect);
    }

    // Protect All over the folder protects the login inside; then only Unprotect All is left.
    Select({Item::Folder(u"f")});
    editor.OnProtectAll();
    bool isProtected = false;
    // Asks the settings and not the window, so the protection must have reached the stored login.
    ASSERT_TRUE(g_Settings.GetPasscardProtected(CQvObjectName(u"f/in", QVTYPE_PASSCARD, 0x100), isProtected));
    EXPECT_TRUE(isProtected);
    EXPECT_FALSE(editor.IsProtectionPossible(true));
    EXPECT_TRUE(editor.IsProtectionPossible(false));
    // The menu of an empty folder ends with Paste, 35352, as the context-menu test shows. Here a
    // separator and Unprotect All, 32813, follow it, and Protect All is absent because the one
    // login inside is protected already.
    EXPECT_EQ(MenuTags(Item::Folder(u"f")), (std::vector<long>{35368, 33025, 33027, 0, 35352, 0, 32813}));
    EXPECT_EQ(Boxes(), 0) << "the session's password protects without asking";

    // The answers follow another program's change under the same selection: with every protected login
    // gone from the folder, the home item has nothing left to unprotect.
    Select({Item::Home()});
    EXPECT_TRUE(editor.IsProtectionPossible(true));
    EXPECT_TRUE(editor.IsProtectionPossible(false));
    for (const char* gone : {"data/p1.qvp", "data/p2.qvp", "data/f/in.qvp"})
        ASSERT_EQ(::unlink(Path(gone).c_str()), 0) << gone;
    // The files were removed behind the settings' back, as another program would do it. The new
    // time stamp makes the change noticeable and the next call reads the data. The selection is
    // not made again, so an answer remembered for the same selection would be out of date; the
    // login u1 and the identity are what is left.
    QvBumpDataTimeStamp();
    g_Settings.EnsureUptodate();
    EXPECT_TRUE(editor.IsProtectionPossible(true));
    EXPECT_FALSE(editor.IsProtectionPossible(false));
}

TEST_F(EditorCommandsTest, ACloneWaitsInRenameBesideItsOriginal)
{
    Login(u"c");
    CEditor& editor = OpenWindow();
    Select({LoginItem(u"c")});
    editor.OnClone();
    EXPECT_TRUE(g_Settings.DoesObjectExist(CQvObjectName(u"c Copy 0", QVTYPE_PASSCARD, 0x100)))
        << "the clone is beside its original";
    // The edited row is negative while nothing is being renamed. The name of that row is then
    // compared, because rename mode on the original instead of the clone would pass the check of
    // the row number.
    ZotOutlineView* outline = editor.Navigator().TreeView()->OutlineView();
    const long row = outline->EditedRow();
    ASSERT_GE(row, 0) << "no row in rename";
    auto* node = static_cast<CQvDataProviderItem*>(editor.Navigator().TreeView()->GetItemAtRow(int(row)));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(U8(node->GetItemName()), "c Copy 0");
}

TEST_F(EditorCommandsTest, RenamesAreCutToWholeCharactersAndRefusalsNameTheType)
{
    Login(u"a");
    ASSERT_EQ(::mkdir(Path("data/f").c_str(), 0700), 0);
    CEditor& editor = Open();
    auto repeat = [](const char16_t* unit, int n) {
        CStringW text;
        for (int i = 0; i < n; ++i)
            text += unit;
        return text;
    };
    struct Cut
    {
        const char* name;
        bool folder;
        CStringW typed;
        std::size_t bytes; // of the name kept, in UTF-8
    };
    // A file name can take 255 bytes, and the four of ".qvp" leave a login 251. Whole characters
    // must fit: 125 of two bytes make 250, 83 of three make 249, 62 of four make 248. A folder has
    // no extension, so 127 of two bytes make 254 and 85 of three make 255.
    const Cut cuts[] = {
        {"login, one byte each", false, repeat(u"a", 300), 251},
        {"login, two bytes each: 250, not half a character", false, repeat(u"\u00e9", 130), 250},
        {"login, three bytes each", false, repeat(u"\u20ac", 90), 249},
        {"login, four bytes each (a pair of UTF-16 units)", false, repeat(u"\U0001F600", 70), 248},
        {"folder, two bytes each", true, repeat(u"\u00e9", 130), 254},
        {"folder, three bytes each: exactly 255", true, repeat(u"\u20ac", 90), 255},
    };
    // Each case really renames the item, so the next one has to start from the name the last one
    // left. Using the first names throughout would look for items that no longer exist.
    CStringW current = u"a";
    CStringW folder = u"f";
    for (const Cut& c : cuts) {
        SCOPED_TRACE(c.name);
        CStringW newName, err;
        const Item item = c.folder ? Item::Folder(folder) : LoginItem(current);
        ASSERT_TRUE(editor.OnItemRename(nullptr, item, newName, c.typed, err)) << U8(err);
        const std::string kept = U8(newName);
        EXPECT_EQ(kept.size(), c.bytes);
        // The kept name must be the beginning of the typed one, not merely have the right length.
        EXPECT_EQ(U8(c.typed).compare(0, kept.size(), kept), 0) << "a cut of what was typed";
        if (c.folder) {
            EXPECT_TRUE(std::filesystem::is_directory(Path("data/" + kept)));
            folder = newName;
        } else {
            EXPECT_TRUE(g_Settings.DoesObjectExist(CQvObjectName(newName, QVTYPE_PASSCARD, 0x100)));
            current = newName;
        }
    }
    EXPECT_EQ(Boxes(), 0);

    const std::string tail = " cannot be empty and it cannot contain characters \\ / : * ? \" < > |";
    struct Refusal
    {
        Item item;
        const char16_t* typed;
        std::string text;
    };
    // The first word of each text follows the type and the mode together: 0x101 turns Login into
    // Bookmark and 0x200 turns Identity into Contact. A name of spaces counts as empty, and a tab
    // is refused although the message does not list it. Most of these items have no file, as the
    // name is checked first.
    const Refusal refusals[] = {
        {LoginItem(current), u"   ", "Login name '   '" + tail},
        {LoginItem(u"m", 0x101), u".hidden", "Bookmark name '.hidden'" + tail},
        {Item(CQvObjectName(u"n", QVTYPE_SAFENOTE, 0x100)), u"a:b", "Safenote name 'a:b'" + tail},
        {Item(CQvObjectName(u"i", QVTYPE_IDENTITY, 0x100)), u"a|b", "Identity name 'a|b'" + tail},
        {Item(CQvObjectName(u"k", QVTYPE_IDENTITY, 0x200)), u"a\tb", "Contact name 'a\tb'" + tail},
        {Item::Folder(folder), u"x/y", "Folder name 'x/y'" + tail},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.text);
        CStringW newName, err;
        m_prompts.m_calls.clear();
        EXPECT_FALSE(editor.OnItemRename(nullptr, r.item, newName, r.typed, err));
        ASSERT_EQ(Boxes(), 1);
        EXPECT_EQ(U8(m_prompts.m_calls.back().box.text), r.text);
    }
    EXPECT_TRUE(g_Settings.DoesObjectExist(CQvObjectName(current, QVTYPE_PASSCARD, 0x100))) << "the name stays";

    // The data model refuses: the box names the type and the old name, then gives the model's reason.
    Login(u"b");
    Refresh();
    CStringW newName, err;
    m_prompts.m_calls.clear();
    // The new name passes the check of its text but belongs to another login, so the refusal comes
    // from the settings. The reason is both shown in the box and handed back in err, and the two
    // must agree.
    EXPECT_FALSE(editor.OnItemRename(nullptr, LoginItem(u"b"), newName, current, err));
    ASSERT_EQ(Boxes(), 1);
    EXPECT_EQ(U8(m_prompts.m_calls.back().box.text), "Cannot rename Login 'b': " + U8(err));
    EXPECT_FALSE(err.IsEmpty());
}

TEST_F(EditorCommandsTest, DeletingAMultiStepEntryPointAsksAboutItsOtherStepsOnlyWhenSomeAreLeftOut)
{
    // Writes one step of a login as a file, joined to the others by ids. The test makes a chain in
    // which A names B as following, B names C as following and A as preceding, and C names B as
    // preceding. A has nothing before it, and this makes it the entry point.
    auto step = [&](const char16_t* name, const char16_t* id, std::initializer_list<const char16_t*> after,
                    std::initializer_list<const char16_t*> before) {
        CPasscard pc;
        pc.m_sMatchURL = CStringW(u"https://bank.example/") + name;
        pc.m_sGotoURL = pc.m_sMatchURL;
        pc.AddField(u"user", u"alice", QvFieldText, 0);
        pc.SetPasscardID(id);
        for (const char16_t* a : after)
            pc.AddPasscardAfter(a);
        for (const char16_t* b : before)
            pc.AddPasscardBefore(b);
        CStringW err;
        ASSERT_TRUE(pc.StorePasscard(WPath("data/" + U8(name) + ".qvp"), 0, err)) << U8(err);
    };
    // The list in the question holds the entry point itself as well as the steps reached from it.
    // C is named although A does not refer to it directly, so the links have to be followed to the
    // end.
    const std::string question =
        "Passcard 'A' is an entry point of multistep login.\nDo you want to delete all other steps of this login "
        "too?\n\nThe following passcards will be deleted if you select 'Yes':\n\nA\nB\nC\n\n\nIf you select 'No' then "
        "only passcard 'A' will be deleted";
    struct Case
    {
        const char* name;
        std::vector<const char16_t*> selected;
        int answer; // to the multi-step question; 0: none asked
        std::vector<std::string> left;
    };
    const Case cases[] = {
        {"Yes takes the other steps", {u"A"}, QV_IDYES, {}},
        {"No deletes the entry point alone", {u"A"}, QV_IDNO, {"B", "C"}},
        {"Cancel deletes the entry point alone", {u"A"}, QV_IDCANCEL, {"B", "C"}},
        {"every step chosen asks nothing", {u"A", u"B", u"C"}, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        step(u"A", u"id-a", {u"id-b"}, {});
        step(u"B", u"id-b", {u"id-c"}, {u"id-a"});
        step(u"C", u"id-c", {}, {u"id-b"});
        // The editor of the last turn goes before the new one is made, since Open would otherwise
        // build the new editor while the old one still exists.
        m_editor.reset();
        CEditor& editor = Open();
        std::vector<Item> selected;
        for (const char16_t* name : c.selected)
            selected.push_back(LoginItem(name));
        Select(selected);
        m_prompts.m_calls.clear();
        if (c.answer)
            m_prompts.QueueBox(c.answer);
        // Queued after the answer to the multi-step question because the boxes come up in that
        // order. Swapping the two would give the answer for one question to the other.
        m_prompts.QueueBoxPress(0); // the confirmation of the deletion
        std::vector<Item> deleted;
        editor.DeleteSelection(editor.GetFocusedSelection(), deleted);
        ASSERT_EQ(Boxes(), c.answer ? 2 : 1);
        if (c.answer) {
            EXPECT_EQ(U8(m_prompts.m_calls.front().box.text), question);
        }
        EXPECT_FALSE(std::filesystem::exists(Path("data/A.qvp"))) << "the entry point goes in every case";
        std::vector<std::string> left;
        for (const char* name : {"A", "B", "C"})
            if (std::filesystem::exists(Path(std::string("data/") + name + ".qvp")))
                left.push_back(name);
        EXPECT_EQ(left, c.left);
        // The deleted items must include the steps added by Yes and not just the chosen one: Yes
        // reports three, while No and Cancel report one and leave B and C.
        EXPECT_EQ(deleted.size(), 3 - c.left.size());
        // Removes the steps that survived, so the next turn begins with the same three new files.
        for (const std::string& name : left)
            std::filesystem::remove(Path("data/" + name + ".qvp"));
    }
}

/** A selection of items in the order given (the navigator hands out its rows top to bottom); the last is current. */
class ListedSelection : public CQvItemSelection
{
public:
    explicit ListedSelection(std::vector<Item> items) : m_Items(std::move(items)) {}
    bool GetCurrentItem(Item& item, CQvItemDisplayInfo*) override
    {
        if (m_Items.empty())
            return false;
        item = m_Items.back();
        return true;
    }
    int GetSelectedItemsCount() override { return int(m_Items.size()); }
    // An index outside the list gives false and leaves the item as it was. The display information
    // is not filled in, so this selection suits code that needs the items alone.
    bool GetSelectedItem(int index, Item& item, CQvItemDisplayInfo*) override
    {
        if (index < 0 || index >= int(m_Items.size()))
            return false;
        item = m_Items[size_t(index)];
        return true;
    }

private:
    std::vector<Item> m_Items;
};

TEST_F(EditorCommandsTest, DeletingAFolderWithItemsInsideItListsOnlyTheFolderInEitherOrder)
{
    struct Case
    {
        const char* name;
        std::vector<Item> selected; // the last one is the current one
        std::string question;
        std::vector<std::string> deleted;
    };
    const std::string onlyTheFolder = "Do you want to delete 1 Folder:\nf ?";
    // Whatever lies inside a selected folder is dropped from the question and from the list of
    // deleted items, wherever it stands in the order. The word for the kind follows the first item
    // that remains: with top before f it is "2 Login", with f before top "2 Folder".
    const Case cases[] = {
        {"the folder first", {Item::Folder(u"f"), LoginItem(u"f/in")}, onlyTheFolder, {"f"}},
        {"the folder last", {LoginItem(u"f/in"), Item::Folder(u"f")}, onlyTheFolder, {"f"}},
        {"a sub-folder and a login inside, then the folder",
         {Item::Folder(u"f/sub"), LoginItem(u"f/sub/deep"), LoginItem(u"f/in"), Item::Folder(u"f")},
         onlyTheFolder,
         {"f"}},
        {"an item beside the folder stays listed",
         {LoginItem(u"f/in"), LoginItem(u"top"), Item::Folder(u"f")},
         "Do you want to delete 2 Login:\ntop\nf ?",
         {"top", "f"}},
        {"the same, the folder first",
         {Item::Folder(u"f"), LoginItem(u"f/in"), LoginItem(u"top")},
         "Do you want to delete 2 Folder:\nf\ntop ?",
         {"f", "top"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::mkdir(Path("data/f").c_str(), 0700);
        ::mkdir(Path("data/f/sub").c_str(), 0700);
        // Makes just the logins that are missing. The ones inside the folder go in every turn,
        // whereas top survives the first three, and creating it again would clash with the one
        // still there.
        for (const char16_t* name : {u"f/in", u"f/sub/deep", u"top"})
            if (!g_Settings.DoesObjectExist(CQvObjectName(name, QVTYPE_PASSCARD, 0x100)))
                Login(name);
        m_editor.reset();
        CEditor& editor = Open();
        ListedSelection selection(c.selected);
        m_prompts.m_calls.clear();
        m_prompts.QueueBoxPress(0); // OK
        std::vector<Item> deleted;
        editor.DeleteSelection(&selection, deleted);
        // Deleting f/in after its folder had gone, or trying it twice, would bring up an error as
        // a second box.
        ASSERT_EQ(Boxes(), 1) << "one question, no error";
        EXPECT_EQ(U8(m_prompts.m_calls.front().box.text), c.question);
        std::vector<std::string> names;
        for (const Item& item : deleted)
            names.push_back(U8(item.GetName()));
        EXPECT_EQ(names, c.deleted);
        EXPECT_FALSE(std::filesystem::exists(Path("data/f")));
        EXPECT_EQ(std::filesystem::exists(Path("data/top.qvp")), c.deleted.size() == 1);
        // The files have gone, so the data is read again before the next turn asks which logins
        // exist.
        Refresh();
    }
}

TEST_F(EditorCommandsTest, TheMailTypeIsTheSelectionsOneTypeOrNone)
{
    ASSERT_EQ(::mkdir(Path("data/notes").c_str(), 0700), 0);
    Login(u"l1");
    Login(u"l2");
    Login(u"mark", true);
    Note(u"notes/n1");
    Note(u"notes/n2");
    Identity(u"me");
    Identity(u"friend", 0x200);
    CEditor& editor = Open();
    const Item me(CQvObjectName(u"me", QVTYPE_IDENTITY, 0x100));
    const Item friendItem(CQvObjectName(u"friend", QVTYPE_IDENTITY, 0x200));
    struct Case
    {
        const char* name;
        std::vector<Item> selected;
        int32_t type;
    };
    // The type is compared without the mode, so a bookmark goes with logins and a contact with
    // identities. A folder counts as the items inside it, and two different types give 0.
    const Case cases[] = {
        {"logins", {LoginItem(u"l1"), LoginItem(u"l2")}, QVTYPE_PASSCARD},
        {"a login and a bookmark", {LoginItem(u"l1"), LoginItem(u"mark", 0x101)}, QVTYPE_PASSCARD},
        {"a folder of safenotes", {Item::Folder(u"notes")}, QVTYPE_SAFENOTE},
        {"an identity and a contact", {me, friendItem}, QVTYPE_IDENTITY},
        {"a login and an identity", {LoginItem(u"l1"), me}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Select(c.selected);
        // Starts at a value that is not an expected result, so the 0 for a mixed selection has to
        // be written by the call.
        int32_t type = -1;
        EXPECT_GE(editor.PreparePrintAndEmail(0, type), 0);
        EXPECT_EQ(type, c.type);
    }
    EXPECT_EQ(Boxes(), 0);
}

TEST_F(EditorCommandsTest, SyncAsksForTheMasterPasswordOnlyWithoutOne)
{
    auto user = std::make_shared<CancellingUser>();
    platform::ui::Application::Shared().SetScript(user);
    struct Case
    {
        const char* name;
        bool protectedData;
        bool loggedOn;
        std::vector<std::string> titles;
    };
    // The order matters. The first case needs data without a protected item; the second makes the
    // login "p", and the third finds it still there and differs only in being logged on.
    const Case cases[] = {
        {"nothing protected: a new master password", false, false, {"Set Master Password - Kelvanor"}},
        {"protected items: the master password", true, false, {"Kelvanor Master Password"}},
        {"logged on: no question", true, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.protectedData && !g_Settings.DoesObjectExist(CQvObjectName(u"p", QVTYPE_PASSCARD, 0x100))) {
            Login(u"p", false, u"Alpha-pass-1");
            Refresh();
        }
        g_pSharedData->SetMasterPassword(c.loggedOn ? u"Alpha-pass-1" : u"");
        ASSERT_EQ(QVMacSettings::sharedInstance().isMasterPasswordEntered(), c.loggedOn);
        // One editor serves the three turns. It has to notice the new protected login and the
        // changed password by itself, since it is not opened again.
        if (!m_editor)
            Open();
        user->titles.clear();
        m_editor->OnSyncNow();
        EXPECT_EQ(user->titles, c.titles);
    }
    // The responder belongs to this test while the application is shared, so it is taken out again
    // at the end.
    platform::ui::Application::Shared().SetScript(nullptr);
}

TEST_F(EditorCommandsTest, LogOffUnloadsAProtectedDocumentAndKeepsAnUnprotectedOne)
{
    Login(u"x");
    CEditor& editor = Open();
    for (const bool isProtected : {false, true}) {
        SCOPED_TRACE(isProtected ? "protected" : "unprotected");
        // The log-off of the turn before has cleared the password, so it is entered again before
        // the item is shown.
        g_pSharedData->SetMasterPassword(u"Alpha-pass-1");
        editor.ShowItem(LoginItem(u"x"));
        ASSERT_TRUE(Logins().IsLoaded());
        // Set after the item has loaded. The count is then taken anew, so that just the unloading
        // done by the log-off is measured.
        Logins().m_bProtected = isProtected;
        const int unloads = Logins().m_nUnloads;
        editor.OnLogoff();
        EXPECT_FALSE(QVMacSettings::sharedInstance().isMasterPasswordEntered());
        EXPECT_EQ(Logins().m_nUnloads > unloads, isProtected);
        // For the protected item the password pane takes the place of the document. The
        // unprotected one stays on show, although the session has lost its password in both turns.
        EXPECT_EQ(editor.GetRightPane() == &editor.PasswordPane(), isProtected) << "the password is asked again";
    }
}

TEST_F(EditorCommandsTest, TheSplitterSpacerEndsWhereTheDocumentPaneBegins)
{
    CEditor& editor = Open();
    QvEditorToolbarDelegate& delegate = editor.ToolbarDelegate();
    platform::ui::Toolbar* toolbar = editor.GetToolbar();
    delegate.onSetDocument(toolbar);
    platform::ui::ToolbarItem* spacer = toolbar->ItemWithIdentifier("QVEditor splitter");
    ASSERT_NE(spacer, nullptr);
    const double left = spacer->Frame().origin.x;
    for (const int x : {250, 120, 0}) {
        SCOPED_TRACE(x);
        delegate.onSplitterSetPos(x);
        EXPECT_EQ(delegate.SplitterPos(), x);
        // The spacer fills the gap between its own left edge and the splitter: if it began at 80,
        // a splitter at 250 would give 170. A splitter to the left of the spacer would give a
        // negative width, which is cut to 0. The minimum stays 0 so that the toolbar can still
        // shrink it.
        EXPECT_DOUBLE_EQ(spacer->MaxSize().width, std::max(0.0, x - left));
        EXPECT_DOUBLE_EQ(spacer->MinSize().width, 0);
    }
}

TEST_F(EditorCommandsTest, AHiddenCommandIsShownAsItsAlternateAndTheCommandKeyShowsTheHiddenEntries)
{
    CEditor& editor = OpenWindow();
    // A toolbar command whose state hides it, with an alternate that is shown.
    CZotUICommandSet::CUICommand* logoff = editor.CommandBarSet().UIGetCommandByID(32824);
    ASSERT_NE(logoff, nullptr);
    // The alternate is given by hand for this test. With the command's own state at 0 the toolbar
    // item takes over the tag, label and state of 60001 instead of disappearing.
    logoff->m_nAltID = 60001;
    platform::ui::Toolbar* toolbar = editor.GetToolbar();
    platform::ui::ToolbarItem* item = toolbar->ItemWithIdentifier("32824");
    ASSERT_NE(item, nullptr);
    editor.UISetState(32824, 0);
    editor.UISetState(60001, kZotUIStateShown);
    ASSERT_TRUE(editor.ToolbarDelegate().ValidateItem(*item, *toolbar, false));
    EXPECT_EQ(item->Tag(), 60001);
    EXPECT_EQ(item->Label(), "Logins");
    EXPECT_TRUE(item->IsEnabled());

    // The Command key held while a menu opens shows Uninstall and Reinstall Plug-ins.
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held ? "Command held" : "no Command key");
        // The key is set before the menus are updated, because it is during the update that the
        // commands' states are worked out. Both turns use one editor, so the entries must follow
        // the key and not the first opening.
        editor.SetCommandKeyForTest(held);
        ASSERT_NE(editor.MainMenu().GetMenu(), nullptr);
        for (std::size_t i = 0; i < editor.MainMenu().GetMenu()->NumberOfItems(); ++i) {
            const std::shared_ptr<platform::ui::Menu> submenu = editor.MainMenu().GetMenu()->ItemAt(i)->Submenu();
            if (submenu)
                submenu->Update();
        }
        for (const int id : {60009, 60010}) {
            SCOPED_TRACE(id);
            EXPECT_EQ((editor.UIGetState(id) & kZotUIStateShown) != 0, held);
        }
    }
}

TEST_F(EditorCommandsTest, SeparatorsAreTidiedAroundHiddenEntries)
{
    CEditor& editor = Open();
    editor.UISetState(900001, kZotUIStateShown);
    editor.UISetState(900002, kZotUIStateDisabled); // without the shown bit: hidden
    // '-' a separator, 's' a shown entry, 'h' a hidden one; the entries left showing.
    struct Case
    {
        const char* menu;
        const char* shown;
    };
    // In "s-h-s" the hidden entry leaves two separators side by side and one of them goes, giving
    // "s-s". With "h-s" or "s-h" the separator would stand at an edge, and in "h-h" nothing is
    // left to separate.
    const Case cases[] = {
        {"-s-", "s"},     {"s--s", "s-s"},   {"s-h-s", "s-s"}, {"h-s", "s"},  {"s-h", "s"},
        {"--s--s--", "s-s"}, {"h-h", ""},   {"s", "s"},       {"s-s-h-", "s-s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.menu);
        auto menu = std::make_shared<platform::ui::Menu>("m");
        for (const char* p = c.menu; *p; ++p) {
            if (*p == '-') {
                menu->AddItem(platform::ui::MenuItem::Separator());
                continue;
            }
            // The title is the letter itself, so the entries left showing can be joined back into
            // a string of the same notation as the table.
            auto item = std::make_shared<platform::ui::MenuItem>(std::string(1, *p), "onCommand:");
            item->SetTag(*p == 's' ? 900001 : 900002);
            menu->AddItem(item);
        }
        QvEditorMenuDelegate delegate(&editor, menu);
        menu->SetDelegate(&delegate);
        menu->Update();
        std::string shown;
        for (const auto& item : menu->Items())
            if (!item->IsHidden())
                shown += item->IsSeparatorItem() ? "-" : item->Title();
        EXPECT_EQ(shown, c.shown);
        // The delegate is a local declared after the menu and so is destroyed first. The menu must
        // let go of it before the turn ends.
        menu->SetDelegate(nullptr);
    }
}

/** The programs of a test machine: the menu-bar application is the hub's test peer. */
struct PeerDirectory : QVProgramDirectory
{
    std::vector<std::string> BrowserCommand(const std::string&) const override { return {}; }
    std::string BundleIdForExecutable(const std::string&) const override { return {}; }
    bool IsBundleRunning(const std::string&) const override { return false; }
    std::string BrowserName(const std::string&) const override { return {}; }
    std::string TrayAppPath() const override { return KV_HUB_PEER; }
    std::string ServiceNameForApp(const std::string& appName) const override
    {
        return appName == kQVTrayIcon ? "kv-test-tray-" + std::to_string(::getpid()) : std::string();
    }
};

TEST_F(EditorCommandsTest, ARenameIsHeardByAnotherProgramAndAsksTheMenuBarApplicationToSynchronise)
{
    Login(u"a");
    CEditor& editor = Open();
    // A program listening for settings changes, running before the rename.
    platform::SpawnOptions options;
    options.argv = {KV_HUB_PEER};
    options.extraEnvironment = {"KV_HUB_PEER_FOLDER=" + m_root, "KV_HUB_PEER_OUT=" + Path("listener.txt"),
                                "KV_HUB_PEER_ROLE=settings", "KV_HUB_PEER_COUNT=1"};
    platform::ChildProcess listener;
    std::string error;
    ASSERT_TRUE(platform::Spawn(options, listener, error)) << error;
    // Waits up to ten seconds, 1000 times 10 ms, for the first output. The rename must not happen
    // before the listener reports that it is ready, or its notification could go by unheard.
    for (int i = 0; i < 1000 && ReadBytes(Path("listener.txt")).empty(); ++i)
        ::usleep(10000);
    ASSERT_EQ(ReadBytes(Path("listener.txt")), "ready\n");
    // The menu-bar application is started by the request to synchronise (from this environment).
    PeerDirectory directory;
    // The directory is a local of this test, so the pointer is cleared again further down, before
    // the object goes.
    QvSetProgramDirectory(&directory);
    // These go into the test's own environment because the window starts the program and the test
    // cannot pass it options, as it did for the listener.
    m_env.Set("KV_HUB_PEER_FOLDER", m_root.c_str());
    m_env.Set("KV_HUB_PEER_OUT", Path("tray.txt").c_str());
    m_env.Set("KV_HUB_PEER_ROLE", "tray");

    CStringW newName, err;
    ASSERT_TRUE(editor.OnItemRename(nullptr, LoginItem(u"a"), newName, u"b", err)) << U8(err);
    platform::RunLoop& loop = platform::RunLoop::Current();
    const auto heard = [&] {
        return ReadBytes(Path("tray.txt")).find("QVStartSync") != std::string::npos &&
               ReadBytes(Path("listener.txt")).find("Reason") != std::string::npos;
    };
    // Waits up to 30 seconds, 1500 times 20 ms. The loop is run instead of sleeping, because work
    // in this process has to go on for the request to be sent. Besides both messages, the wait is
    // for the last controller to finish, so that none outlives the test.
    for (int i = 0; i < 1500 && !(heard() && QVExternalAppController::LiveCount() == 0); ++i)
        loop.RunInMode(platform::kDefaultMode, loop.GetClock().Now() + std::chrono::milliseconds(20));
    QvSetProgramDirectory(nullptr);
    platform::ExitStatus status;
    EXPECT_TRUE(listener.WaitFor(std::chrono::seconds(20), true, status, error)) << error;
    // Both outputs are compared whole: one rename gives exactly one notification and one request.
    // The request carries byUser as 0, since it follows from the rename and not from the Sync
    // command.
    EXPECT_EQ(ReadBytes(Path("listener.txt")), "ready\nQVSettingsChangedReason_ItemChanged\n");
    EXPECT_EQ(ReadBytes(Path("tray.txt")), "alive\nQVStartSync byUser=b:0\n");
}

} // namespace
