/*
 * Connects views to the documents they show and gives document panes their loading, undo and drag
 * behaviour. A view joins a document through SetDocument, and UpdateViews then reaches it until it
 * leaves. Load works out which file holds an item and calls the derived pane's OnLoad only when
 * that file is not already loaded. Undo snapshots travel through GetData and SetData, filed in the
 * window's queue under the pane's own undo source. The drag handler gathers text and a picture
 * from the pane's elements, and the normalized selection drops items that lie inside a selected
 * folder.
 */
#include "CQvViewPane.h"

#include <algorithm>

#include "EditorFrame.h"
#include "MacClipboard.h"
#include "QVSettings.h"
#include "ui/DragSession.h"
#include "ui/Graphics.h"
#include "ui/Pasteboard.h"
#include "ui/Window.h"
#include "zot-localize.h"
#include "zot-trace.h"
#include "zot-utf.h"

// Texts of the password prompt above a protected item.
enum : unsigned
{
    IDS_Editor_DecryptFresh_Text = 1393,
    IDS_Editor_DecryptFillFormsOnly_Text = 1394,
    IDS_Editor_DecryptTried_Text = 1395,
};

// Commands the modified flag shows.
enum : int
{
    ID_Cmd_ApplyChanges = 35349,
    ID_Cmd_DropChanges = 36534,
};

/** The pasteboard a drag carries its text on. */
static constexpr const char* kDragPboardName = "Apple CFPasteboard drag";

// ---- CQvLocalizedUICommandSet ------------------------------------------------------

CStringW CQvLocalizedUICommandSet::UILocalizeString(int id)
{
    ZOTASSERT(id > 0);
    CStringW text = CLocalizedString(unsigned(id));
    // Command texts may carry a part after a tab, which is cut off: "Copy\tCtrl+C" gives "Copy".
    // The last tab counts, so earlier ones stay in the text.
    const int tab = text.ReverseFind(u'\t');
    return tab < 0 ? text : text.Left(tab);
}

// ---- CQvViewBase -------------------------------------------------------------------

void CQvViewBase::SetDocument(CQvDocument* document)
{
    if (document == m_pDocument)
        return;
    // The view leaves the old document before the pointer changes; otherwise the old document
    // would keep calling a view that no longer shows it.
    if (m_pDocument)
        m_pDocument->RemoveView(this);
    m_pDocument = document;
    if (m_pDocument)
        m_pDocument->AddView(this);
}

void CQvViewBase::Show()
{
    if (m_pLayout && !m_pLayout->IsVisible()) {
        m_pLayout->SetVisible(true);
        // Runs only on the change from hidden to visible, so calling Show on a visible pane does
        // not refresh it.
        Update(nullptr, 0, nullptr);
    }
}

void CQvViewBase::Hide()
{
    if (!m_pLayout)
        return;
    m_pLayout->SetVisible(false);
    UpdateEditorClient();
    // The window's pop-up menus are built again for whichever pane shows next.
    if (m_pEditor)
        m_pEditor->m_mapPopupMenuCreated.RemoveAll();
    // Hiding takes the pane's commands out of the window, but Show does not bring them back; that
    // needs a separate ActivateUI(true).
    ActivateUI(false);
}

void CQvViewBase::ActivateUI(bool active)
{
    if (m_pEditor) {
        if (active)
            UIActivateCommands(*m_pEditor, -1);
        else
            UIDeactivateCommands(*m_pEditor, -1);
    }
    // Called even when there is no editor, so a derived pane still learns of the change.
    OnUpdateUI(active);
}

void CQvViewBase::ModifyPopupMenu(CZotUIMenu menu, int popupId)
{
    UIFillUpMenu(menu, popupId, m_pEditor, m_pEditor);
}

bool CQvViewBase::GetCommandTipString(int id, CStringW* tip)
{
    // A local text receives the result, so tip may be null. When no tip is found, a given tip is
    // still overwritten.
    CStringW text;
    const bool found = UIGetTipString(id, text);
    if (tip)
        *tip = text;
    return found;
}

platform::ui::Window* CQvViewBase::GetEditorHWND() const
{
    return m_pEditor ? m_pEditor->GetWindow() : nullptr;
}

