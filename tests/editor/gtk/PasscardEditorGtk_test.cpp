// The login and safenote editors in the main window on the GTK realisation:
// the login's rows on screen where the model puts them, the pointer
// (xdotool) turning Edit Values on with the pane's button, typing into a
// field and saving with the toolbar's Save, the stored file read back, a
// password field whose text never reaches the X selections until its
// show-password button shows it, the field sheets driven by keys on the X
// server, the rows in the key loop, and the safenote's text on screen with
// its copy button filling the X clipboard.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "LoginWindowFixture.h"
#include "QVFieldDialogs.h"
#include "SafenoteViewPane.h"
#include "ui/gtk/GtkControls.h"

namespace {

using namespace kvtest::editor;

class PasscardEditorGtkTest : public LoginWindowTest
{
protected:
    /** The rectangle of an element in the shot's pixels, counted from the shot's bottom (bars above the content). */
    static void Pixels(const kvtest::Screenshot& shot, IZotUIElement* e, int& x0, int& y0, int& x1, int& y1)
    {
        const Rect r = InWindow(e);
        x0 = int(r.MinX()), x1 = int(r.MaxX());
        y0 = shot.height - int(r.MaxY()), y1 = shot.height - int(r.MinY());
    }
    std::string Primary()
    {
        int code = 0;
        return RunPumping({"xclip", "-o", "-selection", "primary"}, {}, &code);
    }
    /** Moves the X pointer to the middle of an element and clicks it. */
    void Click(IZotUIElement* e)
    {
        const Rect r = InWindow(e);
        EXPECT_GT(r.Width(), 4.0) << "the element has no size on screen";
        // No --sync: it waits for a motion that never comes when the pointer is there already.
        std::vector<std::string> click{"mousemove"};
        for (const std::string& s : XPoint(Win(), {r.MidX(), r.MidY()}))
            click.push_back(s);
        click.insert(click.end(), {"sleep", "0.1", "click", "1"});
        Xdotool(click);
    }
    /** Clicks the window toolbar's button of that label. */
    void ClickToolbarButton(const std::string& label)
    {
        GtkWidget* bar = platform::ui::gtk::ToolbarWidget(realiser(), Win());
        ASSERT_NE(bar, nullptr);
        GtkWidget* button = nullptr;
        for (int i = 0; i < gtk_toolbar_get_n_items(GTK_TOOLBAR(bar)); ++i) {
            GtkToolItem* item = gtk_toolbar_get_nth_item(GTK_TOOLBAR(bar), i);
            if (GTK_IS_TOOL_BUTTON(item) && gtk_tool_button_get_label(GTK_TOOL_BUTTON(item)) &&
                label == gtk_tool_button_get_label(GTK_TOOL_BUTTON(item)))
                button = GTK_WIDGET(item);
        }
        ASSERT_NE(button, nullptr) << "no " << label << " in the toolbar";
        GtkAllocation a;
        gtk_widget_get_allocation(button, &a);
        int x = 0, y = 0;
        gdk_window_get_origin(gtk_widget_get_window(button), &x, &y);
        Xdotool({"mousemove", "--sync", std::to_string(x + a.x + a.width / 2), std::to_string(y + a.y + a.height / 2)});
        Xdotool({"click", "1"});
    }
    /**
     * Runs a sheet modally while a timer of the modal loop, once the X server
     * has mapped the sheet, gives it the keyboard and sends the keys.
     */
    template <class Run>
    auto WithKeysOnTheSheet(std::vector<std::vector<std::string>> keys, Run run)
    {
        bool sent = false;
        const auto timer = app().Loop().AddTimer(
            std::chrono::milliseconds(150),
            [&] {
                Window* sheet = app().ModalWindow();
                if (sent || sheet == nullptr || !sheet->IsVisible())
                    return;
                const std::string xid = std::to_string(realiser().XWindowOf(*sheet));
                if (xid == "0" || XWinInfo(xid).mapState != "IsViewable")
                    return;
                sent = true;
                Xdotool({"windowfocus", "--sync", xid});
                for (const std::vector<std::string>& step : keys)
                    Xdotool(step);
            },
            std::chrono::milliseconds(150), {kModalPanelRunLoopMode});
        auto result = run();
        app().Loop().CancelTimer(timer);
        EXPECT_TRUE(sent) << "the sheet never showed on the X server";
        return result;
    }
};

TEST_F(PasscardEditorGtkTest, TheRowsShowTypingIsSavedAndThePasswordNeverReachesASelection)
{
    MakeLogin();
    CEditor& editor = Open();
    editor.SetFlag(CQvPasscardViewPane::ID_PasswordsAsStars, true);
    editor.SetFlag(CQvPasscardViewPane::ID_EditValues, false);
    editor.SetFlag(CQvPasscardViewPane::ID_Details, false);
    editor.ShowItem(Item(CQvObjectName(u"site", QVTYPE_PASSCARD, 0x100)));
    ASSERT_EQ(editor.GetRightPane(), &Logins());
    Settle();

    // On screen: the password row's dots and the user name, with the user row above it in the same column.
    kvtest::Screenshot shot = TakeScreenshot(Win(), "login-rows");
    int x0, y0, x1, y1;
    Pixels(shot, Row(u"Password$").m_pEdit, x0, y0, x1, y1);
    ASSERT_GT(x1 - x0, 50) << "the password row has no width";
    EXPECT_GT(shot.CountDark(x0 + 2, y0 + 2, x1 - 2, y1 - 2), 15u) << "no dots in the password row of " << shot.path;
    Pixels(shot, Row(u"User ID$").m_pEdit, x0, y0, x1, y1);
    ASSERT_GT(x1 - x0, 50) << "the user row has no width";
    EXPECT_GT(shot.CountDark(x0, y0, x1, y1), 15u) << "no user name in the user row of " << shot.path;
    const Rect user = InWindow(Row(u"User ID$").m_pEdit);
    const Rect password = InWindow(Row(u"Password$").m_pEdit);
    EXPECT_LT(password.MaxY(), user.MinY() + 1) << "the password row stands below the user row";
    EXPECT_NEAR(password.MinX(), user.MinX(), 1.0) << "the edits share their column";
    // The password row shows dots, never the text.
    EXPECT_EQ(Row(u"Password$").m_pEdit->GetEditMode(), CZotUIEdit::modePassword);

    // The pane's Edit Values button turns editing on; a click into the row and the keyboard type a new user name.
    ASSERT_NE(Logins().EditValuesButton(), nullptr);
    Click(Logins().EditValuesButton()->GetButton());
    ASSERT_TRUE(RunUntil([&] { return editor.GetFlag(CQvPasscardViewPane::ID_EditValues); }));
    Settle();
    EXPECT_FALSE(Row(u"User ID$").m_pEdit->IsReadOnly());
    Click(Row(u"User ID$").m_pEdit);
    ASSERT_TRUE(RunUntil([&] { return Utf8Of(Logins().CurrentRowId()) == Utf8Of(MakeFieldId(u"User ID$", 0)); }));
    Keys({"ctrl+a"});
    Xdotool({"type", "--delay", "30", "bob"});
    ASSERT_TRUE(RunUntil([&] { return Utf8Of(Row(u"User ID$").GetText()) == "bob"; }));
    EXPECT_TRUE(Logins().IsModified());
    Settle();
    ClickToolbarButton("Save");
    ASSERT_TRUE(RunUntil([&] { return !Logins().IsModified(); })) << "Save";
    {
        g_Settings.SetKelvanorTimeStamp();
        g_Settings.EnsureUptodate();
        CLockingPtr<CQVSettings::CQVPasscard> ptr("test");
        CStringW err;
        ASSERT_TRUE(g_Settings.GetPasscard(ptr, err, CQvObjectName(u"site", QVTYPE_PASSCARD, 0x100), false,
                                           CStringW(), true));
        CStringW value;
        ptr->Filling(u"User ID$", 0, QvFieldText, value);
        EXPECT_EQ(Utf8Of(value), "bob");
    }

    // Selecting and copying in the protected password row puts nothing of it on either selection.
    ASSERT_TRUE(Logins().SetFocusToField(MakeFieldId(u"Password$", 0), 0, -1));
    Settle();
    Keys({"ctrl+a", "ctrl+c"});
    RunFor(std::chrono::milliseconds(200));
    const std::optional<std::string> clipboard = XclipProbe("UTF8_STRING");
    EXPECT_TRUE(!clipboard || clipboard->find("Secret-word-7") == std::string::npos) << *clipboard;
    EXPECT_EQ(Primary().find("Secret-word-7"), std::string::npos);

    // Every visible row's edit is in the window's key loop.
    const std::vector<View*> loop = Win().KeyViewLoop();
    for (const char16_t* name : {u"User ID$", u"Password$"})
        EXPECT_NE(std::find(loop.begin(), loop.end(), ViewOf(Row(name).m_pEdit)), loop.end()) << Utf8Of(name);

    // The row's show-password button, clicked, shows the password as text in a plain entry (the keyboard back
    // in the user row first, where the rebuilt rows put it again).
    Click(Row(u"User ID$").m_pEdit);
    ASSERT_TRUE(RunUntil([&] { return Utf8Of(Logins().CurrentRowId()) == Utf8Of(MakeFieldId(u"User ID$", 0)); }));
    ASSERT_NE(Row(u"Password$").m_pStarsButton, nullptr);
    Click(Row(u"Password$").m_pStarsButton);
    ASSERT_TRUE(RunUntil([&] { return !editor.GetFlag(CQvPasscardViewPane::ID_PasswordsAsStars); }));
    Settle();
    EXPECT_NE(Row(u"Password$").m_pEdit->GetEditMode(), CZotUIEdit::modePassword);
    // The realiser makes the new row's widget on one of its next passes.
    GtkWidget* entry = nullptr;
    const bool made = RunUntil(
        [&] {
            entry = platform::ui::gtk::ControlWidget(realiser(), *ViewOf(Row(u"Password$").m_pEdit));
            return entry != nullptr && GTK_IS_ENTRY(entry);
        },
        std::chrono::seconds(5));
    ASSERT_TRUE(made) << (entry ? G_OBJECT_TYPE_NAME(entry) : "no widget") << " for "
                      << typeid(*ViewOf(Row(u"Password$").m_pEdit)).name() << " edit values "
                      << editor.GetFlag(CQvPasscardViewPane::ID_EditValues) << " details "
                      << editor.GetFlag(CQvPasscardViewPane::ID_Details) << " read only "
                      << Row(u"Password$").m_pEdit->IsReadOnly();
    EXPECT_TRUE(gtk_entry_get_visibility(GTK_ENTRY(entry)));
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(entry)), "Secret-word-7");
    // Clicked again, the dots come back.
    Click(Row(u"Password$").m_pStarsButton);
    ASSERT_TRUE(RunUntil([&] { return editor.GetFlag(CQvPasscardViewPane::ID_PasswordsAsStars); }));
    Settle();
    EXPECT_EQ(Row(u"Password$").m_pEdit->GetEditMode(), CZotUIEdit::modePassword);
}

