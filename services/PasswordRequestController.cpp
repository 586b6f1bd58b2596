#include "PasswordRequestController.h"

#include <cmath>

#include "MacInterfaceFile.h"
#include "MacResourceManager.h"
#include "QVMacSettings.h"
#include "QVNotification.h"
#include "QVSettings.h"
#include "QVSettingsInternal.h"
#include "QvLock.h"
#include "QvSharedData.h"
#include "runloop/RunLoop.h"
#include "ui/Alert.h"
#include "ui/Application.h"
#include "zot-pwd-meter.h"
#include "zot-string-util.h"
#include "zot-trace.h"
#include "zot-utf.h"

using namespace platform::ui;

namespace {

CStringW g_interfaceFolder;

std::string Utf8(const CStringW& text)
{
    const CStringA utf8 = QvUnicodeToUtf8(text);
    return std::string(utf8.GetString(), static_cast<std::size_t>(utf8.GetLength()));
}

CStringW Wide(const std::string& text)
{
    return QvUtf8ToUnicode(CStringA(text.c_str()));
}

CStringW TypeName(const CQvObjectName& name)
{
    return QvSettingsTypeText(CQVSettings::GetQvTypeObjectIds(name.m_Type, false, name.m_Mode));
}

} // namespace

/**
 * Sets the synchronisation-running flag for a new-master-password prompt
 * and gives it back once: when OK or Cancel clears it, or when the prompt
 * ends otherwise. The test and the set happen under one hold of the
 * shared-data lock. Once given back, the flag is no longer this prompt's:
 * OK asks for a synchronisation, which may take the flag before the prompt
 * has closed, and the end of the prompt must leave that run's flag alone.
 */
class PasswordRequestController::SyncBusyGuard
{
public:
    SyncBusyGuard() = default;
    SyncBusyGuard(const SyncBusyGuard&) = delete;
    SyncBusyGuard& operator=(const SyncBusyGuard&) = delete;
    /** @return false when a synchronisation runs (the flag was set already); nothing is then held */
    bool Acquire()
    {
        CQvDoubleLock lock("PasswordPromptSync", g_csLocalDataAccess, g_SharedDataMutex);
        if (!lock.IsLocked() || g_pSharedData->m_bSyncBusy != 0)
            return false;
        g_pSharedData->m_bSyncBusy = 1;
        m_held = true;
        return true;
    }
    void Release()
    {
        if (!m_held)
            return;
        m_held = false;
        QvSetSyncBusy(0);
    }
    ~SyncBusyGuard() { Release(); }

private:
    bool m_held = false;
};

/** Hears the prompt window: the first time it becomes key, and its closing (which ends the modal run). */
class PasswordRequestController::WindowWatcher : public WindowDelegate
{
public:
    explicit WindowWatcher(PasswordRequestController& owner) : m_owner(owner) {}
    void WindowNotification(const std::string& name, Window& window) override
    {
        if (name == kWindowDidBecomeKeyNotification)
            m_owner.windowDidBecomeKey();
        else if (name == kWindowWillCloseNotification && App().ModalWindow() == &window)
            App().StopModal();
    }

private:
    PasswordRequestController& m_owner;
};

// ---- running the prompt ---------------------------------------------------------------

const char16_t* PasswordRequestController::windowFileForMode(unsigned requestMode)
{
    switch (requestMode) {
    case kPasswordRequestItem:
        return u"PasswordPanel-Ask";
    case kPasswordRequestMaster:
        return u"PasswordPanel-AskMP";
    case kPasswordRequestNewMaster:
        return u"PasswordPanel-CreateMP";
    case kPasswordRequestOneTimeCode:
        return u"PasswordPanel-AskOTP";
    default:
        return nullptr;
    }
}

void PasswordRequestController::setInterfaceFolder(const CStringW& folder)
{
    g_interfaceFolder = folder;
}

