/*
 * Tests the password generator panel through its controls, as a user would work it, and checks the
 * shown password, the settings file, the clipboard and the history in shared data. Each test loads
 * a panel with Open, which already proposes a password, then clicks, types or calls generate and
 * compares the field with passwordsArray or g_pSharedData. Setting a control's value in code is
 * followed by an explicit generate where a new password is wanted, while clicks, steps and typed
 * keys regenerate by themselves. The history outlives a panel, so it is cleared before each test.
 */
#include "PasswordGenerator.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

#include "LoginMenuFixture.h"
#include "QVPasswordStrength.h"
#include "QVSettings.h"
#include "QvSharedData.h"
#include "qv-options.h"
#include "zot-path.h"
#include "support/Child.h"
#include "support/Peer.h"
#include "paths/UserFolders.h"
#include "ui/Pasteboard.h"
#include "zot-utf.h"

using namespace platform::ui;

namespace {

std::string Utf8(const CStringW& s)
{
    return QvUnicodeToUtf8(s).GetString();
}

class PasswordGeneratorTest : public kvtest::LoginMenuTest
{
protected:
    void SetUp() override
    {
        kvtest::LoginMenuTest::SetUp();
        // A fatal assertion leaves just the function it stands in, so the base SetUp returns here
        // even after failing and the shared data must not be used then.
        if (HasFatalFailure())
            return;
        g_pSharedData->ClearGenPasswords();
    }
    void TearDown() override
    {
        // The panel goes first, while the windows and the data folder of the base fixture still
        // exist.
        m_generator.reset();
        kvtest::LoginMenuTest::TearDown();
    }
    // The returned reference is valid until m_generator is reset or Open is called again, since
    // the fixture holds the panel.
    PasswordGenerator& Open()
    {
        ZotTermErr err;
        CStringW errText;
        m_generator = PasswordGenerator::load(CStringW(), err, errText);
        EXPECT_TRUE(m_generator) << Utf8(errText);
        return *m_generator;
    }
    std::string SettingsPath() const { return Utf8(PasswordGenerator::settingsPath()); }
    void WriteSettings(const std::string& text)
    {
        std::string error;
        // The folder is made first because an output stream creates a file but no directories. The
        // stream is a temporary, so the text is flushed and closed before the caller loads a
        // panel.
        ASSERT_TRUE(platform::MakeFolders(QVMacSettings::userAppDataPath(), error)) << error;
        std::ofstream(SettingsPath()) << text;
    }
    static std::string Plist(const std::string& entries)
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n" + entries +
               "</dict>\n</plist>\n";
    }
    /** Types text into a field as the keyboard would. */
    static void Type(TextField& field, const std::string& text)
    {
        // The field must already be in a window. Selecting all makes the first key replace the old
        // text, and each character is sent as its own key event, so the panel reacts after every
        // one. An empty text sends no key and leaves the field's content unchanged.
        Window& w = *field.GetWindow();
        w.MakeFirstResponder(&field);
        if (FieldEditor* editor = field.CurrentEditor())
            editor->SelectAll();
        for (char c : text)
            w.SendEvent(Event::Key(EventType::KeyDown, &w, std::string(1, c)));
    }
    static std::string History(PasswordGenerator& g)
    {
        std::string out;
        for (const std::string& p : g.passwordsArray)
            out += (out.empty() ? "" : ",") + p;
        return out;
    }

    std::shared_ptr<PasswordGenerator> m_generator;
};