TEST_F(PasscardEditorGtkTest, TabLeavesTheOneLineRowsWhileTheNoteKeepsItsTabs)
{
    MakeLogin();
    CEditor& editor = Open();
    editor.SetFlag(CQvPasscardViewPane::ID_PasswordsAsStars, true);
    editor.SetFlag(CQvPasscardViewPane::ID_EditValues, true);
    editor.SetFlag(CQvPasscardViewPane::ID_Details, false);
    editor.ShowItem(Item(CQvObjectName(u"site", QVTYPE_PASSCARD, 0x100)));
    ASSERT_EQ(editor.GetRightPane(), &Logins());
    Settle();
    const std::string user = Utf8Of(MakeFieldId(u"User ID$", 0));
    const std::string password = Utf8Of(MakeFieldId(u"Password$", 0));
    const auto current = [&] { return Utf8Of(Logins().CurrentRowId()); };

    // The user row wraps a long name, yet Tab leaves it for the password row and types nothing into it.
    Click(Row(u"User ID$").m_pEdit);
    ASSERT_TRUE(RunUntil("the user row to take the focus", [&] { return current() == user; }));
    Keys({"ctrl+a"});
    Xdotool({"type", "--delay", "30", "bob"});
    ASSERT_TRUE(RunUntil("the typed user name", [&] { return Utf8Of(Row(u"User ID$").GetText()) == "bob"; }));
    const auto inUser = [&] {
        return static_cast<Responder*>(Row(u"User ID$").m_pEdit->RichTextView().get()) == Win().FirstResponder();
    };
    ASSERT_TRUE(inUser()) << "the user row is not a wrapping text view";
    // A row's caption is a stop of its own on the way (it can be selected and copied).
    const auto tabTo = [&](const std::string& key, const std::string& row) {
        for (int i = 0; i < 3 && current() != row; ++i) {
            Responder* before = Win().FirstResponder();
            Keys({key});
            if (!RunUntil(key + " to move the focus", [&] { return Win().FirstResponder() != before; }))
                return false;
        }
        return current() == row;
    };
    ASSERT_TRUE(tabTo("Tab", password)) << "the focus is in " << current();
    EXPECT_EQ(Utf8Of(Row(u"User ID$").GetText()), "bob") << "Tab was typed into the user row";
    Keys({"ctrl+a"});
    Xdotool({"type", "--delay", "30", "N3w-Pass"});
    ASSERT_TRUE(RunUntil("the typed password", [&] { return Utf8Of(Row(u"Password$").GetText()) == "N3w-Pass"; }));
    EXPECT_EQ(Utf8Of(Row(u"User ID$").GetText()), "bob") << "the password went into the user row";
    ASSERT_TRUE(tabTo("shift+Tab", user)) << "the focus is in " << current();
    EXPECT_EQ(Utf8Of(Row(u"User ID$").GetText()), "bob");

    // The note keeps the tabs typed into it and is left with Control+Tab.
    CQvPasscardViewPane::CPasscardFieldInfo* note = Logins().FindPasscardFieldInfo(MakeFieldId(u"Note$", 0));
    ASSERT_NE(note, nullptr);
    ASSERT_NE(note->m_pEdit, nullptr);
    const std::string noteId = Utf8Of(MakeFieldId(u"Note$", 0));
    Click(note->m_pEdit);
    ASSERT_TRUE(RunUntil("the note to take the focus", [&] { return current() == noteId; }));
    Keys({"ctrl+End"});
    Xdotool({"type", "--delay", "30", "a"});
    Keys({"Tab"});
    Xdotool({"type", "--delay", "30", "b"});
    ASSERT_TRUE(RunUntil("a tab typed into the note",
                         [&] { return Utf8Of(note->GetText()).find("a\tb") != std::string::npos; }))
        << "the note holds \"" << Utf8Of(note->GetText()) << "\"";
    const auto inNote = [&] {
        return static_cast<Responder*>(note->m_pEdit->RichTextView().get()) == Win().FirstResponder();
    };
    EXPECT_TRUE(inNote());
    Keys({"ctrl+Tab"});
    ASSERT_TRUE(RunUntil("Control+Tab to leave the note", [&] { return !inNote(); }));
    EXPECT_EQ(Utf8Of(note->GetText()).find("a\tb\t"), std::string::npos);
}

