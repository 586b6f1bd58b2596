#include "QVImportController.h"

#include "MacInterfaceFile.h"
#include "MacResourceManager.h"
#include "MacUserDefaults.h"
#include "PasswordRequestController.h"
#include "QVMacSettings.h"
#include "QVNotification.h"
#include "QVSettings.h"
#include "QVSettingsInternal.h"
#include "QvSharedData.h"
#include "image/IconTheme.h"
#include "ui/Alert.h"
#include "ui/Application.h"
#include "ui/FileChooser.h"
#include "zot-path.h"
#include "zot-trace.h"
#include "zot-utf.h"

using namespace platform::ui;

namespace {

CStringW g_importInterfaceFolder;
CStringW g_importDefaultsProgram = u"com.tandrel.kelvanor";
std::function<void(int, int)> g_progressProbe;

std::string Utf8Of(const CStringW& text)
{
    const CStringA utf8 = QvUnicodeToUtf8(text);
    return std::string(utf8.GetString(), static_cast<std::size_t>(utf8.GetLength()));
}

CStringW WideOf(const std::string& text)
{
    return QvUtf8ToUnicode(CStringA(text.c_str()));
}

std::shared_ptr<QVImportTableRow> RowOf(const OutlineItem& item)
{
    return std::static_pointer_cast<QVImportTableRow>(item);
}

OutlineItem ItemOf(const std::shared_ptr<QVImportTableRow>& row)
{
    return std::static_pointer_cast<void>(row);
}

/** The check column's states as marks: off, on, and mixed (-1). */
class CheckFormatter : public Formatter
{
public:
    std::string StringForObjectValue(const std::any& value) const override
    {
        const long* state = std::any_cast<long>(&value);
        if (state == nullptr)
            return std::string();
        return *state == 0 ? "\u2610" : *state > 0 ? "\u2611" : "\u229F";
    }
    bool GetObjectValue(const std::string&, std::any&, std::string& error) const override
    {
        error = "not editable";
        return false;
    }
};

/** The outline of the sheet: Space ticks the selected row, Return edits its value. */
class ImportOutlineView : public OutlineView
{
public:
    using OutlineView::OutlineView;
    QVImportController* owner = nullptr;
    void KeyDown(const Event& e) override
    {
        if (CurrentEditor() == nullptr && owner != nullptr && SelectedRow() >= 0) {
            if (e.characters == " ") {
                owner->toggleRow(SelectedRow());
                return;
            }
            if (e.characters == "\r") {
                owner->editValueOfRow(SelectedRow());
                return;
            }
        }
        OutlineView::KeyDown(e);
    }
};

void RegisterImportOutline()
{
    if (IsInterfaceViewClassRegistered("QVImportOutlineView"))
        return;
    RegisterInterfaceViewClass("QVImportOutlineView", [](const InterfaceView& d) -> std::shared_ptr<View> {
        auto outline = std::make_shared<ImportOutlineView>(d.frame);
        for (const std::string& item : d.items) {
            const std::size_t colon = item.find(':');
            auto column = std::make_shared<TableColumn>(item.substr(0, colon));
            column->SetTitle(colon == std::string::npos ? std::string() : item.substr(colon + 1));
            outline->AddTableColumn(column);
        }
        return outline;
    });
}

} // namespace

/** Hears the sheet's window: a close is asked of the controller, and a closing window ends its run. */
class QVImportController::WindowWatcher : public WindowDelegate
{
public:
    explicit WindowWatcher(QVImportController& owner) : m_owner(owner) {}
    bool WindowShouldClose(Window&) override { return m_owner.windowShouldClose(); }
    void WindowNotification(const std::string& name, Window&) override
    {
        if (name == kWindowWillCloseNotification)
            m_owner.windowWillClose();
    }

private:
    QVImportController& m_owner;
};

// ---- running the sheet ------------------------------------------------------------------------

void QVImportController::setInterfaceFolder(const CStringW& folder)
{
    g_importInterfaceFolder = folder;
}

