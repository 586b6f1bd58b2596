// The options window of the menu-bar program.

#include "QVMacOptions.h"

#include "InitialScreenControls.h"
#include "MacInterfaceFile.h"
#include "MacResourceManager.h"
#include "QVMacOptionsPanes.h"
#include "QVMacSettings.h"
#include "QVNotification.h"
#include "QvPrompts.h"
#include "UpdateChecker.h"
#include "ui/Application.h"
#include "ui/Window.h"
#include "zot-localize.h"
#include "zot-trace.h"
#include "zot-utf.h"

using namespace platform::ui;

namespace {

QVMacOptions* g_running = nullptr;
bool g_isModalRunning = false;

QVMacOptions::CreateAccountHook& CreateAccount()
{
    static QVMacOptions::CreateAccountHook hook;
    return hook;
}

std::function<void()>& MenuHotKeyHook()
{
    static std::function<void()> hook;
    return hook;
}

std::function<bool(bool, CStringW&)>& UpdateCheckHook()
{
    static std::function<bool(bool, CStringW&)> hook;
    return hook;
}

std::function<void()>& ChargeTimerHook()
{
    static std::function<void()> hook;
    return hook;
}

const char* const kPaneOutlets[] = {"tabViewGeneral", "tabViewSecurity", "tabViewSync",
                                    "tabViewUpdate", "tabViewAdvanced", "tabViewPasswordPane"};

/** A pane of the kind an outlet names, to ask which controls it has. */
std::shared_ptr<QVMacOptionsPane> PaneOfKind(const std::string& outlet)
{
    if (outlet == "tabViewGeneral")
        return std::make_shared<QVMacOptionsGeneral>();
    if (outlet == "tabViewSecurity")
        return std::make_shared<QVMacOptionsSecurity>();
    if (outlet == "tabViewSync")
        return std::make_shared<QVMacOptionsSync>();
    if (outlet == "tabViewUpdate")
        return std::make_shared<QVMacOptionsUpdate>();
    if (outlet == "tabViewAdvanced")
        return std::make_shared<QVMacOptionsAdvanced>();
    if (outlet == "tabViewPasswordPane")
        return std::make_shared<QVMacOptionsPasswordPane>();
    return nullptr;
}

} // namespace

class QVMacOptions::CloseWatcher : public WindowDelegate
{
public:
    explicit CloseWatcher(QVMacOptions& owner) : m_owner(owner) {}
    void WindowNotification(const std::string& name, Window&) override
    {
        if (name == kWindowWillCloseNotification)
            m_owner.endModal(kModalResponseCancel);
    }

private:
    QVMacOptions& m_owner;
};

// ---- hooks ---------------------------------------------------------------------------------

void QVMacOptions::setCreateAccountHook(CreateAccountHook hook)
{
    CreateAccount() = std::move(hook);
}

bool QVMacOptions::runCreateAccount(Window* parent)
{
    return CreateAccount() ? CreateAccount()(parent) : false;
}

void QVMacOptions::setMenuHotKeyHook(std::function<void()> hook)
{
    MenuHotKeyHook() = std::move(hook);
}

void QVMacOptions::menuHotKeyChanged()
{
    if (MenuHotKeyHook())
        MenuHotKeyHook()();
}

void QVMacOptions::setUpdateHooks(std::function<bool(bool, CStringW&)> check, std::function<void()> chargeTimer)
{
    UpdateCheckHook() = std::move(check);
    ChargeTimerHook() = std::move(chargeTimer);
}

bool QVMacOptions::checkForUpdate(bool updateNow, CStringW& error)
{
    if (UpdateCheckHook())
        return UpdateCheckHook()(updateNow, error);
    auto checker = UpdateChecker::sharedChecker();
    return updateNow ? checker->updateNowWithError(error) : checker->checkNewVersionAsync(false, error);
}

void QVMacOptions::chargeUpdateTimer()
{
    if (ChargeTimerHook())
        ChargeTimerHook()();
    else
        UpdateChecker::sharedChecker()->chargeTimer();
}

