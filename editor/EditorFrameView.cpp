// The main window showing things: which pane shows which item, loading,
// keeping and replacing documents, the password and error panes, the two
// halves and the active pane, and what the window tells the navigator.

#include "EditorFrame.h"
#include "MacEditorIdentityPane.h"
#include "PasscardViewPane.h"
#include "EditorStrings.h"
#include "MacUserDefaults.h"
#include "MacSettingsStore.h"
#include "QVSettings.h"
#include "QvLock.h"
#include "qv-options.h"
#include "ui/Application.h"
#include "ui/Toolbar.h"
#include "zot-localize.h"
#include "zot-path.h"
#include "zot-utf.h"

namespace {

bool IsDocumentKind(const CQvEditorItem& item)
{
    const auto kind = item.GetType();
    return kind == CQvEditorItem::enType_File || kind == CQvEditorItem::enType_IdentityGroup ||
           kind == CQvEditorItem::enType_GroupInstance;
}

bool IsHomeOrFolder(const CQvEditorItem& item)
{
    return item.GetType() == CQvEditorItem::enType_Home || item.GetType() == CQvEditorItem::enType_Folder;
}

bool InDataFolder(const CQvEditorItem& item)
{
    return IsHomeOrFolder(item) || g_Settings.IsInUserDataDir(item.GetObjectName());
}

} // namespace

CQvViewPane* CEditor::PaneForItem(const CQvEditorItem& item, CStringW& error)
{
    switch (item.GetType()) {
    case CQvEditorItem::enType_IdentityGroup:
    case CQvEditorItem::enType_GroupInstance:
        return m_pIdentityEditor.get();
    case CQvEditorItem::enType_Home:
    case CQvEditorItem::enType_Folder:
        return &m_InfoPane;
    case CQvEditorItem::enType_File:
        switch (item.GetObjectType()) {
        case QVTYPE_IDENTITY:
            return m_pIdentityEditor.get();
        case QVTYPE_PASSCARD:
            return m_pLoginEditor.get();
        case QVTYPE_SAFENOTE:
            return m_pSafenoteEditor.get();
        default:
            break;
        }
        break;
    default:
        break;
    }
    error = CLocalizedString(IDS_Editor_UnknownFileType_Error, item.GetName());
    return nullptr;
}

