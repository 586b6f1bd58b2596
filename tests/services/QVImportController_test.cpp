// The import sheet in the headless realisation: a scripted user ticks the
// provider, chooses the export in the file chooser, types the destination
// and presses the sheet's buttons in the real window loaded from its
// interface file; the engine, the data folder, the hub and a second program
// of the user are real.

#include "QVImportController.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <thread>

#include <unistd.h>

#include "FFSettings.h"
#include "MacUserDefaults.h"
#include "QVSettings.h"
#include "QvSharedData.h"
#include "process/Spawn.h"
#include "support/SettingsHub.h"
#include "support/ZotPrint.h"
#include "support/ScriptedWindows.h"
#include "ui/Alert.h"
#include "ui/Application.h"
#include "ui/FileChooser.h"
#include "zot-path.h"
#include "zot-utf.h"

namespace {

using kvtest::FindView;

using namespace platform::ui;
namespace fs = std::filesystem;

const CStringW kMaster = u"Alpha-pass-1";
const std::string kExport = std::string(KV_TEST_DATA_DIR) + "/services/1password-export.txt";

// Plays the user for one sheet. Alerts are recorded by message text and answered with 0, the file
// chooser is answered from file, and the sheet itself is driven by the steps that each test puts
// into the inherited steps list.
struct ImportUser : kvtest::StepUser, FileChooserScript
{
    std::vector<std::string> alerts;
    std::vector<std::string> chooserTypes;
    // The path the chooser hands back. An empty string stands for a user who leaves the chooser
    // without picking anything, which ChooseFile reports as nullopt.
    std::string file;
    int AlertButton(const Alert& a) override
    {
        alerts.push_back(a.MessageText());
        return 0;
    }
    std::optional<std::string> ChooseFile(const OpenPanel& panel) override
    {
        // The allowed types are noted before the empty check, so they are recorded for a cancelled
        // chooser as well. Each call overwrites the last, so a test sees the filter of the latest
        // panel.
        chooserTypes = panel.AllowedFileTypes();
        if (file.empty())
            return std::nullopt;
        return file;
    }
};

class ImportSheetTest : public kvtest::SettingsHubTest
{
protected:
    void SetUp() override
    {
        // The shared application is replaced before the script is set, because a script given to
        // the former instance would be lost with it. The base fixture comes after, so whatever it
        // opens already meets the scripted user.
        Application::ResetShared();
        App().SetScript(m_user);
        ASSERT_NO_FATAL_FAILURE(SettingsHubTest::SetUp());
        // The sheet stores its defaults under this program name. Tests that check ImportWasDone
        // load the same name, so the two strings have to stay equal.
        QVImportController::setDefaultsProgram(u"kv-import-test");
        QvInstallImportController();
    }
    void TearDown() override
    {
        // The hook and the probe are static state that outlives the fixture. The probe of the
        // cancel test captures that test's local variables by reference, so it must be gone before
        // another import could call it.
        QvSetImportHook(nullptr);
        QVImportController::setProgressProbeForTest(nullptr);
        g_Settings.Logoff(1, 1);
        StopHub();
        Application::ResetShared();
        SettingsHubTest::TearDown();
    }

