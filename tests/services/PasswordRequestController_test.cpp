// The password prompt in the headless realisation: a scripted user types
// into the real window loaded from its interface file and presses its
// buttons; the data folder, the session and the hub are real.

#include "PasswordRequestController.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <map>

#include <sys/stat.h>
#include <unistd.h>
#include <functional>
#include <thread>

#include "FFSettings.h"
#include "MacResourceManager.h"
#include "QVMacSettings.h"
#include "QVNotification.h"
#include "MacSettingsStore.h"
#include "MacSharedMemory.h"
#include "QvSharedData.h"
#include "qv-options-common.h"
#include "core/QVSettingsFolder_fixture.h"
#include "qv-service-lib/HubFixture.h"
#include "support/Peer.h"
#include "support/ScopedEnv.h"
#include "support/SettingsHub.h"
#include "support/ZotPrint.h"
#include "support/ScriptedWindows.h"
#include "ui/Application.h"
#include "zot-path.h"
#include "zot-utf.h"

namespace {

using kvtest::FindView;

using namespace platform::ui;
using namespace std::chrono_literals;

// kA protects the item "Bank" and kB the item "Shop" wherever the tests write them. The case
// tables and steps repeat the same texts as plain strings, so both places must change together.
const CStringW kA = u"Alpha-pass-1";
const CStringW kB = u"Bravo-pass-2";

/** The scripted user: one step per window run modally, in order. */
struct PromptUser : kvtest::StepUser
{
    std::vector<std::string> titles;
    // The title is noted before the step runs, so titles.size() counts the windows that came up,
    // including one that its step aborts. Tests use it to prove that a second window did or did
    // not open.
    std::optional<long> ModalWindow(Window& w) override
    {
        titles.push_back(w.Title());
        return StepUser::ModalWindow(w);
    }
};

// Uses EXPECT because gtest's ASSERT macros return without a value, which a function that returns
// a reference cannot do.
TextField& Field(Window& w, const char* id)
{
    auto* f = dynamic_cast<TextField*>(FindView(*w.ContentView(), id));
    EXPECT_NE(f, nullptr) << id;
    return *f;
}
// Clicks through the button itself, so the window's own action runs. A failed ASSERT leaves this
// helper, not the test that called it.
void Press(Window& w, const char* id)
{
    auto* b = dynamic_cast<Button*>(FindView(*w.ContentView(), id));
    ASSERT_NE(b, nullptr) << id;
    b->PerformClick();
}
// A view that is missing from the window counts as not shown, so callers need no check of their
// own.
bool Shown(Window& w, const char* id)
{
    View* v = FindView(*w.ContentView(), id);
    return v != nullptr && !v->IsHidden();
}

/** What a step saw of the window after pressing OK. */
struct Seen
{
    // True means OK was refused; the step reads this before it cancels the window itself.
    bool stillOpen = false;
    double heightGrowth = 0;
    std::string error;
    bool passwordMarker = false;
    bool repeatMarker = false;
    // Message and caption are read before OK is pressed, the other members after it.
    std::string message;
    std::string caption;
};

// Runs the prompt against a real hub with m_user as the scripted user. A test puts its steps into
// m_user, opens the prompt, and then looks at what the steps saw, the session's passwords, the
// posted reasons and the sync flag.
class PasswordPromptTest : public kvtest::SettingsHubTest
{
protected:
    void SetUp() override
    {
        // Comes first so that the script is installed in a fresh application object and no window
        // or script of an earlier test remains.
        Application::ResetShared();
        App().SetScript(m_user);
        // A fatal failure inside the base SetUp would only return from that function; the macro
        // ends this one as well, before m_hub is used below.
        ASSERT_NO_FATAL_FAILURE(SettingsHubTest::SetUp());
        m_hub->SubscribeToSettingsChanged();
        // The listener collects the reasons of settings changes, which is how LogonPosted learns
        // that an accepted prompt announced the logon.
        m_hub->AddListener(&m_listener, kQVSettingsChanged);
        QvSetSyncBusy(0);
    }
    void TearDown() override
    {
        // Some tests end with the flag still at 1 on purpose, for example the one where a
        // synchronisation takes it over, so it is cleared here for the next test.
        QvSetSyncBusy(0);
        // Accepted prompts logged on: log off and stop the automatic log-off timer that may have been armed.
        g_Settings.Logoff(1, 1);
        QVMacSettings::sharedInstance().setupAutoLogoffTimer();
        // The listener is a member of this fixture and is taken out while the hub still runs; the
        // hub is stopped afterwards.
        m_hub->RemoveListener(&m_listener, kQVSettingsChanged);
        StopHub();
        Application::ResetShared();
        SettingsHubTest::TearDown();
    }

