#pragma once
// The main window of the editor: a toolkit window that is at the same time
// the localised command set of the main menu, the command update-state map
// and the pop-up menu map of everything it shows. It owns its seven panes
// (the navigator on the left; the error, password, identity, login, safenote
// and info panes on the right, one visible at a time), shows items and
// documents in them, keeps the command states of the focused selection,
// stores and closes, and keeps the editor flags (the view settings behind
// check-mark commands) with their storage.
//
// Main thread only.

#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CQvViewPane.h"
#include "EditorBase.h"
#include "EditorPaneStubs.h"
#include "MacEditorNavigator.h"
#include "QvEditorMenuDelegate.h"
#include "QvEditorToolbarDelegate.h"
#include "QvLocalizedCountries.h"
#include "QvTimer.h"
#include "zot-ui-command.h"
#include "zot-ui-menu.h"
#include "zot-ui-splitter.h"
#include "zot-ui-tablepane.h"
#include "zot-ui-undoqueue.h"
#include "zot-ui-window.h"

class CMacUserDefaults;
class CZotUIStyleSheet;
class QVEditorIdleTimer;

namespace platform::ui {
class Toolbar;
}

/** The main program's user defaults (window frame, splitter position, tree state), loaded on first use. */
CMacUserDefaults& QvEditorUserDefaults();

/** The standard icons of the navigator's rows and of the identity groups, and the items' site icons. */
class CQvEditorImages
{
public:
    enum EnImageIDs : int
    {
        enImage_Person = 14,
        enImage_Passport = 15,
        enImage_Business = 16,
        enImage_Address = 17,
        enImage_CreditCard = 18,
        enImage_BankAccount = 19,
        enImage_Authentication = 20,
        enImage_Car = 21,
        enImage_AppUpload = 22,
        enImage_Custom = 23,
    };

    CQvEditorImages() = default;
    CQvEditorImages(const CQvEditorImages&) = delete;
    CQvEditorImages& operator=(const CQvEditorImages&) = delete;

    /** The index-th image registered for id (0 normal, 1 selected); null when none. */
    CZotUIImage* GetImage(EnImageIDs id, unsigned long index) const;
    /** Registers image imageId at index 0 and, when alternateImageId >= 1, that one at index 1. */
    void AddStandardIcons(int id, int imageId, int alternateImageId);
    bool GetSiteIconImage(const CQvObjectName& name, CZotUIImage*& image) const;
    /** Keeps a copy of a non-null image for the item (replacing an older one); returns the copy. */
    CZotUIImage* AddItemImage(const CQvObjectName& name, CZotUIImage* image);

private:
    std::map<int, std::vector<std::unique_ptr<CZotUIImage>>> m_Images;
    std::map<CStringW, std::unique_ptr<CZotUIImage>> m_SiteIcons;
};

/**
 * The items of a selection read in one pass, in its order, with its current
 * item. The navigator hands out a selected item by index in a time that
 * grows with the index, so a walk over many selected rows reads them once
 * into this first.
 */
class CQvSelectionSnapshot : public CQvItemSelection
{
public:
    bool GetCurrentItem(CQvEditorItem& item, CQvItemDisplayInfo* info) override;
    int GetSelectedItemsCount() override { return int(m_Items.size()); }
    bool GetSelectedItem(int index, CQvEditorItem& item, CQvItemDisplayInfo* info) override;

    CQvEditorItem m_Current;
    bool m_bHasCurrent = false;
    std::vector<CQvEditorItem> m_Items;
};