// ---- opening -------------------------------------------------------------------------------

long QVMacOptions::showModal(int index, bool forceSyncOnSave)
{
    if (g_isModalRunning)
        return 0;
    g_isModalRunning = true;
    if (QVMacSettings::sharedInstance().loadLocalizationStrings(false))
        QVNotification::SharedInstance().NotifySettingsChanged(kQVSettingsChangedLocalizationChanged);
    long result = 0;
    {
        QVMacOptions controller;
        ZotTermErr err;
        CStringW errText;
        if (controller.load(MacInterfaceFolder(), err, errText)) {
            controller.forceSyncOnSave = forceSyncOnSave;
            g_running = &controller;
            result = controller.doModal(index) == kModalResponseOK ? 1 : 0;
            g_running = nullptr;
        } else {
            ZotTraceW(u"QVMacOptions: %s", errText.GetString());
        }
    }
    g_isModalRunning = false;
    return result;
}

bool QVMacOptions::isModalRunning()
{
    return g_isModalRunning;
}

QVMacOptions* QVMacOptions::running()
{
    return g_running;
}

QVMacOptions::QVMacOptions() : m_closeWatcher(std::make_unique<CloseWatcher>(*this))
{
    SetAction("closeWindow:", [this](Responder* sender) { closeWindow(sender); });
}

QVMacOptions::~QVMacOptions()
{
    if (tableView) {
        tableView->SetDataSource(nullptr);
        tableView->SetDelegate(nullptr);
    }
    if (m_objects.window)
        m_objects.window->SetDelegate(nullptr);
}

bool QVMacOptions::HasOutlet(const std::string& name) const
{
    if (name == "tableView" || name == "tabView" || name == "buttonSave" || name == "buttonCancel")
        return true;
    for (const char* pane : kPaneOutlets)
        if (name == pane)
            return true;
    const std::size_t dot = name.find('.');
    if (dot == std::string::npos)
        return false;
    const std::shared_ptr<QVMacOptionsPane> kind = PaneOfKind(name.substr(0, dot));
    return kind != nullptr && kind->hasOutlet(name.substr(dot + 1));
}

void QVMacOptions::SetOutlet(const std::string& name, const InterfaceObject& object)
{
    if (name == "tableView")
        tableView = std::dynamic_pointer_cast<TableView>(object.view);
    else if (name == "tabView")
        tabView = std::dynamic_pointer_cast<TabView>(object.view);
    else if (name == "buttonSave")
        buttonSave = std::dynamic_pointer_cast<Button>(object.view);
    else if (name == "buttonCancel")
        buttonCancel = std::dynamic_pointer_cast<Button>(object.view);
    else if (name == "tabViewGeneral")
        tabViewGeneral = std::dynamic_pointer_cast<QVMacOptionsGeneral>(object.view);
    else if (name == "tabViewSecurity")
        tabViewSecurity = std::dynamic_pointer_cast<QVMacOptionsSecurity>(object.view);
    else if (name == "tabViewSync")
        tabViewSync = std::dynamic_pointer_cast<QVMacOptionsSync>(object.view);
    else if (name == "tabViewUpdate")
        tabViewUpdate = std::dynamic_pointer_cast<QVMacOptionsUpdate>(object.view);
    else if (name == "tabViewAdvanced")
        tabViewAdvanced = std::dynamic_pointer_cast<QVMacOptionsAdvanced>(object.view);
    else if (name == "tabViewPasswordPane")
        tabViewPasswordPane = std::dynamic_pointer_cast<QVMacOptionsPasswordPane>(object.view);
    else
        m_paneOutlets.emplace_back(name, object);
}

MacOptionsView* QVMacOptions::paneNamed(const std::string& outlet) const
{
    if (outlet == "tabViewGeneral")
        return tabViewGeneral.get();
    if (outlet == "tabViewSecurity")
        return tabViewSecurity.get();
    if (outlet == "tabViewSync")
        return tabViewSync.get();
    if (outlet == "tabViewUpdate")
        return tabViewUpdate.get();
    if (outlet == "tabViewAdvanced")
        return tabViewAdvanced.get();
    if (outlet == "tabViewPasswordPane")
        return tabViewPasswordPane.get();
    return nullptr;
}