TEST_F(PasscardEditorGtkTest, ALoginFileOfTwoLinesOfTextOpensAsDamagedWithTheReadersMessage)
{
    MakeLogin();
    const std::string path = Utf8Of(g_Settings.GetRootUserDataDir()) + "/scrap.qvp";
    const std::string text = "hello\nworld\n";
    {
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    g_Settings.SetKelvanorTimeStamp();
    g_Settings.EnsureUptodate();
    CEditor& editor = Open();
    editor.ShowItem(Item(CQvObjectName(u"scrap", QVTYPE_PASSCARD, 0x100)));
    Settle();
    // The error pane tells why, and no empty login stands ready to be saved over the file.
    EXPECT_EQ(editor.GetRightPane(), &editor.ErrorPane());
    const std::string message = Utf8Of(editor.ErrorPane().GetText());
    EXPECT_NE(message.find("Cannot read Login 'scrap'"), std::string::npos) << message;
    EXPECT_NE(message.find("Damaged item file"), std::string::npos) << message;
    editor.ShowItem(Item(CQvObjectName(u"site", QVTYPE_PASSCARD, 0x100)));
    Settle();
    EXPECT_EQ(editor.GetRightPane(), &Logins());
    std::ifstream back(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(back), {}), text) << "the file was written over";
}