class CEditor : public CZotUIWindowT<CEditor>,
                public CQvLocalizedUICommandSet,
                public CZotUpdateUI,
                public CZotUIPopupMenuMap
{
public:
    /** One view setting behind a check-mark command. */
    struct CEditorFlag
    {
        std::string m_sName;
        /** 0 the options file of the data folder, 1 the per-user settings store, 2 not stored. */
        int m_nKind = 2;
        bool m_bDefault = false;
        /** Fixed by policy: neither read from storage nor changed. */
        bool m_bLocked = false;
    };

    /** The item editors' kinds, also the suffix of their toolbar's identifier. */
    enum EnDocumentKind : int
    {
        enDoc_Login = 8,
        enDoc_Identity = 9,
        enDoc_Safenote = 10,
    };
    /** Makes the item editor of a kind; installed before the window is made. */
    using DocumentPaneMaker = std::function<std::unique_ptr<CQvDocumentViewPane>(CEditor*, EnDocumentKind)>;
    /** Replaces the maker of the item editors (empty: the built-in ones); returns the one before. */
    static DocumentPaneMaker SetDocumentPaneMaker(DocumentPaneMaker maker);

    /** identityFlag is handed to the identity editor as it is made (the application passes false). */
    explicit CEditor(bool identityFlag);
    ~CEditor() override;

    // ---- construction (command set, styles, layout, images)
    void GenerateStyleSheet(CZotUIStyleSheet* sheet);
    void CreateLayout();
    void FillUpCommandBarCommands();
    /** The toolbar of the current document pane's kind, made once per kind. */
    platform::ui::Toolbar* GetToolbar();
    /** With checked, the state-8 image when there is one, else the state-0 image; null when none. */
    CZotUIImage* GetCommandBarImage(int id, bool checked);
    void OnShowStartPage();

    // ---- items, documents and panes
    void Init(const CQvEditorItem& item, bool showFirstGroup, const CStringW& fieldId);
    void ShowItem(const CQvEditorItem& item);
    void ShowItemContent(const CQvEditorItem& item);
    bool UpdateDocumentView(const CQvEditorItem& item);
    /** @return false when the current document could not be stored: nothing changed then. */
    bool SetDocument(CQvDocument* document, CQvViewPane* pane);
    void SetRootItem(const CQvEditorItem& item);
    void SetNavigatorToItem(const CQvEditorItem& item, int contentType, int contentMode);
    /** Selects a folder's row in the category the navigator stands in, or else the first holding it. */
    bool FocusFolderInSomeCategory(const CQvEditorItem& folder);
    void UpdateNavigatorVisibility();
    void UpdateNavigator();
    void SetLeftPane(CQvViewPane* pane, bool update);
    void SetRightPane(CQvViewPane* pane, bool update);
    void ShowPane(CQvViewPane* pane, bool show, bool update);
    /** 0 the left half, 1 the right half. */
    void SetActivePane(int which);
    void OnActivatePane(CQvViewPane* pane);
    void ShowPasswordPane(const CStringW& prompt);
    void ShowDisabledState();
    /** Stores the current document when it is modified (asking first when the option says so).
     *  @return false only when storing failed */
    bool StoreIfChanged();
    void UpdateViews(int hint);
    void UpdateViews();
    void LockUpdateEditorFrame() { ++m_nUpdateLock; }
    void UnlockUpdateEditorFrame();
    void UpdateAllFlags();
    bool OnGetChildren(const CQvEditorItem& item, std::vector<CQvEditorItemData>& children);
    bool OnSplitterNotify(IZotUIElement* element, CZotUITableLayout::EnSplitterNotifyCode code, int* delta);
    bool OnKeyboardEvent(CZotUIEvent*) { return false; }
    void InitMainMenu();
    void UpdateCountries();
    void SetHomeItemDisplayName();
    void SetEditorMRUFile(const CQvEditorItem& item);
    /** The window has no status bar: the panes' status texts are only kept, by pane id. */
    void SetStatusText(int id, const CStringW& text) { m_StatusTexts[id] = text; }
    CStringW GetStatusText(int id) const
    {
        const auto it = m_StatusTexts.find(id);
        return it == m_StatusTexts.end() ? CStringW() : it->second;
    }
    /** The anchor of the help page that fits what the window shows (set by the document panes). */
    void SetHelpAnchor(const CStringW& anchor) { m_sHelpAnchor = anchor; }
    const CStringW& GetHelpAnchor() const { return m_sHelpAnchor; }
    /** Re-reads everything the window shows (after a password, or when stored data changed). */
    void Reload();

    // ---- selection queries and command states
    CQvItemSelection* GetDocumentSelection();
    CQvItemSelection* GetFocusedSelection();
    bool GetFocusedItem(CQvEditorItem& item);
    bool GetCurrentDocumentItem(CQvEditorItem& item);
    bool GetCurrentFolder(CQvEditorItem& folder);
    bool IsMultiSelect(CQvItemSelection* selection);
    void UpdateSelectionCommands();
    /** The navigator's selection read into snapshot (returned); any other selection is returned as it is. */
    CQvItemSelection* ReadSelection(CQvItemSelection* selection, CQvSelectionSnapshot& snapshot);

    // ---- closing, storing and idle processing
    /** Whether the window may close (and the application terminate). */
    bool OnClose();
    /** cancelled, when given, tells that the user chose Cancel. */
    bool AskUserConfirmationToStoreChanges(bool* cancelled);
    bool StoreDocument();
    void SaveWindowState();
    int OnIdle();
    bool GetFlag(int id);
    void SetFlag(int id, bool value);

    // ---- the handlers other parts of the window fill in (item commands,
    // menus and context menus, toolbar, run/print/mail and application commands)
    void OnNewFolder();
    void OnNewIdentity();
    void OnNewContact();
    void OnNewSafenote();
    void OnNewPasscard();
    void OnSave();
    void OnCopyHome();
    void OnJumpHome();
    void OnRename();
    void OnClone();
    void OnDelete();
    void OnDropChanges();
    void OnSaveClose();
    void OnProtectAll();
    void OnUnprotectAll();
    void OnCopy();
    /** Copies the selected items and folders and marks them cut: the next Paste in the navigator moves them. */
    void OnCut();
    void OnPaste();
    /** Moves the cut folders into the folder a Paste goes to; true when one moved. */
    bool MoveCutFolders();
    /** Whether the navigator's tree holds the keyboard (Copy, Cut and Paste then act on its items). */
    bool TreeHasKeyboard();
    /** Whether the clipboard names at least one item file. */
    bool HasItemFilesInClipboard();
    /** Whether a Paste in the navigator would take the clipboard's items into its selection's folder. */
    bool CanPasteIntoNavigator();
    void OnProtect();
    void OnUnprotect();
    bool IsProtectionPossible(bool protect);
    /** Both answers of IsProtectionPossible, from one walk over the selection. */
    struct CProtectionAnswers
    {
        bool m_bCanProtect = false;
        bool m_bCanUnprotect = false;
    };
    CProtectionAnswers GetProtectionAnswers();
    bool AreSameTypeItemsSelected(CQvItemSelection* selection);
    void OnResetMasterPassword();
    void OnCheckUpdate();
    void OnFeedback();
    void OnWipeout();
    void OnReinstallPlugins();
    void OnPrintListPC();
    void OnPrintListID();
    void OnPrintListSN();
    bool AddProfilesMenuItemsCB(CZotUICommandEvent& event);
    void OnToggleToolbar();
    /** Search Files: the keyboard goes to the toolbar's search field, the toolbar shown first when hidden. */
    void OnSearchFiles();
    void OnEmail();
    bool AddHelpMenuItemsCB(CZotUICommandEvent& event);
    void OnLogoff();
    void OnToggleViewFlag(int id);
    void OnOpenNewWindow();
    bool AddDocViewSpecificItemsCB(CZotUICommandEvent& event);
    bool UpdateClipboardCommandsCB(CZotUICommandEvent& event);
    void UpdateEditorFrame();
    void AddCurrentToMRUList();
    bool IsCutItem(const CQvEditorItem& item) const;
    /** The navigator's rows show the marks of cut items as they are now (a cut row is drawn dimmed). */
    void UpdateCutItems();
    bool IsPasteableDataInClipboard();
    bool CanPasteHere(const CQvEditorItem& item);
    void AddCommonCommands(CZotUICommandSet& set);

    // ---- what the navigator asks of the window
    /** A pane's selection changed (null: the focused selection's pane). */
    void OnSelectionChange(CQvViewPane* pane);
    /** The context menu of the focused item at a point of the window. */
    void ShowItemContextMenu(const ZotPoint& point);
    void GetContextMenuForItem(const CQvEditorItem& item, CZotUIMenu& menu);
    /** Shows a pop-up menu under an element of the window. */
    void TrackPopupUnder(CZotUIMenu& menu, IZotUIElement* element);
    /** The in-place rename of one item; newName receives the name given. */
    bool OnItemRename(CQvView* view, const CQvEditorItem& item, CStringW& newName, const CStringW& typed,
                      CStringW& errText);
    /** Deletes what the selection holds; deleted receives the items deleted (empty: none). */
    void DeleteSelection(CQvItemSelection* selection, std::vector<CQvEditorItem>& deleted);
    /** Empties the search text and shows the whole tree again. */
    void ResetFilter();
    /** The search text typed into the toolbar's field. */
    void OnSearchTextChanged(const CStringW& text);

    // ---- what the panes reach
    CQvViewPane* GetActivePane() const { return m_pActivePane; }
    CQvViewPane* GetLeftPane() const { return m_pLeftPane; }
    CQvViewPane* GetRightPane() const { return m_pRightPane; }
    CQvDocument* GetCurrentDocument() const { return m_pDocument; }
    CQvViewPane* GetCurrentDocumentPane() const { return m_pDocumentPane; }
    CQvNavigatorPane& Navigator() { return m_Navigator; }
    CQvPasswordPane& PasswordPane() { return m_PasswordPane; }
    CQvErrorPane& ErrorPane() { return m_ErrorPane; }
    CQvInfoPane& InfoPane() { return m_InfoPane; }
    CQvDocumentViewPane* LoginEditor() const { return m_pLoginEditor.get(); }
    CQvDocumentViewPane* IdentityEditor() const { return m_pIdentityEditor.get(); }
    CQvDocumentViewPane* SafenoteEditor() const { return m_pSafenoteEditor.get(); }
    CQvEditorImages& Images() { return m_Images; }
    unsigned GetNavigatorWidth() const { return m_nNavigatorWidth; }
    int GetFailedPasswordTries() const { return m_nFailedPasswordTries; }
    void CountFailedPasswordTry() { ++m_nFailedPasswordTries; }
    const CQvEditorItem& GetRootItem() const { return m_RootItem; }
    const CStringW& GetHomeDisplayName() const { return m_sHomeDisplayName; }
    CZotUISplitter* GetSplitter() const { return m_pSplitter; }
    CZotUITablePane* GetMainTable() const { return m_pMainTable; }
    QvEditorToolbarDelegate& ToolbarDelegate() { return m_ToolbarDelegate; }
    CQvLocalizedUICommandSet& CommandBarSet() { return m_CommandBarSet; }
    const std::map<int, CEditorFlag>& Flags() const { return m_Flags; }
    QVEditorIdleTimer* IdleTimer() const { return m_pIdleTimer.get(); }
    /** Counted by the application delegate when the editor has started. */
    static void SetEditorStarted(bool started);
    static bool IsEditorStarted();

    /** Takes a pane's command-bar set and the id of its toolbar pop-up. */
    void FillUpCommandBar(CZotUICommandSet* set, int menuId);
    CZotUICommandSet* GetCommandBarSet() const { return m_pCommandBarSet; }
    int GetCommandBarMenuId() const { return m_nCommandBarMenuId; }

    /**
     * The window's undo queue: over the platform window's undo manager once
     * the window exists, so that the Edit menu and Ctrl+Z reach it.
     */
    IZotUIUndoQueue& GetUndoQueue();
    /** Drops the snapshots of source from the window's queue; nothing when there is no queue. */
    void ForgetUndoChangesOf(IZotUIUndoSource* source);
    /** Offers Undo and Redo exactly while the undo queue holds a step to undo, respectively redo. */
    void UpdateUndoCommands();

    // ---- identity editor: what its title pane reads
    const ZOT::CZotArray<CLocalizedCountryInfo>& GetCountries() const { return m_Countries; }

protected:
    void OnCreate() override;
    void OnShowWindow() override;

private:
    void AddMainCommands();
    void RegisterFlags();
    void AddCommand(int id, int textId, int tipId, unsigned activation, void (CEditor::*handler)());
    /** Marks the id's state pending so that menus and the toolbar redraw it. */
    void ShowEnable(int id, bool show, bool enable);
    CQvViewPane* PaneForItem(const CQvEditorItem& item, CStringW& error);
    /** The navigator returns to the current document's item after a switch was refused. */
    void StayOnCurrentDocument();

    // Declared before the panes, so that the queue outlives every pane: a
    // pane that goes drops its snapshots from it.
    /** Holds the steps until the platform window exists. */
    platform::ui::UndoManager m_PendingUndo;
    std::unique_ptr<CZotUIUndoQueue> m_pUndoQueue;

    // The panes, in the order of the pane list.
    CQvNavigatorPane m_Navigator;
    CQvErrorPane m_ErrorPane;
    CQvPasswordPane m_PasswordPane;
    std::unique_ptr<CQvDocumentViewPane> m_pIdentityEditor;
    std::unique_ptr<CQvDocumentViewPane> m_pLoginEditor;
    std::unique_ptr<CQvDocumentViewPane> m_pSafenoteEditor;
    CQvInfoPane m_InfoPane;
    std::vector<CQvViewPane*> m_Panes;

    CQvEditorImages m_Images;
    CZotUICommandsImages m_CommandImages;
    std::map<std::string, std::shared_ptr<platform::ui::Toolbar>> m_Toolbars;
    QvEditorToolbarDelegate m_ToolbarDelegate;
    /** The toolbar the idle processing validated last, and its items, their ids and command states then. */
    const platform::ui::Toolbar* m_pValidatedToolbar = nullptr;
    std::vector<std::uintptr_t> m_ValidatedToolbarStates;
    std::unique_ptr<QVEditorIdleTimer> m_pIdleTimer;
    CQvTimer m_Timer;

    unsigned m_nNavigatorWidth = 200;
    CQvViewPane* m_pLeftPane = nullptr;
    CQvViewPane* m_pRightPane = nullptr;
    CQvDocument* m_pDocument = nullptr;
    CQvViewPane* m_pDocumentPane = nullptr;
    CQvViewPane* m_pActivePane = nullptr;
    CStringW m_sRootDataFolder;
    CQvEditorItem m_RootItem;
    CStringW m_sHomeDisplayName;
    ZOT::CZotArray<CLocalizedCountryInfo> m_Countries;
    std::map<CStringW, CStringW> m_CountryNames;
    std::map<CStringW, int> m_CountryPositions;
    int m_nUpdateLock = 0;
    /** The protection answers of the last walk, kept while the selection and
     *  the items' stored states stand (the command states ask for them at
     *  every selection change and menu). */
    struct CProtectionMemo
    {
        bool m_bValid = false;
        std::vector<CQvEditorItem> m_roots;
        uint64_t m_nListChanges = 0;
        uint64_t m_nCacheEdits = 0;
        CProtectionAnswers m_answers;
    };
    CProtectionMemo m_protectionMemo;
    CZotUIMenu m_MainMenu;
    int m_nFailedPasswordTries = 0;
    CQvLocalizedUICommandSet m_CommandBarSet;
    std::map<int, CEditorFlag> m_Flags;
    mutable std::vector<CQvEditorItem> m_CutItems;
    // The clipboard's change count right after the cut wrote it.
    long m_nCutChangeCount = -1;
    CZotUISplitter* m_pSplitter = nullptr;
    CZotUITablePane* m_pMainTable = nullptr;

    CZotUICommandSet* m_pCommandBarSet = nullptr;
    int m_nCommandBarMenuId = 0;
    std::map<int, CStringW> m_StatusTexts;
    CStringW m_sHelpAnchor;
    // ---- item commands, context menus, toolbar, main menu, run/print/mail commands
public:
    /** The announcement after stored items changed: time stamp, data model, settings-changed notice, sync request. */
    void AnnounceItemChange();
    void OnToggleProtected();
    /** The item panes' protection toggles: OnToggleProtected; the click is handled. */
    bool OnClickProtected();
    void OnToggleDualPassword();
    void SetDocumentProtection(bool protect);
    void SetDocumentDualPasswordMode(bool on);
    void SetFullProtection(bool protect);
    /** Asks whether the other steps of a listed multi-step entry point go too; Yes lists them. */
    void AddLoginStepsToDelete(ZOT::CZotArray<CQvObjectName>& names, std::vector<CQvEditorItem>& deleted);
    /** The focused selection's items, every folder replaced by the files below it. */
    void GetSelectedItems(std::vector<CQvEditorItem>& items);
    /** The focused selection's items as selected (folders and the home item
     *  not yet replaced); the current item when no row is selected. */
    void GetSelectionRoots(std::vector<CQvEditorItem>& roots);
    /** Appends every stored item below folder (depth first); either list may be null. */
    void CollectFiles(const CQvEditorItem& folder, std::vector<CStringW>* paths, std::vector<CQvEditorItem>* items);
    /** Calls visit with every stored item below folder, in the order of
     *  CollectFiles, until it answers false.
     *  @return false when visit stopped the walk */
    bool ForEachFileBelow(const CQvEditorItem& folder, const std::function<bool(const CQvObjectName&)>& visit);
    /** Calls visit with every child of a folder or the home item as the
     *  navigator lists it (the child's own name, its category), until it
     *  answers false. @return false when visit stopped it */
    bool ForEachFolderChild(const CQvEditorItem& folder, const std::function<bool(const CQvObjectName&, int)>& visit);
    void OnLogin();
    void OnGoFill();
    void OnGoTo();
    void GoFill(bool fill, bool submit, bool everySelected);
    /** @return the number of the file-name list of the selection's files, or -1 */
    int PreparePrintAndEmail(int unused, int32_t& type);
    void OnSyncNow();
    void OnRefresh();
    void ExpandNavigatorGroup(int id);
    void FocusItem(const CQvEditorItem& item, bool extend, int contentType, int contentMode);
    /** Moves item files from elsewhere into the data folder's root; imported receives their new names. */
    bool ImportFiles(const std::vector<CQvObjectName>& names, std::vector<CQvObjectName>& imported);
    void OnFilterChanged(const CStringW& text);
    /** The row image of an item type and mode; -2 for none. */
    static int DisplayImageId(int32_t type, int32_t mode);
    bool AddProtectUnprotectAllCommands(CZotUIMenu& menu);
    void OnInitMenuPopup(CZotUIMenu menu, int index, bool flag);
    /** Runs a command of the window's menu set, else of the current document pane's. */
    bool InvokeCommand(int id);
    /** The items the navigator cut and that wait for a paste. */
    void SetCutItems(std::vector<CQvEditorItem> items);
    void OnUpdateItemDispInfo(const CQvEditorItem& item, CQvItemDisplayInfo& info);
    bool IsProtectedItem(const CQvEditorItem& item);
    bool OnGetHasChildren(const CQvEditorItem& item);
    CZotUIImage* GetImage(int id, unsigned long flags);
    CZotUIImage* GetSiteIconImage(const CQvObjectName& name);
    void OnSubTreeChange(const CQvEditorItem& item);
    void OnItemChange(const CQvEditorItem& item);

    struct CToolbarGroup
    {
        int m_nLabelId = 0;
        std::vector<std::string> m_Items;
    };
    void AddToolbarItem(const std::string& identifier);
    void BeginToolbarGroup(int labelId);
    void EndToolbarGroup();
    void BeginToolbarMenuGroup(int id);
    void EndToolbarMenuGroup();
    const CToolbarGroup* GetToolbarGroup(const std::string& identifier) const;
    std::shared_ptr<platform::ui::Menu> GetToolbarMenuGroup(const std::string& identifier) const;
    CZotUICommandSet::CUICommand* GetCommandBarCommand(int id);
    bool InvokeCommandBarCommand(int id);
    void LocalizeToolbars();
    QvEditorMenuDelegate* MainMenuDelegate() const { return m_pMainMenuDelegate.get(); }
    QvEditorMenuDelegate* ContextMenuDelegate() const { return m_pContextMenuDelegate.get(); }
    const CZotUIMenu& MainMenu() const { return m_MainMenu; }
    /** Counts as the Command key held while a menu opens (tests without a display). */
    void SetCommandKeyForTest(bool held) { m_bCommandKeyForTest = held; }

    /** A temporary file of the last run of logins, deleted with its entry. */
    struct CTempFile
    {
        CTempFile() = default;
        CTempFile(const CTempFile&) = delete;
        CTempFile& operator=(const CTempFile&) = delete;
        ~CTempFile();
        CStringW m_sPath;
    };
    const std::list<CTempFile>& TempFiles() const { return m_TempFiles; }

private:
    void FillUpCommandBarItems(CZotUICommandSet& set, int menuId);
    void InsertIntoToolbar(const std::string& identifier);

    std::list<CTempFile> m_TempFiles;
    std::map<std::string, CToolbarGroup> m_ToolbarGroups;
    std::string m_sCurrentGroup;
    std::map<std::string, std::shared_ptr<platform::ui::Menu>> m_ToolbarMenuGroups;
    std::string m_sCurrentMenuGroup;
    int m_nGroupNumber = 0;
    std::unique_ptr<QvEditorMenuDelegate> m_pMainMenuDelegate;
    std::unique_ptr<QvEditorMenuDelegate> m_pContextMenuDelegate;
    bool m_bCommandKeyForTest = false;
};
