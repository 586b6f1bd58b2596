#pragma once
// The login editor: the document pane that shows and edits one item kept in
// the login format (a login, bookmark, query item or blocked-site item).
// Its rows come from the field presentation; its edits are kept in the
// edited-values map, keyed by row id, until the item is stored; the field
// commands add, rename, delete, ignore and unignore fields and the login tip.

#include <map>
#include <memory>
#include <vector>

#include "PasscardFieldPresentation.h"
#include "PasscardViewPaneBase.h"
#include "zot-ui-edit.h"
#include "zot-ui-pane.h"
#include "zot-ui-tablepane.h"
#include "zot-ui-text.h"

class CQvPasscardViewPane : public CQvPasscardViewPaneBase
{
public:
    /** View flags of the main window that the pane caches. */
    enum EnFlag : int
    {
        enFlag_Details = 1,
        enFlag_Stars = 2,
        enFlag_EditValues = 3,
    };
    enum : int
    {
        ID_Details = 36578,
        ID_PasswordsAsStars = 35358,
        ID_EditValues = 35082,
        ID_AddField = 36550,
        ID_RenameField = 36551,
        ID_DeleteField = 36552,
        ID_IgnoreField = 36553,
        ID_UnignoreField = 36554,
        ID_AddLoginTip = 36607,
        ID_RemoveLoginTip = 36608,
        ID_SetDefault = 36527,
        ID_ExcludeFromMultistep = 36620,
        ID_TypeMenu = 114,
        ID_FieldsMenu = 115,
        ID_TypeLogin = 36600,
        ID_TypeBookmark = 36601,
        ID_TypeQuery = 36611,
        ID_TypeBlocking = 36602,
        ID_ConvertToBookmark = 36603,
        // The main window's status panes: the file's last-write time, the
        // protection, the item kind, (36527) default or not, insert or overwrite.
        ID_StatusModified = 36389,
        ID_StatusProtection = 32837,
        ID_StatusKind = 35363,
        ID_StatusOverwrite = 35364,
    };

    /** One row: its presentation, its elements and the last selection in its edit. */
    class CFieldInfo : public CPasscardFieldPresentation
    {
    public:
        CFieldInfo(CQvPasscardViewPane* pane, const CPasscardFieldPresentation& presentation)
            : CPasscardFieldPresentation(presentation), m_pPane(pane)
        {
        }
        virtual ~CFieldInfo() = default;
        virtual void UpdateLayout() {}

        /** An edit holding the edited value (or value); read only unless editable. */
        CZotUIEdit* CreateEdit(bool visible, bool editable, const CStringW& value);
        bool OnSetFocus();
        bool OnChange();
        bool OnMouseEvent(CZotUIEvent* event);
        bool OnKeyboardEvent(CZotUIEvent* event);
        void RememberSelection();
        CStringW GetText();

        CQvPasscardViewPane* m_pPane;
        CRefCountingPtr<CZotUIEdit> m_pEdit;
        CRefCountingPtr<CZotUIStatic> m_pCaption;
        bool m_bVisible = true;
        CRefCountingPtr<IZotUIElement> m_pCaptionTarget;
        CRefCountingPtr<IZotUIElement> m_pRowTarget;
        int m_nSelStart = -1;
        int m_nSelEnd = -1;
    };

    /** A row bound to a login field or to the prompt. */
    class CPasscardFieldInfo : public CFieldInfo
    {
    public:
        using CFieldInfo::CFieldInfo;
        /** A multi-line row lays the document area out again. */
        void UpdateLayout() override;
        CZotUIEdit* CreateEdit(bool visible, bool editable, bool protectedText, const CStringW& value);
        bool OnCaptionClick();
        bool OnCaptionMouse(CZotUIEvent* event);
        bool OnPasswordAsStars();
        bool OnMultilineChange();

        /** The show-password button of a password row; none for other rows. */
        CRefCountingPtr<CZotUIImageButton> m_pStarsButton;
    };

