#pragma once
// Toolkit windows: a layer window whose content view is a hosting view with
// the element tree and its style sheet. The dialog base sizes the window from
// the tree and its owner's limits; the dialog creates, shows, closes and
// destroys it, and keeps its frame in the frame store (the program's user
// defaults, "NSWindow Frame <name>") under its autosave name.
//
// Main thread only.

#include <memory>

#include "ui/Window.h"
#include "zot-ui-hostview.h"

class CZotUIDialogBase
{
public:
    /** The title argument is not used: the window's title starts empty. */
    explicit CZotUIDialogBase(const char16_t* title = nullptr);
    virtual ~CZotUIDialogBase();
    CZotUIDialogBase(const CZotUIDialogBase&) = delete;
    CZotUIDialogBase& operator=(const CZotUIDialogBase&) = delete;

    /** The root element, an empty table pane until the owner attaches another. */
    IZotUIElement* element();
    CZotUIStyleSheet* StyleSheet() { return m_pView ? &m_pView->StyleSheet() : nullptr; }
    ZotSize GetPreferredSize();
    ZotSize GetMinSize();
    void SetHasMinSize(bool b) { m_bHasMinSize = b; }
    void SetHasMaxSize(bool b) { m_bHasMaxSize = b; }
    void SetInitialSizeMin(int width, int height) { m_szInitialMin = ZotSize(width, height); }
    /** A dimension of 0 or less sets no limit. */
    void SetInitialSizeMax(int width, int height) { m_szInitialMax = ZotSize(width, height); }
    void SetTitle(const CStringW& title) { m_sTitle = title; }
    /** The frame size for the tree's preferred size, within the initial limits. */
    ZotSize CalculateWindowSize(unsigned styleMask);

    const std::shared_ptr<CZotUIZtablesView>& HostingView() const { return m_pView; }

protected:
    CStringW m_sTitle;
    bool m_bHasMinSize = false;
    bool m_bHasMaxSize = false;
    ZotSize m_szInitialMin;
    ZotSize m_szInitialMax;
    std::shared_ptr<CZotUIZtablesView> m_pView;

private:
    platform::ObserverToken m_keyObserver = 0;
};

class CZotUIDialog : public CZotUIDialogBase
{
public:
    /** Message 16: close the window. */
    static constexpr unsigned kMessageClose = 16;
    /** Titled, closable, miniaturizable and resizable. */
    static constexpr unsigned kStyleMask = 15;

    explicit CZotUIDialog(const char16_t* title = nullptr) : CZotUIDialogBase(title) {}
    ~CZotUIDialog() override;

    /** Creates the window (child of parent when given), sized from the tree. @return whether it exists */
    bool Create(platform::ui::Window* parent);
    void ShowWindow();
    void SetFrameAutosaveName(const CStringW& name);
    /** Takes the frame saved under the autosave name; false without a name or a saved frame. */
    bool LoadFrameSize();
    /** Saves the frame under the autosave name, closes the window and lets it go. */
    void DestroyWindow();
    /** Closes a window run modally and ends the modal loop. */
    void StopModal();
    /** Message 16 closes the window and ends the program (true); any other does nothing (false). */
    bool PostMessage(unsigned message);

    platform::ui::Window* GetWindow() const { return m_pWindow.get(); }

protected:
    virtual void OnCreate() {}
    virtual void OnShowWindow() {}

private:
    void CloseAndRelease();

    bool m_bCreatedAsWindow = false;
    std::unique_ptr<platform::ui::Window> m_pWindow;
};

/** The base of an application's window class T. */
template <class T>
class CZotUIWindowT : public CZotUIDialog
{
public:
    using CZotUIDialog::CZotUIDialog;
    ~CZotUIWindowT() override = default;
};
