// The editor's main window over a data folder of the test's own, built as
// the application builds it (CEditor(false), Init with the home item), with
// scripted prompts and the manual clock: its command set, styles and
// toolbars, showing items and documents, the command states of selections,
// the password and error panes, the editor flags, and storing and closing,
// including stores that fail for real.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "EditorFrame.h"
#include "EditorStrings.h"
#include "MacEditorIdentityPane.h"
#include "MacEditorInfoPane.h"
#include "MacSettingsStore.h"
#include "MacUserDefaults.h"
#include "QVEditorIdleTimer.h"
#include "QVMacSettings.h"
#include "QvPrompts.h"
#include "QvStringTable.h"
#include "zot-localize.h"
#include "qv-options.h"
#include "support/Child.h"
#include "support/SettingsHub.h"
#include "ui/Toolbar.h"
#include "zot-fileio.h"
#include "zot-path.h"
#include "zot-ui-image.h"
#include "zot-ui-style.h"
#include "zot-ui-stylesheet.h"
#include "zot-utf.h"

namespace {

using Item = CQvEditorItem;

// Comparing std::string rather than CStringW makes a failed expectation print both texts readably.
std::string Utf8Of(const CStringW& text)
{
    return QvUnicodeToUtf8(text).GetString();
}

// The path is the item's name without its file extension: "note" stands for data/note.qvn,
// "Work/mail" lies one folder down, and an absolute path names an item outside the data folder.
Item FileItem(const char16_t* path, int32_t type, int32_t mode = QV_OBJ_MODE_DEF)
{
    return Item(CQvObjectName(path, type, mode));
}

/** A document of one text, stored into "<folder>/<item>.txt" or refused when told to. */
class CTextDocumentPane : public CQvDocumentViewPane
{
public:
    // The pane keeps its own copy of the folder, so a test that wants another store folder must
    // change m_store before the window makes its panes.
    CTextDocumentPane(CEditor* editor, CStringW folder) : CQvDocumentViewPane(editor), m_sFolder(std::move(folder)) {}

    bool Apply() override { return true; }
    bool Store(CStringW& error) override
    {
        ++m_nStores;
        if (m_bFail) {
            // This text is what the editor's message box is expected to show; the closing test
            // compares the box with "refused".
            error = u"refused";
            return false;
        }
        ZotTermErr err;
        const std::string bytes = Utf8Of(m_sText);
        // An item named "note" goes to "<folder>/note.txt". The write is atomic, which the
        // full-disk test relies on: a store that fails there must leave no note.txt behind.
        return XwWriteFileAtomic(ZotConcatFilePath(m_sFolder, m_DocumentItem.GetName() + u".txt"), bytes.data(),
                                 bytes.size(), 0600, err, error);
    }
    bool IsLoaded() override { return m_bLoaded; }
    // The base class unloads first, while the item is still set; after that the pane counts as not
    // loaded and stands for no item. The text stays until the next successful OnLoad empties it.
    void Unload() override
    {
        CQvDocumentViewPane::Unload();
        m_bLoaded = false;
        m_DocumentItem = Item();
    }
    bool SetData(CQvDocumentData*) override { return true; }
    // The caller's pointer must be null or hold a live object, because an object already there is
    // destroyed before a new empty one takes its place.
    bool GetData(CQvDocumentData** data) override
    {
        if (*data)
            (*data)->Destroy();
        *data = new CQvDocumentData();
        return true;
    }
    bool IsUptodate() override { return true; }
    // A test can put its own selection in the pane's place. The pointer is borrowed, so it has to
    // be set back to null before that selection goes out of scope.
    CQvItemSelection* GetSelection() override { return m_pSelection ? m_pSelection : CQvDocumentViewPane::GetSelection(); }
    void SetProtection(bool) override {}
    bool GetProtection() override { return false; }
    void SetDualPasswordMode(bool) override {}
    bool GetDualPasswordMode() override { return false; }
    bool CanCopyHome() override { return false; }
    bool CopyHome(const Item&, CStringW&) override { return false; }
    void OnBeforeFillForms() override {}
    void OnDeleteSubItem(const Item&) override {}
    int NeedNavigator() override { return m_nNeedNavigator; }
    // Refused loads are counted too, so m_nLoads shows that a reload reached the pane even when it
    // was turned away. A refusal sets passwordNeeded and its error text becomes the prompt of the
    // password pane. No file is read: a successful load starts with empty text.
    bool OnLoad(const Item&, CStringW& error, bool& passwordNeeded, bool&) override
    {
        ++m_nLoads;
        // With m_bNeedPassword the load is refused whatever the session knows. With
        // m_bNeedMasterPassword it is refused only until a master password is set, so typing the
        // right one lets the reload succeed.
        passwordNeeded = m_bNeedPassword || (m_bNeedMasterPassword && g_pSharedData->GetMasterPassword().IsEmpty());
        if (passwordNeeded) {
            error = u"This item is protected";
            return false;
        }
        m_bLoaded = true;
        m_sText.Empty();
        return true;
    }

    // Does what typing by the user would: the text changes and the document is marked as modified,
    // so leaving it requires a store.
    void Edit(const CStringW& text)
    {
        m_sText = text;
        SetModified(true);
    }

