#include "zot-ui-window.h"

#include "ui/Application.h"
#include "zot-utf.h"

using platform::NotificationCenter;
using platform::ui::App;
using platform::ui::Rect;
using platform::ui::Window;

CZotUIDialogBase::CZotUIDialogBase(const char16_t*) : m_pView(std::make_shared<CZotUIZtablesView>())
{
    std::weak_ptr<CZotUIZtablesView> view = m_pView;
    m_keyObserver = NotificationCenter::Default().AddObserver(
        platform::ui::kWindowDidBecomeKeyNotification, platform::kAnyObject,
        [view](const platform::Notification&) {
            if (const auto v = view.lock())
                v->OnWindowDidBecomeKey();
        });
}

CZotUIDialogBase::~CZotUIDialogBase()
{
    NotificationCenter::Default().RemoveObserver(m_keyObserver);
}

IZotUIElement* CZotUIDialogBase::element()
{
    return m_pView->Element();
}

ZotSize CZotUIDialogBase::GetPreferredSize()
{
    ZotSize size;
    element()->GetPreferredSize(size);
    return size;
}

ZotSize CZotUIDialogBase::GetMinSize()
{
    return element()->GetMinSize();
}

ZotSize CZotUIDialogBase::CalculateWindowSize(unsigned styleMask)
{
    const ZotSize preferred = GetPreferredSize();
    Rect frame = Window::FrameRectForContentRect(Rect(0, 0, preferred.Width(), preferred.Height()), styleMask);
    if (frame.size.height < m_szInitialMin.Height())
        frame.size.height = m_szInitialMin.Height();
    if (frame.size.width < m_szInitialMin.Width())
        frame.size.width = m_szInitialMin.Width();
    if (m_szInitialMax.Height() > 0 && frame.size.height > m_szInitialMax.Height())
        frame.size.height = m_szInitialMax.Height();
    if (m_szInitialMax.Width() > 0 && frame.size.width > m_szInitialMax.Width())
        frame.size.width = m_szInitialMax.Width();
    return ZotSize(frame.size.width, frame.size.height);
}

CZotUIDialog::~CZotUIDialog()
{
    DestroyWindow();
    m_pWindow.reset();
}

bool CZotUIDialog::Create(Window* parent)
{
    m_bCreatedAsWindow = true;
    m_pWindow = std::make_unique<Window>(Rect(0, 0, 100, 100), kStyleMask);
    m_pWindow->SetReleasedWhenClosed(false);
    m_pWindow->SetTitle(std::string(QvUnicodeToUtf8(m_sTitle).GetString()));
    m_pWindow->SetContentView(m_pView);
    if (parent)
        parent->AddChildWindow(m_pWindow.get(), platform::ui::WindowOrdering::Above);
    const ZotSize size = CalculateWindowSize(kStyleMask);
    m_pWindow->SetFrame(Rect(0, 0, size.Width(), size.Height()), false);
    if (m_bHasMaxSize) {
        const ZotSize preferred = GetPreferredSize();
        m_pWindow->SetMaxSize(
            Window::FrameRectForContentRect(Rect(0, 0, preferred.Width(), preferred.Height()), kStyleMask).size);
    }
    if (m_bHasMinSize) {
        const ZotSize minimum = GetMinSize();
        m_pWindow->SetMinSize(
            Window::FrameRectForContentRect(Rect(0, 0, minimum.Width(), minimum.Height()), kStyleMask).size);
    }
    if (m_pWindow)
        OnCreate();
    return m_pWindow != nullptr;
}

void CZotUIDialog::ShowWindow()
{
    OnShowWindow();
    if (m_pWindow)
        m_pWindow->MakeKeyAndOrderFront();
}

void CZotUIDialog::SetFrameAutosaveName(const CStringW& name)
{
    if (m_pWindow)
        m_pWindow->SetFrameAutosaveName(std::string(QvUnicodeToUtf8(name).GetString()));
}

bool CZotUIDialog::LoadFrameSize()
{
    if (!m_pWindow)
        return false;
    const std::string& name = m_pWindow->FrameAutosaveName();
    if (name.empty())
        return false;
    platform::ui::FrameStore* store = App().GetFrameStore();
    if (!store)
        return false;
    const std::optional<std::string> frame = store->LoadFrame(name);
    if (!frame)
        return false;
    return m_pWindow->SetFrameFromDescriptor(*frame);
}

void CZotUIDialog::DestroyWindow()
{
    if (!m_bCreatedAsWindow || !m_pWindow)
        return;
    m_pWindow->SaveFrameUsingName(m_pWindow->FrameAutosaveName());
    CloseAndRelease();
}

void CZotUIDialog::StopModal()
{
    if (m_bCreatedAsWindow || !m_pWindow)
        return;
    CloseAndRelease();
    App().StopModal();
}

bool CZotUIDialog::PostMessage(unsigned message)
{
    if (message != kMessageClose)
        return false;
    if (m_bCreatedAsWindow)
        DestroyWindow();
    else
        StopModal();
    App().Terminate();
    return true;
}

void CZotUIDialog::CloseAndRelease()
{
    std::unique_ptr<Window> window = std::move(m_pWindow);
    if (Window* parent = window->ParentWindow())
        parent->RemoveChildWindow(window.get());
    window->Close();
}