void QVImportController::setDefaultsProgram(const CStringW& programId)
{
    g_importDefaultsProgram = programId;
}

void QVImportController::setProgressProbeForTest(std::function<void(int, int)> probe)
{
    g_progressProbe = std::move(probe);
}

bool QVImportController::doModalForWindow(Window* parent)
{
    auto controller = std::make_shared<QVImportController>();
    controller->importProviders = {std::make_shared<QV1PasswordImportProvider>()};
    ZotTermErr err;
    CStringW errText;
    if (!controller->loadWindow(err, errText)) {
        ZotTraceW(u"import: %s", errText.GetString());
        return false;
    }
    if (parent != nullptr) {
        controller->beginSheetForWindow(*parent);
        return true;
    }
    Application& app = App();
    Window& window = *controller->window();
    const Rect visible = app.ScreenForRect(Rect()).visibleFrame;
    const Rect frame = window.Frame();
    window.SetFrameOrigin({visible.MidX() - frame.Width() * 0.5, visible.MidY() - frame.Height() * 0.5});
    controller->m_modal = true;
    window.MakeKeyAndOrderFront();
    const long code = app.RunModalForWindow(window);
    controller->m_modal = false;
    window.OrderOut();
    // The worker has posted its last word by now; once it has ended, its
    // holds on the controller are let go here rather than in some later run.
    controller->m_worker.WaitForThread(ZOT_INFINITE);
    app.Loop().RunInMode(kModalPanelRunLoopMode, app.Loop().GetClock().Now());
    return code == kModalResponseOK;
}

QVImportController::QVImportController() : m_watcher(std::make_unique<WindowWatcher>(*this))
{
    SetAction("import:", [this](Responder*) { import(); });
    SetAction("cancel:", [this](Responder*) { cancel(); });
    SetAction("done:", [this](Responder*) { cancel(); });
    SetAction("tableClicked:", [this](Responder*) { tableClicked(); });
}

QVImportController::~QVImportController()
{
    if (m_objects.window)
        m_objects.window->SetDelegate(nullptr);
    if (parametersTable) {
        parametersTable->SetOutlineDataSource(nullptr);
        parametersTable->SetOutlineDelegate(nullptr);
    }
    // The worker holds a reference until it is done, so none runs here.
    m_worker.ReleaseThread();
}