    // The view is looked up by its identifier in the loaded interface file and dereferenced at
    // once. The cast to a reference throws std::bad_cast if the identifier belongs to a view of
    // another class, so identifiers and classes must match the interface file.
    static OutlineView& Outline(Window& w) { return dynamic_cast<OutlineView&>(*FindView(*w.ContentView(), "parameters")); }
    static Button& ButtonOf(Window& w, const char* id) { return dynamic_cast<Button&>(*FindView(*w.ContentView(), id)); }
    // The event goes straight to the outline's KeyDown instead of through the window, so it
    // arrives whichever view has the keyboard focus.
    static void Key(Window& w, const char* characters)
    {
        Outline(w).KeyDown(Event::Key(EventType::KeyDown, &w, characters));
    }
    /** Ticks the provider (row 0) and chooses the file for it, as keys on the outline. */
    void TickAndChoose(Window& w, const std::string& file)
    {
        OutlineView& outline = Outline(w);
        // Both keys act on the selected row, so row 0 is selected first. Space toggles the tick:
        // calling this helper on a row that is already ticked would untick it.
        outline.SelectRowIndexes({0}, false);
        Key(w, " ");
        // Set before Return is sent, because Return opens the chooser and ChooseFile reads this
        // member to answer it.
        m_user->file = file;
        Key(w, "\r");
    }
    // Reads the text from the prepared cell, that is, what the outline would draw for the row, so
    // a test checks what the user sees and not the provider's own data.
    static std::string Cell(Window& w, const char* column, long row)
    {
        OutlineView& outline = Outline(w);
        return outline.PreparedCell(outline.ColumnWithIdentifier(column), row).StringValue();
    }
    // A row counts as marked when its parameterValidated cell carries an image. In these tests the
    // mark means a bad value: row 0 for the file, row 1 for the destination.
    static bool Marker(Window& w, long row)
    {
        OutlineView& outline = Outline(w);
        return outline.PreparedCell(outline.ColumnWithIdentifier("parameterValidated"), row).GetImage() != nullptr;
    }
    /** Types the destination into row 1's value, through the field editor. */
    static void TypeDestination(Window& w, const std::string& text)
    {
        OutlineView& outline = Outline(w);
        // A failed ASSERT here returns from this helper alone. The calling step goes on, although
        // the test is already recorded as failed.
        ASSERT_TRUE(outline.EditColumn(outline.ColumnWithIdentifier("parameterValue"), 1, true));
        FieldEditor* editor = outline.CurrentEditor();
        ASSERT_NE(editor, nullptr);
        // The field opens with its default text, so everything is selected and the typed text
        // replaces it. An empty destination has no characters to type over the selection and is
        // set directly.
        editor->SelectAll();
        if (text.empty())
            editor->SetText(text);
        else
            editor->InsertText(text);
        ASSERT_TRUE(outline.EndEditing(TextMovement::Return));
    }
    /** Every file below a folder, relative to it. */
    static std::set<std::string> FilesBelow(const std::string& folder)
    {
        std::set<std::string> files;
        // The check is needed because recursive_directory_iterator throws on a missing folder;
        // such a folder gives an empty set instead. Directories are not listed, so a new folder
        // without files goes unnoticed by a before-and-after comparison.
        if (fs::is_directory(folder))
            for (const auto& e : fs::recursive_directory_iterator(folder))
                if (e.is_regular_file())
                    files.insert(fs::relative(e.path(), folder).string());
        return files;
    }
    std::set<std::string> Items() { return FilesBelow(Path("data")); }
    /** Makes the master password entered: an item protected by it, then the password accepted. */
    void LogOn()
    {
        CPasscard pc;
        pc.m_sMatchURL = u"https://example.com/";
        pc.m_sGotoURL = pc.m_sMatchURL;
        pc.AddField(u"user", u"zed", QvFieldText, 0);
        pc.SetEncrypted(1);
        pc.SetCipherType(enCipherType_AES, enCipherKeyScheme_Single);
        pc.SetPassword(kMaster);
        CStringW err;
        ASSERT_TRUE(pc.StorePasscard(ZotConcatFilePath(m_folder, u"Existing.qvp"), 0, err)) << kvtest::Printable(err);
        Refresh();
        g_Settings.AddCachedPassword(kMaster);
        // With the password in the shared data an import goes ahead without asking for it.
        // CancellingTheMasterPasswordPromptClosesTheSheet leaves LogOn out for this reason and
        // meets the prompt as a second window.
        ASSERT_EQ(g_pSharedData->GetMasterPassword(), kMaster);
    }

