// The main window's info page over a data folder of the test's own: the
// page chosen for each navigator group and the texts and pictures it shows,
// texts read again on a language change, links that open their category in
// the real navigator, and the action of each page: the go-fill browser,
// started through the real xdg-mime and gio on a recording browser, or a new
// item written into the data folder.

#include "MacEditorInfoPane.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "EditorFrame.h"
#include "MacEditorNavigator.h"
#include "MacResourceManager.h"
#include "MacResources.h"
#include "QVDataProvider.h"
#include "QVSettings.h"
#include "QvStringTable.h"
#include "support/SettingsHub.h"
#include "zot-localize.h"
#include "zot-path.h"
#include "zot-ui-events.h"
#include "zot-ui-image.h"
#include "zot-ui-style.h"
#include "zot-ui-text.h"
#include "zot-utf.h"

namespace {

// Turns the program's 16-bit text into a std::string that gtest can compare with a plain literal
// and print when a check fails. The characters are copied into the result, so it doesn't depend on
// the converted string after the return.
std::string InfoUtf8(const CStringW& text)
{
    return QvUnicodeToUtf8(text).GetString();
}

// A missing element reads as "(none)", so a page without one of its texts fails the comparison
// with a readable value and the run doesn't crash on a null pointer.
std::string InfoText(CZotUIStatic* element)
{
    return element ? InfoUtf8(element->GetText()) : "(none)";
}

// Runs a whole editor window over the hub's data folder. Info() and Nav() hand out references into
// m_editor, so they hold only while that editor lives. Tests drive a page through SetType() and
// Update(), or through Click() on a link, and then read the pane's elements back.
class InfoPaneTest : public kvtest::SettingsHubTest
{
protected:
    void SetUp() override
    {
        kvtest::SettingsHubTest::SetUp();
        // An ASSERT that fails in the base SetUp() only returns from that function, so without
        // this check the window would be built on a half-prepared folder.
        if (HasFatalFailure())
            return;
        QvInitStringTable();
        // The folder is a setting of the whole process. The picture checks need it to find files
        // for the numbered resources, and TearDown() empties it again for the tests that run
        // later.
        MacSetResourcesFolder(XwPathUtf8ToUnicode(KV_SOURCE_DIR "/data/resources"));
        // mkdir() makes one level at a time, so "xdg" has to come before "xdg/applications". The
        // two browser tests put their desktop entries and default handlers here.
        for (const char* folder : {"xdg", "xdg/applications", "config"})
            ::mkdir(Path(folder).c_str(), 0700);
        // The files go in before Refresh() and before the window is built, so that both start from
        // a folder that already holds them.
        for (const char* file : {"data/bank.qvp", "data/news.qvb", "data/diary.qvn"})
            WriteFile(file, "");
        Refresh();
        m_editor = std::make_unique<CEditor>(false);
        // The tests click links and ask which block is visible, so the editor gets its window
        // before Init() puts it on the home item.
        ASSERT_TRUE(m_editor->Create(nullptr));
        m_editor->Init(CQvEditorItem::Home(), false, CStringW());
    }
    void TearDown() override
    {
        // The password lives in data shared by the whole process and would otherwise outlast the
        // item-creating test that sets it.
        g_pSharedData->SetMasterPassword(CStringW());
        // gtest runs TearDown() even when SetUp() gave up early, so both the editor and its window
        // may be missing here.
        if (m_editor && m_editor->GetWindow())
            m_editor->GetWindow()->Close();
        // The editor goes before the base fixture takes down the data folder and settings that the
        // editor works on.
        m_editor.reset();
        MacSetResourcesFolder(CStringW());
        kvtest::SettingsHubTest::TearDown();
    }