bool PasswordRequestController::doModalWithParent(Window* parent, unsigned requestMode,
                                                  const CQvObjectName* objectName, CStringW& passwordTyped,
                                                  const CStringW* caption, const CStringW* message,
                                                  bool runFromPasswordRequest, const CStringW* altAuthChannel)
{
    if (windowFileForMode(requestMode) == nullptr)
        return false;
    SyncBusyGuard syncBusy;
    if (requestMode == kPasswordRequestNewMaster && !syncBusy.Acquire()) {
        QvErrorBox(QVB_ERROR, parent,
                   u"Can not set master password while sync is running. Please wait for sync complete.");
        return false;
    }

    auto controller = std::make_unique<PasswordRequestController>();
    controller->m_syncBusy = &syncBusy;
    controller->parentWindow = parent;
    controller->requestMode = requestMode;
    controller->runFromPasswordRequest = runFromPasswordRequest;
    if (objectName != nullptr)
        controller->setObjectName(objectName);
    controller->setCaptionText(caption, message);
    if (altAuthChannel != nullptr)
        controller->altAuthChannel = std::make_unique<CStringW>(*altAuthChannel);
    ZotTermErr err;
    CStringW errText;
    if (!controller->loadWindow(err, errText)) {
        ZotTraceW(u"password prompt: %s", errText.GetString());
        return false;
    }

    Application& app = App();
    Window& window = *controller->window();
    if (parent != nullptr && parent->IsVisible()) {
        if (app.IsActive()) {
            app.SetActive(false);
            app.Activate(true);
        }
        app.BeginSheet(window, *parent, [](long) {});
        app.RunModalForWindow(window);
        app.EndSheet(window);
    } else {
        // Without a shown parent the prompt stands in the middle of the
        // parent's screen, or of the main screen without any parent.
        const Rect visible = app.ScreenForRect(parent != nullptr ? parent->Frame() : Rect()).visibleFrame;
        const Rect frame = window.Frame();
        window.SetFrameOrigin({std::floor(visible.MidX() - frame.Width() * 0.5),
                               std::floor(visible.MidY() - frame.Height() * 0.5)});
        window.MakeKeyAndOrderFront();
        app.Activate(true);
        app.RunModalForWindow(window);
    }
    window.OrderOut();

    if (!controller->isCanceled)
        passwordTyped = controller->password;
    const bool accepted = !controller->isCanceled;
    const bool followUp = accepted && controller->followUpDue;
    controller.reset();
    if (followUp) {
        const CStringW followCaption =
            QvSettingsText(2746, u"Kelvanor Master Password was changed from another computer.");
        const CStringW followMessage = QvSettingsText(2747, u"Please enter new single password for all items.");
        CStringW newPassword;
        doModalWithParent(parent, kPasswordRequestNewMaster, nullptr, newPassword, &followCaption, &followMessage,
                          true, nullptr);
    }
    return accepted;
}

bool PasswordRequestController::doModalWithParent(Window* parent, unsigned requestMode,
                                                  const CQvObjectName* objectName, CStringW& passwordTyped)
{
    return doModalWithParent(parent, requestMode, objectName, passwordTyped, nullptr, nullptr, false, nullptr);
}

bool PasswordRequestController::doModalWithParent(Window* parent, unsigned requestMode,
                                                  const CQvObjectName* objectName, CStringW& passwordTyped,
                                                  const CStringW* altAuthChannel)
{
    return doModalWithParent(parent, requestMode, objectName, passwordTyped, nullptr, nullptr, false, altAuthChannel);
}

bool PasswordRequestController::doModalWithParent(Window* parent, unsigned requestMode,
                                                  const CQvObjectName* objectName, CStringW& passwordTyped,
                                                  const CStringW* caption, const CStringW* message)
{
    return doModalWithParent(parent, requestMode, objectName, passwordTyped, caption, message, false, nullptr);
}

// ---- the controller -------------------------------------------------------------------

PasswordRequestController::PasswordRequestController() : m_watcher(std::make_unique<WindowWatcher>(*this))
{
    SetAction("onOK:", [this](Responder*) { onOK(); });
    SetAction("onCancel:", [this](Responder*) { onCancel(); });
    SetAction("onReencodeProtectedMP:", [this](Responder*) { onReencodeProtectedMP(); });
    SetAction("onReencodeProtectedOther:", [](Responder*) {});
    SetAction("onEncodeUnprotected:", [](Responder*) {});
    SetHandler("controlTextDidChange:", [this](const Args&) {
        controlTextDidChange();
        return std::intptr_t(0);
    });
}

