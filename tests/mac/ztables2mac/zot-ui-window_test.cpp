// Toolkit windows: the size from the tree and the owner's limits, the close
// message, and frames kept in the program's user defaults as python3's json
// reads and writes them.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "MacUserDefaults.h"
#include "MacUtil.h"
#include "NativeTest.h"
#include "support/Peer.h"
#include "support/ScopedEnv.h"
#include "support/ScratchDir.h"
#include "ui/Application.h"
#include "zot-ui-tablepane.h"
#include "zot-ui-window.h"
#include "zot-utf.h"

using namespace platform::ui;
using kvtest::TestNative;

namespace {

// Each test gets a scratch HOME, a fresh shared Application and a frame store built on user
// defaults made after HOME was switched. Make builds a dialog around one child of known preferred
// size, so expected window sizes can be worked out from the numbers passed in. The tests then
// create the window, give it an autosave name, move it and close it, and look for the frame in the
// defaults or in their file. The frame store has to be set before a window is named, because
// naming is the step that ties a window to its saved frame.
class ZotUIWindowTest : public kvtest::ScratchDirTest
{
protected:
    void SetUp() override
    {
        ScratchDirTest::SetUp();
        // The Application is shared by the whole process, so a terminated state or a frame store
        // left by an earlier test would otherwise show up in this one.
        Application::ResetShared();
        ASSERT_EQ(::mkdir(Path("home").c_str(), 0700), 0);
        home = std::make_unique<kvtest::ScopedEnv>("HOME", Path("home").c_str());
        // By the XDG convention this variable overrides HOME/.config, so a value inherited from
        // the session could lead out of the scratch folder.
        config = std::make_unique<kvtest::ScopedEnv>("XDG_CONFIG_HOME", nullptr);
        defaults = std::make_unique<CMacUserDefaults>(u"com.tandrel.kelvanor.test-dialog");
        App().SetFrameStore(std::make_shared<CMacDefaultsFrameStore>(*defaults));
    }
    void TearDown() override
    {
        // The dialog goes first, while the application and its frame store still exist; the
        // application goes before the defaults its store was built on.
        dialog.reset();
        Application::ResetShared();
        defaults.reset();
        config.reset();
        home.reset();
        ScratchDirTest::TearDown();
    }
    /** A dialog whose tree prefers a content of w x h. */
    void Make(int w, int h)
    {
        // On a second call the new dialog is constructed before the old one is destroyed.
        dialog = std::make_unique<CZotUIDialog>();
        CRefCountingPtr<TestNative> child(new TestNative);
        child->preferred = ZotSize(w, h);
        dynamic_cast<CZotUITablePane*>(dialog->element())->Builder().Add(child).Flexy().EndLayout();
        // The hosting view exists before Create makes a window, so the layout can run here and the
        // size calculation can be tested without any window.
        dialog->HostingView()->UpdateLayout();
    }
    std::string FilePath() const { return QvUnicodeToUtf8(defaults->GetFilePath()).GetString(); }

    std::unique_ptr<kvtest::ScopedEnv> home, config;
    std::unique_ptr<CMacUserDefaults> defaults;
    std::unique_ptr<CZotUIDialog> dialog;
};

} // namespace

