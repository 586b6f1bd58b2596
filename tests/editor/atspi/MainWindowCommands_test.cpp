// The main window's commands as a user reaches them: each row of the table
// tests/data/editor/main-window-commands.tsv names what is shown first, the
// control (menu-bar entries chosen through AT-SPI actions by the python3
// client, as a screen reader does, or keys sent to the window by xdotool),
// the command or sequence, and what must show afterwards (the editor's
// rows on screen, the toolbar measured in a screenshot, the item's stored
// file, an alert's title and its closing by Escape, an entry's accelerator
// or check mark, a printed list as the desktop's viewer gets it and a
// browser prints it, the address a stand-in browser was started on, the
// request a stand-in for the menu-bar program heard). A dialog or alert
// that a command opens is answered by a second client while it runs.
// Adding a command to the table adds a case.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "../gtk/LoginWindowFixture.h"
#include "MacEditorIdentityPane.h"
#include "PasscardViewPane.h"
#include "PasswordRequestController.h"
#include "QVBrowserTable.h"
#include "QVWipeout.h"
#include "QvGoFill.h"
#include "process/Spawn.h"
#include "support/AtspiUser.h"
#include "support/Peer.h"
#include "support/ScopedEnv.h"
#include "ui/gtk/GtkControls.h"
#include "zot-path.h"

// The X window of a GDK window, declared here: the X headers' macros clash with the model's names.
extern "C" unsigned long gdk_x11_window_get_xid(GdkWindow* window);

namespace {

using namespace kvtest::editor;

struct TableRow
{
    std::string context, control, command, expect;
    int line = 0;
};

/** What a row may show first. */
const std::string kContexts[] = {"home",      "login",    "bookmark", "safenote", "identity", "protected-login",
                                 "logins",    "protected-logins", "multistep", "outside", "category",
                                 "folder",    "empty",    "identity-instance", "account"};

void PrintTo(const TableRow& row, std::ostream* os)
{
    *os << "line " << row.line << ": " << row.context << " / " << row.command << " -> " << row.expect;
}

std::vector<std::string> Split(const std::string& s, const std::string& by)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = s.find(by, start);
        std::string part = s.substr(start, at == std::string::npos ? std::string::npos : at - start);
        while (!part.empty() && part.front() == ' ')
            part.erase(0, 1);
        while (!part.empty() && part.back() == ' ')
            part.pop_back();
        out.push_back(part);
        if (at == std::string::npos)
            return out;
        start = at + by.size();
    }
}

std::vector<TableRow> ReadTable()
{
    std::ifstream in(kvtest::SourceDir() + "/tests/data/editor/main-window-commands.tsv");
    std::vector<TableRow> rows;
    std::string text;
    for (int line = 1; std::getline(in, text); ++line) {
        if (text.empty() || text[0] == '#')
            continue;
        const std::vector<std::string> f = Split(text, "\t");
        // A line of another shape is a case that fails, naming the line.
        if (f.size() == 4)
            rows.push_back({f[0], f[1], f[2], f[3], line});
        else
            rows.push_back({"home", "keys", "", "a row of four tab-separated fields: " + text, line});
    }
    return rows;
}

std::string JsonText(const std::string& s)
{
    std::string out = "\"";
    for (char c : s)
        out += c == '"' ? std::string("\\\"") : c == '\\' ? std::string("\\\\") : std::string(1, c);
    return out + "\"";
}

/**
 * The client's steps for a menu path: each menu opened through its action,
 * then its entry chosen (or, when choose is false, only waited for on the
 * screen, the menu left open; not even that when lastShows is false: an
 * entry that must not show). Every entry is searched for under the menu
 * bar, so that an entry of the same name elsewhere in the window is never
 * the one chosen.
 */
std::string MenuSteps(const std::string& path, bool choose, bool lastShows = true)
{
    const std::string under = R"("under": {"role": "menu bar"}, )";
    const std::vector<std::string> names = Split(path, ">");
    std::string steps;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const bool last = i + 1 == names.size();
        if (i > 0 && (!last || lastShows))
            steps += R"({"do": "walk", )" + under + R"("until": {"name": )" + JsonText(names[i]) +
                     R"(, "state": "showing"}}, )";
        if (!last || choose)
            steps += R"({"do": "click", )" + under + std::string(last ? "" : R"("role": "menu", )") +
                     R"("state": "showing", "name": )" + JsonText(names[i]) + "}, ";
    }
    return steps;
}

/** The visible GTK message dialog of this process; null when none shows. */
GtkWidget* ShownMessageDialog()
{
    GtkWidget* found = nullptr;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l != nullptr; l = l->next)
        if (GTK_IS_MESSAGE_DIALOG(l->data) && gtk_widget_get_mapped(GTK_WIDGET(l->data)))
            found = GTK_WIDGET(l->data);
    g_list_free(all);
    return found;
}

/** The visible window of this process titled title, other than a message dialog; null when none shows. */
GtkWidget* ShownWindowTitled(const std::string& title)
{
    GtkWidget* found = nullptr;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l != nullptr; l = l->next) {
        GtkWindow* w = GTK_WINDOW(l->data);
        const gchar* shown = gtk_window_get_title(w);
        if (!GTK_IS_MESSAGE_DIALOG(w) && gtk_widget_get_mapped(GTK_WIDGET(w)) && shown != nullptr && title == shown)
            found = GTK_WIDGET(w);
    }
    g_list_free(all);
    return found;
}

/** The entry of that label in a shown menu; null when none shows. */
GtkWidget* ShownMenuEntry(const std::string& label)
{
    GtkWidget* found = nullptr;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l != nullptr && found == nullptr; l = l->next) {
        if (!gtk_widget_get_mapped(GTK_WIDGET(l->data)))
            continue;
        GtkWidget* child = gtk_bin_get_child(GTK_BIN(l->data));
        if (child == nullptr || !GTK_IS_MENU(child))
            continue;
        GList* items = gtk_container_get_children(GTK_CONTAINER(child));
        for (GList* i = items; i != nullptr; i = i->next) {
            GtkWidget* text = GTK_IS_MENU_ITEM(i->data) ? gtk_bin_get_child(GTK_BIN(i->data)) : nullptr;
            if (text != nullptr && GTK_IS_LABEL(text) && label == gtk_label_get_text(GTK_LABEL(text)))
                found = GTK_WIDGET(i->data);
        }
        g_list_free(items);
    }
    g_list_free(all);
    return found;
}

/** The labels of the entries of the shown menus, for a failure to say what shows. */
std::string ShownMenuLabels()
{
    std::string labels;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l != nullptr; l = l->next) {
        GtkWidget* child = gtk_widget_get_mapped(GTK_WIDGET(l->data)) ? gtk_bin_get_child(GTK_BIN(l->data)) : nullptr;
        if (child == nullptr || !GTK_IS_MENU(child))
            continue;
        GList* items = gtk_container_get_children(GTK_CONTAINER(child));
        for (GList* i = items; i != nullptr; i = i->next) {
            GtkWidget* text = GTK_IS_MENU_ITEM(i->data) ? gtk_bin_get_child(GTK_BIN(i->data)) : nullptr;
            if (text != nullptr && GTK_IS_LABEL(text))
                labels += std::string(" '") + gtk_label_get_text(GTK_LABEL(text)) + "'" +
                          (gtk_widget_get_visible(GTK_WIDGET(i->data)) ? "" : " (hidden)");
        }
        g_list_free(items);
        labels += ";";
    }
    g_list_free(all);
    return labels;
}

