#pragma once
// The contract between the main window and its panes: the view and
// view-pane interfaces every pane implements, the document and selection
// interfaces of the panes that show a data item, the two base classes that
// give every pane its default behaviour, the undo snapshot base, the
// drag-and-copy handler, and the normalized selection that folds a selected
// folder's contents away.

#include <map>
#include <memory>
#include <vector>

#include "CQvEditorItem.h"
#include "zot-ptr.h"
#include "zot-ui-command.h"
#include "zot-ui-events.h"
#include "zot-ui-image.h"
#include "zot-ui-menu.h"
#include "zot-ui-tablepane.h"
#include "zot-ui-text.h"
#include "zot-ui-undo.h"

class CEditor;
class CQvDocument;
class CQvItemSelection;

namespace platform::ui {
class Window;
class Image;
}

/** A command set whose texts are string-table texts, cut before a shortcut's tab. */
class CQvLocalizedUICommandSet : public CZotUICommandSet
{
public:
    /** "&Copy\tCtrl+C" gives "Copy". */
    CStringW UILocalizeString(int id) override;
};

class CQvView
{
public:
    virtual void Update(CQvView* sender, int hint, void* data) = 0;

protected:
    ~CQvView() = default;
};

class CQvViewPane : public CQvView
{
public:
    virtual void SetDocument(CQvDocument* document) = 0;
    virtual CQvDocument* GetDocument() = 0;
    virtual bool Apply() = 0;
    virtual IZotUIElement* CreateLayout() = 0;
    virtual void Show() = 0;
    virtual void Hide() = 0;
    virtual void OnCreate() = 0;
    virtual void OnDestroy() = 0;
    virtual bool OnTimer(unsigned long id) = 0;
    virtual bool OnCommand(int id) = 0;
    virtual void ActivateUI(bool active) = 0;
    virtual void ModifyPopupMenu(CZotUIMenu menu, int popupId) = 0;
    /** tip may be null. */
    virtual bool GetCommandTipString(int id, CStringW* tip) = 0;
    virtual CQvItemSelection* GetSelection() = 0;
    virtual void SetFocus() = 0;
    virtual void SetFocusToFirstEditableField() = 0;
    virtual void OnUpdateUI(bool active) = 0;

protected:
    ~CQvViewPane() = default;
};

/** The base of the undo snapshots of the document panes. */
class CQvDocumentData : public IZotUIUndoData
{
public:
    explicit CQvDocumentData(const CStringW& focusId = CStringW()) : m_sFieldId(focusId) {}
    void Destroy() override { delete this; }
    ~CQvDocumentData() override = default;

    /** The field that takes the focus when the snapshot is put back. */
    CStringW m_sFieldId;
};

class CQvDocument
{
public:
    /** Both flags mean the item opens only with a password. */
    virtual bool Load(const CQvEditorItem& item, CStringW& error, bool& passwordNeeded, bool& passwordNeeded2) = 0;
    virtual bool Store(CStringW& error) = 0;
    virtual void Unload() = 0;
    virtual bool IsLoaded() = 0;
    /** sameDocument: item lives in the loaded document, which is kept rather than stored first. */
    virtual void OnBeforeLoad(const CQvEditorItem& item, bool& sameDocument) = 0;
    /** Puts a snapshot back. */
    virtual bool SetData(CQvDocumentData* data) = 0;
    /** Replaces *data (destroying a snapshot held there) with a new snapshot. */
    virtual bool GetData(CQvDocumentData** data) = 0;
    virtual bool IsModified() = 0;
    /** @return the previous flag */
    virtual bool SetModified(bool modified) = 0;
    virtual bool IsUptodate() = 0;
    virtual void UpdateViews(CQvView* sender, int hint, void* data) = 0;
    virtual void AddView(CQvView* view) = 0;
    virtual void RemoveView(CQvView* view) = 0;
    virtual void SetProtection(bool on) = 0;
    virtual bool GetProtection() = 0;
    virtual void SetDualPasswordMode(bool on) = 0;
    virtual bool GetDualPasswordMode() = 0;
    virtual bool CanCopyHome() = 0;
    virtual bool CopyHome(const CQvEditorItem& item, CStringW& error) = 0;
    virtual void OnBeforeFillForms() = 0;
    virtual void OnDeleteSubItem(const CQvEditorItem& item) = 0;
    /** 1; 2 hides the navigator while the document shows. */
    virtual int NeedNavigator() = 0;

protected:
    ~CQvDocument() = default;
};

class CQvItemSelection
{
public:
    /** info may be null. */
    virtual bool GetCurrentItem(CQvEditorItem& item, CQvItemDisplayInfo* info) = 0;
    virtual int GetSelectedItemsCount() = 0;
    virtual bool GetSelectedItem(int index, CQvEditorItem& item, CQvItemDisplayInfo* info) = 0;

protected:
    ~CQvItemSelection() = default;
};