void CEditor::Init(const CQvEditorItem& item, bool showFirstGroup, const CStringW& fieldId)
{
    // Each item editor registers its commands while it is the current document pane.
    for (CQvViewPane* pane : {static_cast<CQvViewPane*>(m_pLoginEditor.get()),
                              static_cast<CQvViewPane*>(m_pIdentityEditor.get()),
                              static_cast<CQvViewPane*>(m_pSafenoteEditor.get())}) {
        m_pDocumentPane = pane;
        pane->ActivateUI(false);
    }
    m_pDocumentPane = nullptr;

    FillUpCommandBarCommands();
    platform::ui::Toolbar* toolbar = GetToolbar();
    if (GetWindow())
        for (const auto& [id, kept] : m_Toolbars)
            if (kept.get() == toolbar)
                GetWindow()->SetToolbar(kept);
    m_ToolbarDelegate.onSplitterSetPos(int(m_nNavigatorWidth));

    CQvEditorItem root;
    if (!QvGetDocumentBaseItem(item, root))
        root = item;
    UpdateCountries();
    LockUpdateEditorFrame();
    SetHomeItemDisplayName();
    SetRootItem(!root.IsEmpty() && InDataFolder(root) ? CQvEditorItem::Home() : root);
    UpdateAllFlags();

    CQvEditorItem shown = item;
    if (root.GetType() == CQvEditorItem::enType_File && root.GetObjectType() == QVTYPE_IDENTITY && showFirstGroup)
        shown = CQvEditorItem(CQvEditorItem::enType_IdentityGroup, root.GetObjectMode(), root.GetName(), u"Person");

    bool shownItself = false;
    if (shown.IsEmpty() || shown.GetName().IsEmpty() || shown.GetType() == CQvEditorItem::enType_Home) {
        CQvObjectName last;
        if (g_Settings.GetLastViewedObject(m_RootItem.GetObjectType(), m_RootItem.GetObjectMode(), last) &&
            !last.m_sName.IsEmpty()) {
            ShowItem(CQvEditorItem(last));
        } else {
            SetRootItem(CQvEditorItem::Home());
            ShowItem(m_RootItem);
        }
    } else {
        ShowItem(shown);
        shownItself = true;
    }

    bool rightActive = false;
    if (m_pActivePane != &m_PasswordPane) {
        rightActive = (shownItself && showFirstGroup) || m_pLeftPane != &m_Navigator || !fieldId.IsEmpty();
        SetActivePane(rightActive ? 1 : 0);
    }
    UpdateViews(64);
    g_Settings.FlushCache(false);

    if (!LoadFrameSize()) {
        if (platform::ui::Window* window = GetWindow()) {
            window->SetFrame(platform::ui::Rect(0, 0, 1024, 600), false);
            window->Center();
        }
    }
    if (rightActive && fieldId.IsEmpty() && m_pRightPane)
        m_pRightPane->SetFocusToFirstEditableField();
    if (m_pLeftPane == &m_Navigator) {
        m_Navigator.ExpandCurrentItem();
        m_Navigator.EnsureCurrentItemVisible();
    }
    // Opened at a field of a login: the login editor shows that field focused.
    if (!fieldId.IsEmpty() && m_pRightPane && m_pRightPane == m_pLoginEditor.get() &&
        m_pDocumentPane == m_pLoginEditor.get())
        if (auto* login = dynamic_cast<CQvPasscardViewPane*>(m_pLoginEditor.get()))
            login->SetFocusToFieldByName(fieldId);
    m_nUpdateLock = 0;
    UpdateViews(1);
    UpdateEditorFrame();

    CMacUserDefaults& defaults = QvEditorUserDefaults();
    if (defaults.HasKey(u"QVEditor_TreeState")) {
        const CStringW state = defaults.GetString(u"QVEditor_TreeState", CStringW());
        defaults.Remove(u"QVEditor_TreeState");
        m_Navigator.RestoreTreeState(state);
    }
}

void CEditor::ShowItem(const CQvEditorItem& original)
{
    CQvEditorItem item = original;
    CStringW relative;
    if (XwIsAbsPath(item.GetName()) && !m_sRootDataFolder.IsEmpty() &&
        ZotGetRelativePath(m_sRootDataFolder, item.GetName(), relative) && !relative.IsEmpty() &&
        relative.Left(2) != u"..")
        item.m_ObjName.m_sName = relative;
    LockUpdateEditorFrame();
    if (InDataFolder(item)) {
        SetRootItem(CQvEditorItem::Home());
        bool shown = true;
        if (IsDocumentKind(item))
            shown = UpdateDocumentView(item) || m_pRightPane != m_pDocumentPane || !m_pDocument ||
                    !m_pDocument->IsModified();
        else if (SetDocument(nullptr, nullptr))
            ShowItemContent(item);
        else
            shown = false;
        if (m_pLeftPane != &m_Navigator)
            SetLeftPane(&m_Navigator, false);
        if (shown)
            SetNavigatorToItem(item, -1, -1);
        else
            StayOnCurrentDocument();
    } else {
        CQvEditorItem file;
        if (!QvGetDocumentBaseItem(item, file) || file.IsEmpty()) {
            UnlockUpdateEditorFrame();
            return;
        }
        SetRootItem(file);
        if (IsDocumentKind(item)) {
            UpdateDocumentView(item);
            UpdateNavigatorVisibility();
            SetNavigatorToItem(item, -1, -1);
        } else {
            ZOTASSERT(!"a home or folder item outside the data folder");
            ShowItemContent(m_RootItem);
            SetLeftPane(nullptr, false);
            SetNavigatorToItem(m_RootItem, -1, -1);
        }
    }
    if (m_pLeftPane == &m_Navigator)
        m_Navigator.Update(nullptr, 32, nullptr);
    if (!m_pActivePane) {
        if (m_pLeftPane == &m_Navigator)
            SetActivePane(0);
        else if (m_pDocumentPane)
            SetActivePane(1);
    }
    UnlockUpdateEditorFrame();
}