    CStringW m_sFolder;
    CStringW m_sText;
    bool m_bLoaded = false;
    // Makes Store fail before it touches the disk; the tests with a read-only folder or a full
    // disk leave this false and get real errors instead.
    bool m_bFail = false;
    // Keeps the item closed for good, so the password pane comes back after each reload, which the
    // tests of failed tries need.
    bool m_bNeedPassword = false;
    /** Opens only once the session knows the master password. */
    bool m_bNeedMasterPassword = false;
    /** Stands for the pane's own selection when set. */
    CQvItemSelection* m_pSelection = nullptr;
    // The tests use two values: 1 keeps the navigator beside the document, 2 hides it together
    // with the splitter. A change takes effect at the next UpdateNavigatorVisibility.
    int m_nNeedNavigator = 1;
    int m_nStores = 0;
    int m_nLoads = 0;
};

/** A selection of the items given, the current one apart (it may be none of them). */
class SelectionStandIn : public CQvItemSelection
{
public:
    SelectionStandIn(Item current, std::vector<Item> selected) : m_Current(std::move(current)), m_Selected(std::move(selected)) {}
    // The output is written in both cases: without a current item the caller gets an empty item
    // along with false.
    bool GetCurrentItem(Item& item, CQvItemDisplayInfo*) override
    {
        item = m_Current;
        return !m_Current.IsEmpty();
    }
    int GetSelectedItemsCount() override { return int(m_Selected.size()); }
    bool GetSelectedItem(int index, Item& item, CQvItemDisplayInfo*) override
    {
        // An index outside 0 to count - 1 returns false and leaves the caller's item unchanged.
        if (index < 0 || index >= int(m_Selected.size()))
            return false;
        item = m_Selected[size_t(index)];
        return true;
    }

private:
    Item m_Current;
    std::vector<Item> m_Selected;
};

std::string ReadWhole(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The window is not made in SetUp, because much of what is tested is read while it is built or
// initialised. A test first writes its files, policies and user defaults, then calls Open().
class EditorFrameTest : public kvtest::SettingsHubTest
{
protected:
    void SetUp() override
    {
        kvtest::SettingsHubTest::SetUp();
        // A failed ASSERT in the base class ends just the base's SetUp, so it has to be asked for
        // here before more is built on a folder that may not exist.
        if (HasFatalFailure())
            return;
        QvInitStringTable();
        m_store = m_folder;
        // The maker ignores the document kind, so the safenote, login and other editors are all
        // CTextDocumentPane; Notes() and Logins() depend on that for their casts. It reads m_store
        // when a pane is made, not when the maker is installed.
        m_before = CEditor::SetDocumentPaneMaker([this](CEditor* editor, CEditor::EnDocumentKind) {
            return std::make_unique<CTextDocumentPane>(editor, m_store);
        });
    }
    void TearDown() override
    {
        // The window goes first, while the pane maker, the policies and the data folder it was
        // built on are still in place.
        m_editor.reset();
        // The maker is static and the one installed in SetUp holds this fixture's address, so it
        // must not outlive the test.
        CEditor::SetDocumentPaneMaker(m_before);
        // The policy source is shared by the tests of this process; without this a later test
        // would still look at the policies.json of a folder that is gone.
        GetSafeRegData().SetPolicyFile(kSafeRegPolicyFile, 0);
        kvtest::SettingsHubTest::TearDown();
    }

    // The new window is constructed before the assignment destroys the previous one. A test that
    // needs the old window gone first, for example to see what it stored on the way out, calls
    // m_editor.reset() itself. Create() is not called, so a test of applied styles has to build
    // its own window.
    CEditor& Open()
    {
        m_editor = std::make_unique<CEditor>(false);
        m_editor->Init(Item::Home(), false, CStringW());
        return *m_editor;
    }
    // The unchecked cast holds as long as the maker in force returns a CTextDocumentPane for
    // safenotes; a test that installs another maker must keep this in mind.
    CTextDocumentPane& Notes() { return *static_cast<CTextDocumentPane*>(m_editor->SafenoteEditor()); }
    CTextDocumentPane& Logins() { return *static_cast<CTextDocumentPane*>(m_editor->LoginEditor()); }
    // Counts message boxes and leaves out the other kinds of recorded prompts, so a test can say
    // that a step asked nothing or spoke exactly once.
    int Boxes() const
    {
        int n = 0;
        for (const auto& call : m_prompts.m_calls)
            n += call.kind == CQvScriptedPrompts::Call::kBox;
        return n;
    }
    // Needs at least one recorded prompt, and the latest one has to be a box; the tests call it
    // right after a step that showed one.
    const CQvBox& LastBox() const { return m_prompts.m_calls.back().box; }
    unsigned State(int id) { return m_editor->UIGetState(id); }
    /** The machine's policies hold these JSON members ("\"DisableSync\": 1"); the data model reads them again. */
    void SetPolicies(const std::string& members)
    {
        // The members land at the innermost level, so the string passed in is a bare list such as
        // "\"DisableSync\": 1" without braces of its own; an empty string gives a policy set
        // without entries.
        WriteFile("policies.json", "{\"HKEY_LOCAL_MACHINE\": {\"Software\": {\"Tandrel Systems\": {\"Kelvanor\": "
                                   "{\"Policies\": {" + members + "}}}}}}");
        ASSERT_EQ(::chmod(Path("policies.json").c_str(), 0644), 0);
        // The test cannot use the machine's own policy file, so it names its own file together
        // with the user it belongs to; TearDown goes back to the default path and 0.
        GetSafeRegData().SetPolicyFile(WPath("policies.json"), ::geteuid());
        // Checking the report here makes a policy file that was not accepted fail at its source,
        // instead of as a puzzling command state later. The assertion ends this helper, not the
        // test that called it.
        ASSERT_TRUE(GetSafeRegData().GetPolicyReport().IsEmpty()) << Utf8Of(GetSafeRegData().GetPolicyReport());
        Refresh();
    }

    // Where panes made from now on store their text; it starts as the fixture's folder, and two
    // tests point it at a folder that refuses writes.
    CStringW m_store;
    // The maker that was in force before the test, handed back in TearDown.
    CEditor::DocumentPaneMaker m_before;
    std::unique_ptr<CEditor> m_editor;
};

// ---- construction ------------------------------------------------------------------------

TEST_F(EditorFrameTest, TheMainCommandSetHoldsTheMenuEntriesInOrderWithTheirTextsFlagsAndHandlers)
{
    CEditor& editor = Open();
    // The rows must stand in the order of the menu, since the loop compares each entry's index
    // with that of the row before. Entries left out are no problem: gaps are accepted, a step
    // backwards is not.
    struct Case { int id; int parent; const char16_t* text; unsigned activation; bool handler; };
    const Case cases[] = {
        {199, 101, u"Kelvanor", 0x500002, false},
        {35362, 199, u"Kelvanor Start Page", 0x100003, true},
        {60006, 199, u"Change Master Password...", 0x100003, true},
        // Logoff has its entry beside the password's, so the keyboard reaches it without the toolbar.
        {32824, 199, u"Logoff", 0x100003, true},
        {35368, 109, u"New Folder...", 0x100003, true},
        {32787, 109, u"New Login...", 0x100003, true},
        {35349, 102, u"Save", 0x100001, true},
        {36508, 102, u"Copy Home", 0x100001, true},
        {386, 102, u"Search Files", 0x100002, true}, // takes the keyboard to the toolbar's search field
        {33029, 110, u"Logins", 0x100002, true},
        {35374, 102, u"Save & Close", 0x100002, true},
        {35350, 103, u"Cut", 0x100003, true},
        {35351, 103, u"Copy", 0x100003, true},
        {61007, 104, u"Show Toolbar", 0x100001, true},
        {33034, 105, u"E-Mail...", 0x100003, true},
    };
    // Starting at 0 with a strict comparison means that the first row has to sit at index 1 or
    // higher.
    size_t lastIndex = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        CZotUICommandSet::CUICommand* entry = editor.UIGetCommandByID(c.id);
        // Stops the test here, as the following lines go through the pointer.
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->m_nParent, c.parent);
        EXPECT_EQ(entry->m_nActivation, c.activation);
        EXPECT_EQ(entry->m_nDeactivation, 0x200000u);
        EXPECT_EQ(entry->m_pCommandHandler != nullptr, c.handler);
        // A command's text may have a second part after a tab. Only what stands before it is
        // compared, so "Save" followed by a tab and more text still matches "Save".
        CStringW text = CLocalizedString(unsigned(entry->m_nTextID));
        if (text.Find(u'\t') >= 0)
            text = text.Left(text.Find(u'\t'));
        EXPECT_EQ(Utf8Of(text), Utf8Of(CStringW(c.text)));
        size_t index = 0;
        // The index map, not the order of the ids, gives the position: 32787 has a lower id than
        // 35368 but must come after it.
        ASSERT_TRUE(editor.m_mapIndex.Lookup(c.id, index));
        EXPECT_GT(index, lastIndex) << "in the order of the menu";
        lastIndex = index;
    }
    EXPECT_EQ(editor.UIGetCommandByID(33027)->m_nTipTextID > 0, true);
    EXPECT_NE(editor.UIGetCommandByID(36510)->m_pRangeHandler, nullptr);
    // Shown and disabled together mean visible but greyed; nobody is logged on with a master
    // password in a fresh window.
    EXPECT_EQ(editor.UIGetState(32824), kZotUIStateShown | kZotUIStateDisabled) << "Logoff starts disabled";
}

// The two policies are tried alone and together, to show that each one changes its own pop-up and
// leaves the other as it was: with DisableSync alone, sync goes from 0x500002 to 0x500001 while
// the print list stays at 0x100002.
TEST_F(EditorFrameTest, PrintListAndSyncPopupsStartByTheirPolicies)
{
    struct Case
    {
        const char* policies;
        unsigned printList; // the pop-up and its three entries
        unsigned sync;
    };
    const Case cases[] = {
        {"", 0x100002, 0x500002},
        {"\"NoPrintingDataFiles\": 1", 0x100001, 0x500002},
        {"\"DisableSync\": 1", 0x100002, 0x500001},
        {"\"NoPrintingDataFiles\": 1, \"DisableSync\": 1", 0x100001, 0x500001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.policies);
        // The policies have to be in place before Open(), because the activation values checked
        // below are those the command set is built with.
        SetPolicies(c.policies);
        CEditor& editor = Open();
        // The pop-up and its entries must agree, or the menu would offer a list whose entries
        // behave differently from it.
        for (int id : {110, 33029, 33030, 33033})
            EXPECT_EQ(editor.UIGetCommandByID(id)->m_nActivation, c.printList) << id;
        EXPECT_EQ(editor.UIGetCommandByID(120)->m_nActivation, c.sync);
        // Each round ends without a window, so the next policies are not read under one that was
        // built with the old ones.
        m_editor.reset();
    }
}

TEST_F(EditorFrameTest, APolicyLocksViewStarsAgainstTheStoredFlagAndTheCommand)
{
    // The file says stars off; the policy says stars off too but fixes it.
    CQvDataOptions stored;
    // The stored 1 serves as a marker: it must still be there after the toggle below.
    stored.SetValue("[EDITOR]", "ViewStars", 1);
    CStringW error;
    ASSERT_TRUE(QvStoreOptionsToFile(ZotConcatFilePath(m_folder, u"options.qvo"), stored, error)) << Utf8Of(error);
    // Written after the options file, because SetPolicies ends with the refresh that makes the
    // data model read both.
    SetPolicies("\"ShowPasswordsAsStarsInEditor\": 0");
    CEditor& editor = Open();
    ASSERT_TRUE(editor.Flags().at(35358).m_bLocked);
    EXPECT_FALSE(editor.GetFlag(35358)) << "the policy's value, not the file's";
    // On a locked flag the command does nothing: the value in the window stays false and the file
    // keeps its 1.
    editor.OnToggleViewFlag(35358);
    EXPECT_FALSE(editor.GetFlag(35358));
    CQvDataOptions after;
    ASSERT_TRUE(QvLoadOptionFromFile(ZotConcatFilePath(m_folder, u"options.qvo"), after, error));
    // 7 is neither a value the flag can have nor the one expected, so a lookup that reports
    // success without writing the output would be noticed.
    uint32_t value = 7;
    ASSERT_TRUE(after.GetValue("[EDITOR]", "ViewStars", value));
    EXPECT_EQ(value, 1u) << "a locked flag is never written";
    m_editor.reset();

    // Without the policy the flag is the window's own and starts on.
    SetPolicies("");
    CEditor& free = Open();
    EXPECT_FALSE(free.Flags().at(35358).m_bLocked);
    EXPECT_TRUE(free.GetFlag(35358));
    // The same command on the unlocked flag does turn it over, from true to false, which shows
    // that the lock was what stopped it above.
    free.OnToggleViewFlag(35358);
    EXPECT_FALSE(free.GetFlag(35358));
}

