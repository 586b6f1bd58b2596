#include "MacEditorInfoPane.h"

#include "EditorFrame.h"
#include "QvGoFill.h"
#include "ui/Event.h"
#include "ui/Window.h"
#include "zot-localize.h"
#include "zot-ui-image.h"
#include "zot-ui-style.h"
#include "zot-ui-text.h"
#include "zot-utf.h"

namespace {

/** The toolkit takes colours with red in the low byte (0xAABBGGRR); these are written 0xAARRGGBB. */
constexpr unsigned FromArgb(unsigned argb)
{
    return (argb & 0xFF00FF00u) | ((argb >> 16) & 0xFFu) | ((argb & 0xFFu) << 16);
}

constexpr unsigned kTitleColour = FromArgb(0xFF515151u);
constexpr unsigned kLinkColour = FromArgb(0xFFCD8521u); // orange, as the arrow beside the links
constexpr unsigned kGreyColour = FromArgb(0xFF949494u);
/** The toolkit's "no colour": the pane shows what lies under it. */
constexpr unsigned kNoBackground = 0x00FFFFFFu;

constexpr int kProductIcon = 201;
constexpr int kBackgroundImage = 63016;
constexpr int kArrowImage = 63017;
constexpr unsigned kProductDescription = 860;
constexpr unsigned kOpenLinkText = 876;

// The navigator groups the links open (the window's quick-access selectors).
constexpr int kLoginsGroup = 60001;
constexpr int kIdentitiesGroup = 60002;
constexpr int kSafenotesGroup = 60003;
constexpr int kBookmarksGroup = 60004;
constexpr int kContactsGroup = 60005;

const CQvInfoPane::CCategoryRow kCategories[5] = {
    {213, 790, 861, 866, 62006, 871, 805},  // logins
    {217, 793, 862, 867, 62006, 872, 805},  // bookmarks
    {205, 795, 863, 868, 63018, 873, 2067}, // identities
    {209, 796, 864, 869, 63018, 874, 2068}, // contacts
    {229, 797, 865, 870, 63018, 875, 2069}, // safenotes
};

/** A grey text that wraps in its column. */
CZotUIStatic* CreateGreyText(unsigned textId)
{
    auto* text = new CZotUIStatic(textId);
    text->MultilineWordWrap();
    text->SetProperty(ZotUIStyle_ForegroundColor, kGreyColour);
    return text;
}

void SetGaps(CZotUITablePane* table, int columns, int rows)
{
    table->SetProperty(ZotUIStyle_ColumnGap, columns);
    table->SetProperty(ZotUIStyle_RowGap, rows);
}

CZotUIStatic* CreateTitle(unsigned textId)
{
    auto* title = new CZotUIStatic(textId);
    title->SetClass("DocumentHeaderTitleName");
    title->SetProperty(ZotUIStyle_ForegroundColor, kTitleColour);
    return title;
}

/**
 * A link's text field: in the window's key loop, so Return or Space there
 * follows the link, and a link to assistive technology, whose press follows
 * it too.
 */
class CLinkField : public ZotTextField
{
public:
    void KeyDown(const platform::ui::Event& e) override
    {
        if (m_pLink && (e.characters == "\r" || e.characters == " ")) {
            Follow();
            return;
        }
        ZotTextField::KeyDown(e);
    }

    std::optional<platform::ui::AccessibleElement> AccessibleContent() const override
    {
        platform::ui::AccessibleElement e;
        e.role = platform::ui::AccessibleRole::Link;
        e.name = AccessibleName();
        e.frame = Bounds();
        e.enabled = IsEnabled();
        // In the key loop: Tab brings the keyboard here.
        e.focusable = true;
        e.focused = GetWindow() != nullptr && GetWindow()->FirstResponder() == this;
        // The press comes on the model's loop, when the field may have gone with its pane.
        auto* self = const_cast<CLinkField*>(this);
        e.press = [self, alive = self->weak_from_this()] {
            if (!alive.expired())
                self->Follow();
        };
        return e;
    }

    void Follow()
    {
        if (m_pLink)
            m_pLink->FireSimpleEvent(ZotUIEvent_Click, false);
    }

    CZotUIElementBase* m_pLink = nullptr;
};

/** A label that the pointer and the keyboard follow. */
class CInfoLink : public CZotUIStatic
{
public:
    explicit CInfoLink(unsigned textId) : CZotUIStatic(textId)
    {
        auto field = std::make_shared<CLinkField>();
        field->m_pLink = this;
        m_pField = field.get();
        m_pTextField = std::move(field);
    }
    ~CInfoLink() override { m_pField->m_pLink = nullptr; }

private:
    CLinkField* m_pField;
};

} // namespace