/** The accelerator a shown menu's entry of that label shows ("Ctrl+S"); empty when it shows none. */
std::string ShownAccelerator(const std::string& label)
{
    GtkWidget* entry = ShownMenuEntry(label);
    GtkWidget* text = entry != nullptr ? gtk_bin_get_child(GTK_BIN(entry)) : nullptr;
    if (text == nullptr || !GTK_IS_ACCEL_LABEL(text))
        return "";
    guint key = 0;
    GdkModifierType mods = GdkModifierType(0);
    gtk_accel_label_get_accel(GTK_ACCEL_LABEL(text), &key, &mods);
    if (key == 0)
        return "";
    gchar* name = gtk_accelerator_get_label(key, mods);
    const std::string shown = name;
    g_free(name);
    return shown;
}

class MainWindowCommandsTest : public LoginWindowTest, public ::testing::WithParamInterface<TableRow>
{
protected:
    void SetUp() override
    {
        // The window's own item editors, with the programs' pictures.
        LoginWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        // Each row's test is named after its line, under a folder of the screenshots of its own.
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::filesystem::create_directories(std::string(KV_SCREENSHOT_DIR "/") + test->test_suite_name() + "." +
                                            Split(test->name(), "/").front());
        m_python = kvtest::FindPythonWith("gi");
        ASSERT_FALSE(m_python.empty()) << "python3-gi is not installed (scripts/setup installs it)";
        // The user's browser is a stand-in first on the PATH: it writes down the web addresses it is
        // started on, and hands a local file (a printed list) to the desktop's own opener, which
        // starts the HTML viewer the printing rows install.
        char standIn[] = "/tmp/kv-commands-XXXXXX";
        ASSERT_NE(::mkdtemp(standIn), nullptr);
        m_standIn = standIn;
        m_opened = m_standIn + "/opened";
        {
            std::ofstream script(m_standIn + "/xdg-open");
            script << "#!/bin/sh\ncase \"$1\" in\n  http://*|https://*) printf '%s\\n' \"$@\" >> '" << m_opened
                   << "' ;;\n  *) exec /usr/bin/xdg-open \"$@\" ;;\nesac\n";
        }
        ASSERT_EQ(::chmod((m_standIn + "/xdg-open").c_str(), 0755), 0);
        QVWipeout::setBrowserTableForTest(&m_noBrowsers);
        const char* path = std::getenv("PATH");
        m_path.Set("PATH", (m_standIn + ":" + (path != nullptr ? path : "/usr/bin:/bin")).c_str());
    }
    void TearDown() override
    {
        ReleaseHeldKey();
        QVWipeout::setBrowserTableForTest(nullptr);
        if (m_tray.Running()) {
            platform::ExitStatus status;
            std::string error;
            m_tray.WaitFor(std::chrono::milliseconds(0), true, status, error);
        }
        if (!m_standIn.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(m_standIn, ec);
        }
        LoginWindowTest::TearDown();
    }

    static CQvObjectName Login() { return CQvObjectName(u"site", QVTYPE_PASSCARD, 0x100); }
    static CQvObjectName Bookmark() { return CQvObjectName(u"news", QVTYPE_PASSCARD, QV_OBJ_MODE_BOOKMARK); }
    static CQvObjectName Safenote() { return CQvObjectName(u"memo", QVTYPE_SAFENOTE, 0x100); }
    static CQvObjectName Identity() { return CQvObjectName(u"anne", QVTYPE_IDENTITY, QV_OBJ_MODE_DEF); }
    static CQvObjectName Inner() { return CQvObjectName(u"work/inner", QVTYPE_PASSCARD, 0x100); }
    /** The login file of the "outside" context, in a folder beside the data folder. */
    static std::string OutsideFile() { return Home() + "/elsewhere/away.qvp"; }
    static CQvObjectName Outside()
    {
        CQvObjectName name;
        EXPECT_TRUE(g_Settings.ParseFilePath(XwPathUtf8ToUnicode(OutsideFile().c_str()), name));
        return name;
    }
    static CQvObjectName ItemOf(const TableRow& row)
    {
        return row.context == "bookmark"                                        ? Bookmark()
               : row.context == "safenote"                                      ? Safenote()
               : row.context == "identity" || row.context == "identity-instance" ? Identity()
               : row.context == "outside"                                       ? Outside()
               : row.context == "folder"                                        ? Inner()
                                                                                : Login();
    }
    /** The identity's group instance that the "identity-instance" context selects. */
    static CQvEditorItem Instance(const char16_t* name)
    {
        return CQvEditorItem(CQvEditorItem::enType_GroupInstance, QV_OBJ_MODE_DEF, Identity().m_sName,
                             CStringW(u"Car/") + name);
    }
    CQvPasscardViewPane::CPasscardFieldInfo* Field(const char16_t* name)
    {
        return Logins().FindPasscardFieldInfo(MakeFieldId(name, 0));
    }

    /**
     * Gives the shown identity the instances A and B of its group Car, stored, and selects B's row in the
     * navigator, which shows B in the identity's editor.
     */
    void ShowInstanceB()
    {
        auto& pane = *dynamic_cast<CQvIdentityViewPane*>(m_editor->IdentityEditor());
        for (const char16_t* name : {u"A", u"B"})
            ASSERT_EQ(pane.Identity().m_FieldSet.AddGroupInstance(u"Car", name), CIdentityFieldSet::retOK);
        ASSERT_TRUE(m_editor->StoreDocument());
        CQvNavigatorPane& nav = m_editor->Navigator();
        nav.UpdateItem(Item(Identity()), 1);
        ASSERT_TRUE(nav.FocusItem(Instance(u"B"), false, -1, -1));
        CStringW group, instance;
        bool summary = false, shown = false;
        ASSERT_TRUE(dynamic_cast<CQvIdentityViewPane*>(m_editor->IdentityEditor())
                        ->GetCurrentGroupInstance(group, instance, summary, shown));
        ASSERT_EQ(Utf8Of(instance), "B") << "the identity's editor does not show the selected instance";
        // The keys go to the tree, as after a click on the row.
        nav.TakeKeyboardForItemMenu();
    }
    /** The names of the identity's instances of the group, as its file lists them. */
    std::vector<std::string> StoredInstances(const CStringW& group)
    {
        g_Settings.SetKelvanorTimeStamp();
        g_Settings.EnsureUptodate();
        CLockingPtr<CQVSettings::CQVIdentity> ptr("test");
        CStringW err;
        std::vector<std::string> names;
        EXPECT_TRUE(g_Settings.GetIdentity(ptr, err, Identity(), CStringW(), true, true, true) && !ptr.IsNull())
            << Utf8Of(err);
        const auto* instances = ptr.IsNull() ? nullptr : ptr->m_FieldSet.GetGroupInstances(group);
        if (instances == nullptr)
            return names;
        ZOT::CZotArray<CStringW> list;
        instances->GetInstancesList(list);
        for (size_t i = 0; i < list.GetCount(); ++i)
            names.push_back(Utf8Of(list[i]));
        return names;
    }

