// The panes of the options window.

#include "QVMacOptionsPanes.h"

#include <ctime>

#include "MacSettingsStore.h"
#include "MacUserDefaults.h"
#include "PasswordRequestController.h"
#include "QVBrowserController.h"
#include "QVBrowserTable.h"
#include "QVMacOptions.h"
#include "QVMacSettings.h"
#include "QVNotification.h"
#include "QVSettings.h"
#include "QvAgentInstall.h"
#include "QvProductUrls.h"
#include "QvPrompts.h"
#include "QvSharedData.h"
#include "image/IconTheme.h"
#include "process/Spawn.h"
#include "runloop/RunLoop.h"
#include "ui/Alert.h"
#include "ui/Application.h"
#include "ui/Event.h"
#include "ui/ScrollView.h"
#include "ui/Window.h"
#include "zot-localize.h"
#include "zot-utf.h"

using namespace platform::ui;

namespace {

std::string PaneUtf8(const CStringW& text)
{
    return QvUnicodeToUtf8(text).GetString();
}

CStringW PaneWide(const std::string& text)
{
    return QvUtf8ToUnicode(text.c_str());
}

std::string PaneText(unsigned id)
{
    return PaneUtf8(CLocalizedString(id));
}

std::shared_ptr<Image> ThemeIcon(const std::string& name, int size)
{
    std::string path, error;
    if (!platform::FindThemeIcon(name, false, size, path))
        return nullptr;
    return Image::FromFile(path, error);
}

CStringW SessionMasterPassword()
{
    return g_pSharedData != nullptr ? g_pSharedData->GetMasterPassword() : CStringW();
}

CStringW SessionCurrentPassword()
{
    return g_pSharedData != nullptr ? g_pSharedData->GetCurrentPassword() : CStringW();
}

/** The menu-bar program's defaults, read now (a missing or damaged file reads as empty). */
void LoadTrayDefaults(CMacUserDefaults& defaults)
{
    ZotTermErr err;
    CStringW errText;
    defaults.Load(err, errText);
}

template <typename T>
std::shared_ptr<T> Make()
{
    return std::make_shared<T>();
}

} // namespace

// ---- MacOptionsView ------------------------------------------------------------------------

bool MacOptionsView::stored(bool ok)
{
    CStringW errText;
    if (!ok && CQVSettings::GetLastOptionStoreError(errText) && m_storeError.IsEmpty())
        m_storeError = errText;
    return ok;
}

// ---- the common pane -----------------------------------------------------------------------

void QVMacOptionsPane::RegisterInterfaceClasses()
{
    if (IsInterfaceViewClassRegistered("QVMacOptionsGeneral"))
        return;
    RegisterInterfaceViewClass("QVMacOptionsGeneral", [](const InterfaceView&) -> std::shared_ptr<View> {
        return Make<QVMacOptionsGeneral>();
    });
    RegisterInterfaceViewClass("QVMacOptionsSecurity", [](const InterfaceView&) -> std::shared_ptr<View> {
        return Make<QVMacOptionsSecurity>();
    });
    RegisterInterfaceViewClass("QVMacOptionsSync", [](const InterfaceView&) -> std::shared_ptr<View> {
        return Make<QVMacOptionsSync>();
    });
    RegisterInterfaceViewClass("QVMacOptionsUpdate", [](const InterfaceView&) -> std::shared_ptr<View> {
        return Make<QVMacOptionsUpdate>();
    });
    RegisterInterfaceViewClass("QVMacOptionsAdvanced", [](const InterfaceView&) -> std::shared_ptr<View> {
        return Make<QVMacOptionsAdvanced>();
    });
    RegisterInterfaceViewClass("QVMacOptionsPasswordPane", [](const InterfaceView&) -> std::shared_ptr<View> {
        return Make<QVMacOptionsPasswordPane>();
    });
    QVDomainEquivalenceTable::RegisterInterfaceClass();
    ShortcutRecorder::RegisterInterfaceClass();
}

bool QVMacOptionsPane::hasOutlet(const std::string& name) const
{
    for (const std::string& outlet : m_outlets)
        if (outlet == name)
            return true;
    return false;
}

void QVMacOptionsPane::setOutlet(const std::string& name, const InterfaceObject& object)
{
    m_controls[name] = object.view;
}