void QVMacOptions::AwakeFromInterface()
{
    for (const auto& [name, object] : m_paneOutlets) {
        const std::size_t dot = name.find('.');
        if (MacOptionsView* pane = paneNamed(name.substr(0, dot)))
            pane->setOutlet(name.substr(dot + 1), object);
    }
    m_paneOutlets.clear();
    for (const char* outlet : kPaneOutlets)
        if (MacOptionsView* pane = paneNamed(outlet)) {
            pane->setController(this);
            pane->awakeFromInterface();
        }
    if (tableView && tableView->NumberOfColumns() > 0)
        tableView->TableColumns()[0]->SetDataCell(std::make_shared<BCIconTextCell>());
    tabsParameters.clear();
    tabsParameters.reserve(2);
}

bool QVMacOptions::load(const CStringW& folder, ZotTermErr& err, CStringW& errText)
{
    QVMacOptionsPane::RegisterInterfaceClasses();
    if (!MacLoadLocalizedInterface(folder, u"QVMacOptions", this, m_objects, err, errText))
        return false;
    if (!m_objects.window || !tableView || !tabView || !buttonSave || !buttonCancel || !tabViewGeneral ||
        !tabViewSecurity || !tabViewSync || !tabViewUpdate || !tabViewAdvanced || !tabViewPasswordPane) {
        err = ZotErrGeneral;
        errText = u"QVMacOptions: the interface lacks its window, list, panes or buttons";
        return false;
    }
    buttonSave->SetTitle(QvUnicodeToUtf8(CLocalizedString(26737)).GetString());
    tableView->SetAccessibilityLabel(QvUnicodeToUtf8(CLocalizedString(26738)).GetString());
    m_objects.window->SetDelegate(m_closeWatcher.get());
    return true;
}

// ---- running -------------------------------------------------------------------------------

long QVMacOptions::doModal(int index)
{
    tabViewSync->forceSyncOnSave = forceSyncOnSave;
    while (tabView->NumberOfTabViewItems() > 0)
        tabView->RemoveTabViewItem(tabView->TabViewItemAt(0));
    tabsParameters.clear();
    for (const std::shared_ptr<View>& pane :
         std::vector<std::shared_ptr<View>>{tabViewGeneral, tabViewSecurity, tabViewSync, tabViewUpdate, tabViewAdvanced})
        addTabItem(pane);
    tabViewPasswordPane->setController(this);
    tabView->AddTabViewItem(std::make_shared<TabViewItem>("", "", tabViewPasswordPane));
    tableView->SetDataSource(this);
    tableView->SetDelegate(this);
    // The list has the keyboard, unless the password is asked first.
    m_objects.window->MakeFirstResponder(tableView.get());
    selectTabItem(index);
    App().Activate(true);
    m_objects.window->Center();
    const long code = App().RunModalForWindow(*m_objects.window);
    m_objects.window->OrderOut();
    return code;
}

void QVMacOptions::addTabItem(const std::shared_ptr<View>& pane)
{
    auto* options = dynamic_cast<MacOptionsView*>(pane.get());
    if (options == nullptr || dynamic_cast<QVMacOptionsPasswordPane*>(pane.get()) != nullptr)
        return;
    tabView->AddTabViewItem(std::make_shared<TabViewItem>(options->tabLabel(), options->tabLabel(), pane));
    tabsParameters.push_back({options->tabIcon(), options->tabLabel(), options->tabDescription()});
}

MacOptionsView* QVMacOptions::paneAt(long index) const
{
    if (!tabView || index < 0 || index >= static_cast<long>(tabView->NumberOfTabViewItems()))
        return nullptr;
    TabViewItem* item = tabView->TabViewItemAt(static_cast<std::size_t>(index));
    if (dynamic_cast<QVMacOptionsPasswordPane*>(item->GetView().get()) != nullptr)
        return nullptr;
    return dynamic_cast<MacOptionsView*>(item->GetView().get());
}

