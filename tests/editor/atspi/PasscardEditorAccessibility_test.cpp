// The login and safenote editors as a user of assistive technology meets
// them: a python3 AT-SPI client reads every control of a login's summary
// and of Edit Values by role and name (the password a password text whose
// characters never cross the accessibility bus), runs the show-password
// button and the toolbar's Save, sets a field through the text interface;
// the keyboard moves through the rows in order and reaches every button; a
// bookmark's note is named; the field sheets open with the keyboard in
// them and are named and answered through AT-SPI; the safenote's text is
// named and its copy button's action fills the X clipboard.

#include <gtest/gtest.h>

#include <algorithm>

#include "../gtk/EditorWindowFixture.h"
#include "MacResources.h"
#include "PasscardFieldPresentation.h"
#include "PasscardViewPane.h"
#include "QVFieldDialogs.h"
#include "SafenoteViewPane.h"
#include "support/AtspiUser.h"
#include "support/Peer.h"
#include "zot-path.h"
#include "zot-ui-image.h"

namespace {

using namespace kvtest::editor;
using Found = kvtest::AtspiFound;

const char kSecret[] = "Secret-word-7";

class PasscardEditorAccessibilityTest : public EditorWindowTest
{
protected:
    void SetUp() override
    {
        EditorWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        m_python = kvtest::FindPythonWith("gi");
        ASSERT_FALSE(m_python.empty()) << "python3-gi is not installed (scripts/setup installs it)";
        // The window's own editors, with the programs' pictures (a button without its picture has no size).
        CEditor::SetDocumentPaneMaker({});
        const CStringW folder = XwPathUtf8ToUnicode(KV_SOURCE_DIR "/data/resources");
        MacSetResourcesFolder(folder);
        CZotUIResourceManager::GetResourceManager()->SetResourcesBundle(folder);
        CZotUIResourceManager::GetResourceManager()->SetImageIDTranslator(&MakeMacResource);
        MakeItems();
    }
    void TearDown() override
    {
        EditorWindowTest::TearDown();
        CZotUIResourceManager::GetResourceManager()->SetImageIDTranslator(nullptr);
        CZotUIResourceManager::GetResourceManager()->SetResourcesBundle(CStringW());
        MacSetResourcesFolder(CStringW());
    }
    /** A login with a user name, a password, a text field and a note; a bookmark; a safenote. */
    void MakeItems()
    {
        CStringW err;
        const CStringW root = g_Settings.GetRootUserDataDir();
        ASSERT_TRUE(g_Settings.CreateNewPasscard(m_login, root, u"https://example.org/login", u"ann", u"Secret-word-7",
                                                 u"call first", false, false, CStringW(), err))
            << Utf8Of(err);
        ASSERT_TRUE(g_Settings.CreateNewPasscard(CQvObjectName(u"mark", QVTYPE_PASSCARD, 0x101), root,
                                                 u"https://example.org/", CStringW(), CStringW(), u"read later", true,
                                                 false, CStringW(), err))
            << Utf8Of(err);
        ASSERT_TRUE(g_Settings.CreateNewSafenote(m_note, root, u"Remember the milk", CStringW(), err)) << Utf8Of(err);
        Refresh();
        CQVSettings::CQVPasscard file = ReadBack();
        file.SetName(m_login, root);
        CPasscard::CField city;
        city.m_sName = u"city";
        city.m_field_type = 1;
        city.m_sValue = u"Oslo";
        file.m_lFields.AddTail(city);
        file.SetLoginTip(u"type the PIN by hand");
        ASSERT_TRUE(file.StorePasscard(true, err)) << Utf8Of(err);
        Refresh();
    }
    void Refresh()
    {
        g_Settings.SetKelvanorTimeStamp();
        g_Settings.EnsureUptodate();
    }
    CQVSettings::CQVPasscard ReadBack()
    {
        Refresh();
        CLockingPtr<CQVSettings::CQVPasscard> ptr("test");
        CStringW err;
        EXPECT_TRUE(g_Settings.GetPasscard(ptr, err, m_login, false, CStringW(), true)) << Utf8Of(err);
        return ptr.IsNull() ? CQVSettings::CQVPasscard() : CQVSettings::CQVPasscard(*ptr);
    }
    CStringW Stored(const char16_t* field)
    {
        CQVSettings::CQVPasscard file = ReadBack();
        CStringW value;
        file.Filling(field, 0, QvFieldText, value);
        return value;
    }
    CQvPasscardViewPane& Logins() { return *static_cast<CQvPasscardViewPane*>(m_editor->LoginEditor()); }
    CQvSafenoteViewPane& Notes() { return *static_cast<CQvSafenoteViewPane*>(m_editor->SafenoteEditor()); }
    CQvPasscardViewPane::CPasscardFieldInfo& Row(const char16_t* name)
    {
        return *Logins().FindPasscardFieldInfo(MakeFieldId(name, 0));
    }
    /** The window open on the login, Edit Values on or off, passwords as stars. */
    void ShowLogin(bool editValues)
    {
        CEditor& editor = Open();
        editor.SetFlag(CQvPasscardViewPane::ID_PasswordsAsStars, true);
        editor.SetFlag(CQvPasscardViewPane::ID_EditValues, editValues);
        editor.SetFlag(CQvPasscardViewPane::ID_Details, false);
        editor.ShowItem(Item(m_login));
        ASSERT_EQ(editor.GetRightPane(), &Logins());
        Settle();
    }