    std::shared_ptr<ImportUser> m_user = std::make_shared<ImportUser>();
};

TEST_F(ImportSheetTest, TheExportIsImportedIntoTheChosenFolderAndAnotherProgramHearsOfIt)
{
    ASSERT_NO_FATAL_FAILURE(LogOn());
    // Taken after LogOn, so that Existing.qvp is already in the set and is not mistaken for an
    // imported item.
    const std::set<std::string> before = Items();

    // The listener: a program of its own on the same bus.
    platform::SpawnOptions options;
    options.argv = {KV_HUB_PEER};
    options.extraEnvironment = {"KV_HUB_PEER_FOLDER=" + m_root, "KV_HUB_PEER_OUT=" + Path("peer.txt"),
                                "KV_HUB_PEER_ROLE=settings", "KV_HUB_PEER_COUNT=1"};
    platform::ChildProcess peer;
    std::string error;
    ASSERT_TRUE(platform::Spawn(options, peer, error)) << error;
    // Waits up to 1000 times 10 ms, about ten seconds, for the peer to write its first line. An
    // import started before the peer listens could announce its change to nobody.
    for (int i = 0; i < 1000 && ReadFile("peer.txt").empty(); ++i)
        ::usleep(10000);
    ASSERT_EQ(ReadFile("peer.txt"), "ready\n");

    std::string shownDefault;
    // Starts as the opposite of what is expected, so the check below also fails when the step
    // never ran.
    bool importEnabledBefore = true;
    // Steps run inside the sheet's modal session. Returning nullopt leaves that session going, so
    // the sheet has to end by its own buttons or by the finished import; returning a code ends it
    // at once.
    m_user->steps = {[&](Window& w) -> std::optional<long> {
        shownDefault = Cell(w, "parameterValue", 1);
        importEnabledBefore = ButtonOf(w, "import").IsEnabled();
        TickAndChoose(w, kExport);
        TypeDestination(w, "Work/Imports");
        ButtonOf(w, "import").PerformClick();
        return std::nullopt;
    }};
    EXPECT_TRUE(DoImport(nullptr)) << "the import command runs the sheet modally";
    EXPECT_TRUE(std::regex_match(shownDefault, std::regex("Imported \\d{4}-\\d\\d-\\d\\d \\d\\d-\\d\\d-\\d\\d")))
        << shownDefault;
    EXPECT_FALSE(importEnabledBefore) << "nothing is ticked at first";
    EXPECT_EQ(m_user->chooserTypes, std::vector<std::string>{"txt"});

    // Every item is in the chosen folder, whatever its title or group said.
    std::set<std::string> added;
    for (const std::string& f : Items())
        if (!before.count(f) && f != "options.qvo")
            added.insert(f);
    ASSERT_EQ(added.size(), 4u) << ::testing::PrintToString(added);
    std::set<std::string> users;
    for (const std::string& f : added) {
        SCOPED_TRACE(f);
        // rfind with position 0 can match at index 0 alone, which makes this a prefix test.
        // Together with the extension check it allows the last four characters to be cut:
        // Work/Imports/Mail.qvp becomes the object name Work/Imports/Mail.
        ASSERT_EQ(f.rfind("Work/Imports/", 0), 0u);
        ASSERT_EQ(fs::path(f).extension(), ".qvp");
        const std::string name = f.substr(0, f.size() - 4);
        CLockingPtr<CQVSettings::CQVPasscard> ptr("test");
        CStringW err;
        ASSERT_TRUE(g_Settings.GetPasscard(ptr, err, CQvObjectName(QvUtf8ToUnicode(CStringA(name.c_str())),
                                                                   QVTYPE_PASSCARD, QV_OBJ_MODE_DEF),
                                           true, kMaster, true))
            << kvtest::Printable(err);
        CStringW user;
        EXPECT_TRUE(ptr->Filling(u"User ID$", 0, QvFieldText, user));
        // A set makes the order of the files irrelevant, and two items with the same user would
        // leave it one short of the four expected names.
        users.insert(QvUnicodeToUtf8(user).GetString());
    }
    EXPECT_EQ(users, (std::set<std::string>{"alice", "bob", "carol", "dave"}));
    EXPECT_EQ(FilesBelow(m_root + "/xdg").count("x"), 0u);

    CMacUserDefaults defaults(u"kv-import-test");
    ZotTermErr err;
    CStringW errText;
    // The defaults are loaded afresh through an object of the test's own, so this checks what the
    // import saved and not a value held by the controller.
    ASSERT_TRUE(defaults.Load(err, errText));
    EXPECT_TRUE(defaults.GetBool(u"ImportWasDone", false));

    platform::ExitStatus status;
    ASSERT_TRUE(peer.WaitFor(std::chrono::seconds(20), true, status, error)) << error;
    EXPECT_TRUE(status.Succeeded()) << "the listener heard nothing";
    EXPECT_EQ(ReadFile("peer.txt"), "ready\nQVSettingsChangedReason_FileAdded\n");
}

TEST_F(ImportSheetTest, AnEmptyDestinationImportsAtTheTopLevel)
{
    ASSERT_NO_FATAL_FAILURE(LogOn());
    m_user->steps = {[&](Window& w) -> std::optional<long> {
        TickAndChoose(w, kExport);
        TypeDestination(w, "");
        ButtonOf(w, "import").PerformClick();
        return std::nullopt;
    }};
    EXPECT_TRUE(QVImportController::doModalForWindow(nullptr));
    // The key has no folder part, which shows that the item lies directly in the data folder.
    EXPECT_TRUE(Items().count("Mail.qvp")) << ::testing::PrintToString(Items());
    EXPECT_TRUE(m_user->alerts.empty());
}

TEST_F(ImportSheetTest, BadValuesAreMarkedAndNothingIsImported)
{
    ASSERT_NO_FATAL_FAILURE(LogOn());
    // Holds a header line and exists while the user chooses it. The second case removes it between
    // choosing and pressing Import, so the file must be checked again at the press.
    WriteFile("gone.txt", "Title\tURL\tUsername\tPassword\n");
    struct Case
    {
        const char* what;
        std::string file;
        std::string destination;
        bool deleteFirst;
        long markedRow;
    };
    // Each case has one bad value: the first two pair a bad file with a good destination, the
    // other four a good file with a bad destination. That is why row 1 - markedRow must stay
    // unmarked.
    const Case cases[] = {
        {"no file chosen", "", "Imported", false, 0},
        {"file deleted before Import", Path("gone.txt"), "Imported", true, 0},
        {"destination leaves the data folder", kExport, "../x", false, 1},
        {"absolute destination", kExport, Path("abs"), false, 1},
        {"empty component", kExport, "a//b", false, 1},
        {"dot component", kExport, "a/./b", false, 1},
    };
    const std::set<std::string> before = Items();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The same scripted user serves all cases, so the alerts of the previous case would
        // otherwise be compared too.
        m_user->alerts.clear();
        bool marked = false, otherMarked = true;
        m_user->steps = {[&](Window& w) -> std::optional<long> {
            TickAndChoose(w, c.file);
            TypeDestination(w, c.destination);
            if (c.deleteFirst)
                fs::remove(c.file);
            ButtonOf(w, "import").PerformClick();
            // The markers are read while the sheet is still up. Cancelling is posted to the loop,
            // in modes that include the modal one, so it runs after this step has returned.
            marked = Marker(w, c.markedRow);
            otherMarked = Marker(w, 1 - c.markedRow);
            // Cancel once the alert has been answered.
            App().Loop().Post([&w] { ButtonOf(w, "cancel").PerformClick(); }, CommonModes());
            return std::nullopt;
        }};
        EXPECT_FALSE(QVImportController::doModalForWindow(nullptr));
        EXPECT_TRUE(marked);
        EXPECT_FALSE(otherMarked);
        EXPECT_EQ(m_user->alerts, std::vector<std::string>{"Correct values and press Import button."});
        EXPECT_EQ(Items(), before);
        // Items are kept in the folder data below the test's root, so the destination ../x would
        // have landed at x in the root, outside what Items can see.
        EXPECT_FALSE(fs::exists(Path("x")));
        EXPECT_FALSE(fs::exists(Path("abs")));
    }
}