    CQvInfoPane& Info() { return m_editor->InfoPane(); }
    CQvNavigatorPane& Nav() { return m_editor->Navigator(); }
    /** The one selected navigator row's content type and mode; (0, 0) for any other selection. */
    std::pair<int, int> SelectedGroup()
    {
        // A wrong selection gives (0, 0), which no expected group equals because their modes are
        // 0x100, 0x101 and 0x200. A click that selected nothing, several rows or an item therefore
        // shows up as a mismatch.
        const std::vector<CQvDataProviderItem*> nodes = Nav().SelectedNodes();
        if (nodes.size() != 1 || !nodes[0]->IsNavigatorGroup())
            return {0, 0};
        return {nodes[0]->m_nContentType, nodes[0]->m_nContentMode};
    }
    static void Click(IZotUIElement* element)
    {
        // ASSERT_NE leaves Click() but not the calling test, so a missing link is reported here
        // and the checks after the click then fail as well.
        ASSERT_NE(element, nullptr);
        // The navigator checks read the result straight after this call, so they rely on the
        // handler having finished when it returns. The browser start is different: it is a process
        // of its own, and Opened() waits for it.
        static_cast<CZotUIElementBase*>(element)->FireSimpleEvent(ZotUIEvent_Click, false);
    }
    /** A recording browser script: each run writes its argument count and arguments to "opened". */
    std::string RecordingBrowser()
    {
        const std::string opened = Path("opened");
        // The script writes to a temporary name and renames it at the end, so Opened(), which
        // polls for the final name, can't read a half-written list. Started with no argument it
        // records the single line "0"; with one address it would record "1" and then the address.
        WriteFile("browser.sh", "#!/bin/sh\n{ printf '%s\\n' \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > \"" +
                                    opened + ".tmp\"\nmv \"" + opened + ".tmp\" \"" + opened + "\"\n");
        EXPECT_EQ(::chmod(Path("browser.sh").c_str(), 0755), 0);
        return Path("browser.sh");
    }
    /** What the recording browser wrote, waiting for it for at most ten seconds; empty when it never ran. */
    std::vector<std::string> Opened()
    {
        // The deadline uses the steady clock, so a change of the system time can neither stretch
        // nor cut the wait.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (::access(Path("opened").c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // If the file never came, the stream fails to open, the loop body never runs and the
        // result is an empty list.
        std::ifstream in(Path("opened"));
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    std::unique_ptr<CEditor> m_editor;
};

TEST_F(InfoPaneTest, EachGroupShowsItsCategoryPageWithTheTextsAndPicturesOfItsRow)
{
    struct Case
    {
        // The category numbers don't follow the order of the table: contacts are 3 and identities
        // are 2. The link test uses the same numbers to pick a home page link.
        int type, mode, category;
        const char* title;
        const char* description;
        const char* howTo;
        const char* tip;
        const char* action;
        int picture, howToPicture;
    };
    // The how-to picture goes with the kind of action: 63018 on the three pages that create an
    // item, 62006 on the two that open a browser.
    const Case cases[] = {
        {1, 0x200, 3, "Contacts", "Use Contacts to store and lookup other people personal data.",
         "How to Create a Contact", "Simply click on add button below navigator when Contacts is selected.",
         "Create New Contact", 209, 63018},
        {1, 0x100, 2, "Identities", "Use Identity as a depositary for all your personal data used in form filling.",
         "How to Create an Identity", "Simply click on add button below navigator when Identities is selected.",
         "Create New Identity", 205, 63018},
        // A query item is a login.
        {2, 0x110, 0, "Logins",
         "Use Logins to store form data that is specific to the web site (User IDs, Passwords, etc).",
         "How to Create a Login",
         "Open a browser, navigate to a website and submit your credentials to create new Login.",
         "Open a new browser", 213, 62006},
        {2, 0x101, 1, "Bookmarks",
         "Use Bookmarks to store web address of the web page that you visited and your comments.",
         "How to Create a Bookmark",
         "Open a browser and click Save button on the Kelvanor toolbar to create new Bookmark.", "Open a new browser",
         217, 62006},
        {3, 0x100, 4, "Safenotes",
         "Use Safenotes to store any text data (anything that Kelvanor could not save into Logins).",
         "How to Create a Safenote", "Simply click on add button below navigator when Safenotes is selected.",
         "Create New SafeNote", 229, 63018},
    };
    CQvInfoPane& info = Info();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        info.SetType(c.type, c.mode);
        // SetType() chooses the category but leaves the visible blocks alone; this call brings the
        // category block and its texts forward.
        info.Update(nullptr, 3, nullptr);
        EXPECT_EQ(info.GetCategory(), c.category);
        EXPECT_TRUE(info.CategoryBlock()->IsVisible());
        EXPECT_FALSE(info.HomeBlock()->IsVisible());
        EXPECT_EQ(InfoText(info.CategoryTitle()), c.title);
        EXPECT_EQ(InfoText(info.OpenLink()), "Open");
        EXPECT_EQ(InfoText(info.Description()), c.description);
        EXPECT_EQ(InfoText(info.HowToTitle()), c.howTo);
        EXPECT_EQ(InfoText(info.HowToTip()), c.tip);
        EXPECT_EQ(InfoText(info.ActionLink()), c.action);
        EXPECT_EQ(info.PictureId(), c.picture);
        EXPECT_EQ(info.HowToPictureId(), c.howToPicture);
        // An id passes two steps: it is translated to a resource name, and that name must then
        // lead to an image file in the resources folder. The first step is an ASSERT because the
        // second has no name to work on without it.
        for (int id : {c.picture, c.howToPicture}) {
            CStringW name, path;
            ASSERT_TRUE(MakeMacResource(unsigned(id), name)) << id;
            EXPECT_TRUE(MacGetResourceImagePath(name, path)) << InfoUtf8(name);
        }
    }
}

TEST_F(InfoPaneTest, TheBackgroundAndTheArrowAreOurOwnPictures)
{
    // No category row names these two ids, so the table test above can't notice when one of their
    // files is gone.
    for (unsigned id : {63016u, 63017u}) {
        CStringW name, path;
        ASSERT_TRUE(MakeMacResource(id, name)) << id;
        EXPECT_TRUE(MacGetResourceImagePath(name, path)) << InfoUtf8(name);
    }
}

TEST_F(InfoPaneTest, TheHomePageOnlyHidesTheCategoryBlockAndFlagsZeroKeepWhatIsShown)
{
    CQvInfoPane& info = Info();
    // The window opened on the home page.
    EXPECT_EQ(info.GetCategory(), CQvInfoPane::enHome);
    EXPECT_TRUE(info.HomeBlock()->IsVisible());
    EXPECT_FALSE(info.CategoryBlock()->IsVisible());

    info.SetType(1, 0x200);
    info.Update(nullptr, 3, nullptr);
    info.SetType(0, 0x100);
    // The category is already home although Update() has not been called. What the checks below
    // read is still what the contacts page put there.
    EXPECT_EQ(info.GetCategory(), CQvInfoPane::enHome);
    // The contacts row stays in the hidden block.
    EXPECT_EQ(InfoText(info.CategoryTitle()), "Contacts");
    EXPECT_EQ(InfoText(info.ActionLink()), "Create New Contact");
    EXPECT_EQ(info.PictureId(), 209);

    // Texts changed under the page (as another language would) come back from their ids with flags 0 ...
    for (CZotUIStatic* text : {info.CategoryTitle(), info.ActionLink(), info.HowToTip(), info.HomeOpenLink(0)})
        text->SetText(CStringW(u"stale"));
    // The home link is among the stale texts, so the reload has to cover both blocks and not just
    // the visible one.
    info.Update(nullptr, 0, nullptr);
    EXPECT_EQ(InfoText(info.CategoryTitle()), "Contacts");
    EXPECT_EQ(InfoText(info.ActionLink()), "Create New Contact");
    EXPECT_EQ(InfoText(info.HowToTip()), "Simply click on add button below navigator when Contacts is selected.");
    EXPECT_EQ(InfoText(info.HomeOpenLink(0)), "Open");
    // ... which leave the blocks as they were shown.
    EXPECT_TRUE(info.CategoryBlock()->IsVisible());
    // The pane's category is home at this point while the category block still shows: flags 0
    // don't bring the blocks into line with the category.
    EXPECT_FALSE(info.HomeBlock()->IsVisible());
    // Flag 1 shows the home page.
    info.Update(nullptr, 1, nullptr);
    EXPECT_TRUE(info.HomeBlock()->IsVisible());
    EXPECT_FALSE(info.CategoryBlock()->IsVisible());
}

TEST_F(InfoPaneTest, LinksOpenTheirCategoryInTheNavigator)
{
    struct Case { int category; std::pair<int, int> group; };
    // Logins open with mode 0x100, although the table test reaches the same category 0 with an
    // item's mode 0x110. The link leads to the navigator's group and not to the mode last given to
    // SetType().
    const Case cases[] = {{0, {QVTYPE_PASSCARD, 0x100}}, {1, {QVTYPE_PASSCARD, 0x101}},
                          {2, {QVTYPE_IDENTITY, 0x100}}, {3, {QVTYPE_IDENTITY, 0x200}},
                          {4, {QVTYPE_SAFENOTE, 0x100}}};
    CQvInfoPane& info = Info();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.category);
        // From the home page.
        info.SetType(0, 0x100);
        info.Update(nullptr, 1, nullptr);
        // With the tree closed and nothing selected, SelectedGroup() would give (0, 0), so the
        // group found after the click must come from the link.
        Nav().CollapseAll();
        Nav().TreeView()->DeselectAll();
        Click(info.HomeOpenLink(c.category));
        EXPECT_EQ(SelectedGroup(), c.group);
        // The window shows that category's page, whose own link opens the same group again.
        EXPECT_EQ(m_editor->GetRightPane(), &info);
        EXPECT_EQ(info.GetCategory(), c.category);
        // Clearing the selection takes the pane home, as the next test shows, so the page's own
        // link must still open the category whose page was shown last.
        Nav().CollapseAll();
        Nav().TreeView()->DeselectAll();
        Click(info.OpenLink());
        EXPECT_EQ(SelectedGroup(), c.group) << "the page's own link opens its group";
    }
}