// With card-only logon there is no password to type, so a refused load has to end in the error
// pane with the card message and the tries counted so far are dropped.
TEST_F(EditorFrameTest, WithSmartCardLogonOnlyAProtectedItemShowsTheCardMessageInsteadOfThePasswordPane)
{
    SetPolicies("\"PIVSmartCard_LoginByCardsOnly\": 1");
    CEditor& editor = Open();
    Notes().m_bNeedPassword = true;
    // One try is counted beforehand; otherwise the 0 expected at the end would hold even if
    // nothing was reset.
    editor.CountFailedPasswordTry();
    EXPECT_FALSE(editor.UpdateDocumentView(FileItem(u"locked", QVTYPE_SAFENOTE)));
    EXPECT_EQ(editor.GetRightPane(), &editor.ErrorPane());
    EXPECT_EQ(Utf8Of(editor.ErrorPane().GetText()), Utf8Of(CLocalizedString(IDS_PIVSmartCard_Message_AuthFailed)));
    // Guards the comparison above: if the localized string were missing, two empty texts would
    // compare as equal.
    EXPECT_FALSE(editor.ErrorPane().GetText().IsEmpty());
    EXPECT_EQ(editor.GetFailedPasswordTries(), 0);
}

TEST_F(EditorFrameTest, StyleSheetImagesNavigatorWidthAndOneToolbarPerDocumentKind)
{
    CEditor& editor = Open();
    CZotUIStyleSheet sheet;
    editor.GenerateStyleSheet(&sheet);
    // Adding or removing a rule in GenerateStyleSheet means changing this number too.
    EXPECT_EQ(sheet.GetRuleCount(), 28);

    // Three cases of the lookup: 32826 has a different picture for each value of the flag, 35349
    // has one picture for both, and an unknown id has none.
    EXPECT_NE(editor.GetCommandBarImage(32826, true), editor.GetCommandBarImage(32826, false));
    EXPECT_EQ(editor.GetCommandBarImage(35349, true), editor.GetCommandBarImage(35349, false));
    EXPECT_NE(editor.GetCommandBarImage(35349, false), nullptr);
    EXPECT_EQ(editor.GetCommandBarImage(12345, true), nullptr);
    // The width when no splitter position is stored.
    EXPECT_EQ(editor.GetNavigatorWidth(), 200u);

    editor.ShowItem(FileItem(u"note", QVTYPE_SAFENOTE));
    // Kept to compare addresses later: going to the home page and back must find the same toolbar
    // object, not an equal new one.
    platform::ui::Toolbar* first = editor.GetToolbar();
    EXPECT_EQ(first->Identifier(), "QVEditor toolbar10");
    editor.ShowItem(Item::Home());
    EXPECT_EQ(editor.GetToolbar()->Identifier(), "QVEditor toolbar2");
    editor.ShowItem(FileItem(u"note", QVTYPE_SAFENOTE));
    EXPECT_EQ(editor.GetToolbar(), first) << "made once per kind";
    editor.ShowItem(FileItem(u"site", QVTYPE_PASSCARD));
    EXPECT_EQ(editor.GetToolbar()->Identifier(), "QVEditor toolbar8");

    editor.ShowItem(Item::Home());
    std::vector<std::string> ids;
    // The identifiers are compared as a whole list, so an extra button, a missing one or a changed
    // order fails the test.
    for (const auto& item : editor.GetToolbar()->Items())
        ids.push_back(item->Identifier());
    // No Sync button without sync settings.
    EXPECT_EQ(ids, (std::vector<std::string>{"Group0", "32824", "QVEditor splitter",
                                             platform::ui::kToolbarFlexibleSpaceItemIdentifier, "QVEditor search"}));
}

// A maker that returns null makes the editor fall back on its own pane for that kind, which is how
// the real identity editor gets into this window.
TEST_F(EditorFrameTest, TheIdentityEditorIsMadeWithTheWindowsArgument)
{
    // The identity editor is the system's own; the other panes stay the test's.
    CEditor::SetDocumentPaneMaker(
        [this](CEditor* editor, CEditor::EnDocumentKind kind) -> std::unique_ptr<CQvDocumentViewPane> {
            if (kind == CEditor::enDoc_Identity)
                return nullptr;
            return std::make_unique<CTextDocumentPane>(editor, m_store);
        });
    for (bool flag : {false, true}) {
        SCOPED_TRACE(flag);
        // Built directly, as Open() passes false whatever the test wants; being local, the window
        // is gone before the next round.
        CEditor editor(flag);
        // Gives null if the pane came from the test's maker, so this also proves that the fallback
        // was taken.
        auto* identity = dynamic_cast<CQvIdentityViewPane*>(editor.IdentityEditor());
        ASSERT_NE(identity, nullptr);
        EXPECT_EQ(identity->ConstructionFlag(), flag);
    }
}

TEST_F(EditorFrameTest, ThePasswordPaneIsBrownUnderAWhiteMessage)
{
    // The window with its style sheet, as the application makes it.
    CEditor editor(false);
    // Open() leaves this step out, and without it the colours below would not come from the style
    // sheet.
    ASSERT_TRUE(editor.Create(nullptr));
    editor.Init(Item::Home(), false, CStringW());
    editor.ShowPasswordPane(u"Type the master password");
    IZotUIElement* pane = editor.PasswordPane().GetLayoutElement();
    ASSERT_NE(pane, nullptr);
    using platform::ui::Color;
    // The style property holds the colour as a COLORREF number, which is converted before
    // comparing; the expected values are written as channels from 0 to 1, so 0x88 becomes 136 /
    // 255.
    const auto colourOf = [pane](int id) { return COLORREF2NSColor(unsigned(pane->GetStyleProp(id).GetInt())).Get(); };
    EXPECT_EQ(colourOf(ZotUIStyle_BackgroundGradient_Start), Color::Rgba(0x88 / 255.0, 0x75 / 255.0, 0x62 / 255.0, 1));
    EXPECT_EQ(colourOf(ZotUIStyle_BackgroundGradient_End), Color::Rgba(0x57 / 255.0, 0x4A / 255.0, 0x3E / 255.0, 1));
    EXPECT_EQ(editor.PasswordPane().MessageLabel()->TextField()->TextColor(), Color::White());
    // The window made by Create is closed while its editor still exists.
    editor.GetWindow()->Close();
}

TEST_F(EditorFrameTest, AStoredNavigatorWidthCountsOnlyAbove200)
{
    // The minimum is tried from both sides: a stored 150 is too narrow and the default 200 is
    // used, while 260 is taken as it is.
    for (const auto& [stored, used] : {std::pair{150, 200u}, std::pair{260, 260u}}) {
        SCOPED_TRACE(stored);
        // Has to come before the constructor, since the width is asked for without Init.
        QvEditorUserDefaults().SetInteger(u"QVEditor_MainSplitterPos", stored);
        CEditor editor(false);
        EXPECT_EQ(editor.GetNavigatorWidth(), used);
    }
    // The user defaults are shared, so the key is removed to let later tests start with the
    // default width.
    QvEditorUserDefaults().Remove(u"QVEditor_MainSplitterPos");
}

// ---- items, documents and panes ---------------------------------------------------------

TEST_F(EditorFrameTest, InitShowsThePersonGroupOfAnIdentityOrElseTheHomeWithTheInfoPage)
{
    {
        // An identity is not shown as a whole: opening "me" leads to its group "me/Person". The
        // block ends the first window before the second part opens one at the home item.
        CEditor editor(false);
        editor.Init(FileItem(u"me", QVTYPE_IDENTITY), true, CStringW());
        // The document shows the group; the navigator has a row for it once the identity editor lists it.
        Item current;
        ASSERT_TRUE(editor.IdentityEditor()->GetCurrentItem(current, nullptr));
        EXPECT_EQ(current.GetType(), Item::enType_IdentityGroup);
        EXPECT_EQ(Utf8Of(current.GetName()), "me/Person");
        EXPECT_EQ(editor.GetRightPane(), editor.IdentityEditor());
        EXPECT_EQ(editor.GetActivePane(), editor.IdentityEditor());
    }
    CEditor& editor = Open();
    // Home has no document of its own, so the info page stands on the right and the navigator has
    // the focus.
    EXPECT_EQ(editor.GetRightPane(), &editor.InfoPane());
    EXPECT_EQ(editor.GetLeftPane(), &editor.Navigator());
    EXPECT_EQ(editor.GetActivePane(), &editor.Navigator());
    EXPECT_TRUE(editor.GetSplitter()->IsVisible());
    EXPECT_EQ(Utf8Of(editor.GetHomeDisplayName()), "Home");
}

TEST_F(EditorFrameTest, InitOpensTheLoginViewedLast)
{
    // Empty files are enough, because the test's pane does not read them; the extension decides
    // the type, .qvp for a login and .qvn for a safenote.
    WriteFile("data/first.qvp", "");
    WriteFile("data/second.qvp", "");
    WriteFile("data/note.qvn", "");
    Refresh();
    {
        CEditor& editor = Open();
        // "second" is shown before "first", so the result cannot come from taking the last login
        // by name. The safenote shown after them must not count, as the home item opens logins.
        editor.ShowItem(FileItem(u"second", QVTYPE_PASSCARD));
        editor.ShowItem(FileItem(u"first", QVTYPE_PASSCARD));
        // A safenote is of another type than the home item's logins.
        editor.ShowItem(FileItem(u"note", QVTYPE_SAFENOTE));
        // Ends the first window, so the next one can know the last login only from what was stored
        // outside it.
        m_editor.reset();
    }
    CEditor& editor = Open();
    EXPECT_EQ(editor.GetRightPane(), editor.LoginEditor());
    EXPECT_TRUE(Logins().IsLoaded());
    Item current;
    ASSERT_TRUE(editor.GetCurrentDocumentItem(current));
    EXPECT_EQ(Utf8Of(current.GetName()), "first");
    ASSERT_TRUE(editor.Navigator().GetCurrentItem(current, nullptr));
    EXPECT_EQ(Utf8Of(current.GetName()), "first") << "the navigator stands on it";
    EXPECT_EQ(editor.GetLeftPane(), &editor.Navigator());
}