bool QVMacOptionsPane::ticked(const std::string& name) const
{
    const Button* b = check(name);
    return b != nullptr && b->State() == kOnState;
}

void QVMacOptionsPane::setTicked(const std::string& name, bool on) const
{
    if (Button* b = check(name))
        b->SetState(on ? kOnState : kOffState);
}

void QVMacOptionsPane::setEnabled(const std::string& name, bool on) const
{
    if (Control* c = control<Control>(name))
        c->SetEnabled(on);
}

void QVMacOptionsPane::setTab(const char* themeIcon, unsigned label, unsigned description)
{
    setTabIcon(ThemeIcon(themeIcon, 32));
    setTabLabel(PaneText(label));
    setTabDescription(PaneText(description));
}

void QVMacOptionsPane::announce(const char* reason)
{
    QVMacSettings::sharedInstance().settingsChanged();
    QVNotification::SharedInstance().NotifySettingsChanged(reason);
}

// ---- General -------------------------------------------------------------------------------

QVMacOptionsGeneral::QVMacOptionsGeneral()
    : QVMacOptionsPane({"selectQvBrowser", "makeStartPage", "checkOpenInSameWindow", "checkAutoSaveEnabled",
                        "checkBookmarksAndLoginsTogether", "checkAutoStart", "checkUseShortcut", "labelShortcut",
                        "srShortcut"})
{
    SetAction("makeStartPage:", [this](Responder*) { makeStartPage(); });
    SetAction("shortcutChange:", [this](Responder*) { updateControls(false); });
}

void QVMacOptionsGeneral::awakeFromInterface()
{
    QVMacSettings::sharedInstance().ensureUptodate(true);
    if (auto* title = check("checkBookmarksAndLoginsTogether"))
        title->SetTitle(PaneText(26735));

    // The browsers by the programs that stand for them, with the desktop
    // theme's icon of the program.
    browsers.clear();
    auto* popup = control<PopUpButton>("selectQvBrowser");
    if (popup != nullptr)
        popup->RemoveAllItems();
    for (const std::string& id : QVBrowserController::installedBrowserIds()) {
        const std::string name = QVBrowserController::browserNameForId(id);
        if (name.empty())
            continue;
        browsers.emplace_back(id, name);
        if (popup == nullptr)
            continue;
        popup->AddItemWithTitle(name);
        MenuItem* item = popup->ItemAtIndex(popup->NumberOfItems() - 1);
        item->SetRepresentedObject(id);
        if (const QVBrowserProgram* program = QVBrowserController::browserInfoByBundleId(id))
            item->SetImage(ThemeIcon(program->command, 16));
    }
    const std::string current = PaneUtf8(g_Settings.GetLoginBrowser());
    long selected = -1;
    for (std::size_t i = 0; i < browsers.size() && selected < 0; ++i)
        if (PaneWide(browsers[i].first).CompareNoCase(PaneWide(current)) == 0)
            selected = static_cast<long>(i);
    if (selected < 0 && !browsers.empty()) {
        // The browser named is gone: the first one opens logins from now on.
        selected = 0;
        stored(g_Settings.SetAndSaveLoginBrowser(PaneWide(browsers[0].first)));
    }
    if (popup != nullptr)
        popup->SelectItemAtIndex(selected);

    setTicked("checkAutoStart", QVMacSettings::autoStartEnabled());
    setTicked("checkOpenInSameWindow", !g_Settings.GetToolbarOpensNewWindow());
    setTicked("checkAutoSaveEnabled", g_Settings.GetAutoSaveEnable());
    setTicked("checkBookmarksAndLoginsTogether", g_Settings.GetShowBookmarksAndLoginsTogether());
    CMacUserDefaults defaults(kQvTrayDefaultsId);
    LoadTrayDefaults(defaults);
    std::int64_t code = -1, flags = 0;
    setTicked("checkUseShortcut", QVMacSettings::menuShortcutCode(defaults, code, flags));
    if (auto* recorder = control<ShortcutRecorder>("srShortcut")) {
        recorder->SetShortcut(static_cast<long>(code), static_cast<ModifierFlags>(flags));
        recorder->SetAccessibilityLabel(PaneText(26728));
    }
    updateControls(false);
    setTab("preferences-system", 1705, 1706);
}

void QVMacOptionsGeneral::updateControls(bool)
{
    const bool on = ticked("checkUseShortcut");
    setEnabled("srShortcut", on);
    setEnabled("labelShortcut", on);
}

