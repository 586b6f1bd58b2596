#pragma once
// The info page of the main window, shown when no item is open. The home
// page introduces the product and its five kinds of items, each with a
// link that opens its category in the navigator; a category page describes
// one kind, tells how to create an item of it and offers one action: a new
// browser for logins and bookmarks, a new item for the others.

#include "CQvViewPane.h"

class CZotUIPicture;
class CZotUIStatic;

class CQvInfoPane : public CQvDocumentViewPane
{
public:
    /** The pages: the five categories, then the home page. */
    enum EnCategory : int
    {
        enLogins = 0,
        enBookmarks = 1,
        enIdentities = 2,
        enContacts = 3,
        enSafenotes = 4,
        enHome = 5,
    };

    explicit CQvInfoPane(CEditor* editor);

    /** Chooses the page from the item type and mode of the navigator's group; any other type is the home page. */
    void SetType(int type, int mode);
    /** The page chosen. */
    int GetCategory() const { return m_nCategory; }

    /** Flags 0 count as 6. 1: shows the block of the page; 2: reads the texts again; 1, 2 or 4 lay the window out again. */
    void Update(CQvView* sender, int flags, void* hint) override;

    // ---- CQvViewPane
    bool Apply() override { return true; }
    IZotUIElement* CreateLayout() override;
    CQvItemSelection* GetSelection() override { return nullptr; }
    void ModifyPopupMenu(CZotUIMenu, int) override {}

    // ---- CQvDocument: a pane without a document
    void OnBeforeLoad(const CQvEditorItem&, bool&) override {}
    bool OnLoad(const CQvEditorItem&, CStringW&, bool&, bool&) override { return true; }
    bool Store(CStringW&) override { return false; }
    bool IsLoaded() override { return true; }
    bool SetData(CQvDocumentData*) override { return true; }
    bool GetData(CQvDocumentData**) override { return true; }
    bool IsUptodate() override { return true; }
    void SetProtection(bool) override {}
    bool GetProtection() override { return false; }
    void SetDualPasswordMode(bool) override {}
    bool GetDualPasswordMode() override { return false; }
    bool CanCopyHome() override { return false; }
    bool CopyHome(const CQvEditorItem&, CStringW&) override { return false; }
    void OnBeforeFillForms() override {}
    void OnDeleteSubItem(const CQvEditorItem&) override {}

    // ---- the links
    bool OnOpenPasscards();
    bool OnOpenBookmarks();
    bool OnOpenIdentities();
    bool OnOpenContacts();
    bool OnOpenSafenotes();
    /** A new browser for logins and bookmarks, a new item for the others; nothing on the home page. */
    bool OnAction();

    /** A category's row of the table: its text ids and image ids. */
    struct CCategoryRow
    {
        int m_nPicture;
        int m_nTitle;
        int m_nDescription;
        int m_nHowToTitle;
        int m_nHowToPicture;
        int m_nHowToTip;
        int m_nAction;
    };
    static const CCategoryRow& CategoryRow(int category);

    // The blocks and the category block's changing elements; null before CreateLayout.
    CZotUITablePane* HomeBlock() const { return m_pHomeBlock; }
    CZotUITablePane* CategoryBlock() const { return m_pCategoryBlock; }
    CZotUIPicture* CategoryPicture() const { return m_pPicture; }
    CZotUIStatic* CategoryTitle() const { return m_pTitle; }
    CZotUIStatic* OpenLink() const { return m_pOpenLink; }
    CZotUIPicture* OpenArrow() const { return m_pOpenArrow; }
    CZotUIStatic* Description() const { return m_pDescription; }
    CZotUIStatic* HowToTitle() const { return m_pHowToTitle; }
    CZotUIPicture* HowToPicture() const { return m_pHowToPicture; }
    CZotUIStatic* HowToTip() const { return m_pHowToTip; }
    /** The image ids the category block's two pictures show; 0 before a category was shown. */
    int PictureId() const { return m_nPictureId; }
    int HowToPictureId() const { return m_nHowToPictureId; }
    CZotUIStatic* ActionLink() const { return m_pActionLink; }
    /** The home page's open link of a category. */
    CZotUIStatic* HomeOpenLink(int category) const;

private:
    using OpenHandler = bool (CQvInfoPane::*)();
    static OpenHandler OpenHandlerOf(int category);
    CZotUITablePane* CreateKelvanorInfoPane();
    CZotUITablePane* CreateCategoryInfoPane();
    /** The category page from the table's row of the category. */
    void ApplyCategory();
    /** A link: its text in the link colour with the pointing hand. */
    static CZotUIStatic* CreateLink(unsigned textId);
    /** A picture of the arrow beside links. */
    static CZotUIPicture* CreateArrow();
    /** The name assistive technology reads for an Open link: "Open" and the category's title. */
    static void NameOpenLink(CZotUIStatic* link, int category);
    void NameOpenLinks();
    void ExpandGroup(int id);

    int m_nCategory = enLogins;
    CZotUITablePane* m_pHomeBlock = nullptr;
    CZotUITablePane* m_pCategoryBlock = nullptr;
    CZotUIPicture* m_pPicture = nullptr;
    CZotUIStatic* m_pTitle = nullptr;
    CZotUIStatic* m_pOpenLink = nullptr;
    CZotUIPicture* m_pOpenArrow = nullptr;
    CZotUIStatic* m_pDescription = nullptr;
    CZotUIStatic* m_pHowToTitle = nullptr;
    CZotUIPicture* m_pHowToPicture = nullptr;
    CZotUIStatic* m_pHowToTip = nullptr;
    CZotUIStatic* m_pActionLink = nullptr;
    CZotUIStatic* m_pHomeLinks[5] = {};
    int m_nPictureId = 0;
    int m_nHowToPictureId = 0;
};