// A file the engine refuses (here an XML export where the tab-separated
// text export belongs) is a failed import: the sheet stays open with the
// engine's own text in an alert, Import can be pressed again, no item is
// made and the import is not recorded as done.
TEST_F(ImportSheetTest, AFileOfAnotherFormatIsReportedAndNothingIsMarkedDone)
{
    ASSERT_NO_FATAL_FAILURE(LogOn());
    bool importEnabledAfter = false, shownAfter = false;
    m_user->steps = {[&](Window& w) -> std::optional<long> {
        // The name ends in .txt like a proper export, so the chooser's filter would accept it and
        // it is the contents that get refused.
        TickAndChoose(w, std::string(KV_TEST_DATA_DIR) + "/services/xml-export.txt");
        ButtonOf(w, "import").PerformClick();
        // Once the alert was answered, the sheet is looked at and cancelled.
        App().Loop().AddTimer(
            std::chrono::milliseconds(5),
            [&, done = false]() mutable {
                // The outcome arrives later through the modal loop, so a timer looks every 5 ms
                // and does nothing until an alert is recorded. The done flag, kept inside the
                // mutable lambda, makes the look and the Cancel happen once.
                if (done || m_user->alerts.empty())
                    return;
                done = true;
                importEnabledAfter = ButtonOf(w, "import").IsEnabled();
                shownAfter = w.IsVisible();
                ButtonOf(w, "cancel").PerformClick();
            },
            std::chrono::milliseconds(5), {kModalPanelRunLoopMode});
        return std::nullopt;
    }};
    const std::set<std::string> before = Items();
    EXPECT_FALSE(QVImportController::doModalForWindow(nullptr));
    EXPECT_EQ(m_user->alerts, std::vector<std::string>{"Incompatible file format"});
    EXPECT_TRUE(shownAfter) << "the sheet stayed open";
    EXPECT_TRUE(importEnabledAfter);
    EXPECT_EQ(Items(), before);
    CMacUserDefaults defaults(u"kv-import-test");
    ZotTermErr err;
    CStringW errText;
    // The result of Load is not asserted here, unlike after a successful import, since a refused
    // import need not have saved anything. The false given to GetBool is the value for a missing
    // entry.
    defaults.Load(err, errText);
    EXPECT_FALSE(defaults.GetBool(u"ImportWasDone", false));
}