void QVMacOptionsGeneral::makeStartPage()
{
    auto* popup = control<PopUpButton>("selectQvBrowser");
    const long index = popup != nullptr ? popup->IndexOfSelectedItem() : -1;
    if (index < 0 || index >= static_cast<long>(browsers.size()))
        return;
    const auto& [id, name] = browsers[static_cast<std::size_t>(index)];
    const bool ok = QVBrowserController::setHomePage(PaneUtf8(g_Settings.GetStartPageUrl()), id);
    auto alert = std::make_shared<Alert>();
    alert->SetMessageText("Kelvanor HomePage");
    alert->AddButton("OK");
    alert->SetInformativeText("Home page for " + name + " setup " + (ok ? "succeeded" : "failed") + ".");
    if (Window* w = GetWindow())
        alert->BeginSheetModalForWindow(*w, [alert](long) {});
    else
        alert->RunModal();
}

bool QVMacOptionsGeneral::saveChanges()
{
    beginSave();
    bool changed = false;
    const bool autoStart = ticked("checkAutoStart");
    if (autoStart != QVMacSettings::autoStartEnabled()) {
        ZotTermErr err;
        CStringW errText;
        if (QVMacSettings::setAutoStartEnabled(autoStart, err, errText))
            changed = true;
        else
            recordFailure(errText);
    }
    const bool newWindow = !ticked("checkOpenInSameWindow");
    if (newWindow != g_Settings.GetToolbarOpensNewWindow())
        changed |= stored(g_Settings.SetAndSaveToolbarOpensNewWindow(newWindow));
    const bool autoSave = ticked("checkAutoSaveEnabled");
    if (autoSave != g_Settings.GetAutoSaveEnable())
        changed |= stored(g_Settings.SetAndSaveAutoSaveEnable(autoSave));
    auto* popup = control<PopUpButton>("selectQvBrowser");
    const long index = popup != nullptr ? popup->IndexOfSelectedItem() : -1;
    if (index >= 0 && index < static_cast<long>(browsers.size())) {
        const CStringW id = PaneWide(browsers[static_cast<std::size_t>(index)].first);
        if (id.CompareNoCase(g_Settings.GetLoginBrowser()) != 0)
            changed |= stored(g_Settings.SetAndSaveLoginBrowser(id));
    }

    // The shortcut lives in the program's defaults; an empty recorder turns
    // it off whatever the box says. Its change alone is no settings change.
    if (auto* recorder = control<ShortcutRecorder>("srShortcut")) {
        CMacUserDefaults defaults(kQvTrayDefaultsId);
        LoadTrayDefaults(defaults);
        std::int64_t code = -1, flags = 0;
        const bool active = QVMacSettings::menuShortcutCode(defaults, code, flags);
        const bool newActive = ticked("checkUseShortcut") && recorder->KeyCode() != -1;
        if (newActive != active || recorder->KeyCode() != code ||
            static_cast<std::int64_t>(recorder->Flags()) != flags) {
            QVMacSettings::setMenuShortcutCode(defaults, recorder->KeyCode(),
                                               static_cast<std::int64_t>(recorder->Flags()), newActive);
            ZotTermErr err;
            CStringW errText;
            if (!defaults.Synchronize(err, errText))
                recordFailure(errText);
            QVMacOptions::menuHotKeyChanged();
        }
    }

    const bool together = ticked("checkBookmarksAndLoginsTogether");
    setTicked("checkBookmarksAndLoginsTogether", g_Settings.GetShowBookmarksAndLoginsTogether());
    if (together != g_Settings.GetShowBookmarksAndLoginsTogether()) {
        const bool ok = stored(g_Settings.SetAndSaveShowBookmarksAndLoginsTogether(together));
        changed |= ok;
        if (ok)
            setTicked("checkBookmarksAndLoginsTogether", together);
    }
    if (changed)
        announce(kQVSettingsChangedGeneralSettings);
    return changed;
}

// ---- Security ------------------------------------------------------------------------------

