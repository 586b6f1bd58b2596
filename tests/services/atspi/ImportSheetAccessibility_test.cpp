// The import sheet as a user of assistive technology meets it: the python3
// AT-SPI client reads the sheet (its outline named by the caption above it,
// focused when the sheet opens, its buttons named), the keyboard ticks the
// provider in the focused outline (the tree's cells offer no action that
// reaches the model's rows, so a screen-reader user ticks as any keyboard
// user does: Space on the row), the client reads the tick in the row's
// check cell, and presses Cancel.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "GtkFixture.h"
#include "QVImportController.h"
#include "QVSettings.h"
#include "support/AtspiUser.h"
#include "support/Peer.h"
#include "support/ScopedEnv.h"
#include "zot-utf.h"

namespace {

using namespace platform;
using namespace platform::ui;

// Depth first, the view itself before its subviews, so the first match in tree order wins; null
// when no view has the id. The view still belongs to the tree.
View* FindImportView(View& root, const std::string& id)
{
    if (root.Identifier() == id)
        return &root;
    for (const auto& sub : root.Subviews())
        if (View* found = FindImportView(*sub, id))
            return found;
    return nullptr;
}

class ImportSheetAccessibilityTest : public kvtest::GtkTest
{
protected:
    void SetUp() override
    {
        GtkTest::SetUp();
        m_python = kvtest::FindPythonWith("gi");
        ASSERT_FALSE(m_python.empty()) << "python3-gi is not installed (scripts/setup installs it)";
        char pattern[] = "/tmp/kv-import-atspi-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_folder = pattern;
        m_env.Set("XDG_DATA_HOME", m_folder.c_str());
        m_env.Set("XDG_CONFIG_HOME", m_folder.c_str());
        std::filesystem::create_directories(m_folder + "/data");
        CStringW err;
        // The user data goes to the test's own folder as well, so the sheet neither reads nor
        // changes the data of whoever runs the test.
        ASSERT_TRUE(g_Settings.SetRootUserDataDir(QvUtf8ToUnicode(CStringA((m_folder + "/data").c_str())), err));
    }
    void TearDown() override
    {
        // The windows go first, while the folder they may still use exists.
        GtkTest::TearDown();
        std::filesystem::remove_all(m_folder);
    }
    // Null both before the sheet is shown and after it has ended, so the test waits on it for
    // either.
    Window* Sheet() const
    {
        for (Window* w : App().Windows())
            if (w->IsSheet() && w->IsVisible())
                return w;
        return nullptr;
    }
    /** Runs the client on the sheet with the steps while the loop turns; its report. */
    std::vector<kvtest::AtspiFound> Read(const std::string& steps = {})
    {
        ChildProcess user;
        std::string error;
        EXPECT_TRUE(kvtest::StartAtspiUser(m_python, R"("dialog", "frame")", steps, user, error, "Import")) << error;
        bool ended = true;
        // The client asks this very process about its widgets, so the loop has to keep turning in
        // 20 ms slices; blocking here would leave the client without answers.
        const std::string out = kvtest::FinishAtspiUser(user, [this] { RunFor(std::chrono::milliseconds(20)); }, ended);
        EXPECT_TRUE(ended) << "the AT-SPI client did not end";
        std::vector<kvtest::AtspiFound> report = kvtest::ParseAtspiReport(out);
        for (const kvtest::AtspiFound& f : report)
            EXPECT_NE(f.kind, "error") << f.text;
        return report;
    }
    // The pointer leads into the report passed in, so it is good only while that vector lives
    // unchanged. Assigning a new report ends it, and nodes must be looked up again.
    static const kvtest::AtspiFound* Node(const std::vector<kvtest::AtspiFound>& report, const std::string& role,
                                          const std::string& name)
    {
        auto it = std::find_if(report.begin(), report.end(), [&](const kvtest::AtspiFound& f) {
            return f.kind == "node" && f.role == role && f.name == name;
        });
        return it != report.end() ? &*it : nullptr;
    }

    std::string m_python;
    std::string m_folder;
    kvtest::ScopedEnv m_env;
};

TEST_F(ImportSheetAccessibilityTest, TheOutlineAndButtonsAreNamedAndARowIsTickedFromTheKeyboard)
{
    Window parent(Rect(150, 150, 700, 420), kWindowTitled);
    parent.SetTitle("Import test");
    ShowAndWait(parent);
    ASSERT_TRUE(QVImportController::doModalForWindow(&parent)) << "a sheet answers at once";
    // Existing is not enough: the sheet must have been painted once before the client reads it.
    // The null test comes first because PaintCount needs a window.
    ASSERT_TRUE(RunUntil([&] { return Sheet() != nullptr && realiser().PaintCount(*Sheet()) > 0; }))
        << "the import sheet was not shown and painted";
    Window& sheet = *Sheet();
    auto& import = dynamic_cast<Button&>(*FindImportView(*sheet.ContentView(), "import"));

    std::vector<kvtest::AtspiFound> report = Read();
    const kvtest::AtspiFound* outline = Node(report, "table", "Import from:");
    ASSERT_NE(outline, nullptr) << "the outline is named by its caption";
    EXPECT_TRUE(outline->Has("focused")) << "the outline has the keyboard when the sheet opens";
    struct Case
    {
        const char* name;
        bool enabled;
    };
    // Import stays disabled until a provider is ticked, yet it offers its click action all the
    // same.
    for (const Case& c : {Case{"Import", false}, Case{"Cancel", true}})
    {
        SCOPED_TRACE(c.name);
        const kvtest::AtspiFound* button = Node(report, "push button", c.name);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->Has("enabled"), c.enabled);
        EXPECT_TRUE(button->CanDo("click"));
    }
    // The check cell's text is the state itself: U+2610 is the empty box, U+2611 the ticked one.
    // No cell may show the second yet.
    EXPECT_NE(Node(report, "table cell", "\u2610"), nullptr) << "the provider's row reads unticked";
    EXPECT_EQ(Node(report, "table cell", "\u2611"), nullptr);

    // The key strokes go to whichever window has the keyboard, so the sheet must have it, and know
    // that it has, before Xdotool types.
    ASSERT_TRUE(kvtest::GiveKeyboard(Xid(sheet), [this] { RunFor(std::chrono::milliseconds(20)); }));
    ASSERT_TRUE(RunUntil([&] { return sheet.IsKeyWindow(); })) << "the sheet did not become the key window";
    // Down moves to the provider's row and Space ticks it, 80 ms apart.
    Xdotool({"key", "--delay", "80", "Down", "space"});
    // The button follows the model, so its change shows that the tick arrived there and not just
    // in the drawn cell.
    ASSERT_TRUE(RunUntil([&] { return import.IsEnabled(); })) << "Space ticked the provider";

    // One run does both: the report carries the cells as they were read with the sheet still open,
    // and the step then presses Cancel. The old outline pointer is no longer valid after this
    // assignment.
    report = Read(R"({"do": "click", "name": "Cancel"})");
    EXPECT_NE(Node(report, "table cell", "\u2611"), nullptr) << "the row reads ticked";
    const kvtest::AtspiFound* button = Node(report, "push button", "Import");
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->Has("enabled"));
    // The press only starts the closing, so the loop must turn until the sheet is gone; sheet and
    // import are not to be used from here on.
    EXPECT_TRUE(RunUntil([&] { return Sheet() == nullptr; })) << "Cancel, pressed through AT-SPI, ends the sheet";
}

} // namespace