CQvInfoPane::CQvInfoPane(CEditor* editor) : CQvDocumentViewPane(editor) {}

const CQvInfoPane::CCategoryRow& CQvInfoPane::CategoryRow(int category)
{
    return kCategories[category >= enLogins && category <= enSafenotes ? category : enLogins];
}

CQvInfoPane::OpenHandler CQvInfoPane::OpenHandlerOf(int category)
{
    switch (category) {
    case enBookmarks: return &CQvInfoPane::OnOpenBookmarks;
    case enIdentities: return &CQvInfoPane::OnOpenIdentities;
    case enContacts: return &CQvInfoPane::OnOpenContacts;
    case enSafenotes: return &CQvInfoPane::OnOpenSafenotes;
    default: return &CQvInfoPane::OnOpenPasscards;
    }
}

void CQvInfoPane::SetType(int type, int mode)
{
    switch (type) {
    case QVTYPE_IDENTITY: m_nCategory = mode == QV_OBJ_MODE_CONTACT ? enContacts : enIdentities; break;
    case QVTYPE_SAFENOTE: m_nCategory = enSafenotes; break;
    case QVTYPE_PASSCARD: m_nCategory = mode == QV_OBJ_MODE_BOOKMARK ? enBookmarks : enLogins; break;
    default:
        // The home page keeps the category block as it was: it is only hidden.
        m_nCategory = enHome;
        return;
    }
    ApplyCategory();
}

void CQvInfoPane::NameOpenLink(CZotUIStatic* link, int category)
{
    // Every Open link reads the same; assistive technology hears which category it opens.
    if (!link || !link->TextField())
        return;
    const CStringW name = CLocalizedString(kOpenLinkText) + CStringW(u" ") +
                          CLocalizedString(unsigned(kCategories[category].m_nTitle));
    link->TextField()->SetAccessibilityLabel(QvUnicodeToUtf8(name).GetString());
}

void CQvInfoPane::NameOpenLinks()
{
    for (int category = enLogins; category <= enSafenotes; ++category)
        NameOpenLink(m_pHomeLinks[category], category);
    if (m_nCategory != enHome)
        NameOpenLink(m_pOpenLink, m_nCategory);
}

void CQvInfoPane::ApplyCategory()
{
    if (!m_pCategoryBlock || m_nCategory == enHome)
        return;
    const CCategoryRow& row = kCategories[m_nCategory];
    m_nPictureId = row.m_nPicture;
    m_pPicture->SetResourceId(row.m_nPicture);
    m_pTitle->SetText(unsigned(row.m_nTitle));
    m_pOpenLink->DetachAllEventListeners(ZotUIEvent_Click);
    m_pOpenLink->OnClick(this, OpenHandlerOf(m_nCategory));
    m_pOpenArrow->DetachAllEventListeners(ZotUIEvent_Click);
    m_pOpenArrow->OnClick(this, OpenHandlerOf(m_nCategory));
    NameOpenLink(m_pOpenLink, m_nCategory);
    if (row.m_nDescription > 0)
        m_pDescription->SetText(unsigned(row.m_nDescription));
    m_pHowToTitle->SetText(unsigned(row.m_nHowToTitle));
    m_nHowToPictureId = row.m_nHowToPicture;
    m_pHowToPicture->SetResourceId(row.m_nHowToPicture);
    ZotSize size(48, 48);
    if (m_nCategory != enLogins && m_nCategory != enBookmarks && m_pHowToPicture->GetImage())
        size = m_pHowToPicture->GetImage()->GetSize();
    m_pHowToPicture->Width(size.Width()).Height(size.Height());
    if (row.m_nHowToTip > 0)
        m_pHowToTip->SetText(unsigned(row.m_nHowToTip));
    if (row.m_nAction > 0)
        m_pActionLink->SetText(unsigned(row.m_nAction));
}

void CQvInfoPane::Update(CQvView*, int flags, void*)
{
    if (flags == 0)
        flags = 6;
    if ((flags & 1) && m_pHomeBlock && m_pCategoryBlock) {
        m_pHomeBlock->SetVisible(m_nCategory == enHome);
        m_pCategoryBlock->SetVisible(m_nCategory != enHome);
    }
    if (flags & 2) {
        for (CZotUITablePane* block : {m_pHomeBlock, m_pCategoryBlock})
            if (block)
                block->UpdateTextId();
        NameOpenLinks();
    }
    if (flags & 7)
        UpdateEditorClient();
}

