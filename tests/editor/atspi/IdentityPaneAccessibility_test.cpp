// The identity editor as a screen-reader user meets it: a python3 AT-SPI
// client reads the credit-card group's controls by role and name, sets the
// card holder through the text interface, and the pane takes it as typed;
// and it reads where the Person form's controls stand on the screen in the
// window at 850 pixels, at the default text scale and, in a child of this
// program, at GDK_DPI_SCALE=1.5: inside the window, none over another, no
// field narrower than a name of 16 characters, no sideways scroll bar, and
// nothing logged as critical while the client reads the rebuilt form.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "../gtk/EditorWindowFixture.h"
#include "../gtk/LayoutChecks.h"
#include "GtkLogCount.h"
#include "MacEditorIdentityPane.h"
#include "support/AtspiUser.h"
#include "support/Peer.h"

namespace {

using namespace kvtest::editor;
using Found = kvtest::AtspiFound;
using Pane = CQvIdentityViewPane;

class IdentityPaneAccessibilityTest : public EditorWindowTest
{
protected:
    void SetUp() override
    {
        EditorWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        m_python = kvtest::FindPythonWith("gi");
        ASSERT_FALSE(m_python.empty()) << "python3-gi is not installed (scripts/setup installs it)";
        CEditor::SetDocumentPaneMaker([](CEditor* editor, CEditor::EnDocumentKind kind) {
            std::unique_ptr<CQvDocumentViewPane> pane;
            if (kind == CEditor::enDoc_Identity)
                pane = std::make_unique<Pane>(editor);
            else
                pane = std::make_unique<CTestDocumentPane>(editor);
            return pane;
        });
        CStringW err;
        ASSERT_TRUE(g_Settings.CreateNewIdentity(m_name, u"anne@example.com", u"United States", u"0", false, true,
                                                 nullptr, err));
        g_Settings.SetKelvanorTimeStamp();
        g_Settings.EnsureUptodate();
    }

    std::vector<Found> RunWithUser(const std::string& steps, bool whole = true)
    {
        return kvtest::RunAtspiUser(m_python, R"("frame")", steps, [this] { RunFor(std::chrono::milliseconds(20)); },
                                    {}, whole);
    }

    const CQvObjectName m_name{u"Anne Park", QVTYPE_IDENTITY, QV_OBJ_MODE_DEF};
    std::string m_python;
};

TEST_F(IdentityPaneAccessibilityTest, TheFieldsAreNamedByTheirCaptionsAndTakeTextSetThroughTheTextInterface)
{
    Open();
    m_editor->ShowItem(Item(m_name));
    auto* pane = dynamic_cast<Pane*>(m_editor->IdentityEditor());
    ASSERT_NE(pane, nullptr);
    // A group of a few fields keeps the client's reading short (also under the sanitizers).
    pane->SelectGroupInstance(false, u"Credit Card", false, CStringW());
    pane->Update(nullptr, 0x100, nullptr);
    Settle();

    const std::vector<Found> report = RunWithUser(
        R"({"do": "set", "role": "text", "name": "CardHolder Name", "text": "Anne Park"})");
    ASSERT_FALSE(report.empty());
    struct Case
    {
        std::string role, name, text;
    };
    const Case cases[] = {
        {"text", "CardHolder Name", ""},
        {"text", "Card Number 1/4", ""},
        {"text", "Card Number 4/4", ""},
        {"text", "Card Issuing Bank", ""},
        {"combo box", "Card Type", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.role + " " + c.name);
        const Found* f = kvtest::FindAtspiNode(report, "node", c.role, c.name);
        ASSERT_NE(f, nullptr) << "no such node";
        EXPECT_TRUE(f->Has("showing"));
        EXPECT_TRUE(f->Has("enabled"));
        if (!c.text.empty()) {
            EXPECT_EQ(f->text, c.text);
        }
    }
    // What the client set reaches the pane as typing does.
    ASSERT_TRUE(RunUntil([&] {
        for (const auto& info : pane->FieldInfos())
            if (info->m_sFieldName == u"CardHolder Name")
                return info->m_lsCtrl[0]->GetControlText() == u"Anne Park";
        return false;
    })) << "the text set through AT-SPI did not reach the CardHolder Name field";
    EXPECT_TRUE(pane->IsModified());
}

TEST_F(IdentityPaneAccessibilityTest, ThePersonFormStandsInsideTheWindowAsAScreenReaderFindsIt)
{
    Open();
    Win().SetContentSize({850, Win().ContentView()->Frame().Height()});
    m_editor->ShowItem(Item(m_name));
    auto* pane = dynamic_cast<Pane*>(m_editor->IdentityEditor());
    ASSERT_NE(pane, nullptr);
    pane->SelectGroupInstance(false, u"Person", false, CStringW());
    pane->Update(nullptr, 0x100, nullptr);
    Settle();

    // Only the controls under the panel that holds the form are described: a
    // whole reading of the window takes minutes through the bus under the
    // sanitizers.
    GtkLogCount log;
    const std::vector<Found> report = RunWithUser(
        R"({"do": "read", "under": {"role": "panel", "holding": {"role": "text", "name": "First Name"}},)"
        R"( "roles": ["text", "combo box", "push button", "check box", "scroll bar"]})",
        false);
    EXPECT_TRUE(log.heard.empty()) << log.heard.front();
    const Found* window = nullptr;
    for (const Found& f : report)
        if (f.kind == "window")
            window = &f;
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(window->extents.size(), 4u);
    const int left = window->extents[0], right = window->extents[0] + window->extents[2];

    const double sixteen =
        kvtest::PangoTextSize("anne@example.com", platform::ui::Font::LabelFont(12)).width + 8;
    const std::set<std::string> wide{"First Name", "Middle Name",           "Last Name",
                                     "Birth Place", "Driver License Number", "Email"};
    std::vector<PlacedControl> controls;
    std::size_t fields = 0;
    for (const Found& f : report) {
        if (f.kind != "node" || !f.Has("showing") || f.extents.size() != 4 || f.extents[2] <= 0 ||
            f.extents[3] <= 0)
            continue;
        SCOPED_TRACE(f.role + " \"" + f.name + "\"");
        const int x0 = f.extents[0], y0 = f.extents[1], x1 = x0 + f.extents[2], y1 = y0 + f.extents[3];
        EXPECT_FALSE(f.role == "scroll bar" && f.Has("horizontal")) << "the form scrolls sideways";
        if (f.role != "text" && f.role != "combo box" && f.role != "push button" && f.role != "check box")
            continue;
        EXPECT_GE(x0, left) << "the control starts inside the window";
        EXPECT_LE(x1, right) << "the control ends inside the window";
        // The parts of a date or a number are as wide as their own few characters.
        if (f.role == "text" && wide.count(f.name) != 0) {
            ++fields;
            EXPECT_GE(x1 - x0, sixteen) << "the field holds an address of 16 characters";
        }
        controls.push_back({f.role + " \"" + f.name + "\"", double(x0), double(y0), double(x1), double(y1)});
    }
    EXPECT_EQ(fields, wide.size()) << kvtest::DumpAtspiReport(report);
    ExpectNoneOverlap(controls);
}

TEST_F(IdentityPaneAccessibilityTest, ThePersonFormStandsInsideTheWindowAtATextScaleOfOneAndAHalf)
{
    if (AtTextScaleOneAndAHalf())
        return; // the child itself
    RunAtTextScaleOneAndAHalf("IdentityPaneAccessibilityTest.ThePersonFormStandsInsideTheWindowAsAScreenReaderFindsIt");
}

} // namespace