void CEditor::ShowItemContent(const CQvEditorItem& item)
{
    if (IsDocumentKind(item)) {
        UpdateDocumentView(item);
        return;
    }
    if (!SetDocument(nullptr, nullptr)) {
        StayOnCurrentDocument();
        return;
    }
    int type = -1;
    int mode = -1;
    m_Navigator.GetCurrentItemContentType(type, mode);
    if (type < 0) {
        type = 0;
        mode = 0x100;
    }
    m_InfoPane.SetType(type, mode);
    m_InfoPane.Update(nullptr, 3, nullptr);
    SetRightPane(&m_InfoPane, true);
}

bool CEditor::UpdateDocumentView(const CQvEditorItem& item)
{
    CStringW error;
    CQvViewPane* pane = PaneForItem(item, error);
    auto* documentPane = dynamic_cast<CQvDocumentViewPane*>(pane);
    if (!documentPane) {
        m_ErrorPane.SetText(error);
        SetRightPane(&m_ErrorPane, true);
        return false;
    }
    // A modified document that cannot be stored stays loaded and shown: the switch stops here.
    if (!SetDocument(documentPane, documentPane)) {
        StayOnCurrentDocument();
        return false;
    }
    SetEditorMRUFile(item);
    bool sameDocument = false;
    m_pDocument->OnBeforeLoad(item, sameDocument);
    if (!sameDocument) {
        if (!StoreIfChanged()) {
            StayOnCurrentDocument();
            return false;
        }
    }
    bool passwordNeeded = false;
    bool passwordNeeded2 = false;
    const bool loaded = m_pDocument->Load(item, error, passwordNeeded, passwordNeeded2);
    documentPane->SetDocument(m_pDocument);
    if (loaded) {
        m_nFailedPasswordTries = 0;
        ShowPane(documentPane, true, true);
    } else if (g_Settings.GetPIVSmartCard_LoginByCardsOnly()) {
        m_ErrorPane.SetText(CLocalizedString(IDS_PIVSmartCard_Message_AuthFailed));
        m_nFailedPasswordTries = 0;
        SetRightPane(&m_ErrorPane, true);
    } else if (passwordNeeded || passwordNeeded2) {
        ShowPasswordPane(error);
    } else {
        m_ErrorPane.SetText(error);
        m_nFailedPasswordTries = 0;
        SetRightPane(&m_ErrorPane, true);
    }
    m_pDocumentPane->ActivateUI(true);
    return loaded;
}

bool CEditor::SetDocument(CQvDocument* document, CQvViewPane* pane)
{
    if (document == m_pDocument && pane == m_pDocumentPane)
        return true;
    if (!StoreIfChanged())
        return false;
    if (m_pDocumentPane)
        m_pDocumentPane->ActivateUI(false);
    if (m_pDocument)
        m_pDocument->Unload();
    m_pDocument = document;
    m_pDocumentPane = pane;
    platform::ui::Toolbar* toolbar = GetToolbar();
    if (GetWindow())
        for (const auto& [id, kept] : m_Toolbars)
            if (kept.get() == toolbar && GetWindow()->GetToolbar() != kept)
                GetWindow()->SetToolbar(kept);
    m_ToolbarDelegate.onSplitterSetPos(int(m_nNavigatorWidth));
    m_ToolbarDelegate.onSetDocument(toolbar);
    return true;
}

void CEditor::StayOnCurrentDocument()
{
    if (!m_pDocumentPane)
        return;
    if (m_pRightPane != m_pDocumentPane)
        SetRightPane(m_pDocumentPane, false);
    if (CQvItemSelection* selection = m_pDocumentPane->GetSelection()) {
        CQvEditorItem current;
        if (selection->GetCurrentItem(current, nullptr) && m_pLeftPane == &m_Navigator)
            m_Navigator.FocusItemQuietly(current, -1, -1);
    }
    UpdateEditorFrame();
}