TEST_F(PasscardEditorGtkTest, TheFieldSheetsTakeTheKeysOnTheWindowAndCancelLeavesTheName)
{
    MakeLogin();
    CEditor& editor = Open();
    editor.ShowItem(Item(CQvObjectName(u"site", QVTYPE_PASSCARD, 0x100)));
    ASSERT_EQ(editor.GetRightPane(), &Logins());
    Settle();

    // Add Field: the type list has the keyboard first; Tab goes on to the name, Return confirms.
    WithKeysOnTheSheet({{"key", "--delay", "60", "Tab"}, {"type", "--delay", "40", "pin"}, {"key", "Return"}}, [&] {
        Logins().OnFieldManagement(CQvPasscardViewPane::ID_AddField);
        return 0;
    });
    ASSERT_NE(Logins().FindPasscardFieldInfo(MakeFieldId(u"pin", 0)), nullptr);
    EXPECT_FALSE(Logins().FindPasscardFieldInfo(MakeFieldId(u"pin", 0))->m_bPassword);
    Settle();

    // Rename Field: the name is offered selected; typing replaces it and Return saves.
    ASSERT_TRUE(Logins().SetFocusToField(MakeFieldId(u"pin", 0), 0, -1));
    WithKeysOnTheSheet({{"key", "ctrl+a"}, {"type", "--delay", "40", "code"}, {"key", "Return"}}, [&] {
        Logins().OnFieldManagement(CQvPasscardViewPane::ID_RenameField);
        return 0;
    });
    EXPECT_EQ(Logins().FindPasscardFieldInfo(MakeFieldId(u"pin", 0)), nullptr);
    EXPECT_NE(Logins().FindPasscardFieldInfo(MakeFieldId(u"code", 0)), nullptr);
    Settle();

    // Escape cancels either sheet after typing: 2, and the name as it was.
    {
        QVRenameFieldDlg rename;
        rename.setM_sName(u"code");
        const int result = WithKeysOnTheSheet({{"key", "ctrl+a"}, {"type", "--delay", "40", "other"}, {"key", "Escape"}},
                                              [&] { return rename.DoModal(&Win()); });
        EXPECT_EQ(result, 2);
        EXPECT_EQ(Utf8Of(rename.m_sName()), "code");
    }
    {
        QVAddFieldDlg add;
        const int result = WithKeysOnTheSheet(
            {{"key", "--delay", "60", "Tab"}, {"type", "--delay", "40", "other"}, {"key", "Escape"}},
            [&] { return add.DoModal(&Win()); });
        EXPECT_EQ(result, 2);
        EXPECT_TRUE(add.m_sName().IsEmpty());
    }
    EXPECT_EQ(Logins().FindPasscardFieldInfo(MakeFieldId(u"other", 0)), nullptr);
}

