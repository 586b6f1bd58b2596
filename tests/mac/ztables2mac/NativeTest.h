#pragma once
// Elements of the back end for its tests: a leaf with an input view that
// forwards its input to a ZotEventHandler (as a picture or text field
// does), listeners that record the events they see, and panes over the
// table layout.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/AssertCapture.h"
#include "zot-ui-pane.h"
#include "zot-ui-tablelayout.h"

namespace kvtest {

/** An element's own view that takes input and hands it to its handler. */
class InputView : public platform::ui::View
{
public:
    InputView()
    {
        SetHandler("setTextColor:", [this](const platform::ui::Args& args) {
            textColor = platform::ui::Arg<platform::ui::Color>(args, 0);
            ++textColorCalls;
            return std::intptr_t(0);
        });
        SetHandler("setCursor:", [this](const platform::ui::Args& args) {
            cursor = platform::ui::Arg<ZotNSCursor>(args, 0);
            return std::intptr_t(0);
        });
    }
    bool AcceptsFirstMouse(const platform::ui::Event&) override { return true; }
    void MouseDown(const platform::ui::Event& e) override { handler.MouseDown(e); }
    void MouseUp(const platform::ui::Event& e) override { handler.MouseUp(e); }
    void RightMouseDown(const platform::ui::Event& e) override
    {
        handler.MouseDown(e);
        handler.OnContextMenu(e);
    }
    void RightMouseUp(const platform::ui::Event& e) override { handler.MouseUp(e); }
    void OtherMouseDown(const platform::ui::Event& e) override { handler.MouseDown(e); }
    void OtherMouseUp(const platform::ui::Event& e) override { handler.MouseUp(e); }
    void MouseDragged(const platform::ui::Event& e) override { handler.MouseDragged(e); }

    ZotEventHandler handler;
    platform::ui::Color textColor;
    int textColorCalls = 0;
    ZotNSCursor cursor;
};

/** A leaf element whose own view is an InputView filling its background view. */
class TestNative : public CZotUIElementNativeBase
{
public:
    ZotNSView GetView() override { return m_pInput; }
    std::shared_ptr<InputView> Input() const { return m_pInput; }
    void SetDelayInit(bool d) { m_bDelayInit = d; }
    bool LaidOutVisible() const { return m_bLaidOutVisible; }
    ZotView* Background() const { return dynamic_cast<ZotView*>(m_pBackgroundView.get()); }

    bool failCreateViews = false;
    int createViewsCalls = 0;
    ZotSize preferred{40, 20};

protected:
    bool CreateViews(const ZotNSView& parent) override
    {
        ++createViewsCalls;
        if (failCreateViews)
            return false;
        if (!CZotUIElementNativeBase::CreateViews(parent))
            return false;
        m_pInput = std::make_shared<InputView>();
        m_pInput->SetAutoresizingMask(platform::ui::kViewWidthSizable | platform::ui::kViewHeightSizable);
        m_pBackgroundView->AddSubview(m_pInput);
        m_pInput->handler.SetOwner(this);
        return true;
    }
    ZotSize DoGetMinSize() override { return preferred; }
    bool DoGetPreferredSize(ZotSize& size) override
    {
        size = preferred;
        return true;
    }

private:
    std::shared_ptr<InputView> m_pInput;
};

/** A pane with its own table layout. */
class TestTablePane : public CZotUIPane
{
public:
    TestTablePane() : CZotUIPane(nullptr, nullptr, &m_layout) {}
    explicit TestTablePane(const char16_t* title) : CZotUIPane(title, nullptr, &m_layout) {}
    void SetDelayInit(bool d) { m_bDelayInit = d; }
    int Allowance(int side) const
    {
        const int all[] = {m_nLeftAllowance, m_nTopAllowance, m_nRightAllowance, m_nBottomAllowance};
        return all[side];
    }

private:
    CZotUITableLayout m_layout;
};

/** What a recorder saw of one event. */
struct Seen
{
    int type;
    bool bubble;
    int kind;
    int button;
    bool pressed;
    int x;
    int y;
    std::string who;
    bool operator==(const Seen&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Seen& s)
{
    return os << s.who << ":" << s.type << (s.bubble ? "b" : "") << " kind " << s.kind << " button " << s.button
              << (s.pressed ? " down" : " up") << " at " << s.x << "," << s.y;
}

/** Records every event reaching an element's any-event sink. */
struct Recorder : CZotReferenceCountingT<Recorder, IZotUIEventDelegate>
{
    Recorder(std::vector<Seen>* l, std::string n, bool h) : log(l), who(std::move(n)), handles(h) {}
    bool Invoke(CZotUIEvent* e) override
    {
        log->push_back(Seen{e->m_nType, e->m_bBubble, e->m_nKind, e->m_nButton, e->m_bPressed, e->m_nX, e->m_nY, who});
        return handles;
    }
    std::vector<Seen>* log;
    std::string who;
    bool handles;
};

inline void Record(CZotUIElementBase* element, std::vector<Seen>* log, const std::string& who, bool handles = true)
{
    element->GetAnyEventSink().AddListener(CRefCountingPtr<IZotUIEventDelegate>(new Recorder(log, who, handles)));
}

/** Puts a child at a pixel width in the pane's row. */
inline void FixedWidth(CZotUIElementBase* e, int width)
{
    e->SetProperty(ZotUIStyle_CellWidthLengthMode, CZotUIVariant(int(ZotUILength_Pixels)));
    e->SetProperty(ZotUIStyle_CellWidthLengthValue, CZotUIVariant(width));
}

} // namespace kvtest
