#pragma once
// The two simple panes the main window shows instead of an item editor: the
// master-password pane, which asks for the password that opens a protected
// item, and the error pane, which only shows a message. The window puts the
// message into a pane's label before it shows the pane.

#include "CQvViewPane.h"
#include "zot-ui-button.h"
#include "zot-ui-edit.h"
#include "zot-ui-tablepane.h"
#include "zot-ui-text.h"

class CQvPasswordPane : public CQvViewBase
{
public:
    explicit CQvPasswordPane(CEditor* editor);
    ~CQvPasswordPane() override;

    /** Hint 0, or one with bit 2: the texts are localised again. */
    void Update(CQvView* sender, int hint, void* data) override;
    bool Apply() override { return false; }
    IZotUIElement* CreateLayout() override;
    bool OnTimer(unsigned long) override { return false; }
    void ModifyPopupMenu(CZotUIMenu, int) override {}
    /** The password field takes the focus. */
    void SetFocus() override;
    void SetFocusToFirstEditableField() override { SetFocus(); }

    void SetPrompt(const CStringW& prompt);
    CStringW GetPrompt() const;
    /** The typed password. */
    CStringW GetPassword();
    /** Reads the password and decrypts with it; true (handled). */
    bool OnDecrypt();
    void DoDecrypt(const CStringW& password);
    /** Return pressed runs OnDecrypt and is handled; everything else goes on. */
    bool OnKeyboardEvent(CZotUIEvent* event);

    /** The option asking for an on-screen keyboard, as read when the pane was made; it has no effect here. */
    bool WantsVirtualKeyboard() const { return m_bVirtualKbd; }
    CZotUIEdit* PasswordField() const { return m_pPassword; }
    CZotUIButton* OpenButton() const { return m_pOpen; }
    CZotUIStatic* MessageLabel() const { return m_pMessage; }
    /** The padlock beside the field. */
    CZotUIPicture* Picture() const { return m_pPicture; }

private:
    bool m_bVirtualKbd = false;
    CStringW m_sPrompt;
    CRefCountingPtr<CZotUIStatic> m_pMessage;
    CRefCountingPtr<CZotUIEdit> m_pPassword;
    CRefCountingPtr<CZotUIPicture> m_pPicture;
    CRefCountingPtr<CZotUIButton> m_pOpen;
};

class CQvErrorPane : public CQvViewBase
{
public:
    explicit CQvErrorPane(CEditor* editor) : CQvViewBase(editor) {}

    void Update(CQvView*, int, void*) override {}
    bool Apply() override { return true; }
    IZotUIElement* CreateLayout() override;
    void ModifyPopupMenu(CZotUIMenu, int) override {}

    void SetText(const CStringW& text);
    const CStringW& GetText() const { return m_sText; }
    CZotUIStatic* MessageLabel() const { return m_pMessage; }

private:
    CStringW m_sText;
    CRefCountingPtr<CZotUIStatic> m_pMessage;
};