TEST_F(PasswordGeneratorTest, OpeningProposesAPasswordFromTheInterfaceDefaults)
{
    PasswordGenerator& g = Open();
    const std::string shown = g.passwordsList->StringValue();
    EXPECT_EQ(shown.size(), 12u);
    // The first password goes to the shared history; the list shows it from the next generation.
    EXPECT_EQ(Utf8(g_pSharedData->GetGenPassword(0)), shown);
    // The second generation moves the first password from the front of the list to index 1.
    g.generate();
    ASSERT_GE(g.passwordsArray.size(), 2u);
    EXPECT_EQ(g.passwordsArray[0], g.passwordsList->StringValue());
    EXPECT_EQ(g.passwordsArray[1], shown);
    // The panel takes the keyboard without becoming the main window.
    EXPECT_EQ(g.window()->StyleMask(), unsigned(kWindowNonactivatingPanel));
    EXPECT_TRUE(g.window()->CanBecomeKeyWindow());
    EXPECT_FALSE(g.window()->CanBecomeMainWindow());
    EXPECT_TRUE(g.digitMinimumNumber->IsEnabled()) << "digits on: the minimum is editable";
    EXPECT_FALSE(g.textSpecial->IsEnabled()) << "special characters off";
}

TEST_F(PasswordGeneratorTest, SettingsAreWrittenOnCloseAndReadByPlistlib)
{
    PasswordGenerator& g = Open();
    g.includeTextSpecial->PerformClick();
    // These characters are markup in XML, so reading them back unchanged shows that they were
    // escaped in the file.
    g.textSpecial->SetStringValue("<&>");
    g.numberOfCharacters->SetIntValue(20);
    g.closeNow();

    struct stat st;
    ASSERT_EQ(::stat(SettingsPath().c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: reading and writing for the
    // owner, nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    KV_REQUIRE_PEER(python, "python3");
    std::string line;
    // A separate plist reader checks the file, so an error shared by the panel's own writer and
    // reader would still show. It prints the type with each value, which tells the number 20 from
    // the text '20'. Keys sort by character code, hence includeAZ before includeTextSpecial before
    // includeaz.
    ASSERT_EQ(kvtest::RunPeer({python, "-c",
                               "import plistlib,sys\n"
                               "d=plistlib.load(open(sys.argv[1],'rb'))\n"
                               "print(','.join('%s=%s:%r'%(k,type(v).__name__,v) for k,v in sorted(d.items())))\n",
                               SettingsPath()},
                              "", line),
              0);
    EXPECT_EQ(line,
              "copyPasswordToClipboard=int:0,digitMinimumNumber=int:2,excludeSimularCharacters=int:0,"
              "hexadecimal09AF=int:0,include09=int:1,includeAZ=int:1,includeTextSpecial=int:1,includeaz=int:1,"
              "numberOfCharacters=int:20,textSpecial=str:'<&>'\n");
}

TEST_F(PasswordGeneratorTest, StoredSettingsApplyOverTheInterfaceFile)
{
    struct Case
    {
        const char* name;
        std::string file;
        long length, minDigits;
        bool hex;
    };
    // The expected 12 and 2 are the interface defaults, so a rejected file must leave both. The
    // rejected files carry the length 30, which would show if any part of them were applied. The
    // overlong one is well formed and padded with 70000 spaces, so its size alone is the reason to
    // refuse it.
    const Case cases[] = {
        {"a missing key keeps the interface value", Plist("<key>hexadecimal09AF</key><integer>1</integer>\n"), 12, 2,
         true},
        {"numbers are clamped to the steppers' limits",
         Plist("<key>numberOfCharacters</key><integer>99999</integer>\n"
               "<key>digitMinimumNumber</key><integer>-4</integer>\n"),
         512, 0, false},
        {"a malformed file counts as missing", "<plist><dict><key>numberOfCharacters</key><integer>30", 12, 2, false},
        {"a value of the wrong kind is not taken", Plist("<key>numberOfCharacters</key><string>30</string>\n"), 12, 2,
         false},
        {"an overlong file counts as missing",
         Plist("<key>numberOfCharacters</key><integer>30</integer>\n" + std::string(70000, ' ')), 12, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteSettings(c.file);
        PasswordGenerator& g = Open();
        EXPECT_EQ(g.numberOfCharacters->IntValue(), c.length);
        EXPECT_EQ(g.numberOfCharacterstepper->IntValue(), c.length);
        EXPECT_EQ(g.digitMinimumNumber->IntValue(), c.minDigits);
        EXPECT_EQ(g.hexadecimal09AF->State() == kOnState, c.hex);
        // The stored length must also reach the password proposed on opening, not just the field
        // and its stepper: 99999 gives 512 characters.
        EXPECT_EQ(g.passwordsList->StringValue().size(), std::size_t(c.length));
        // With the hexadecimal box on the class boxes and the minimum are off.
        EXPECT_EQ(g.includeAZ->IsEnabled(), !c.hex);
        EXPECT_EQ(g.digitMinimumNumberStepper->IsEnabled(), !c.hex);
        // Frees this case's panel before the next file is written, so no two panels are open over
        // the same settings.
        m_generator.reset();
    }
}

TEST_F(PasswordGeneratorTest, StepperClickAndTypingRegenerate)
{
    PasswordGenerator& g = Open();
    const std::string before = g.passwordsList->StringValue();
    g.numberOfCharacterstepper->StepUp();
    EXPECT_EQ(g.numberOfCharacters->IntValue(), 13);
    const std::string stepped = g.passwordsList->StringValue();
    EXPECT_EQ(stepped.size(), 13u);
    // This cannot fail by chance, as the lengths 12 and 13 already differ.
    EXPECT_NE(stepped, before);
    EXPECT_EQ(g.passwordsArray.front(), stepped) << "the history follows";

    Type(*g.numberOfCharacters, "7");
    EXPECT_EQ(g.passwordsList->StringValue().size(), 7u);
    EXPECT_EQ(g.numberOfCharacterstepper->IntValue(), 7) << "the stepper follows the typed number";

    // The strength follows a typed password.
    Type(*g.passwordsList, "aaa");
    EXPECT_EQ(g.passwordStrength->levelDescription->StringValue(), "Weak");
}

TEST_F(PasswordGeneratorTest, StrengthTextFollowsTheIndicatorsLevels)
{
    PasswordGenerator& g = Open();
    const LevelIndicator& indicator = *g.passwordStrength->levelIndicator;
    EXPECT_EQ(indicator.CriticalValue(), 1);
    EXPECT_EQ(indicator.WarningValue(), 3);
    std::set<std::string> texts;
    for (const char* typed : {"", "abc", "Summer2020", "correct horse battery staple 42!"}) {
        SCOPED_TRACE(typed);
        Type(*g.passwordsList, typed);
        // Typing an empty text sends no key, so the field is cleared and the strength recalculated
        // by hand.
        if (*typed == '\0') {
            g.passwordsList->SetStringValue("");
            g.calculateBitStrength();
        }
        const int level = g.passwordStrength->strength();
        const std::string text = g.passwordStrength->levelDescription->StringValue();
        // The indicator's two thresholds split the scale: level 1 is still Weak, 2 and 3 are Good,
        // and 4 is Excellent.
        EXPECT_EQ(text, level <= 1 ? "Weak" : level <= 3 ? "Good" : "Excellent") << level;
        texts.insert(text);
    }
    // None of the four samples lands on Good, so a changed sample or scale may alter this set.
    EXPECT_EQ(texts, (std::set<std::string>{"Weak", "Excellent"})) << "both ends of the scale are reached";
}

TEST_F(PasswordGeneratorTest, LookAlikeBoxNeedsTheOption)
{
    PasswordGenerator& g = Open();
    // With hexadecimal digits as the alphabet, 0 and 1 are the characters that the exclusion
    // removes, which leaves 14 of 16. The look-alike box stays on in both cases, so the stored
    // option alone makes the difference.
    g.hexadecimal09AF->PerformClick();
    g.excludeSimularCharacters->SetState(kOnState);
    g.numberOfCharacters->SetIntValue(200);
    struct Case
    {
        const char* name;
        bool option;
        const char* allowed;
    };
    for (const Case& c : {Case{"option off", false, "0123456789ABCDEF"}, Case{"option on", true, "23456789ABCDEF"}}) {
        SCOPED_TRACE(c.name);
        CQvDataOptions options;
        options.SetValue("[OPTIONS]", "PassGenExcludeSimilar", c.option ? 1 : 0);
        CStringW err;
        ASSERT_TRUE(QvStoreOptionsToFile(ZotConcatFilePath(m_folder, u"options.qvo"), options, err));
        Refresh();
        // Confirms that the refreshed settings carry the option before any password is judged by
        // it.
        ASSERT_EQ(g_Settings.GetPassGenExcludeSimilar(), c.option);
        bool sawZeroOrOne = false;
        // Five rounds of 200 characters give 1000 draws. With an even choice among 16 digits,
        // missing both 0 and 1 every time has a chance of (14/16)^1000, which is practically nil.
        for (int round = 0; round < 5; ++round) {
            g.generate();
            for (char ch : g.passwordsList->StringValue()) {
                ASSERT_NE(std::string(c.allowed).find(ch), std::string::npos) << ch;
                sawZeroOrOne |= ch == '0' || ch == '1';
            }
        }
        EXPECT_EQ(sawZeroOrOne, !c.option);
    }
}

TEST_F(PasswordGeneratorTest, EmptyClassesGenerateNothing)
{
    PasswordGenerator& g = Open();
    g.include09->PerformClick();
    g.includeAZ->PerformClick();
    // Lower case is the one class left here, and this is its last password. Switching it off too
    // must leave the field as it is.
    const std::string shown = g.passwordsList->StringValue();
    g.includeaz->PerformClick();
    EXPECT_EQ(g.passwordsList->StringValue(), shown) << "no class";
    EXPECT_FALSE(g.digitMinimumNumber->IsEnabled());
    // The list is emptied before the click because the click itself generates.
    g.textSpecial->SetStringValue("");
    g.includeTextSpecial->PerformClick();
    EXPECT_EQ(g.passwordsList->StringValue(), shown) << "only special characters, with an empty list";
    g.textSpecial->SetStringValue("#");
    g.generate();
    // One allowed character at the default length of 12 gives a fully predictable password.
    EXPECT_EQ(g.passwordsList->StringValue(), "############");
}

bool NoRandomBytes(void*, std::size_t)
{
    return false;
}

TEST_F(PasswordGeneratorTest, AFailingRandomSourceGeneratesNothing)
{
    PasswordGenerator& g = Open();
    // Reads the eight entries from the shared data rather than the panel's own list, so an entry
    // stored without being displayed would be noticed.
    auto history = [] {
        std::string out;
        for (int i = 0; i < 8; ++i)
            out += Utf8(g_pSharedData->GetGenPassword(i)) + "\n";
        return out;
    };
    const std::string shown = g.passwordsList->StringValue();
    const std::string kept = history();
    // The random source is set for the whole process, so the earlier one is put back straight
    // after the single call, before the checks and the following tests.
    const CZotPasswordGen::RandomBytes before = CZotPasswordGen::SetRandomSource(&NoRandomBytes);
    g.generate();
    CZotPasswordGen::SetRandomSource(before);
    EXPECT_EQ(g.passwordsList->StringValue(), shown);
    EXPECT_EQ(history(), kept) << "nothing new in the history";
}

TEST_F(PasswordGeneratorTest, HistoryIsSharedBetweenProcesses)
{
    // Another program generates ten passwords; this one sees the newest eight.
    const std::string theirs = kvtest::RunInChild([] { return true; }, [this] {
        PasswordGenerator& g = Open();
        std::string all;
        for (int i = 0; i < 10; ++i) {
            g.generate();
            // Builds the list newest first, the order of the history. A comma can separate the
            // entries because the default classes are letters and digits.
            all = g.passwordsList->StringValue() + (all.empty() ? "" : ",") + all;
        }
        return all;
    });
    std::vector<std::string> expected;
    std::stringstream in(theirs);
    for (std::string p; std::getline(in, p, ',');)
        expected.push_back(p);
    ASSERT_GE(expected.size(), 10u) << theirs;
    // The child's Open also proposed a password that is not in its list, but that one is older
    // than these ten and falls outside the newest eight.
    expected.resize(8);
    PasswordGenerator& g = Open();
    // Opening shows their history and proposes a fresh password, which
    // goes in front of it once the list is refreshed.
    EXPECT_EQ(g.passwordsArray, expected);
    EXPECT_EQ(std::find(expected.begin(), expected.end(), g.passwordsList->StringValue()), expected.end());
    // Reading the history again puts this panel's password at index 0, moves the child's newest
    // from 0 to 1 and pushes out the oldest, so the count stays at 8.
    g.updateHistory();
    EXPECT_EQ(g.passwordsArray.front(), g.passwordsList->StringValue());
    EXPECT_EQ(g.NumberOfItems(*g.passwordsList), 8);
    EXPECT_EQ(g.IndexOfItemWithStringValue(*g.passwordsList, expected[0]), 1);
    EXPECT_EQ(g.IndexOfItemWithStringValue(*g.passwordsList, "absent"), -1);
}

TEST_F(PasswordGeneratorTest, LongPasswordIsShownWholeAndKeptCutInTheHistory)
{
    PasswordGenerator& g = Open();
    g.numberOfCharacters->SetIntValue(600);
    g.generate();
    EXPECT_EQ(g.passwordsList->StringValue().size(), 512u);
    // The field holds 512 characters after clamping 600, while a history entry keeps 511, so just
    // the last one is lost.
    EXPECT_EQ(g.passwordsArray.front(), g.passwordsList->StringValue().substr(0, 511));
}

TEST_F(PasswordGeneratorTest, FillAndCopyUseTheShownPassword)
{
    UseEmbed();
    PasswordGenerator& g = Open();
    g.setPositionView(m_window->ContentView());
    g.fill();
    ASSERT_EQ(m_embed.calls.size(), 1u);
    EXPECT_EQ(m_embed.calls[0].method, "fillPassword");
    // The recording double keeps the password argument of this call in its url member.
    EXPECT_EQ(Utf8(m_embed.calls[0].url), g.passwordsList->StringValue());

    g.copy();
    EXPECT_EQ(Pasteboard::General().StringForType(kStringPboardType), g.passwordsList->StringValue());
    g.copyPasswordToClipboard->PerformClick();
    // A fresh password replaces the one copied by hand above, so the next check cannot pass on the
    // clipboard's old content.
    g.generate();
    EXPECT_EQ(Pasteboard::General().StringForType(kStringPboardType), g.passwordsList->StringValue())
        << "the clipboard box copies each new password";
}

TEST_F(PasswordGeneratorTest, EscapeClosesAndLetsTheKeyThrough)
{
    PasswordGenerator& g = Open();
    g.showAt(m_window->ContentView());
    EXPECT_TRUE(g.window()->IsVisible());
    EXPECT_EQ(g.window()->ParentWindow(), m_window.get());
    // The result is false for both keys, which means the panel does not consume them. Just the
    // second one, Escape with key code 53, closes it.
    EXPECT_FALSE(g.onKeyDown(Event::Key(EventType::KeyDown, g.window(), "a", 0)));
    EXPECT_TRUE(g.window()->IsVisible());
    EXPECT_FALSE(g.onKeyDown(Event::Key(EventType::KeyDown, g.window(), "\x1b", 53)));
    EXPECT_FALSE(g.window()->IsVisible());
    // Closing must also detach the panel from the window that showAt attached it to.
    EXPECT_EQ(g.window()->ParentWindow(), nullptr);
    struct stat st;
    EXPECT_EQ(::stat(SettingsPath().c_str(), &st), 0) << "closing saves the settings";
}

} // namespace