void CQvViewBase::UpdateEditorClient()
{
    if (m_pEditor)
        if (IZotUIElement* root = m_pEditor->element())
            root->Update(false);
}

void CQvViewBase::FillUpCommandBar()
{
    if (m_pEditor)
        m_pEditor->FillUpCommandBar(&m_CommandBar, 101);
}

IZotUIElement* CQvViewBase::CreateBaseLayout(CZotUITablePane* pane)
{
    pane->OnFocusHandler(new CZotSimpleEventHandlerT<CQvViewBase>(this, &CQvViewBase::OnFocus));
    // The pane's own content goes into this inner table, which fills the outer one. Derived
    // layouts can use m_pContentTable only after this method has run.
    m_pContentTable = new CZotUITablePane();
    pane->Builder().Add(m_pContentTable);
    pane->Builder().Flexy();
    pane->Builder().EndRow();
    pane->Builder().EndLayout();
    return pane;
}

bool CQvViewBase::OnFocus()
{
    if (m_pEditor)
        m_pEditor->OnActivatePane(this);
    return false;
}

// ---- CQvDocumentViewPane -----------------------------------------------------------

CQvDocumentViewPane::CQvDocumentViewPane(CEditor* editor) : CQvViewBase(editor)
{
    // The pane owns these images and deletes them in its destructor, so an image added here needs
    // a matching delete there.
    m_pImageCopy = new CZotUIImage(1223u, 16, 16);
    m_pImageEdit = new CZotUIImage(1225u, 16, 16);
    m_pImageEmpty = new CZotUIImage(ZotNSImage());
    m_pImageDelete = new CZotUIImage(1211u, 16, 16);
    m_pImageSeparator = new CZotUIImage(1256u);
}

CQvDocumentViewPane::~CQvDocumentViewPane()
{
    // Snapshots of this document must not outlive it in the window's queue.
    if (m_pEditor)
        m_pEditor->ForgetUndoChangesOf(&m_UndoSource);
    delete m_pImageCopy;
    delete m_pImageEdit;
    delete m_pImageEmpty;
    delete m_pImageDelete;
    delete m_pImageSeparator;
}

IZotUIElement* CQvDocumentViewPane::CreateLayout()
{
    auto* pane = new CZotUITablePane();
    CreateBaseLayout(pane);
    m_pContentTable->MinSize(0, 0);
    m_pLayout = pane;
    return pane;
}

// Load ends in one of three ways: the item lies in the loaded document and only the current place
// moves; OnLoad reads the file; or it fails, with a password flag set when a password is what is
// missing. Callers must have applied or dropped unsaved changes before moving to another document.
bool CQvDocumentViewPane::Load(const CQvEditorItem& item, CStringW& error, bool& passwordNeeded,
                               bool& passwordNeeded2)
{
    CQvEditorItem base;
    if (!QvGetDocumentBaseItem(item, base)) {
        ZOTASSERT(!"QvGetDocumentBaseItem");
        error = u"Invalid item path";
        return false;
    }
    // Going from "Ids/Me/Bank" to "Ids/Me/Mail" keeps the base "Ids/Me", so nothing is read again
    // and unsaved edits stay. The IsLoaded test matters because m_DocumentItem is also set after a
    // failed load.
    if (base == m_DocumentItem && IsLoaded()) {
        // Another place inside the loaded document: nothing to read.
        m_CurrentItem = item;
        return true;
    }
    ZOTASSERT(!IsModified());
    m_DocumentItem = CQvEditorItem();
    // Emptied before OnLoad so that the check after it can tell whether OnLoad chose a current
    // item itself; if it did, that choice is kept over the requested item.
    m_CurrentItem = CQvEditorItem();
    const bool loaded = OnLoad(base, error, passwordNeeded, passwordNeeded2);
    // Set on failure too, so a pane waiting for its password still knows which document it stands
    // for.
    m_DocumentItem = base;
    if (!loaded) {
        // While a password is awaited, a current item set by OnLoad is kept; after any other
        // failure it is emptied.
        if (!passwordNeeded && !passwordNeeded2)
            m_CurrentItem = CQvEditorItem();
        return false;
    }
    if (m_CurrentItem.IsEmpty())
        m_CurrentItem = item;
    return true;
}