PasswordRequestController::~PasswordRequestController()
{
    if (m_objects.window)
        m_objects.window->SetDelegate(nullptr);
    if (textPassword)
        textPassword->SetDelegate(nullptr);
}

bool PasswordRequestController::loadWindow(ZotTermErr& err, CStringW& errText)
{
    QVPasswordStrength::registerInterfaceClass();
    const CStringW folder = g_interfaceFolder.IsEmpty() ? MacInterfaceFolder() : g_interfaceFolder;
    if (!MacLoadLocalizedInterface(folder, windowFileForMode(requestMode), this, m_objects, err, errText))
        return false;
    if (!m_objects.window || !textPassword || !okButton || !errorText || !messageText || !captionText ||
        (requestMode == kPasswordRequestNewMaster && !textRepeatPassword)) {
        err = ZotErrGeneral;
        errText = CStringW(windowFileForMode(requestMode)) + u": the window or one of its fields is missing";
        return false;
    }
    isCanceled = true;
    textPassword->SetDelegate(this);
    m_objects.window->SetDelegate(m_watcher.get());
    windowDidLoad();
    return true;
}

bool PasswordRequestController::HasOutlet(const std::string& name) const
{
    static const char* const kNames[] = {"textPassword",   "textRepeatPassword",  "okButton",
                                         "errorText",      "messageText",         "captionText",
                                         "errorPassword",  "errorRepeatPassword", "passwordStrength",
                                         "reEncodeProtectedMP", "reEncodeProtectedOther", "encodeUnprotected",
                                         "window"};
    for (const char* n : kNames)
        if (name == n)
            return true;
    return false;
}

void PasswordRequestController::SetOutlet(const std::string& name, const InterfaceObject& object)
{
    auto field = [&] { return std::dynamic_pointer_cast<TextField>(object.view); };
    auto button = [&] { return std::dynamic_pointer_cast<Button>(object.view); };
    if (name == "textPassword")
        textPassword = field();
    else if (name == "textRepeatPassword")
        textRepeatPassword = field();
    else if (name == "okButton")
        okButton = button();
    else if (name == "errorText")
        errorText = field();
    else if (name == "messageText")
        messageText = field();
    else if (name == "captionText")
        captionText = field();
    else if (name == "errorPassword")
        errorPassword = object.view;
    else if (name == "errorRepeatPassword")
        errorRepeatPassword = object.view;
    else if (name == "passwordStrength")
        passwordStrength = std::dynamic_pointer_cast<QVPasswordStrength>(object.view);
    else if (name == "reEncodeProtectedMP")
        reEncodeProtectedMP = button();
    else if (name == "reEncodeProtectedOther")
        reEncodeProtectedOther = button();
    else if (name == "encodeUnprotected")
        encodeUnprotected = button();
}

void PasswordRequestController::setCaptionText(const CStringW* caption, const CStringW* message)
{
    customCaptionText = caption != nullptr ? std::make_unique<CStringW>(*caption) : nullptr;
    customMessageText = message != nullptr ? std::make_unique<CStringW>(*message) : nullptr;
}

void PasswordRequestController::setObjectName(const CQvObjectName* name)
{
    objectName = name != nullptr ? std::make_unique<CQvObjectName>(*name) : nullptr;
}