    /**
     * Shares the height of the fields pane between its four children, top to
     * bottom: the rows table, the separator, the note caption and the note.
     */
    class CFieldsLayout : public IZotUILayoutManager
    {
    public:
        /** The heights the children get in a rectangle of height available. */
        struct CSplit
        {
            int table = 0;
            int note = 0;
            bool separatorShown = false;
        };
        /**
         * available: the rectangle's height less the separator's and the
         * caption's; tableMin and tablePref are 0 for a hidden table.
         */
        static CSplit Split(int available, int tableMin, int tablePref, int notePref, bool tableVisible);

        bool GetPreferredSize(IZotUIContainer* container, ZotSize& size) override;
        ZotSize GetMinSize(IZotUIContainer* container) override;
        bool AdjustSize(IZotUIContainer* container, ZotSize& size) override;
        void UpdateLayout(IZotUIContainer* container, const ZotRect& rect, bool show, bool mirror) override;
        bool NeedsViewAreaChangeNotications() override { return false; }
        void OnChangeViewArea(IZotUIContainer*, const ZotRect&, const ZotRect&, const ZotRect&) override {}
        void Reset() override {}
        CStringW ToString(IZotUIContainer*) override { return CStringW(); }
        virtual ~CFieldsLayout() = default;
    };

    explicit CQvPasscardViewPane(CEditor* editor);
    ~CQvPasscardViewPane() override;

    // ---- view
    void Update(CQvView* sender, int hint, void* data) override;
    bool Apply() override { return true; }
    void Show() override;
    void SetFocusToFirstEditableField() override { SetFocusToFirstInput(); }
    void OnUpdateUI(bool active) override;
    /** The text the pane gives the main window's status pane id (empty for a pane it does not fill). */
    CStringW StatusText(int id);

    // ---- document
    void Unload() override;
    bool OnLoad(const CQvEditorItem& item, CStringW& error, bool& passwordNeeded, bool& unused) override;
    bool Store(CStringW& error) override;
    /** The snapshot holds the typed values too, so that Undo gives them back. */
    bool GetData(CQvDocumentData** data) override;
    bool SetData(CQvDocumentData* data) override;

    // ---- commands
    void InitCommands();
    void OnFieldManagement(int id);
    void OnAddField() { OnFieldManagement(ID_AddField); }
    void OnRenameField() { OnFieldManagement(ID_RenameField); }
    void OnDeleteField() { OnFieldManagement(ID_DeleteField); }
    void OnIgnoreField() { OnFieldManagement(ID_IgnoreField); }
    void OnUnignoreField() { OnFieldManagement(ID_UnignoreField); }
    void OnAddLoginTipCmd() { OnFieldManagement(ID_AddLoginTip); }
    void OnRemoveLoginTipCmd() { OnFieldManagement(ID_RemoveLoginTip); }
    bool OnAddLoginTipEvent(CZotUICommandEvent& event);
    /** Converting a login into a bookmark is offered but does nothing. */
    void OnConvertCurrentToBookmark() {}
    void OnToggleDefaultPasscard();
    void OnExcludeFromMultistepLogin();
    void OnToggleViewFlag(int id);
    void OnToggleEditValuesCmd() { OnToggleViewFlag(ID_EditValues); }
    void OnToggleStarsCmd() { OnToggleViewFlag(ID_PasswordsAsStars); }
    /** The menus' Protected: the window's toggle, which stores the change at once. */
    void OnProtectedCmd();
    void OnDetailsCmd() { OnDetails(); }
    bool OnDetails();
    bool OnShowAllFields() { return OnDetails(); }
    bool OnEditValues();
    /** The stars of every password row; asks for the master password first when the policy says so. */
    bool OnPasswordAsStars();
    bool OnCopyText();

