#pragma once
// The document half shared by the login and safenote editors: loads the
// item from the data model into a private copy, keeps it while the user
// edits it, writes it back, switches its protection and dual-password mode,
// copies it under another name, tells whether the copy is still in step
// with its file, and takes undo snapshots. The derived panes add the view.

#include "CQvViewPane.h"
#include "QVSettings.h"
#include "zot-ui-button.h"

/** One undo snapshot: the row to focus after a restore and a full copy of the item. */
class CQvPasscardDocData : public CQvDocumentData
{
public:
    CQvPasscardDocData(const CStringW& focusId, const CPasscard& item) : CQvDocumentData(focusId), m_Passcard(item) {}
    CPasscard m_Passcard;
};

class CQvPasscardViewPaneBase : public CQvDocumentViewPane
{
public:
    explicit CQvPasscardViewPaneBase(CEditor* editor);
    ~CQvPasscardViewPaneBase() override;

    // ---- CQvDocument
    void Unload() override;
    bool OnLoad(const CQvEditorItem& item, CStringW& error, bool& passwordNeeded, bool& unused) override;
    /** Writes the copy; an empty address of a login becomes "http://". */
    bool Store(CStringW& error) override;
    bool IsLoaded() override { return IsOpenForEditing(); }
    bool GetData(CQvDocumentData** data) override;
    bool IsUptodate() override;
    void SetProtection(bool protect) override { DoSetProtection(protect); }
    bool GetProtection() override { return m_Passcard.m_bEncrypted != 0; }
    void SetDualPasswordMode(bool dual) override { DoSetDualPasswordMode(dual); }
    bool GetDualPasswordMode() override { return m_Passcard.m_bEncrypted && m_Passcard.m_nKeyScheme == 1; }
    bool CanCopyHome() override;
    bool CopyHome(const CQvEditorItem& target, CStringW& error) override;
    void OnBeforeFillForms() override {}
    void OnDeleteSubItem(const CQvEditorItem&) override {}

    /**
     * Protects (asking for the password to encrypt with) or unprotects the
     * copy; the file changes when the document is stored.
     * @return false when refused (blocking login, policy, cancelled prompt)
     */
    bool DoSetProtection(bool protect);
    bool DoSetDualPasswordMode(bool dual);
    /** The navigator's protected flag (read from the file) and the item's site icon. */
    void OnUpdateItemDispInfo(const CQvEditorItem& item, CQvItemDisplayInfo& info);
    /** The click of the protection button: the main window's Protected command. */
    bool OnClickProtected();

    // ---- commands both editors share
    enum : int
    {
        ID_MenuCommandBar = 101,
        ID_MenuEdit = 103,
        ID_MenuView = 104,
        ID_MenuAction = 105,
        ID_Undo = 57643,
        ID_Redo = 57644,
        ID_Protected = 32826,
        ID_DualPassword = 32829,
        ID_Login = 32802,
        ID_GoFill = 32801,
        ID_GoTo = 32800,
        ID_Email = 33034,
        ID_Save = 35349,
        ID_Search = 61000,
    };
    /** Menu entries: shown and enabled while the pane is active, taken back when it is not. */
    static constexpr unsigned kMenuActivation = 0x100003;
    static constexpr unsigned kMenuDeactivation = 0x200000;
    /**
     * The command bar: the window's common commands, then (with run) Login,
     * Go Fill and Go To and a space, then E-Mail, Save, a flexible space, the
     * search field and a separator.
     */
    void InitCommandBar(bool run);
    /** Hands the command bar to the window once the pane is its document pane. */
    void Show() override;
    void OnUndoCmd();
    void OnRedoCmd();
    void OnDualPasswordCmd();
    /** The window's own commands (run, mail, save) reached through the pane's menus and bar. */
    void OnWindowCommand(int id);

    /** Loaded, decrypted when protected, values loaded, not opened with the employee password only. */
    bool IsOpenForEditing() const { return m_Passcard.IsOpen(); }
    CQVSettings::CQVPasscard& Passcard() { return m_Passcard; }
    CZotUIImageButton* ProtectionButton() const { return m_pProtectButton; }

protected:
    /**
     * Gives a control of the pane the name a screen reader announces: an
     * edit's field or text view, or a button (image-only buttons are read by
     * their title, which they never show). Called once the element's views
     * exist; an element without views is left alone.
     */
    static void NameForScreenReaders(IZotUIElement* element, const CStringW& name);

    CQVSettings::CQVPasscard m_Passcard;
    /** Whether the command bar holds Login, Go Fill and Go To. */
    bool m_bRunCommands = false;
    /** Made by the derived pane's layout; the base only sets its check. */
    CRefCountingPtr<CZotUIImageButton> m_pProtectButton;
};

/** The login editor and the safenote editor, as the main window makes them. */
std::unique_ptr<CQvDocumentViewPane> MakeLoginEditorPane(CEditor* editor);
std::unique_ptr<CQvDocumentViewPane> MakeSafenoteEditorPane(CEditor* editor);