    /**
     * Runs the window while the client works it through the steps, after
     * it has waited for the node that ready names (role and name) to show:
     * the toolkit hands a new window's tree to the accessibility bus a
     * little after it shows. The client reads no whole window unless a
     * step asks it to ("read"); "find" reports a node it searches for. The
     * client's report.
     */
    std::vector<Found> RunWithUser(const std::string& ready, const std::string& steps,
                                   const std::string& roles = R"("frame")", const std::string& title = {})
    {
        std::string error;
        platform::ChildProcess user;
        EXPECT_TRUE(kvtest::StartAtspiUser(m_python, roles, Settled(ready, steps), user, error, title, false))
            << error;
        return Finish(user);
    }
    static std::string Settled(const std::string& ready, const std::string& steps)
    {
        return R"({"do": "walk", "settle": 30, "until": {)" + ready + R"(, "state": "showing"}})" +
               (steps.empty() ? std::string() : ", " + steps);
    }
    /** A step that reports the showing node of that role and name. */
    static std::string Find(const std::string& role, const std::string& name)
    {
        return R"({"do": "find", "role": ")" + role + R"(", "name": ")" + name + R"(", "state": "showing"})";
    }
    std::vector<Found> Finish(platform::ChildProcess& user)
    {
        bool ended = true;
        const std::string out = kvtest::FinishAtspiUser(user, [this] { RunFor(std::chrono::milliseconds(20)); }, ended);
        EXPECT_TRUE(ended) << "the AT-SPI client did not end";
        std::vector<Found> report = kvtest::ParseAtspiReport(out);
        for (const Found& f : report)
            EXPECT_NE(f.kind, "error") << f.text;
        // The wait for the window's tree is no step of the test's own.
        const auto ready = std::find_if(report.begin(), report.end(), [](const Found& f) { return f.kind == "step"; });
        EXPECT_NE(ready, report.end()) << "the client did not wait for the window's tree";
        if (ready != report.end()) {
            EXPECT_EQ(ready->states, "ok");
            report.erase(ready);
        }
        return report;
    }
    /** The reading's showing node of that role and name, or null. */
    static const Found* Shown(const std::vector<Found>& report, const std::string& role, const std::string& name,
                              const std::string& kind = "node")
    {
        for (const Found& f : report)
            if (f.kind == kind && f.role == role && f.name == name && f.Has("showing"))
                return &f;
        return nullptr;
    }
    static std::vector<const Found*> Steps(const std::vector<Found>& report)
    {
        std::vector<const Found*> steps;
        for (const Found& f : report)
            if (f.kind == "step")
                steps.push_back(&f);
        return steps;
    }
    /** The view that has the keyboard: a text field rather than the window's field editor in it. */
    View* Focused()
    {
        platform::ui::Responder* r = Win().FirstResponder();
        if (auto* editor = dynamic_cast<platform::ui::FieldEditor*>(r))
            if (dynamic_cast<platform::ui::TextField*>(editor->Client()) != nullptr)
                r = editor->Client();
        return dynamic_cast<View*>(r);
    }
    /**
     * Presses Ctrl+Tab until the keyboard is back at start (at most 40
     * times); every view it stood on, in order. In a text view a plain Tab
     * is typed, as in every text view of the toolkit; Ctrl+Tab moves on from
     * any control.
     */
    std::vector<View*> TabRound(View* start)
    {
        std::vector<View*> order{start};
        EXPECT_TRUE(kvtest::GiveKeyboard(Xid(Win()), [this] { RunFor(std::chrono::milliseconds(20)); }));
        for (int i = 0; i < 40; ++i) {
            View* before = Focused();
            Keys({"ctrl+Tab"});
            if (!RunUntil([&] { return Focused() != before; }, std::chrono::seconds(3)))
                break;
            if (Focused() == start)
                return order;
            order.push_back(Focused());
        }
        ADD_FAILURE() << "Tab did not come back round after " << order.size() << " views";
        return order;
    }
    /** The secret in no node's name or text. */
    static void ExpectNoSecret(const std::vector<Found>& report)
    {
        for (const Found& f : report) {
            EXPECT_EQ(f.name.find(kSecret), std::string::npos) << f.kind << " [" << f.role << "]";
            EXPECT_EQ(f.text.find(kSecret), std::string::npos) << f.kind << " [" << f.role << "] " << f.name;
        }
    }