TEST_F(PasscardEditorGtkTest, TheSafenoteShowsItsTextAndTakesTyping)
{
    CStringW err;
    ASSERT_TRUE(g_Settings.CreateNewSafenote(CQvObjectName(u"note", QVTYPE_SAFENOTE, 0x100),
                                             g_Settings.GetRootUserDataDir(), u"Remember the milk", CStringW(), err))
        << Utf8Of(err);
    g_Settings.SetKelvanorTimeStamp();
    g_Settings.EnsureUptodate();
    CEditor& editor = Open();
    editor.ShowItem(Item(CQvObjectName(u"note", QVTYPE_SAFENOTE, 0x100)));
    auto& pane = *static_cast<CQvSafenoteViewPane*>(editor.SafenoteEditor());
    ASSERT_EQ(editor.GetRightPane(), &pane);
    Settle();
    kvtest::Screenshot shot = TakeScreenshot(Win(), "safenote");
    int x0, y0, x1, y1;
    Pixels(shot, pane.TextEdit(), x0, y0, x1, y1);
    ASSERT_GT(y1 - y0, 30);
    EXPECT_GT(shot.CountDark(x0 + 2, y0 + 2, x1 - 2, std::min(y1, y0 + 40)), 30u) << "no text in " << shot.path;

    pane.SetFocusToFirstEditableField();
    Settle();
    Keys({"ctrl+End"});
    Xdotool({"type", "--delay", "30", " now"});
    ASSERT_TRUE(RunUntil([&] { return Utf8Of(pane.TextEdit()->GetText()) == "Remember the milk now"; }));
    EXPECT_TRUE(pane.IsModified());

    // The copy button, clicked, puts exactly the text on the X clipboard.
    ASSERT_NE(pane.CopyButton(), nullptr);
    Click(pane.CopyButton()->GetButton());
    RunUntil([&] { return XclipProbe("UTF8_STRING").value_or("") == "Remember the milk now"; });
    EXPECT_EQ(XclipOut("UTF8_STRING"), "Remember the milk now");
}