    // Stores a passcard as name.qvp in m_folder, which must already be the folder the settings
    // use. With a password the card is encrypted with AES under that password; with an empty one
    // it stays unprotected and gives the prompt nothing to check against.
    void WriteItem(const CStringW& name, const CStringW& password)
    {
        CPasscard pc;
        pc.m_sMatchURL = u"https://example.com/" + name;
        pc.m_sGotoURL = pc.m_sMatchURL;
        pc.AddField(u"user", u"alice", QvFieldText, 0);
        pc.AddField(u"pass", u"secret", QvFieldPassword, 0);
        if (!password.IsEmpty()) {
            pc.SetEncrypted(1);
            pc.SetCipherType(enCipherType_AES, enCipherKeyScheme_Single);
            pc.SetPassword(password);
        }
        CStringW err;
        ASSERT_TRUE(pc.StorePasscard(ZotConcatFilePath(m_folder, name + u".qvp"), 0, err)) << kvtest::Printable(err);
        // Brings the settings up to date with the new file, so that a prompt opened next can test
        // a typed password against it.
        Refresh();
    }

    /** A step that types password (and confirmation), presses OK and records what it saw; then cancels if still open. */
    PromptUser::Step TypeAndOk(const std::string& password, Seen& seen, const std::string* repeat = nullptr)
    {
        // The step runs later, inside the modal call. password is copied into it, but repeat is
        // copied as a pointer and seen is a reference, so the caller must keep both alive until
        // the prompt has returned.
        return [=, &seen](Window& w) -> std::optional<long> {
            // Measured before OK, because a refused OK can make the window taller to fit the error
            // line.
            const double before = w.Frame().Height();
            Field(w, "password").SetStringValue(password);
            if (repeat != nullptr)
                Field(w, "repeat").SetStringValue(*repeat);
            seen.caption = Field(w, "caption").StringValue();
            seen.message = Field(w, "message").StringValue();
            Press(w, "ok");
            seen.stillOpen = !w.IsClosed();
            seen.heightGrowth = w.Frame().Height() - before;
            // A hidden error line may still hold text, so it is reported as empty unless it is
            // shown.
            seen.error = Shown(w, "error") ? Field(w, "error").StringValue() : "";
            seen.passwordMarker = Shown(w, "passwordMarker");
            seen.repeatMarker = Shown(w, "repeatMarker");
            // A refused OK leaves the window open, and the modal run would have no end without
            // this cancel. The values above are read first, while they still show the result of
            // OK.
            if (seen.stillOpen)
                Press(w, "cancel");
            // No value leaves the result to the button that was pressed; steps that want to end
            // the window from outside return kModalResponseAbort.
            return std::nullopt;
        };
    }

    /** Delivers what the case's own set-up posted, so that only the prompt's posts are counted. */
    void Drain()
    {
        // Each round handles what is ready without waiting, since the time limit is the present
        // moment, and then sleeps 2 ms so that posts still on their way can arrive. Ten rounds
        // take about 20 ms.
        for (int i = 0; i < 10; ++i) {
            platform::RunLoop::Current().RunInMode(platform::kDefaultMode, platform::RunLoop::Current().GetClock().Now());
            std::this_thread::sleep_for(2ms);
        }
        m_listener.reasons.clear();
    }
    bool LogonPosted()
    {
        // Polls up to 200 times with 2 ms between, so it gives up after roughly 0.4 s and returns
        // at once when the reason turns up. A case that expects no logon waits the full time. The
        // reasons are not cleared here, which is why Drain runs before the next prompt.
        for (int i = 0; i < 200; ++i) {
            platform::RunLoop::Current().RunInMode(platform::kDefaultMode, platform::RunLoop::Current().GetClock().Now());
            for (const std::string& r : m_listener.reasons)
                if (r == kQVSettingsChangedLogonStatus)
                    return true;
            std::this_thread::sleep_for(2ms);
        }
        return false;
    }

