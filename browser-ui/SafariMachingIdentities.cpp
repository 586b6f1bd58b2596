#include "SafariMachingIdentities.h"

#include <algorithm>

#include "FFIdentity.h"
#include "QVBrowserConnection.h"
#include "QVSettings.h"
#include "ui/Application.h"
#include "ui/Controls.h"
#include "zot-localize.h"
#include "zot-trace.h"
#include "zot-utf.h"

using namespace platform::ui;

namespace {

std::string IdentityUtf8(const CStringW& text)
{
    const CStringA utf8 = QvUnicodeToUtf8(text);
    return std::string(utf8.GetString(), std::size_t(utf8.GetLength()));
}

std::string IdentityText(const char16_t* name)
{
    CStringW text;
    if (!CLocalizedString::StringIdToLocalized(name, text))
        return {};
    return IdentityUtf8(text);
}

CQvObjectName NoName()
{
    return CQvObjectName(CStringW(), 0, QV_OBJ_MODE_DEF);
}

// The details column: a caption per group, one radio button per instance.
constexpr double kDetailsMargin = 8;
constexpr double kCaptionHeight = 18;
constexpr double kRadioHeight = 20;
constexpr double kRadioIndent = 16;

const Color kLinkColor = Color::Rgba(0, 0, 0.93);
const Color kLinkHoverColor = Color::Rgba(0.93, 0, 0);

} // namespace

// ---- the details nodes ------------------------------------------------------------------------------

QVDetailsItem::QVDetailsItem(SafariMachingIdentities* owner, const CStringW& group, const CStringW& caption,
                             const CIdentityFieldSet::CGroupInstances& instances)
    : m_owner(owner), m_name(group), m_displayName(caption)
{
    ZOT::CZotArray<CStringW> names;
    instances.GetInstancesList(names);
    const CStringW current = instances.GetCurrentInstanceName();
    for (size_t i = 0; i < names.GetCount(); ++i) {
        const CStringW& instance = names[i];
        const bool isDefault = instance.IsEmpty() || instance == instances.m_sDefaultName;
        const CStringW shown = isDefault ? QvFormatDefaultInstanceName(instances.m_sDefaultName) : instance;
        auto child = std::make_shared<QVDetailsItem>(owner, instance, shown, instance == current);
        child->m_parent = this;
        m_children.push_back(std::move(child));
    }
}

QVDetailsItem::QVDetailsItem(SafariMachingIdentities* owner, const CStringW& instanceName, const CStringW& displayName,
                             bool isCurrent)
    : m_owner(owner), m_name(instanceName), m_displayName(displayName), m_selected(isCurrent)
{
    SetAction("chooseInstance:", [this](Responder*) { chooseInstance(); });
}

std::string QVDetailsItem::displayName() const
{
    return IdentityUtf8(m_displayName);
}

std::shared_ptr<QVDetailsItem> QVDetailsItem::childAtIndex(long index) const
{
    if (index < 0 || index >= long(m_children.size())) {
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"index < [children count]", int(index));
        return nullptr;
    }
    return m_children[std::size_t(index)];
}

void QVDetailsItem::chooseInstance()
{
    if (m_parent == nullptr)
        return;
    if (m_selected) {
        // A radio button pressed again stays on.
        if (radio)
            radio->SetState(kOnState);
        return;
    }
    for (const auto& sibling : m_parent->m_children) {
        sibling->m_selected = sibling.get() == this;
        if (sibling->radio)
            sibling->radio->SetState(sibling->m_selected ? kOnState : kOffState);
    }
    if (m_owner != nullptr)
        m_owner->selectInstance(*this, *m_parent);
}

// ---- the placeholder button -------------------------------------------------------------------------

SafariMatchingIdentitiesPlaceholderView::SafariMatchingIdentitiesPlaceholderView(Rect frame) : Button(frame)
{
    SetClassName("SafariMatchingIdentitiesPlaceholderView");
    SetBordered(false);
    SetTitle(IdentityText(u"FillDlg_MiniDialog_NewIdentity"));
    setColor(kLinkColor);
}