void CEditor::SetRootItem(const CQvEditorItem& item)
{
    m_sRootDataFolder = g_Settings.GetRootUserDataDir();
    m_RootItem = item;
    m_Navigator.SetRootItem(item, false);
}

void CEditor::SetNavigatorToItem(const CQvEditorItem& item, int contentType, int contentMode)
{
    if (m_pLeftPane != &m_Navigator)
        return;
    CQvEditorItem file;
    const bool hasFile = QvGetDocumentBaseItem(item, file) && !file.IsEmpty();
    m_Navigator.SetRootItem(InDataFolder(item) || !hasFile ? m_RootItem : file, false);
    if (contentType == -1 && item.GetType() == CQvEditorItem::enType_Folder && FocusFolderInSomeCategory(item))
        return;
    m_Navigator.FocusItemQuietly(item, contentType, contentMode);
}

bool CEditor::FocusFolderInSomeCategory(const CQvEditorItem& folder)
{
    // A folder stands under every category row, so its name alone finds no row:
    // it is looked for in the category the navigator stands in, else in the
    // first category that lists it.
    int type = -1, mode = -1;
    if (m_Navigator.GetCurrentItemContentType(type, mode) && m_Navigator.FocusItemQuietly(folder, type, mode))
        return true;
    CQvDataProvider* provider = m_Navigator.DataProvider();
    if (!provider)
        return false;
    CQvDataProviderItem& root = provider->Root();
    for (int i = 0; i < root.GetPassingCount(); ++i) {
        const CQvDataProviderItem* category = root.GetPassingChild(i);
        if (category && category->IsNavigatorGroup() &&
            m_Navigator.FocusItemQuietly(folder, category->m_nContentType, category->m_nContentMode))
            return true;
    }
    return false;
}

void CEditor::UpdateNavigatorVisibility()
{
    const bool wantsNone = m_pDocument && m_pDocument->NeedNavigator() == 2;
    if (!wantsNone && m_pLeftPane != &m_Navigator)
        SetLeftPane(&m_Navigator, false);
    else if (wantsNone && m_pLeftPane == &m_Navigator)
        SetLeftPane(nullptr, false);
}

void CEditor::UpdateNavigator()
{
    m_CutItems.clear();
    UpdateCutItems();
    if (m_pLeftPane == &m_Navigator)
        m_Navigator.Update(nullptr, 0, nullptr);
}

void CEditor::SetLeftPane(CQvViewPane* pane, bool update)
{
    if (pane != m_pLeftPane) {
        if (m_pLeftPane)
            m_pLeftPane->Hide();
        if (m_pActivePane == m_pLeftPane)
            m_pActivePane = nullptr;
        m_pLeftPane = pane;
        if (m_pLeftPane)
            m_pLeftPane->Show();
        if (m_pSplitter)
            m_pSplitter->SetVisible(m_pLeftPane != nullptr);
        if (IZotUIElement* root = element())
            root->Update(false);
    } else if (pane && update) {
        pane->Update(nullptr, 0, nullptr);
    }
}

void CEditor::SetRightPane(CQvViewPane* pane, bool update)
{
    if (pane != m_pRightPane) {
        if (m_pRightPane)
            m_pRightPane->Hide();
        if (m_pActivePane == m_pRightPane)
            m_pActivePane = nullptr;
        m_pRightPane = pane;
        if (m_pRightPane)
            m_pRightPane->Show();
        if (IZotUIElement* root = element())
            root->Update(false);
    } else if (pane && update) {
        pane->Update(nullptr, 0, nullptr);
    }
}

void CEditor::ShowPane(CQvViewPane* pane, bool show, bool update)
{
    if (pane == &m_Navigator)
        SetLeftPane(show ? pane : nullptr, update);
    else
        SetRightPane(show ? pane : nullptr, update);
}