    const CQvObjectName m_login{u"site", QVTYPE_PASSCARD, 0x100};
    const CQvObjectName m_note{u"note", QVTYPE_SAFENOTE, 0x100};
    std::string m_python;
};

TEST_F(PasscardEditorAccessibilityTest, TheSummaryIsNamedThePasswordStaysOffTheBusAndShowPasswordWorks)
{
    ShowLogin(false);
    // One whole reading, then the show-password action, then the password's row read as text.
    const std::vector<Found> report =
        RunWithUser(R"("role": "label", "name": "User ID")",
                    R"({"do": "read"}, {"do": "click", "name": "Show password values as stars or text"},
                       {"do": "gone", "role": "password text", "name": "Password", "state": "showing"})");
    ASSERT_FALSE(report.empty());
    EXPECT_EQ(report.front().kind, "window");

    // Every row reads as its caption beside a value named by it.
    struct Case
    {
        std::string role, name, text;
    };
    const Case cases[] = {
        {"label", "User ID", "User ID"},
        {"text", "User ID", "ann"},
        {"label", "Password", "Password"},
        {"password text", "Password", ""},
        {"label", "city", "city"},
        {"text", "city", "Oslo"},
        {"label", "Login Tip", "Login Tip"},
        {"text", "Login Tip", "type the PIN by hand"},
        {"label", "Note", "Note"},
        {"text", "Note", "call first"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.role + " " + c.name);
        const Found* f = Shown(report, c.role, c.name);
        ASSERT_NE(f, nullptr) << kvtest::DumpAtspiReport(report);
        EXPECT_TRUE(f->Has("enabled"));
        if (c.role != "password text") {
            EXPECT_EQ(f->text, c.text);
        }
    }
    // The secret crosses the bus nowhere while it shows as dots.
    for (const Found& f : report)
        if (f.kind == "node") {
            EXPECT_EQ(f.name.find(kSecret), std::string::npos) << f.role;
            EXPECT_EQ(f.text.find(kSecret), std::string::npos) << f.role << " " << f.name;
        }

    // The pane's own buttons and the command bar say what they do and can be pressed.
    for (const char* name : {"Show password values as stars or text", "Edit Passcard Field Values",
                             "Copy Passcard text", "Save"}) {
        SCOPED_TRACE(name);
        const Found* button = nullptr;
        for (const Found& f : report)
            if (f.kind == "node" && f.name == name && f.Has("showing") && f.CanDo("click"))
                button = &f;
        ASSERT_NE(button, nullptr) << kvtest::DumpAtspiReport(report);
        ASSERT_EQ(button->extents.size(), 4u);
        EXPECT_GT(button->extents[2], 4) << "no place on the screen";
    }
    const Found* search = Shown(report, "text", "Navigator filter");
    ASSERT_NE(search, nullptr) << kvtest::DumpAtspiReport(report);
    EXPECT_TRUE(search->Has("editable"));

    // The show-password action shows the password as text; only then does its row read it.
    const std::vector<const Found*> steps = Steps(report);
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0]->states, "ok");
    EXPECT_FALSE(m_editor->GetFlag(CQvPasscardViewPane::ID_PasswordsAsStars)) << "the action did not show it";
    EXPECT_EQ(steps[1]->states, "ok") << "the password's row still reads as a password text: " << steps[1]->text;
}