SafariMatchingIdentitiesPlaceholderView::~SafariMatchingIdentitiesPlaceholderView()
{
    if (m_area)
        RemoveTrackingArea(m_area.get());
    if (m_cursorPushed && m_cursorBefore)
        m_cursorBefore->Set();
}

void SafariMatchingIdentitiesPlaceholderView::ViewDidMoveToWindow()
{
    Button::ViewDidMoveToWindow();
    if (m_area)
        return;
    m_area = std::make_shared<TrackingArea>(
        Bounds(), kTrackingMouseEnteredAndExited | kTrackingActiveAlways | kTrackingAssumeInside, this);
    AddTrackingArea(m_area);
    setColor(kLinkColor);
}

void SafariMatchingIdentitiesPlaceholderView::setColor(const Color& color)
{
    m_color = color;
    SetNeedsDisplay(true);
}

void SafariMatchingIdentitiesPlaceholderView::MouseEntered(const Event& e)
{
    Button::MouseEntered(e);
    setColor(kLinkHoverColor);
    if (!m_cursorPushed) {
        m_cursorBefore = Cursor::Current();
        Cursor::PointingHand()->Set();
        m_cursorPushed = true;
    }
}

void SafariMatchingIdentitiesPlaceholderView::MouseExited(const Event& e)
{
    Button::MouseExited(e);
    if (m_cursorPushed) {
        (m_cursorBefore ? m_cursorBefore : Cursor::Arrow())->Set();
        m_cursorPushed = false;
    }
    setColor(kLinkColor);
}

void SafariMatchingIdentitiesPlaceholderView::DrawRect(const Rect&)
{
    GraphicsContext* ctx = GraphicsContext::Current();
    if (ctx == nullptr)
        return;
    const Font font = GetFont();
    const Size size = GetTextMeasurer().SizeOfText(font, Title());
    const Rect b = Bounds();
    const Rect at(b.origin.x + (b.Width() - size.width) / 2, b.origin.y + (b.Height() - size.height) / 2, size.width,
                  size.height);
    ctx->DrawText(Title(), at, font, m_color);
}

// ---- the pop-up -------------------------------------------------------------------------------------

std::shared_ptr<SafariMachingIdentities> SafariMachingIdentities::load(const CStringW& folder, ZotTermErr& err,
                                                                       CStringW& errText)
{
    if (!IsInterfaceViewClassRegistered("SafariMatchingIdentitiesPlaceholderView"))
        RegisterInterfaceViewClass("SafariMatchingIdentitiesPlaceholderView", [](const InterfaceView& d) {
            return std::make_shared<SafariMatchingIdentitiesPlaceholderView>(d.frame);
        });
    auto popup = std::make_shared<SafariMachingIdentities>();
    if (!loadInterface(*popup, folder, err, errText))
        return nullptr;
    if (!popup->treeDetails) {
        errText = u"the pop-up's interface file lacks the instances";
        return nullptr;
    }
    return popup;
}

bool SafariMachingIdentities::HasOutlet(const std::string& name) const
{
    return name == "treeDetails" || SafariMatchingPasscardsWindow::HasOutlet(name);
}

void SafariMachingIdentities::SetOutlet(const std::string& name, const InterfaceObject& object)
{
    if (name == "treeDetails")
        treeDetails = object.view;
    else
        SafariMatchingPasscardsWindow::SetOutlet(name, object);
}

void SafariMachingIdentities::awakeFromNib()
{
    SafariMatchingPasscardsWindow::awakeFromNib();
    tableMatching->SetAccessibilityLabel(IdentityText(u"KelvanorType_Identities"));
    Rect frame = window()->Frame();
    frame.size.width = kNarrowWidth;
    window()->SetFrame(frame, false);
}