TEST_F(PasscardEditorGtkTest, FocusingARowBelowTheFoldScrollsTheRowsToIt)
{
    MakeLogin();
    {
        // Forty rows: far more than the window shows at once.
        CLockingPtr<CQVSettings::CQVPasscard> ptr("test");
        CStringW err;
        const CQvObjectName name(u"site", QVTYPE_PASSCARD, 0x100);
        ASSERT_TRUE(g_Settings.GetPasscard(ptr, err, name, false, CStringW(), true)) << Utf8Of(err);
        CQVSettings::CQVPasscard login(*ptr);
        ptr.Release();
        login.SetName(name, g_Settings.GetRootUserDataDir());
        for (int i = 0; i < 40; ++i) {
            char16_t field[] = u"row00";
            field[3] = char16_t(u'0' + i / 10);
            field[4] = char16_t(u'0' + i % 10);
            login.AddField(field, CStringW(u"value of ") + field, QvFieldText, 0);
        }
        ASSERT_TRUE(login.StorePasscard(true, err)) << Utf8Of(err);
        g_Settings.SetKelvanorTimeStamp();
        g_Settings.EnsureUptodate();
    }
    CEditor& editor = Open();
    editor.SetFlag(CQvPasscardViewPane::ID_EditValues, true);
    editor.ShowItem(Item(CQvObjectName(u"site", QVTYPE_PASSCARD, 0x100)));
    ASSERT_EQ(editor.GetRightPane(), &Logins());
    Settle();

    auto* table = dynamic_cast<CZotUITablePane*>(Logins().FieldsTable());
    ASSERT_NE(table, nullptr);
    ASSERT_NE(table->ScrollView(), nullptr);
    ScrollView& rows = *table->ScrollView();
    GtkWidget* clip = platform::ui::gtk::ControlWidget(realiser(), rows);
    ASSERT_NE(clip, nullptr);
    GtkAdjustment* vertical = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(clip));
    // A row is in sight when its edit lies inside the rows' area in the window, and the
    // scrolled window on the X server stands where the model scrolled to.
    const auto inside = [&](const char16_t* row) {
        const Rect area = rows.ConvertRectToView(rows.Bounds(), nullptr);
        const Rect r = InWindow(Row(row).m_pEdit);
        const bool followed = std::fabs(gtk_adjustment_get_value(vertical) - rows.ScrollPosition().y) < 1;
        return followed && r.MinY() >= area.MinY() && r.MaxY() <= area.MaxY();
    };
    ASSERT_TRUE(inside(u"User ID$")) << "the first row shows at the start";
    ASSERT_FALSE(inside(u"row39")) << "the last row starts out of sight";

    ASSERT_TRUE(Logins().SetFocusToField(MakeFieldId(u"row39", 0), 0, 0));
    Settle();
    EXPECT_TRUE(RunUntil("the last row on screen inside the rows' area", [&] { return inside(u"row39"); },
                         std::chrono::seconds(5)));
    EXPECT_FALSE(inside(u"User ID$")) << "the rows moved up to show it";
    EXPECT_EQ(Utf8Of(Logins().CurrentRowId()), Utf8Of(MakeFieldId(u"row39", 0)));
    // On the screen: its value where the row now stands.
    Settle();
    kvtest::Screenshot shot = TakeScreenshot(Win(), "login-row-scrolled-into-view");
    int x0, y0, x1, y1;
    Pixels(shot, Row(u"row39").m_pEdit, x0, y0, x1, y1);
    ASSERT_GT(x1 - x0, 50) << "the row has no width";
    EXPECT_GT(shot.CountDark(x0 + 2, y0 + 2, x1 - 2, y1 - 2), 15u) << "no value in the last row of " << shot.path;

    // Back to the first row: the rows scroll down again.
    ASSERT_TRUE(Logins().SetFocusToField(MakeFieldId(u"User ID$", 0), 0, -1));
    Win().Display();
    EXPECT_TRUE(RunUntil("the first row on screen again", [&] { return inside(u"User ID$"); },
                         std::chrono::seconds(5)));
}