// A folder's row stands under every category: the window opened at one
// stands on its row, expanded, in the first category that lists it, and a
// folder shown later stays in the category the navigator stands in.
TEST_F(EditorFrameTest, AFolderShownStandsOnItsRowInTheNavigatorsCategoryAndOpenedAtIsExpanded)
{
    // One login and one safenote in the folder let the row below it tell which category the
    // navigator is in: "mail" under the logins, "memo" under the safenotes.
    ASSERT_EQ(::mkdir(Path("data/Work").c_str(), 0700), 0);
    WriteFile("data/Work/mail.qvp", "");
    WriteFile("data/Work/memo.qvn", "");
    Refresh();
    struct Case
    {
        const char* what;
        int32_t before; // the category the navigator stands in first, 0 for none
        int32_t category;
        const char* child; // the row below the folder's once it is expanded, null when it is not
    };
    const Case cases[] = {
        {"opened at the folder", 0, QVTYPE_PASSCARD, "mail"},
        {"shown while on the safenotes", QVTYPE_SAFENOTE, QVTYPE_SAFENOTE, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Open() would initialise at the home item, while the first case needs the folder to be
        // the item passed to Init.
        m_editor = std::make_unique<CEditor>(false);
        CEditor& editor = *m_editor;
        if (c.before) {
            editor.Init(Item::Home(), false, CStringW());
            // Puts the navigator into the safenotes first. Without it there would be no category
            // to stay in, and the folder would be found in the first one that lists it.
            ASSERT_NE(editor.Navigator().ExpandRootChild(c.before, 0x100), nullptr);
            editor.ShowItem(Item::Folder(u"Work"));
        } else {
            editor.Init(Item::Folder(u"Work"), false, CStringW());
        }
        CQvNavigatorPane& nav = editor.Navigator();
        Item current;
        ASSERT_TRUE(nav.GetCurrentItem(current, nullptr));
        EXPECT_EQ(current.GetType(), Item::enType_Folder);
        EXPECT_EQ(Utf8Of(current.GetName()), "Work");
        // -1 is no valid answer, so values left unset would not pass for a category.
        int type = -1, mode = -1;
        ASSERT_TRUE(nav.GetCurrentItemContentType(type, mode));
        EXPECT_EQ(type, c.category);
        if (c.child) {
            ZotOutlineView* outline = nav.TreeView()->OutlineView();
            const long row = outline->SelectedRow();
            ASSERT_GE(row, 0);
            EXPECT_TRUE(outline->IsItemExpanded(outline->ItemAtRow(row)));
            // In an outline an expanded folder's first child is the next row. If the folder were
            // closed, the following row would be something else than "mail".
            void* next = nav.TreeView()->GetItemAtRow(int(row + 1));
            ASSERT_NE(next, nullptr);
            EXPECT_EQ(Utf8Of(nav.DataProvider()->GetValueForItem(next)), c.child);
        }
        m_editor.reset();
    }
}

TEST_F(EditorFrameTest, TheWindowStoresItsSplitterAndTreeAndTheNextWindowRestoresThem)
{
    ASSERT_EQ(::mkdir(Path("data/Work").c_str(), 0700), 0);
    WriteFile("data/Work/mail.qvp", "");
    Refresh();
    CMacUserDefaults& defaults = QvEditorUserDefaults();
    // Keys left by an earlier run would be restored into the first window and spoil the state to
    // be saved.
    defaults.Remove(u"QVEditor_TreeState");
    defaults.Remove(u"QVEditor_MainSplitterPos");
    const Item mail = FileItem(u"Work/mail", QVTYPE_PASSCARD);
    CStringW saved;
    {
        CEditor& editor = Open();
        // Column 0 of the main table is the navigator, so this stands for dragging the splitter to
        // 310.
        editor.GetMainTable()->TableLayout().SetColumnWidth(0, 310, false, 0);
        ASSERT_TRUE(editor.Navigator().FocusItem(mail, false, -1, -1));
        // Taken straight from the navigator, as the value SaveWindowState is expected to have
        // stored.
        editor.Navigator().SaveTreeState(saved, nullptr);
        ASSERT_FALSE(saved.IsEmpty());
        editor.SaveWindowState();
        EXPECT_EQ(defaults.GetInteger(u"QVEditor_MainSplitterPos", 0), 310);
        EXPECT_EQ(Utf8Of(defaults.GetString(u"QVEditor_TreeState", CStringW())), Utf8Of(saved));

        // Nothing open and nothing selected: an empty state keeps the stored one.
        editor.Navigator().CollapseAll();
        editor.Navigator().TreeView()->DeselectAll();
        CStringW empty;
        editor.Navigator().SaveTreeState(empty, nullptr);
        // Makes sure the state really is empty; otherwise the following check would say nothing
        // about how an empty one is treated. Both the collapsing and the deselecting are needed to
        // get there.
        ASSERT_TRUE(empty.IsEmpty()) << Utf8Of(empty);
        editor.SaveWindowState();
        EXPECT_EQ(Utf8Of(defaults.GetString(u"QVEditor_TreeState", CStringW())), Utf8Of(saved));
        m_editor.reset();
    }
    // Read back from the file, as the next run does.
    CMacUserDefaults reread(u"com.tandrel.kelvanor");
    ZotTermErr err;
    CStringW errText;
    ASSERT_TRUE(reread.Load(err, errText)) << Utf8Of(errText);
    EXPECT_EQ(reread.GetInteger(u"QVEditor_MainSplitterPos", 0), 310);
    EXPECT_EQ(Utf8Of(reread.GetString(u"QVEditor_TreeState", CStringW())), Utf8Of(saved));

    CEditor& editor = Open();
    EXPECT_EQ(editor.GetNavigatorWidth(), 310u);
    // The restored width must reach the table's layout as well as the number the window keeps.
    EXPECT_EQ(editor.GetMainTable()->TableLayout().GetColumnWidth(0), 310);
    Item current;
    ASSERT_TRUE(editor.Navigator().GetCurrentItem(current, nullptr));
    EXPECT_EQ(current, mail) << "the tree came back as it was left";
    // The tree state is taken out of the defaults when it is restored, whereas the splitter
    // position stays and is removed below.
    EXPECT_FALSE(defaults.HasKey(u"QVEditor_TreeState")) << "read once";
    defaults.Remove(u"QVEditor_MainSplitterPos");
}

TEST_F(EditorFrameTest, TheSplitterStopsAt200AndPassesGrowthOn)
{
    QvEditorUserDefaults().SetInteger(u"QVEditor_MainSplitterPos", 230);
    CEditor& editor = Open();
    // Can go at once, as the window has already read its width.
    QvEditorUserDefaults().Remove(u"QVEditor_MainSplitterPos");
    // The delta goes in as the wished move and comes out as the allowed one. From 230 a move of
    // -50 would end at 180, so it is cut to -30 and the navigator stops at 200.
    int delta = -50;
    EXPECT_TRUE(editor.OnSplitterNotify(nullptr, CZotUITableLayout::splitterMoved, &delta));
    EXPECT_EQ(delta, -30);
    EXPECT_EQ(editor.GetNavigatorWidth(), 200u);
    // The toolbar follows the splitter, so its separator must be told the same position.
    EXPECT_EQ(editor.ToolbarDelegate().SplitterPos(), 200);
    // At 200 there is nothing left to give: the move is refused altogether, and so is a move of
    // zero.
    delta = -1;
    EXPECT_FALSE(editor.OnSplitterNotify(nullptr, CZotUITableLayout::splitterMoved, &delta));
    delta = 0;
    EXPECT_FALSE(editor.OnSplitterNotify(nullptr, CZotUITableLayout::splitterMoved, &delta));
    // Growth is not limited here, so the delta stays 40 and the width becomes 200 + 40 = 240.
    delta = 40;
    EXPECT_TRUE(editor.OnSplitterNotify(nullptr, CZotUITableLayout::splitterMoved, &delta));
    EXPECT_EQ(delta, 40);
    EXPECT_EQ(editor.GetNavigatorWidth(), 240u);
}

TEST_F(EditorFrameTest, ADocumentThatWantsNoNavigatorHidesItAndTheSplitter)
{
    CEditor& editor = Open();
    editor.ShowItem(FileItem(u"note", QVTYPE_SAFENOTE));
    // The pane's answer is asked for again only when the visibility is updated, hence the call
    // after each change.
    Notes().m_nNeedNavigator = 2;
    editor.UpdateNavigatorVisibility();
    EXPECT_EQ(editor.GetLeftPane(), nullptr);
    EXPECT_FALSE(editor.GetSplitter()->IsVisible());
    Notes().m_nNeedNavigator = 1;
    editor.UpdateNavigatorVisibility();
    EXPECT_EQ(editor.GetLeftPane(), &editor.Navigator());
    EXPECT_TRUE(editor.GetSplitter()->IsVisible());
}

TEST_F(EditorFrameTest, UnknownTypesProtectedItemsAndAMissingDataFolderShowTheirPanes)
{
    CEditor& editor = Open();
    // 77 is a type the editor has no document for; the error names the item so the user can tell
    // which one it was.
    EXPECT_FALSE(editor.UpdateDocumentView(FileItem(u"odd", 77)));
    EXPECT_EQ(editor.GetRightPane(), &editor.ErrorPane());
    EXPECT_EQ(Utf8Of(editor.ErrorPane().GetText()), "Unknown type of file: odd");

    // The same kind of failure with a different reason: the pane asks for a password, so the
    // password pane takes the right side and its prompt is the load's error text.
    Notes().m_bNeedPassword = true;
    EXPECT_FALSE(editor.UpdateDocumentView(FileItem(u"locked", QVTYPE_SAFENOTE)));
    EXPECT_EQ(editor.GetRightPane(), &editor.PasswordPane());
    EXPECT_EQ(Utf8Of(editor.PasswordPane().GetPrompt()), "This item is protected");
    EXPECT_EQ(editor.GetActivePane(), &editor.PasswordPane()) << "the field takes the focus";

    // Called while the password pane is up, to show that the disabled state replaces whatever is
    // on the right and also takes the navigator away.
    editor.ShowDisabledState();
    EXPECT_EQ(editor.GetRightPane(), &editor.ErrorPane());
    EXPECT_EQ(editor.GetLeftPane(), nullptr);
    EXPECT_EQ(Utf8Of(editor.ErrorPane().GetText()),
              "Kelvanor User Data Folder is not defined.\nPlease install Kelvanor for this user");
    // The commands stay visible but cannot be used.
    EXPECT_EQ(State(109), kZotUIStateShown | kZotUIStateDisabled);
    EXPECT_EQ(State(113), kZotUIStateShown | kZotUIStateDisabled);
}

TEST_F(EditorFrameTest, ThePasswordPaneTakingTheFocusBringsTheCommandStatesInStep)
{
    CEditor& editor = Open();
    ASSERT_EQ(editor.GetActivePane(), &editor.Navigator());
    editor.UpdateSelectionCommands();
    // The states worked out for this selection are kept as the expected ones, so the test does not
    // depend on what they are.
    const unsigned save = State(35349), rename = State(33025);
    // States left over from elsewhere.
    editor.UISetState(35349, kZotUIStateShown);
    editor.UISetState(33025, kZotUIStateShown);
    editor.ShowPasswordPane(u"Type the master password");
    EXPECT_EQ(editor.GetActivePane(), &editor.PasswordPane());
    EXPECT_EQ(State(35349), save);
    EXPECT_EQ(State(33025), rename);
}

TEST_F(EditorFrameTest, AFoldersChildrenCarryTheirCategorysImages)
{
    WriteFile("data/a.qvp", "");
    WriteFile("data/n.qvn", "");
    ASSERT_EQ(::mkdir(Path("data/f").c_str(), 0700), 0);
    Refresh();
    CEditor& editor = Open();
    // Pictures for the folder (2) and login (3) categories, the login's with a selected variant.
    editor.Images().AddStandardIcons(2, 898, -1);
    editor.Images().AddStandardIcons(3, 894, 875);
    CZotUIImage* folder = editor.GetImage(2, 0);
    CZotUIImage* login = editor.GetImage(3, 0);
    CZotUIImage* selectedLogin = editor.GetImage(3, 1);
    // If these were null, the comparisons below could not tell a picture from a missing one.
    ASSERT_NE(folder, nullptr);
    ASSERT_NE(login, nullptr);
    ASSERT_NE(selectedLogin, nullptr);
    std::vector<CQvEditorItemData> children;
    ASSERT_TRUE(editor.OnGetChildren(Item::Home(), children));
    struct Case { int category; const char* name; CZotUIImage* image; CZotUIImage* selected; };
    // The children are expected folder first, then the login, then the safenote. Category 11 was
    // given no pictures, so its row must have none rather than borrow another category's.
    const Case cases[] = {{2, "f", folder, nullptr}, {3, "a", login, selectedLogin}, {11, "n", nullptr, nullptr}};
    // Must hold before the loop, which indexes the children by the rows of the table.
    ASSERT_EQ(children.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(children[i].m_nCategory, cases[i].category);
        EXPECT_EQ(Utf8Of(children[i].m_sName), cases[i].name);
        EXPECT_EQ(children[i].m_DisplayInfo.m_pImage, cases[i].image);
        EXPECT_EQ(children[i].m_DisplayInfo.m_pAltImage, cases[i].selected);
    }
}

TEST_F(EditorFrameTest, ASelectionWithoutACurrentItemReplacesACategoryPageByTheHomePage)
{
    CEditor& editor = Open();
    CQvInfoPane& info = editor.InfoPane();
    ASSERT_NE(info.HomeBlock(), nullptr);
    ASSERT_NE(info.CategoryBlock(), nullptr);
    info.SetType(QVTYPE_SAFENOTE, QV_OBJ_MODE_DEF);
    // Brings up a category page first, so that its disappearance below is a real change.
    info.Update(nullptr, 3, nullptr);
    ASSERT_TRUE(info.CategoryBlock()->IsVisible());
    // Without a current item and without selected ones, GetCurrentItem returns false, which is the
    // case under test.
    SelectionStandIn none{Item(), {}};
    Logins().m_pSelection = &none;
    editor.OnSelectionChange(&Logins());
    Logins().m_pSelection = nullptr;
    EXPECT_EQ(editor.GetRightPane(), &info);
    EXPECT_EQ(info.GetCategory(), CQvInfoPane::enHome);
    EXPECT_TRUE(info.HomeBlock()->IsVisible());
    EXPECT_FALSE(info.CategoryBlock()->IsVisible());
}

// ---- command states of selections ---------------------------------------------------------

TEST_F(EditorFrameTest, CommandStatesFollowTheFocusedSelection)
{
    // The navigator's rows over a data folder with two logins and a folder.
    for (const char* name : {"a.qvp", "b.qvp"})
        WriteFile("data/" + std::string(name), "");
    ASSERT_EQ(::mkdir(Path("data/f").c_str(), 0700), 0);
    Refresh();
    CEditor& editor = Open();
    const Item login1 = FileItem(u"a", QVTYPE_PASSCARD);
    const Item login2 = FileItem(u"b", QVTYPE_PASSCARD);
    const Item folder = Item::Folder(u"f");
    struct Case
    {
        const char* name;
        std::vector<Item> selected; // the last one is the current one
        std::vector<std::pair<int, unsigned>> states; // id -> bits 2 and 1
    };
    // Names for the three combinations of the two bits: "hidden" has just the disabled bit, "off"
    // is visible but greyed, and "shown" can be used.
    const unsigned shown = kZotUIStateShown, hidden = kZotUIStateDisabled, off = shown | kZotUIStateDisabled;
    const Case cases[] = {
        {"two logins", {login2, login1},
         {{32800, hidden}, {32802, hidden}, {32801, hidden}, {33034, shown}, {33025, hidden}, {33026, hidden},
          {33027, shown}, {35352, off}}},
        {"home and a login", {Item::Home(), login1}, {{33034, hidden}, {33027, hidden}}},
        {"one folder", {folder},
         {{33025, shown}, {33027, shown}, {33026, hidden}, {33034, hidden}, {32812, off}, {32813, off}}},
        {"one login", {login1}, {{33025, shown}, {33026, shown}, {33027, shown}, {33034, shown}, {36508, hidden}}},
    };
    CQvNavigatorPane& navigator = editor.Navigator();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case from nothing, so rows selected by the case before do not count.
        navigator.TreeView()->DeselectAll();
        // The first item replaces the selection and the following ones extend it; the item focused
        // last becomes the current one. For "two logins" that is login1, with login2 still
        // selected.
        bool extend = false;
        for (const Item& item : c.selected) {
            // Folders and the home item have a row under each category: the logins' is taken.
            const bool category = item.GetType() == Item::enType_Home || item.GetType() == Item::enType_Folder;
            // -1 leaves the category open, which suits a login, as it has one row. A folder or the
            // home item needs the category and mode to say which of its rows is meant.
            ASSERT_TRUE(navigator.FocusItem(item, extend, category ? QVTYPE_PASSCARD : -1,
                                            category ? QV_OBJ_MODE_DEF : -1));
            extend = true;
        }
        ASSERT_EQ(navigator.GetSelectedItemsCount(), int(c.selected.size()));
        // The states follow the selection of the active pane, so the navigator has to be that pane
        // before they are updated.
        editor.OnActivatePane(&navigator);
        editor.UpdateSelectionCommands();
        // Other bits of the state are masked off, as a command may carry more than these two.
        for (const auto& [id, bits] : c.states)
            EXPECT_EQ(State(id) & (kZotUIStateShown | kZotUIStateDisabled), bits) << id;
    }
    ASSERT_TRUE(navigator.FocusItem(login1, false, -1, -1));
    EXPECT_FALSE(editor.IsMultiSelect(&navigator));
    ASSERT_TRUE(navigator.FocusItem(login2, true, -1, -1));
    EXPECT_TRUE(editor.IsMultiSelect(&navigator));
}