QVMacOptionsSecurity::QVMacOptionsSecurity()
    : QVMacOptionsPane({"checkStoreKeychain", "checkAutoLogoff", "textAutoLogoff", "stepAutoLogoff", "labelAutoLogoff",
                        "checkScreensaverLogoff", "checkScreenLockedLogoff", "checkDualPassword"})
{
    SetAction("onStoreKeychain:", [this](Responder*) { updateControls(false); });
    SetAction("onAutoLogoff:", [this](Responder*) { updateControls(false); });
    SetAction("onDualPassword:", [this](Responder*) { onDualPassword(); });
    SetAction("stepAutoLogoff:", [this](Responder*) {
        if (auto* field = control<TextField>("textAutoLogoff"))
            if (auto* step = control<Stepper>("stepAutoLogoff"))
                field->SetIntValue(static_cast<long>(step->DoubleValue()));
    });
}

void QVMacOptionsSecurity::awakeFromInterface()
{
    QVMacSettings::sharedInstance().ensureUptodate(true);
    setTicked("checkStoreKeychain", g_Settings.GetStoreMPInSystemProtectedStorage());
    const int minutes = g_Settings.GetAutoForgetTime();
    setTicked("checkAutoLogoff", minutes > 0);
    if (auto* field = control<TextField>("textAutoLogoff")) {
        field->SetIntValue(minutes > 0 ? minutes : 120);
        field->SetAccessibilityLabel(PaneText(26719));
        if (auto* step = control<Stepper>("stepAutoLogoff")) {
            step->SetDoubleValue(static_cast<double>(field->IntValue()));
            step->SetAccessibilityLabel(PaneText(26719));
        }
    }
    setTicked("checkScreensaverLogoff", g_Settings.GetAutoLogoffScreensaverStart2());
    setTicked("checkScreenLockedLogoff", g_Settings.GetAutoLogoffOnUserSwitch2());
    setTicked("checkDualPassword", g_Settings.GetEncryptionKeyScheme() == 1);
    if (auto* dual = check("checkDualPassword"))
        dual->SetToolTip(PaneText(1499));
    updateControls(false);
    setTab("dialog-password", 1709, 1710);
}

void QVMacOptionsSecurity::updateControls(bool)
{
    // A copy in the keyring logs the user on again at once: log-off settings would mislead.
    const bool keychain = ticked("checkStoreKeychain");
    const bool timed = !keychain && ticked("checkAutoLogoff");
    setEnabled("checkAutoLogoff", !keychain);
    setEnabled("checkScreensaverLogoff", !keychain);
    setEnabled("checkScreenLockedLogoff", !keychain);
    setEnabled("textAutoLogoff", timed);
    setEnabled("stepAutoLogoff", timed);
    setEnabled("labelAutoLogoff", timed);
}

void QVMacOptionsSecurity::onDualPassword()
{
    if (!ticked("checkDualPassword"))
        return;
    auto alert = std::make_shared<Alert>();
    alert->SetMessageText(PaneText(1701));
    alert->SetInformativeText(PaneText(1702));
    alert->AddButton(PaneText(10198));
    if (Window* w = GetWindow())
        alert->BeginSheetModalForWindow(*w, [alert](long) {});
    else
        alert->RunModal();
}

bool QVMacOptionsSecurity::saveChanges()
{
    beginSave();
    bool changed = false;
    const bool keychain = ticked("checkStoreKeychain");
    if (keychain != g_Settings.GetStoreMPInSystemProtectedStorage()) {
        if (keychain) {
            CStringW password = SessionMasterPassword();
            if (password.IsEmpty()) {
                CStringW typed;
                if (PasswordRequestController::doModalWithParent(GetWindow(), kPasswordRequestMaster, nullptr, typed))
                    password = typed;
            }
            if (password.IsEmpty()) {
                setTicked("checkStoreKeychain", false);
                updateControls(false);
            } else if (stored(g_Settings.SetAndSaveStoreMPInSystemProtectedStorage(true))) {
                CStringW errText;
                if (!CQVSettings::SaveMPToSystemProtectedStorage(password, errText))
                    recordFailure(errText);
                changed = true;
            }
        } else {
            if (stored(g_Settings.SetAndSaveStoreMPInSystemProtectedStorage(false))) {
                CStringW errText;
                CQVSettings::DeleteSystemProtectedMasterPasswordFile(errText); // none there is fine
                changed = true;
            }
        }
    }
    const int minutes = ticked("checkAutoLogoff")
                            ? static_cast<int>(control<TextField>("textAutoLogoff") != nullptr
                                                   ? control<TextField>("textAutoLogoff")->IntValue()
                                                   : 0)
                            : 0;
    if (minutes != g_Settings.GetAutoForgetTime())
        changed |= stored(g_Settings.SetAndSaveAutoForgetTime(minutes));
    const bool screensaver = ticked("checkScreensaverLogoff");
    if (screensaver != g_Settings.GetAutoLogoffScreensaverStart2())
        changed |= stored(g_Settings.SetAndSaveAutoLogoffScreensaverStart2(screensaver));
    const bool screenLock = ticked("checkScreenLockedLogoff");
    if (screenLock != g_Settings.GetAutoLogoffOnUserSwitch2())
        changed |= stored(g_Settings.SetAndSaveAutoLogoffOnUserSwitch2(screenLock));
    const int scheme = ticked("checkDualPassword") ? 1 : 0;
    if (scheme != g_Settings.GetEncryptionKeyScheme())
        changed |= stored(g_Settings.SetAndSaveEncryptionKeyScheme(scheme));
    if (changed)
        announce(kQVSettingsChangedSecuritySettings);
    return changed;
}