void CEditor::SetActivePane(int which)
{
    ZOTASSERT(which == 0 || which == 1);
    CQvViewPane* pane = which == 0 ? m_pLeftPane : m_pRightPane;
    if (pane && pane != m_pActivePane) {
        m_pActivePane = pane;
        pane->SetFocus();
        UpdateSelectionCommands();
    }
}

void CEditor::OnActivatePane(CQvViewPane* pane)
{
    if (pane != m_pActivePane) {
        m_pActivePane = pane;
        UpdateSelectionCommands();
    }
}

void CEditor::ShowPasswordPane(const CStringW& prompt)
{
    m_PasswordPane.SetPrompt(prompt);
    SetRightPane(&m_PasswordPane, true);
    // The field is where the password goes: the pane takes the focus unless the navigator keeps it.
    if (m_Navigator.GetCanLooseFocus()) {
        const bool changed = m_pActivePane != &m_PasswordPane;
        m_pActivePane = &m_PasswordPane;
        m_PasswordPane.SetFocus();
        // The commands follow the pane that has the focus.
        if (changed)
            UpdateSelectionCommands();
    }
}

void CEditor::ShowDisabledState()
{
    SetLeftPane(nullptr, false);
    m_ErrorPane.SetText(CLocalizedString(IDS_StoreRootEmpty_Error));
    SetRightPane(&m_ErrorPane, true);
    UISetState(113, kZotUIStateShown | kZotUIStateDisabled);
    UISetState(109, kZotUIStateShown | kZotUIStateDisabled);
}

void CEditor::UpdateViews(int hint)
{
    if (m_pLeftPane)
        m_pLeftPane->Update(nullptr, hint, nullptr);
    if (m_pRightPane)
        m_pRightPane->Update(nullptr, hint, nullptr);
}

void CEditor::UpdateViews()
{
    CQvItemSelection* selection = GetDocumentSelection();
    CQvEditorItem item;
    if (!selection || !selection->GetCurrentItem(item, nullptr) || item.IsEmpty())
        item = CQvEditorItem::Home();
    CStringW relative;
    if (XwIsAbsPath(item.GetName()) && !m_sRootDataFolder.IsEmpty() &&
        ZotGetRelativePath(m_sRootDataFolder, item.GetName(), relative) && relative.Left(2) != u"..")
        item.m_ObjName.m_sName = relative;
    int type = -1;
    int mode = -1;
    if (selection == static_cast<CQvItemSelection*>(&m_Navigator) && IsHomeOrFolder(item)) {
        m_Navigator.GetCurrentItemContentType(type, mode);
    }
    const bool multiple = IsMultiSelect(selection);
    const bool unavailable = g_Settings.GetRootUserDataDir().IsEmpty() || QvGetUserDataMissing();

    if (!InDataFolder(item)) {
        ShowItemContent(item);
        UpdateNavigatorVisibility();
        SetNavigatorToItem(item, -1, -1);
    } else if (unavailable) {
        // Nothing of the data folder is shown: bringing the navigator back
        // would select its home again and put the info page over the message.
        ShowDisabledState();
        return;
    } else if (multiple) {
        SetLeftPane(&m_Navigator, false);
        SetNavigatorToItem(item, -1, -1);
    } else if (item == CQvEditorItem::Home() && !selection) {
        ShowItemContent(CQvEditorItem::Home());
        SetLeftPane(&m_Navigator, false);
        SetNavigatorToItem(item, type, mode);
    } else if (item.GetType() == CQvEditorItem::enType_File && !g_Settings.DoesObjectExist(item.GetObjectName())) {
        SetRootItem(CQvEditorItem::Home());
        ShowItem(m_RootItem);
    } else {
        ShowItemContent(item);
        SetLeftPane(&m_Navigator, false);
        SetNavigatorToItem(item, type, mode);
    }
    if (!m_pActivePane) {
        if (m_pLeftPane == &m_Navigator)
            SetActivePane(0);
        else if (m_pDocumentPane)
            SetActivePane(1);
    }
    UpdateNavigatorVisibility();
}