TEST_F(EditorFrameTest, CommandStatesOfAnItemOutsideTheDataFolderAndOfACurrentItemApartFromTheSelection)
{
    WriteFile("data/a.qvp", "");
    WriteFile("data/b.qvp", "");
    ASSERT_EQ(::mkdir(Path("elsewhere").c_str(), 0700), 0);
    WriteFile("elsewhere/x.qvp", "");
    Refresh();
    CEditor& editor = Open();
    const Item login1 = FileItem(u"a", QVTYPE_PASSCARD);
    const Item login2 = FileItem(u"b", QVTYPE_PASSCARD);
    // An absolute path without its extension makes an item that does not belong to the data
    // folder, although it is a login like the others.
    const Item outside = FileItem(WPath("elsewhere/x").GetString(), QVTYPE_PASSCARD);
    const unsigned shown = kZotUIStateShown, hidden = kZotUIStateDisabled, off = shown | kZotUIStateDisabled;
    // For an item from outside, the commands that create something are hidden. The list is the
    // same for two cases, so it is added to both below.
    const std::vector<std::pair<int, unsigned>> newCommands = {
        {109, hidden}, {35368, hidden}, {32791, hidden}, {32815, hidden}, {33038, hidden}, {32787, hidden}};
    struct Case
    {
        const char* name;
        Item current;
        std::vector<Item> selected;
        bool userDataMissing;
        bool multiple;
        std::vector<std::pair<int, unsigned>> states; // id -> bits 2 and 1
    };
    std::vector<Case> cases = {
        // Copy Home is disabled: the test's editor cannot copy home.
        {"a login opened from outside the data folder", outside, {outside}, false, false,
         {{36508, off}, {36515, shown}, {33025, hidden}, {33026, hidden}, {33027, hidden}, {33034, shown}}},
        {"the same with the user data missing", outside, {outside}, true, false,
         {{36508, off}, {36515, off}, {33025, hidden}, {33026, hidden}, {33027, hidden}}},
        {"one selected item apart from the current one", login1, {login2}, false, true,
         {{33034, shown}, {35351, shown}, {35350, shown}, {35352, off}, {33025, hidden}, {33026, hidden},
          {33027, shown}, {36508, hidden}, {36515, hidden}}},
        {"one selected item that is the current one", login1, {login1}, false, false,
         {{33034, shown}, {33025, shown}, {33026, shown}, {33027, shown}, {36508, hidden}, {36515, hidden}}},
    };
    // Goes by position: the two cases of the outside item must stay first in the table.
    for (auto& [id, bits] : newCommands)
        cases[0].states.emplace_back(id, bits), cases[1].states.emplace_back(id, bits);
    // The navigator makes way, so that the focused selection is the document pane's.
    editor.ShowItem(FileItem(u"note", QVTYPE_SAFENOTE));
    Notes().m_nNeedNavigator = 2;
    editor.UpdateNavigatorVisibility();
    ASSERT_EQ(editor.GetLeftPane(), nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The flag is in the shared data and not in the window, so it is set anew for each case
        // and cleared after the loop.
        g_pSharedData->m_bUserDataMissing = c.userDataMissing ? 1 : 0;
        SelectionStandIn selection(c.current, c.selected);
        Notes().m_pSelection = &selection;
        editor.OnActivatePane(&Notes());
        // If the focus were still on another pane, the states below would belong to a different
        // selection.
        ASSERT_EQ(editor.GetFocusedSelection(), &selection);
        // A single selected item still counts as a multiple selection when it is not the current
        // one: with login1 current and login2 selected, two items are involved, so renaming is
        // hidden while deleting stays.
        EXPECT_EQ(editor.IsMultiSelect(&selection), c.multiple);
        editor.UpdateSelectionCommands();
        for (const auto& [id, bits] : c.states)
            EXPECT_EQ(State(id) & (kZotUIStateShown | kZotUIStateDisabled), bits) << id;
        // The selection ends with this round of the loop, so the pane must not keep its address.
        Notes().m_pSelection = nullptr;
    }
    g_pSharedData->m_bUserDataMissing = 0;
}