    /** Makes the context's item and shows the window on it. */
    void Prepare(const TableRow& row)
    {
        ASSERT_TRUE(std::find(std::begin(kContexts), std::end(kContexts), row.context) != std::end(kContexts))
            << "the table names a context this test does not know: " << row.context;
        CStringW err;
        // The items are protected with the session's master password, which no prompt then asks for; a
        // password with a backslash inside can protect a login in dual-password mode.
        const CStringW master = row.context == "protected-login" ? u"Alpha\\pass-1" : u"Alpha-pass-1";
        if (row.context == "login" || row.context == "protected-login" || row.context == "multistep" ||
            row.context == "outside" || row.context == "account") {
            ASSERT_TRUE(g_Settings.CreateNewPasscard(
                Login(), g_Settings.GetRootUserDataDir(), u"https://example.org/login", u"ann", u"Secret-word-7",
                CStringW(), false, false, row.context == "protected-login" ? master : CStringW(), err))
                << Utf8Of(err);
        }
        // The login after another in a multi-step login.
        if (row.context == "multistep") {
            const CQvObjectName first(u"first", QVTYPE_PASSCARD, 0x100);
            ASSERT_TRUE(g_Settings.CreateNewPasscard(first, g_Settings.GetRootUserDataDir(), u"https://example.org/",
                                                     u"ann", CStringW(), CStringW(), false, false, CStringW(), err))
                << Utf8Of(err);
            g_Settings.SetKelvanorTimeStamp();
            g_Settings.EnsureUptodate();
            bool cancelled = false;
            CQvObjectNameArray before, none;
            before.Add(first);
            ASSERT_TRUE(g_Settings.InsertPasscardIntoMultistepLogin(first, none, none, nullptr, cancelled));
            ASSERT_TRUE(g_Settings.InsertPasscardIntoMultistepLogin(Login(), before, none, nullptr, cancelled))
                << (m_data.Prompts().m_calls.empty() ? std::string("no box") : Utf8Of(m_data.Prompts().m_calls.back().text));
        }
        // The login's file moved out of the data folder, opened from there.
        if (row.context == "outside") {
            std::filesystem::create_directories(Home() + "/elsewhere");
            std::filesystem::rename(Utf8Of(g_Settings.GetFullPathWExt(Login())), OutsideFile());
        }
        // A folder holding a login.
        if (row.context == "folder") {
            ASSERT_EQ(::mkdir((Utf8Of(g_Settings.GetRootUserDataDir()) + "/work").c_str(), 0700), 0);
            ASSERT_TRUE(g_Settings.CreateNewPasscard(Inner(), g_Settings.GetRootUserDataDir(), u"https://example.org/in",
                                                     u"ann", u"Secret-word-7", CStringW(), false, false, CStringW(), err))
                << Utf8Of(err);
        }
        // The home item or the logins category over a login and a safenote, both unprotected or both protected.
        if (row.context == "logins" || row.context == "protected-logins" || row.context == "category") {
            const CStringW itemPassword = row.context == "logins" ? CStringW() : master;
            ASSERT_TRUE(g_Settings.CreateNewPasscard(Login(), g_Settings.GetRootUserDataDir(),
                                                     u"https://example.org/login", u"ann", u"Secret-word-7",
                                                     CStringW(), false, false, itemPassword, err))
                << Utf8Of(err);
            ASSERT_TRUE(g_Settings.CreateNewSafenote(Safenote(), g_Settings.GetRootUserDataDir(), u"text",
                                                     itemPassword, err))
                << Utf8Of(err);
        }
        // An online account set up: the toolbar holds Sync.
        if (row.context == "account") {
            ASSERT_TRUE(g_Settings.CreateQVOPasscard(u"alice", CStringW(), u"pw", err)) << Utf8Of(err);
        }
        if (row.context == "bookmark") {
            ASSERT_TRUE(g_Settings.CreateNewPasscard(Bookmark(), g_Settings.GetRootUserDataDir(),
                                                     u"https://news.example/", CStringW(), CStringW(), CStringW(),
                                                     true, false, CStringW(), err))
                << Utf8Of(err);
        }
        if (row.context == "identity" || row.context == "identity-instance") {
            ASSERT_TRUE(g_Settings.CreateNewIdentity(Identity(), u"anne@example.com", u"United States", u"0", false,
                                                     true, nullptr, err))
                << Utf8Of(err);
        }
        if (row.context == "safenote") {
            ASSERT_TRUE(g_Settings.CreateNewSafenote(Safenote(), g_Settings.GetRootUserDataDir(), u"text", CStringW(), err))
                << Utf8Of(err);
        }
        g_Settings.SetKelvanorTimeStamp();
        g_Settings.EnsureUptodate();
        g_pSharedData->SetMasterPassword(master);
        CEditor& editor = Open();
        editor.SetFlag(CQvPasscardViewPane::ID_PasswordsAsStars, true);
        editor.SetFlag(CQvPasscardViewPane::ID_EditValues, row.command.rfind("type:", 0) == 0);
        editor.SetFlag(CQvPasscardViewPane::ID_Details, false);
        const bool atHome = row.context == "home" || row.context == "logins" || row.context == "protected-logins" ||
                            row.context == "empty";
        // A row selected as a click selects it: the tree has the keyboard.
        if (row.context == "category") {
            ASSERT_TRUE(editor.Navigator().FocusItem(Item::Home(), false, QVTYPE_PASSCARD, 0x100));
            editor.Navigator().TakeKeyboardForItemMenu();
        } else if (row.context == "folder") {
            ASSERT_TRUE(editor.Navigator().FocusItem(Item::Folder(u"work"), false, QVTYPE_PASSCARD, 0x100));
            editor.Navigator().TakeKeyboardForItemMenu();
        } else if (!atHome) {
            editor.ShowItem(Item(ItemOf(row)));
            ASSERT_EQ(editor.GetRightPane(), row.context == "safenote" ? editor.SafenoteEditor()
                                             : row.context.rfind("identity", 0) == 0 ? editor.IdentityEditor()
                                                                                      : &Logins());
        }
        if (row.context == "identity-instance")
            ShowInstanceB();
        Settle();
    }

    /** Chooses the row's commands through their control; the client's report for menu rows. */
    void Invoke(const TableRow& row)
    {
        if (row.control == "menu" || row.control == "button") {
            // A choice of the commands runs the client; typing into a row or focusing it, as a person does,
            // goes between the commands.
            std::string steps;
            auto choose = [&] {
                if (steps.empty())
                    return;
                ChooseThroughClient(steps);
                steps.clear();
            };
            const std::vector<std::string> parts = Split(row.command, ";");
            for (std::size_t i = 0; i < parts.size(); ++i) {
                const std::string& part = parts[i];
                // Answers belong to the command before them (below, and in the case's set-up).
                if (part.rfind("name:", 0) == 0 || part.rfind("press:", 0) == 0 || part.rfind("answer:", 0) == 0)
                    continue;
                if (part.rfind("hold:", 0) == 0) {
                    // The key goes down on the window, as a person holds it while opening a menu.
                    choose();
                    ASSERT_TRUE(FocusAndWait(Win()));
                    m_held = part.substr(5);
                    Xdotool({"keydown", m_held});
                    continue;
                }
                if (part.rfind("type:", 0) == 0 || part.rfind("focus:", 0) == 0) {
                    choose();
                    ASSERT_TRUE(FocusAndWait(Win()));
                    if (part.rfind("type:", 0) == 0)
                        TypeUser(part.substr(5));
                    else
                        ASSERT_TRUE(Logins().SetFocusToField(MakeFieldId(XwPathUtf8ToUnicode(part.substr(6).c_str()), 0), 0, -1))
                            << part;
                    if (HasFatalFailure())
                        return;
                    Settle();
                    continue;
                }
                // A row that looks at an entry's accelerator opens its menu and leaves it open.
                steps += row.control == "button"
                             ? R"({"do": "click", "state": "showing", "name": )" + JsonText(part) + "}, "
                             : MenuSteps(part, row.expect.rfind("key:", 0) != 0 && row.expect.rfind("entry:", 0) != 0,
                                         row.expect != "entry:hidden");
                // The command opens a window that a second client answers while it runs modally: the field
                // dialog takes a name and OK, an alert the press of one of its buttons.
                const std::string next = i + 1 < parts.size() ? parts[i + 1] : std::string();
                if (next.rfind("name:", 0) == 0 || next.rfind("press:", 0) == 0) {
                    const bool named = next.rfind("name:", 0) == 0;
                    // A window of the program's own (not an alert) is found by its title.
                    const std::string own = row.expect.rfind("ended:", 0) == 0 ? row.expect.substr(6) : "";
                    AnswerWindow(named ? "Add Field" : own,
                                 named ? R"({"do": "set", "role": "text", "name": "Field name:", "text": )" +
                                             JsonText(next.substr(5)) +
                                             R"(}, {"do": "click", "role": "push button", "name": "OK"})"
                                       : R"({"do": "click", "role": "push button", "name": )" +
                                             JsonText(next.substr(6)) + "}",
                                 named ? 2 : 1, [&] { choose(); });
                    if (HasFatalFailure())
                        return;
                    Settle();
                }
            }
            choose();
            ReleaseHeldKey();
            return;
        }
        ASSERT_EQ(row.control, "keys");
        ASSERT_TRUE(FocusAndWait(Win()));
        for (const std::string& key : Split(row.command, " ")) {
            if (key.rfind("answer:", 0) == 0)
                continue;
            if (key.rfind("type:", 0) == 0) {
                TypeUser(key.substr(5));
                if (HasFatalFailure())
                    return;
                continue;
            }
            Keys({key});
        }
    }