TEST_F(ZotUIWindowTest, WindowSizeFollowsTheTreeWithinTheInitialLimits)
{
    // The height a frame adds to its content, measured rather than written as a number.
    const double bar = Window::FrameRectForContentRect(Rect(0, 0, 10, 10), CZotUIDialog::kStyleMask).size.height - 10;
    struct Case
    {
        const char* name;
        int w, h, maxW, maxH;
        Size expected;
    };
    // The limits apply to the frame, not to the content. In the second case 900 lies between 850
    // and 1024 and stays, while 700 plus the bar is cut to 500; in the third both sizes exceed the
    // minimum and nothing cuts them.
    const Case cases[] = {
        {"below the minimum", 100, 100, 1024, 500, Size(850, 500)},
        {"above the maximum height", 900, 700, 1024, 500, Size(900, 500)},
        {"a maximum of 0 does not limit", 1200, 700, 0, 0, Size(1200, 700 + bar)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Make(c.w, c.h);
        dialog->SetInitialSizeMin(850, 500);
        dialog->SetInitialSizeMax(c.maxW, c.maxH);
        const ZotSize size = dialog->CalculateWindowSize(CZotUIDialog::kStyleMask);
        EXPECT_EQ(size.Width(), int(c.expected.width));
        EXPECT_EQ(size.Height(), int(c.expected.height));
    }
}

TEST_F(ZotUIWindowTest, CreateSizesTheWindowAndSetsItsLimits)
{
    Make(300, 200);
    dialog->SetHasMinSize(true);
    dialog->SetHasMaxSize(true);
    dialog->SetInitialSizeMin(850, 500);
    dialog->SetInitialSizeMax(1024, 500);
    ASSERT_TRUE(dialog->Create(nullptr));
    Window* w = dialog->GetWindow();
    EXPECT_EQ(w->StyleMask(), 15u);
    EXPECT_EQ(w->Frame().size, Size(850, 500));
    EXPECT_EQ(w->ContentView(), dialog->HostingView().get());
    const Rect content = Window::ContentRectForFrameRect(w->Frame(), 15);
    EXPECT_EQ(dialog->HostingView()->Frame().size, content.size);
    // The tree follows the content view.
    const auto* root = dialog->element();
    EXPECT_EQ(const_cast<IZotUIElement*>(root)->GetPosition().Width(), int(content.size.width));
    // Both limits come from the tree's 300 x 200 content plus the frame, not from the initial
    // limits. The window still opens at 850 x 500, so its first size is not held to MaxSize.
    EXPECT_EQ(w->MinSize(), Window::FrameRectForContentRect(Rect(0, 0, 300, 200), 15).size);
    EXPECT_EQ(w->MaxSize(), Window::FrameRectForContentRect(Rect(0, 0, 300, 200), 15).size);
}

TEST_F(ZotUIWindowTest, OnlyTheCloseMessageClosesSavesAndEnds)
{
    Make(300, 200);
    ASSERT_TRUE(dialog->Create(nullptr));
    dialog->SetFrameAutosaveName(u"Main");
    dialog->ShowWindow();
    dialog->GetWindow()->SetFrame(Rect(40, 60, 900, 520));
    // A message other than the close message returns false and must leave both the window and the
    // application running.
    EXPECT_FALSE(dialog->PostMessage(15));
    ASSERT_NE(dialog->GetWindow(), nullptr);
    EXPECT_FALSE(App().IsTerminated());

    EXPECT_TRUE(dialog->PostMessage(CZotUIDialog::kMessageClose));
    EXPECT_EQ(dialog->GetWindow(), nullptr);
    EXPECT_TRUE(App().IsTerminated());
    const CStringA saved = QvUnicodeToUtf8(defaults->GetString(u"NSWindow Frame Main", CStringW()));
    // rfind with position 0 tests for a prefix: the origin and size must match, while the numbers
    // after them stay unchecked.
    EXPECT_EQ(std::string(saved.GetString()).rfind("40 60 900 520 ", 0), 0u) << saved.GetString();
}

TEST_F(ZotUIWindowTest, LoadFrameSizeNeedsANameAndASavedFrame)
{
    Make(300, 200);
    EXPECT_FALSE(dialog->LoadFrameSize()); // no window yet
    ASSERT_TRUE(dialog->Create(nullptr));
    EXPECT_FALSE(dialog->LoadFrameSize()); // no name
    // Named while no store could keep a frame: the defaults have none for it.
    App().SetFrameStore(nullptr);
    dialog->SetFrameAutosaveName(u"Main");
    // With the store back, the false below can only come from the missing entry, not from a
    // missing store.
    App().SetFrameStore(std::make_shared<CMacDefaultsFrameStore>(*defaults));
    EXPECT_FALSE(dialog->LoadFrameSize());
    EXPECT_FALSE(defaults->HasKey(u"NSWindow Frame Main"));
}

TEST_F(ZotUIWindowTest, FramesInTheDefaultsFileAsPython3ReadsAndWritesThem)
{
    KV_REQUIRE_PYTHON_MODULE(python, "json");
    Make(300, 200);
    ASSERT_TRUE(dialog->Create(nullptr));
    dialog->SetFrameAutosaveName(u"Main");
    dialog->GetWindow()->SetFrame(Rect(40, 60, 900, 520));
    dialog->DestroyWindow();
    ZotTermErr err;
    CStringW errText;
    // python3 opens the file itself, so the frame must have been written out before the script
    // runs.
    ASSERT_TRUE(defaults->Synchronize(err, errText)) << QvUnicodeToUtf8(errText).GetString();

    std::string out;
    ASSERT_EQ(kvtest::RunPython("import json,sys\n"
                                "d=json.load(open(sys.stdin.readline().strip()))\n"
                                "print(d['NSWindow Frame Main'].split()[:4])\n",
                                FilePath() + "\n", out),
              0);
    EXPECT_EQ(out, "['40', '60', '900', '520']\n");

    // A new window of that name takes the frame; one python3 wrote is what LoadFrameSize restores.
    Make(300, 200);
    ASSERT_TRUE(dialog->Create(nullptr));
    dialog->SetFrameAutosaveName(u"Main");
    EXPECT_EQ(dialog->GetWindow()->Frame(), Rect(40, 60, 900, 520));

    // Only the one entry is changed; the rest of the file is written back as it was read.
    ASSERT_EQ(kvtest::RunPython("import json,sys\n"
                                "p=sys.stdin.readline().strip()\n"
                                "d=json.load(open(p))\n"
                                "d['NSWindow Frame Main']='120 80 1000 600 0 0 1440 878'\n"
                                "json.dump(d,open(p,'w'))\n",
                                FilePath() + "\n", out),
              0);
    // The defaults object still holds the frame saved earlier, 40 60 900 520, until Load reads
    // python3's version from the file.
    ASSERT_TRUE(defaults->Load(err, errText)) << QvUnicodeToUtf8(errText).GetString();
    EXPECT_TRUE(dialog->LoadFrameSize());
    EXPECT_EQ(dialog->GetWindow()->Frame(), Rect(120, 80, 1000, 600));
}