TEST_F(EditorFrameTest, ADataFolderThatGoesAwayLeavesTheWindowInItsDisabledState)
{
    WriteFile("data/note.qvn", "");
    Refresh();
    // From the home item and from an open item.
    for (const Item& shown : {Item::Home(), FileItem(u"note", QVTYPE_SAFENOTE)}) {
        SCOPED_TRACE(Utf8Of(shown.GetName()));
        CEditor& editor = Open();
        editor.ShowItem(shown);
        ASSERT_EQ(editor.GetLeftPane(), &editor.Navigator());
        // The folder goes away under the window, and the other programs report the user data missing.
        std::filesystem::rename(Path("data"), Path("gone"));
        // Set by hand in place of the other programs; the folder itself has really been moved away
        // by now.
        g_pSharedData->m_bUserDataMissing = 1;
        Refresh();
        // The window learns of the change here, with no command from the user.
        editor.UpdateViews();
        EXPECT_EQ(editor.GetRightPane(), &editor.ErrorPane());
        EXPECT_EQ(editor.GetLeftPane(), nullptr) << "no navigator over a folder that is not there";
        EXPECT_EQ(Utf8Of(editor.ErrorPane().GetText()),
                  "Kelvanor User Data Folder is not defined.\nPlease install Kelvanor for this user");
        EXPECT_EQ(State(109), kZotUIStateShown | kZotUIStateDisabled);
        // The error pane is the whole message: nothing may pop up over a window whose folder has
        // vanished by itself.
        EXPECT_EQ(Boxes(), 0);
        g_pSharedData->m_bUserDataMissing = 0;
        // The window is closed before the folder comes back, so the next round begins with a new
        // window over a complete folder.
        m_editor.reset();
        std::filesystem::rename(Path("gone"), Path("data"));
        Refresh();
    }
}

// ---- the password pane -------------------------------------------------------------------

TEST_F(EditorFrameTest, ThePasswordPaneChecksLengthCountsTriesAndReadsTheFieldWhateverTheOption)
{
    CEditor& editor = Open();
    CQvPasswordPane& pane = editor.PasswordPane();
    // The item is there, so that the reload tries it again.
    const std::string path = Utf8Of(g_Settings.GetFullPathWExt(CQvObjectName(u"locked", QVTYPE_SAFENOTE, QV_OBJ_MODE_DEF)));
    std::ofstream(path) << "x";
    Refresh();
    // The item stays closed whatever is typed, so each password that gets past the length check
    // ends as a failed try.
    Notes().m_bNeedPassword = true;
    editor.ShowItem(FileItem(u"locked", QVTYPE_SAFENOTE));
    ASSERT_EQ(editor.GetRightPane(), &pane);

    // One character above the limit of 50. The password is turned down with a message before it is
    // checked, and the field is not cleared, so the user can shorten it.
    const CStringW long51(std::u16string(51, u'x').c_str());
    pane.PasswordField()->SetText(long51);
    EXPECT_TRUE(pane.OnDecrypt());
    ASSERT_EQ(Boxes(), 1);
    EXPECT_EQ(Utf8Of(LastBox().text), "Please enter no more than 50 characters");
    EXPECT_EQ(Utf8Of(pane.GetPassword()), std::string(51, 'x')) << "the field keeps its text";

    // Return in the pane does what Open does.
    pane.PasswordField()->SetText(CStringW(std::u16string(50, u'y').c_str()));
    CZotUIEvent ret(ZotUIEvent_Keyboard, true, 0, 0, true);
    // 13 is the key code of Return, the key that opens.
    ret.m_nKeyCode = 13;
    const int before = editor.GetFailedPasswordTries();
    // Taken before the key press; a higher count afterwards shows that the window tried the item
    // again and did not just redraw the pane.
    const int loads = Notes().m_nLoads;
    EXPECT_TRUE(pane.OnKeyboardEvent(&ret));
    EXPECT_GT(Notes().m_nLoads, loads) << "the window reloads";
    EXPECT_EQ(editor.GetRightPane(), &pane) << "the reload asks again";
    EXPECT_EQ(Boxes(), 1) << "50 characters are accepted for checking";
    EXPECT_EQ(editor.GetFailedPasswordTries(), before + 1);
    EXPECT_TRUE(pane.GetPassword().IsEmpty()) << "the field is cleared";

    const int tries = editor.GetFailedPasswordTries();
    pane.PasswordField()->SetText(CStringW());
    pane.OnDecrypt();
    EXPECT_EQ(editor.GetFailedPasswordTries(), tries) << "an empty password is no try";

    CZotUIEvent other(ZotUIEvent_Keyboard, true, 0, 0, true);
    other.m_nKeyCode = 65;
    // False means the pane has not used the key, so normal typing goes on to the field.
    EXPECT_FALSE(pane.OnKeyboardEvent(&other));
}