TEST_F(InfoPaneTest, AnEmptySelectionAfterACategoryBringsTheHomePageBack)
{
    CQvInfoPane& info = Info();
    Click(info.HomeOpenLink(CQvInfoPane::enSafenotes));
    // Makes sure that the page really was on a category first; otherwise the home page found at
    // the end would prove nothing.
    ASSERT_EQ(info.GetCategory(), CQvInfoPane::enSafenotes);
    ASSERT_TRUE(info.CategoryBlock()->IsVisible());
    // The test calls neither SetType() nor Update() here. The change of selection alone has to
    // reach the window and make it switch the page.
    Nav().TreeView()->DeselectAll();
    EXPECT_EQ(m_editor->GetRightPane(), &info);
    EXPECT_EQ(info.GetCategory(), CQvInfoPane::enHome);
    EXPECT_TRUE(info.HomeBlock()->IsVisible());
    EXPECT_FALSE(info.CategoryBlock()->IsVisible());
}

TEST_F(InfoPaneTest, TheBrowserPagesStartTheGoFillBrowserEvenWhenAnotherIsTheDefault)
{
    const std::string browser = RecordingBrowser();
    // The saved browser is the full path of a script, so the action can start that program
    // directly without asking the desktop.
    ASSERT_TRUE(g_Settings.SetAndSaveLoginBrowser(QvUtf8ToUnicode(browser.c_str())));
    // The desktop's default browser for web addresses is another program.
    WriteFile("xdg/applications/other.desktop",
              "[Desktop Entry]\nType=Application\nName=Other\nExec=/bin/true %u\nMimeType=x-scheme-handler/https;\n");
    // The competing handler runs /bin/true, which records nothing. If it were started instead,
    // Opened() would wait out its ten seconds and return an empty list.
    WriteFile("config/mimeapps.list", "[Default Applications]\nx-scheme-handler/https=other.desktop\n");
    CQvInfoPane& info = Info();
    info.SetType(2, 0x101);
    Click(info.ActionLink());
    EXPECT_EQ(Opened(), std::vector<std::string>{"0"}) << "started on no address";
}