void CQvDocumentViewPane::OnBeforeLoad(const CQvEditorItem& item, bool& sameDocument)
{
    CQvEditorItem base;
    // The same test that lets Load skip reading, made without changing anything. Keep the two in
    // step, or callers will be told the wrong thing about the coming Load.
    sameDocument = QvGetDocumentBaseItem(item, base) && base == m_DocumentItem && IsLoaded();
}

bool CQvDocumentViewPane::SetModified(bool modified)
{
    const bool old = m_bModified;
    // Returns the previous state, so a caller can set the flag for a while and restore it. The
    // apply and drop commands are enabled exactly while the flag is set.
    m_bModified = modified;
    if (m_pEditor) {
        m_pEditor->UIShowEnableCheck(ID_Cmd_ApplyChanges, true, modified, false);
        m_pEditor->UIShowEnableCheck(ID_Cmd_DropChanges, true, modified, false);
    }
    return old;
}

void CQvDocumentViewPane::UpdateViews(CQvView* sender, int hint, void* data)
{
    // A view may detach itself while it updates.
    std::vector<CQvView*> views;
    for (const auto& entry : m_Views)
        views.push_back(entry.first);
    // Works on the copied list, since removing a view from the map during the loop would break its
    // iterator. The count test skips a view that an earlier view's update removed, so its pointer
    // is not used. The sender is called as well and must compare itself with the argument if it
    // wants to ignore its own change.
    for (CQvView* view : views)
        if (m_Views.count(view))
            view->Update(sender, hint, data);
}

void CQvDocumentViewPane::AddView(CQvView* view)
{
    // Keyed by the view, so adding one twice still gives it a single update per round.
    if (view)
        m_Views[view] = true;
}

void CQvDocumentViewPane::RemoveView(CQvView* view)
{
    m_Views.erase(view);
}

bool CQvDocumentViewPane::GetCurrentItem(CQvEditorItem& item, CQvItemDisplayInfo* info)
{
    // Falls back to the document when no place inside it is current, as after a load that failed.
    // The result is true even if both are unknown, so callers must test the item itself.
    item = m_CurrentItem.IsEmpty() ? m_DocumentItem : m_CurrentItem;
    if (info) {
        *info = CQvItemDisplayInfo();
        info->m_sDisplayName = item.GetName();
    }
    return true;
}

bool CQvDocumentViewPane::GetSelectedItem(int index, CQvEditorItem& item, CQvItemDisplayInfo* info)
{
    // A pane's selection is just its current item, at index 0.
    return index == 0 && GetCurrentItem(item, info);
}

void CQvDocumentViewPane::RegisterUndoSnapshot(const CZotUIUndoTag& tag)
{
    if (!m_pEditor)
        return;
    // The snapshot holds the document as it is at this call. &m_UndoSource marks the entry as this
    // pane's, which is how the destructor finds the entries to forget.
    m_pEditor->GetUndoQueue().AddChange(tag, &m_UndoSource, m_UndoSource.TakeUndoSnapshot());
    m_pEditor->UpdateUndoCommands();
}

IZotUIUndoData* CQvDocumentViewPane::CUndoSource::TakeUndoSnapshot()
{
    CQvDocumentData* data = nullptr;
    // GetData may fail after it has already made the data object, so that object is destroyed here
    // before null is returned. On success the caller receives the object.
    if (!m_Pane.GetData(&data)) {
        if (data)
            data->Destroy();
        return nullptr;
    }
    return data;
}

void CQvDocumentViewPane::CUndoSource::PutBackUndoSnapshot(const IZotUIUndoData* data, bool)
{
    // The queue keeps the snapshot; SetData only reads it.
    m_Pane.SetData(const_cast<CQvDocumentData*>(static_cast<const CQvDocumentData*>(data)));
}

