// The login and safenote editors in the main window on the GTK realisation:
// the login's rows on screen where the model puts them, typing into a field
// with the keyboard (xdotool) in Edit Values and saving, the stored file read
// back, a password field whose text never reaches the X selections, the
// rows in the key loop, and the safenote's text on screen.

#include <gtest/gtest.h>

#include <algorithm>

#include "EditorWindowFixture.h"
#include "PasscardViewPane.h"
#include "SafenoteViewPane.h"

namespace {

using namespace kvtest::editor;

class PasscardEditorGtkTest : public EditorWindowTest
{
protected:
    void SetUp() override
    {
        EditorWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        // The window's own login and safenote editors.
        CEditor::SetDocumentPaneMaker({});
    }
    void MakeLogin()
    {
        CStringW err;
        ASSERT_TRUE(g_Settings.CreateNewPasscard(CQvObjectName(u"site", QVTYPE_PASSCARD, 0x100),
                                                 g_Settings.GetRootUserDataDir(), u"https://example.org/login",
                                                 u"ann", u"Secret-word-7", CStringW(), false, false, CStringW(), err))
            << Utf8Of(err);
        g_Settings.SetKelvanorTimeStamp();
        g_Settings.EnsureUptodate();
    }
    CQvPasscardViewPane& Logins() { return *static_cast<CQvPasscardViewPane*>(m_editor->LoginEditor()); }
    CQvPasscardViewPane::CPasscardFieldInfo& Row(const char16_t* name)
    {
        return *Logins().FindPasscardFieldInfo(MakeFieldId(name, 0));
    }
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

    // On screen: the user row's value as dark ink in its edit, below the title and above the note.
    kvtest::Screenshot shot = TakeScreenshot(Win(), "login-rows");
    int x0, y0, x1, y1;
    Pixels(shot, Row(u"Password$").m_pEdit, x0, y0, x1, y1);
    ASSERT_GT(x1 - x0, 50) << "the password row has no width";
    EXPECT_GT(shot.CountDark(x0 + 2, y0 + 2, x1 - 2, y1 - 2), 15u) << "no dots in the password row of " << shot.path;
    const Rect user = InWindow(Row(u"User ID$").m_pEdit);
    const Rect password = InWindow(Row(u"Password$").m_pEdit);
    EXPECT_LT(password.MaxY(), user.MinY() + 1) << "the password row stands below the user row";
    EXPECT_NEAR(password.MinX(), user.MinX(), 1.0) << "the edits share their column";
    // The password row shows dots, never the text.
    EXPECT_EQ(Row(u"Password$").m_pEdit->GetEditMode(), CZotUIEdit::modePassword);

    // Edit Values on, then the keyboard types a new user name into the row.
    Logins().OnEditValues();
    Settle();
    ASSERT_TRUE(Logins().SetFocusToField(MakeFieldId(u"User ID$", 0), 0, -1));
    Settle();
    Keys({"ctrl+a"});
    Xdotool({"type", "--delay", "30", "bob"});
    ASSERT_TRUE(RunUntil([&] { return Utf8Of(Row(u"User ID$").GetText()) == "bob"; }));
    EXPECT_TRUE(Logins().IsModified());
    ASSERT_TRUE(editor.UIDoCommand(35349)) << "Save";
    EXPECT_FALSE(Logins().IsModified());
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
}

} // namespace
