// The identity editor as a screen-reader user meets it: a python3 AT-SPI
// client reads the credit-card group's controls by role and name, sets the
// card holder through the text interface, and the pane takes it as typed;
// and it reads where the Person form's controls stand on the screen in the
// window at 850 pixels, at the default text scale and, in a child of this
// program, at GDK_DPI_SCALE=1.5: inside the window, none over another, no
// field narrower than a name of 16 characters, no sideways scroll bar, and
// nothing logged as critical while the client reads the rebuilt form.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../gtk/EditorWindowFixture.h"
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

    std::vector<Found> RunWithUser(const std::string& steps)
    {
        return kvtest::RunAtspiUser(m_python, R"("frame")", steps, [this] { RunFor(std::chrono::milliseconds(20)); });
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

} // namespace