TEST_F(EditorFrameTest, TheFirstMasterPasswordAlsoProtectsTheContactInfoAndTheOnlineAccountLogin)
{
    // The account is stored with an empty master password, so at first it is not protected by one.
    ASSERT_TRUE(QVMacSettings::setQVOAccountWithMasterPassword(CStringW(), u"carol", u"account-pw"));
    Refresh();
    // Confirms the starting point: there is nothing yet against which a password could be right or
    // wrong, so the one typed below becomes the first.
    ASSERT_EQ(g_Settings.IsThisMasterPassword(u"First-pass-1"), eMasterPasswordNothingProtected);
    CEditor& editor = Open();
    // Serves just to bring up the password pane; what matters is what typing a password does to
    // the settings.
    Notes().m_bNeedPassword = true;
    editor.ShowItem(FileItem(u"locked", QVTYPE_SAFENOTE));
    ASSERT_EQ(editor.GetRightPane(), &editor.PasswordPane());
    editor.PasswordPane().PasswordField()->SetText(u"First-pass-1");
    editor.PasswordPane().OnDecrypt();

    // Read back as the other programs would: a fresh session, then the typed password.
    g_Settings.Logoff(1, 1);
    Refresh();
    EXPECT_EQ(g_Settings.IsThisMasterPassword(u"First-pass-1"), eMasterPasswordCorrect);
    EXPECT_EQ(g_Settings.IsThisMasterPassword(u"Other-pass-2"), eMasterPasswordWrong);
    const CQvObjectName contact(u"Contact Info", QVTYPE_PASSCARD, QV_OBJ_MODE_DEF);
    {
        // The locking pointer has a block of its own, so its hold on the item ends before the
        // account is read.
        CLockingPtr<CQVSettings::CQVPasscard> item("test");
        CStringW error;
        ASSERT_TRUE(g_Settings.GetPasscard(item, error, contact, false, CStringW(), true)) << Utf8Of(error);
        EXPECT_TRUE(item.Get()->m_bEncrypted);
    }
    CStringW login, password, error;
    // The wrong password is tried first: it must fail, or the success with the right one would not
    // prove that the login is protected.
    EXPECT_FALSE(QVMacSettings::QVOAccountWithMasterPassword(u"Other-pass-2", &login, &password, &error));
    ASSERT_TRUE(QVMacSettings::QVOAccountWithMasterPassword(u"First-pass-1", &login, &password, &error))
        << Utf8Of(error);
    EXPECT_EQ(Utf8Of(login), "carol");
    EXPECT_EQ(Utf8Of(password), "account-pw");
}

TEST_F(EditorFrameTest, WithTheOnScreenKeyboardOptionOnThePaneStillOpensWithTheTypedPassword)
{
    // A protected item makes "Alpha-pass-1" the master password.
    CStringW error;
    ASSERT_TRUE(g_Settings.CreateNewPasscard(CQvObjectName(u"locked", QVTYPE_PASSCARD, 0x100), m_folder,
                                             u"https://example.org/", u"me", u"pw", CStringW(), false, false,
                                             u"Alpha-pass-1", error))
        << Utf8Of(error);
    // The session must not know the password yet, or the login would open at once and the password
    // pane would not appear.
    g_pSharedData->SetMasterPassword(CStringW());
    CQvDataOptions options;
    options.SetValue("[OPTIONS]", "ShowVirtualKbd", 1);
    ASSERT_TRUE(QvStoreOptionsToFile(ZotConcatFilePath(m_folder, u"options.qvo"), options, error)) << Utf8Of(error);
    Refresh();
    ASSERT_TRUE(g_Settings.GetShowVirtualKbd());
    CEditor& editor = Open();
    CQvPasswordPane& pane = editor.PasswordPane();
    ASSERT_TRUE(pane.WantsVirtualKeyboard());
    // Unlike m_bNeedPassword this lets the item open once the right password is in the session, so
    // the whole way from the field to the opened login can be followed.
    Logins().m_bNeedMasterPassword = true;
    editor.ShowItem(FileItem(u"locked", QVTYPE_PASSCARD));
    ASSERT_EQ(editor.GetRightPane(), &pane);
    EXPECT_EQ(editor.GetActivePane(), &pane) << "the field takes the focus";

    pane.PasswordField()->SetText(u"Wrong-pass-2");
    pane.OnDecrypt();
    // Had the pane ignored the typed text because of the option, there would have been nothing to
    // check and no try to count.
    EXPECT_EQ(editor.GetFailedPasswordTries(), 1) << "the typed text was checked";
    EXPECT_EQ(editor.GetRightPane(), &pane);

    pane.PasswordField()->SetText(u"Alpha-pass-1");
    pane.OnDecrypt();
    EXPECT_EQ(Utf8Of(g_pSharedData->GetMasterPassword()), "Alpha-pass-1");
    EXPECT_EQ(editor.GetRightPane(), editor.LoginEditor()) << "the item opened";
    EXPECT_TRUE(Logins().IsLoaded());
    EXPECT_EQ(Boxes(), 0);
    // The shared data outlives the window, so the password is taken out again for the tests that
    // follow.
    g_pSharedData->SetMasterPassword(CStringW());
}

// ---- flags -------------------------------------------------------------------------------

TEST_F(EditorFrameTest, ShowFilterIsStoredInTheOptionsFileAndReadBackWhileEditValuesIsNot)
{
    // The two flags start in opposite states, and each is toggled once.
    CEditor& editor = Open();
    EXPECT_TRUE(editor.GetFlag(36510));
    EXPECT_FALSE(editor.GetFlag(35082));
    editor.OnToggleViewFlag(36510);
    editor.OnToggleViewFlag(35082);
    EXPECT_FALSE(editor.GetFlag(36510));
    EXPECT_TRUE(editor.GetFlag(35082));

    CQvDataOptions options;
    CStringW error;
    ASSERT_TRUE(QvLoadOptionFromFile(ZotConcatFilePath(m_folder, u"options.qvo"), options, error))
        << Utf8Of(error);
    // As 7 is not a possible value, the expected 0 must really have come from the file.
    uint32_t value = 7;
    ASSERT_TRUE(options.GetValue("[EDITOR]", "ShowFilter", value));
    EXPECT_EQ(value, 0u);
    EXPECT_FALSE(options.GetValue("[EDITOR]", "EditValues", value));

    // A second window shows what is read back: ShowFilter comes from the file as false, EditValues
    // was not stored and starts as false again.
    CEditor again(false);
    again.Init(Item::Home(), false, CStringW());
    EXPECT_FALSE(again.GetFlag(36510));
    EXPECT_FALSE(again.GetFlag(35082)) << "back to its default";
    EXPECT_TRUE(again.GetFlag(35358));
}

TEST_F(EditorFrameTest, TheSyncCommandAppearsWithinHalfASecondOfTheSyncSettings)
{
    CEditor& editor = Open();
    // Time moves only when the test advances it, so the half second is exact and costs no waiting.
    platform::ManualClock clock;
    platform::RunLoop& loop = platform::RunLoop::Current();
    loop.SetClock(clock);
    editor.IdleTimer()->startIdleTimer(nullptr);
    // Advances the clock and then runs the loop up to that same moment, so timers that are due
    // fire and the loop does not wait for later ones.
    auto tick = [&](int ms) {
        clock.Advance(std::chrono::milliseconds(ms));
        loop.RunInMode(platform::kDefaultMode, clock.Now());
    };
    tick(500);
    EXPECT_EQ(State(33020) & kZotUIStateShown, 0u) << "no sync settings yet";
    EXPECT_EQ(State(35362), kZotUIStateShown);

    // Another program sets up the online account.
    CStringW error;
    ASSERT_TRUE(g_Settings.CreateQVOPasscard(u"alice", CStringW(), u"pw", error)) << Utf8Of(error);
    Refresh();
    // 600 ms have passed in all and the next idle tick is due at 1000, so the new settings have
    // not been noticed.
    tick(100);
    EXPECT_EQ(State(33020) & kZotUIStateShown, 0u) << "not before the next idle tick";
    // 100 + 400 reaches the tick at 1000 ms, and the command becomes visible and usable.
    tick(400);
    EXPECT_EQ(State(33020) & (kZotUIStateShown | kZotUIStateDisabled), kZotUIStateShown);

    // And it goes when they do.
    ASSERT_TRUE(QVMacSettings::resetQVOAccount());
    Refresh();
    tick(500);
    EXPECT_EQ(State(33020) & kZotUIStateShown, 0u);
    editor.IdleTimer()->stopIdleTimer();
    // The manual clock is local to this test while the run loop goes on, so the loop gets its
    // steady clock back before the test ends.
    loop.SetClock(platform::SteadyClock::Instance());
}

// ---- storing and closing -----------------------------------------------------------------