// ---- Sync ----------------------------------------------------------------------------------

QVMacOptionsSync::QVMacOptionsSync()
    : QVMacOptionsPane({"checkSync", "labelLogin", "textQVOLogin", "labelPassword", "textQVOPassword", "disableSync",
                        "createNewAccount", "viewEnterprise", "textEnterpriseUrl"})
{
    SetAction("syncChange:", [this](Responder*) { updateControls(true); });
    SetAction("disableSync:", [this](Responder*) { disableSync(); });
    SetAction("createNewAccount:", [this](Responder*) { createNewAccount(); });
}

void QVMacOptionsSync::awakeFromInterface()
{
    QVMacSettings::sharedInstance().ensureUptodate(true);
    setTicked("checkSync", g_Settings.HaveSyncSettings());
    if (auto* login = control<TextField>("textQVOLogin"))
        login->SetAccessibilityLabel(PaneText(26702));
    if (auto* password = control<TextField>("textQVOPassword"))
        password->SetAccessibilityLabel(PaneText(26703));
    if (auto* url = control<TextField>("textEnterpriseUrl"))
        url->SetAccessibilityLabel(PaneText(26736));
    updateControls(false);
    setTab("emblem-synchronizing", 1711, 1712);
}

void QVMacOptionsSync::updateControls(bool ask)
{
    if (!m_credentialsWasFilled) {
        CStringW login, password, error;
        bool found = false;
        for (const CStringW& key : {SessionMasterPassword(), SessionCurrentPassword()}) {
            if (found || key.IsEmpty())
                continue;
            login.Empty();
            password.Empty();
            found = QVMacSettings::QVOAccountWithMasterPassword(key, &login, &password, &error) && !login.IsEmpty();
        }
        if (!found && ask) {
            if (g_Settings.HaveSyncSettings()) {
                // The prompt ends the tries of this refresh, answered or not;
                // an answer becomes the session's current password, which
                // the next refresh finds the account with.
                CQvObjectName name(g_Settings.OptRemoteStoragePasscardName(), 2, 256);
                CStringW typed;
                PasswordRequestController::doModalWithParent(GetWindow(), kPasswordRequestItem, &name, typed);
            } else {
                m_credentialsWasFilled = true;
            }
        }
        if (found) {
            if (auto* field = control<TextField>("textQVOLogin"))
                field->SetStringValue(PaneUtf8(login));
            if (!password.IsEmpty())
                if (auto* field = control<TextField>("textQVOPassword"))
                    field->SetStringValue(PaneUtf8(password));
            m_credentialsWasFilled = true;
        }
    }
    const bool on = ticked("checkSync");
    for (const char* name : {"labelLogin", "textQVOLogin", "labelPassword", "textQVOPassword"})
        setEnabled(name, on);
    const ModifierFlags held = Event::CurrentModifierFlags();
    if (auto* enterprise = control<View>("viewEnterprise"))
        enterprise->SetHidden((held & (kCommandKeyMask | kAlternateKeyMask)) != (kCommandKeyMask | kAlternateKeyMask));
    if (auto* url = control<TextField>("textEnterpriseUrl"))
        url->SetStringValue(PaneUtf8(QvOmniaDomain()));
}