bool QVImportController::loadWindow(ZotTermErr& err, CStringW& errText)
{
    RegisterImportOutline();
    const CStringW folder = g_importInterfaceFolder.IsEmpty() ? MacInterfaceFolder() : g_importInterfaceFolder;
    if (!MacLoadLocalizedInterface(folder, u"QVImportController", this, m_objects, err, errText))
        return false;
    if (!m_objects.window || !parametersTable || !importButton || !cancelButton || !progressIndicator) {
        err = ZotErrGeneral;
        errText = u"QVImportController: the window or one of its controls is missing";
        return false;
    }
    m_loop = &App().Loop();
    if (auto* outline = dynamic_cast<ImportOutlineView*>(parametersTable.get()))
        outline->owner = this;
    const struct
    {
        const char* id;
        unsigned text;
        const char16_t* english;
        double width;
    } titles[] = {{"check", 26404, u"Import", 50},
                  {"title", 26403, u"Source", 175},
                  {"parameterName", 26405, u"Parameter", 110},
                  {"parameterValue", 26406, u"Value", 140},
                  {"parameterValidated", 0, u"", 20}};
    for (const auto& t : titles)
        if (TableColumn* column = parametersTable->TableColumnWithIdentifier(t.id)) {
            column->SetTitle(Utf8Of(t.text == 0 ? CStringW(t.english) : QvSettingsText(t.text, t.english)));
            column->SetEditable(std::string(t.id) == "parameterValue");
            column->SetWidth(t.width);
        }
    if (TableColumn* column = parametersTable->TableColumnWithIdentifier("title")) {
        column->SetDataCell(std::make_shared<ImageTextCell>());
        parametersTable->SetOutlineTableColumn(column);
    }
    if (TableColumn* column = parametersTable->TableColumnWithIdentifier("check")) {
        column->DataCell()->SetFormatter(std::make_shared<CheckFormatter>());
        column->DataCell()->SetAlignment(TextAlignment::Center);
    }
    if (TableColumn* column = parametersTable->TableColumnWithIdentifier("parameterValidated"))
        column->SetDataCell(std::make_shared<ImageTextCell>());
    std::string iconPath;
    std::string error;
    if (platform::FindThemeIcon("dialog-error", false, 16, iconPath))
        m_invalidMarker = Image::FromFile(iconPath, error);
    if (!m_invalidMarker) {
        // No icon theme: a drawn red mark keeps the marker visible.
        std::vector<std::uint8_t> red;
        for (int i = 0; i < 16 * 16; ++i)
            red.insert(red.end(), {204, 0, 0, 255});
        m_invalidMarker = std::make_shared<Image>(16, 16, std::move(red));
    }
    // The outline is read out under the caption above it ("Import from:"),
    // not under its first column's title, which the Import button shares.
    if (auto it = m_objects.byId.find("caption"); it != m_objects.byId.end())
        if (auto* caption = dynamic_cast<TextField*>(it->second.get()))
            parametersTable->SetAccessibilityLabel(caption->StringValue());
    parametersTable->SetTarget(this);
    parametersTable->SetAction("tableClicked:");
    parametersTable->SetOutlineDelegate(this);
    parametersTable->SetOutlineDataSource(this);
    progressIndicator->SetIndeterminate(false);
    progressIndicator->SetMinValue(0);
    progressIndicator->SetMaxValue(100);
    progressIndicator->SetDoubleValue(0);
    m_objects.window->SetDelegate(m_watcher.get());
    updateUI(nullptr);
    return true;
}

void QVImportController::beginSheetForWindow(Window& parent)
{
    retainedSelf = shared_from_this();
    std::weak_ptr<QVImportController> weak = retainedSelf;
    App().BeginSheet(*window(), parent, [weak](long code) {
        if (auto self = weak.lock())
            self->sheetDidEnd(code);
    });
}

void QVImportController::sheetDidEnd(long)
{
    window()->OrderOut();
    // The last reference may be this one; the controller goes once the
    // sheet's end has returned.
    auto keep = std::move(retainedSelf);
    App().Loop().Post([keep] {}, CommonModes());
}

void QVImportController::dismissWithReturnCode(long code)
{
    if (code == kModalResponseOK) {
        CMacUserDefaults defaults(g_importDefaultsProgram);
        ZotTermErr err;
        CStringW errText;
        defaults.Load(err, errText);
        QVMacSettings::setImportWasDone(defaults);
        if (!defaults.Synchronize(err, errText))
            ZotTraceW(u"import: %s", errText.GetString());
        QVMacSettings::sharedInstance().settingsChanged();
        QVNotification::SharedInstance().NotifySettingsChanged(kQVSettingsChangedFileAdded);
    }
    if (retainedSelf)
        App().EndSheet(*window(), code);
    else if (m_modal && App().ModalWindow() == window())
        App().StopModalWithCode(code);
}

void QVImportController::cancel()
{
    if (importInProgress.load()) {
        isCancelled.store(true);
        return;
    }
    dismissWithReturnCode(kModalResponseCancel);
}

bool QVImportController::windowShouldClose()
{
    if (importInProgress.load())
        return false;
    return true;
}

void QVImportController::windowWillClose()
{
    // Closing the window is the user's Cancel.
    if (!importInProgress.load() && (retainedSelf || (m_modal && App().ModalWindow() == window())))
        dismissWithReturnCode(kModalResponseCancel);
}

// ---- importing --------------------------------------------------------------------------------