TEST_F(ImportSheetTest, UntickingTheOnlySourceDisablesImport)
{
    std::vector<bool> enabled;
    m_user->steps = {[&](Window& w) -> std::optional<long> {
        Outline(w).SelectRowIndexes({0}, false);
        for (int i = 0; i < 2; ++i) {
            Key(w, " ");
            // The button follows the tick and not the file: after the first Space it is enabled
            // although no file was chosen, after the second it is disabled again.
            enabled.push_back(ButtonOf(w, "import").IsEnabled());
        }
        // The third entry is not a button state. It tells whether the check column shows U+2610,
        // the empty ballot box.
        enabled.push_back(Cell(w, "check", 0) == "\u2610");
        return kModalResponseCancel;
    }};
    QVImportController::doModalForWindow(nullptr);
    EXPECT_EQ(enabled, (std::vector<bool>{true, false, true}));
}

TEST_F(ImportSheetTest, CancellingTheMasterPasswordPromptClosesTheSheet)
{
    std::vector<std::string> windows;
    m_user->steps = {[&](Window& w) -> std::optional<long> {
                         windows.push_back(w.Title());
                         TickAndChoose(w, kExport);
                         ButtonOf(w, "import").PerformClick();
                         return std::nullopt;
                     },
                     [&](Window& w) -> std::optional<long> {
                         windows.push_back(w.Title());
                         return kModalResponseAbort;
                     }};
    const std::set<std::string> before = Items();
    EXPECT_FALSE(QVImportController::doModalForWindow(nullptr));
    // Stops the test before windows[1] is read, as that element is missing when no prompt
    // appeared.
    ASSERT_EQ(windows.size(), 2u) << "the master password was asked";
    EXPECT_EQ(windows[1], "Kelvanor Master Password");
    EXPECT_EQ(Items(), before);
}