void QVMacOptions::selectTabItem(int index)
{
    int shown = index;
    if (index < 0 || index >= QVMacOptions_PasswordPane) {
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"index != QVMacOptions_PasswordPane", 0);
        shown = QVMacOptions_PasswordPane;
    } else if (!QVMacSettings::sharedInstance().isMasterPasswordEntered()) {
        shown = QVMacOptions_PasswordPane;
    }
    buttonSave->SetEnabled(shown != QVMacOptions_PasswordPane);
    tabView->SelectTabViewItemAtIndex(shown);
    if (shown == index)
        if (MacOptionsView* pane = paneAt(shown))
            pane->updateControls(true);
    if (shown == QVMacOptions_PasswordPane)
        if (auto* field = tabViewPasswordPane->control<TextField>("passwordText"))
            m_objects.window->MakeFirstResponder(field);
    // The list keeps pointing at the wanted pane while the password is asked.
    if (index >= 0 && index < QVMacOptions_PasswordPane && tableView->SelectedRow() != index) {
        m_selecting = true;
        tableView->SelectRowIndexes({index}, false);
        m_selecting = false;
    }
}

void QVMacOptions::unlockSettings()
{
    selectTabItem(static_cast<int>(tableView->SelectedRow()));
    if (MacOptionsView* pane = paneAt(tabView->IndexOfSelectedTabViewItem()))
        pane->updateControls(true);
}

void QVMacOptions::closeWindow(Responder* sender)
{
    if (sender != nullptr && sender == buttonSave.get()) {
        QVMacSettings::sharedInstance().ensureUptodate(true);
        bool changed = false;
        CStringW failure;
        for (long i = 0; i < static_cast<long>(tabView->NumberOfTabViewItems()); ++i)
            if (MacOptionsView* pane = paneAt(i)) {
                changed |= pane->saveChanges();
                CStringW text;
                if (failure.IsEmpty() && pane->storeFailed(text))
                    failure = text;
            }
        if (changed)
            QVMacSettings::sharedInstance().settingsChanged();
        // What could not be stored is said, and the window stays for another try.
        if (!failure.IsEmpty()) {
            QvErrorBox(3, m_objects.window.get(), failure.GetString());
            return;
        }
        if (MacOptionsView* shown = paneAt(tabView->IndexOfSelectedTabViewItem()); shown != nullptr && !shown->canClose())
            return;
        endModal(kModalResponseOK);
        return;
    }
    endModal(kModalResponseCancel);
}

void QVMacOptions::endModal(long code)
{
    if (m_objects.window && App().ModalWindow() == m_objects.window.get())
        App().StopModalWithCode(code);
}

// ---- the list ------------------------------------------------------------------------------

long QVMacOptions::NumberOfRows(TableView&)
{
    const long items = tabView ? static_cast<long>(tabView->NumberOfTabViewItems()) : 0;
    return items > 0 ? items - 1 : 0;
}

std::any QVMacOptions::ObjectValue(TableView&, TableColumn*, long row)
{
    if (!tabView || row < 0 || row >= static_cast<long>(tabView->NumberOfTabViewItems()))
        return {};
    return tabView->TabViewItemAt(static_cast<std::size_t>(row))->Identifier();
}

void QVMacOptions::WillDisplayCell(TableView&, TextFieldCell& cell, TableColumn*, long row)
{
    auto* iconText = dynamic_cast<BCIconTextCell*>(&cell);
    if (iconText == nullptr || row < 0 || row >= static_cast<long>(tabsParameters.size()))
        return;
    const TabParameters& p = tabsParameters[static_cast<std::size_t>(row)];
    iconText->setImage(p.tabIcon);
    iconText->setPrimaryText(p.tabLabel);
    iconText->setSecondaryText(p.tabDescription);
}

void QVMacOptions::SelectionDidChange(TableView& table)
{
    if (!m_selecting && table.SelectedRow() >= 0)
        selectTabItem(static_cast<int>(table.SelectedRow()));
}
