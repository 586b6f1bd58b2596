#pragma once
// The one modal password prompt of all programs: an item's password (mode
// 0), the master password (1), a new master password (2) or the online
// account's one-time code (3). The prompt checks what was typed before it
// closes, hands an accepted password to the session and tells the other
// programs that the log-on state changed.
//
// Each mode has its interface file ("PasswordPanel-Ask", "-AskMP",
// "-CreateMP", "-AskOTP"). While a new-master-password prompt is open the
// shared block's synchronisation-running flag is set, so that no program
// starts a synchronisation; it is cleared whenever that prompt ends, however
// it ends (OK, Cancel, the window closed, the modal run aborted).
//
// Main thread only.

#include <memory>
#include <string>

#include "QvObjectName.h"
#include "QvPrompts.h"
#include "QVPasswordStrength.h"
#include "ui/Button.h"
#include "ui/Interface.h"
#include "zot-error.h"
#include "zot-string.h"

enum : unsigned
{
    kPasswordRequestItem = 0,
    kPasswordRequestMaster = 1,
    kPasswordRequestNewMaster = 2,
    kPasswordRequestOneTimeCode = 3,
};

class PasswordRequestController : public platform::ui::InterfaceOwner
{
public:
    /**
     * Runs the prompt modally (as a sheet on a visible parent).
     * @param caption, message null for the mode's defaults
     * @param altAuthChannel how the one-time code was sent, or null
     * @return true when the user confirmed and the password was accepted
     *         (typed then holds it); false when cancelled or refused
     */
    static bool doModalWithParent(platform::ui::Window* parent, unsigned requestMode, const CQvObjectName* objectName,
                                  CStringW& passwordTyped, const CStringW* caption, const CStringW* message,
                                  bool runFromPasswordRequest, const CStringW* altAuthChannel);
    static bool doModalWithParent(platform::ui::Window* parent, unsigned requestMode, const CQvObjectName* objectName,
                                  CStringW& passwordTyped);
    static bool doModalWithParent(platform::ui::Window* parent, unsigned requestMode, const CQvObjectName* objectName,
                                  CStringW& passwordTyped, const CStringW* altAuthChannel);
    static bool doModalWithParent(platform::ui::Window* parent, unsigned requestMode, const CQvObjectName* objectName,
                                  CStringW& passwordTyped, const CStringW* caption, const CStringW* message);

    /** The interface file of a mode; null for a mode other than 0 to 3. */
    static const char16_t* windowFileForMode(unsigned requestMode);
    /** The folder the prompts' interface files are read from (empty: the installed one). */
    static void setInterfaceFolder(const CStringW& folder);

    PasswordRequestController();
    ~PasswordRequestController() override;

    /** Loads the mode's interface file (localised) and applies the mode. */
    bool loadWindow(ZotTermErr& err, CStringW& errText);

    void setCaptionText(const CStringW* caption, const CStringW* message);
    void setObjectName(const CQvObjectName* name);
    void applyRequestMode();
    /** Shows text on the error line, with marker (or none) beside the field in error. */
    void showError(const CStringW& text, platform::ui::View* marker);
    void onOK();
    void onCancel();
    void onReencodeProtectedMP();
    void controlTextDidChange();
    void windowDidLoad() { applyRequestMode(); }
    void windowDidBecomeKey();

    bool HasOutlet(const std::string& name) const override;
    void SetOutlet(const std::string& name, const platform::ui::InterfaceObject& object) override;

    platform::ui::Window* window() const { return m_objects.window.get(); }

    // Outlets.
    std::shared_ptr<platform::ui::TextField> textPassword;
    std::shared_ptr<platform::ui::TextField> textRepeatPassword;
    std::shared_ptr<platform::ui::Button> okButton;
    std::shared_ptr<platform::ui::TextField> errorText;
    std::shared_ptr<platform::ui::TextField> messageText;
    std::shared_ptr<platform::ui::TextField> captionText;
    std::shared_ptr<platform::ui::View> errorPassword;
    std::shared_ptr<platform::ui::View> errorRepeatPassword;
    std::shared_ptr<QVPasswordStrength> passwordStrength;
    std::shared_ptr<platform::ui::Button> reEncodeProtectedMP;
    std::shared_ptr<platform::ui::Button> reEncodeProtectedOther;
    std::shared_ptr<platform::ui::Button> encodeUnprotected;

    // State.
    bool isCanceled = true;
    CStringW password;
    std::unique_ptr<CStringW> customCaptionText;
    std::unique_ptr<CStringW> customMessageText;
    unsigned requestMode = kPasswordRequestItem;
    std::unique_ptr<CQvObjectName> objectName;
    bool firstRun = true;
    int mpCheckingResult = 0;
    platform::ui::Window* parentWindow = nullptr;
    std::unique_ptr<CStringW> altAuthChannel;
    bool errorDisplayed = true;
    bool errorFocused = false; // a failed OK gave the keyboard to the field it blames
    double delta = 0;
    bool runFromPasswordRequest = false;
    CStringW garbledPassword;
    /** A master password that opens only some items was accepted: a new single password is asked next. */
    bool followUpDue = false;

private:
    class WindowWatcher;
    class SyncBusyGuard;
    /** Gives back the synchronisation-running flag that this prompt took, once. */
    void releaseSyncBusy();
    void Accept(const CStringW& typed);
    void Close();
    platform::ui::InterfaceObjects m_objects;
    std::unique_ptr<WindowWatcher> m_watcher;
    /** The hold of the synchronisation-running flag (new master password only). */
    SyncBusyGuard* m_syncBusy = nullptr;
};

/** The data layer's password dialogs. */
class CPasswordRequestDlg
{
public:
    virtual ~CPasswordRequestDlg() = default;
    /** @return 1 when the user confirmed, 2 when the user cancelled */
    virtual int DoModal(platform::ui::Window* parent) = 0;

    CStringW m_sMessage;
    CStringW m_sPassword;
};

/** Asks for the master password (flag set) or an item's password. */
class CCurrentPasswordModalDlg : public CPasswordRequestDlg
{
public:
    CCurrentPasswordModalDlg(const CStringW& message, bool masterPassword);
    int DoModal(platform::ui::Window* parent) override;

private:
    bool m_bMasterPassword;
};

/** Asks for a new master password. */
class CNewMasterPasswordDlg : public CPasswordRequestDlg
{
public:
    int DoModal(platform::ui::Window* parent) override;
};

/**
 * The password of an item (forSaving clear) or the master password that
 * will protect an item being saved (a new one when nothing is protected yet).
 * @return 0 when a password was obtained, 2 when the user cancelled
 */
int QVGetPasswordModal(CQvObjectName name, CStringW& passwordTyped, platform::ui::Window* parent, bool forSaving);

/**
 * The prompts of the programs as the data layer's prompt service: item and
 * master passwords through the password prompt, message boxes as alerts.
 */
class CQvPasswordPromptService : public IQvPromptService
{
public:
    int GetPasswordModal(const CQvObjectName& item, CStringW& typed, void* window, bool forSaving) override;
    /** Copies the typed text whatever the outcome. @return 1 confirmed, 2 cancelled */
    int RequestMasterPassword(const CStringW& text, bool masterPassword, void* window, CStringW& typed) override;
    /** Shows the box as an alert on the main thread (waiting there from another thread). */
    int ErrorBox(const CQvBox& box, void* window) override;

private:
    static int ShowBox(const CQvBox& box, void* window);
};