void CEditor::UnlockUpdateEditorFrame()
{
    if (m_nUpdateLock > 0)
        --m_nUpdateLock;
    UpdateEditorFrame();
}

void CEditor::UpdateAllFlags()
{
    CQvDataOptions options;
    bool optionsLoaded = false;
    {
        CQvDoubleLock lock("CEditor::ReloadAllFlags", g_csLocalDataAccess, g_SharedDataMutex);
        CStringW error;
        const CStringW folder = m_sRootDataFolder.IsEmpty() ? g_Settings.GetRootUserDataDir() : m_sRootDataFolder;
        optionsLoaded = !folder.IsEmpty() && QvLoadOptionFromFile(ZotConcatFilePath(folder, u"options.qvo"), options, error);
    }
    CSafeRegKey editorKey;
    bool keyOpen = false;
    {
        CQvSingleLock lock(&g_csLocalDataAccess, "CEditor::ReloadAllFlags");
        lock.Lock();
        CSafeRegKey product;
        CStringW error;
        keyOpen = QvGetKelvanorKey(product, error) &&
                  editorKey.Open(product.GetKey(), QvUtf8ToUnicode(QvGetEditorParamKeyName(0, false)), error,
                                 0x20019);
    }
    const CStringA section = QvGetEditorParamKeyName(0, true);
    for (const auto& [id, flag] : m_Flags) {
        bool value = flag.m_bDefault;
        if (!flag.m_bLocked) {
            if (flag.m_nKind == 1 && keyOpen) {
                uint32_t stored = 0;
                CStringW error;
                if (editorKey.GetValue(stored, QvUtf8ToUnicode(flag.m_sName.c_str()), error))
                    value = stored != 0;
            } else if (flag.m_nKind == 0 && optionsLoaded) {
                uint32_t stored = 0;
                if (options.GetValue(section, flag.m_sName.c_str(), stored))
                    value = stored != 0;
            }
        }
        UIModifyState(id, kZotUIStateChecked, value, true);
    }
}

bool CEditor::OnGetChildren(const CQvEditorItem& item, std::vector<CQvEditorItemData>& children)
{
    if (item.GetType() == CQvEditorItem::enType_IdentityGroup ||
        (item.GetType() == CQvEditorItem::enType_File && item.GetObjectType() == QVTYPE_IDENTITY)) {
        if (auto* identity = dynamic_cast<CQvIdentityViewPane*>(m_pIdentityEditor.get()))
            return identity->OnGetChildren(item, children);
        if (auto* identity = dynamic_cast<CQvEmptyDocumentPane*>(m_pIdentityEditor.get()))
            return identity->OnGetChildren(item, children);
        return true;
    }
    if (!IsHomeOrFolder(item))
        return true;
    children.clear();
    ForEachFolderChild(item, [&](const CQvObjectName& name, int category) {
        CQvEditorItemData data;
        data.m_nCategory = category;
        data.m_sName = name.m_sName;
        data.m_DisplayInfo.m_sDisplayName = name.GetItemName();
        data.m_DisplayInfo.m_pImage = GetImage(category, 0);
        data.m_DisplayInfo.m_pAltImage = GetImage(category, 1);
        data.m_DisplayInfo.m_bCut = IsCutItem(CQvEditorItem(name));
        children.push_back(data);
        return true;
    });
    return true;
}