void SafariMachingIdentities::showIdentitiesMiniDialog(SafariMachingIdentities& popup, View* position,
                                                       const CQvObjectName* currentIdentity)
{
    std::shared_ptr<SafariMatchingPasscardsWindow> keep = popup.shared_from_this();
    popup.openWithCurrentIdentity(position, currentIdentity);
    runShownHook(popup);
    popup.track();
    popup.closeNow();
}

bool SafariMachingIdentities::showIdentitiesMiniDialog(View* position, const CQvObjectName* currentIdentity)
{
    ZotTermErr err;
    CStringW errText;
    std::shared_ptr<SafariMachingIdentities> popup = load(CStringW(), err, errText);
    if (!popup) {
        ZotTraceW(u"QVMI: no identities pop-up: %s", errText.GetString());
        return false;
    }
    showIdentitiesMiniDialog(*popup, position, currentIdentity);
    return true;
}

void SafariMachingIdentities::openWithCurrentIdentity(View* position, const CQvObjectName* currentIdentity)
{
    const CQvObjectName none = NoName();
    const CPasscardMatchList empty;
    open(position, &empty, &none, currentIdentity != nullptr ? currentIdentity : &none);
}

void SafariMachingIdentities::setMatchesList(const CPasscardMatchList*)
{
    identitiesTitles = KelvanorIdentities::sharedInstance().identitiesTitles();
    const bool empty = identitiesTitles.empty();
    placeholder->SetHidden(!empty);
    if (empty)
        placeholder->SetNeedsDisplay(true);
    if (View* scroll = tableMatching->Superview() ? tableMatching->Superview()->Superview() : nullptr)
        scroll->SetHidden(empty);
    tableMatching->ReloadData();
}

void SafariMachingIdentities::selectPasscard(const CQvObjectName* name)
{
    selectIdentity(name);
}

void SafariMachingIdentities::selectIdentity(const CQvObjectName* name)
{
    if (name == nullptr || name->m_sName.IsEmpty() || identitiesTitles.empty())
        return;
    for (long row = 0; row < long(identitiesTitles.size()); ++row)
        if (identitiesTitles[std::size_t(row)].Compare(name->m_sName) == 0) {
            tableMatching->SelectRowIndexes({row}, false);
            tableMatching->ScrollRowToVisible(row);
            return;
        }
}

std::optional<CQvObjectName> SafariMachingIdentities::getPasscardAtIndex(long index)
{
    std::shared_ptr<MQVObject> identity = KelvanorIdentities::sharedInstance().identityWithIndex(index);
    if (!identity)
        return std::nullopt;
    return identity->objectName();
}

std::any SafariMachingIdentities::ObjectValue(TableView&, TableColumn*, long row)
{
    if (row < 0 || row >= long(identitiesTitles.size()))
        return {};
    return IdentityUtf8(identitiesTitles[std::size_t(row)]);
}

void SafariMachingIdentities::SelectionDidChange(TableView&)
{
    const long row = tableMatching->SelectedRow();
    if (row >= 0 && row < long(identitiesTitles.size()))
        KelvanorIdentities::sharedInstance().setCurrentIdentity(identitiesTitles[std::size_t(row)]);
    enableControls(KelvanorIdentities::sharedInstance().currentIdentity() != nullptr);
    showDetails();
}