CZotUIStatic* CQvInfoPane::CreateLink(unsigned textId)
{
    auto* link = new CInfoLink(textId);
    link->SetProperty(ZotUIStyle_ForegroundColor, kLinkColour);
    link->SetCursor(CZotUIImage::CursorPointingHand());
    return link;
}

CZotUIPicture* CQvInfoPane::CreateArrow()
{
    auto* arrow = new CZotUIPicture();
    arrow->SetResourceId(kArrowImage);
    arrow->SetCursor(CZotUIImage::CursorPointingHand());
    return arrow;
}

IZotUIElement* CQvInfoPane::CreateLayout()
{
    auto* pane = new CZotUITablePane();
    pane->SetProperty(ZotUIStyle_BackgroundColor, kNoBackground);
    m_pHomeBlock = CreateKelvanorInfoPane();
    m_pCategoryBlock = CreateCategoryInfoPane();
    m_pHomeBlock->SetVisible(m_nCategory == enHome);
    m_pCategoryBlock->SetVisible(m_nCategory != enHome);
    auto* inner = new CZotUITablePane();
    inner->Builder()
        .Add(m_pHomeBlock).Center().EndRow()
        .Add(m_pCategoryBlock).Center().EndRow()
        .EndLayout();
    pane->Builder().Add(inner).Flexy().Center().EndRow().EndLayout();
    m_pLayout = pane;
    ApplyCategory();
    NameOpenLinks();
    return pane;
}

CZotUITablePane* CQvInfoPane::CreateKelvanorInfoPane()
{
    auto* block = new CZotUITablePane();
    block->SetProperty(ZotUIStyle_FontSize, 12);
    block->Padding(24);
    SetGaps(block, 16, 16);

    auto* icon = new CZotUIPicture();
    icon->SetImage(new CZotUIImage(unsigned(kProductIcon), 16, 16));
    icon->Width(16).Height(16);
    auto* name = new CZotUIStatic(CStringW(u"Kelvanor"));
    name->SetClass("DocumentHeaderTitleName");
    name->SetProperty(ZotUIStyle_ForegroundColor, kTitleColour);
    auto* header = new CZotUITablePane();
    header->SetProperty(ZotUIStyle_ColumnGap, 8);
    header->Builder().Add(icon).Size(16, 16).CenterVert().Add(name).FlexyWidth().CenterVert().EndRow().EndLayout();

    // Two categories a row: logins and identities, bookmarks and contacts, then safenotes.
    auto* grid = new CZotUITablePane();
    SetGaps(grid, 16, 16);
    const int order[5] = {enLogins, enIdentities, enBookmarks, enContacts, enSafenotes};
    for (int i = 0; i < 5; ++i) {
        const int category = order[i];
        const CCategoryRow& row = kCategories[category];
        const OpenHandler open = OpenHandlerOf(category);
        auto* picture = new CZotUIPicture();
        picture->SetResourceId(row.m_nPicture);
        picture->SetCursor(CZotUIImage::CursorPointingHand());
        picture->OnClick(this, open);
        CZotUIStatic* title = CreateTitle(unsigned(row.m_nTitle));
        CZotUIStatic* link = CreateLink(kOpenLinkText);
        link->OnClick(this, open);
        m_pHomeLinks[category] = link;
        CZotUIPicture* arrow = CreateArrow();
        arrow->OnClick(this, open);
        CZotUIStatic* description = CreateGreyText(unsigned(row.m_nDescription));

        auto* cell = new CZotUITablePane();
        cell->Width(250);
        SetGaps(cell, 6, 4);
        cell->Builder()
            .Add(picture).CenterVert()
            .Add(title).FlexyWidth().CenterVert()
            .Add(link).AlignRight().CenterVert()
            .Add(arrow).CenterVert()
            .EndRow()
            .Add(description).ColumnSpan(4).FlexyWidth()
            .EndRow()
            .EndLayout();
        grid->Builder().Add(cell).AlignTop();
        if (i % 2 == 1 || i == 4)
            grid->Builder().EndRow();
    }
    grid->Builder().EndLayout();

    block->Builder()
        .Add(header).FlexyWidth().EndRow()
        .Add(CreateGreyText(kProductDescription)).FlexyWidth().EndRow()
        .Add(grid).EndRow()
        .EndLayout();
    return block;
}