void PasswordRequestController::applyRequestMode()
{
    Window* w = window();
    if (errorDisplayed && requestMode != kPasswordRequestNewMaster) {
        const Rect errorFrame = errorText->ConvertRectToView(errorText->Bounds(), nullptr);
        const Rect okFrame = okButton->ConvertRectToView(okButton->Bounds(), nullptr);
        delta = errorFrame.MaxY() - okFrame.MaxY();
        Rect frame = w->Frame();
        frame.origin.y += delta;
        frame.size.height -= delta;
        w->SetFrame(frame);
    }
    errorDisplayed = false;

    CStringW caption;
    CStringW message;
    switch (requestMode) {
    case kPasswordRequestItem:
        caption = QvSettingsText(667, u"Password");
        if (objectName)
            message = QvSettingsText(669, u"Enter password that opens password-protected %1 '%2'.",
                                     TypeName(*objectName), objectName->GetItemName());
        break;
    case kPasswordRequestMaster:
        caption = QvSettingsText(659, u"Kelvanor Master Password");
        break;
    case kPasswordRequestNewMaster:
        caption = QvSettingsText(681, u"Set Master Password - Kelvanor");
        if (runFromPasswordRequest && reEncodeProtectedOther)
            reEncodeProtectedOther->SetState(kOnState);
        break;
    case kPasswordRequestOneTimeCode: {
        caption = Wide(captionText->StringValue()); // the window file's own caption
        const bool byEmail = altAuthChannel && altAuthChannel->CompareNoCase(u"email") == 0;
        message = QvSettingsText(2691, u"The One Time Password (OTP) setting is ON for your account.") + u"\n" +
                  u"This setting requires that you enter a OTP to access your account from each new device or "
                  u"browser." +
                  u"\n\n" +
                  (byEmail ? QvSettingsText(2692, u"The OTP has been sent to your verified email address.")
                           : QvSettingsText(2693, u"Please submit the One Time Password here."));
        break;
    }
    default:
        break;
    }
    if (customCaptionText && requestMode != kPasswordRequestOneTimeCode)
        caption = *customCaptionText;
    if (customMessageText)
        message = *customMessageText;
    captionText->SetStringValue(Utf8(caption));
    messageText->SetStringValue(Utf8(message));
    w->SetTitle(Utf8(caption));
}

void PasswordRequestController::showError(const CStringW& text, View* marker)
{
    if (!errorDisplayed) {
        if (requestMode != kPasswordRequestNewMaster) {
            Rect frame = window()->Frame();
            frame.origin.y -= delta;
            frame.size.height += delta;
            window()->SetFrame(frame);
        }
        errorDisplayed = true;
    }
    errorText->SetStringValue(Utf8(text));
    errorText->SetHidden(false);
    if (marker != nullptr)
        marker->SetHidden(false);
    // The keyboard goes to the field the first error blames, its text selected to be typed over.
    if (!errorFocused) {
        errorFocused = true;
        TextField* blamed = marker != nullptr && marker == errorRepeatPassword.get() && textRepeatPassword
                                ? textRepeatPassword.get()
                                : textPassword.get();
        if (window()->FirstResponder() != blamed)
            window()->MakeFirstResponder(blamed);
        else if (!blamed->IsEditing())
            blamed->BecomeFirstResponder(); // Return ended its editing; it edits again
    }
}

