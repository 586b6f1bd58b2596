// The clipboard functions against xclip on the X clipboard, and the window
// flip's end state as the X server sees it.

#include <gmock/gmock.h>
#include <unistd.h>

#include "GtkFixture.h"
#include "MacClipboard.h"
#include "NSWindowFlipper.h"
#include "ui/Pasteboard.h"
#include "ui/Window.h"

using namespace platform;
using namespace platform::ui;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

class MacGtkTest : public kvtest::GtkTest {};

TEST_F(MacGtkTest, XclipReadsTheCopiedTextAndBothPrivateTypes)
{
    QvSetDataToClipboard(nullptr, u"com.kelvanor.before", reinterpret_cast<const std::uint8_t*>("x"), 1);
    QvCopyTextToClipboard(nullptr, u"p\u00e4ssword hint", 0, 0);
    EXPECT_EQ(XclipOut("UTF8_STRING"), "p\xC3\xA4ssword hint");
    EXPECT_THAT(XclipOut("TARGETS"), Not(HasSubstr("com.kelvanor.before")));

    const std::string a("\x00\x01\xFFidentity", 11), b = "{\"group\":2}";
    ASSERT_TRUE(QvSetDataToClipboard(nullptr, u"com.kelvanor.identity-groups",
                                     reinterpret_cast<const std::uint8_t*>(a.data()), unsigned(a.size())));
    ASSERT_TRUE(QvSetDataToClipboard(nullptr, u"com.kelvanor.other", reinterpret_cast<const std::uint8_t*>(b.data()),
                                     unsigned(b.size())));
    const std::string targets = XclipOut("TARGETS");
    EXPECT_THAT(targets, HasSubstr("com.kelvanor.identity-groups"));
    EXPECT_THAT(targets, HasSubstr("com.kelvanor.other"));
    EXPECT_EQ(XclipOut("com.kelvanor.identity-groups"), a);
    EXPECT_EQ(XclipOut("com.kelvanor.other"), b);
    EXPECT_EQ(XclipOut("UTF8_STRING"), "p\xC3\xA4ssword hint");
}

TEST_F(MacGtkTest, BytesXclipPutsComeBackExactly)
{
    std::string bytes;
    for (int i = 0; i < 256; ++i)
        bytes.push_back(char(i));
    XclipIn(bytes, "application/x-kelvanor-test");
    ZOT::CZotArray<std::uint8_t> out;
    RunUntil([&] { return QvGetDataFromClipboard(nullptr, u"application/x-kelvanor-test", out); });
    ASSERT_EQ(out.GetSize(), bytes.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.GetData()), out.GetSize()), bytes);
    EXPECT_FALSE(QvGetDataFromClipboard(nullptr, u"application/x-kelvanor-absent", out));
    EXPECT_EQ(out.GetSize(), 0u);
}

TEST_F(MacGtkTest, AfterTheFlipTheFromWindowIsOffScreenAndTheTargetKeyAndOpaque)
{
    Window from(Rect(200, 200, 300, 200), kWindowTitled);
    Window to(Rect(0, 0, 400, 300), kWindowTitled);
    from.SetTitle("first run");
    to.SetTitle("main");
    ShowAndWait(from);
    const std::string fromId = Xid(from);
    NSWindowFlipToWindow(from, to, 0.2, true);
    EXPECT_EQ(NSWindowMidpoint(to), NSWindowMidpoint(from));
    RunUntil([&] { return to.IsVisible() && !from.IsVisible(); });
    // The window manager's focus follows a moment later.
    RunUntil([&] { return to.IsKeyWindow(); });
    EXPECT_EQ(to.AlphaValue(), 1);
    const std::string toId = Xid(to);
    RunUntil([&] { return XWinInfo(toId).mapState == "IsViewable" && XWinInfo(fromId).mapState != "IsViewable"; });
    EXPECT_EQ(XWinInfo(fromId).mapState, "IsUnMapped");
    // Fully opaque: no opacity below the maximum is set on the X window.
    const std::string opacity = XProp(toId, "_NET_WM_WINDOW_OPACITY");
    const bool unset = opacity.find("no such atom") != std::string::npos || opacity.find("not found") != std::string::npos;
    EXPECT_TRUE(unset || opacity.find("4294967295") != std::string::npos) << opacity;
    EXPECT_FALSE(from.IsClosed());
}

} // namespace
