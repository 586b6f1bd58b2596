#pragma once
// The identity editor on the X server: a main window over a data folder that
// holds one identity, whose items open in the real identity pane (every other
// kind in the test document pane).

#include "EditorWindowFixture.h"
#include "MacEditorIdentityPane.h"

namespace kvtest::editor {

class IdentityWindowTest : public EditorWindowTest
{
protected:
    explicit IdentityWindowTest(const char16_t* name) : m_name(name, QVTYPE_IDENTITY, QV_OBJ_MODE_DEF) {}

    void SetUp() override
    {
        EditorWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        CEditor::SetDocumentPaneMaker([](CEditor* editor, CEditor::EnDocumentKind kind) {
            std::unique_ptr<CQvDocumentViewPane> pane;
            if (kind == CEditor::enDoc_Identity)
                pane = std::make_unique<CQvIdentityViewPane>(editor);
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

    /** Opens the window and shows the identity in the right pane. */
    CQvIdentityViewPane& OpenIdentity()
    {
        Open();
        m_editor->ShowItem(Item(m_name));
        auto* pane = dynamic_cast<CQvIdentityViewPane*>(m_editor->IdentityEditor());
        EXPECT_NE(pane, nullptr);
        EXPECT_EQ(m_editor->GetRightPane(), pane);
        Settle();
        return *pane;
    }

    const CQvObjectName m_name;
};

} // namespace kvtest::editor