void PasswordRequestController::onOK()
{
    errorFocused = false;
    errorText->SetHidden(true);
    if (errorPassword)
        errorPassword->SetHidden(true);
    if (errorRepeatPassword)
        errorRepeatPassword->SetHidden(true);
    const CStringW typed = Wide(textPassword->StringValue());

    switch (requestMode) {
    case kPasswordRequestItem:
        if (objectName) {
            CLockingPtr<CQVSettings::CQVPasscard> item;
            CStringW errText;
            if (!g_Settings.GetPasscard(item, errText, *objectName, true, typed, true)) {
                showError(errText, errorPassword.get());
                return;
            }
            if (item.IsNull()) {
                ZOTASSERT(!item.IsNull());
                showError(u"Error locking passcard.", nullptr);
                return;
            }
            if (!item.Get()->m_bLoaded) {
                ZOTASSERT(item.Get()->m_bLoaded);
                showError(u"Error loading passcard.", nullptr);
                return;
            }
            if (!item.Get()->HasFieldValues()) {
                showError(QvSettingsText(1866, u"This password cannot open %1 '%2'", TypeName(*objectName),
                                         objectName->GetItemName()),
                          errorPassword.get());
                return;
            }
        }
        break;
    case kPasswordRequestOneTimeCode:
        break;
    case kPasswordRequestMaster:
        mpCheckingResult = g_Settings.IsThisMasterPassword(typed);
        if (mpCheckingResult == eMasterPasswordWrong) {
            showError(QvSettingsText(1867, u"You entered password that is different from your current Master "
                                           u"Password. Please enter your current Master Password"),
                      errorPassword.get());
            return;
        }
        if (mpCheckingResult == eMasterPasswordMixed) {
            followUpDue = !runFromPasswordRequest;
        } else {
            QvProtectContactInfoWithNewMasterPassword(typed);
            QvProtectQVOWithNewMasterPassword(typed);
        }
        break;
    case kPasswordRequestNewMaster: {
        bool failed = false;
        CStringW explanation;
        if (!g_Settings.IsNewMasterPasswordCorrect(window(), typed, explanation)) {
            showError(explanation, errorPassword.get());
            failed = true;
        }
        if (Wide(textRepeatPassword->StringValue()) != typed) {
            showError(QvSettingsText(1818, u"Typed passwords do not match."), errorRepeatPassword.get());
            failed = true;
        }
        if (failed)
            return;
        // The recovery copy is written only for a password that passed both checks.
        CStringW recoveryError;
        if (!g_Settings.StoreMasterPasswordInPasswordRecoveryStorage(typed, recoveryError)) {
            showError(recoveryError, nullptr);
            return;
        }
        ZOT::CZotArray<CStringW> unchanged;
        const bool reMaster = reEncodeProtectedMP && reEncodeProtectedMP->State() == kOnState;
        const bool reOther = reEncodeProtectedOther && reEncodeProtectedOther->State() == kOnState;
        const bool protect = encodeUnprotected && encodeUnprotected->State() == kOnState;
        if (!QvDoSetMasterPassword(window(), typed, reMaster, reOther, protect, unchanged)) {
            CStringW report = QvSettingsText(814, u"Following items stay unchanged:");
            for (std::size_t i = 0; i < unchanged.GetSize(); ++i)
                report += u"\n" + unchanged[i];
            QvErrorBox(QVB_ERROR, window(), report, u"Kelvanor");
        }
        QVMacSettings::sharedInstance().logoffKelvanor();
        QvProtectContactInfoWithNewMasterPassword(typed);
        QvProtectQVOWithNewMasterPassword(typed);
        g_pSharedData->SetMasterPassword(typed);
        releaseSyncBusy();
        if (g_Settings.HaveSyncSettings())
            QVNotification::SharedInstance().NotifySyncNow(true);
        break;
    }
    default:
        return;
    }
    Accept(typed);
}

void PasswordRequestController::Accept(const CStringW& typed)
{
    isCanceled = false;
    password = typed;
    g_Settings.AddCachedPassword(typed);
    if (!followUpDue) {
        QVMacSettings::sharedInstance().settingsChanged();
        QVNotification::SharedInstance().NotifySettingsChanged(kQVSettingsChangedLogonStatus);
    }
    Close();
}

void PasswordRequestController::releaseSyncBusy()
{
    if (m_syncBusy != nullptr)
        m_syncBusy->Release();
}

void PasswordRequestController::Close()
{
    if (App().ModalWindow() == window())
        App().StopModal();
    window()->Close();
}

void PasswordRequestController::onCancel()
{
    if (requestMode == kPasswordRequestNewMaster)
        releaseSyncBusy();
    isCanceled = true;
    Close();
}

void PasswordRequestController::controlTextDidChange()
{
    if (requestMode == kPasswordRequestNewMaster && passwordStrength)
        passwordStrength->setStrength(ZotGetPasswordStrengthLevel(Wide(textPassword->StringValue())));
}

void PasswordRequestController::windowDidBecomeKey()
{
    if (!firstRun)
        return;
    firstRun = false;
    if (requestMode == kPasswordRequestNewMaster)
        onReencodeProtectedMP();
}

void PasswordRequestController::onReencodeProtectedMP()
{
    if (!reEncodeProtectedMP || reEncodeProtectedMP->State() != kOnState || !g_Settings.DoesProtectedDataExist() ||
        !garbledPassword.IsEmpty())
        return;
    CStringW current = g_pSharedData->GetMasterPassword();
    if (current.IsEmpty()) {
        if (runFromPasswordRequest)
            current = g_pSharedData->GetCurrentPassword();
        else
            doModalWithParent(window(), kPasswordRequestMaster, nullptr, current, nullptr, nullptr, true, nullptr);
    }
    if (current.IsEmpty()) {
        reEncodeProtectedMP->SetState(kOffState);
        return;
    }
    garbledPassword = current;
    QvSimpleGarbleW(garbledPassword);
}