void CQvDocumentViewPane::GetDecryptError(bool fillFormsOnly, const CQvEditorItem& item, int failedTries,
                                          CStringW& text)
{
    const uint32_t typeId = CQVSettings::GetQvTypeObjectIds(item.GetObjectName().m_Type, false);
    const CStringW typeName = CLocalizedString(typeId);
    // The fill-forms text takes precedence over the number of tries. Otherwise 0 failed tries give
    // the fresh prompt and 1 or more the "tried" one.
    unsigned id = IDS_Editor_DecryptTried_Text;
    if (fillFormsOnly)
        id = IDS_Editor_DecryptFillFormsOnly_Text;
    else if (failedTries <= 0)
        id = IDS_Editor_DecryptFresh_Text;
    text = CLocalizedString(id, typeName);
}

// ---- CQvDocumentViewPane::CDNDHandler ----------------------------------------------

void CQvDocumentViewPane::CDNDHandler::AddString(const CStringW& text)
{
    m_Pieces.push_back({text, nullptr});
}

void CQvDocumentViewPane::CDNDHandler::AddControl(CZotUIGenericTextElement* control)
{
    ZOTASSERT(control != NULL);
    if (control)
        m_Pieces.push_back({CStringW(), control});
}

// These elements shape only the drag picture; the dragged text comes from the pieces added by
// AddString and AddControl.
void CQvDocumentViewPane::CDNDHandler::AddDraggableElement(IZotUIElement* element)
{
    if (element)
        m_Draggable.emplace_back(element);
}

void CQvDocumentViewPane::CDNDHandler::Empty()
{
    m_Pieces.clear();
    m_Draggable.clear();
}

// Joins the pieces in the order they were added. A control's text is read now, not when it was
// added: the string "Phone: " followed by a control now holding "555" gives "Phone: 555".
CStringW CQvDocumentViewPane::CDNDHandler::GetDNDText() const
{
    CStringW text;
    for (const CPiece& piece : m_Pieces)
        text += piece.m_pControl ? piece.m_pControl->GetText() : piece.m_sText;
    return text;
}

bool CQvDocumentViewPane::CDNDHandler::CopyToClipboard()
{
    QvCopyTextToClipboard(m_pWindow, GetDNDText(), 0, 0);
    return true;
}

CZotUITablePane* CQvDocumentViewPane::CDNDHandler::CreateDNDHandlerTable(IZotUIElement* content)
{
    auto* table = new CZotUITablePane();
    table->Padding(3);
    table->Builder().Add(content);
    table->Builder().Center();
    table->Builder().EndRow();
    table->Builder().EndLayout();
    AttachDNDHandler(*table, true, true);
    return table;
}

// Returns null and leaves rect unchanged when there is no window or no draggable element has a
// native view. Otherwise rect receives the area around all of them in window coordinates.
std::shared_ptr<platform::ui::Image> CQvDocumentViewPane::CDNDHandler::CreateDragImage(ZotRect& rect)
{
    if (!m_pWindow)
        return nullptr;
    bool any = false;
    platform::ui::Rect united;
    for (const auto& element : m_Draggable) {
        IZotUINativeElement* native = element->GetNativeInterface();
        if (!native || !native->GetView())
            continue;
        const ZotRect screen = native->GetScreenPosition();
        const platform::ui::Rect inWindow = m_pWindow->ConvertRectFromScreen(
            platform::ui::Rect(screen.Left(), screen.Top(), screen.Width(), screen.Height()));
        // The first rectangle is taken as it is, so the empty starting value never enters the
        // union. Elements spanning x 100 to 150 and 160 to 200 give 100 to 200, an image 100 wide
        // that includes the gap between them.
        united = any ? united.Union(inWindow) : inWindow;
        any = true;
    }
    if (!any)
        return nullptr;
    rect = ZotRect(united);
    // The window's picture, cut to the elements: drawn from their rectangle into an image of its size.
    const std::shared_ptr<platform::ui::Image> window = m_pWindow->Snapshot();
    auto list = std::make_shared<platform::ui::DisplayList>();
    platform::ui::GraphicsContext ctx(*list);
    // DrawInRect is given no context, so ctx is made the current one around it. Push and Pop must
    // stay paired, and the list is handed to the image only after drawing has ended.
    platform::ui::GraphicsContext::Push(ctx);
    window->DrawInRect(platform::ui::Rect(platform::ui::Point{}, united.size), united);
    platform::ui::GraphicsContext::Pop();
    auto image = std::make_shared<platform::ui::Image>(united.size);
    image->SetPicture(std::move(list));
    return image;
}