TEST_F(PasscardEditorAccessibilityTest, EditValuesIsNamedTabWalksItAndTextSetThroughAtspiIsSaved)
{
    ShowLogin(true);
    ASSERT_FALSE(Row(u"User ID$").m_pEdit->IsReadOnly());

    // Tab, from the first row's edit, goes through every row's edit in order and comes round.
    Logins().SetFocusToFirstEditableField();
    Settle();
    std::vector<View*> rows;
    for (const char16_t* name : {u"User ID$", u"Password$", u"city", u"LoginTip$", u"Note$"}) {
        ASSERT_NE(Logins().FindPasscardFieldInfo(MakeFieldId(name, 0)), nullptr) << Utf8Of(name);
        rows.push_back(ViewOf(Row(name).m_pEdit));
        if (Row(name).m_pStarsButton)
            rows.push_back(ViewOf(Row(name).m_pStarsButton));
    }
    ASSERT_EQ(Focused(), rows.front()) << "the first row has the keyboard";
    const std::vector<View*> order = TabRound(rows.front());
    std::vector<View*> reached;
    for (View* v : order)
        if (std::find(rows.begin(), rows.end(), v) != rows.end())
            reached.push_back(v);
    EXPECT_EQ(reached, rows) << "Tab went through " << order.size() << " controls";
    for (IZotUIElement* button : {Logins().EditValuesButton()->GetButton(), Logins().CopyButton()->GetButton(),
                                  static_cast<IZotUIElement*>(Logins().ProtectionButton())})
        EXPECT_NE(std::find(order.begin(), order.end(), ViewOf(button)), order.end()) << "Tab passed a pane button by";
    EXPECT_EQ(Utf8Of(Row(u"User ID$").GetText()), "ann") << "moving on typed into the row";
    EXPECT_FALSE(Logins().IsModified());

    const std::vector<Found> report =
        RunWithUser(R"("role": "text", "name": "User ID")",
                    R"({"do": "read"}, {"do": "set", "role": "text", "name": "city", "text": "Bergen"},
                       {"do": "click", "name": "Save"})");
    for (const char* role : {"text", "password text"})
        for (const char* name : {"User ID", "Password", "city", "Login Tip", "Note"}) {
            const bool password = std::string(name) == "Password";
            if (password != (std::string(role) == "password text"))
                continue;
            const Found* f = Shown(report, role, name);
            ASSERT_NE(f, nullptr) << role << " " << name << "\n" << kvtest::DumpAtspiReport(report);
            EXPECT_TRUE(f->Has("editable")) << name;
            EXPECT_TRUE(f->Has("focusable")) << name;
        }
    ExpectNoSecret(report);
    const std::vector<const Found*> steps = Steps(report);
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0]->states, "ok");
    EXPECT_EQ(steps[0]->text, "Bergen");
    ASSERT_TRUE(RunUntil([&] { return Utf8Of(Stored(u"city")) == "Bergen"; }, std::chrono::seconds(5)))
        << "Save, pressed through AT-SPI, did not store the text set through it";
    EXPECT_FALSE(Logins().IsModified());
    EXPECT_EQ(Utf8Of(Stored(u"Password$")), kSecret);
}

