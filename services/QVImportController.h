#pragma once
// The import sheet: an outline of import providers, their sources and
// parameters, and the Import button that runs the import engine on a worker
// thread. The sheet answers the engine's questions (cancel flag, progress,
// source file, item names) through CQVImportParameters. Shown as a sheet on
// a window, or as a modal window without one; the data model's import
// command runs it through the hook QvInstallImportController installs.
//
// Every change the worker makes to the window is posted to the main run
// loop; the cancel flag and the running flag are shared with the worker.

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QVImportProvider.h"
#include "QvCsvImport.h"
#include "runloop/RunLoop.h"
#include "ui/Button.h"
#include "ui/Controls.h"
#include "ui/Interface.h"
#include "ui/TableView.h"
#include "zot-error.h"
#include "zot-string.h"
#include "zot-thread.h"

class QVImportController : public platform::ui::InterfaceOwner,
                           public platform::ui::OutlineDataSource,
                           public platform::ui::OutlineDelegate,
                           public std::enable_shared_from_this<QVImportController>
{
public:
    /**
     * Loads the sheet with the 1Password provider. With a parent window it
     * begins the sheet and answers true at once; without one it runs the
     * window modally and answers whether the import succeeded (code 1).
     */
    static bool doModalForWindow(platform::ui::Window* parent);
    /** The folder the interface file is read from (empty: the installed one). */
    static void setInterfaceFolder(const CStringW& folder);
    /** The program whose user defaults record that an import was done. */
    static void setDefaultsProgram(const CStringW& programId);
    /** Called on the worker at each progress report, before it is shown (tests hold the worker there). */
    static void setProgressProbeForTest(std::function<void(int operation, int percent)> probe);

    QVImportController();
    ~QVImportController() override;

    bool loadWindow(ZotTermErr& err, CStringW& errText);
    platform::ui::Window* window() const { return m_objects.window.get(); }

    void beginSheetForWindow(platform::ui::Window& parent);
    void sheetDidEnd(long returnCode);
    void dismissWithReturnCode(long code);
    void cancel();
    void import();
    /** The worker's body (its own thread). */
    void doImport(const CStringW& password);
    /** With no key or "importButton": Import is enabled exactly when some provider has something included. */
    void updateUI(const char* key);
    void setProgress(int percent, int operation);
    void setStatus(bool success, int operation);
    CStringW sourceFilePathForCurrentOperation();
    QVImportSource* importSourceForOperation(int operation);
    const std::vector<std::shared_ptr<QVImportSource>>& allImportSources();
    const std::vector<std::shared_ptr<QVImportTableRow>>& allRowsCollapsed();
    bool windowShouldClose();
    void windowWillClose();

    /** Ticks or unticks a provider's or source's row (the check column). */
    void toggleRow(long row);
    /** Edits a row's value: the chooser for a file, the text editor otherwise. */
    void editValueOfRow(long row);
    /** Whether the row shows the invalid-value marker now. */
    bool showsInvalidMarker(long row);

    // Outline data source and delegate.
    long NumberOfChildren(platform::ui::OutlineView&, const platform::ui::OutlineItem& item) override;
    platform::ui::OutlineItem Child(platform::ui::OutlineView&, long index, const platform::ui::OutlineItem& item) override;
    bool IsItemExpandable(platform::ui::OutlineView&, const platform::ui::OutlineItem& item) override;
    std::any ObjectValue(platform::ui::OutlineView&, platform::ui::TableColumn*, const platform::ui::OutlineItem& item) override;
    void SetObjectValue(platform::ui::OutlineView&, const std::any& value, platform::ui::TableColumn*,
                        const platform::ui::OutlineItem& item) override;
    bool ShouldEditTableColumn(platform::ui::OutlineView&, platform::ui::TableColumn*,
                               const platform::ui::OutlineItem& item) override;
    void WillDisplayCell(platform::ui::OutlineView&, platform::ui::TextFieldCell& cell, platform::ui::TableColumn*,
                         const platform::ui::OutlineItem& item) override;

    bool HasOutlet(const std::string& name) const override;
    void SetOutlet(const std::string& name, const platform::ui::InterfaceObject& object) override;

    // Outlets.
    std::shared_ptr<platform::ui::OutlineView> parametersTable;
    std::shared_ptr<platform::ui::Button> importButton;
    std::shared_ptr<platform::ui::Button> doneButton;
    std::shared_ptr<platform::ui::Button> cancelButton;
    std::shared_ptr<platform::ui::ProgressIndicator> progressIndicator;

    // State.
    std::atomic<bool> importInProgress{false};
    std::atomic<bool> resultSucceded{false};
    std::atomic<bool> isCancelled{false};
    bool showValidated = false;
    std::atomic<int> currentOperation{-1};
    std::vector<std::shared_ptr<QVImportProvider>> importProviders;
    /** Keeps the controller alive while it is shown as a sheet. */
    std::shared_ptr<QVImportController> retainedSelf;

private:
    class WindowWatcher;
    /** Runs task on the main loop with the controller kept alive (any thread). */
    void onMain(std::function<void(QVImportController&)> task);
    std::shared_ptr<QVImportTableRow> rowAt(long row) const;
    bool tableClicked();

    platform::ui::InterfaceObjects m_objects;
    std::unique_ptr<WindowWatcher> m_watcher;
    platform::RunLoop* m_loop = nullptr;
    ZotThread m_worker;
    std::vector<std::shared_ptr<QVImportTableRow>> m_allRowsCollapsed;
    bool m_allRowsBuilt = false;
    std::vector<std::shared_ptr<QVImportSource>> m_allImportSources;
    bool m_allSourcesBuilt = false;
    bool m_modal = false;
    long m_modalCode = 0;
    std::shared_ptr<platform::ui::Image> m_invalidMarker;
};

/** The engine's parameters answered by the sheet. */
class CQVImportParameters : public CImpParams
{
public:
    explicit CQVImportParameters(std::shared_ptr<QVImportController> controller);

    bool IsImportCancelled() override;
    void SetProgress(int operation, int percent) override;
    void SetStatus(int operation, bool success) override;
    void Finish() override {}
    /**
     * The folder joined with the item name, after both were checked: the
     * name a safe single name, the folder empty or a safe relative path, and
     * the joined path inside the data folder. A refused name gives an empty
     * name (the engine skips the row) and a line in the operation's log.
     */
    CQvObjectName GetNewObjectName(const CStringW& name, const CStringW& folder, const CStringW& destFolder,
                                   int32_t type, int32_t mode, int& conflict) override;
    bool SelectFirefoxProfile(CStringW&) override { return false; }
    bool GetOpenFileName(const CStringW& extension, const CStringW& initialPath, uint32_t flags,
                         const CStringW& filterName, const CStringW& title, CStringW& path) override;
    bool SelectFolder(CStringW&) override { return false; }
    bool AskForPassword(CStringW&) override { return false; }

private:
    std::shared_ptr<QVImportController> m_controller;
};

/** Makes the data model's import command (DoImport) run the sheet. */
void QvInstallImportController();