bool CQvDocumentViewPane::CDNDHandler::OnMouseEvent(CZotUIEvent* event)
{
    if (!event || event->m_nKind != 5)
        return false;
    ZotRect rect;
    // May be null when no element can be pictured; the text still goes onto the pasteboard, and
    // the drag starts with an empty rectangle.
    m_pLastDragImage = CreateDragImage(rect);
    platform::ui::Pasteboard& board = platform::ui::Pasteboard::WithName(kDragPboardName);
    board.DeclareTypes({platform::ui::kStringPboardType});
    const CStringA utf8 = QvUnicodeToUtf8(GetDNDText());
    board.SetString(std::string(utf8.GetString(), size_t(utf8.GetLength())));
    // Other programs take the text from the display's drag; the picture follows the pointer.
    platform::ui::BeginDrag(board, m_pLastDragImage,
                            platform::ui::Rect(rect.Left(), rect.Top(), rect.Width(), rect.Height()));
    return true;
}

// ---- CQvNormalizedSelection --------------------------------------------------------

void CQvNormalizedSelection::SetSelection(CQvItemSelection* selection)
{
    // Earlier results are dropped first, so a null selection leaves everything empty. The
    // selection is read only during this call; the items are copied.
    m_CurrentItem = CQvEditorItem();
    m_CurrentInfo = CQvItemDisplayInfo();
    m_Items.clear();
    m_Infos.clear();
    if (!selection)
        return;
    selection->GetCurrentItem(m_CurrentItem, &m_CurrentInfo);
    const int count = selection->GetSelectedItemsCount();
    if (count <= 0)
        return;
    std::vector<CStringW> folders;
    // Folders are collected in a pass of their own because a folder may come later in the
    // selection than the items inside it.
    for (int i = 0; i < count; ++i) {
        CQvEditorItem item;
        if (selection->GetSelectedItem(i, item, nullptr) &&
            (item.GetType() == CQvEditorItem::enType_Home || item.GetType() == CQvEditorItem::enType_Folder))
            folders.push_back(item.GetName());
    }
    for (int i = 0; i < count; ++i) {
        CQvEditorItem item;
        CQvItemDisplayInfo info;
        // Entries that cannot be read are skipped, so an index into the result need not match the
        // index in the original selection.
        if (!selection->GetSelectedItem(i, item, &info))
            continue;
        const CStringW& path = item.GetName();
        // The home item (empty path) holds everything and is never listed itself.
        if (path.IsEmpty())
            continue;
        bool inside = false;
        // Tests each parent path: "Work/Bank/Main" is checked as "Work" and then "Work/Bank". The
        // full path is not tested, so a selected folder does not exclude itself, and
        // "Workshop/Plan" is not taken to be inside "Work".
        for (int slash = path.Find(u'/'); slash >= 0 && !inside; slash = path.Find(u'/', slash + 1)) {
            const CStringW prefix = path.Left(slash);
            inside = std::find(folders.begin(), folders.end(), prefix) != folders.end();
        }
        if (!inside) {
            // Both lists grow together, because GetSelectedItem reads them with the same index.
            m_Items.push_back(item);
            m_Infos.push_back(info);
        }
    }
}

bool CQvNormalizedSelection::GetCurrentItem(CQvEditorItem& item, CQvItemDisplayInfo* info)
{
    // The item is overwritten even when the result is false, which means there is no current item.
    item = m_CurrentItem;
    if (info)
        *info = m_CurrentInfo;
    return !m_CurrentItem.IsEmpty();
}

bool CQvNormalizedSelection::GetSelectedItem(int index, CQvEditorItem& item, CQvItemDisplayInfo* info)
{
    // An index out of range leaves item and info unchanged.
    if (index < 0 || index >= int(m_Items.size()))
        return false;
    item = m_Items[index];
    if (info)
        *info = m_Infos[index];
    return true;
}