void QVImportController::import()
{
    if (importInProgress.load())
        return;
    bool valid = true;
    for (const auto& source : allImportSources()) {
        if (source->sourceIncluded() == 0)
            continue;
        for (const auto& parameter : source->parameters)
            valid = parameter->validate() && valid;
    }
    if (!valid) {
        showValidated = true;
        parametersTable->ReloadData();
        auto alert = std::make_shared<Alert>();
        alert->SetMessageText(Utf8Of(QvSettingsText(26401, u"Correct values and press Import button.")));
        alert->AddButton(Utf8Of(QvSettingsText(26402, u"OK")));
        alert->BeginSheetModalForWindow(*window(), [alert](long) {});
        return;
    }
    showValidated = false;
    parametersTable->ReloadData();

    CStringW password;
    if (QVMacSettings::sharedInstance().isMasterPasswordEntered()) {
        password = g_pSharedData->GetMasterPassword();
    } else if (!PasswordRequestController::doModalWithParent(window(), kPasswordRequestMaster, nullptr, password)) {
        cancel();
        return;
    }

    importInProgress.store(true);
    isCancelled.store(false);
    struct Start
    {
        std::shared_ptr<QVImportController> controller;
        CStringW password;
    };
    auto* start = new Start{shared_from_this(), password};
    CStringW msg;
    const bool started = m_worker.CreateThread(
        [](void* param) -> uint32_t {
            std::unique_ptr<Start> s(static_cast<Start*>(param));
            QVImportController& controller = *s->controller;
            controller.doImport(s->password);
            // The worker's hold ends on the main loop, so the window is never
            // destroyed on this thread.
            controller.m_loop->Post([keep = std::move(s->controller)] {}, CommonModes());
            return 0;
        },
        start, 0, msg);
    if (!started) {
        delete start;
        importInProgress.store(false);
        ZotTraceW(u"import: %s", msg.GetString());
    }
}

void QVImportController::onMain(std::function<void(QVImportController&)> task)
{
    m_loop->Post([self = shared_from_this(), task = std::move(task)] { task(*self); }, CommonModes());
}

void QVImportController::doImport(const CStringW& password)
{
    CStringW failure;
    onMain([](QVImportController& c) { c.importButton->SetEnabled(false); });
    {
        CQVImportParameters params(shared_from_this());
        params.m_sItemPassword = password;
        params.m_sDestFolder = g_Settings.GetRootUserDataDir();
        for (const auto& source : allImportSources())
            if (source->sourceIncluded() == 1)
                source->initImportParameters(params);
        onMain([](QVImportController& c) { c.progressIndicator->StartAnimation(); });
        const int ran = DoImportConversion(&params);
        // The engine returns 1 whenever it ran; an operation it refused (a file
        // of another format, one it cannot read) says so in its own result,
        // and its log holds the text the user is shown.
        for (const auto& [operation, folder] : params.m_mapSubfolders)
            if (operation >= 0 && operation < eImportOperationCount &&
                params.m_aResult[operation] == CImpParams::eImportFailed)
                failure += params.m_aLog[operation];
        failure.Trim();
        resultSucceded.store(ran == 1 && failure.IsEmpty());
        onMain([](QVImportController& c) { c.progressIndicator->StopAnimation(); });
    }
    importInProgress.store(false);
    if (isCancelled.load())
        onMain([](QVImportController& c) { c.dismissWithReturnCode(kModalResponseCancel); });
    else if (resultSucceded.load())
        onMain([](QVImportController& c) { c.dismissWithReturnCode(kModalResponseOK); });
    else
        onMain([failure](QVImportController& c) {
            c.updateUI("importButton");
            if (failure.IsEmpty())
                return;
            auto alert = std::make_shared<Alert>();
            alert->SetMessageText(Utf8Of(failure));
            alert->AddButton(Utf8Of(QvSettingsText(26402, u"OK")));
            alert->BeginSheetModalForWindow(*c.window(), [alert](long) {});
        });
}