    /** Lets go of the key a "hold:" command put down; nothing when none is held. */
    void ReleaseHeldKey()
    {
        if (m_held.empty())
            return;
        Xdotool({"keyup", m_held});
        m_held.clear();
    }
    /**
     * Runs choose, which opens a modal window (titled title, when one is given), while a client of its own
     * takes the steps on that window through AT-SPI (there are count of them). A timer of the window's loop
     * ends a window that the client never closes, so that the case ends (and fails).
     */
    template <class Choose>
    void AnswerWindow(const std::string& title, const std::string& steps, int count, Choose choose)
    {
        std::string error;
        platform::ChildProcess user;
        // Without a title the window is the first alert or dialog that shows: the main window is a frame.
        ASSERT_TRUE(kvtest::StartAtspiUser(m_python, title.empty() ? R"("alert", "dialog")" : R"("dialog", "frame")",
                                           steps, user, error, title, false))
            << error;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        bool aborted = false;
        const auto timer = app().Loop().AddTimer(
            std::chrono::milliseconds(200),
            [&] {
                if (app().ModalWindow() != nullptr && std::chrono::steady_clock::now() > deadline) {
                    aborted = true;
                    app().AbortModal();
                }
            },
            std::chrono::milliseconds(200), {kModalPanelRunLoopMode});
        choose();
        app().Loop().CancelTimer(timer);
        EXPECT_FALSE(aborted) << "the window was still open two minutes after it showed";
        bool ended = true;
        const std::vector<kvtest::AtspiFound> report =
            kvtest::ParseAtspiReport(kvtest::FinishAtspiUser(user, [this] { RunFor(std::chrono::milliseconds(20)); }, ended));
        EXPECT_TRUE(ended) << "the window's client did not end";
        int taken = 0;
        for (const kvtest::AtspiFound& f : report) {
            EXPECT_NE(f.kind, "error") << f.text;
            if (f.kind == "step") {
                ++taken;
                EXPECT_EQ(f.states, "ok") << kvtest::DumpAtspiReport(report);
            }
        }
        EXPECT_EQ(taken, count) << "the window was not answered\n" << kvtest::DumpAtspiReport(report);
    }
    /**
     * Starts the program standing in for the menu-bar program, in this case's run-time folder; it holds
     * the menu-bar program's name once it wrote "ready", and writes down the first request that reaches it.
     */
    void StartTrayStandIn()
    {
        m_trayOut = Home() + "/standin.txt";
        platform::SpawnOptions options;
        options.argv = {KV_TRAY_STANDIN};
        options.extraEnvironment = {"KV_TRAY_STANDIN_FOLDER=" + Home(), "KV_TRAY_STANDIN_OUT=" + m_trayOut};
        std::string error;
        ASSERT_TRUE(platform::Spawn(options, m_tray, error)) << error;
        platform::ExitStatus status;
        ASSERT_TRUE(RunUntil("the stand-in for the menu-bar program ready", [&] {
            return TrayHeard() == "ready\n" || (m_tray.WaitFor(std::chrono::milliseconds(0), false, status, error) &&
                                                !status.timedOut);
        }));
        ASSERT_EQ(TrayHeard(), "ready\n") << "the stand-in ended with " << status.code;
    }
    std::string TrayHeard() const
    {
        std::ifstream in(m_trayOut);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    /** Runs the client on the steps (each followed by ", "), each step searching only for its own node. */
    void ChooseThroughClient(std::string steps)
    {
        // The client reads no whole window (seconds through the bus, each time): each step searches for
        // its own node, and each walk only waits for the entry it names to show.
        steps.resize(steps.size() - 2);
        const std::vector<kvtest::AtspiFound> report = kvtest::RunAtspiUser(
            m_python, R"("frame")", steps, [this] { RunFor(std::chrono::milliseconds(20)); }, {}, false);
        for (const kvtest::AtspiFound& f : report) {
            EXPECT_NE(f.kind, "error") << f.text;
            if (f.kind == "step") {
                EXPECT_EQ(f.states, "ok") << kvtest::DumpAtspiReport(report);
            }
        }
    }
    /** Types text over the login's user row, as a person selects the row's text and types. */
    void TypeUser(const std::string& text)
    {
        ASSERT_TRUE(Logins().SetFocusToField(MakeFieldId(u"User ID$", 0), 0, -1));
        Settle();
        Keys({"ctrl+a"});
        Xdotool({"type", "--delay", "30", text});
        ASSERT_TRUE(RunUntil("the typed name in the user row",
                             [&] { return Utf8Of(Field(u"User ID$")->GetText()) == text; }));
    }
    /** The text the login's user row shows on the screen. */
    std::string ShownUser()
    {
        CQvPasscardViewPane::CPasscardFieldInfo* field = Field(u"User ID$");
        GtkWidget* w = field == nullptr ? nullptr : platform::ui::gtk::ControlWidget(realiser(), *ViewOf(field->m_pEdit));
        // An editable row is a text view in a scrolled window.
        if (w != nullptr && GTK_IS_SCROLLED_WINDOW(w) && GTK_IS_TEXT_VIEW(gtk_bin_get_child(GTK_BIN(w)))) {
            GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(gtk_bin_get_child(GTK_BIN(w))));
            GtkTextIter start, end;
            gtk_text_buffer_get_bounds(buffer, &start, &end);
            gchar* text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
            std::string shown = text;
            g_free(text);
            return shown;
        }
        return w == nullptr          ? "(no widget)"
               : GTK_IS_ENTRY(w)     ? std::string(gtk_entry_get_text(GTK_ENTRY(w)))
               : GTK_IS_LABEL(w)     ? std::string(gtk_label_get_text(GTK_LABEL(w)))
                                     : std::string(G_OBJECT_TYPE_NAME(w));
    }

    /** The picture of the window's toolbar band; the band's place stays that of the toolbar first measured. */
    kvtest::Screenshot ToolbarShot(const std::string& name)
    {
        Settle();
        return TakeScreenshot(Win(), name);
    }
    static std::size_t Differing(const kvtest::Screenshot& a, const kvtest::Screenshot& b, int y0, int y1)
    {
        std::size_t n = 0;
        for (int y = y0; y < y1 && y < a.height && y < b.height; ++y)
            for (int x = 0; x < a.width && x < b.width; ++x)
                n += a.At(x, y) != b.At(x, y);
        return n;
    }
    bool IsProtectedOnDisk(const CQvObjectName& name)
    {
        g_Settings.SetKelvanorTimeStamp();
        g_Settings.EnsureUptodate();
        bool protectedFile = false;
        EXPECT_TRUE(name.m_Type == QVTYPE_IDENTITY ? g_Settings.GetIdentityProtected(name, protectedFile)
                                                   : g_Settings.GetPasscardProtected(name, protectedFile));
        return protectedFile;
    }
    /** The login as its file holds it now. */
    CQVSettings::CQVPasscard StoredLogin()
    {
        g_Settings.SetKelvanorTimeStamp();
        g_Settings.EnsureUptodate();
        CLockingPtr<CQVSettings::CQVPasscard> ptr("test");
        CStringW err;
        EXPECT_TRUE(g_Settings.GetPasscard(ptr, err, Login(), false, CStringW(), true)) << Utf8Of(err);
        return ptr.IsNull() ? CQVSettings::CQVPasscard() : CQVSettings::CQVPasscard(*ptr);
    }
    std::string StoredUser()
    {
        CStringW value;
        StoredLogin().Filling(u"User ID$", 0, QvFieldText, value);
        return Utf8Of(value);
    }