    // ---- rows and focus
    bool SetFocusToFirstInput();
    bool SetFocusToField(const CStringW& id, int start, int end);
    /** Turns Edit Values on and focuses the last field of that name. */
    bool SetFocusToFieldByName(const CStringW& name);
    CPasscardFieldInfo* GetFocusedField();
    CFieldInfo* FindFieldInfo(const CStringW& id);
    CPasscardFieldInfo* FindPasscardFieldInfo(const CStringW& id);
    bool GetFieldValue(const CStringW& id, CStringW& value);
    CStringW GetPresentationUrl();
    bool IsGotoUrlShouldBeVisible();
    bool IsMatchUrlShouldBeVisible();
    void AddLoginTip();
    void RemoveLoginTip();
    void UpdateView();
    void UpdateViewRepresentation();
    /** Names every row's edit and the pane's buttons for screen readers, once their views exist. */
    void NameControls();
    void DetachView();
    bool ActivatePane();
    void UpdateFieldManagementCommands(CFieldInfo* row);

    // ---- what tests and the window read
    bool GetViewFlag(EnFlag flag) const;
    const CPasscardFieldValueMap& EditedValues() const { return m_EditedValues; }
    const std::vector<std::unique_ptr<CPasscardFieldInfo>>& FieldRows() const { return m_FieldRows; }
    const std::vector<std::unique_ptr<CFieldInfo>>& UrlRows() const { return m_UrlRows; }
    const CStringW& CurrentRowId() const { return m_sCurrentRow; }
    CZotUIButtonFrame* EditValuesButton() const { return m_pEditValuesButton; }
    CZotUIButtonFrame* CopyButton() const { return m_pCopyButton; }
    IZotUIElement* HiddenFieldsStrip() const { return m_pHiddenStrip; }
    IZotUIElement* FieldsTable() const { return m_pFieldsTable; }
    IZotUIElement* RootElement() const { return m_pRoot; }
    CDNDHandler& DNDHandler() { return m_DND; }

private:
    friend class CFieldInfo;
    friend class CPasscardFieldInfo;

    IZotUIElement* CreatePasscardLayout();
    IZotUIElement* CreateBookmarkLayout();
    IZotUIElement* CreateTitlePane();
    IZotUIElement* CreateButtonPane();
    IZotUIElement* CreateUrlPane();
    void AddField(CZotUITablePane* table, CPasscardFieldInfo* row, const CStringW& value, bool visible, bool editable,
                  bool protectedText);
    CZotUIStatic* CreateCaption(CFieldInfo* row, bool visible, bool details);
    void AddFieldToDND(CFieldInfo* row);
    bool IsEditable() const { return IsOpenForEditing(); }
    void ReadFlags();
    /** Sets a main-window flag to value when it differs; true when it changed. */
    bool SetViewFlag(int id, bool value);
    void FinishFieldCommand(bool flagChanged, const CStringW& focusId);
    CPasscard::CField* FindField(const CStringW& id);
    int NextOrderIndex(const CStringW& name, const CPasscard::CField* except);
    bool IsPlainRow(const CStringW& id) const;

    std::map<int, bool> m_Flags;
    CPasscardFieldValueMap m_EditedValues;
    CStringW m_sCurrentRow;
    std::vector<std::unique_ptr<CFieldInfo>> m_UrlRows;
    std::vector<std::unique_ptr<CPasscardFieldInfo>> m_FieldRows;
    CDNDHandler m_DND;
    CFieldsLayout m_FieldsLayout;
    CRefCountingPtr<IZotUIElement> m_pRoot;
    CRefCountingPtr<IZotUIElement> m_pFieldsTable;
    CRefCountingPtr<CZotUIButtonFrame> m_pEditValuesButton;
    CRefCountingPtr<CZotUIButtonFrame> m_pCopyButton;
    CRefCountingPtr<IZotUIElement> m_pHiddenStrip;
    CRefCountingPtr<IZotUIElement> m_pHiddenLabel;
    CRefCountingPtr<IZotUIElement> m_pHiddenLink;
    CRefCountingPtr<IZotUIElement> m_pSeparator;
    bool m_bInUndo = false;
};