void QVImportController::updateUI(const char* key)
{
    if (key != nullptr && std::string(key) != "importButton")
        return;
    bool any = false;
    for (const auto& provider : importProviders)
        any = any || provider->sourceIncluded() != 0;
    importButton->SetEnabled(any && !importInProgress.load());
}

void QVImportController::setProgress(int percent, int operation)
{
    currentOperation.store(operation);
    onMain([percent](QVImportController& c) { c.progressIndicator->SetDoubleValue(percent); });
}

void QVImportController::setStatus(bool, int) {}

CStringW QVImportController::sourceFilePathForCurrentOperation()
{
    QVImportSource* source = importSourceForOperation(currentOperation.load());
    return source != nullptr ? source->sourceFilePath() : CStringW();
}

QVImportSource* QVImportController::importSourceForOperation(int operation)
{
    for (const auto& source : allImportSources())
        if (source->operationType == operation)
            return source.get();
    return nullptr;
}

const std::vector<std::shared_ptr<QVImportSource>>& QVImportController::allImportSources()
{
    // Built on the main thread when the outline first asks, before any worker reads it.
    if (!m_allSourcesBuilt) {
        m_allSourcesBuilt = true;
        for (const auto& provider : importProviders)
            for (const auto& source : provider->importSources())
                m_allImportSources.push_back(source);
    }
    return m_allImportSources;
}

const std::vector<std::shared_ptr<QVImportTableRow>>& QVImportController::allRowsCollapsed()
{
    if (!m_allRowsBuilt) {
        m_allRowsBuilt = true;
        for (const auto& provider : importProviders) {
            m_allRowsCollapsed.push_back(provider);
            if (provider->isSingleSource() && provider->allParameters().size() > 1)
                for (std::size_t i = 1; i < provider->allParameters().size(); ++i)
                    m_allRowsCollapsed.push_back(provider->allParameters()[i]);
        }
    }
    return m_allRowsCollapsed;
}

// ---- the outline ------------------------------------------------------------------------------

std::shared_ptr<QVImportTableRow> QVImportController::rowAt(long row) const
{
    if (row < 0 || row >= parametersTable->NumberOfRows())
        return nullptr;
    return RowOf(parametersTable->ItemAtRow(row));
}

void QVImportController::toggleRow(long row)
{
    std::shared_ptr<QVImportTableRow> r = rowAt(row);
    if (!r)
        return;
    auto* provider = dynamic_cast<QVImportProvider*>(r.get());
    auto* source = dynamic_cast<QVImportSource*>(r.get());
    if (provider == nullptr && source == nullptr)
        return;
    // A source's change may change its provider's mixed state.
    OutlineItem container = source != nullptr ? parametersTable->ParentForItem(ItemOf(r)) : ItemOf(r);
    auto* containerProvider = container ? dynamic_cast<QVImportProvider*>(RowOf(container).get()) : nullptr;
    const int before = containerProvider != nullptr ? containerProvider->sourceIncluded() : -2;
    const int now = provider != nullptr ? provider->sourceIncluded() : source->sourceIncluded();
    if (provider != nullptr)
        provider->setSourceIncluded(now == 0 ? 1 : 0);
    else
        source->setSourceIncluded(now == 0 ? 1 : 0);
    if (containerProvider != nullptr && containerProvider->sourceIncluded() != before)
        parametersTable->ReloadItem(container, true);
    else
        parametersTable->ReloadItem(ItemOf(r), false);
    updateUI("importButton");
}

void QVImportController::editValueOfRow(long row)
{
    std::shared_ptr<QVImportTableRow> r = rowAt(row);
    QVImportSourceParameter* parameter = r ? r->parameter() : nullptr;
    if (parameter == nullptr)
        return;
    if (auto* cell = dynamic_cast<PathCell*>(parameter->dataCell().get())) {
        cell->SetPath(Utf8Of(parameter->value()));
        if (cell->Choose(window(), Utf8Of(QvSettingsText(26407, u"Choose file for import"))))
            parameter->setValue(WideOf(cell->Path()));
        parametersTable->ReloadItem(ItemOf(r), false);
        return;
    }
    parametersTable->EditColumn(parametersTable->ColumnWithIdentifier("parameterValue"), row, true);
}

