// The drag-and-copy handler of the document panes on real windows: a click
// puts the field's copy text on the X clipboard (read back with xclip), and
// a drag carries the same text with a picture of the dragged field cut from
// the window.

#include <gtest/gtest.h>

#include "CQvViewPane.h"
#include "GtkFixture.h"
#include "ui/Pasteboard.h"
#include "ui/Window.h"
#include "zot-ui-text.h"

using namespace platform::ui;

namespace {

class DNDHandlerGtkTest : public kvtest::GtkTest
{
};

TEST_F(DNDHandlerGtkTest, ClickCopiesAndDragCarriesTheFieldText)
{
    Window w(Rect(200, 200, 300, 120), kWindowBorderless);
    w.SetBackgroundColor(Color::White());
    CQvDocumentViewPane::CDNDHandler handler;
    handler.SetWindow(&w);
    CRefCountingPtr<CZotUIStatic> value(new CZotUIStatic(CStringW(u"alice")));
    handler.AddString(u"User");
    handler.AddString(u" : ");
    handler.AddControl(value);
    handler.AddString(u"\r\n");
    CRefCountingPtr<CZotUITablePane> table(handler.CreateDNDHandlerTable(value));
    handler.AddDraggableElement(table);
    // Mouse events stay with the view they happen to: the field text takes the drag itself.
    handler.AttachDNDHandler(*value, true, false);
    ASSERT_TRUE(table->Initialize(w.ContentViewPtr(), true));
    table->UpdateLayout(ZotRect(20, 20, 280, 100), true);
    ShowAndWait(w);

    const ZotRect onScreen = table->GetScreenPosition();
    const Point centre(onScreen.Left() + onScreen.Width() / 2.0, onScreen.Top() + onScreen.Height() / 2.0);
    Xdotool([&] {
        std::vector<std::string> a{"mousemove", "--sync"};
        for (const std::string& s : XPoint(centre))
            a.push_back(s);
        return a;
    }());
    Xdotool({"click", "1"});
    RunUntil([&] { return XclipProbe("UTF8_STRING").value_or("") == "User : alice\r\n"; });
    EXPECT_EQ(XclipOut("UTF8_STRING"), "User : alice\r\n");

    // A drag: press, move with the button held, release.
    value->SetText(u"bob");
    Xdotool({"mousedown", "1"});
    Xdotool({"mousemove_relative", "--sync", "20", "5"});
    Xdotool({"mouseup", "1"});
    Pasteboard& drag = Pasteboard::WithName("Apple CFPasteboard drag");
    RunUntil([&] { return drag.StringForType().value_or("") == "User : bob\r\n"; });
    EXPECT_EQ(drag.StringForType().value_or(""), "User : bob\r\n");
    ASSERT_NE(handler.LastDragImage(), nullptr);
    EXPECT_EQ(handler.LastDragImage()->GetSize().width, onScreen.Width());
    EXPECT_EQ(handler.LastDragImage()->GetSize().height, onScreen.Height());
    TakeScreenshot(w, "field");
}

} // namespace