    std::shared_ptr<PromptUser> m_user = std::make_shared<PromptUser>();
    kvtest::RecordingListener m_listener;
};

// Sends one prompt per case through its check and compares everything it may change: the return
// value, the typed text, the window, the password kept by the session, the logon notice and the
// sync flag.
TEST_F(PasswordPromptTest, EachModeChecksWhatWasTypedBeforeAccepting)
{
    const std::string repeatOk = "Charlie-pass-3";
    const std::string repeatBad = "Charlie-pass-X";
    struct Case
    {
        const char* what;
        unsigned mode;
        bool item;                 // ask for the password of the protected item "Bank"
        const char* folderPasswords; // "A", "AB" or "" for the items in the folder
        std::string typed;
        // Null means the step leaves the confirmation field alone.
        const std::string* repeat;
        bool accepted;
        const char16_t* cached;    // the session's master / current password afterwards
        // Chooses which of the two session passwords is compared with cached. A refused case
        // expects an empty current password, so nothing of a wrong entry may stay behind.
        bool cachedAsMaster;
        bool errorShown;
        bool passwordMarker, repeatMarker;
        // Compared as a prefix. An empty one matches any text, so whether an error was shown at
        // all is left to errorShown.
        const char* errorStart;
    };
    // A password becomes the master when it opened an item or was newly set. With nothing
    // protected, "whatever" is accepted but kept as the current password, and so is the one-time
    // code, which is not tried on "Bank". In the case with an empty first field and
    // "Charlie-pass-X" as the repeat, both markers appear but the message speaks of the mismatch.
    const Case cases[] = {
        {"item, right password", 0, true, "A", "Alpha-pass-1", nullptr, true, u"Alpha-pass-1", true, false, false, false, ""},
        {"item, wrong password", 0, true, "A", "Bravo-pass-2", nullptr, false, u"", false, true, true, false,
         "This password cannot open Login 'Bank'"},
        {"no item, empty text", 0, false, "A", "", nullptr, true, u"", false, false, false, false, ""},
        {"master, nothing protected", 1, false, "", "whatever", nullptr, true, u"whatever", false, false, false, false, ""},
        {"master, wrong", 1, false, "A", "Bravo-pass-2", nullptr, false, u"", false, true, true, false,
         "You entered password that is different"},
        {"master, right", 1, false, "A", "Alpha-pass-1", nullptr, true, u"Alpha-pass-1", true, false, false, false, ""},
        {"one-time code", 3, false, "A", "123456", nullptr, true, u"123456", false, false, false, false, ""},
        {"new master, mismatch", 2, false, "", "Charlie-pass-3", &repeatBad, false, u"", false, true, false, true,
         "Typed passwords do not match."},
        {"new master, too short and mismatched", 2, false, "", "", &repeatBad, false, u"", false, true, true, true,
         "Typed passwords do not match."},
        {"new master, accepted", 2, false, "", "Charlie-pass-3", &repeatOk, true, u"Charlie-pass-3", true, false, false,
         false, ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A folder of its own per case (case0, case1 and so on) keeps items of earlier cases from
        // deciding whether a password is right.
        const std::string folder = "case" + std::to_string(n++);
        std::filesystem::create_directories(Path(folder));
        CStringW err;
        m_folder = WPath(folder);
        // The new folder is set before the items are written into it. The log-off then drops the
        // password accepted by the case before, which would otherwise still be in the session and
        // blur the comparison below.
        ASSERT_TRUE(g_Settings.SetRootUserDataDir(m_folder, err));
        g_Settings.Logoff(1, 1);
        Refresh();
        if (std::string(c.folderPasswords).find('A') != std::string::npos)
            WriteItem(u"Bank", kA);
        if (std::string(c.folderPasswords).find('B') != std::string::npos)
            WriteItem(u"Shop", kB);
        Drain();

        Seen seen;
        m_user->steps = {TypeAndOk(c.typed, seen, c.repeat)};
        const CQvObjectName bank(u"Bank", QVTYPE_PASSCARD, QV_OBJ_MODE_DEF);
        // A marker text tells an output that was not written from one set to an empty string,
        // which is the accepted result of the case with no item and empty text.
        CStringW typed = u"untouched";
        const bool ok = PasswordRequestController::doModalWithParent(nullptr, c.mode, c.item ? &bank : nullptr, typed);
        EXPECT_EQ(ok, c.accepted);
        EXPECT_EQ(typed, c.accepted ? QvUtf8ToUnicode(CStringA(c.typed.c_str())) : CStringW(u"untouched"));
        // OK closes the window exactly when the entry is accepted.
        EXPECT_EQ(seen.stillOpen, !c.accepted);
        EXPECT_EQ(!seen.error.empty(), c.errorShown);
        EXPECT_EQ(seen.error.rfind(c.errorStart, 0), 0u) << seen.error;
        EXPECT_EQ(seen.passwordMarker, c.passwordMarker);
        EXPECT_EQ(seen.repeatMarker, c.repeatMarker);
        // The error line's room comes back with the error, except in the new-master-password window.
        EXPECT_EQ(seen.heightGrowth > 0, c.errorShown && c.mode != 2) << seen.heightGrowth;
        const CStringW master = g_pSharedData->GetMasterPassword();
        const CStringW current = g_pSharedData->GetCurrentPassword();
        EXPECT_EQ(c.cachedAsMaster ? master : current, CStringW(c.cached)) << kvtest::Printable(master);
        // An accepted entry announces a logon even when its text is empty; a refused one must stay
        // silent.
        EXPECT_EQ(LogonPosted(), c.accepted);
        EXPECT_EQ(QvGetSyncBusy(), 0);
    }
}

TEST_F(PasswordPromptTest, DefaultTextsFollowTheModeAndTheOneTimeCodeChannel)
{
    struct Case
    {
        unsigned mode;
        // Null passes no channel pointer at all, not an empty string.
        const char16_t* channel;
        const char* caption;
        const char* messageEnd;
    };
    // "EMAIL" and "eMail" give the same text, so case does not matter; "sms" and no channel both
    // fall back to the general request.
    const Case cases[] = {
        {0, nullptr, "Password", "Enter password that opens password-protected Login 'Bank'."},
        {1, nullptr, "Kelvanor Master Password", ""},
        {3, u"EMAIL", "One Time Password", "The OTP has been sent to your verified email address."},
        {3, u"eMail", "One Time Password", "The OTP has been sent to your verified email address."},
        {3, u"sms", "One Time Password", "Please submit the One Time Password here."},
        {3, nullptr, "One Time Password", "Please submit the One Time Password here."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Seen seen;
        // Reads the texts and aborts without typing, so the call returns false in each mode.
        m_user->steps = {[&](Window& w) -> std::optional<long> {
            seen.caption = Field(w, "caption").StringValue();
            seen.message = Field(w, "message").StringValue();
            return kModalResponseAbort;
        }};
        // The message is expected to name just 'Bank', so the folder part of the name is dropped.
        // The prompts of the data layer, tested further down, keep the whole path.
        const CQvObjectName bank(u"Folder/Bank", QVTYPE_PASSCARD, QV_OBJ_MODE_DEF);
        const CStringW channel = c.channel != nullptr ? CStringW(c.channel) : CStringW();
        CStringW typed;
        EXPECT_FALSE(PasswordRequestController::doModalWithParent(nullptr, c.mode, c.mode == 0 ? &bank : nullptr, typed,
                                                                  c.channel != nullptr ? &channel : nullptr));
        EXPECT_EQ(seen.caption, c.caption);
        const std::string end = c.messageEnd;
        // The size is compared first, because the subtraction would wrap round for a message
        // shorter than the expected end. An empty end, as in mode 1, accepts any message.
        EXPECT_TRUE(seen.message.size() >= end.size() &&
                    seen.message.compare(seen.message.size() - end.size(), end.size(), end) == 0)
            << seen.message;
        if (c.mode == 3) {
            EXPECT_EQ(seen.message.rfind("The One Time Password (OTP) setting is ON for your account.\nThis setting", 0), 0u);
        }
    }
}

// Two items with different passwords mean that no single master password fits, so accepting one of
// them leads to a second window that offers a common new one.
TEST_F(PasswordPromptTest, MixedMasterPasswordAsksForOneNewPasswordUnlessNested)
{
    WriteItem(u"Bank", kA);
    WriteItem(u"Shop", kB);
    // The first prompt accepts kA (it opens some items); the follow-up comes up with "re-protect other" on.
    Seen first;
    bool otherOn = false;
    std::string followCaption;
    // The second step belongs to the follow-up window: it reads the state of the "reOther" button
    // and the caption, then cancels.
    m_user->steps = {TypeAndOk("Alpha-pass-1", first), [&](Window& w) -> std::optional<long> {
                         auto* other = dynamic_cast<Button*>(FindView(*w.ContentView(), "reOther"));
                         otherOn = other != nullptr && other->State() == kOnState;
                         followCaption = Field(w, "caption").StringValue();
                         Press(w, "cancel");
                         return std::nullopt;
                     }};
    CStringW typed;
    // The first prompt still succeeds with kA although its follow-up was cancelled.
    EXPECT_TRUE(PasswordRequestController::doModalWithParent(nullptr, 1, nullptr, typed));
    EXPECT_EQ(typed, kA);
    ASSERT_EQ(m_user->titles.size(), 2u);
    EXPECT_TRUE(otherOn);
    EXPECT_EQ(followCaption, "Kelvanor Master Password was changed from another computer.");
    // The follow-up asks for a new password and could have taken the sync flag; after the cancel
    // it must be free again.
    EXPECT_EQ(QvGetSyncBusy(), 0);

    // Opened by another prompt, the same answer opens no follow-up.
    m_user->titles.clear();
    Seen nested;
    m_user->steps = {TypeAndOk("Alpha-pass-1", nested)};
    // The true in seventh place marks the prompt as nested. Both items are still there, so this
    // argument is what keeps the number of windows at one.
    EXPECT_TRUE(PasswordRequestController::doModalWithParent(nullptr, 1, nullptr, typed, nullptr, nullptr, true, nullptr));
    EXPECT_EQ(m_user->titles.size(), 1u);
}

// Ends the prompt by its button, by closing the window and by aborting the modal run. The last one
// passes no button action, so giving back the flag cannot depend on the cancel handler.
TEST_F(PasswordPromptTest, SyncFlagIsHeldWhileANewMasterPasswordPromptIsOpenAndClearedHoweverItEnds)
{
    struct Case
    {
        const char* how;
        std::function<std::optional<long>(Window&)> end;
    };
    const Case cases[] = {
        {"cancel", [](Window& w) { Press(w, "cancel"); return std::optional<long>(); }},
        {"close", [](Window& w) { w.PerformClose(); return std::optional<long>(); }},
        {"abort", [](Window&) { return std::optional<long>(kModalResponseAbort); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        signed char during = 0;
        // Reads the flag while the window is up and then lets the case end it.
        m_user->steps = {[&](Window& w) {
            during = QvGetSyncBusy();
            return c.end(w);
        }};
        CStringW typed;
        EXPECT_FALSE(PasswordRequestController::doModalWithParent(nullptr, 2, nullptr, typed));
        EXPECT_EQ(during, 1);
        EXPECT_EQ(QvGetSyncBusy(), 0);
    }

    // While a synchronisation runs the prompt is refused with a box and no window.
    QvSetSyncBusy(1);
    m_user->titles.clear();
    CStringW typed;
    EXPECT_FALSE(PasswordRequestController::doModalWithParent(nullptr, 2, nullptr, typed));
    // No title was recorded, so the refusal comes before a window is run; the one message box is
    // the whole reply.
    EXPECT_TRUE(m_user->titles.empty());
    ASSERT_EQ(m_prompts.m_calls.size(), 1u);
    EXPECT_EQ(m_prompts.m_calls[0].text,
              CStringW(u"Can not set master password while sync is running. Please wait for sync complete."));
    EXPECT_EQ(QvGetSyncBusy(), 1) << "a refused prompt leaves the flag to its owner";
}

// OK gives the flag back and asks for a synchronisation; one that starts
// before the prompt has finished closing keeps its flag.
TEST_F(PasswordPromptTest, ASynchronisationStartedByOkKeepsItsFlagWhenThePromptCloses)
{
    // Starts at -1 so that a step that did not run cannot pass for a cleared flag.
    signed char afterOk = -1;
    m_user->steps = {[&](Window& w) -> std::optional<long> {
        Field(w, "password").SetStringValue("Charlie-pass-3");
        Field(w, "repeat").SetStringValue("Charlie-pass-3");
        Press(w, "ok");
        EXPECT_TRUE(w.IsClosed());
        // Read straight after the click, while the modal call has not returned yet: OK itself
        // gives the flag back, not the clean-up after the window.
        afterOk = QvGetSyncBusy();
        QvSetSyncBusy(1); // the synchronisation asked for takes the flag
        return std::nullopt;
    }};
    CStringW typed;
    EXPECT_TRUE(PasswordRequestController::doModalWithParent(nullptr, 2, nullptr, typed));
    EXPECT_EQ(afterOk, 0);
    // A clean-up that cleared the flag without checking whether the prompt still held it would
    // leave 0 here and cut short the guard of the running synchronisation.
    EXPECT_EQ(QvGetSyncBusy(), 1);
}

TEST_F(PasswordPromptTest, StrengthMeterFollowsTheTypedPassword)
{
    struct Case
    {
        const char* typed;
        const char* text;
    };
    std::vector<std::pair<int, std::string>> seen;
    m_user->steps = {[&](Window& w) -> std::optional<long> {
        auto* strength = dynamic_cast<QVPasswordStrength*>(FindView(*w.ContentView(), "strength"));
        EXPECT_NE(strength, nullptr);
        for (const char* typed : {"", "abc", "correct horse battery staple 42!"}) {
            Field(w, "password").SetStringValue(typed);
            // The text is set by code here, so the step sends the delegate the message that tells
            // it of typing; the meter recomputes on that message.
            Send(Field(w, "password").Delegate(), "controlTextDidChange:");
            seen.emplace_back(strength->strength(), strength->levelDescription->StringValue());
        }
        return kModalResponseAbort;
    }};
    CStringW typed;
    PasswordRequestController::doModalWithParent(nullptr, 2, nullptr, typed);
    ASSERT_EQ(seen.size(), 3u);
    // The ends are fixed: empty text is level 0 and the long phrase level 4. For "abc" the level
    // is left open, and just the match between level and word is checked.
    EXPECT_EQ(seen[0], std::make_pair(0, std::string("Weak")));
    EXPECT_EQ(seen[2].first, 4);
    EXPECT_EQ(seen[2].second, "Excellent");
    // Levels 0 and 1 read "Weak", 2 and 3 "Good", and higher ones "Excellent".
    for (const auto& [level, text] : seen)
        EXPECT_EQ(text, level <= 1 ? "Weak" : level <= 3 ? "Good" : "Excellent");
}

// Enters through the functions the data layer calls instead of the controller. An aborted prompt
// comes back as 2 and an accepted one as 0.
TEST_F(PasswordPromptTest, DataLayerDialogsRunThePrompt)
{
    // No protected item anywhere: saving asks for a new master password.
    std::vector<std::string> captions;
    m_user->steps = {[&](Window& w) -> std::optional<long> {
        captions.push_back(Field(w, "caption").StringValue());
        return kModalResponseAbort;
    }};
    CStringW typed;
    // Gives the null argument the type Window*, which a bare nullptr does not have.
    Window* const noWindow = nullptr;
    EXPECT_EQ(QVGetPasswordModal(CQvObjectName(u"New", QVTYPE_PASSCARD, QV_OBJ_MODE_DEF), typed, noWindow, true), 2);
    // From here on an item is protected, so the next prompt checks the typed password against it
    // instead of asking for a new master password.
    WriteItem(u"Bank", kA);
    Seen seen;
    m_user->steps = {TypeAndOk("Alpha-pass-1", seen)};
    CQvPasswordPromptService service;
    EXPECT_EQ(service.GetPasswordModal(CQvObjectName(u"Bank", QVTYPE_PASSCARD, QV_OBJ_MODE_DEF), typed, nullptr, false),
              0);
    EXPECT_EQ(typed, kA);
    EXPECT_EQ(seen.caption, "Kelvanor Password");
    EXPECT_EQ(seen.message, "The Login 'Bank' is password-protected");

    // The data layer's prompt names each item by its own type.
    struct Case
    {
        int32_t type;
        const char* message;
    };
    const Case cases[] = {{QVTYPE_IDENTITY, "The Identity 'Cards/Me' is password-protected"},
                          {QVTYPE_SAFENOTE, "The Safenote 'Cards/Me' is password-protected"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        Seen shown;
        // No item "Cards/Me" was written, and the prompt accepts "anything" for it; the point of
        // these cases is the wording for the type and the full path in the name.
        m_user->steps = {TypeAndOk("anything", shown)};
        EXPECT_EQ(service.GetPasswordModal(CQvObjectName(u"Cards/Me", c.type, QV_OBJ_MODE_DEF), typed, nullptr, false),
                  0);
        EXPECT_EQ(shown.message, c.message);
    }
    // The first step alone adds to captions, so one entry shows that the aborted request opened a
    // single window.
    ASSERT_EQ(captions.size(), 1u);
    EXPECT_EQ(captions[0], "Set Master Password - Kelvanor");
}

} // namespace

namespace {

// Maps file names to their bytes, so comparing two results finds added, removed and changed files.
// Reading in binary mode keeps the bytes as they are.
std::map<std::string, std::string> FolderBytes(const std::string& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        std::ifstream in(e.path(), std::ios::binary);
        files[e.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return files;
}

// Sets up a recovery folder with a public key and a policy that points to it, then offers a
// mismatched new password and a matching one, comparing the folder's contents after both.
TEST_F(PasswordPromptTest, RecoveryCopyIsWrittenOnlyForAPasswordThatPassedBothChecks)
{
    KV_REQUIRE_PEER(openssl, "openssl");
    std::filesystem::create_directory(Path("recovery"));
    std::string out;
    ASSERT_EQ(kvtest::RunPeer({openssl, "genrsa", "-out", Path("key.pem"), "2048"}, "", out), 0);
    ASSERT_EQ(kvtest::RunPeer({openssl, "rsa", "-in", Path("key.pem"), "-noout", "-modulus"}, "", out), 0);
    std::string modulus;
    // openssl prints "Modulus=" and then hex digits. Starting at 8 skips the label, and each pair
    // becomes one byte, so "C3A1" gives 0xC3 and 0xA1. A 2048-bit key has 512 digits and thus 256
    // bytes.
    for (size_t i = 8; i + 1 < out.size() && out[i] != '\n'; i += 2)
        modulus += char(std::stoi(out.substr(i, 2), nullptr, 16));
    // The parts carry their lengths, low byte first: 00 01 is 256 for the modulus and 03 00 is 3
    // for the exponent 01 00 01, which is 65537. The explicit string sizes are needed because the
    // literals contain zero bytes, at which a plain string would end.
    WriteFile("recovery/pub.qvk", std::string("qvpr/pub/1\0", 11) + std::string("\x00\x01", 2) + modulus +
                                      std::string("\x03\x00", 2) + std::string("\x01\x00\x01", 3));
    WriteFile("policies.json", "{\"HKEY_LOCAL_MACHINE\": {\"Software\": {\"Tandrel Systems\": {\"Kelvanor\": "
                               "{\"Policies\": {\"PasswordRecoveryStorage\": \"" + Path("recovery") + "\"}}}}}}");
    ASSERT_EQ(::chmod(Path("policies.json").c_str(), 0644), 0);
    // The policy file belongs to the user who runs the test, so that user's id is passed along
    // with it; the normal file is put back with id 0 at the end.
    GetSafeRegData().SetPolicyFile(WPath("policies.json"), uint32_t(::geteuid()));
    Refresh();
    // Taken after the key file was written, so the key counts as already there and any difference
    // comes from the prompt.
    const auto before = FolderBytes(Path("recovery"));

    const std::string mistyped = "Delta-pass-X";
    Seen seen;
    m_user->steps = {TypeAndOk("Delta-pass-4", seen, &mistyped)};
    CStringW typed;
    EXPECT_FALSE(PasswordRequestController::doModalWithParent(nullptr, 2, nullptr, typed));
    EXPECT_EQ(seen.error, "Typed passwords do not match.");
    EXPECT_EQ(FolderBytes(Path("recovery")), before) << "a mistyped password is never stored";

    const std::string repeat = "Delta-pass-4";
    m_user->steps = {TypeAndOk("Delta-pass-4", seen, &repeat)};
    EXPECT_TRUE(PasswordRequestController::doModalWithParent(nullptr, 2, nullptr, typed));
    EXPECT_EQ(FolderBytes(Path("recovery")).size(), before.size() + 1) << "the accepted password is";

    // The policy source is shared by the process; left in place, it would point later tests at a
    // file in a folder that is gone.
    GetSafeRegData().SetPolicyFile(kSafeRegPolicyFile, 0);
    Refresh();
}

} // namespace

namespace {

/** What another program of the user reads of the flag (after setting it, with set). */
std::string OtherProgramSees(const std::string& folder, bool set = false)
{
    // The other program writes its answer to a file, which keeps it apart from whatever it prints.
    // An old file is removed first so that a failed run cannot be read as the answer of the run
    // before.
    const std::string outFile = folder + "/peer-out";
    std::filesystem::remove(outFile);
    std::string output;
    // env passes the folder, the role and the option to the program as variables; "set" makes it
    // raise the flag before it reports.
    const int status = kvtest::RunPeer({"/usr/bin/env", "KV_HUB_PEER_FOLDER=" + folder, "KV_HUB_PEER_OUT=" + outFile,
                                        "KV_HUB_PEER_ROLE=sync", std::string("KV_HUB_PEER_OPTIONS=") + (set ? "set" : ""),
                                        KV_HUB_PEER},
                                       "", output);
    std::ifstream in(outFile);
    std::string line;
    std::getline(in, line);
    // A failed run gives "exit" and its status, which cannot equal "busy=0" or "busy=1", so the
    // comparison fails with the reason in view.
    return status == 0 ? line : "exit " + std::to_string(status);
}

TEST_F(PasswordPromptTest, AnotherProgramSeesTheSyncFlagOnlyWhileTheNewMasterPasswordPromptIsOpen)
{
    // The segment of this test's runtime folder, which the other program attaches too.
    MacSharedMemory::sharedInstance().disconnectSharedData();
    MacSharedMemory memory(kSharedMemoryVersion);
    // Without an attached segment the flag would not reach the other program, and the rest of the
    // test would prove nothing.
    ASSERT_TRUE(QvIsSharedDataAttached());
    // SetUp cleared the flag before this segment was attached, so it is cleared again here.
    QvSetSyncBusy(0);
    struct Case
    {
        const char* how;
        std::function<std::optional<long>(Window&)> end;
    };
    const Case cases[] = {
        {"cancel", [](Window& w) { Press(w, "cancel"); return std::optional<long>(); }},
        {"close", [](Window& w) { w.PerformClose(); return std::optional<long>(); }},
        {"abort", [](Window&) { return std::optional<long>(kModalResponseAbort); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        std::string during;
        // The other program runs from inside the step, while the prompt is still open; asking
        // after the modal call would show just the cleared flag.
        m_user->steps = {[&](Window& w) {
            during = OtherProgramSees(m_root);
            return c.end(w);
        }};
        CStringW typed;
        EXPECT_FALSE(PasswordRequestController::doModalWithParent(nullptr, 2, nullptr, typed));
        EXPECT_EQ(during, "busy=1");
        EXPECT_EQ(OtherProgramSees(m_root), "busy=0");
    }

    // Another program's synchronisation refuses the prompt.
    ASSERT_EQ(OtherProgramSees(m_root, true), "busy=1");
    m_user->titles.clear();
    CStringW typed;
    EXPECT_FALSE(PasswordRequestController::doModalWithParent(nullptr, 2, nullptr, typed));
    EXPECT_TRUE(m_user->titles.empty());
    ASSERT_EQ(m_prompts.m_calls.size(), 1u);
    EXPECT_EQ(m_prompts.m_calls[0].level, QVB_ERROR);
    // The refusal must not clear a flag that belongs to someone else.
    EXPECT_EQ(OtherProgramSees(m_root), "busy=1");
    // Done here while memory is still attached, because TearDown runs after it has gone out of
    // scope.
    QvSetSyncBusy(0);
}

} // namespace