bool QVImportController::showsInvalidMarker(long row)
{
    std::shared_ptr<QVImportTableRow> r = rowAt(row);
    QVImportSourceParameter* parameter = r ? r->parameter() : nullptr;
    return showValidated && parameter != nullptr && !parameter->validated();
}

bool QVImportController::tableClicked()
{
    const long row = parametersTable->ClickedRow();
    TableColumn* column = parametersTable->ColumnAt(parametersTable->ClickedColumn());
    if (row < 0 || column == nullptr)
        return false;
    if (column->Identifier() == "check") {
        toggleRow(row);
        return true;
    }
    if (column->Identifier() == "parameterValue") {
        std::shared_ptr<QVImportTableRow> r = rowAt(row);
        QVImportSourceParameter* parameter = r ? r->parameter() : nullptr;
        if (parameter != nullptr && dynamic_cast<PathCell*>(parameter->dataCell().get()) != nullptr) {
            editValueOfRow(row);
            return true;
        }
    }
    return false;
}

long QVImportController::NumberOfChildren(OutlineView&, const OutlineItem& item)
{
    if (!item)
        return static_cast<long>(allRowsCollapsed().size());
    auto* provider = dynamic_cast<QVImportProvider*>(RowOf(item).get());
    return provider != nullptr && !provider->isSingleSource() ? static_cast<long>(provider->allParameters().size()) : 0;
}

OutlineItem QVImportController::Child(OutlineView&, long index, const OutlineItem& item)
{
    if (!item)
        return ItemOf(allRowsCollapsed().at(static_cast<std::size_t>(index)));
    auto* provider = dynamic_cast<QVImportProvider*>(RowOf(item).get());
    return ItemOf(provider->allParameters().at(static_cast<std::size_t>(index)));
}

bool QVImportController::IsItemExpandable(OutlineView&, const OutlineItem& item)
{
    auto* provider = item ? dynamic_cast<QVImportProvider*>(RowOf(item).get()) : nullptr;
    return provider != nullptr && provider->importSources().size() > 1;
}

std::any QVImportController::ObjectValue(OutlineView&, TableColumn* column, const OutlineItem& item)
{
    std::shared_ptr<QVImportTableRow> row = RowOf(item);
    if (!row || column == nullptr)
        return {};
    const std::string& id = column->Identifier();
    if (id == "title")
        return Utf8Of(row->title());
    if (id == "check") {
        if (auto* provider = dynamic_cast<QVImportProvider*>(row.get()))
            return long(provider->sourceIncluded());
        if (auto* source = dynamic_cast<QVImportSource*>(row.get()))
            return long(source->sourceIncluded());
        return {};
    }
    QVImportSourceParameter* parameter = row->parameter();
    if (parameter == nullptr)
        return {};
    if (id == "parameterName")
        return Utf8Of(parameter->name());
    if (id == "parameterValue") {
        if (auto* cell = dynamic_cast<PathCell*>(parameter->dataCell().get())) {
            cell->SetPath(Utf8Of(parameter->value()));
            return cell->DisplayText();
        }
        return Utf8Of(parameter->value());
    }
    return {};
}

void QVImportController::SetObjectValue(OutlineView&, const std::any& value, TableColumn* column,
                                        const OutlineItem& item)
{
    std::shared_ptr<QVImportTableRow> row = RowOf(item);
    QVImportSourceParameter* parameter = row ? row->parameter() : nullptr;
    if (parameter == nullptr || column == nullptr || column->Identifier() != "parameterValue")
        return;
    parameter->setValue(WideOf(StringOfValue(value)));
}