TEST_F(InfoPaneTest, WithoutABrowserOfItsOwnGoFillsBrowserIsTheDesktopsWebBrowser)
{
    const std::string browser = RecordingBrowser();
    // This name leads to no program that can be run here, so the start has to fall back on the
    // desktop's handler for https.
    ASSERT_TRUE(g_Settings.SetAndSaveLoginBrowser(u"com.apple.Safari"));
    // Keeps the answer of xdg-mime independent of the desktop session in which the tests happen to
    // run.
    m_env.Set("DISPLAY", nullptr);
    m_env.Set("XDG_CURRENT_DESKTOP", nullptr);
    // The entry takes an address through %u. Started without one, the placeholder must vanish and
    // not arrive as an empty argument, so the recorded count is "0" and not "1".
    WriteFile("xdg/applications/recorder.desktop", "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" +
                                                       browser + " %u\nMimeType=x-scheme-handler/https;\n");
    WriteFile("config/mimeapps.list", "[Default Applications]\nx-scheme-handler/https=recorder.desktop\n");
    CQvInfoPane& info = Info();
    // The home page's action does nothing.
    info.SetType(0, 0x100);
    EXPECT_TRUE(info.OnAction());
    info.SetType(2, 0x100);
    Click(info.ActionLink());
    EXPECT_EQ(Opened(), std::vector<std::string>{"0"});
}

TEST_F(InfoPaneTest, TheItemPagesCreateANewItemInTheDataFolder)
{
    g_pSharedData->SetMasterPassword(u"Alpha-pass-1");
    struct Case { int type, mode; CQvObjectName made; };
    const Case cases[] = {{1, 0x100, CQvObjectName(u"New Identity", QVTYPE_IDENTITY, 0x100)},
                          {1, 0x200, CQvObjectName(u"New Contact", QVTYPE_IDENTITY, 0x200)},
                          {3, 0x100, CQvObjectName(u"New Safenote", QVTYPE_SAFENOTE, 0x100)}};
    CQvInfoPane& info = Info();
    for (const Case& c : cases) {
        SCOPED_TRACE(InfoUtf8(c.made.m_sName));
        // The item must be absent first, or finding it after the click would not show that the
        // action made it.
        ASSERT_FALSE(g_Settings.DoesObjectExist(c.made));
        // Selecting the category row makes the top of the data folder the current place, which is
        // why the expected names, such as "New Contact", carry no folder.
        ASSERT_TRUE(Nav().FocusItem(CQvEditorItem::Home(), false, c.type, c.mode));
        info.SetType(c.type, c.mode);
        Click(info.ActionLink());
        EXPECT_TRUE(g_Settings.DoesObjectExist(c.made));
        // Checks the file itself too, so that an item known to the settings but not written to
        // disk doesn't pass.
        EXPECT_EQ(::access(InfoUtf8(g_Settings.GetFullPathWExt(c.made)).c_str(), F_OK), 0);
    }
}

} // namespace
