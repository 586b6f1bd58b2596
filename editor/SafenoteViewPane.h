#pragma once
// The safenote editor: a title with the note's name, a copy button and the
// protection button, and one multi-line edit with the whole text, which is
// the value of the record's first field. Loading, storing, protection and
// undo snapshots are the base's.

#include <map>

#include "PasscardViewPaneBase.h"
#include "zot-ui-edit.h"
#include "zot-ui-text.h"

class CQvSafenoteViewPane : public CQvPasscardViewPaneBase
{
public:
    explicit CQvSafenoteViewPane(CEditor* editor);
    ~CQvSafenoteViewPane() override;

    void Update(CQvView* sender, int hint, void* data) override;
    bool Apply() override { return true; }
    void SetFocusToFirstEditableField() override;
    void OnUpdateUI(bool active) override;
    /** The base's Show, then the help page of safenotes for the window's help. */
    void Show() override;
    /** The text the pane gives the main window's status pane id (empty for a pane it does not fill). */
    CStringW StatusText(int id);
    CZotUIStatic* TitleLabel() const { return m_pTitle; }

    bool OnLoad(const CQvEditorItem& item, CStringW& error, bool& passwordNeeded, bool& unused) override;
    void Unload() override;
    bool SetData(CQvDocumentData* data) override;

    bool OnChange();
    void UpdateValue(bool markModified);
    bool OnCopy();
    /** The menus' Protected: the window's toggle, which stores the change at once. */
    void OnProtectedCmd();

    CZotUIEdit* TextEdit() const { return m_pEdit; }
    CZotUIButtonFrame* CopyButton() const { return m_pCopyButton; }
    CDNDHandler& DNDHandler() { return m_DND; }
    bool WordWrapFlag() const;

private:
    void UpdateView();
    void DetachView();
    CStringW NoteText() const;

    std::map<int, bool> m_ViewFlags;
    CRefCountingPtr<IZotUIElement> m_pShown;
    CRefCountingPtr<CZotUIEdit> m_pEdit;
    CRefCountingPtr<CZotUIButtonFrame> m_pCopyButton;
    CRefCountingPtr<CZotUIStatic> m_pTitle;
    CDNDHandler m_DND;
    bool m_bInUndo = false;
};