/** The default behaviour of every pane of the main window. */
class CQvViewBase : public CQvViewPane, public CQvLocalizedUICommandSet
{
public:
    explicit CQvViewBase(CEditor* editor) : m_pEditor(editor) {}
    ~CQvViewBase() override = default;

    void Update(CQvView*, int, void*) override {}
    void SetDocument(CQvDocument* document) override;
    CQvDocument* GetDocument() override { return m_pDocument; }
    void Show() override;
    void Hide() override;
    void OnCreate() override {}
    void OnDestroy() override {}
    bool OnTimer(unsigned long) override { return false; }
    bool OnCommand(int id) override { return UIDoCommand(id); }
    void ActivateUI(bool active) override;
    void ModifyPopupMenu(CZotUIMenu menu, int popupId) override;
    bool GetCommandTipString(int id, CStringW* tip) override;
    CQvItemSelection* GetSelection() override { return nullptr; }
    void SetFocus() override {}
    void SetFocusToFirstEditableField() override {}
    void OnUpdateUI(bool) override {}

    /** The main window's platform window; null before it exists. */
    platform::ui::Window* GetEditorHWND() const;
    /** Lays the main window's tree out again. */
    void UpdateEditorClient();
    /** Hands the command-bar set to the main window as toolbar pop-up 101. */
    void FillUpCommandBar();
    CQvLocalizedUICommandSet& GetCommandBarCommandSet() { return m_CommandBar; }
    /** Attaches the focus handler to pane and fills it with the content table. */
    IZotUIElement* CreateBaseLayout(CZotUITablePane* pane);
    /** Tells the main window this pane is active; false lets the focus event go on. */
    bool OnFocus();

    CEditor* GetEditor() const { return m_pEditor; }
    IZotUIElement* GetLayoutElement() const { return m_pLayout; }
    CZotUITablePane* GetContentTable() const { return m_pContentTable; }

protected:
    CQvLocalizedUICommandSet m_CommandBar;
    CEditor* m_pEditor;
    CQvDocument* m_pDocument = nullptr;
    /** Set by CreateLayout; held by the window's tree. */
    IZotUIElement* m_pLayout = nullptr;
    CZotUITablePane* m_pContentTable = nullptr;
};

/** The default behaviour of the panes that show a data item. */
class CQvDocumentViewPane : public CQvViewBase, public CQvDocument, public CQvItemSelection
{
public:
    /** What a drag or a copy of a pane's field values carries. */
    class CDNDHandler
    {
    public:
        CDNDHandler() = default;
        CDNDHandler(const CDNDHandler&) = delete;
        CDNDHandler& operator=(const CDNDHandler&) = delete;

        void AddString(const CStringW& text);
        /** A control whose text is read when the drag or copy happens. */
        void AddControl(CZotUIGenericTextElement* control);
        /** An element whose place on screen is part of the drag image. */
        void AddDraggableElement(IZotUIElement* element);
        void Empty();
        bool IsEmpty() const { return m_Pieces.empty(); }
        /** The pieces in order, nothing in between. */
        CStringW GetDNDText() const;
        /** The text to the clipboard; true. */
        bool CopyToClipboard();
        /** A table pane (padding 3) around content with drag and click-to-copy attached. */
        CZotUITablePane* CreateDNDHandlerTable(IZotUIElement* content);
        /** With drag: the hand cursor and mouse events to OnMouseEvent; with click-to-copy: a click copies. */
        template <class T>
        void AttachDNDHandler(T& element, bool drag, bool clickToCopy)
        {
            if (drag) {
                element.SetCursor(CZotUIImage::CursorHand());
                element.OnMouseEventHandler(new CZot1ArgEventHandlerT<CDNDHandler, CZotUIEvent*>(this, &CDNDHandler::OnMouseEvent));
            }
            if (clickToCopy)
                element.OnClick(this, &CDNDHandler::CopyToClipboard);
        }
        /** A mouse-dragged event starts a drag of the text; true for those only. */
        bool OnMouseEvent(CZotUIEvent* event);
        /**
         * The drag image: the window's picture cut to the union of the
         * draggable elements' frames; rect gets that union in window
         * coordinates. Null without a window or without a draggable element
         * on screen.
         */
        std::shared_ptr<platform::ui::Image> CreateDragImage(ZotRect& rect);

        void SetWindow(platform::ui::Window* window) { m_pWindow = window; }
        /** The image of the last drag started. */
        const std::shared_ptr<platform::ui::Image>& LastDragImage() const { return m_pLastDragImage; }

