#pragma once
// The editor's main window on the GTK realisation as the display and
// accessibility tests open it: built in this process as the application
// builds it, over a data folder of the test's own, with a test document
// pane that opens only once the session holds a password.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "../CommandBarEntries.h"
#include "EditorFrame.h"
#include "GtkFixture.h"
#include "QVSettings.h"
#include "QvSharedData.h"
#include "QvStringTable.h"
#include "support/SettingsHub.h"
#include "zot-utf.h"

namespace kvtest::editor {

using namespace platform::ui;
using Item = CQvEditorItem;

inline std::string Utf8Of(const CStringW& text)
{
    return QvUnicodeToUtf8(text).GetString();
}

/** The password the session holds: the master password, or else the one typed for an item. */
inline CStringW SessionPassword()
{
    const CStringW master = g_pSharedData->GetMasterPassword();
    return master.IsEmpty() ? g_pSharedData->GetCurrentPassword() : master;
}

/** A document that opens only once the session holds a password, when told to ask for one. */
class CTestDocumentPane : public CQvDocumentViewPane
{
public:
    explicit CTestDocumentPane(CEditor* editor) : CQvDocumentViewPane(editor) {}

    bool Apply() override { return true; }
    bool Store(CStringW&) override { return true; }
    bool IsLoaded() override { return m_bLoaded; }
    void Unload() override
    {
        CQvDocumentViewPane::Unload();
        m_bLoaded = false;
    }
    bool SetData(CQvDocumentData*) override { return true; }
    bool GetData(CQvDocumentData** data) override
    {
        if (*data)
            (*data)->Destroy();
        *data = new CQvDocumentData();
        return true;
    }
    bool IsUptodate() override { return true; }
    void SetProtection(bool) override {}
    bool GetProtection() override { return false; }
    void SetDualPasswordMode(bool) override {}
    bool GetDualPasswordMode() override { return false; }
    bool CanCopyHome() override { return false; }
    bool CopyHome(const Item&, CStringW&) override { return false; }
    void OnBeforeFillForms() override {}
    void OnDeleteSubItem(const Item&) override {}
    int NeedNavigator() override { return 1; }
    bool OnLoad(const Item&, CStringW& error, bool& passwordNeeded, bool&) override
    {
        passwordNeeded = m_bProtected && SessionPassword().IsEmpty();
        if (passwordNeeded) {
            error = u"Type the master password to open this item";
            return false;
        }
        m_bLoaded = true;
        return true;
    }

    /** Like every item editor, the stand-in fills its kind's toolbar when shown (AddBarCommands). */
    void Show() override
    {
        CQvDocumentViewPane::Show();
        if (!m_pEditor || m_pEditor->GetCurrentDocumentPane() != this)
            return;
        if (m_CommandBar.m_arrCommands.GetCount() == 0) {
            m_CommandBar.UIBeginPopupMenu(101, -1, 0x100002, 0x200000);
            AddBarCommands(m_CommandBar);
            m_CommandBar.UIEndPopupMenu();
        }
        FillUpCommandBar();
    }

    bool m_bLoaded = false;
    bool m_bProtected = false;

protected:
    /** The toolbar's commands, into its open pop-up: the search field at the right. */
    virtual void AddBarCommands(CZotUICommandSet& bar)
    {
        bar.UIAddFlexibleSpace();
        bar.UIAddCommand(61000).m_nParent = bar.m_nCurrentPopup;
    }
};

/** The data folder and hub of the programs, kept by the GTK fixture beside its own. */
class DataFolder : public kvtest::SettingsHubTest
{
public:
    void Start() { SetUp(); }
    void Stop() { TearDown(); }
    void TestBody() override {}
    CQvScriptedPrompts& Prompts() { return m_prompts; }
};

/** Where a toolkit element's views stand in the window's base coordinates. */
inline Rect InWindow(IZotUIElement* e)
{
    const ZotNSView view = e->GetNativeInterface()->GetView();
    return view->ConvertRectToView(view->Bounds(), nullptr);
}

inline View* ViewOf(IZotUIElement* e)
{
    return e->GetNativeInterface()->GetView().get();
}

class EditorWindowTest : public kvtest::GtkTest
{
protected:
    void SetUp() override
    {
        GtkTest::SetUp();
        if (HasFatalFailure())
            return;
        m_data.Start();
        QvInitStringTable();
        m_before = CEditor::SetDocumentPaneMaker(
            [](CEditor* editor, CEditor::EnDocumentKind) { return std::make_unique<CTestDocumentPane>(editor); });
    }
    void TearDown() override
    {
        if (m_editor && m_editor->GetWindow())
            m_editor->GetWindow()->Close();
        m_editor.reset();
        CEditor::SetDocumentPaneMaker(m_before);
        m_data.Stop();
        GtkTest::TearDown();
    }

    /** The window as the application opens it: made, at the home item, shown and painted. */
    CEditor& Open()
    {
        m_editor = std::make_unique<CEditor>(false);
        EXPECT_TRUE(m_editor->Create(nullptr));
        m_editor->Init(Item::Home(), false, CStringW());
        Window& w = *m_editor->GetWindow();
        const Rect screen = app().Screens().front().visibleFrame;
        w.SetFrameTopLeftPoint({screen.MinX() + 20, screen.MaxY() - 20});
        m_editor->ShowWindow();
        ShowAndWait(w);
        return *m_editor;
    }
    /** Shows a protected item that is there in the data folder (the reload looks for it). */
    void ShowProtected()
    {
        const CStringW path = g_Settings.GetFullPathWExt(CQvObjectName(u"locked", QVTYPE_SAFENOTE, QV_OBJ_MODE_DEF));
        FILE* f = std::fopen(Utf8Of(path).c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("x", f);
        std::fclose(f);
        g_Settings.SetKelvanorTimeStamp();
        g_Settings.EnsureUptodate();
        Notes().m_bProtected = true;
        m_editor->ShowItem(Item(CQvObjectName(u"locked", QVTYPE_SAFENOTE, QV_OBJ_MODE_DEF)));
    }
    CTestDocumentPane& Notes() { return *static_cast<CTestDocumentPane*>(m_editor->SafenoteEditor()); }
    Window& Win() { return *m_editor->GetWindow(); }

    /** Waits until the window has painted what the model now shows. */
    void Settle()
    {
        const int painted = realiser().PaintCount(Win());
        Win().Display();
        // A repaint comes within milliseconds on a quiet machine; the bound is for
        // a loaded one running sanitised builds side by side.
        RunUntil([&] { return realiser().PaintCount(Win()) > painted; }, std::chrono::seconds(20));
        RunFor(std::chrono::milliseconds(150));
        realiser().Sync();
    }
    void Keys(std::vector<std::string> keys)
    {
        keys.insert(keys.begin(), {"key", "--delay", "40"});
        Xdotool(keys);
    }

    DataFolder m_data;
    CEditor::DocumentPaneMaker m_before;
    std::unique_ptr<CEditor> m_editor;
};

} // namespace kvtest::editor