    /** The home folder of the case (inside its scratch folder). */
    static std::string Home() { return std::getenv("HOME") ? std::getenv("HOME") : ""; }
    /**
     * Makes a viewer of the test's own the desktop's default for HTML pages, as a user's desktop
     * names one (the user's mimeapps.list and a desktop entry), so that the desktop's opener starts
     * it; it writes each file it is given, a line each, to the file it returns.
     */
    std::string InstallListViewer()
    {
        const std::string config = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
        const std::string data = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
        EXPECT_FALSE(config.empty() || data.empty()) << "the data folder's fixture names no XDG folders";
        const std::string record = Home() + "/viewer-opened";
        const std::string viewer = Home() + "/list-viewer";
        std::filesystem::create_directories(config);
        std::filesystem::create_directories(data + "/applications");
        std::ofstream(viewer) << "#!/bin/sh\nfor f in \"$@\"; do printf '%s\\n' \"$f\" >> '" << record << "'; done\n";
        std::filesystem::permissions(viewer, std::filesystem::perms::owner_all);
        std::ofstream(data + "/applications/kvtest-list-viewer.desktop")
            << "[Desktop Entry]\nType=Application\nName=List viewer\nExec=" << viewer
            << " %f\nMimeType=text/html;\n";
        std::ofstream(config + "/mimeapps.list") << "[Default Applications]\ntext/html=kvtest-list-viewer.desktop\n";
        return record;
    }
    /** The text of the page as the browser prints it to a PDF file, read back by pdftotext. */
    std::string PrintedText(const std::string& page)
    {
        const std::string chromium = kvtest::FindPeer("chromium");
        const std::string pdftotext = kvtest::FindPeer("pdftotext");
        EXPECT_FALSE(chromium.empty()) << "chromium is not installed (scripts/setup installs it)";
        EXPECT_FALSE(pdftotext.empty()) << "pdftotext is not installed (scripts/setup installs poppler-utils)";
        if (chromium.empty() || pdftotext.empty())
            return "";
        const std::string dir = Home() + "/printing";
        std::filesystem::create_directories(dir + "/home");
        const std::string pdf = dir + "/list.pdf";
        std::string output;
        // Bounded: a browser that hangs is ended after two minutes and the row fails.
        const int status = kvtest::RunPeer({"/usr/bin/timeout", "120", "/usr/bin/env", "HOME=" + dir + "/home",
                                            "XDG_CONFIG_HOME=" + dir + "/home/.config", chromium, "--headless",
                                            "--no-sandbox", "--disable-gpu", "--log-level=3",
                                            "--user-data-dir=" + dir + "/profile", "--no-pdf-header-footer",
                                            "--print-to-pdf=" + pdf, "file://" + page},
                                           std::string(), output);
        EXPECT_EQ(status, 0) << "the browser did not print the page: " << output;
        std::string text;
        EXPECT_EQ(kvtest::RunPeer({pdftotext, "-enc", "UTF-8", pdf, "-"}, std::string(), text), 0);
        return text;
    }
    /** The names of the files and folders in the data folder, at any depth. */
    static std::vector<std::string> FilesHeld()
    {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : std::filesystem::recursive_directory_iterator(Utf8Of(g_Settings.GetRootUserDataDir()), ec))
            names.push_back(e.path().filename().string());
        return names;
    }
    static bool HoldsFile(const std::string& name)
    {
        // A name with a folder in front is looked for in that folder only.
        if (name.find('/') != std::string::npos)
            return std::filesystem::exists(Utf8Of(g_Settings.GetRootUserDataDir()) + "/" + name);
        const std::vector<std::string> names = FilesHeld();
        return std::find(names.begin(), names.end(), name) != names.end();
    }
    /** Waits for the stand-in browser to be started, then a little longer: it was started once, on address. */
    void ExpectOpenedOnce(const std::string& address)
    {
        EXPECT_TRUE(RunUntil("the stand-in browser started on " + address, [&] { return !Opened().empty(); }));
        RunFor(std::chrono::milliseconds(300));
        EXPECT_EQ(Opened(), address + "\n") << "the browser's arguments, each on a line";
    }
    /** What the stand-in browser wrote down so far. */
    std::string Opened() const
    {
        std::ifstream in(m_opened);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static std::string AddressOf(const TableRow& row)
    {
        return row.context == "bookmark" ? "https://news.example/" : "https://example.org/login";
    }

    std::string m_python;
    std::string m_standIn, m_opened;
    kvtest::ScopedEnv m_path;
    /** The key a "hold:" command holds down. */
    std::string m_held;
    platform::ChildProcess m_tray;
    std::string m_trayOut;
    /** No browser is told to quit by the plug-in commands: the machine's own may be running. */
    QVBrowserTable m_noBrowsers{std::vector<QVBrowserEntry>{}};
};