TEST_F(ImportSheetTest, CancelDuringTheImportStopsTheEngineAndCloseIsRefused)
{
    ASSERT_NO_FATAL_FAILURE(LogOn());
    // Atomic because the probe reads and writes them on the import's worker thread while the timer
    // does so on the thread of the modal loop.
    std::atomic<bool> reached{false}, released{false};
    // The worker waits, once the file is open, until Cancel was pressed.
    QVImportController::setProgressProbeForTest([&](int, int percent) {
        if (percent != 50)
            return;
        reached = true;
        while (!released)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    bool stillShown = false;
    m_user->steps = {[&](Window& w) -> std::optional<long> {
        TickAndChoose(w, kExport);
        ButtonOf(w, "import").PerformClick();
        App().Loop().AddTimer(
            std::chrono::milliseconds(5),
            [&w, &reached, &released, &stillShown] {
                // Does nothing until the worker has stopped at 50 percent, and nothing again once
                // it was let go, so closing and cancelling are tried exactly in the middle of the
                // import.
                if (!reached || released)
                    return;
                w.PerformClose();
                stillShown = w.IsVisible();
                // Cancel comes before released is set. The other way round the worker could go on
                // and store rows before it learned of the cancellation.
                ButtonOf(w, "cancel").PerformClick();
                released = true;
            },
            std::chrono::milliseconds(5), {kModalPanelRunLoopMode});
        return std::nullopt;
    }};
    const std::set<std::string> before = Items();
    EXPECT_FALSE(QVImportController::doModalForWindow(nullptr)) << "ended with code 0";
    // Shows that the timer's branch really ran, so the checks around it are not met by an import
    // that ended early.
    EXPECT_TRUE(released.load());
    EXPECT_TRUE(stillShown) << "closing the window during the import was refused";
    EXPECT_EQ(Items(), before) << "the engine stopped before its first row";
}

} // namespace

namespace {

TEST(QVImportParameters, ItemNamesThatWouldLeaveTheDataFolderAreRefused)
{
    // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the six
    // X characters.
    char pattern[] = "/tmp/kv-import-names-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    auto controller = std::make_shared<QVImportController>();
    // Chooses the log that refusals go to; the test reads m_aLog with the same index further down.
    controller->currentOperation = eImport1PasswordText;
    CQVImportParameters params(controller);
    params.m_sDestFolder = QvUtf8ToUnicode(CStringA(pattern));
    struct Case
    {
        const char16_t* name;
        const char16_t* folder;
        const char16_t* result; // empty: refused
    };
    // Two names are accepted and eight refused: a dot name, a name with a slash or an empty name,
    // or a folder that climbs out, is absolute, or has an empty or dot component.
    const Case cases[] = {
        {u"Mail", u"", u"Mail"},
        {u"Mail", u"Work/Imports", u"Work/Imports/Mail"},
        {u"..", u"Work", u""},
        {u".", u"", u""},
        {u"a/b", u"Work", u""},
        {u"", u"Work", u""},
        {u"Mail", u"../x", u""},
        {u"Mail", u"/etc", u""},
        {u"Mail", u"a//b", u""},
        {u"Mail", u"a/./b", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QvUnicodeToUtf8(CStringW(c.folder) + u" | " + c.name).GetString());
        int conflict = 6;
        const CQvObjectName n = params.GetNewObjectName(c.name, c.folder, CStringW(), QVTYPE_PASSCARD, 0, conflict);
        EXPECT_EQ(n.m_sName, CStringW(c.result));
        if (*c.result != 0) {
            EXPECT_EQ(n.m_Type, QVTYPE_PASSCARD);
        }
    }
    // Each refusal is in the operation's log.
    const std::string log = QvUnicodeToUtf8(params.m_aLog[eImport1PasswordText]).GetString();
    std::size_t lines = 0;
    // Moving on by one character after each hit keeps find from returning the same hit again. With
    // ten cases and two accepted names the count has to be 8.
    for (std::size_t at = 0; (at = log.find("Cannot create passcard ", at)) != std::string::npos; ++at)
        ++lines;
    EXPECT_EQ(lines, 8u) << log;

    CStringW path;
    EXPECT_FALSE(params.GetOpenFileName(u"txt", CStringW(), 0, CStringW(), CStringW(), path))
        << "no source of the operation has a validated file";
    fs::remove_all(pattern);
}

} // namespace