bool QVImportController::ShouldEditTableColumn(OutlineView&, TableColumn* column, const OutlineItem& item)
{
    std::shared_ptr<QVImportTableRow> row = RowOf(item);
    QVImportSourceParameter* parameter = row ? row->parameter() : nullptr;
    return column != nullptr && column->Identifier() == "parameterValue" && parameter != nullptr &&
           parameter->dataCell() == nullptr && !importInProgress.load();
}

void QVImportController::WillDisplayCell(OutlineView&, TextFieldCell& cell, TableColumn* column,
                                         const OutlineItem& item)
{
    std::shared_ptr<QVImportTableRow> row = RowOf(item);
    if (!row || column == nullptr)
        return;
    if (column->Identifier() == "title") {
        cell.SetImage(row->image());
    } else if (column->Identifier() == "parameterValidated") {
        QVImportSourceParameter* parameter = row->parameter();
        const bool invalid = showValidated && parameter != nullptr && !parameter->validated();
        cell.SetImage(invalid ? m_invalidMarker : nullptr);
    }
}

bool QVImportController::HasOutlet(const std::string& name) const
{
    static const char* const names[] = {"parametersTable", "importButton", "doneButton", "cancelButton",
                                        "progressIndicator"};
    for (const char* n : names)
        if (name == n)
            return true;
    return false;
}

void QVImportController::SetOutlet(const std::string& name, const InterfaceObject& object)
{
    if (name == "parametersTable")
        parametersTable = std::dynamic_pointer_cast<OutlineView>(object.view);
    else if (name == "importButton")
        importButton = std::dynamic_pointer_cast<Button>(object.view);
    else if (name == "doneButton")
        doneButton = std::dynamic_pointer_cast<Button>(object.view);
    else if (name == "cancelButton")
        cancelButton = std::dynamic_pointer_cast<Button>(object.view);
    else if (name == "progressIndicator")
        progressIndicator = std::dynamic_pointer_cast<ProgressIndicator>(object.view);
}

// ---- the engine's parameters ------------------------------------------------------------------

CQVImportParameters::CQVImportParameters(std::shared_ptr<QVImportController> controller)
    : m_controller(std::move(controller))
{
}

bool CQVImportParameters::IsImportCancelled()
{
    return m_controller->isCancelled.load();
}

void CQVImportParameters::SetProgress(int operation, int percent)
{
    if (g_progressProbe)
        g_progressProbe(operation, percent);
    m_controller->setProgress(percent, operation);
}

void CQVImportParameters::SetStatus(int operation, bool success)
{
    m_controller->setStatus(success, operation);
}

CQvObjectName CQVImportParameters::GetNewObjectName(const CStringW& name, const CStringW& folder,
                                                    const CStringW&, int32_t type, int32_t mode, int&)
{
    const CStringW joined = folder.IsEmpty() ? name : ZotConcatFilePath(folder, name);
    ZotTermErr err;
    CStringW path, errText;
    if (!ZotIsSafePathName(name) || (!folder.IsEmpty() && !ZotIsSafeRelativePath(folder)) ||
        !ZotConcatFilePathChecked(m_sDestFolder, joined, path, err, errText)) {
        const int operation = m_controller->currentOperation.load();
        if (operation >= 0 && operation < eImportOperationCount)
            m_aLog[operation] += CStringW(u"Cannot create passcard ") + joined + u": unsafe path name\r\n";
        return CQvObjectName();
    }
    return CQvObjectName(joined, type, mode);
}

bool CQVImportParameters::GetOpenFileName(const CStringW&, const CStringW&, uint32_t, const CStringW&,
                                          const CStringW&, CStringW& path)
{
    const CStringW file = m_controller->sourceFilePathForCurrentOperation();
    if (file.IsEmpty())
        return false;
    path = file;
    return true;
}

void QvInstallImportController()
{
    QvSetImportHook([](void* window) { return QVImportController::doModalForWindow(static_cast<Window*>(window)); });
}