class PasscardSheetAccessibilityTest : public PasscardEditorAccessibilityTest
{
protected:
    /**
     * Starts the client on the sheet of that title, then runs the sheet
     * modally while the client reads it and takes the steps; a timer of the
     * modal loop ends a sheet the client never answers. The client's report.
     */
    template <class Run>
    std::vector<Found> OnTheSheet(const std::string& title, const std::string& steps, Run run)
    {
        std::string error;
        platform::ChildProcess user;
        EXPECT_TRUE(kvtest::StartAtspiUser(m_python, R"("dialog", "frame")",
                                           Settled(R"("role": "text", "name": "Field name:")", steps), user, error,
                                           title, false))
            << error;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        m_firstOnSheet.clear();
        const auto timer = app().Loop().AddTimer(
            std::chrono::milliseconds(200),
            [&] {
                Window* sheet = app().ModalWindow();
                if (sheet == nullptr)
                    return;
                if (m_firstOnSheet.empty() && sheet->IsVisible()) {
                    platform::ui::Responder* r = sheet->FirstResponder();
                    if (auto* editor = dynamic_cast<platform::ui::FieldEditor*>(r))
                        r = editor->Client();
                    if (auto* view = dynamic_cast<View*>(r))
                        m_firstOnSheet = view->Identifier();
                }
                if (std::chrono::steady_clock::now() > deadline)
                    app().AbortModal();
            },
            std::chrono::milliseconds(200), {kModalPanelRunLoopMode});
        run();
        app().Loop().CancelTimer(timer);
        return Finish(user);
    }

    /** The identifier of the view that had the keyboard when the last sheet showed. */
    std::string m_firstOnSheet;
};

TEST_F(PasscardSheetAccessibilityTest, TheFieldSheetsOpenFocusedAreNamedAndTheirButtonsWork)
{
    ShowLogin(false);

    // Add Field: the type list has the keyboard; OK, pressed through AT-SPI, adds the named field.
    std::vector<Found> report =
        OnTheSheet("Add Field",
                   Find("combo box", "Field type:") + ", " + Find("text", "Field name:") + ", " +
                       Find("push button", "OK") + ", " + Find("push button", "Cancel") + "," +
                       R"({"do": "set", "role": "text", "name": "Field name:", "text": "pin"},
                          {"do": "click", "role": "push button", "name": "OK"})",
                   [&] { Logins().OnFieldManagement(CQvPasscardViewPane::ID_AddField); });
    ASSERT_FALSE(report.empty());
    EXPECT_EQ(report.front().name, "Add Field");
    {
        EXPECT_EQ(m_firstOnSheet, "type") << "the type list has the keyboard when the sheet opens";
        const Found* type = Shown(report, "combo box", "Field type:");
        ASSERT_NE(type, nullptr) << kvtest::DumpAtspiReport(report);
        EXPECT_TRUE(type->CanDo("press"));
        const Found* name = Shown(report, "text", "Field name:");
        ASSERT_NE(name, nullptr) << kvtest::DumpAtspiReport(report);
        EXPECT_TRUE(name->Has("editable"));
        for (const char* button : {"OK", "Cancel"}) {
            const Found* b = Shown(report, "push button", button);
            ASSERT_NE(b, nullptr) << button << "\n" << kvtest::DumpAtspiReport(report);
            EXPECT_TRUE(b->CanDo("click"));
        }
    }
    Settle();
    ASSERT_NE(Logins().FindPasscardFieldInfo(MakeFieldId(u"pin", 0)), nullptr) << "OK did not add the field";

    // Rename Field: the name entry has the keyboard; Cancel keeps the name, Save renames.
    ASSERT_TRUE(Logins().SetFocusToField(MakeFieldId(u"pin", 0), 0, -1));
    report = OnTheSheet("Rename Field",
                        // The keyboard may reach the entry a little after the sheet shows.
                        R"({"do": "walk", "until": {"role": "text", "name": "Field name:", "state": "focused"}}, )" +
                            Find("text", "Field name:") + ", " + Find("push button", "Save") + ", " +
                            Find("push button", "Cancel") + "," +
                            R"({"do": "set", "role": "text", "name": "Field name:", "text": "other"},
                               {"do": "click", "role": "push button", "name": "Cancel"})",
                        [&] { Logins().OnFieldManagement(CQvPasscardViewPane::ID_RenameField); });
    ASSERT_FALSE(report.empty());
    {
        const Found* name = Shown(report, "text", "Field name:");
        ASSERT_NE(name, nullptr) << kvtest::DumpAtspiReport(report);
        EXPECT_EQ(m_firstOnSheet, "name");
        EXPECT_TRUE(name->Has("focused")) << "the name entry has the keyboard when the sheet opens";
        EXPECT_EQ(name->text, "pin");
        for (const char* button : {"Save", "Cancel"}) {
            const Found* b = Shown(report, "push button", button);
            ASSERT_NE(b, nullptr) << button << "\n" << kvtest::DumpAtspiReport(report);
            EXPECT_TRUE(b->CanDo("click"));
        }
    }
    Settle();
    EXPECT_NE(Logins().FindPasscardFieldInfo(MakeFieldId(u"pin", 0)), nullptr) << "Cancel renamed the field";
    EXPECT_EQ(Logins().FindPasscardFieldInfo(MakeFieldId(u"other", 0)), nullptr);

    ASSERT_TRUE(Logins().SetFocusToField(MakeFieldId(u"pin", 0), 0, -1));
    OnTheSheet("Rename Field",
               R"({"do": "set", "role": "text", "name": "Field name:", "text": "code"},
                  {"do": "click", "role": "push button", "name": "Save"})",
               [&] { Logins().OnFieldManagement(CQvPasscardViewPane::ID_RenameField); });
    Settle();
    EXPECT_EQ(Logins().FindPasscardFieldInfo(MakeFieldId(u"pin", 0)), nullptr);
    EXPECT_NE(Logins().FindPasscardFieldInfo(MakeFieldId(u"code", 0)), nullptr) << "Save did not rename the field";
}