TEST_F(EditorFrameTest, ClosingAsksWithThreeButtonsAndAFailedStoreKeepsTheWindowAndTheEdits)
{
    CEditor& editor = Open();
    EXPECT_TRUE(editor.OnClose()) << "nothing to store";
    editor.ShowItem(FileItem(u"note", QVTYPE_SAFENOTE));
    Notes().Edit(u"secret");

    // The answer has to be queued before the call that asks. Cancel keeps the window open and
    // stores nothing.
    m_prompts.QueueBox(QV_IDCANCEL);
    EXPECT_FALSE(editor.OnClose());
    EXPECT_EQ(LastBox().buttonCount, 3);
    EXPECT_NE(Utf8Of(LastBox().text).find("was changed.\nDo you want to save the changes?"), std::string::npos);

    Notes().m_bFail = true;
    // Yes leads to a store that is refused, so a second box with the pane's error follows the
    // question; this is the one LastBox() sees.
    m_prompts.QueueBox(QV_IDYES);
    EXPECT_FALSE(editor.OnClose()) << "the edits would be lost";
    EXPECT_EQ(Utf8Of(LastBox().text), "refused");
    EXPECT_TRUE(Notes().IsModified());
    EXPECT_EQ(editor.GetCurrentDocument(), static_cast<CQvDocument*>(&Notes()));

    // The same answer with a working store closes the window, which shows that the earlier refusal
    // left the document fit to be saved.
    Notes().m_bFail = false;
    m_prompts.QueueBox(QV_IDYES);
    EXPECT_TRUE(editor.OnClose());
    EXPECT_FALSE(Notes().IsModified());
    EXPECT_EQ(ReadWhole(Utf8Of(ZotConcatFilePath(m_folder, u"note.txt"))), "secret");
}

TEST_F(EditorFrameTest, SwitchingReloadAndJumpHomeStopWhileTheDocumentCannotBeStored)
{
    WriteFile("data/note.qvn", "");
    Refresh();
    CEditor& editor = Open();
    const Item note = FileItem(u"note", QVTYPE_SAFENOTE);
    editor.ShowItem(note);
    Notes().Edit(u"draft");
    Notes().m_bFail = true;

    // Five ways to leave the document: another document, the home item, a reload, the jump home
    // and a logoff. Each has to store first and gives up when that fails.
    editor.ShowItem(FileItem(u"site", QVTYPE_PASSCARD));
    editor.ShowItem(Item::Home());
    editor.Reload();
    editor.OnJumpHome();
    editor.OnLogoff();
    // One box for each of the five steps; a sixth would mean that a step tried to store twice or
    // reported its failure twice.
    EXPECT_EQ(Boxes(), 5) << "each refused step says why once";
    EXPECT_TRUE(Notes().IsModified());
    EXPECT_TRUE(Notes().IsLoaded());
    EXPECT_EQ(editor.GetCurrentDocument(), static_cast<CQvDocument*>(&Notes()));
    EXPECT_EQ(editor.GetRightPane(), &Notes());
    Item current;
    ASSERT_TRUE(editor.Navigator().GetCurrentItem(current, nullptr));
    EXPECT_EQ(current, note) << "the navigator returns to the edited item";
    // The other document must not even be loaded before the current one is stored.
    EXPECT_EQ(Logins().m_nLoads, 0);

    Notes().m_bFail = false;
    // Once a store succeeds, the same switch that was refused above goes through.
    editor.OnSave();
    EXPECT_FALSE(Notes().IsModified());
    editor.ShowItem(FileItem(u"site", QVTYPE_PASSCARD));
    EXPECT_EQ(editor.GetRightPane(), editor.LoginEditor());
}

TEST_F(EditorFrameTest, AReadOnlyDataFolderRefusesTheStoreUntilItIsWritableAgain)
{
    // The items are stored in a folder of their own that an unprivileged user may enter but not write.
    const std::string folder = Path("items");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    // The unprivileged user has to be able to pass through the root folder to reach the one inside
    // it.
    ASSERT_EQ(::chmod(m_root.c_str(), 0755), 0);
    // Set before Open(), since the panes copy the folder when they are made.
    m_store = QvUtf8ToUnicode(folder.c_str());
    // Readable and enterable but not writable, so creating note.txt fails with a real permission
    // error.
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);

    // Root is not held back by the mode bits, so this part runs without privileges. What it sees
    // is gathered into one string that is compared afterwards.
    const std::string outcome = kvtest::RunUnprivileged([this] {
        CEditor& editor = Open();
        editor.ShowItem(FileItem(u"note", QVTYPE_SAFENOTE));
        Notes().Edit(u"kept");
        editor.ShowItem(FileItem(u"site", QVTYPE_PASSCARD));
        // The switch to the login above must have been refused: the text is still marked as
        // modified and the safenote is still on the right.
        std::string out = Notes().IsModified() ? "modified" : "lost";
        out += editor.GetRightPane() == &Notes() ? " shown" : " gone";
        m_prompts.QueueBox(QV_IDYES);
        out += editor.OnClose() ? " closed" : " open";
        m_editor.reset();
        return out;
    });
    EXPECT_EQ(outcome, "modified shown open");

    // With the folder writable again, a new window stores the same text by the normal way.
    ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
    CEditor& editor = Open();
    editor.ShowItem(FileItem(u"note", QVTYPE_SAFENOTE));
    Notes().Edit(u"kept");
    editor.OnSave();
    EXPECT_FALSE(Notes().IsModified());
    EXPECT_EQ(ReadWhole(folder + "/note.txt"), "kept");
    ::chmod(m_root.c_str(), 0700);
}

// A store folder on a full tmpfs of its own, mounted in a private mount
// namespace of a child (a user namespace too when the tests do not run as
// root), so that nothing is left mounted whatever happens.
TEST_F(EditorFrameTest, AFullDiskRefusesTheStoreUntilThereIsRoomAgain)
{
    const std::string folder = Path("small");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    m_store = QvUtf8ToUnicode(folder.c_str());
    // Read before unshare: inside a new user namespace without a mapping, these calls would no
    // longer return the real ids.
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    // The first function prepares the mounts and returns false where the system does not permit
    // them; the second is the test proper and reports through its string.
    const std::string outcome = kvtest::RunInChild(
        [&] {
            if (uid != 0) {
                if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
                    return false;
                // The kernel lets an unprivileged process write gid_map only after setgroups has
                // been denied, so this line has to come first.
                std::ofstream("/proc/self/setgroups") << "deny";
                // Maps root inside the namespace to the real user, a range of one id: for uid 1000
                // the line reads "0 1000 1". Being root in there is what permits the mounts.
                std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
                std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
            } else if (::unshare(CLONE_NEWNS) != 0) {
                return false;
            }
            // Mounts are made private all the way down first, so that the tmpfs mounted next does
            // not spread to the namespace outside.
            return ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                   ::mount("kvtest", folder.c_str(), "tmpfs", 0, "size=64k,mode=0700") == 0;
        },
        [&] {
            // The navigator keeps to items that are there.
            WriteFile("data/note.qvn", "");
            Refresh();
            CEditor& editor = Open();
            const Item note = FileItem(u"note", QVTYPE_SAFENOTE);
            editor.ShowItem(note);
            // Fill the disk to the last byte.
            const int filler = ::open((folder + "/filler").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
            // Blocks of 4096 bytes fill the 64k after about 16 writes. The limit of 1000, about 4
            // MB, ends the loop in case the folder turns out not to be the small disk.
            const std::string block(4096, 'f');
            int written = 0;
            while (filler >= 0 && written < 1000 && ::write(filler, block.data(), block.size()) > 0)
                ++written;
            // errno is read right after the failed write, before close could change it; ENOSPC
            // tells a full disk from another reason for stopping.
            const bool full = filler >= 0 && errno == ENOSPC;
            if (filler >= 0)
                ::close(filler);
            // Without a full disk the rest would prove nothing, so this reports its own outcome
            // instead of a misleading one.
            if (!full)
                return std::string("the disk never filled");
            // 3000 ASCII characters make 3000 bytes in UTF-8: too much for the full disk, but well
            // within the room the filler leaves when it is removed.
            Notes().Edit(std::u16string(3000, u'k').c_str());
            std::string out;
            editor.ShowItem(FileItem(u"site", QVTYPE_PASSCARD));
            editor.Reload();
            // The switch and the reload before this were refused as well, and closing with Yes
            // must end the same way, with the window open.
            m_prompts.QueueBox(QV_IDYES);
            out += editor.OnClose() ? "closed" : "open";
            out += Notes().IsModified() ? " modified" : " lost";
            out += editor.GetRightPane() == &Notes() ? " shown" : " gone";
            Item current;
            out += editor.Navigator().GetCurrentItem(current, nullptr) && current == note ? " on-note" : " elsewhere";
            // The failed stores must not have left a cut-off note.txt, which could later be taken
            // for the saved text.
            out += ZotDoesItemExist(ZotConcatFilePath(m_store, u"note.txt")) ? " partial-file" : " no-file";

            // Makes room without touching the window, so the save that follows works on the edits
            // that survived the refusals.
            std::filesystem::remove(folder + "/filler");
            editor.OnSave();
            out += Notes().IsModified() ? " unsaved" : " saved";
            // Compares the whole content, so a file that was created but is short or empty counts
            // as wrong.
            out += ReadWhole(folder + "/note.txt") == std::string(3000, 'k') ? " read-back" : " wrong-content";
            // The window is destroyed inside the child, while the small disk is still mounted.
            m_editor.reset();
            return out;
        });
    EXPECT_EQ(outcome, "open modified shown on-note no-file saved read-back");
}

} // namespace