TEST_P(MainWindowCommandsTest, ShowsItsEffect)
{
    const TableRow& row = GetParam();
    {
        Prepare(row);
        if (HasFatalFailure())
            return;

        // The toolbar as it stands before, for the rows that measure it.
        GtkWidget* bar = platform::ui::gtk::ToolbarWidget(realiser(), Win());
        int barTop = 0, barBottom = 0;
        kvtest::Screenshot before;
        if (row.expect.rfind("toolbar-", 0) == 0) {
            ASSERT_NE(bar, nullptr) << "the window shows no toolbar to begin with";
            int x = 0;
            gtk_widget_translate_coordinates(bar, gtk_widget_get_toplevel(bar), 0, 0, &x, &barTop);
            barBottom = barTop + gtk_widget_get_allocated_height(bar);
            ASSERT_GT(barBottom - barTop, 10) << "the toolbar has no height";
            before = ToolbarShot("toolbar-before-" + std::to_string(row.line));
        }

        // An alert that the command opens runs its own loop: a timer of that loop reads its title and presses
        // Escape once it is on the screen; the alert's loop ends when Escape closed it.
        const bool alert = row.expect.rfind("alert:", 0) == 0;
        // A window the command opens (its own modal loop) is looked for by its title the same way.
        // A window that offers no control to close it is only looked at; its modal loop is then ended here.
        const bool onlyShown = row.expect.rfind("shown:", 0) == 0;
        const bool window = row.expect.rfind("window:", 0) == 0 || onlyShown;
        const std::string windowTitle = window ? row.expect.substr(row.expect.find(':') + 1) : std::string();
        int stillShown = 0;
        // An alert answered by a press of its button is a real one too, not the scripted boxes.
        const bool pressed = row.command.find("press:") != std::string::npos;
        CQvPasswordPromptService shownPrompts;
        IQvPromptService* scripted = alert || pressed ? QvSetPromptService(&shownPrompts) : nullptr;
        std::string alertTitle;
        bool escaped = false;
        const auto timer = app().Loop().AddTimer(
            std::chrono::milliseconds(150),
            [&] {
                GtkWidget* dialog = window ? ShownWindowTitled(windowTitle) : ShownMessageDialog();
                // Twenty seconds after Escape (130 turns of 150 ms: a loaded machine may take seconds to
                // deliver a key), a window still shown was not closed by it.
                if (escaped && dialog != nullptr && ++stillShown > 130) {
                    // Escape did not close it: the modal loop ends here, so that the case ends (and fails below).
                    app().AbortModal();
                    return;
                }
                if (escaped || dialog == nullptr || gtk_widget_get_window(dialog) == nullptr)
                    return;
                const std::string xid = std::to_string(gdk_x11_window_get_xid(gtk_widget_get_window(dialog)));
                if (XWinInfo(xid).mapState != "IsViewable")
                    return;
                const gchar* title = gtk_window_get_title(GTK_WINDOW(dialog));
                alertTitle = title != nullptr ? title : "";
                escaped = true;
                // A key held to open the menu would make Escape another key.
                ReleaseHeldKey();
                if (onlyShown) {
                    app().AbortModal();
                    return;
                }
                Xdotool({"windowfocus", "--sync", xid});
                Xdotool({"key", "Escape"});
            },
            std::chrono::milliseconds(150), {kModalPanelRunLoopMode});

        const bool printed = row.expect.rfind("printed:", 0) == 0 || row.expect == "printed-empty";
        const std::string viewerRecord = printed ? InstallListViewer() : std::string();
        // The user reaches the commands once the application has started its editor (the printed lists and
        // Change Master Password wait for that), as the idle processing finds on its next turn.
        CEditor::SetEditorStarted(true);
        m_editor->OnIdle();

        // Delete asks first; the user answers OK, or as the row says.
        if (row.expect == "removed" || row.expect.rfind("instances:", 0) == 0)
            m_data.Prompts().QueueBox(row.command.find("answer:Cancel") != std::string::npos ? QV_IDCANCEL : QV_IDOK);
        if (row.expect.rfind("tray:", 0) == 0)
            StartTrayStandIn();
        if (HasFatalFailure())
            return;
        // Delete field asks first; the user answers Yes.
        if (row.command.find("Delete field") != std::string::npos)
            m_data.Prompts().QueueBox(QV_IDYES);
        if (row.expect.rfind("made:", 0) == 0)
            ASSERT_FALSE(HoldsFile(row.expect.substr(5))) << "the data folder holds the new item's file before";
        Invoke(row);
        const bool alertSeen =
            (alert || window) && RunUntil("the alert or window shown and answered", [&] { return escaped; });
        app().Loop().CancelTimer(timer);
        if (alert || pressed)
            QvSetPromptService(scripted);
        // A closed window paints nothing more.
        if (row.expect.rfind("closed:", 0) != 0)
            Settle();

        ASSERT_TRUE(m_editor != nullptr);
        CEditor& editor = *m_editor;
        const std::string& expect = row.expect;
        if (expect.rfind("closed:", 0) == 0) {
            // The window goes from the screen once the login is stored; nothing of it is read after that.
            EXPECT_TRUE(RunUntil("the window closed", [&] {
                return editor.GetWindow() == nullptr || !editor.GetWindow()->IsVisible();
            }));
            EXPECT_EQ(StoredUser(), expect.substr(7));
            g_pSharedData->SetMasterPassword(CStringW());
            CEditor::SetEditorStarted(false);
            return;
        }
        if (expect == "password-shown" || expect == "password-stars") {
            const bool stars = expect == "password-stars";
            EXPECT_EQ(editor.GetFlag(CQvPasscardViewPane::ID_PasswordsAsStars), stars);
            ASSERT_NE(Field(u"Password$"), nullptr);
            EXPECT_EQ(Field(u"Password$")->m_pEdit->GetEditMode() == CZotUIEdit::modePassword, stars);
            // On the screen: the row's widget shows the text, or only dots.
            GtkWidget* entry = nullptr;
            std::string shown;
            EXPECT_TRUE(RunUntil("the password row's widget showing " + std::string(stars ? "dots" : "the text"), [&] {
                entry = platform::ui::gtk::ControlWidget(realiser(), *ViewOf(Field(u"Password$")->m_pEdit));
                shown = entry == nullptr            ? "no widget"
                        : GTK_IS_ENTRY(entry)       ? (gtk_entry_get_visibility(GTK_ENTRY(entry))
                                                           ? std::string(gtk_entry_get_text(GTK_ENTRY(entry)))
                                                           : std::string("dots"))
                        : GTK_IS_LABEL(entry)       ? std::string(gtk_label_get_text(GTK_LABEL(entry)))
                                                    : std::string(G_OBJECT_TYPE_NAME(entry));
                return shown == (stars ? "dots" : "Secret-word-7");
            })) << "the row shows " << shown;
        } else if (expect == "values-editable") {
            EXPECT_TRUE(editor.GetFlag(CQvPasscardViewPane::ID_EditValues));
            ASSERT_NE(Field(u"User ID$"), nullptr);
            EXPECT_FALSE(Field(u"User ID$")->m_pEdit->IsReadOnly());
            // On the screen: the address rows that are edited show; the presented address goes.
            CQvPasscardViewPane::CFieldInfo* match = Logins().FindFieldInfo(u"MATCHURL$");
            CQvPasscardViewPane::CFieldInfo* present = Logins().FindFieldInfo(u"PRESENTURL$");
            ASSERT_TRUE(match != nullptr && present != nullptr);
            EXPECT_TRUE(RunUntil("the Match URL row on the screen, the presented address gone", [&] {
                GtkWidget* m = platform::ui::gtk::ControlWidget(realiser(), *ViewOf(match->m_pEdit));
                GtkWidget* p = platform::ui::gtk::ControlWidget(realiser(), *ViewOf(present->m_pEdit));
                return m != nullptr && gtk_widget_get_mapped(m) && (p == nullptr || !gtk_widget_get_mapped(p));
            }));
        } else if (expect == "details-shown") {
            EXPECT_TRUE(editor.GetFlag(CQvPasscardViewPane::ID_Details));
            EXPECT_FALSE(editor.GetFlag(CQvPasscardViewPane::ID_PasswordsAsStars));
            EXPECT_EQ(editor.GetRightPane(), &Logins()) << "the item's editor is gone";
            EXPECT_TRUE(Logins().IsLoaded());
            if (row.context == "login") {
                ASSERT_NE(Field(u"User ID$"), nullptr);
                EXPECT_EQ(Utf8Of(Field(u"User ID$")->m_pCaption->GetText()), "User ID$:txt") << "no technical name";
            }
        } else if (expect == "toolbar-hidden" || expect == "toolbar-shown") {
            const bool shown = expect == "toolbar-shown";
            EXPECT_EQ(editor.UIGetState(61007) & kZotUIStateChecked ? true : false, shown);
            const kvtest::Screenshot after = ToolbarShot("toolbar-after-" + std::to_string(row.line));
            const std::size_t band = std::size_t(after.width) * std::size_t(barBottom - barTop);
            const std::size_t differing = Differing(before, after, barTop, barBottom);
            if (shown) {
                EXPECT_NE(platform::ui::gtk::ToolbarWidget(realiser(), Win()), nullptr);
                EXPECT_LT(differing, band / 10) << "the toolbar band is not as it was in " << after.path;
            } else {
                EXPECT_EQ(platform::ui::gtk::ToolbarWidget(realiser(), Win()), nullptr);
                EXPECT_GT(differing, band / 10) << "the toolbar still shows in " << after.path;
            }
        } else if (expect == "stored-protected" || expect == "stored-unprotected") {
            EXPECT_EQ(IsProtectedOnDisk(ItemOf(row)), expect == "stored-protected") << "not stored at once";
            ASSERT_NE(editor.GetCurrentDocument(), nullptr);
            EXPECT_FALSE(editor.GetCurrentDocument()->IsModified());
            EXPECT_NE(editor.UIGetState(32824) & kZotUIStateShown, 0u) << "Logoff is not offered";
        } else if (expect == "stored-dual") {
            ASSERT_NE(editor.GetCurrentDocument(), nullptr);
            EXPECT_FALSE(editor.GetCurrentDocument()->IsModified()) << "not stored at once";
            EXPECT_EQ(StoredLogin().m_nKeyScheme, 1) << "the stored login is not in dual-password mode";
        } else if (expect == "stored-default") {
            EXPECT_TRUE(RunUntil("the login stored", [&] { return !Logins().IsModified(); }));
            EXPECT_GT(StoredLogin().m_nPriority, 0) << "the stored login is not the site's default";
        } else if (expect.rfind("saved:", 0) == 0) {
            EXPECT_TRUE(RunUntil("the login stored", [&] { return !Logins().IsModified(); }));
            EXPECT_EQ(StoredUser(), expect.substr(6));
        } else if (alert) {
            EXPECT_TRUE(alertSeen);
            EXPECT_EQ(alertTitle, expect.substr(6)) << "the alert's window title";
            EXPECT_EQ(ShownMessageDialog(), nullptr) << "Escape left the alert open";
        } else if (expect == "clipboard-item") {
            // Another program reads the item's file from the clipboard as a file:// URI.
            const std::string uri = "file://" + Utf8Of(g_Settings.GetFullPathWExt(ItemOf(row)));
            std::optional<std::string> held;
            EXPECT_TRUE(RunUntil("the item's file on the clipboard", [&] {
                held = XclipProbe("text/uri-list");
                return held && held->find(uri) != std::string::npos;
            })) << held.value_or("(the clipboard offers no URI list)");
        } else if (expect.rfind("ended:", 0) == 0) {
            // The window's client pressed the button (above); the window is gone from the screen.
            EXPECT_TRUE(RunUntil("the window gone", [&] { return ShownWindowTitled(expect.substr(6)) == nullptr; }));
        } else if (window) {
            EXPECT_TRUE(alertSeen) << "no window titled " << windowTitle;
            EXPECT_EQ(alertTitle, windowTitle);
            if (!onlyShown) {
                EXPECT_LE(stillShown, 130) << "Escape left the window open";
                EXPECT_EQ(ShownWindowTitled(windowTitle), nullptr);
            }
        } else if (expect == "search-focused") {
            platform::ui::SearchField& field = editor.ToolbarDelegate().SearchField();
            EXPECT_TRUE(RunUntil("the toolbar's search field holding the keyboard on the screen", [&] {
                GtkWidget* entry = platform::ui::gtk::ControlWidget(realiser(), field);
                return entry != nullptr && gtk_widget_has_focus(entry);
            }));
        } else if (expect == "stored-default" || expect == "stored-tip") {
            EXPECT_TRUE(RunUntil("the login stored", [&] { return !Logins().IsModified(); }));
            CQVSettings::CQVPasscard stored = StoredLogin();
            if (expect == "stored-default") {
                EXPECT_GT(stored.m_nPriority, 0) << "the login is not stored as the default of its site";
            } else {
                CStringW tip;
                stored.Filling(u"LoginTip$", 0, QvFieldText, tip);
                EXPECT_EQ(Utf8Of(tip), "Type login tip here, such as passwords to be entered manually");
            }
        } else if (expect.rfind("run:", 0) == 0) {
            // The login's own address opened in the user's browser, the fill arranged for the page it loads,
            // and no prompt: the login is not protected.
            const std::string how = expect.substr(4);
            ExpectOpenedOnce(AddressOf(row));
            const QvGoFillRequest request = QvReadGoFillRequest();
            EXPECT_EQ(request.m_bFill, how != "goto") << "the page is to be filled";
            EXPECT_EQ(request.m_bSubmit, how == "login") << "the filled form is to be submitted";
            EXPECT_EQ(Utf8Of(request.m_Login.m_sName), Utf8Of(ItemOf(row).m_sName)) << "the login to fill with";
            for (const CQvScriptedPrompts::Call& call : m_data.Prompts().m_calls)
                ADD_FAILURE() << "a prompt or box was shown: " << Utf8Of(call.text);
        } else if (expect.rfind("key:", 0) == 0) {
            const std::string label = Split(Split(row.command, ";").back(), ">").back();
            EXPECT_EQ(ShownAccelerator(label), expect.substr(4)) << label;
            Keys({"Escape", "Escape", "Escape"});
        } else if (printed) {
            // The page goes to the desktop folder, which a fresh home lacks until the command makes it,
            // and the desktop's viewer for HTML pages is started with it.
            std::string opened;
            EXPECT_TRUE(RunUntil("the list viewer started with the page", [&] {
                std::ifstream in(viewerRecord);
                std::getline(in, opened);
                return !opened.empty();
            }));
            const std::string desktop = Home() + "/Desktop/";
            const std::string title = "Kelvanor " + Split(row.command, ">").back() + " ";
            EXPECT_EQ(opened.rfind(desktop + title, 0), 0u) << opened;
            EXPECT_TRUE(opened.ends_with(".html")) << opened;
            std::ifstream in(opened);
            const std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (expect == "printed-empty") {
                // Nothing to list: the page holds no item's table.
                EXPECT_NE(page.find("</body>"), std::string::npos) << page;
                EXPECT_EQ(page.find("<TABLE"), std::string::npos) << page;
            } else {
                EXPECT_NE(page.find(">" + expect.substr(8) + "</TD>"), std::string::npos) << page;
                // Printed as a user prints it from the viewer, the item's name is on the paper.
                if (!opened.empty())
                    EXPECT_NE(PrintedText(opened).find(expect.substr(8)), std::string::npos);
            }
        } else if (expect == "removed") {
            EXPECT_TRUE(RunUntil("the item's file gone from the data folder",
                                 [&] { return !ZotDoesItemExist(g_Settings.GetFullPathWExt(ItemOf(row))); }));
            if (row.context == "folder") {
                EXPECT_FALSE(std::filesystem::exists(Utf8Of(g_Settings.GetRootUserDataDir()) + "/work")) << "the folder stays";
            }
            EXPECT_EQ(m_data.Prompts().m_calls.size(), 1u) << "the deletion was not asked first";
        } else if (expect == "renaming") {
            ZotOutlineView* outline = editor.Navigator().TreeView()->OutlineView();
            EXPECT_TRUE(RunUntil("the navigator's row renamed in place", [&] { return outline->CurrentEditor() != nullptr; }));
            if (outline->CurrentEditor() != nullptr) {
                EXPECT_EQ(outline->CurrentEditor()->Text(), Utf8Of(ItemOf(row).m_sName)) << "another row is renamed";
                outline->AbortEditing();
            }
        } else if (expect.rfind("made:", 0) == 0) {
            if (!RunUntil("the data folder holding " + expect.substr(5), [&] { return HoldsFile(expect.substr(5)); })) {
                std::string held;
                for (const std::string& name : FilesHeld())
                    held += " '" + name + "'";
                ADD_FAILURE() << "no " << expect.substr(5) << " was made; the data folder holds" << held;
            }
        } else if (expect.rfind("no-field:", 0) == 0) {
            EXPECT_TRUE(RunUntil("the login stored", [&] { return !Logins().IsModified(); }));
            const CQVSettings::CQVPasscard stored = StoredLogin();
            for (POSITION pos = stored.m_lFields.GetHeadPosition(); pos;)
                EXPECT_NE(Utf8Of(stored.m_lFields.GetNext(pos).m_sName), expect.substr(9)) << "the field is still stored";
        } else if (expect.rfind("row:", 0) == 0) {
            std::string shown;
            EXPECT_TRUE(RunUntil("the user row showing " + expect.substr(4), [&] {
                shown = ShownUser();
                return shown == expect.substr(4);
            })) << "the row shows " << shown;
        } else if (expect == "dropped") {
            // The typed change is gone from the screen and from the document; the file never took it.
            std::string shown;
            EXPECT_TRUE(RunUntil("the user row showing the stored name again", [&] {
                shown = ShownUser();
                return shown == "ann";
            })) << "the row shows " << shown;
            ASSERT_NE(editor.GetCurrentDocument(), nullptr);
            EXPECT_FALSE(editor.GetCurrentDocument()->IsModified()) << "the changes are still pending";
            EXPECT_EQ(StoredUser(), "ann");
        } else if (expect == "all-protected" || expect == "all-unprotected") {
            const bool protect = expect == "all-protected";
            EXPECT_TRUE(RunUntil("every item of the data folder stored " + std::string(protect ? "protected" : "unprotected"),
                                 [&] { return IsProtectedOnDisk(Login()) == protect && IsProtectedOnDisk(Safenote()) == protect; }))
                << "the login is " << (IsProtectedOnDisk(Login()) ? "protected" : "unprotected") << ", the safenote "
                << (IsProtectedOnDisk(Safenote()) ? "protected" : "unprotected");
        } else if (expect.rfind("field:", 0) == 0) {
            // field:NAME=VALUE: the login's file holds the field NAME, of the value VALUE.
            const std::string name = expect.substr(6, expect.find('=') - 6), value = expect.substr(expect.find('=') + 1);
            EXPECT_TRUE(RunUntil("the login stored", [&] { return !Logins().IsModified(); }));
            bool held = false;
            const CQVSettings::CQVPasscard login = StoredLogin();
            for (POSITION pos = login.m_lFields.GetHeadPosition(); pos;) {
                const CPasscard::CField& field = login.m_lFields.GetNext(pos);
                if (Utf8Of(field.m_sName) == name) {
                    held = true;
                    EXPECT_EQ(Utf8Of(field.m_sValue), value) << "the field " << name << " as stored";
                }
            }
            EXPECT_TRUE(held) << "the login's file holds no field " << name;
        } else if (expect == "unlinked") {
            // Neither the login nor the one before it names the other any more.
            EXPECT_TRUE(RunUntil("the login stored", [&] { return !Logins().IsModified(); }));
            g_Settings.SetKelvanorTimeStamp();
            g_Settings.EnsureUptodate();
            for (const char16_t* name : {u"site", u"first"}) {
                CLockingPtr<CQVSettings::CQVPasscard> ptr("test");
                CStringW err;
                ASSERT_TRUE(g_Settings.GetPasscard(ptr, err, CQvObjectName(name, QVTYPE_PASSCARD, 0x100), false,
                                                   CStringW(), true))
                    << Utf8Of(err);
                EXPECT_TRUE(ptr->m_lsPasscardsBefore.IsEmpty()) << Utf8Of(name) << " still names a login before it";
                EXPECT_TRUE(ptr->m_lsPasscardsAfter.IsEmpty()) << Utf8Of(name) << " still names a login after it";
            }
        } else if (expect.rfind("entry:", 0) == 0) {
            // The last menu's entry, the menu still open, shows the state.
            const std::string label = Split(Split(row.command, ";").back(), ">").back();
            if (expect == "entry:hidden") {
                EXPECT_TRUE(RunUntil("the menu open", [&] { return !ShownMenuLabels().empty(); }));
                GtkWidget* entry = ShownMenuEntry(label);
                EXPECT_TRUE(entry == nullptr || !gtk_widget_get_visible(entry))
                    << label << " is offered; the menus show" << ShownMenuLabels();
            } else if (expect == "entry:checked") {
                GtkWidget* entry = ShownMenuEntry(label);
                EXPECT_TRUE(entry != nullptr && GTK_IS_CHECK_MENU_ITEM(entry) &&
                            gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(entry)))
                    << label << " shows no check mark; the menus show" << ShownMenuLabels();
            } else {
                ADD_FAILURE() << "the table names an entry state this test does not know: " << expect;
            }
            Keys({"Escape", "Escape", "Escape"});
        } else if (expect.rfind("tray:", 0) == 0) {
            // The request reached the menu-bar program, which carries it out.
            const std::string heard = "ready\n" + expect.substr(5) + "\n";
            EXPECT_TRUE(RunUntil("the request at the menu-bar program", [&] { return TrayHeard() == heard; }))
                << "the menu-bar program heard: " << TrayHeard();
        } else if (expect == "home-shown") {
            // The window stands on the home item: no item's editor, the navigator over the data folder.
            EXPECT_EQ(editor.GetCurrentDocument(), nullptr) << "an item is still open";
            CQvEditorItem shown;
            EXPECT_TRUE(!editor.GetCurrentDocumentItem(shown) || shown == Item::Home()) << Utf8Of(shown.GetName());
            EXPECT_TRUE(editor.GetRootItem() == Item::Home()) << "the window's root is not the home item";
        } else if (expect.rfind("instances:", 0) == 0) {
            // instances:GROUP=A,B: the identity's file holds those instances of the group, the item itself stays.
            const std::string group = expect.substr(10, expect.find('=') - 10);
            std::string held;
            EXPECT_TRUE(RunUntil("the identity's file holding the instances " + expect.substr(expect.find('=') + 1), [&] {
                held.clear();
                for (const std::string& name : StoredInstances(XwPathUtf8ToUnicode(group.c_str())))
                    held += (held.empty() ? "" : ",") + name;
                return held == expect.substr(expect.find('=') + 1);
            })) << "the file holds " << held;
            EXPECT_TRUE(g_Settings.DoesObjectExist(Identity())) << "the identity's file went";
            EXPECT_EQ(m_data.Prompts().m_calls.size(), 1u) << "the deletion was not asked once";
        } else if (expect == "kept") {
            // Declined: the program goes on, its items where they were.
            EXPECT_TRUE(ZotDoesItemExist(g_Settings.GetFullPathWExt(Login())) &&
                        ZotDoesItemExist(g_Settings.GetFullPathWExt(Safenote())))
                << "the data folder's items went";
            EXPECT_TRUE(editor.GetWindow() != nullptr && editor.GetWindow()->IsVisible()) << "the window went";
        } else if (expect == "opened:start-page") {
            ExpectOpenedOnce(Utf8Of(g_Settings.GetStartPageUrl()));
        } else {
            ADD_FAILURE() << "the table names an effect this test does not know: " << expect;
        }
        g_pSharedData->SetMasterPassword(CStringW());
        CEditor::SetEditorStarted(false);
    }
}