SafariMachingIdentities& SafariMachingIdentities::buildDataSource()
{
    currentIdentity = KelvanorIdentities::sharedInstance().currentIdentity();
    detailsData.clear();
    mFillingInstances.clear();
    if (!currentIdentity)
        return *this;
    CLockingPtr<CQVSettings::CQVIdentity> identity("SafariMachingIdentities");
    CStringW errText;
    if (!g_Settings.GetIdentity(identity, errText, currentIdentity->objectName(), CStringW(), true, true, true) ||
        identity.IsNull() || !identity.Get()->HasFieldNames())
        return *this;
    const CIdentityFieldSet& fields = identity.Get()->m_FieldSet;
    for (POSITION pos = fields.m_lsStandardGroups.GetHeadPosition(); pos;) {
        const CIdentityFieldSet::CStandardGroup& group = fields.m_lsStandardGroups.GetNext(pos);
        const CIdentityFieldSet::CGroupInstances* instances = fields.GetGroupInstances(group.m_sName);
        if (instances == nullptr)
            continue;
        ZOT::CZotArray<CStringW> names;
        instances->GetInstancesList(names);
        if (names.GetCount() <= 1)
            continue;
        mFillingInstances[group.m_sName] = instances->GetCurrentInstanceName();
        const CStringW caption = group.m_sName2.IsEmpty() ? group.m_sName : group.m_sName2;
        detailsData.push_back(
            std::make_shared<QVDetailsItem>(this, group.m_sName, QvStringIdToLocalized(CStringW(), u"Group", caption),
                                            *instances));
    }
    return *this;
}

void SafariMachingIdentities::layoutDetails()
{
    for (const auto& view : std::vector<std::shared_ptr<View>>(treeDetails->Subviews()))
        view->RemoveFromSuperview();
    // Rows from the top of a flipped view: a caption per group, then its instances.
    double y = kDetailsMargin;
    const double width = treeDetails->Frame().Width() - 2 * kDetailsMargin;
    for (const auto& group : detailsData) {
        auto caption = TextField::Label(group->displayName(), Rect(kDetailsMargin, y, width, kCaptionHeight));
        Font bold = caption->GetFont();
        bold.bold = true;
        caption->SetFont(bold);
        treeDetails->AddSubview(caption);
        y += kCaptionHeight + 2;
        for (long i = 0; i < group->childrenCount(); ++i) {
            std::shared_ptr<QVDetailsItem> instance = group->childAtIndex(i);
            auto radio = std::make_shared<Button>(
                Rect(kDetailsMargin + kRadioIndent, y, width - kRadioIndent, kRadioHeight));
            radio->SetButtonType(ButtonType::Radio);
            radio->SetControlSize(ControlSize::Small);
            radio->SetTitle(instance->displayName());
            radio->SetAccessibilityLabel(group->displayName() + ": " + instance->displayName());
            radio->SetState(instance->isSelected() ? kOnState : kOffState);
            radio->SetTargetAction(instance.get(), "chooseInstance:");
            instance->radio = radio;
            treeDetails->AddSubview(radio);
            y += kRadioHeight;
        }
        y += kDetailsMargin;
    }
}

void SafariMachingIdentities::showDetails()
{
    buildDataSource();
    layoutDetails();
    const bool wide = !detailsData.empty();
    treeDetails->SetHidden(!wide);
    Rect frame = window()->Frame();
    frame.size.width = wide ? kWideWidth : kNarrowWidth;
    window()->SetFrame(frame, true);
}

void SafariMachingIdentities::selectInstance(const QVDetailsItem& instance, const QVDetailsItem& group)
{
    mFillingInstances[group.name()] = instance.name();
}

void SafariMachingIdentities::fillForms(const CQvObjectName*, bool, bool fillNonEmptyFields)
{
    Window* window = m_positionView ? m_positionView->GetWindow() : nullptr;
    const MQVObject::FillingInstances instances = mFillingInstances;
    std::shared_ptr<MQVObject> identity = currentIdentity ? currentIdentity
                                                          : KelvanorIdentities::sharedInstance().currentIdentity();
    closeNow();
    if (!identity)
        return;
    ZOT::CZotMap<CStringW, CStringW> chosen;
    for (const auto& [group, name] : instances)
        chosen.SetAt(group, name);
    g_Settings.SetIdentityCurrentInstances(identity->objectName(), chosen);
    // An identity fills without submitting: fill and fill-and-submit do the same.
    identity->runIdentitiesInWindow(window, fillNonEmptyFields, &instances);
}

void SafariMachingIdentities::closeNow()
{
    closeWindow();
}
