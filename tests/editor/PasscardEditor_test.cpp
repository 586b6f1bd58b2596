// The login and safenote editors over a data folder of the test's own: the
// field presentation as tables, and the panes in the main window with
// logins stored and read back through the data model, scripted prompts and
// scripted sheets.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <deque>
#include <functional>

#include "EditorFrame.h"
#include "MacSettingsStore.h"
#include "MacSharedMemory.h"
#include "FFSettingsFile.h"
#include "PasscardFieldPresentation.h"
#include "PasscardViewPane.h"
#include "QVDataProvider.h"
#include "QVFieldDialogs.h"
#include "QvPasscardIcon.h"
#include "QvStringTable.h"
#include "SafenoteViewPane.h"
#include "support/SettingsHub.h"
#include "ui/Application.h"
#include "ui/Button.h"
#include "ui/Pasteboard.h"
#include "ui/Window.h"
#include "qv-options.h"
#include "zot-hash.h"
#include "zot-utf.h"

namespace {

using Item = CQvEditorItem;
using namespace platform::ui;

// Turns the data model's wide strings into UTF-8, so that expectations can be written as plain
// literals and a failed one prints readable text.
std::string U8(const CStringW& text)
{
    return QvUnicodeToUtf8(text).GetString();
}

// Builds a field that belongs to no login yet. Index and type are narrowed to int16_t, so callers
// keep to small numbers. A row is later found by name and index together: Field(u"pin", 1, 2)
// gives the row "pin\1". The technical names expected below show how the types read: 1 as txt, 2
// as pwd, 3 as chk.
CPasscard::CField Field(const char16_t* name, int index, int type, const char16_t* value = u"")
{
    CPasscard::CField f;
    f.m_sName = name;
    f.m_nOrderIndex = int16_t(index);
    f.m_field_type = int16_t(type);
    f.m_sValue = value;
    return f;
}

// Runs the presentation map over a login that is built in memory and not stored. The map is keyed
// by field id, which is the name, a backslash and the order index.
TEST(PasscardFieldPresentation, DisplayAndTechnicalNamesAndFlags)
{
    QvInitStringTable();
    CPasscard login;
    login.m_sMatchURL = login.m_sGotoURL = u"https://example.org/";
    login.m_lFields.AddTail(Field(u"ctl00$main$user", 0, 1, u"ann"));
    login.m_lFields.AddTail(Field(u"_ctlname", 0, 1));
    login.m_lFields.AddTail(Field(u"ctl$", 0, 1));
    login.m_lFields.AddTail(Field(u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN", 0, 1));
    login.m_lFields.AddTail(Field(u"abcdef.ghijklmnopqrstuvwxyzA", 0, 1));
    login.m_lFields.AddTail(Field(u"pin", 1, 2, u"1234"));
    login.m_lFields.AddTail(Field(u"remember", 0, 3, u"1"));
    login.m_lFields.AddTail(Field(u"Submit$", 0, 1, u"go"));
    CPasscardFieldPresentationMap map;
    GetPasscardFieldsPresentation(CQvObjectName(u"x", QVTYPE_PASSCARD, 0x100), login, map, true);

    // A null technical name means that the row's technical name is not compared.
    struct Case { const char16_t* id; const char* display; const char* technical; bool password, service, choice; };
    // The display name is what follows the last "$": "ctl00$main$user" gives "user". "_ctlname"
    // has no "$" and "ctl$" has nothing after it, so both stay whole. Longer names keep their last
    // 20 characters behind "...", as the names of 40 and 28 characters show. The index enters the
    // technical name only when it is not 0, so "pin" at 1 reads "pin[1]:pwd" while "remember" at 0
    // has no brackets.
    const Case cases[] = {
        {u"ctl00$main$user\\0", "user", "ctl00$main$user:txt", false, false, false},
        {u"_ctlname\\0", "_ctlname", "_ctlname:txt", false, false, false},
        {u"ctl$\\0", "ctl$", "ctl$:txt", false, false, false},
        {u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN\\0", "...uvwxyzABCDEFGHIJKLMN", nullptr, false, false, false},
        {u"abcdef.ghijklmnopqrstuvwxyzA\\0", "...hijklmnopqrstuvwxyzA", nullptr, false, false, false},
        {u"pin\\1", "pin", "pin[1]:pwd", true, false, false},
        {u"remember\\0", "remember", "remember:chk", false, false, true},
        {u"Submit$\\0", "Submit$", "Submit$:txt", false, true, false},
        {u"Note$\\0", "Note", nullptr, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(U8(c.id));
        const auto it = map.find(c.id);
        // Has to stop the test, because the lines below read through the iterator and the end
        // iterator points at no row.
        ASSERT_NE(it, map.end());
        EXPECT_EQ(U8(it->second.m_sDisplayName), c.display);
        if (c.technical) {
            EXPECT_EQ(U8(it->second.m_sTechnicalName), c.technical);
        }
        EXPECT_EQ(it->second.m_bPassword, c.password);
        EXPECT_EQ(it->second.m_bService, c.service);
        EXPECT_EQ(it->second.m_bChoice, c.choice);
    }
    // Eight fields went in and nine rows come out: the login has no note field, yet the map gives
    // it a "Note$" row. Comparing the sizes also catches rows that the table does not name.
    EXPECT_EQ(map.size(), std::size(cases));
}

TEST(PasscardFieldPresentation, VisibilityShorteningAndValues)
{
    // One row for each rule: an ordinary field, a choice (a check box or the like), and a row that
    // shows whatever its text is.
    CPasscardFieldPresentation plain(u"a\\0"), choice(u"b\\0"), always(u"c\\0");
    choice.m_bChoice = true;
    always.m_bAlwaysVisible = true;
    struct Case { const CPasscardFieldPresentation* row; const char16_t* text; bool all, visible, hiddenEmpty; };
    // The last column tells why a row is hidden. An ordinary row without text, or with the
    // "$DefaultValue$" marker, is hidden as empty. A choice row holding "1" is hidden too, but not
    // reported as empty. With the show-all switch on, even an empty choice row is visible.
    const Case cases[] = {{&plain, u"x", false, true, false},       {&plain, u"", false, false, true},
                          {&plain, u"$DefaultValue$", false, false, true}, {&choice, u"1", false, false, false},
                          {&always, u"", false, true, false},       {&choice, u"", true, true, false}};
    for (const Case& c : cases) {
        // Starts out true so that the call has to write false itself; a call that left the flag
        // alone would fail in the four cases that expect false.
        bool hidden = true;
        EXPECT_EQ(ShouldFieldBeVisible(*c.row, c.text, c.all, &hidden), c.visible);
        EXPECT_EQ(hidden, c.hiddenEmpty);
    }
    EXPECT_EQ(U8(ShorterRightDisplayName(u"short", 20)), "short");
    // The limit asked for is 1, yet five characters remain: "abcdefgh" becomes "...defgh". The
    // shortening therefore does not go down to a single letter, however small the limit.
    EXPECT_EQ(U8(ShorterRightDisplayName(u"abcdefgh", 1)), "...defgh");

    CPasscard login;
    login.AddPasscardAfter(u"one");
    login.AddPasscardAfter(u"two");
    // The keys already in the map say which values are wanted. With false as the last argument the
    // call fills them from the login, with true it writes them into the login, and the result
    // counts the entries dealt with.
    CPasscardFieldValueMap read{{u"PasscardsAfter$", CStringW()}};
    EXPECT_EQ(GetSetFieldsValue(login, read, false), 1);
    EXPECT_EQ(U8(read[u"PasscardsAfter$"]), "one\r\ntwo");
    CPasscard other;
    EXPECT_EQ(GetSetFieldsValue(other, read, true), 1);
    // Reads the written list out of the second login into a fresh map, so the comparison covers
    // the whole round trip: list to text joined with line breaks, text back to list, and to text
    // again.
    CPasscardFieldValueMap again{{u"PasscardsAfter$", CStringW()}};
    GetSetFieldsValue(other, again, false);
    EXPECT_EQ(U8(again[u"PasscardsAfter$"]), "one\r\ntwo");
    CPasscardFieldValueMap present{{u"PRESENTURL$", u"x"}};
    EXPECT_EQ(GetSetFieldsValue(login, present, true), 1);

    CStringW name;
    // Begins at -1, a value that no field has, so that the 1 found below must come from the
    // parsing.
    int index = -1;
    EXPECT_TRUE(ParseFieldId(MakeFieldId(u"pin", 1), name, index));
    EXPECT_EQ(U8(name), "pin");
    EXPECT_EQ(index, 1);
    // A row id without a backslash and an index, as some service rows have, is not a field id. The
    // parser's false result is what tells the two kinds apart.
    EXPECT_FALSE(ParseFieldId(u"Prompt$", name, index));
}

TEST(PasscardFieldPresentation, WordWrapLimitsAndFieldsLayout)
{
    struct Case { int plain, wide; bool heavy; };
    // Each limit is tried at its last allowed value and one above it: 10000 plain characters still
    // wrap and 10001 do not, while wide characters have a far lower limit, 256 against 257. An
    // empty text is not heavy.
    const Case cases[] = {{10000, 0, false}, {10001, 0, true}, {0, 256, false}, {0, 257, true}, {0, 0, false}};
    for (const Case& c : cases) {
        CStringW text;
        for (int i = 0; i < c.plain; ++i)
            text += u'a';
        for (int i = 0; i < c.wide; ++i)
            text += char16_t(0x4E00);
        EXPECT_EQ(QvIsStringTooHeavyForWordWrap(text), c.heavy) << c.plain << " " << c.wide;
    }
    using L = CQvPasscardViewPane::CFieldsLayout;
    // The inputs are the space available, the table's minimum and preferred heights, the note's
    // height and whether the table is visible; the outputs are the two heights and whether the
    // separator shows.
    struct Split { int available, min, pref, note; bool visible; int table, noteOut; bool separator; };
    const Split splits[] = {
        {500, 100, 200, 300, true, 200, 300, true},  // everything fits exactly
        {600, 100, 200, 300, true, 300, 300, false}, // room to spare
        {350, 100, 200, 300, true, 100, 250, true},  // the note shrinks to what is left
        {350, 100, 200, 300, false, 50, 300, false}, // a hidden table takes no minimum
    };
    for (const Split& s : splits) {
        // The note's height is taken off first. With 600 and a note of 300 the table gets 300,
        // more than its preferred 200, and no separator is shown. With 350 only 50 would be left,
        // below the minimum of 100, so the table takes 100 and the note is cut to 350 - 100 = 250.
        // A hidden table simply keeps the 50.
        const L::CSplit got = L::Split(s.available, s.min, s.pref, s.note, s.visible);
        EXPECT_EQ(got.table, s.table);
        EXPECT_EQ(got.note, s.noteOut);
        EXPECT_EQ(got.separatorShown, s.separator);
    }
}

TEST(PasscardFieldPresentation, AddFieldEntriesStandForTheirTypes)
{
    // The position in this list is the position in the type list of the add-field sheet, the same
    // number that QueueAddField selects. Reordering the sheet's entries means changing both this
    // table and the one in the storing test.
    const QvFieldType expected[] = {QvFieldText, QvFieldPassword, QvFieldText,
                                    QvFieldPassword, QvFieldTextArea, QvFieldUnknown};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(QvAddFieldEntryType(i), expected[i]) << i;
}

/** The scripted user of the sheets: one step per window run modally. */
struct FieldSheetUser : ScriptedResponder
{
    using Step = std::function<std::optional<long>(Window&)>;
    // Steps are used up from the front, so a test queues them in the order in which its commands
    // will open sheets, and before it gives those commands.
    std::deque<Step> steps;
    // Answers a modal window with the next queued step. A sheet that nobody scripted is aborted at
    // once, so a test that opens one too many goes on to its checks and does not wait for a user.
    // A step that returns no value leaves the answer to the button it pressed.
    std::optional<long> ModalWindow(Window& w) override
    {
        if (steps.empty())
            return kModalResponseAbort;
        // Taken out of the queue before it runs, so that a step which leads to another sheet finds
        // the next step at the front and not itself.
        Step step = std::move(steps.front());
        steps.pop_front();
        return step(w);
    }
};

// Gives each test a data folder, an application with a scripted user, and an editor that the test
// opens itself. Logins are made through the settings, changed in the panes, stored by the editor
// and then read again from the data model, so what is checked is the stored record and not just
// the pane's copy.
class PasscardEditorTest : public kvtest::SettingsHubTest
{
protected:
    void SetUp() override
    {
        kvtest::SettingsHubTest::SetUp();
        // A failed ASSERT in the base set-up only leaves that function, so the failure has to be
        // asked for here before anything is built on the missing folder.
        if (HasFatalFailure())
            return;
        QvInitStringTable();
        // The reset comes before the script is set, so that the script belongs to the application
        // object the test goes on to use.
        Application::ResetShared();
        App().SetScript(m_user);
        // The sheets are read from the source tree. KV_SOURCE_DIR must be a string literal, since
        // it is joined to the rest of the path at compile time.
        QVFieldDlgBase::SetInterfaceFolder(QvUtf8ToUnicode(KV_SOURCE_DIR "/data/ui"));
        // The pane maker is shared by all editors in the process, so the previous one is kept here
        // and put back in TearDown.
        m_before = CEditor::SetDocumentPaneMaker({});
    }
    void TearDown() override
    {
        // The editor goes first, while the application and the settings it was built on still
        // exist; the base class clears up the folder's side last.
        m_editor.reset();
        CEditor::SetDocumentPaneMaker(m_before);
        Application::ResetShared();
        kvtest::SettingsHubTest::TearDown();
    }
    Application& App() { return Application::Shared(); }
    // Makes a fresh editor on the home item and drops an earlier one. Pane references taken from
    // the earlier editor must not be used after this. The window itself is not created here; the
    // scrolling test, which needs real sizes, does that on its own.
    CEditor& Open()
    {
        m_editor = std::make_unique<CEditor>(false);
        m_editor->Init(Item::Home(), false, CStringW());
        return *m_editor;
    }
    // Valid only once an editor is open, since it reads through m_editor. The cast is not checked
    // at run time, so it relies on the editor's login pane being of this class.
    CQvPasscardViewPane& Logins() { return *static_cast<CQvPasscardViewPane*>(m_editor->LoginEditor()); }
    CQvSafenoteViewPane& Notes() { return *static_cast<CQvSafenoteViewPane*>(m_editor->SafenoteEditor()); }
    // Makes an unprotected login with the user "ann" and the password "secret", the values that
    // later expectations count on. The default address names port 8443 on purpose: the address
    // test needs a port that is shown. Refresh() makes the settings take notice of the new file.
    void MakeLogin(const char16_t* name, const char16_t* address = u"https://example.org:8443/login")
    {
        CStringW err;
        ASSERT_TRUE(g_Settings.CreateNewPasscard(CQvObjectName(name, QVTYPE_PASSCARD, 0x100), m_folder, address,
                                                 u"ann", u"secret", CStringW(), false, false, CStringW(), err))
            << U8(err);
        Refresh();
    }
    // Refreshes first, so that the answer comes from the stored file and not from what the session
    // knew earlier. The record is returned as a copy, which stays valid after the locking pointer
    // is gone. If loading fails, the test is marked as failed and an empty record is returned.
    CQVSettings::CQVPasscard ReadBack(const char16_t* name, int32_t type = QVTYPE_PASSCARD, int32_t mode = 0x100)
    {
        Refresh();
        CLockingPtr<CQVSettings::CQVPasscard> ptr("test");
        CStringW err;
        EXPECT_TRUE(g_Settings.GetPasscard(ptr, err, CQvObjectName(name, type, mode), false, CStringW(), true))
            << U8(err);
        return ptr.IsNull() ? CQVSettings::CQVPasscard() : CQVSettings::CQVPasscard(*ptr);
    }
    /** Chooses entry of the add-field sheet, names the field (when the name is free) and confirms. */
    void QueueAddField(int entry, const char* name)
    {
        // The step runs later, when the sheet opens. It keeps only the pointer to the name, so the
        // text must live until then; the callers pass string literals.
        m_user->steps.push_back([entry, name](Window& w) -> std::optional<long> {
            PopUpButton* type = nullptr;
            TextField* field = nullptr;
            Button* ok = nullptr;
            // A std::function rather than a plain lambda, because the walk has to call itself for
            // each subview.
            std::function<void(View&)> walk = [&](View& v) {
                if (v.Identifier() == "type")
                    type = dynamic_cast<PopUpButton*>(&v);
                if (v.Identifier() == "name")
                    field = dynamic_cast<TextField*>(&v);
                if (v.Identifier() == "ok")
                    ok = dynamic_cast<Button*>(&v);
                for (const auto& sub : v.Subviews())
                    walk(*sub);
            };
            walk(*w.ContentView());
            type->SelectItemAtIndex(entry);
            // Selecting an entry in code is followed by sending the action, so the sheet reacts to
            // the type as it would for a user. Only then is the name field asked whether it is
            // enabled: entries such as the user id bring a fixed name, and for them the name
            // passed in is not used.
            type->SendAction();
            if (field->IsEnabled())
                field->SetStringValue(name);
            ok->PerformClick();
            return std::nullopt;
        });
    }

    // Shared with the application, so that a test can go on adding steps after the script has been
    // set.
    std::shared_ptr<FieldSheetUser> m_user = std::make_shared<FieldSheetUser>();
    CEditor::DocumentPaneMaker m_before;
    std::unique_ptr<CEditor> m_editor;
};

// Follows one value from the edit to the stored file and back, then checks what counts as a change
// and what the copied text looks like.
TEST_F(PasscardEditorTest, TypedValuesAreStoredAndReadBack)
{
    MakeLogin(u"site");
    CEditor& editor = Open();
    editor.ShowItem(Item(CQvObjectName(u"site", QVTYPE_PASSCARD, 0x100)));
    CQvPasscardViewPane& pane = Logins();
    ASSERT_TRUE(pane.IsLoaded());
    ASSERT_NE(pane.FindPasscardFieldInfo(MakeFieldId(u"User ID$", 0)), nullptr);
    EXPECT_EQ(U8(pane.GetPresentationUrl()), "example.org:8443");

    CQvPasscardViewPane::CFieldInfo* user = pane.FindPasscardFieldInfo(MakeFieldId(u"User ID$", 0));
    // Putting text into the edit is followed by OnChange(), which is how the pane learns of
    // typing; the two belong together in these tests, and the Type() helper further down joins
    // them.
    user->m_pEdit->SetText(u"bob");
    user->OnChange();
    EXPECT_TRUE(pane.IsModified());
    EXPECT_TRUE(editor.StoreIfChanged());
    CQVSettings::CQVPasscard stored = ReadBack(u"site");
    CStringW value;
    // The field may be stored with or without an explicit type, so both are tried. The second
    // lookup runs only if the first finds nothing, and whichever succeeds leaves its text in
    // value.
    EXPECT_TRUE(stored.Filling(u"User ID$", 0, QvFieldUnknown, value) || stored.Filling(u"User ID$", 0, QvFieldText, value));
    EXPECT_EQ(U8(value), "bob");

    // Blanks around an address are no change.
    CQvPasscardViewPane::CFieldInfo* go = pane.FindFieldInfo(u"GOTOURL$");
    ASSERT_NE(go, nullptr);
    // Cleared so that only the next edit can set it again. The text typed is the stored address
    // with two blanks before it and one after.
    pane.SetModified(false);
    go->m_pEdit->SetText(CStringW(u"  ") + stored.m_sGotoURL + u" ");
    go->OnChange();
    EXPECT_FALSE(pane.IsModified());

    // The copied text: one "caption : value" line per visible row.
    const std::string copied = U8(pane.DNDHandler().GetDNDText());
    // Looks for a single line within the copied text; the full text and its order are checked in a
    // test of its own.
    EXPECT_NE(copied.find("User ID : bob\r\n"), std::string::npos) << copied;
}

// The editor is opened straight on a login here, not on the home item, and told which field to go
// to. The field is given by name alone, and the focus lands on the row with index 0.
TEST_F(PasscardEditorTest, AWindowOpenedAtAFieldOfALoginFocusesThatField)
{
    MakeLogin(u"site");
    m_editor = std::make_unique<CEditor>(false);
    m_editor->Init(Item(CQvObjectName(u"site", QVTYPE_PASSCARD, 0x100)), false, u"Password$");
    CQvPasscardViewPane& pane = Logins();
    ASSERT_TRUE(pane.IsLoaded());
    EXPECT_EQ(m_editor->GetRightPane(), &pane);
    EXPECT_EQ(m_editor->GetActivePane(), &pane);
    CQvPasscardViewPane::CPasscardFieldInfo* focused = pane.GetFocusedField();
    ASSERT_NE(focused, nullptr) << "no field took the focus";
    EXPECT_EQ(U8(focused->m_sId), U8(MakeFieldId(u"Password$", 0)));
}

TEST_F(PasscardEditorTest, ALoginsDisplayRecordCarriesItsSiteIconReadOnceAndKept)
{
    // A login with a 3 x 2 picture of its own, and one without.
    platform::Bitmap picture;
    picture.width = 3;
    picture.height = 2;
    // Six pixels of four bytes each, 24 bytes in all, the same opaque colour throughout. The first
    // two bytes, 0xD0 and 0x20, are looked for again after the icon has been stored and read.
    for (int i = 0; i < 6; ++i)
        picture.rgba.insert(picture.rgba.end(), {0xD0, 0x20, 0x10, 0xFF});
    ZOT::CZotArray<unsigned char> icon;
    ASSERT_TRUE(QvConvertHICONToPasscardIcon(picture, icon));
    CPasscard pc;
    pc.m_sMatchURL = pc.m_sGotoURL = u"https://pictures.example/";
    pc.SetIcon(icon);
    CStringW err;
    ASSERT_TRUE(pc.StorePasscard(WPath("data/pictured.qvp"), 0, err)) << U8(err);
    // Comes after the pictured login is written on purpose: MakeLogin() ends with a Refresh(), and
    // that one refresh lets the settings see both files.
    MakeLogin(u"plain");
    CEditor& editor = Open();

    const Item pictured(CQvObjectName(u"pictured", QVTYPE_PASSCARD, 0x100));
    CQvItemDisplayInfo info;
    editor.OnUpdateItemDispInfo(pictured, info);
    ASSERT_NE(info.m_pImage, nullptr) << "no site icon";
    const std::shared_ptr<platform::ui::Image> image = info.m_pImage->GetImage();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->PixelWidth(), 3);
    EXPECT_EQ(image->PixelHeight(), 2);
    ASSERT_GE(image->Rgba().size(), 4u);
    // The picture has gone through the icon format, the login file and back. Comparing the leading
    // bytes shows that neither the channel order nor the colour was lost on the way.
    EXPECT_EQ(image->Rgba()[0], 0xD0);
    EXPECT_EQ(image->Rgba()[1], 0x20);
    CZotUIImage* cached = nullptr;
    EXPECT_TRUE(editor.Images().GetSiteIconImage(pictured.GetObjectName(), cached));
    // Compares pointers, not pictures: the window's image list must hand out the very object that
    // the display record got. The second request further down must give this pointer as well,
    // which shows that the icon is not read again.
    EXPECT_EQ(cached, info.m_pImage) << "the window keeps the icon it read";
    CQvItemDisplayInfo again;
    editor.OnUpdateItemDispInfo(pictured, again);
    EXPECT_EQ(again.m_pImage, info.m_pImage);

    CQvItemDisplayInfo plain;
    editor.OnUpdateItemDispInfo(Item(CQvObjectName(u"plain", QVTYPE_PASSCARD, 0x100)), plain);
    EXPECT_NE(plain.m_pImage, info.m_pImage) << "a login without an icon keeps the picture of its kind";
    // A login without an icon leaves no entry in the site icon list, so the lookup fails although
    // the login does have a picture to show.
    EXPECT_FALSE(editor.Images().GetSiteIconImage(CQvObjectName(u"plain", QVTYPE_PASSCARD, 0x100), cached));
}

// Adds one field through each entry of the sheet, stores the login once and checks the stored
// types, so the sheet, the pane and the file format are tested together.
TEST_F(PasscardEditorTest, EveryAddFieldEntryIsStoredWithTheTypeItStandsFor)
{
    MakeLogin(u"site");
    CEditor& editor = Open();
    editor.ShowItem(Item(CQvObjectName(u"site", QVTYPE_PASSCARD, 0x100)));
    struct Case { int entry; const char* name; const char16_t* storedName; const char* type; };
    // Entries 2, 3 and 4 bring names of their own, so no name is typed for them. The last entry
    // stores a field without a type, which reads back as an empty type name.
    const Case cases[] = {{0, "text", u"text", "txt"},          {1, "prot", u"prot", "pwd"},
                          {2, "", u"User ID$", "txt"},          {3, "", u"Password$", "pwd"},
                          {4, "", u"Script$", "are"},           {5, "plain", u"plain", ""}};
    for (const Case& c : cases)
        QueueAddField(c.entry, c.name);
    // Each command opens one sheet and takes one step from the queue, so the first command gets
    // the first case, and so on. Nothing is stored until all six fields are there.
    for (size_t i = 0; i < std::size(cases); ++i)
        Logins().OnFieldManagement(CQvPasscardViewPane::ID_AddField);
    EXPECT_TRUE(editor.StoreIfChanged());
    CQVSettings::CQVPasscard stored = ReadBack(u"site");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        const CPasscard::CField* found = nullptr;
        for (POSITION pos = stored.m_lFields.GetHeadPosition(); pos;) {
            const CPasscard::CField& f = stored.m_lFields.GetNext(pos);
            // The login already has a "User ID$" and a "Password$" at index 0 from its creation.
            // Taking the highest index of a name picks the field that was just added, at index 1,
            // and not the old one.
            if (f.m_sName == c.storedName && (found == nullptr || f.m_nOrderIndex > found->m_nOrderIndex))
                found = &f;
        }
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(U8(QvFieldTypeToStr(found->m_field_type, CStringW())), c.type);
    }
    // A second "User ID$" takes the next order index, and its row the id made of it.
    int userIds = 0;
    for (POSITION pos = stored.m_lFields.GetHeadPosition(); pos;) {
        const CPasscard::CField& f = stored.m_lFields.GetNext(pos);
        if (f.m_sName == u"User ID$") {
            // The stored order counts too: the first "User ID$" met must have index 0 and the
            // second index 1.
            EXPECT_EQ(f.m_nOrderIndex, userIds);
            ++userIds;
        }
    }
    EXPECT_EQ(userIds, 2);
    EXPECT_NE(Logins().FindPasscardFieldInfo(u"User ID$\\1"), nullptr);
}

// Right after a login is shown no row has the focus, so each row command must explain itself with
// one message box and change nothing else.
TEST_F(PasscardEditorTest, FieldCommandsWithoutARowShowTheirMessages)
{
    MakeLogin(u"site");
    CEditor& editor = Open();
    editor.ShowItem(Item(CQvObjectName(u"site", QVTYPE_PASSCARD, 0x100)));
    CQvPasscardViewPane& pane = Logins();
    struct Case { int command; const char* text; };
    const Case cases[] = {
        {CQvPasscardViewPane::ID_DeleteField, "Field to delete not selected."},
        {CQvPasscardViewPane::ID_RenameField, "Field to Rename is not selected."},
        {CQvPasscardViewPane::ID_IgnoreField, "Field to Ignore/Unignore is not selected."},
    };
    for (const Case& c : cases) {
        const size_t before = m_prompts.m_calls.size();
        pane.OnFieldManagement(c.command);
        ASSERT_EQ(m_prompts.m_calls.size(), before + 1);
        // rfind with position 0 asks whether the message begins with the text, so a message that
        // goes on after it still passes.
        EXPECT_EQ(U8(m_prompts.m_calls.back().box.text).rfind(c.text, 0), 0u) << U8(m_prompts.m_calls.back().box.text);
    }
    // "User ID$" cannot be ignored; the note cannot be renamed.
    pane.SetFocusToField(MakeFieldId(u"User ID$", 0), 0, -1);
    pane.OnFieldManagement(CQvPasscardViewPane::ID_IgnoreField);
    EXPECT_EQ(U8(m_prompts.m_calls.back().box.text), "You cannot Ignore/Unignore UserID$, Password$ and Note fields");
}

// Builds the chain a, b, c, takes b out through the pane and checks all three files, since a link
// is stored on both sides.
TEST_F(PasscardEditorTest, ExcludingTheMiddleStepUnlinksItsNeighbours)
{
    MakeLogin(u"a");
    MakeLogin(u"b");
    MakeLogin(u"c");
    bool cancelled = false;
    const CQvObjectName a(u"a", QVTYPE_PASSCARD, 0x100), b(u"b", QVTYPE_PASSCARD, 0x100),
        c(u"c", QVTYPE_PASSCARD, 0x100);
    CQvObjectNameArray before, after, none;
    before.Add(a);
    after.Add(c);
    // The two ends are entered first without neighbours; b is then put between them, with a before
    // it and c after it.
    ASSERT_TRUE(g_Settings.InsertPasscardIntoMultistepLogin(a, none, none, nullptr, cancelled));
    ASSERT_TRUE(g_Settings.InsertPasscardIntoMultistepLogin(c, none, none, nullptr, cancelled));
    ASSERT_TRUE(g_Settings.InsertPasscardIntoMultistepLogin(b, before, after, nullptr, cancelled));
    Refresh();
    // Makes sure that the link is really there. Without this, the empty lists expected at the end
    // would also pass for a chain that was never made.
    ASSERT_FALSE(ReadBack(u"a").m_lsPasscardsAfter.IsEmpty());

    CEditor& editor = Open();
    editor.ShowItem(Item(b));
    // Kept for a comparison by address: the same provider after the command means that the tree
    // was not built anew.
    CQvDataProvider* provider = editor.Navigator().DataProvider();
    Logins().OnExcludeFromMultistepLogin();
    EXPECT_TRUE(ReadBack(u"a").m_lsPasscardsAfter.IsEmpty());
    EXPECT_TRUE(ReadBack(u"c").m_lsPasscardsBefore.IsEmpty());
    EXPECT_TRUE(ReadBack(u"b").m_lsPasscardsBefore.IsEmpty());
    // The home item's rows are renewed in the tree as it stands, and the login is shown again.
    EXPECT_EQ(editor.Navigator().DataProvider(), provider);
    EXPECT_EQ(U8(Logins().GetDocumentItem().GetName()), "b");
    EXPECT_FALSE(Logins().IsModified());
}

// Opens a safenote whose file has no field at all, then follows typed text to the clipboard and
// into the file.
TEST_F(PasscardEditorTest, ASafenoteWithoutFieldsOpensEmptyAndTheCopyButtonCopiesItsText)
{
    const CQvObjectName name(u"note", QVTYPE_SAFENOTE, 0x100);
    CStringW err;
    ASSERT_TRUE(g_Settings.CreateNewSafenote(name, m_folder, u"", CStringW(), err)) << U8(err);
    Refresh();
    {
        // A new safenote holds one empty field; the record here holds none at all.
        CQVSettings::CQVPasscard file = ReadBack(u"note", QVTYPE_SAFENOTE);
        // The copy read back is given its name and folder again before it is stored, so that it is
        // written over the same file. Other tests here that change a record outside the editor do
        // the same.
        file.SetName(name, m_folder);
        file.m_lFields.RemoveAll();
        ASSERT_TRUE(file.StorePasscard(true, err)) << U8(err);
        // Reads the file once more to be sure that the starting point is right: it must hold no
        // field when the pane opens it.
        ASSERT_TRUE(ReadBack(u"note", QVTYPE_SAFENOTE).m_lFields.IsEmpty());
    }
    CEditor& editor = Open();
    editor.ShowItem(Item(name));
    CQvSafenoteViewPane& pane = Notes();
    ASSERT_TRUE(pane.IsLoaded());
    EXPECT_FALSE(pane.IsModified());
    // The pane makes one empty field for itself, so that the text has somewhere to go, but this is
    // no change by the user and the note above is still unmodified.
    ASSERT_EQ(pane.Passcard().m_lFields.GetCount(), 1u);
    EXPECT_TRUE(pane.Passcard().m_lFields.GetHead().m_sName.IsEmpty());
    EXPECT_TRUE(pane.Passcard().m_lFields.GetHead().m_sValue.IsEmpty());
    EXPECT_EQ(U8(pane.Passcard().m_sMatchURL), "{Offline}");
    ASSERT_NE(pane.TextEdit(), nullptr);
    EXPECT_TRUE(U8(pane.TextEdit()->GetText()).empty());
    pane.TextEdit()->SetText(u"line one\r\nline two");
    pane.OnChange();
    EXPECT_TRUE(pane.IsModified());
    // The copy button puts exactly the text on the clipboard.
    Pasteboard::General().ClearContents();
    ASSERT_NE(pane.CopyButton(), nullptr);
    // Goes from the pane's button down to the native one, so that the click takes the same way as
    // a user's. The cast gives null for another kind of view, and the next line stops the test in
    // that case.
    auto* copy = dynamic_cast<Button*>(pane.CopyButton()->GetButton()->GetNativeInterface()->GetView().get());
    ASSERT_NE(copy, nullptr);
    copy->PerformClick();
    EXPECT_EQ(Pasteboard::General().StringForType().value_or(""), "line one\r\nline two");
    EXPECT_TRUE(editor.StoreIfChanged());
    CQVSettings::CQVPasscard stored = ReadBack(u"note", QVTYPE_SAFENOTE);
    ASSERT_FALSE(stored.m_lFields.IsEmpty());
    EXPECT_EQ(U8(stored.m_lFields.GetHead().m_sValue), "line one\r\nline two");
    EXPECT_EQ(U8(stored.m_sMatchURL), "{Offline}");
}

TEST_F(PasscardEditorTest, ProtectingABlockingLoginIsRefused)
{
    MakeLogin(u"site");
    CEditor& editor = Open();
    editor.ShowItem(Item(CQvObjectName(u"site", QVTYPE_PASSCARD, 0x100)));
    CQvPasscardViewPane& pane = Logins();
    // Changes only the pane's copy in memory, which is enough, because the refusal is decided from
    // that copy. The file stays an ordinary login.
    pane.Passcard().m_lFields.RemoveAll();
    pane.Passcard().SetBlocking(1);
    EXPECT_FALSE(pane.DoSetProtection(true));
    EXPECT_EQ(U8(m_prompts.m_calls.back().box.text), "Blocking Passcards cannot be password-protected");
    EXPECT_FALSE(pane.GetProtection());
}


/** The ids of a menu's items in order; 0 for a separator. */
std::vector<long> MenuIds(const CZotUIMenu& menu)
{
    std::vector<long> ids;
    for (int i = 0; i < menu.GetMenuItemCount(); ++i) {
        // Separators are recognised first and sub-menus second, so a sub-menu gives -1 whether or
        // not it is enabled. An enabled command 36550 appears as 36550, and as -36550 once it is
        // disabled. That lets one list of numbers check order and state together.
        const MenuItem* item = menu.GetItem(i, true);
        // A sub-menu is -1; a disabled command is negative.
        ids.push_back(item->IsSeparatorItem() ? 0 : item->HasSubmenu() ? -1 : item->IsEnabled() ? item->Tag() : -item->Tag());
    }
    return ids;
}

/** Whether code is the salted check code of value: the salt in hex, "-", the MD5 of salt and value. */
bool IsCheckCodeOf(const CStringW& code, const char* value)
{
    const int dash = code.Find(u'-');
    // Refuses a code with no dash or no salt before it, and a salt with an odd number of digits,
    // which could not be split into bytes.
    if (dash <= 0 || dash % 2)
        return false;
    // Rebuilds the hashed bytes: each pair of hex digits becomes one salt byte, then the value
    // follows without its ending zero. For a salt written "0aff" the dash is at 4, and the bytes
    // 0x0A and 0xFF come before the value. The digest is compared without regard to upper or lower
    // case.
    std::vector<unsigned char> bytes;
    for (int i = 0; i < dash; i += 2)
        bytes.push_back(static_cast<unsigned char>(std::stoi(U8(code.Mid(i, 2)), nullptr, 16)));
    bytes.insert(bytes.end(), value, value + std::strlen(value));
    return QvGetMD5Hash(bytes.data(), int(bytes.size())).CompareNoCase(code.Mid(dash + 1)) == 0;
}

// Adds what the larger tests share: policies, a session master password, menus as number lists,
// and typing into rows. Policies and master password are process-wide, which is why this class has
// a TearDown of its own.
class PasscardEditorMoreTest : public PasscardEditorTest
{
protected:
    void TearDown() override
    {
        // The policy path and the master password outlive the fixture, so both are put back here;
        // otherwise the next test would start with this one's policies or with an open session.
        GetSafeRegData().SetPolicyFile(kSafeRegPolicyFile);
        g_pSharedData->SetMasterPassword(CStringW());
        PasscardEditorTest::TearDown();
    }
    // Opens an editor only if there is none yet. A test can therefore call Open(), set flags on
    // the window and then show a login without losing them, or show one login after another in the
    // same window.
    CQvPasscardViewPane& Show(const char16_t* name, int32_t mode = 0x100)
    {
        if (!m_editor)
            Open();
        m_editor->ShowItem(Item(CQvObjectName(name, QVTYPE_PASSCARD, mode)));
        return Logins();
    }
    // Takes the inside of the policy object as JSON text, for example "DisableProtectCommand": 1
    // with its quotes, and writes it in place of any earlier policies; they do not add up.
    void SetPolicies(const std::string& members)
    {
        const std::string path = U8(m_folder) + "/../policies.json";
        std::ofstream(path) << "{\"HKEY_LOCAL_MACHINE\": {\"Software\": {\"Tandrel Systems\": {\"Kelvanor\": "
                               "{\"Policies\": {" + members + "}}}}}}";
        // Sets the mode outright, so it does not depend on the umask the tests run under. The user
        // id passed next names the account running the tests as the file's owner, in place of the
        // default that the other call of this function uses.
        ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
        GetSafeRegData().SetPolicyFile(QvUtf8ToUnicode(path.c_str()), ::getuid());
        Refresh();
    }
    CQvPasscardViewPane::CFieldInfo& Row(const char16_t* name, int index = 0)
    {
        CQvPasscardViewPane::CFieldInfo* row = Logins().FindFieldInfo(MakeFieldId(name, index));
        EXPECT_NE(row, nullptr) << U8(name);
        return *row;
    }
    // Text and change notice in one step, so that the pane records the edit, its undo step and the
    // modified state as it does for typing.
    void Type(CQvPasscardViewPane::CFieldInfo& row, const char16_t* text)
    {
        row.m_pEdit->SetText(text);
        row.OnChange();
    }
    /** The pane's part of a menu, built and then refreshed (which sets the checks). */
    CZotUIMenu Menu(int id)
    {
        CZotUIMenu menu;
        menu.CreatePopupMenu();
        m_editor->GetCurrentDocumentPane()->ModifyPopupMenu(menu, id);
        m_editor->GetCurrentDocumentPane()->ModifyPopupMenu(menu, id);
        return menu;
    }
};

// Compares whole menus with number lists, so a command that is added, moved or enabled at the
// wrong time shows up as a difference in one of them.
TEST_F(PasscardEditorMoreTest, TheLoginFillsTheWindowsMenusInTheirOrderAndItsCommandBar)
{
    MakeLogin(u"site");
    CQvPasscardViewPane& pane = Show(u"site");
    pane.ActivateUI(true);
    // Undo and Redo wait for the window to enable them; the row commands wait for a focused row.
    const std::vector<long> edit = {-57643, -57644, 0, 32826, 36527, -1, 0, -1};
    EXPECT_EQ(MenuIds(Menu(103)), edit);
    EXPECT_EQ(MenuIds(Menu(104)), (std::vector<long>{35082, 35358, 36578}));
    EXPECT_EQ(MenuIds(Menu(105)), (std::vector<long>{32802, 32801, 32800, 0, 32826, 36527, 0, 36550, -36551, -36552,
                                                     -36553, -36554, 0, 36607}));
    // The type sub-menu marks a login; the fields sub-menu holds the seven field commands.
    CZotUIMenu types = Menu(114);
    EXPECT_EQ(MenuIds(types), (std::vector<long>{36600, -36601}));
    EXPECT_TRUE(types.GetItem(0, true)->State() != 0);
    EXPECT_EQ(MenuIds(Menu(115)), (std::vector<long>{36550, -36551, -36552, -36553, -36554, 0, 36607}));
    // A focused plain row enables its commands; Ignore and Unignore follow its value.
    QueueAddField(0, "pin");
    pane.OnFieldManagement(CQvPasscardViewPane::ID_AddField);
    ASSERT_TRUE(pane.SetFocusToField(MakeFieldId(u"pin", 0), 0, -1));
    // With the focus on a plain row three more commands turn from negative to positive. 36554
    // stays disabled, because the row's value is not the ignored one.
    EXPECT_EQ(MenuIds(Menu(115)), (std::vector<long>{36550, 36551, 36552, 36553, -36554, 0, 36607}));
    CStringW tip;
    ASSERT_TRUE(pane.GetCommandTipString(36607, &tip));
    EXPECT_EQ(U8(tip), "Login is not performed for Passcard with non-empty 'Login Tip' field. Instead tooltip is "
                       "shown for such Passcard");

    // The command bar: the window's common commands, then the run commands, mail, save and the search.
    CZotUICommandSet& bar = pane.GetCommandBarCommandSet();
    std::vector<int> ids;
    ZotUIMenuPosition position = bar.UIGetMenuStartPosition(101);
    ASSERT_NE(position, 0u);
    // The result is dropped on purpose: this call only moves the position past the first entry.
    // The loop after it reads until the position becomes 0 and passes over entries that give no
    // command.
    bar.UIGetNextMenuItem(position);
    while (position)
        if (CZotUICommandSet::CUICommand* entry = bar.UIGetNextMenuItem(position))
            ids.push_back(entry->m_nID > 0 ? entry->m_nID : -int(entry->Kind()));
    const std::vector<int> tail = {32802, 32801, 32800, -int(kZotUICommandKindSpace), 33034, 35349,
                                   -int(kZotUICommandKindFlexibleSpace), 61000, -int(kZotUICommandKindSeparator)};
    // Must hold before the next line, which steps back nine entries from the end; with fewer
    // entries that would reach in front of the list.
    ASSERT_GE(ids.size(), tail.size());
    EXPECT_EQ(std::vector<int>(ids.end() - long(tail.size()), ids.end()), tail);
    EXPECT_EQ(m_editor->GetCommandBarSet(), &bar);

    // Undo through the pane's Edit command gives the typed text back.
    Type(Row(u"User ID$"), u"bob");
    // Cleared before the undo, so that the check after it proves that undoing does not mark the
    // login as changed again.
    pane.SetModified(false);
    EXPECT_TRUE(pane.UIDoCommand(57643));
    EXPECT_EQ(U8(Row(u"User ID$").GetText()), "ann");
    EXPECT_FALSE(pane.IsModified());
    // The typed value must be gone from the pane's list of edits as well. If it stayed there, a
    // later store could still write "bob" although the row shows "ann".
    EXPECT_EQ(pane.EditedValues().count(MakeFieldId(u"User ID$", 0)), 0u);
}

// The same menus as for a login, but with most commands disabled. The mode in the object name has
// to be the same when the bookmark is made and when it is shown.
TEST_F(PasscardEditorMoreTest, ABookmarkShowsItsTypeAndGoToOnly)
{
    CStringW err;
    ASSERT_TRUE(g_Settings.CreateNewPasscard(CQvObjectName(u"mark", QVTYPE_PASSCARD, 0x101), m_folder,
                                             u"https://example.org/", CStringW(), CStringW(), u"hello", true, false,
                                             CStringW(), err))
        << U8(err);
    Refresh();
    CQvPasscardViewPane& pane = Show(u"mark", 0x101);
    pane.ActivateUI(true);
    // Only Go To runs a bookmark; it has no field commands.
    EXPECT_EQ(MenuIds(Menu(105)), (std::vector<long>{-32802, -32801, 32800, 0, 32826, 0, -36550, -36551, -36552,
                                                     -36553, -36554, 0, -36607, -36608}));
    CZotUIMenu types = Menu(114);
    // Both types can be chosen for a bookmark, while the plain login in the test above has the
    // second one disabled.
    EXPECT_EQ(MenuIds(types), (std::vector<long>{36600, 36601}));
    EXPECT_TRUE(types.GetItem(1, true)->State() != 0);
}

// Three rules of storing in one test: a login's empty addresses are filled in, a safenote's are
// left as they are, and the online-account login gets its check code.
TEST_F(PasscardEditorMoreTest, StoringFillsEmptyAddressesButLeavesASafenotesAndSetsTheAccountHash)
{
    MakeLogin(u"site");
    CQvPasscardViewPane& pane = Show(u"site");
    Type(*pane.FindFieldInfo(u"GOTOURL$"), u"");
    Type(*pane.FindFieldInfo(u"MATCHURL$"), u"");
    // The addresses are emptied in the record as well as in the rows, so that neither can supply
    // the old address when the login is stored.
    pane.Passcard().m_sGotoURL.Empty();
    pane.Passcard().m_sMatchURL.Empty();
    ASSERT_TRUE(m_editor->StoreIfChanged());
    CQVSettings::CQVPasscard stored = ReadBack(u"site");
    EXPECT_EQ(U8(stored.m_sGotoURL), "http://");
    EXPECT_EQ(U8(stored.m_sMatchURL), "http://");

    CStringW err;
    ASSERT_TRUE(g_Settings.CreateNewSafenote(CQvObjectName(u"note", QVTYPE_SAFENOTE, 0x100), m_folder, u"x",
                                             CStringW(), err));
    Refresh();
    m_editor->ShowItem(Item(CQvObjectName(u"note", QVTYPE_SAFENOTE, 0x100)));
    Notes().TextEdit()->SetText(u"y");
    Notes().OnChange();
    ASSERT_TRUE(m_editor->StoreIfChanged());
    EXPECT_EQ(U8(ReadBack(u"note", QVTYPE_SAFENOTE).m_sMatchURL), "{Offline}");
    Notes().Passcard().m_sGotoURL.Empty();
    Notes().Passcard().m_sMatchURL.Empty();
    // The record was changed directly, past the edits, so the pane has to be told;
    // StoreIfChanged() depends on that state.
    Notes().SetModified(true);
    ASSERT_TRUE(m_editor->StoreIfChanged());
    {
        const CQVSettings::CQVPasscard note = ReadBack(u"note", QVTYPE_SAFENOTE);
        EXPECT_EQ(U8(note.m_sGotoURL), "");
        EXPECT_EQ(U8(note.m_sMatchURL), "");
    }

    // The online-account login keeps the check code of its user name in "Hash$"; an empty name leaves it.
    std::ofstream(U8(m_folder) + "/options.qvo") << "[OPTIONS]\r\nRemoteStoragePasscardName = account\r\n";
    // The options file is complete by now, because the unnamed stream that wrote it is closed at
    // the end of its own statement.
    Refresh();
    ASSERT_EQ(U8(g_Settings.GetRemoteStoragePasscardName()), "account");
    MakeLogin(u"account");
    Show(u"account");
    Logins().Passcard().m_lFields.AddTail(Field(u"username", 0, 1, u"alice"));
    Logins().SetModified(true);
    ASSERT_TRUE(m_editor->StoreIfChanged());
    // Kept whole for the comparison at the end. The code contains its salt, so the equality there
    // shows that an empty user name leaves the old code untouched; a newly made code would
    // normally differ in the salt.
    const CStringW code = ReadBack(u"account").GetHash();
    EXPECT_TRUE(IsCheckCodeOf(code, "alice")) << U8(code);
    Show(u"account");
    Logins().Passcard().m_lFields.RemoveAll();
    Logins().Passcard().m_lFields.AddTail(Field(u"username", 0, 1, u""));
    Logins().SetModified(true);
    ASSERT_TRUE(m_editor->StoreIfChanged());
    EXPECT_EQ(U8(ReadBack(u"account").GetHash()), U8(code));
}

// The clock belongs to the fixture, so the waits are counted and not slept. The same locked login
// then serves to show that copying works without opening it.
TEST_F(PasscardEditorMoreTest, AFailedLoadAfterTheFourthPasswordWaitsAndCopyHomeCopiesTheLockedFile)
{
    CStringW err;
    ASSERT_TRUE(g_Settings.CreateNewPasscard(CQvObjectName(u"locked", QVTYPE_PASSCARD, 0x100), m_folder,
                                             u"https://example.org/", u"ann", u"secret", CStringW(), false, false,
                                             u"Other-pass-9", err))
        << U8(err);
    Refresh();
    Open();
    // Fixes the random part of the wait, which makes the expected sleep exact: 5000 + 7000 = 12000
    // milliseconds.
    m_clock.m_random = 7000;
    for (int tries = 0; tries < 6; ++tries) {
        SCOPED_TRACE(tries);
        // The clock adds up all sleeps, so the wait of one attempt is the difference taken around
        // it.
        const uint64_t before = m_clock.m_slept;
        CQvPasscardViewPane& pane = Logins();
        CStringW error;
        bool needsPassword = false, unused = false;
        EXPECT_FALSE(pane.OnLoad(Item(CQvObjectName(u"locked", QVTYPE_PASSCARD, 0x100)), error, needsPassword,
                                 unused));
        EXPECT_TRUE(needsPassword);
        // Up to three entered passwords cost nothing; each further failure waits 5 to 20 seconds.
        EXPECT_EQ(m_clock.m_slept - before, tries > 3 ? 5000u + 7000u : 0u);
        // The failures are counted by the window, not by the load, so the test does it after each
        // attempt. The loads with 0 to 3 counted failures do not wait; those with 4 and 5 do.
        m_editor->CountFailedPasswordTry();
    }
    CQvPasscardViewPane& pane = Logins();
    EXPECT_FALSE(pane.CanCopyHome());
    const CQvObjectName copy(u"copy", QVTYPE_PASSCARD, 0x100);
    // The login was not opened, so CanCopyHome() is false, yet the copy succeeds because the file
    // is taken over as it is, still locked by its own password.
    ASSERT_TRUE(pane.CopyHome(Item(copy), err)) << U8(err);
    const CStringW source = g_Settings.GetFullPathWExt(CQvObjectName(u"locked", QVTYPE_PASSCARD, 0x100));
    // cmp ends with 0 only if both files have the same bytes, so the copy cannot have been
    // decrypted or written anew on the way.
    const std::string command = "cmp -s '" + U8(source) + "' '" + U8(g_Settings.GetFullPathWExt(copy)) + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

TEST_F(PasscardEditorMoreTest, AnotherProcessRewritingTheFileMakesTheCopyStale)
{
    MakeLogin(u"site");
    CQvPasscardViewPane& pane = Show(u"site");
    EXPECT_TRUE(pane.IsUptodate());
    const std::string file = U8(g_Settings.GetFullPathWExt(CQvObjectName(u"site", QVTYPE_PASSCARD, 0x100)));
    // The file name follows the script as a separate argument and is $0 inside it. The script
    // copies the file, adds a byte, sets an old time and renames the copy over the original. Size
    // and time differ afterwards, and the file is replaced in one move as another program would do
    // it.
    const std::string command =
        "sh -c 'cp \"$0\" \"$0.new\" && printf x >> \"$0.new\" && touch -d @1000000000 \"$0.new\" && mv \"$0.new\" \"$0\"' '" +
        file + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_FALSE(pane.IsUptodate());
    pane.Unload();
    // A pane with nothing loaded is not up to date either, so a caller that asks will load again.
    EXPECT_FALSE(pane.IsUptodate());
}

// Goes through the protection states in the order a user meets them: refused without a password,
// set with one, dual mode added, stored, and at last held in place by policy.
TEST_F(PasscardEditorMoreTest, ProtectionAndDualPasswordModeThroughThePane)
{
    MakeLogin(u"site");
    CQvPasscardViewPane& pane = Show(u"site");
    // Without a master password in the session the prompt asks; cancelling it refuses.
    EXPECT_FALSE(pane.DoSetProtection(true));
    EXPECT_FALSE(pane.GetProtection());
    EXPECT_FALSE(pane.IsModified());
    g_pSharedData->SetMasterPassword(u"Alpha-pass-1");
    EXPECT_TRUE(pane.DoSetProtection(true));
    ASSERT_TRUE(pane.GetProtection());
    pane.SetModified(false);
    // Dual mode is off already, so switching it off succeeds without counting as a change.
    // Switching it on does count, and after storing it is found as key scheme 1.
    EXPECT_TRUE(pane.DoSetDualPasswordMode(false));
    EXPECT_FALSE(pane.IsModified());
    EXPECT_TRUE(pane.DoSetDualPasswordMode(true));
    EXPECT_TRUE(pane.IsModified());
    EXPECT_TRUE(pane.GetDualPasswordMode());
    ASSERT_TRUE(m_editor->StoreIfChanged());
    EXPECT_EQ(ReadBack(u"site").m_nKeyScheme, 1);
    bool isProtected = false;
    ASSERT_TRUE(g_Settings.GetPasscardProtected(CQvObjectName(u"site", QVTYPE_PASSCARD, 0x100), isProtected));
    EXPECT_TRUE(isProtected);
    // The policy forbids unprotecting.
    SetPolicies("\"DisableUnprotectCommand\": 1");
    // The pane was open before the policy came in, so the policy must be looked up when the
    // command is given and not only when the login is loaded.
    EXPECT_FALSE(pane.DoSetProtection(false));
    EXPECT_EQ(U8(m_prompts.m_calls.back().box.text), "The command is prohibited by policy");
}

TEST_F(PasscardEditorMoreTest, TheStarsPolicyAsksForTheMasterPassword)
{
    g_pSharedData->SetMasterPassword(u"Alpha-pass-1");
    CStringW err;
    ASSERT_TRUE(g_Settings.CreateNewPasscard(CQvObjectName(u"site", QVTYPE_PASSCARD, 0x100), m_folder,
                                             u"https://example.org/", u"ann", u"secret", CStringW(), false, false,
                                             u"Alpha-pass-1", err))
        << U8(err);
    SetPolicies("\"EditorPwdFieldsRequireMP\": 1");
    ASSERT_TRUE(g_Settings.GetEditorPwdFieldsRequireMP());
    CQvPasscardViewPane& pane = Show(u"site");
    ASSERT_TRUE(pane.IsLoaded());
    m_editor->SetFlag(CQvPasscardViewPane::ID_PasswordsAsStars, true);
    struct Step { int result; const char16_t* typed; bool starsAfter; };
    // The prompt is first cancelled, then answered with a wrong password, then with the right one;
    // the stars go away only the third time.
    const Step steps[] = {{2, u"", true}, {1, u"wrong", true}, {1, u"Alpha-pass-1", false}};
    for (const Step& step : steps) {
        const size_t asked = m_prompts.m_calls.size();
        m_prompts.QueuePassword(step.result, step.typed);
        pane.OnPasswordAsStars();
        // Asks for at least one more prompt and not for exactly one, since an answer may be
        // followed by a further prompt.
        EXPECT_GT(m_prompts.m_calls.size(), asked);
        EXPECT_EQ(m_editor->GetFlag(CQvPasscardViewPane::ID_PasswordsAsStars), step.starsAfter) << U8(step.typed);
    }
    // Turning the stars on again needs no password.
    const size_t asked = m_prompts.m_calls.size();
    pane.OnPasswordAsStars();
    EXPECT_EQ(m_prompts.m_calls.size(), asked);
    EXPECT_TRUE(m_editor->GetFlag(CQvPasscardViewPane::ID_PasswordsAsStars));
}

// The policy is tied to what can be seen: the same row refuses a drag while it shows stars and
// allows it once the master password has uncovered the text.
TEST_F(PasscardEditorMoreTest, ThePasswordPolicyRefusesADragOnlyFromAPasswordShownAsStars)
{
    g_pSharedData->SetMasterPassword(u"Alpha-pass-1");
    CStringW err;
    ASSERT_TRUE(g_Settings.CreateNewPasscard(CQvObjectName(u"site", QVTYPE_PASSCARD, 0x100), m_folder,
                                             u"https://example.org/", u"ann", u"secret", CStringW(), false, false,
                                             u"Alpha-pass-1", err))
        << U8(err);
    SetPolicies("\"EditorPwdFieldsRequireMP\": 1");
    CQvPasscardViewPane& pane = Show(u"site");
    ASSERT_TRUE(pane.IsLoaded());
    m_editor->SetFlag(CQvPasscardViewPane::ID_PasswordsAsStars, true);
    // The answer of OnMouseEvent() is the result looked at: false means that the drag was refused.
    // The selection is emptied first, so every row is tried from the same state.
    auto drags = [&](const char16_t* row) {
        // The start of a drag (mouse kind 5) in the row's edit, with nothing selected there.
        CZotUIEvent dragged(ZotUIEvent_Mouse, false, 5, 1, true);
        Row(row).m_pEdit->SetSelection(0, 0, false);
        return Row(row).OnMouseEvent(&dragged);
    };
    EXPECT_FALSE(drags(u"Password$")) << "a password shown as stars left by a drag";
    EXPECT_TRUE(drags(u"User ID$"));
    // The password shown as text (the master password given) drags as every other row does.
    m_prompts.QueuePassword(1, u"Alpha-pass-1");
    pane.OnPasswordAsStars();
    ASSERT_FALSE(m_editor->GetFlag(CQvPasscardViewPane::ID_PasswordsAsStars));
    EXPECT_TRUE(drags(u"Password$"));
}

TEST_F(PasscardEditorMoreTest, DetailsIgnoringAndTheFieldSheets)
{
    MakeLogin(u"site");
    CQvPasscardViewPane& pane = Show(u"site");
    m_editor->SetFlag(CQvPasscardViewPane::ID_Details, false);
    m_editor->SetFlag(CQvPasscardViewPane::ID_EditValues, false);
    // Turning Details on brings value editing with it, and turning it off takes both away. Both
    // flags are set to false first, so the result does not depend on the window's defaults.
    pane.OnDetails();
    EXPECT_TRUE(m_editor->GetFlag(CQvPasscardViewPane::ID_Details));
    EXPECT_TRUE(m_editor->GetFlag(CQvPasscardViewPane::ID_EditValues));
    pane.OnDetails();
    EXPECT_FALSE(m_editor->GetFlag(CQvPasscardViewPane::ID_Details));
    EXPECT_FALSE(m_editor->GetFlag(CQvPasscardViewPane::ID_EditValues));
    // The Edit Values button while editing turns Details off.
    pane.OnDetails();
    pane.OnEditValues();
    EXPECT_FALSE(m_editor->GetFlag(CQvPasscardViewPane::ID_Details));
    EXPECT_FALSE(m_editor->GetFlag(CQvPasscardViewPane::ID_EditValues));

    // A field of its own, ignored: its value becomes the marker and the login tip is added and selected.
    QueueAddField(0, "pin");
    pane.OnFieldManagement(CQvPasscardViewPane::ID_AddField);
    ASSERT_TRUE(pane.SetFocusToField(MakeFieldId(u"pin", 0), 0, -1));
    pane.OnFieldManagement(CQvPasscardViewPane::ID_IgnoreField);
    // Ignoring "pin" moves the current row to the login tip, which is why the test must focus
    // "pin" again before it can rename it.
    EXPECT_EQ(U8(pane.CurrentRowId()), U8(MakeFieldId(u"LoginTip$", 0)));
    CQvPasscardViewPane::CFieldInfo& tip = Row(u"LoginTip$");
    int start = -1, end = -1;
    tip.m_pEdit->GetSelection(start, end);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, tip.GetText().GetLength());
    // The whole suggested text is selected, from 0 to its length, so the first key typed replaces
    // it.
    EXPECT_EQ(U8(tip.GetText()), "Type login tip here, such as passwords to be entered manually");
    EXPECT_TRUE(m_editor->GetFlag(CQvPasscardViewPane::ID_EditValues));

    // Renaming through its sheet: cancel leaves the name, a new name moves the typed value with the field.
    ASSERT_TRUE(pane.SetFocusToField(MakeFieldId(u"pin", 0), 0, -1));
    Type(Row(u"pin"), u"4711");
    // Queues one answer to the rename sheet: the name is typed in either case, then Save or Cancel
    // is pressed. With Cancel the typed name must have no effect.
    auto rename = [this](const char* name, bool confirm) {
        m_user->steps.push_back([name, confirm](Window& w) -> std::optional<long> {
            std::function<void(View&)> walk = [&](View& v) {
                if (v.Identifier() == "name")
                    if (auto* field = dynamic_cast<TextField*>(&v))
                        field->SetStringValue(name);
                for (const auto& sub : v.Subviews())
                    walk(*sub);
            };
            walk(*w.ContentView());
            std::function<Button*(View&)> find = [&](View& v) -> Button* {
                if (v.Identifier() == (confirm ? "save" : "cancel"))
                    return dynamic_cast<Button*>(&v);
                for (const auto& sub : v.Subviews())
                    if (Button* b = find(*sub))
                        return b;
                return nullptr;
            };
            if (Button* b = find(*w.ContentView()))
                b->PerformClick();
            return std::nullopt;
        });
    };
    rename("ignored", false);
    pane.OnFieldManagement(CQvPasscardViewPane::ID_RenameField);
    EXPECT_NE(pane.FindFieldInfo(MakeFieldId(u"pin", 0)), nullptr);
    rename("code", true);
    pane.OnFieldManagement(CQvPasscardViewPane::ID_RenameField);
    EXPECT_EQ(pane.FindFieldInfo(MakeFieldId(u"pin", 0)), nullptr);
    // "4711" was typed but not yet stored when the field was renamed, so the pending edit had to
    // move from the id of "pin" to that of "code".
    EXPECT_EQ(U8(Row(u"code").GetText()), "4711");

    // Deleting asks first; No keeps the field, Yes removes it.
    ASSERT_TRUE(pane.SetFocusToField(MakeFieldId(u"code", 0), 0, -1));
    // Box answers are queued before the command, because the question is asked and answered inside
    // it.
    m_prompts.QueueBox(QV_IDNO);
    pane.OnFieldManagement(CQvPasscardViewPane::ID_DeleteField);
    EXPECT_EQ(U8(m_prompts.m_calls.back().box.text), "Do you want to delete field 'code'");
    EXPECT_NE(pane.FindFieldInfo(MakeFieldId(u"code", 0)), nullptr);
    m_prompts.QueueBox(QV_IDYES);
    pane.OnFieldManagement(CQvPasscardViewPane::ID_DeleteField);
    EXPECT_EQ(pane.FindFieldInfo(MakeFieldId(u"code", 0)), nullptr);
    ASSERT_TRUE(m_editor->StoreIfChanged());
    CQVSettings::CQVPasscard stored = ReadBack(u"site");
    // Neither the old nor the new name may be left in the file: the rename must not have kept a
    // second field, and the delete must have reached the store.
    for (POSITION pos = stored.m_lFields.GetHeadPosition(); pos;) {
        const CStringW& name = stored.m_lFields.GetNext(pos).m_sName;
        EXPECT_TRUE(name != u"code" && name != u"pin") << U8(name);
    }
}

// The record is emptied of its fields outside the editor. The pane must still offer a note row,
// and storing must create the field for it.
TEST_F(PasscardEditorMoreTest, ABookmarkWithoutFieldsStoresItsNoteAtTheHead)
{
    CStringW err;
    ASSERT_TRUE(g_Settings.CreateNewPasscard(CQvObjectName(u"mark", QVTYPE_PASSCARD, 0x101), m_folder,
                                             u"https://example.org/", CStringW(), CStringW(), CStringW(), true, false,
                                             CStringW(), err))
        << U8(err);
    Refresh();
    {
        CQVSettings::CQVPasscard file = ReadBack(u"mark", QVTYPE_PASSCARD, 0x101);
        file.SetName(CQvObjectName(u"mark", QVTYPE_PASSCARD, 0x101), m_folder);
        file.m_lFields.RemoveAll();
        ASSERT_TRUE(file.StorePasscard(true, err)) << U8(err);
        Refresh();
    }
    CQvPasscardViewPane& pane = Show(u"mark", 0x101);
    // The only row shown is the note, though the file holds no field for it; that is why the front
    // row can be typed into.
    ASSERT_EQ(pane.FieldRows().size(), 1u);
    Type(*pane.FieldRows().front(), u"remember me");
    ASSERT_TRUE(m_editor->StoreIfChanged());
    CQVSettings::CQVPasscard stored = ReadBack(u"mark", QVTYPE_PASSCARD, 0x101);
    ASSERT_FALSE(stored.m_lFields.IsEmpty());
    EXPECT_EQ(U8(stored.m_lFields.GetHead().m_sName), "Note$");
    EXPECT_EQ(U8(stored.m_lFields.GetHead().m_sValue), "remember me");
}

// Tells a rebuild from a plain update by a text that only the edit knows: if it survives, the edit
// was left alone; if the record's text is back, the view was rebuilt.
TEST_F(PasscardEditorMoreTest, TheSafenoteRebuildsOnlyWhenWordWrapChanges)
{
    CStringW err;
    ASSERT_TRUE(g_Settings.CreateNewSafenote(CQvObjectName(u"note", QVTYPE_SAFENOTE, 0x100), m_folder, u"text",
                                             CStringW(), err));
    Refresh();
    Open().ShowItem(Item(CQvObjectName(u"note", QVTYPE_SAFENOTE, 0x100)));
    CQvSafenoteViewPane& pane = Notes();
    // Read rather than assumed, so the test flips the flag whichever way it stands at the start.
    const bool wrap = m_editor->GetFlag(36617);
    // A text put into the edit alone marks the view: a rebuild shows the record's text again.
    ASSERT_NE(pane.TextEdit(), nullptr);
    pane.TextEdit()->SetText(u"marker");
    pane.Update(nullptr, 0x20, nullptr);
    EXPECT_EQ(U8(pane.TextEdit()->GetText()), "marker");
    m_editor->SetFlag(36617, !wrap);
    pane.Update(nullptr, 0x20, nullptr);
    EXPECT_EQ(U8(pane.TextEdit()->GetText()), "text");
    EXPECT_EQ(pane.TextEdit()->IsWordWrap(), !wrap);
    // A heavy text never wraps.
    m_editor->SetFlag(36617, true);
    pane.Update(nullptr, 0x20, nullptr);
    CStringW heavy;
    // 257 wide characters, one more than may be wrapped, so the text stays unwrapped although the
    // flag is on.
    for (int i = 0; i < 257; ++i)
        heavy += char16_t(0x3042);
    pane.TextEdit()->SetText(heavy);
    pane.OnChange();
    pane.Update(nullptr, 4, nullptr);
    EXPECT_FALSE(pane.TextEdit()->IsWordWrap());
    // Undo gives the text back without marking the note modified.
    pane.SetModified(false);
    // Asserted first, since the undo below needs the step that OnChange() recorded for the long
    // text.
    ASSERT_TRUE(m_editor->GetUndoQueue().CanUndo());
    m_editor->GetUndoQueue().Undo();
    EXPECT_EQ(U8(pane.TextEdit()->GetText()), "text");
    EXPECT_FALSE(pane.IsModified());
}

/** n copies of c. */
CStringW Repeat(char16_t c, int n)
{
    CStringW text;
    for (int i = 0; i < n; ++i)
        text += c;
    return text;
}

// Adds a scripted rename sheet and an exact lookup in a stored login for the tests of the field
// commands.
class PasscardFieldCommandsTest : public PasscardEditorMoreTest
{
protected:
    /** Types name into the rename sheet and confirms or cancels. */
    void QueueRename(const char* name, bool confirm)
    {
        m_user->steps.push_back([name, confirm](Window& w) -> std::optional<long> {
            // The button is only remembered during the walk and pressed after it. By then the name
            // has been typed, wherever the two stand in the sheet, and a click that closes the
            // sheet cannot disturb the walk.
            Button* press = nullptr;
            std::function<void(View&)> walk = [&](View& v) {
                if (v.Identifier() == "name")
                    if (auto* field = dynamic_cast<TextField*>(&v))
                        field->SetStringValue(name);
                if (v.Identifier() == (confirm ? "save" : "cancel"))
                    press = dynamic_cast<Button*>(&v);
                for (const auto& sub : v.Subviews())
                    walk(*sub);
            };
            walk(*w.ContentView());
            if (press)
                press->PerformClick();
            return std::nullopt;
        });
    }
    // Name and index must both match; null means that there is no such field. The pointer leads
    // into the login passed in, so that login has to be kept in a variable for as long as the
    // result is used.
    const CPasscard::CField* StoredField(const CQVSettings::CQVPasscard& login, const char16_t* name, int index)
    {
        for (POSITION pos = login.m_lFields.GetHeadPosition(); pos;) {
            const CPasscard::CField& f = login.m_lFields.GetNext(pos);
            if (f.m_sName == name && f.m_nOrderIndex == index)
                return &f;
        }
        return nullptr;
    }
};

TEST_F(PasscardFieldCommandsTest, ServiceAndNoteRowsRefuseRenameAndDeleteWithTheirMessages)
{
    CStringW err;
    ASSERT_TRUE(g_Settings.CreateNewPasscard(CQvObjectName(u"query", QVTYPE_PASSCARD, 0x110), m_folder,
                                             u"https://example.org/search", CStringW(), CStringW(), CStringW(), false,
                                             false, CStringW(), err))
        << U8(err);
    Refresh();
    CQvPasscardViewPane& pane = Show(u"query", 0x110);
    ASSERT_TRUE(pane.IsLoaded());
    ASSERT_NE(pane.FindPasscardFieldInfo(u"Prompt$"), nullptr);
    struct Case { const char16_t* row; int command; const char* text; };
    // The two kinds of row id differ: the note is an ordinary field id with an index, while the
    // prompt is a service row known by its bare name.
    const Case cases[] = {
        {u"Note$\\0", CQvPasscardViewPane::ID_RenameField, "Note field cannot be renamed"},
        {u"Note$\\0", CQvPasscardViewPane::ID_DeleteField, "This service field cannot be deleted"},
        {u"Prompt$", CQvPasscardViewPane::ID_RenameField, "This service field cannot be renamed"},
        {u"Prompt$", CQvPasscardViewPane::ID_DeleteField, "This service field cannot be deleted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(U8(c.row));
        ASSERT_TRUE(pane.SetFocusToField(c.row, 0, -1));
        const size_t before = m_prompts.m_calls.size();
        pane.OnFieldManagement(c.command);
        // Exactly one message: the refusal comes at once, without a question asked before it.
        ASSERT_EQ(m_prompts.m_calls.size(), before + 1);
        EXPECT_EQ(U8(m_prompts.m_calls.back().box.text), c.text);
        EXPECT_EQ(m_prompts.m_calls.back().box.level, QVB_ERROR);
        EXPECT_FALSE(pane.IsModified());
        EXPECT_TRUE(m_user->steps.empty());
    }
    EXPECT_NE(pane.FindPasscardFieldInfo(u"Prompt$"), nullptr);
}

TEST_F(PasscardFieldCommandsTest, ARenamedOrAddedFieldTakesTheIndexAfterTheHighestOfItsName)
{
    MakeLogin(u"site");
    CQvPasscardViewPane& pane = Show(u"site");
    m_editor->SetFlag(CQvPasscardViewPane::ID_Details, true);
    // "pin" is given the indexes 0 and 3, with a gap between them. The renamed field must get 3 +
    // 1 = 4 and not the free 1 or 2.
    pane.Passcard().m_lFields.AddTail(Field(u"pin", 0, 1, u"a"));
    pane.Passcard().m_lFields.AddTail(Field(u"pin", 3, 1, u"b"));
    pane.Passcard().m_lFields.AddTail(Field(u"code", 0, 1, u"c"));
    // The fields were added to the record directly, so the rows are brought up to date before one
    // of them can get the focus.
    pane.Update(nullptr, 36, nullptr);
    ASSERT_TRUE(pane.SetFocusToField(MakeFieldId(u"code", 0), 0, -1));
    QueueRename("pin", true);
    pane.OnFieldManagement(CQvPasscardViewPane::ID_RenameField);
    EXPECT_EQ(pane.FindPasscardFieldInfo(MakeFieldId(u"code", 0)), nullptr);
    ASSERT_NE(pane.FindPasscardFieldInfo(u"pin\\4"), nullptr);
    EXPECT_EQ(U8(pane.CurrentRowId()), "pin\\4");
    // A name no field has starts at 0; a name held at index 0 goes on at 1.
    QueueAddField(0, "fresh");
    pane.OnFieldManagement(CQvPasscardViewPane::ID_AddField);
    QueueAddField(2, "");
    pane.OnFieldManagement(CQvPasscardViewPane::ID_AddField);
    EXPECT_NE(pane.FindPasscardFieldInfo(u"fresh\\0"), nullptr);
    EXPECT_NE(pane.FindPasscardFieldInfo(u"User ID$\\1"), nullptr);
    ASSERT_TRUE(m_editor->StoreIfChanged());
    const CQVSettings::CQVPasscard stored = ReadBack(u"site");
    const CPasscard::CField* renamed = StoredField(stored, u"pin", 4);
    ASSERT_NE(renamed, nullptr);
    EXPECT_EQ(U8(renamed->m_sValue), "c");
    // The fields that already had the name keep their indexes; only the newcomer is numbered.
    EXPECT_NE(StoredField(stored, u"pin", 0), nullptr);
    EXPECT_NE(StoredField(stored, u"pin", 3), nullptr);
    EXPECT_NE(StoredField(stored, u"fresh", 0), nullptr);
    EXPECT_NE(StoredField(stored, u"User ID$", 1), nullptr);
}

TEST_F(PasscardEditorMoreTest, ThePresentedAddressNamesThePortOnlyWhenItIsNotTheWebsDefault)
{
    MakeLogin(u"site");
    Open();
    // Both flags are off so that the pane shows its summary, the view that has an address row.
    m_editor->SetFlag(CQvPasscardViewPane::ID_Details, false);
    m_editor->SetFlag(CQvPasscardViewPane::ID_EditValues, false);
    CQvPasscardViewPane& pane = Show(u"site");
    struct Case { const char16_t* address; const char* shown; };
    // Port 8443 is shown. Port 80 under http is left out although the address spells it out, and
    // addresses without a port show none.
    const Case cases[] = {{u"https://example.org:8443/login", "example.org:8443"},
                          {u"http://example.org:80/login", "example.org"},
                          {u"http://example.org/login", "example.org"},
                          {u"https://example.org/login", "example.org"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(U8(c.address));
        Type(*pane.FindFieldInfo(u"GOTOURL$"), c.address);
        // The address has only been typed and not stored, so the shown form must come from the
        // edited value.
        EXPECT_EQ(U8(pane.GetPresentationUrl()), c.shown);
        // The summary's address row shows the same.
        pane.UpdateViewRepresentation();
        EXPECT_EQ(U8(pane.FindFieldInfo(u"PRESENTURL$")->GetText()), c.shown);
    }
}

// Copying an open protected login writes a protected file again, and for that a password is
// needed. The session's password is taken away to see that the pane asks.
TEST_F(PasscardEditorMoreTest, CopyHomeOfAnOpenProtectedLoginAsksForThePasswordOfTheCopy)
{
    g_pSharedData->SetMasterPassword(u"Alpha-pass-1");
    CStringW err;
    ASSERT_TRUE(g_Settings.CreateNewPasscard(CQvObjectName(u"site", QVTYPE_PASSCARD, 0x100), m_folder,
                                             u"https://example.org/", u"ann", u"secret", CStringW(), false, false,
                                             u"Alpha-pass-1", err))
        << U8(err);
    Refresh();
    CQvPasscardViewPane& pane = Show(u"site");
    ASSERT_TRUE(pane.IsLoaded());
    ASSERT_TRUE(pane.GetProtection());
    ASSERT_TRUE(pane.CanCopyHome());
    // The session lets go of its password; the open copy stays open.
    g_pSharedData->SetMasterPassword(CStringW());
    const CQvObjectName copy(u"copy", QVTYPE_PASSCARD, 0x100);
    const std::string copyFile = U8(g_Settings.GetFullPathWExt(copy));

    m_prompts.QueuePassword(2, CStringW());
    size_t asked = m_prompts.m_calls.size();
    // Filled beforehand to show that a cancelled prompt empties it: the call fails, but without an
    // error text for the caller to show.
    err = u"stale";
    EXPECT_FALSE(pane.CopyHome(Item(copy), err));
    EXPECT_EQ(m_prompts.m_calls.size(), asked + 1);
    EXPECT_TRUE(err.IsEmpty()) << U8(err);
    // A stream that cannot be opened for reading means that the cancelled copy left no file
    // behind.
    EXPECT_FALSE(std::ifstream(copyFile).good());

    m_prompts.QueuePassword(1, u"Alpha-pass-1");
    asked = m_prompts.m_calls.size();
    ASSERT_TRUE(pane.CopyHome(Item(copy), err)) << U8(err);
    EXPECT_EQ(m_prompts.m_calls.size(), asked + 1);
    bool isProtected = false;
    ASSERT_TRUE(g_Settings.GetPasscardProtected(copy, isProtected));
    EXPECT_TRUE(isProtected);
    // The copy is protected, so the session needs its password again before ReadBack() can open
    // it.
    g_pSharedData->SetMasterPassword(u"Alpha-pass-1");
    CStringW user;
    const CQVSettings::CQVPasscard stored = ReadBack(u"copy");
    EXPECT_TRUE(stored.Filling(u"User ID$", 0, QvFieldText, user) || stored.Filling(u"User ID$", 0, QvFieldUnknown, user));
    EXPECT_EQ(U8(user), "ann");
}

// Goes in through the click on the protection button, and the session does hold a master password,
// so the policy is the only thing left that can refuse.
TEST_F(PasscardEditorMoreTest, ProtectingIsRefusedWhenThePolicyForbidsIt)
{
    MakeLogin(u"site");
    g_pSharedData->SetMasterPassword(u"Alpha-pass-1");
    SetPolicies("\"DisableProtectCommand\": 1");
    CQvPasscardViewPane& pane = Show(u"site");
    const size_t before = m_prompts.m_calls.size();
    pane.OnClickProtected();
    ASSERT_EQ(m_prompts.m_calls.size(), before + 1);
    EXPECT_EQ(U8(m_prompts.m_calls.back().box.text), "The command is prohibited by policy");
    EXPECT_EQ(m_prompts.m_calls.back().box.level, QVB_WARNING);
    EXPECT_FALSE(pane.GetProtection());
    EXPECT_FALSE(pane.IsModified());
    // Starts as true, so that false can only come from the call itself.
    bool isProtected = true;
    ASSERT_TRUE(g_Settings.GetPasscardProtected(CQvObjectName(u"site", QVTYPE_PASSCARD, 0x100), isProtected));
    EXPECT_FALSE(isProtected);
}

TEST_F(PasscardEditorMoreTest, TheCopiedTextHasOneLinePerVisibleRowInRowOrder)
{
    MakeLogin(u"site", u"https://example.org/login");
    Open();
    m_editor->SetFlag(CQvPasscardViewPane::ID_Details, false);
    m_editor->SetFlag(CQvPasscardViewPane::ID_EditValues, false);
    m_editor->SetFlag(CQvPasscardViewPane::ID_PasswordsAsStars, true);
    CQvPasscardViewPane& pane = Show(u"site");
    // An empty field between two filled ones is hidden, and leaves no line.
    pane.Passcard().m_lFields.AddTail(Field(u"empty", 0, 1));
    pane.Passcard().m_lFields.AddTail(Field(u"city", 0, 1, u"Oslo"));
    pane.Passcard().m_lFields.AddTail(Field(u"Note$", 0, 0, u"call first"));
    pane.Update(nullptr, 36, nullptr);
    // The copied text holds the password itself although the pane shows stars, and the row "empty"
    // leaves no line.
    const std::string summary = "User ID : ann\r\nPassword : secret\r\ncity : Oslo\r\nNote : call first\r\n";
    Pasteboard::General().ClearContents();
    EXPECT_TRUE(pane.OnCopyText());
    EXPECT_EQ(Pasteboard::General().StringForType().value_or(""), summary);

    // Editing shows the address rows, each one line more; a typed value is copied as typed.
    m_editor->SetFlag(CQvPasscardViewPane::ID_EditValues, true);
    pane.Update(nullptr, 36, nullptr);
    Type(Row(u"city"), u"Bergen");
    // The expected addresses are taken from the record and not written out, since the settings may
    // store an address in a slightly different form from the one given.
    const std::string addresses = "Go To URL : " + U8(pane.Passcard().m_sGotoURL) + "\r\nMatch URL : " +
                                  U8(pane.Passcard().m_sMatchURL) + "\r\n";
    EXPECT_TRUE(pane.OnCopyText());
    EXPECT_EQ(Pasteboard::General().StringForType().value_or(""),
              "User ID : ann\r\nPassword : secret\r\ncity : Bergen\r\nNote : call first\r\n" + addresses);
}

// The same limit of 10000 characters is checked in login rows, in the note row and in a safenote,
// each of which decides on wrapping for its own edit.
TEST_F(PasscardEditorMoreTest, ValuesLongerThanTenThousandCharactersAreNotWrapped)
{
    MakeLogin(u"site");
    CQvPasscardViewPane& pane = Show(u"site");
    pane.Passcard().m_lFields.AddTail(Field(u"short", 0, 1, Repeat(u'a', 10000)));
    pane.Passcard().m_lFields.AddTail(Field(u"long", 0, 1, Repeat(u'a', 10001)));
    pane.Passcard().m_lFields.AddTail(Field(u"Note$", 0, 0, Repeat(u'n', 10001)));
    pane.Update(nullptr, 4, nullptr);
    struct Case { const char16_t* row; bool wraps; };
    for (const Case& c : {Case{u"short", true}, Case{u"long", false}, Case{u"Note$", false}}) {
        SCOPED_TRACE(U8(c.row));
        CZotUIEdit* edit = Row(c.row).m_pEdit;
        ASSERT_NE(edit, nullptr);
        // A text too long to wrap still gets an edit of several lines; only the wrapping is given
        // up.
        EXPECT_TRUE(edit->IsMultiline());
        EXPECT_EQ(edit->IsWordWrap(), c.wraps);
    }

    CStringW err;
    ASSERT_TRUE(g_Settings.CreateNewSafenote(CQvObjectName(u"note", QVTYPE_SAFENOTE, 0x100), m_folder,
                                             Repeat(u'a', 10000), CStringW(), err));
    Refresh();
    m_editor->SetFlag(36617, true);
    m_editor->ShowItem(Item(CQvObjectName(u"note", QVTYPE_SAFENOTE, 0x100)));
    CQvSafenoteViewPane& note = Notes();
    note.Update(nullptr, 0x20, nullptr);
    ASSERT_NE(note.TextEdit(), nullptr);
    EXPECT_TRUE(note.TextEdit()->IsWordWrap());
    note.TextEdit()->SetText(Repeat(u'a', 10001));
    note.OnChange();
    note.Update(nullptr, 4, nullptr);
    EXPECT_FALSE(note.TextEdit()->IsWordWrap());
    // Giving up the wrapping must not cut the text: all 10001 characters are still there.
    EXPECT_EQ(note.TextEdit()->GetText().GetLength(), 10001);
}

// Taking a login out of its chain means changing the neighbours' files too. With one of them
// locked, the command must report that and leave the login's own links in place.
TEST_F(PasscardEditorMoreTest, ExcludingSaysSoWhenANeighbourCannotBeChanged)
{
    MakeLogin(u"a");
    MakeLogin(u"b");
    MakeLogin(u"c");
    bool cancelled = false;
    const CQvObjectName a(u"a", QVTYPE_PASSCARD, 0x100), b(u"b", QVTYPE_PASSCARD, 0x100),
        c(u"c", QVTYPE_PASSCARD, 0x100);
    CQvObjectNameArray before, after, none;
    before.Add(a);
    after.Add(c);
    ASSERT_TRUE(g_Settings.InsertPasscardIntoMultistepLogin(a, none, none, nullptr, cancelled));
    ASSERT_TRUE(g_Settings.InsertPasscardIntoMultistepLogin(c, none, none, nullptr, cancelled));
    ASSERT_TRUE(g_Settings.InsertPasscardIntoMultistepLogin(b, before, after, nullptr, cancelled));
    CStringW err;
    {
        // The last step is protected by a password the session does not hold.
        CQVSettings::CQVPasscard file = ReadBack(u"c");
        file.SetName(c, m_folder);
        file.SetEncrypted(true);
        // The new password is neither the session's nor empty, so changing this file later has to
        // lead to a prompt, which the test first cancels and then answers.
        file.SetPassword(u"Other-pass-9");
        ASSERT_TRUE(file.StorePasscard(false, err)) << U8(err);
        // Another time on the file: the data model reads it again instead of keeping the open copy.
        const std::string command = "touch -d @1000000000 '" + U8(g_Settings.GetFullPathWExt(c)) + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
        Refresh();
    }
    CQvPasscardViewPane& pane = Show(u"b");
    ASSERT_TRUE(pane.IsLoaded());
    m_prompts.QueuePassword(2, CStringW());
    pane.OnExcludeFromMultistepLogin();
    ASSERT_FALSE(m_prompts.m_calls.empty());
    EXPECT_EQ(m_prompts.m_calls.back().kind, CQvScriptedPrompts::Call::kBox);
    EXPECT_EQ(U8(m_prompts.m_calls.back().box.text),
              "Passcard 'b' was not excluded from its multistep login: a passcard linked to it could not be changed");
    EXPECT_FALSE(Logins().IsModified());
    EXPECT_FALSE(ReadBack(u"b").m_lsPasscardsAfter.IsEmpty());

    // With the neighbour's password the same command goes through.
    m_prompts.QueuePassword(0, u"Other-pass-9");
    // Only prompts from here on are looked at. The password prompt is expected among them; a
    // message box would mean that the command had failed again.
    const size_t asked = m_prompts.m_calls.size();
    Logins().OnExcludeFromMultistepLogin();
    for (size_t i = asked; i < m_prompts.m_calls.size(); ++i)
        EXPECT_NE(m_prompts.m_calls[i].kind, CQvScriptedPrompts::Call::kBox) << U8(m_prompts.m_calls[i].box.text);
    const CQVSettings::CQVPasscard left = ReadBack(u"b");
    EXPECT_TRUE(left.m_lsPasscardsBefore.IsEmpty());
    EXPECT_TRUE(left.m_lsPasscardsAfter.IsEmpty());
    EXPECT_TRUE(ReadBack(u"a").m_lsPasscardsAfter.IsEmpty());

    // A login that lost its id but kept its lists just drops them.
    MakeLogin(u"d");
    {
        CQVSettings::CQVPasscard file = ReadBack(u"d");
        file.SetName(CQvObjectName(u"d", QVTYPE_PASSCARD, 0x100), m_folder);
        // Names a step that does not exist. The command has no neighbour to change, so it clears
        // the list without a prompt.
        file.AddPasscardBefore(u"gone");
        ASSERT_TRUE(file.StorePasscard(true, err)) << U8(err);
        Refresh();
    }
    Show(u"d");
    const size_t shown = m_prompts.m_calls.size();
    Logins().OnExcludeFromMultistepLogin();
    EXPECT_EQ(m_prompts.m_calls.size(), shown);
    EXPECT_TRUE(ReadBack(u"d").m_lsPasscardsBefore.IsEmpty());
}

/** The last-write time of an item's file as the status pane shows it. */
std::string ModifyTimeOf(const CQvObjectName& name)
{
    // Works out the expected text from the file's own attributes with the same formatting
    // function, so no fixed time or time zone enters the test.
    CQvObjectAttributes attrs;
    EXPECT_TRUE(attrs.GetFileAttrs(g_Settings.GetFullPathWExt(name)));
    return U8(GetModifyTimeString(CTime(attrs.m_nLastWriteTime)));
}

// Checks the texts as the window holds them, then asks the pane directly while its record is
// changed from case to case.
TEST_F(PasscardEditorMoreTest, TheLoginGivesTheWindowItsStatusTextsByKind)
{
    MakeLogin(u"site");
    CQvPasscardViewPane& pane = Show(u"site");
    using P = CQvPasscardViewPane;
    // Showing the login brings the window's command states, and with them its status texts, up to date.
    EXPECT_EQ(U8(m_editor->GetStatusText(P::ID_StatusModified)),
              ModifyTimeOf(CQvObjectName(u"site", QVTYPE_PASSCARD, 0x100)));
    EXPECT_FALSE(m_editor->GetStatusText(P::ID_StatusModified).IsEmpty());
    EXPECT_EQ(U8(m_editor->GetStatusText(P::ID_StatusProtection)), "UNprotected");
    EXPECT_EQ(U8(m_editor->GetStatusText(P::ID_StatusKind)), "Pass HTML");
    EXPECT_EQ(U8(m_editor->GetStatusText(P::ID_SetDefault)), "Non-Default");
    EXPECT_EQ(U8(m_editor->GetStatusText(P::ID_StatusOverwrite)), " INS");
    m_editor->SetFlag(P::ID_StatusOverwrite, true);
    // Setting the flag alone does not renew the status texts; this call brings them up to date.
    m_editor->UpdateEditorFrame();
    EXPECT_EQ(U8(m_editor->GetStatusText(P::ID_StatusOverwrite)), " OVR");
    m_editor->SetFlag(P::ID_StatusOverwrite, false);

    // The kind and the default status by what the item's copy holds now.
    const CPasscard kept = pane.Passcard();
    struct Case { const char* what; std::function<void(CPasscard&)> change; const char* kind; const char* def; };
    const Case cases[] = {
        {"default", [](CPasscard& c) { c.m_nPriority = 1; }, "Pass HTML", "Default"},
        {"bookmark", [](CPasscard& c) { c.m_sMatchURL = u"{Bookmark}"; c.m_nPriority = 1; }, "Bookmark", ""},
        {"old program login", [](CPasscard& c) { c.m_sMatchURL = u"{Win32Dlg}"; }, "Pass Windows", ""},
        {"basic authentication", [](CPasscard& c) { c.AddField(u"Basic Auth$", u"*", QvFieldUnknown, 0); }, "Pass Basic Auth", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Assigns only the CPasscard part, so what the settings' own class adds stays as it was.
        // Each case therefore starts from the same login, without the changes of the case before.
        static_cast<CPasscard&>(pane.Passcard()) = kept;
        c.change(pane.Passcard());
        EXPECT_EQ(U8(pane.StatusText(P::ID_StatusKind)), c.kind);
        EXPECT_EQ(U8(pane.StatusText(P::ID_SetDefault)), c.def);
    }
    static_cast<CPasscard&>(pane.Passcard()) = kept;

    // Without a file there is no time to show.
    const std::string path = U8(g_Settings.GetFullPathWExt(CQvObjectName(u"site", QVTYPE_PASSCARD, 0x100)));
    ASSERT_EQ(::unlink(path.c_str()), 0);
    // The pane keeps its login although the file is gone, and this update has to cope with the
    // missing time by leaving the text empty.
    pane.OnUpdateUI(true);
    EXPECT_TRUE(m_editor->GetStatusText(P::ID_StatusModified).IsEmpty());
}

// Looks at object addresses rather than texts: the same provider, the same row object and the same
// selection after the command show that only one row was renewed.
TEST_F(PasscardEditorMoreTest, SetAsDefaultRenewsItsOwnRowAndLeavesTheTreeStanding)
{
    MakeLogin(u"other");
    MakeLogin(u"site");
    CQvPasscardViewPane& pane = Show(u"site");
    CQvNavigatorPane& navigator = m_editor->Navigator();
    ASSERT_EQ(m_editor->GetLeftPane(), &navigator);
    CQvDataProvider* provider = navigator.DataProvider();
    ASSERT_NE(provider, nullptr);
    CQvDataProviderItem* other =
        provider->GetItemByObjectName(CQvObjectName(u"other", QVTYPE_PASSCARD, 0x100), &navigator, -1, -1);
    ASSERT_NE(other, nullptr);
    const std::vector<CQvDataProviderItem*> selected = navigator.SelectedNodes();
    ASSERT_EQ(selected.size(), 1u);

    pane.OnToggleDefaultPasscard();
    EXPECT_TRUE(pane.IsModified());
    EXPECT_EQ(pane.Passcard().m_nPriority, 1);
    // The whole tree built again would be a new provider with new rows.
    EXPECT_EQ(navigator.DataProvider(), provider);
    EXPECT_EQ(provider->GetItemByObjectName(CQvObjectName(u"other", QVTYPE_PASSCARD, 0x100), &navigator, -1, -1),
              other);
    EXPECT_EQ(navigator.SelectedNodes(), selected);
    EXPECT_EQ(m_editor->GetCurrentDocument(), static_cast<CQvDocument*>(&pane)) << "the login stays open";
    pane.OnUpdateUI(true);
    EXPECT_EQ(U8(m_editor->GetStatusText(CQvPasscardViewPane::ID_SetDefault)), "Default");

    // Undo gives the typed value back, renews the row and keeps the login open with its selection.
    Type(Row(u"User ID$"), u"bob");
    ASSERT_TRUE(m_editor->GetUndoQueue().CanUndo());
    m_editor->GetUndoQueue().Undo();
    EXPECT_EQ(U8(Row(u"User ID$").GetText()), "ann");
    EXPECT_EQ(navigator.DataProvider(), provider);
    EXPECT_EQ(navigator.SelectedNodes(), selected);
    EXPECT_EQ(m_editor->GetCurrentDocument(), static_cast<CQvDocument*>(&pane));
    // The typing came after the command, so one undo takes back just the typing; the priority set
    // before it remains 1.
    EXPECT_EQ(pane.Passcard().m_nPriority, 1) << "the default status taken before the typing stays";
}

TEST_F(PasscardEditorMoreTest, WithConfirmationOnTheAnswerNoDropsTheChangesAndYesStoresThem)
{
    MakeLogin(u"other");
    MakeLogin(u"site");
    CQvDataOptions options;
    options.SetValue("[OPTIONS]", "RequestChangesConfirmationInEditor", 1);
    CStringW error;
    ASSERT_TRUE(QvStoreOptionsToFile(ZotConcatFilePath(m_folder, u"options.qvo"), options, error)) << U8(error);
    Refresh();
    ASSERT_TRUE(g_Settings.GetRequestChangesConfirmationInEditor());
    const CQvObjectName site(u"site", QVTYPE_PASSCARD, 0x100);

    struct Case { const char* what; int answer; const char* stored; };
    // The order matters: "No" comes first and must find "ann" still stored, which would no longer
    // hold once "Yes" has written "bob".
    const Case cases[] = {{"No", QV_IDNO, "ann"}, {"Yes", QV_IDYES, "bob"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Show(u"site");
        Type(Row(u"User ID$"), u"bob");
        ASSERT_TRUE(Logins().IsModified());
        // Emptied right before the switch, so that the count of 1 below means that leaving the
        // login asks exactly one question.
        m_prompts.m_calls.clear();
        m_prompts.QueueBox(c.answer);
        Show(u"other");
        ASSERT_EQ(m_prompts.m_calls.size(), 1u);
        const CQvScriptedPrompts::Call& asked = m_prompts.m_calls.back();
        EXPECT_EQ(asked.level, QVB_QUESTION);
        EXPECT_EQ(U8(asked.box.text), "Login was changed.\nDo you want to save the changes?");
        // The lowest four bits of the flags hold the set of buttons; the rest, such as the icon,
        // is masked off before comparing.
        EXPECT_EQ(asked.box.flags & 0xF, uint32_t(QV_MB_YESNO)) << "switching offers no Cancel";
        // Either way the switch goes on to the other login.
        EXPECT_EQ(m_editor->GetCurrentDocumentPane(), m_editor->LoginEditor());
        EXPECT_EQ(U8(Logins().GetDocumentItem().GetName()), "other");
        EXPECT_FALSE(Logins().IsModified());
        CStringW user;
        const CQVSettings::CQVPasscard stored = ReadBack(u"site");
        EXPECT_TRUE(stored.Filling(u"User ID$", 0, QvFieldUnknown, user) ||
                    stored.Filling(u"User ID$", 0, QvFieldText, user));
        EXPECT_EQ(U8(user), c.stored);
    }
}

TEST_F(PasscardEditorMoreTest, TheSafenoteGivesItsStatusTextsHelpPageTitleAndScrollBars)
{
    const CQvObjectName name(u"A note whose name is far longer than the header could ever show in one line",
                             QVTYPE_SAFENOTE, 0x100);
    CStringW err;
    ASSERT_TRUE(g_Settings.CreateNewSafenote(name, m_folder, u"short text", CStringW(), err)) << U8(err);
    Refresh();
    Open();
    // Emptied so that the anchor found afterwards must have been set by showing the safenote.
    m_editor->SetHelpAnchor(CStringW());
    m_editor->SetFlag(36617, true);
    m_editor->ShowItem(Item(name));
    CQvSafenoteViewPane& pane = Notes();
    ASSERT_TRUE(pane.IsLoaded());
    EXPECT_EQ(U8(m_editor->GetHelpAnchor()), "#safenotes");

    pane.OnUpdateUI(true);
    EXPECT_EQ(U8(m_editor->GetStatusText(36389)), ModifyTimeOf(name));
    EXPECT_EQ(U8(m_editor->GetStatusText(32837)), "UNprotected");
    EXPECT_EQ(U8(m_editor->GetStatusText(35364)), " INS");
    pane.Passcard().m_bEncrypted = 1;
    pane.Passcard().m_nCipherType = enCipherType_AES;
    pane.Passcard().m_nKeyScheme = enCipherKeyScheme_Dual;
    // The text is put together from three values of the record: protected or not, the cipher in
    // brackets, and "DP" for the dual key scheme.
    EXPECT_EQ(U8(pane.StatusText(32837)), "Protected(AES) DP");
    pane.Passcard().m_bEncrypted = 0;

    // One line that may be shown shorter than the name.
    CZotUIStatic* title = pane.TitleLabel();
    ASSERT_NE(title, nullptr);
    EXPECT_FALSE(title->IsMultiline());
    EXPECT_FALSE(title->IsWordWrap());
    // A minimum width below the width of the full name lets the layout make the title narrower;
    // otherwise a long name would force the pane to be as wide as the text.
    EXPECT_LT(title->GetMinSize().Width(), title->ComputeSize().Width());

    // Wrapped text scrolls down only; unwrapped or too heavy text both ways.
    struct Case { const char* what; bool wrap; int length; bool wraps, horizontal; };
    // The third case has the flag on but one character too many, so it must behave like the
    // second: no wrapping, and a horizontal scroll bar to reach the ends of the lines.
    const Case cases[] = {{"word wrap on", true, 10, true, false},
                          {"word wrap off", false, 10, false, true},
                          {"too long to wrap", true, 10001, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_editor->SetFlag(36617, c.wrap);
        pane.TextEdit()->SetText(Repeat(u'x', c.length));
        pane.OnChange();
        pane.Update(nullptr, 0x24, nullptr);
        CZotUIEdit* edit = pane.TextEdit();
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->IsWordWrap(), c.wraps);
        EXPECT_EQ(edit->HasHorizontalScrollBar(), c.horizontal);
        ASSERT_NE(edit->ScrollView(), nullptr);
        EXPECT_EQ(edit->ScrollView()->HasHorizontalScroller(), c.horizontal);
        EXPECT_TRUE(edit->ScrollView()->HasVerticalScroller());
        ASSERT_NE(edit->RichTextView(), nullptr);
        // Asks the native text view too, since the wrapper and the view it drives each keep a
        // wrapping state and both must agree.
        EXPECT_EQ(edit->RichTextView()->WrapsLines(), c.wraps);
    }
}

TEST_F(PasscardEditorMoreTest, FocusingARowScrollsTheRowsJustEnoughToShowIt)
{
    MakeLogin(u"site");
    {
        CQVSettings::CQVPasscard file = ReadBack(u"site");
        file.SetName(CQvObjectName(u"site", QVTYPE_PASSCARD, 0x100), m_folder);
        // Forty fields from "row00" to "row39", far more than the window can show at once. The two
        // digits are written over the zeros in the name, so i = 39 puts '3' and '9' at positions 3
        // and 4.
        for (int i = 0; i < 40; ++i) {
            char16_t field[] = u"row00";
            field[3] = char16_t(u'0' + i / 10);
            field[4] = char16_t(u'0' + i % 10);
            file.AddField(field, CStringW(u"value of ") + field, QvFieldText, 0);
        }
        CStringW err;
        ASSERT_TRUE(file.StorePasscard(true, err)) << U8(err);
        Refresh();
    }
    // A window of its own, so that the rows' area has the size the window gives it.
    m_editor = std::make_unique<CEditor>(false);
    ASSERT_TRUE(m_editor->Create(nullptr));
    m_editor->Init(Item::Home(), false, CStringW());
    m_editor->SetFlag(CQvPasscardViewPane::ID_EditValues, true);
    CQvPasscardViewPane& pane = Show(u"site");
    auto* table = dynamic_cast<CZotUITablePane*>(pane.FieldsTable());
    ASSERT_NE(table, nullptr);
    ScrollView* scroll = table->ScrollView().get();
    ASSERT_NE(scroll, nullptr);
    ASSERT_NE(scroll->DocumentView(), nullptr);
    // Makes sure that there is something to scroll: the rows take more than twice the visible
    // height, so the first and the last cannot both be in sight.
    ASSERT_GT(scroll->DocumentView()->Frame().size.height, scroll->Frame().size.height * 2) << "the rows overflow";
    // Where a row's edit lies among the rows, and whether the rows' area shows all of it.
    const auto place = [&](const char16_t* row) {
        const ZotNSView view = pane.FindFieldInfo(MakeFieldId(row, 0))->m_pEdit->GetNativeInterface()->BackgroundView();
        return view->ConvertRectToView(view->Bounds(), scroll->DocumentView());
    };
    const auto shows = [&](const char16_t* row) {
        // Both rectangles are in the coordinates of the scrolled content, so they can be compared
        // directly. A row that is cut off at either edge does not count as shown.
        const Rect r = place(row), visible = scroll->DocumentVisibleRect();
        return r.MinY() >= visible.MinY() && r.MaxY() <= visible.MaxY();
    };
    ASSERT_TRUE(shows(u"User ID$"));
    ASSERT_FALSE(shows(u"row39"));

    ASSERT_TRUE(pane.SetFocusToField(MakeFieldId(u"row39", 0), 0, -1));
    EXPECT_TRUE(shows(u"row39"));
    // The lower edges meet, so the area moved only until the row fitted in at the bottom. A row
    // reached from below has to meet the upper edge in the same way.
    EXPECT_DOUBLE_EQ(scroll->DocumentVisibleRect().MaxY(), place(u"row39").MaxY()) << "no further than needed";
    EXPECT_FALSE(shows(u"User ID$"));
    // A row in sight stays where it is; one above comes in at the top.
    const Point at = scroll->ScrollPosition();
    ASSERT_TRUE(pane.SetFocusToField(MakeFieldId(u"row38", 0), 0, -1));
    // "row38" lies just above "row39" and was already in sight, so giving it the focus must not
    // move the rows at all.
    EXPECT_EQ(scroll->ScrollPosition().y, at.y);
    ASSERT_TRUE(pane.SetFocusToField(MakeFieldId(u"row00", 0), 0, -1));
    EXPECT_TRUE(shows(u"row00"));
    EXPECT_DOUBLE_EQ(scroll->DocumentVisibleRect().MinY(), place(u"row00").MinY());
    ASSERT_TRUE(pane.SetFocusToField(MakeFieldId(u"User ID$", 0), 0, -1));
    EXPECT_TRUE(shows(u"User ID$"));
}

} // namespace