void QVMacOptionsSync::disableSync()
{
    if (Button* box = check("checkSync"); box != nullptr && box->State() == kOnState)
        box->PerformClick();
}

void QVMacOptionsSync::createNewAccount()
{
    Window* w = GetWindow();
    if (w != nullptr)
        w->OrderOut();
    if (QVMacOptions::runCreateAccount(w)) {
        forceSyncOnSave = true;
        m_credentialsWasFilled = false;
        updateControls(true);
        if (controller() != nullptr)
            controller()->closeWindow(nullptr);
    } else if (w != nullptr) {
        w->MakeKeyAndOrderFront();
    }
}

bool QVMacOptionsSync::saveChanges()
{
    beginSave();
    m_canClose = true;
    bool result = false;
    CStringW errText;
    if (ticked("checkSync")) {
        if (forceSyncOnSave) {
            result = true; // the first-run screen stored the account
        } else if (m_credentialsWasFilled && !SessionMasterPassword().IsEmpty()) {
            const CStringW master = SessionMasterPassword();
            const CStringW login = PaneWide(control<TextField>("textQVOLogin") ? control<TextField>("textQVOLogin")->StringValue() : "");
            const CStringW password =
                PaneWide(control<TextField>("textQVOPassword") ? control<TextField>("textQVOPassword")->StringValue() : "");
            CStringW storedLogin, storedPassword, error;
            bool changedFields = false;
            if (QVMacSettings::QVOAccountWithMasterPassword(master, &storedLogin, &storedPassword, &error) &&
                !storedLogin.IsEmpty())
                changedFields = login != storedLogin || password != storedPassword;
            else
                changedFields = !login.IsEmpty();
            if (changedFields) {
                result = QVMacSettings::setQVOAccountWithMasterPassword(master, login, password, &errText);
                if (!result)
                    recordFailure(errText.IsEmpty() ? CStringW(u"The account could not be stored") : errText);
            }
        }
    } else if (g_Settings.HaveSyncSettings()) {
        result = QVMacSettings::resetQVOAccount(&errText);
        if (!result)
            recordFailure(errText.IsEmpty() ? CStringW(u"The account could not be removed") : errText);
    }
    auto* enterprise = control<View>("viewEnterprise");
    auto* url = control<TextField>("textEnterpriseUrl");
    if (enterprise != nullptr && !enterprise->IsHidden() && url != nullptr && PaneWide(url->StringValue()) != QvOmniaDomain()) {
        // Read only from the administrator's policy file here: the write
        // is silent and the field shows the host in use.
        QvSetKeyValueSilent(PaneWide(url->StringValue()), u"HKEY_LOCAL_MACHINE",
                            u"Software\\Tandrel Systems\\Kelvanor\\Policies", u"CustomOmniaServiceLocation");
        result = true;
    }
    if (result)
        announce(kQVSettingsChangedSyncCredentials);
    return result;
}

// ---- Update --------------------------------------------------------------------------------

QVMacOptionsUpdate::QVMacOptionsUpdate()
    : QVMacOptionsPane({"checkAutoUpdate", "labelInterval", "textInterval", "stepperInterval", "labelDays",
                        "textLastCheck", "checkNow", "updatePlugins"})
{
    SetAction("updateChange:", [this](Responder*) {
        autoUpdate = ticked("checkAutoUpdate");
        updateControls(false);
    });
    SetAction("stepInterval:", [this](Responder*) {
        if (auto* field = control<TextField>("textInterval"))
            if (auto* step = control<Stepper>("stepperInterval"))
                field->SetIntValue(static_cast<long>(step->DoubleValue()));
    });
    SetAction("onCheckNow:", [this](Responder*) { onCheckNow(); });
    SetAction("updatePlugins:", [this](Responder*) { updatePlugins(); });
}

void QVMacOptionsUpdate::awakeFromInterface()
{
    QVMacSettings::sharedInstance().ensureUptodate(true);
    autoUpdate = g_Settings.GetAutoUpdateWelcome();
    CMacUserDefaults defaults(kQvTrayDefaultsId);
    LoadTrayDefaults(defaults);
    interval = static_cast<long>(defaults.GetInteger(u"UpdateCheckInterval", 0));
    if (interval <= 0)
        interval = 1;
    if (auto* field = control<TextField>("textInterval"))
        field->SetAccessibilityLabel(PaneText(26707));
    if (auto* step = control<Stepper>("stepperInterval"))
        step->SetAccessibilityLabel(PaneText(26707));
    updateControls(false);
    setTab("system-software-update", 1714, 1715);
}