// ---- the data layer's dialogs -----------------------------------------------------------

CCurrentPasswordModalDlg::CCurrentPasswordModalDlg(const CStringW& message, bool masterPassword)
    : m_bMasterPassword(masterPassword)
{
    m_sMessage = message;
}

int CCurrentPasswordModalDlg::DoModal(Window* parent)
{
    const CStringW caption = m_bMasterPassword ? QvSettingsText(661, u"Kelvanor Master Password")
                                               : QvSettingsText(660, u"Kelvanor Password");
    const bool ok = PasswordRequestController::doModalWithParent(
        parent, m_bMasterPassword ? kPasswordRequestMaster : kPasswordRequestItem, nullptr, m_sPassword, &caption,
        &m_sMessage);
    return ok ? 1 : 2;
}

int CNewMasterPasswordDlg::DoModal(Window* parent)
{
    const CStringW caption = QvSettingsText(681, u"Set Master Password - Kelvanor");
    const bool ok = PasswordRequestController::doModalWithParent(parent, kPasswordRequestNewMaster, nullptr,
                                                                 m_sPassword, &caption, &m_sMessage);
    return ok ? 1 : 2;
}

int QVGetPasswordModal(CQvObjectName name, CStringW& passwordTyped, Window* parent, bool forSaving)
{
    std::unique_ptr<CPasswordRequestDlg> dialog;
    if (!forSaving) {
        dialog = std::make_unique<CCurrentPasswordModalDlg>(
            QvSettingsText(666, u"The %1 '%2' is password-protected", TypeName(name), name.m_sName), false);
    } else if (g_Settings.DoesProtectedDataExist()) {
        dialog = std::make_unique<CCurrentPasswordModalDlg>(
            QvSettingsText(672, u"Master Password will be used to protect Passcard, Identity or Safenote that you "
                                u"are now saving"),
            true);
    } else {
        dialog = std::make_unique<CNewMasterPasswordDlg>();
    }
    if (dialog->DoModal(parent) != 1)
        return 2;
    passwordTyped = dialog->m_sPassword;
    return 0;
}

int CQvPasswordPromptService::GetPasswordModal(const CQvObjectName& item, CStringW& typed, void* window,
                                               bool forSaving)
{
    return QVGetPasswordModal(item, typed, static_cast<Window*>(window), forSaving);
}

int CQvPasswordPromptService::RequestMasterPassword(const CStringW& text, bool masterPassword, void* window,
                                                    CStringW& typed)
{
    CCurrentPasswordModalDlg dialog(text, masterPassword);
    const int result = dialog.DoModal(static_cast<Window*>(window));
    typed = dialog.m_sPassword;
    return result;
}

int CQvPasswordPromptService::ErrorBox(const CQvBox& box, void* window)
{
    // The box is the UI's: a worker thread's waits until the main thread has shown it.
    int pressed = kQvBoxDismissed;
    if (!platform::PerformOnMain([&] { pressed = ShowBox(box, window); }, true))
        pressed = ShowBox(box, window);
    return pressed;
}

int CQvPasswordPromptService::ShowBox(const CQvBox& box, void*)
{
    Alert alert;
    alert.GetWindow().SetTitle(Utf8(box.title));
    alert.SetMessageText(Utf8(box.title));
    alert.SetInformativeText(Utf8(box.text));
    alert.SetStyle(box.style == CQvBox::kCritical        ? AlertStyle::Critical
                   : box.style == CQvBox::kInformational ? AlertStyle::Informational
                                                         : AlertStyle::Warning);
    for (int i = 0; i < box.buttonCount; ++i)
        alert.AddButton(Utf8(box.buttons[i]));
    const long code = alert.RunModal();
    const long index = code - kAlertFirstButtonReturn;
    return index >= 0 && index < box.buttonCount ? int(index) : kQvBoxDismissed;
}