TEST_F(PasscardEditorAccessibilityTest, ABookmarksNoteIsNamedAndItsButtonsToo)
{
    CEditor& editor = Open();
    editor.ShowItem(Item(CQvObjectName(u"mark", QVTYPE_PASSCARD, 0x101)));
    ASSERT_EQ(editor.GetRightPane(), &Logins());
    Settle();
    const std::vector<Found> report =
        RunWithUser(R"("role": "text", "name": "Note")", Find("text", "Note") + ", " +
                                                            Find("push button", "Edit Passcard Field Values") + ", " +
                                                            Find("push button", "Copy Passcard text"));
    const Found* note = Shown(report, "text", "Note");
    ASSERT_NE(note, nullptr) << kvtest::DumpAtspiReport(report);
    EXPECT_EQ(note->text, "read later");
    EXPECT_TRUE(note->Has("editable"));
    for (const char* name : {"Edit Passcard Field Values", "Copy Passcard text"}) {
        const Found* button = Shown(report, "push button", name);
        ASSERT_NE(button, nullptr) << name << "\n" << kvtest::DumpAtspiReport(report);
        EXPECT_TRUE(button->CanDo("click"));
    }
}

TEST_F(PasscardEditorAccessibilityTest, TheSafenoteTextIsNamedTabReachesTheCopyButtonAndItsActionCopies)
{
    CEditor& editor = Open();
    editor.ShowItem(Item(m_note));
    ASSERT_EQ(editor.GetRightPane(), &Notes());
    Settle();

    // Tab from the text goes on to the pane's buttons and comes back round to the text.
    Notes().SetFocusToFirstEditableField();
    Settle();
    View* text = ViewOf(Notes().TextEdit());
    ASSERT_EQ(Focused(), text) << "the text has the keyboard first";
    const std::vector<View*> order = TabRound(text);
    EXPECT_NE(std::find(order.begin(), order.end(), ViewOf(Notes().CopyButton()->GetButton())), order.end())
        << "Tab never reached the copy button";
    EXPECT_NE(std::find(order.begin(), order.end(), ViewOf(Notes().ProtectionButton())), order.end())
        << "Tab never reached the protection button";

    const std::vector<Found> report =
        RunWithUser(R"("role": "text", "name": "Safenote text")",
                    Find("text", "Safenote text") +
                        R"(, {"do": "click", "name": "Copy entire contents of the Safenote to clipboard"})");
    const Found* note = Shown(report, "text", "Safenote text");
    ASSERT_NE(note, nullptr) << kvtest::DumpAtspiReport(report);
    EXPECT_EQ(note->text, "Remember the milk");
    EXPECT_TRUE(note->Has("editable"));
    const std::vector<const Found*> steps = Steps(report);
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0]->states, "ok");
    EXPECT_TRUE(RunUntil([&] { return XclipProbe("UTF8_STRING").value_or("") == "Remember the milk"; }))
        << "the copy action put nothing on the clipboard";
    EXPECT_EQ(XclipOut("UTF8_STRING"), "Remember the milk");
}

} // namespace