        /** 0 when built; the identity editor marks its content table's handler 1. */
        int m_nKind = 0;

    private:
        struct CPiece
        {
            CStringW m_sText;
            CRefCountingPtr<CZotUIGenericTextElement> m_pControl;
        };
        std::vector<CPiece> m_Pieces;
        std::vector<CRefCountingPtr<IZotUIElement>> m_Draggable;
        platform::ui::Window* m_pWindow = nullptr;
        std::shared_ptr<platform::ui::Image> m_pLastDragImage;
    };

    explicit CQvDocumentViewPane(CEditor* editor);
    ~CQvDocumentViewPane() override;

    // ---- CQvViewPane
    IZotUIElement* CreateLayout() override;
    CQvItemSelection* GetSelection() override { return this; }

    // ---- CQvDocument
    bool Load(const CQvEditorItem& item, CStringW& error, bool& passwordNeeded, bool& passwordNeeded2) override;
    void Unload() override { m_CurrentItem = CQvEditorItem(); }
    void OnBeforeLoad(const CQvEditorItem& item, bool& sameDocument) override;
    bool IsModified() override { return m_bModified; }
    bool SetModified(bool modified) override;
    void UpdateViews(CQvView* sender, int hint, void* data) override;
    void AddView(CQvView* view) override;
    void RemoveView(CQvView* view) override;
    int NeedNavigator() override { return 1; }

    // ---- CQvItemSelection
    bool GetCurrentItem(CQvEditorItem& item, CQvItemDisplayInfo* info) override;
    int GetSelectedItemsCount() override { return 1; }
    bool GetSelectedItem(int index, CQvEditorItem& item, CQvItemDisplayInfo* info) override;

    /** Reads the base item from the data model (each document pane). */
    virtual bool OnLoad(const CQvEditorItem& baseItem, CStringW& error, bool& passwordNeeded,
                        bool& passwordNeeded2) = 0;

    /**
     * Records, in the main window's undo queue, the document's state before
     * the change about to be made, under the tag of the field that makes
     * it: Undo and Redo then put the snapshots back through SetData.
     */
    void RegisterUndoSnapshot(const CZotUIUndoTag& tag);

    /** The prompt above the password field for a protected item. */
    static void GetDecryptError(bool fillFormsOnly, const CQvEditorItem& item, int failedTries, CStringW& text);

    const CQvEditorItem& GetDocumentItem() const { return m_DocumentItem; }
    const CQvEditorItem& GetCurrentSubItem() const { return m_CurrentItem; }

protected:
    /** The undo side of the document: snapshots through GetData and SetData. */
    class CUndoSource : public IZotUIUndoSource
    {
    public:
        explicit CUndoSource(CQvDocumentViewPane& pane) : m_Pane(pane) {}
        IZotUIUndoData* TakeUndoSnapshot() override;
        void PutBackUndoSnapshot(const IZotUIUndoData* data, bool undo) override;

    private:
        CQvDocumentViewPane& m_Pane;
    };

    bool m_bModified = false;
    std::map<CQvView*, bool> m_Views;
    /** The item the document was loaded from: a file item, or empty. */
    CQvEditorItem m_DocumentItem;
    /** Where the user is inside the document; empty when nowhere. */
    CQvEditorItem m_CurrentItem;
    CZotUIImage* m_pImageCopy = nullptr;
    CZotUIImage* m_pImageEdit = nullptr;
    CZotUIImage* m_pImageEmpty = nullptr;
    CZotUIImage* m_pImageDelete = nullptr;
    CZotUIImage* m_pImageSeparator = nullptr;
    /** Elements the subclasses keep by a text key; emptied when they unload. */
    std::map<CStringW, CRefCountingPtr<IZotUIElement>> m_mapElements;
    CUndoSource m_UndoSource{*this};
};

/** A copy of a selection in which nothing inside a selected folder is listed twice. */
class CQvNormalizedSelection : public CQvItemSelection
{
public:
    explicit CQvNormalizedSelection(CQvItemSelection* selection = nullptr) { SetSelection(selection); }
    virtual ~CQvNormalizedSelection() = default;

    void SetSelection(CQvItemSelection* selection);

    /** True unless the stored current item is empty. */
    bool GetCurrentItem(CQvEditorItem& item, CQvItemDisplayInfo* info) override;
    int GetSelectedItemsCount() override { return int(m_Items.size()); }
    bool GetSelectedItem(int index, CQvEditorItem& item, CQvItemDisplayInfo* info) override;

private:
    CQvEditorItem m_CurrentItem;
    CQvItemDisplayInfo m_CurrentInfo;
    std::vector<CQvEditorItem> m_Items;
    std::vector<CQvItemDisplayInfo> m_Infos;
};