/** Every kGroups-th row of the table, from the group-th on. */
constexpr std::size_t kGroups = 8;
std::vector<TableRow> RowsOf(std::size_t group)
{
    const std::vector<TableRow> all = ReadTable();
    std::vector<TableRow> out;
    for (std::size_t i = group; i < all.size(); i += kGroups)
        out.push_back(all[i]);
    return out;
}

std::string LineName(const ::testing::TestParamInfo<TableRow>& info)
{
    return "line" + std::to_string(info.param.line);
}

// The rows are dealt out to suites that CTest runs side by side, each in a session of its own, so that no one
// run adds up the whole table (a row takes a minute or more in the sanitizer build).
INSTANTIATE_TEST_SUITE_P(Group1, MainWindowCommandsTest, ::testing::ValuesIn(RowsOf(0)), LineName);
INSTANTIATE_TEST_SUITE_P(Group2, MainWindowCommandsTest, ::testing::ValuesIn(RowsOf(1)), LineName);
INSTANTIATE_TEST_SUITE_P(Group3, MainWindowCommandsTest, ::testing::ValuesIn(RowsOf(2)), LineName);
INSTANTIATE_TEST_SUITE_P(Group4, MainWindowCommandsTest, ::testing::ValuesIn(RowsOf(3)), LineName);
INSTANTIATE_TEST_SUITE_P(Group5, MainWindowCommandsTest, ::testing::ValuesIn(RowsOf(4)), LineName);
INSTANTIATE_TEST_SUITE_P(Group6, MainWindowCommandsTest, ::testing::ValuesIn(RowsOf(5)), LineName);
INSTANTIATE_TEST_SUITE_P(Group7, MainWindowCommandsTest, ::testing::ValuesIn(RowsOf(6)), LineName);
INSTANTIATE_TEST_SUITE_P(Group8, MainWindowCommandsTest, ::testing::ValuesIn(RowsOf(7)), LineName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(MainWindowCommandsTest);

} // namespace