void QVMacOptionsUpdate::updateControls(bool)
{
    CMacUserDefaults defaults(kQvTrayDefaultsId);
    LoadTrayDefaults(defaults);
    const auto last = static_cast<std::time_t>(defaults.GetDouble(u"LastUpdateCheckTS", 0));
    std::string shown;
    if (last != 0) {
        std::tm local{};
        char text[128];
        if (localtime_r(&last, &local) != nullptr && std::strftime(text, sizeof text, "%A, %e %B %Y, %H:%M", &local) > 0)
            shown = text;
    }
    if (auto* field = control<TextField>("textLastCheck"))
        field->SetStringValue(shown);
    setTicked("checkAutoUpdate", autoUpdate);
    for (const char* name : {"labelInterval", "labelDays", "textInterval", "stepperInterval"})
        setEnabled(name, autoUpdate);
    if (auto* field = control<TextField>("textInterval")) {
        field->SetIntValue(interval);
        if (auto* step = control<Stepper>("stepperInterval"))
            step->SetDoubleValue(static_cast<double>(field->IntValue()));
    }
}

void QVMacOptionsUpdate::onCheckNow()
{
    CStringW error;
    if (QVMacOptions::checkForUpdate(false, error)) {
        if (controller() != nullptr)
            controller()->closeWindow(nullptr);
        updateControls(false);
        return;
    }
    if (!error.IsEmpty()) {
        QvErrorBox(1, GetWindow(), CLocalizedString(1786, error).GetString());
        return;
    }
    QvErrorBox(1, GetWindow(), CLocalizedString(1785, PaneWide(QVMacSettings::qvVersion())).GetString());
    if (Event::CurrentModifierFlags() & kCommandKeyMask) {
        if (controller() != nullptr)
            controller()->closeWindow(nullptr);
        updateControls(false);
        if (!QVMacOptions::checkForUpdate(true, error))
            QvErrorBox(1, nullptr, CLocalizedString(1786, error).GetString());
    }
}

void QVMacOptionsUpdate::updatePlugins()
{
    platform::SpawnOptions options;
    options.argv = {QVMacSettings::editorPath(), "--updatefilesandstart"};
    platform::ChildProcess child;
    std::string error;
    platform::Spawn(options, child, error);
    if (controller() != nullptr)
        controller()->closeWindow(nullptr);
}

bool QVMacOptionsUpdate::saveChanges()
{
    beginSave();
    bool changed = false;
    if (autoUpdate != g_Settings.GetAutoUpdateWelcome())
        changed |= stored(g_Settings.SetAndSaveAutoUpdateWelcome(autoUpdate));
    if (auto* field = control<TextField>("textInterval"); field != nullptr && field->IntValue() != interval) {
        CMacUserDefaults defaults(kQvTrayDefaultsId);
        LoadTrayDefaults(defaults);
        defaults.SetInteger(u"UpdateCheckInterval", field->IntValue());
        ZotTermErr err;
        CStringW errText;
        if (defaults.Synchronize(err, errText)) {
            interval = field->IntValue();
            changed = true;
        } else {
            recordFailure(errText);
        }
    }
    if (changed)
        QVMacOptions::chargeUpdateTimer();
    return changed;
}

// ---- Advanced ------------------------------------------------------------------------------

QVMacOptionsAdvanced::QVMacOptionsAdvanced() : QVMacOptionsPane({"tableDomainsEquiv", "plusMinus"})
{
    SetAction("plusMinusClick:", [this](Responder* sender) {
        auto* segments = dynamic_cast<SegmentedControl*>(sender);
        plusMinusClick(segments != nullptr ? segments->SelectedSegment() : -1);
    });
}

void QVMacOptionsAdvanced::awakeFromInterface()
{
    QVMacSettings::sharedInstance().ensureUptodate(true);
    m_domainsDataSource = std::make_unique<QVDomainEquivalenceDataSource>();
    if (QVDomainEquivalenceTable* table = tableDomainsEquiv()) {
        table->SetDelegate(m_domainsDataSource.get());
        table->SetDataSource(m_domainsDataSource.get());
        table->SetAccessibilityLabel(PaneText(26724));
        // Titled columns above the rows say which side is which.
        if (TableColumn* left = table->TableColumnWithIdentifier("left"))
            left->SetTitle(PaneText(26739));
        if (TableColumn* right = table->TableColumnWithIdentifier("right"))
            right->SetTitle(PaneText(26740));
        table->SetHasHeader(true);
    }
    if (auto* segments = control<SegmentedControl>("plusMinus"))
        segments->SetAccessibilityLabel(PaneText(26741));
    setTab("preferences-other", 1719, 1720);
}