CZotUITablePane* CQvInfoPane::CreateCategoryInfoPane()
{
    auto* block = new CZotUITablePane();
    // 235 high at least, and as high as its texts need: descriptions that
    // wrap onto a third line would otherwise push the action link out over
    // the card's border.
    block->Width(382).MinHeight(235);
    block->SetProperty(ZotUIStyle_FontSize, 12);
    block->SetProperty(ZotUIStyle_BackgroundColor, kNoBackground);
    block->SetProperty(ZotUIStyle_BackgroundImageId, kBackgroundImage);
    block->Padding(30, 35, 45, 35);
    SetGaps(block, 14, 8);

    m_pPicture = new CZotUIPicture();
    m_pTitle = CreateTitle(0);
    m_pOpenLink = CreateLink(kOpenLinkText);
    m_pOpenArrow = CreateArrow();
    auto* header = new CZotUITablePane();
    header->Width(277);
    header->SetProperty(ZotUIStyle_ColumnGap, 6);
    header->Builder()
        .Add(m_pTitle).FlexyWidth().CenterVert()
        .Add(m_pOpenLink).AlignRight().CenterVert()
        .Add(m_pOpenArrow).CenterVert()
        .EndRow().EndLayout();

    m_pDescription = CreateGreyText(0);
    m_pHowToTitle = new CZotUIStatic(0u);
    m_pHowToTitle->SetProperty(ZotUIStyle_ForegroundColor, kTitleColour);
    m_pHowToPicture = new CZotUIPicture();
    m_pHowToTip = CreateGreyText(0);
    auto* howTo = new CZotUITablePane();
    howTo->SetProperty(ZotUIStyle_ColumnGap, 14);
    howTo->Builder()
        .Add(m_pHowToPicture).Width(72).AlignLeft().CenterVert()
        .Add(m_pHowToTip).FlexyWidth().CenterVert()
        .EndRow().EndLayout();

    m_pActionLink = CreateLink(0);
    m_pActionLink->OnClick(this, &CQvInfoPane::OnAction);
    CZotUIPicture* actionArrow = CreateArrow();
    actionArrow->OnClick(this, &CQvInfoPane::OnAction);
    auto* action = new CZotUITablePane();
    action->SetProperty(ZotUIStyle_ColumnGap, 6);
    action->Builder().Add(m_pActionLink).CenterVert().Add(actionArrow).CenterVert().EndRow().EndLayout();

    block->Builder()
        .Add(m_pPicture).Center().EndRow()
        .Add(header).CenterHoriz().EndRow()
        .Add(m_pDescription).FlexyWidth().EndRow()
        .Add(m_pHowToTitle).EndRow()
        .Add(howTo).FlexyWidth().EndRow()
        .Add(action).AlignLeft().EndRow()
        .EndLayout();
    return block;
}

CZotUIStatic* CQvInfoPane::HomeOpenLink(int category) const
{
    return category >= enLogins && category <= enSafenotes ? m_pHomeLinks[category] : nullptr;
}

void CQvInfoPane::ExpandGroup(int id)
{
    if (m_pEditor)
        m_pEditor->ExpandNavigatorGroup(id);
}

bool CQvInfoPane::OnOpenPasscards()
{
    ExpandGroup(kLoginsGroup);
    return true;
}

bool CQvInfoPane::OnOpenBookmarks()
{
    ExpandGroup(kBookmarksGroup);
    return true;
}

bool CQvInfoPane::OnOpenIdentities()
{
    ExpandGroup(kIdentitiesGroup);
    return true;
}

bool CQvInfoPane::OnOpenContacts()
{
    ExpandGroup(kContactsGroup);
    return true;
}

bool CQvInfoPane::OnOpenSafenotes()
{
    ExpandGroup(kSafenotesGroup);
    return true;
}

bool CQvInfoPane::OnAction()
{
    switch (m_nCategory) {
    case enLogins:
    case enBookmarks:
        // The browser go-fill opens logins in, whichever browser is the desktop's default.
        QvStartLoginBrowser();
        break;
    case enIdentities:
        if (m_pEditor)
            m_pEditor->OnNewIdentity();
        break;
    case enContacts:
        if (m_pEditor)
            m_pEditor->OnNewContact();
        break;
    case enSafenotes:
        if (m_pEditor)
            m_pEditor->OnNewSafenote();
        break;
    default: break;
    }
    return true;
}