bool CEditor::ForEachFolderChild(const CQvEditorItem& item,
                                 const std::function<bool(const CQvObjectName&, int)>& visit)
{
    if (!IsHomeOrFolder(item))
        return true;
    CStringW folder = item.GetName();
    CStringW relative;
    if (XwIsAbsPath(folder) && ZotGetRelativePath(m_sRootDataFolder, folder, relative))
        folder = relative;
    CQvObjectNameArray folders;
    CQvObjectNameArray logins;
    CQvObjectNameArray identities;
    CQvObjectNameArray safenotes;
    g_Settings.LoadFolderList(folder, folders);
    g_Settings.LoadObjectList(QVTYPE_PASSCARD, 0x8000, folder, logins);
    g_Settings.LoadObjectList(QVTYPE_IDENTITY, 0x8000, folder, identities);
    g_Settings.LoadObjectList(QVTYPE_SAFENOTE, 0x8000, folder, safenotes);
    for (size_t i = 0; i < folders.GetCount(); ++i)
        if (!visit(folders[i], 2))
            return false;
    for (size_t i = 0; i < logins.GetCount(); ++i) {
        const int mode = logins[i].m_Mode;
        if (!visit(logins[i], mode == 0x101 ? 4 : mode == 0x110 ? 5 : (mode == 0x600 || mode == 0x601) ? 6 : 3))
            return false;
    }
    for (size_t i = 0; i < identities.GetCount(); ++i)
        if (!visit(identities[i], identities[i].m_Mode == 0x200 ? 8 : 7))
            return false;
    for (size_t i = 0; i < safenotes.GetCount(); ++i)
        if (!visit(safenotes[i], 11))
            return false;
    return true;
}

bool CEditor::OnSplitterNotify(IZotUIElement*, CZotUITableLayout::EnSplitterNotifyCode code, int* delta)
{
    if (!m_pLeftPane || code != CZotUITableLayout::splitterMoved || !delta)
        return true;
    if (*delta == 0)
        return false;
    if (*delta < 0) {
        if (m_nNavigatorWidth <= 200)
            return false;
        if (int(m_nNavigatorWidth) + *delta < 200)
            *delta = 200 - int(m_nNavigatorWidth);
    }
    m_nNavigatorWidth = unsigned(int(m_nNavigatorWidth) + *delta);
    m_ToolbarDelegate.onSplitterSetPos(int(m_nNavigatorWidth));
    return true;
}

void CEditor::InitMainMenu()
{
    // The window's menu bar is built from the main command set into a menu of
    // its own. It is filled before it becomes the main menu: the toolkit only
    // refreshes a main menu, it never builds one.
    auto menu = std::make_shared<platform::ui::Menu>("Main");
    m_MainMenu = CZotUIMenu(menu);
    UIActivateCommands(*this, -1);
    UIFillUpMenu(m_MainMenu, 101, this, this);
    // The sub-menus are filled from the command set when they open.
    m_pMainMenuDelegate = std::make_unique<QvEditorMenuDelegate>(this, menu);
    m_pMainMenuDelegate->AttachSubmenus();
    platform::ui::Application::Shared().SetMainMenu(menu);
}

void CEditor::UpdateCountries()
{
    CLocalizedCountryInfo::GetLocalizedCountries(m_Countries);
    m_CountryNames.clear();
    m_CountryPositions.clear();
    for (size_t i = 0; i < m_Countries.GetCount(); ++i) {
        m_CountryNames[m_Countries[i].m_sName] = m_Countries[i].m_sLocalizedName;
        m_CountryPositions[m_Countries[i].m_sName] = int(i);
    }
}

void CEditor::SetHomeItemDisplayName()
{
    m_sHomeDisplayName = CLocalizedString(IDS_HomeFolder);
}

void CEditor::SetEditorMRUFile(const CQvEditorItem& item)
{
    CQvEditorItem file;
    if (!QvGetDocumentBaseItem(item, file) || file.IsEmpty())
        file = item;
    g_Settings.UpdateObjectUsageInfo(file.GetObjectName(), file.GetObjectType() == QVTYPE_SAFENOTE, true);
}

void CEditor::Reload()
{
    // A document that cannot be stored stays loaded and modified: nothing is re-read over it.
    if (!StoreIfChanged())
        return;
    if (m_pDocument)
        m_pDocument->Unload();
    ++m_nUpdateLock;
    UpdateNavigator();
    UpdateViews();
    if (m_nUpdateLock > 0)
        --m_nUpdateLock;
    UpdateEditorFrame();
}
