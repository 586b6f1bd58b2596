#pragma once
// The login-tip bar: a login's tip (and note) shown over the tab it was
// filled into, until the bar is closed or the page model cancels it.

#include <memory>

#include "SafariNotificationBar.h"
#include "ui/Button.h"
#include "ui/Control.h"

/** The content and delegate of one login-tip bar. */
class SNBPasscardTip final : public SNBDelegate
{
public:
    /** The tip object of a shown bar, or null (no tip, no bar). */
    static std::shared_ptr<SNBPasscardTip> showWithObject(const CQvObjectName* name, QvBrowserWindow* window);
    /** The tip of the login, or null when it cannot be read, is incomplete or has no tip. */
    static std::shared_ptr<SNBPasscardTip> initWithObject(const CQvObjectName* name);

    const CStringW& title() const { return m_title; }
    const CStringW& tip() const { return m_tip; }
    QvBrowserWindow* hWnd() const { return m_hWnd; }
    const CStringW& webFrameKey() const { return m_webFrameKey; }

private:
    CStringW m_title;
    CStringW m_tip;
    QvBrowserWindow* m_hWnd = nullptr;
    CStringW m_webFrameKey;
};

/** The window of the login-tip bar (type 3). */
class SafariPasscardTipWindow final : public SafariNotificationWindowBase
{
public:
    SafariPasscardTipWindow();
    bool initView() override;
    void closeWindow(platform::ui::Responder* sender);

    bool HasOutlet(const std::string& name) const override;
    void SetOutlet(const std::string& name, const platform::ui::InterfaceObject& object) override;

    std::shared_ptr<platform::ui::TextField> messageTitle;
    std::shared_ptr<platform::ui::TextField> messageTip;
    std::shared_ptr<platform::ui::Button> closeButton;
};

/** Installs the bars as the page model's notification bars (connectors, at start). */
void QVInstallNotificationBars();
void QVUninstallNotificationBars();
