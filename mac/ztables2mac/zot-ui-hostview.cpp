#include "zot-ui-hostview.h"

#include "ui/Application.h"
#include "zot-trace.h"
#include "zot-ui-native.h"
#include "zot-ui-tablepane.h"

using platform::NotificationCenter;
using platform::ui::App;
using platform::ui::Args;

CZotUIZtablesView::CZotUIZtablesView(platform::ui::Rect frame) : View(frame)
{
    SetPostsFrameChangedNotifications(true);
    m_frameObserver = NotificationCenter::Default().AddObserver(
        platform::ui::kViewFrameDidChangeNotification, this, [this](const platform::Notification&) { OnResize(); });
    // The root element asks its parent view for a new layout by this message.
    SetHandler("onLayoutChanged", [this](const Args&) {
        OnLayoutChanged();
        return std::intptr_t(0);
    });
    SetHandler("updateLayout", [this](const Args&) {
        UpdateLayout();
        return std::intptr_t(0);
    });
}

CZotUIZtablesView::~CZotUIZtablesView()
{
    NotificationCenter::Default().RemoveObserver(m_frameObserver);
    ReleaseElement();
}

IZotUIElement* CZotUIZtablesView::Element()
{
    if (!m_pElement)
        AttachElement(new CZotUITablePane, true);
    return m_pElement;
}

void CZotUIZtablesView::AttachElement(IZotUIElement* element, bool own)
{
    if (element && own)
        element->AddRef();
    ReleaseElement();
    m_bOwn = own;
    m_pElement = element;
    m_bInitialized = false;
}

void CZotUIZtablesView::ReleaseElement()
{
    IZotUIElement* element = m_pElement;
    m_pElement = nullptr;
    m_bInitialized = false;
    if (element && m_bOwn)
        element->Release();
}

void CZotUIZtablesView::InitializeElements()
{
    if (m_bInitialized)
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"!m_bInitialized", 0);
    IZotUIElement* root = Element();
    const CRefCountingPtr<IZotUIElement> hold(root);
    root->InitializeStyle(&m_styleSheet, nullptr, nullptr);
    IZotUINativeElement* native = root->GetNativeInterface();
    if (!native)
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"pNative!=NULL", 0);
    else
        // The root keeps its parent view; the hosting view keeps the root. A
        // non-owning handle breaks that cycle, so that the view (and with it
        // the tree) goes when its owner lets it go.
        native->Initialize(ZotNSView(ZotNSView(), this), true);
    m_bInitialized = true;
}

void CZotUIZtablesView::UpdateLayout()
{
    if (!m_bInitialized)
        InitializeElements();
    const CRefCountingPtr<IZotUIElement> hold(Element());
    hold->UpdateLayout(ZotRect(Bounds()), true);
}

void CZotUIZtablesView::OnLayoutChanged()
{
    // The scheduled layout keeps the view alive until it has run, as a
    // delayed message keeps its target.
    if (std::shared_ptr<View> self = weak_from_this().lock()) {
        App().PerformAfterDelay([self] { static_cast<CZotUIZtablesView&>(*self).UpdateLayout(); }, kLayoutDelay,
                                platform::ui::CommonModes());
    } else {
        // A view nobody shares: the message is dropped with the view.
        PerformAfterDelay("updateLayout", {}, kLayoutDelay, platform::ui::CommonModes());
    }
}

void CZotUIZtablesView::OnResize()
{
    UpdateLayout();
    SetNeedsDisplay(true);
}

void CZotUIZtablesView::OnWindowDidBecomeKey()
{
    if (m_bOnInitCalled || !m_pDelegate)
        return;
    m_pDelegate->OnInitDialog();
    m_bOnInitCalled = true;
}