TEST_F(PasscardEditorGtkTest, TheSafenoteWrapsAsTheWindowSaysAndALongNameLeavesItsButtonsInTheWindow)
{
    const CQvObjectName name(u"A safenote whose name runs on much further than the window is wide, and further still, "
                             u"past anything a header could show on one line",
                             QVTYPE_SAFENOTE, 0x100);
    CStringW line;
    for (int i = 0; i < 60; ++i)
        line += u"word ";
    CStringW err;
    ASSERT_TRUE(g_Settings.CreateNewSafenote(name, g_Settings.GetRootUserDataDir(), line, CStringW(), err))
        << Utf8Of(err);
    g_Settings.SetKelvanorTimeStamp();
    g_Settings.EnsureUptodate();
    CEditor& editor = Open();
    auto& pane = *static_cast<CQvSafenoteViewPane*>(editor.SafenoteEditor());

    struct Case { bool wrap; GtkWrapMode mode; bool horizontal; };
    for (const Case& c : {Case{true, GTK_WRAP_WORD_CHAR, false}, Case{false, GTK_WRAP_NONE, true}}) {
        SCOPED_TRACE(c.wrap ? "word wrap on" : "word wrap off");
        editor.SetFlag(36617, c.wrap);
        editor.ShowItem(Item(name));
        ASSERT_EQ(editor.GetRightPane(), &pane);
        pane.Update(nullptr, 0x20, nullptr);
        Settle();
        ASSERT_NE(pane.TextEdit(), nullptr);
        ZotScrollView* scroll = pane.TextEdit()->ScrollView();
        ASSERT_NE(scroll, nullptr);
        GtkWidget* scrolled = platform::ui::gtk::ControlWidget(realiser(), *scroll);
        ASSERT_NE(scrolled, nullptr);
        GtkWidget* text = platform::ui::gtk::ControlWidget(realiser(), *pane.TextEdit()->RichTextView());
        ASSERT_NE(text, nullptr);
        GtkWidget* view = GTK_IS_TEXT_VIEW(text) ? text : gtk_bin_get_child(GTK_BIN(text));
        ASSERT_TRUE(GTK_IS_TEXT_VIEW(view));
        EXPECT_EQ(gtk_text_view_get_wrap_mode(GTK_TEXT_VIEW(view)), c.mode);
        GtkPolicyType h = GTK_POLICY_NEVER, v = GTK_POLICY_NEVER;
        gtk_scrolled_window_get_policy(GTK_SCROLLED_WINDOW(scrolled), &h, &v);
        EXPECT_EQ(h == GTK_POLICY_ALWAYS, c.horizontal) << "the horizontal scroll bar on the screen";

        // The name stands on one line, cut short: the copy and protection buttons stay inside the window.
        ASSERT_NE(pane.TitleLabel(), nullptr);
        GtkWidget* title = platform::ui::gtk::ControlWidget(realiser(), *pane.TitleLabel()->TextField());
        ASSERT_TRUE(title != nullptr && GTK_IS_LABEL(title));
        EXPECT_FALSE(gtk_label_get_line_wrap(GTK_LABEL(title)));
        const double width = Win().ContentView()->Bounds().Width();
        ASSERT_NE(pane.CopyButton(), nullptr);
        ASSERT_NE(pane.ProtectionButton(), nullptr);
        EXPECT_LE(InWindow(pane.CopyButton()->GetButton()).MaxX(), width);
        EXPECT_LE(InWindow(pane.ProtectionButton()).MaxX(), width);
        EXPECT_GT(InWindow(pane.ProtectionButton()).Width(), 10.0);
    }
    TakeScreenshot(Win(), "safenote-long-name-no-wrap");
}

} // namespace
