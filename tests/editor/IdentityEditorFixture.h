#pragma once
// The identity editor in a headless main window: an identity stored through
// the data model in the hub's data folder, opened in the real identity pane,
// with the prompts answered by a script.

#include <gtest/gtest.h>

#include <memory>

#include "EditorFrame.h"
#include "MacEditorIdentityPane.h"
#include "QvPrompts.h"
#include "QvStringTable.h"
#include "support/SettingsHub.h"
#include "support/ZotPrint.h"

namespace kvtest::editor {

class IdentityEditorTest : public kvtest::SettingsHubTest
{
protected:
    void SetUp() override
    {
        kvtest::SettingsHubTest::SetUp();
        if (HasFatalFailure())
            return;
        QvInitStringTable();
        m_before = CEditor::SetDocumentPaneMaker(CEditor::DocumentPaneMaker());
        m_previousPrompts = QvSetPromptService(&m_prompts);
    }
    void TearDown() override
    {
        m_editor.reset();
        QvSetPromptService(m_previousPrompts);
        CEditor::SetDocumentPaneMaker(m_before);
        kvtest::SettingsHubTest::TearDown();
    }

    /** Stores the identity m_name becomes and opens the window on it. */
    CQvIdentityViewPane& OpenIdentity(const CStringW& name, int32_t mode, const CStringW& country)
    {
        m_name = CQvObjectName(name, QVTYPE_IDENTITY, mode);
        CStringW err;
        EXPECT_TRUE(g_Settings.CreateNewIdentity(m_name, u"anne@example.com", country, u"0", false, true, nullptr,
                                                 err))
            << kvtest::Printable(err);
        Refresh();
        m_editor = std::make_unique<CEditor>(false);
        EXPECT_TRUE(m_editor->Create(nullptr));
        m_editor->Init(CQvEditorItem::Home(), false, CStringW());
        m_editor->ShowWindow();
        m_editor->ShowItem(CQvEditorItem(m_name));
        auto* pane = dynamic_cast<CQvIdentityViewPane*>(m_editor->IdentityEditor());
        EXPECT_TRUE(pane && pane->IsLoaded());
        return *pane;
    }

    CEditor::DocumentPaneMaker m_before;
    std::unique_ptr<CEditor> m_editor;
    CQvScriptedPrompts m_prompts;
    IQvPromptService* m_previousPrompts = nullptr;
    CQvObjectName m_name;
};

} // namespace kvtest::editor