void QVMacOptionsAdvanced::plusMinusClick(long segment)
{
    QVDomainEquivalenceTable* table = tableDomainsEquiv();
    if (table == nullptr || !m_domainsDataSource)
        return;
    if (segment == 1) {
        const long row = table->SelectedRow();
        if (row >= 0) {
            const long before = table->NumberOfRows();
            m_domainsDataSource->removeRowAtIndex(row);
            table->AbortEditing();
            table->ReloadData();
            const long next = std::min(before - 2, row);
            if (next >= 0) {
                // Once the row has gone from the screen.
                std::weak_ptr<View> alive = weak_from_this();
                platform::RunLoop::Current().AddTimer(
                    std::chrono::milliseconds(300),
                    [alive, this, next] {
                        if (alive.lock())
                            selectTableDomainsRow(next);
                    },
                    std::chrono::milliseconds(0), {platform::kAnyMode});
            }
        }
    } else if (segment == 0) {
        if (!table->EndEditing(TextMovement::Other))
            return; // the cell being edited holds no domain yet
        const long selected = table->SelectedRow();
        const long at = selected >= 0 ? selected : table->NumberOfRows();
        m_domainsDataSource->addRowAtIndex(at);
        table->ReloadData();
        table->SelectRowIndexes({at}, false);
        table->EditColumn(0, at, true);
    }
    updateControls(false);
}

void QVMacOptionsAdvanced::selectTableDomainsRow(long row)
{
    QVDomainEquivalenceTable* table = tableDomainsEquiv();
    if (table != nullptr && row >= 0 && row < table->NumberOfRows())
        table->SelectRowIndexes({row}, false);
}

bool QVMacOptionsAdvanced::saveChanges()
{
    beginSave();
    if (!m_domainsDataSource)
        return false;
    if (QVDomainEquivalenceTable* table = tableDomainsEquiv())
        table->EndEditing(TextMovement::Other);
    const bool changed = m_domainsDataSource->saveChanges();
    if (changed)
        announce(kQVSettingsChangedGeneralSettings);
    return changed;
}

// ---- the password pane ---------------------------------------------------------------------

QVMacOptionsPasswordPane::QVMacOptionsPasswordPane()
    : QVMacOptionsPane({"passwordText", "unlock", "errorText", "errorPassword", "labelUnlock"})
{
    SetAction("unlock:", [this](Responder*) { unlock(); });
}

void QVMacOptionsPasswordPane::awakeFromInterface()
{
    if (auto* image = control<ImageView>("errorPassword"))
        image->SetImage(ThemeIcon("dialog-error", 16));
    if (auto* field = control<TextField>("passwordText"))
        field->SetAccessibilityLabel(PaneText(26715));
}

void QVMacOptionsPasswordPane::unlock()
{
    auto* field = control<TextField>("passwordText");
    const CStringW typed = PaneWide(field != nullptr ? field->StringValue() : "");
    if (!typed.IsEmpty() && g_Settings.IsThisMasterPassword(typed) == eMasterPasswordCorrect) {
        g_Settings.AddCachedPassword(typed);
        QVMacSettings::sharedInstance().settingsChanged();
        QVNotification::SharedInstance().NotifySettingsChanged(kQVSettingsChangedLogonStatus);
        if (field != nullptr)
            field->SetStringValue("");
        for (const char* name : {"errorText", "errorPassword"})
            if (auto* v = control<View>(name))
                v->SetHidden(true);
        if (controller() != nullptr)
            controller()->unlockSettings();
        return;
    }
    if (auto* error = control<TextField>("errorText")) {
        error->SetStringValue(PaneText(1867));
        error->SetTextColor(Color::Rgba(0.8, 0.1, 0.1));
    }
    for (const char* name : {"errorText", "errorPassword"})
        if (auto* v = control<View>(name))
            v->SetHidden(false);
}
