// The general pasteboard is the X clipboard: checked against xclip, which
// reads what the layer puts and puts what the layer reads.

#include <gmock/gmock.h>
#include <unistd.h>

#include "GtkFixture.h"
#include "ui/Pasteboard.h"

using namespace platform;
using namespace platform::ui;
using ::testing::HasSubstr;

namespace {

class GtkPasteboardTest : public kvtest::GtkTest {};

TEST_F(GtkPasteboardTest, WhatTheLayerPutsIsReadByXclipUnderEveryDeclaredType)
{
    Pasteboard& board = Pasteboard::General();
    const std::string privateType = "com.kelvanor.item-uuids";
    board.DeclareTypes({kStringPboardType, privateType});
    ASSERT_TRUE(board.SetString("h\xC3\xA9llo, world"));
    const std::vector<std::uint8_t> bytes{0, 1, 2, 0xFF, 'x'};
    ASSERT_TRUE(board.SetData(bytes, privateType));

    const std::string targets = XclipOut("TARGETS");
    for (const char* t : {kStringPboardType, "com.kelvanor.item-uuids", "UTF8_STRING", "text/plain"})
        EXPECT_THAT(targets, HasSubstr(t));
    EXPECT_EQ(XclipOut("UTF8_STRING"), "h\xC3\xA9llo, world");
    EXPECT_EQ(XclipOut(privateType), std::string(bytes.begin(), bytes.end()));
    // Reading it back in the layer keeps what was put: the layer owns the selection.
    const long count = board.ChangeCount();
    EXPECT_EQ(board.StringForType(), "h\xC3\xA9llo, world");
    EXPECT_EQ(board.ChangeCount(), count);
}

TEST_F(GtkPasteboardTest, WhatXclipPutsIsReadByTheLayer)
{
    Pasteboard& board = Pasteboard::General();
    board.DeclareTypes({kStringPboardType});
    board.SetString("ours");
    const long before = board.ChangeCount();

    // xclip takes the selection from a child it forks, a moment after it ends.
    XclipIn("from xclip", "UTF8_STRING");
    RunUntil([&] { return board.StringForType() == "from xclip"; });
    EXPECT_GT(board.ChangeCount(), before);
    EXPECT_EQ(board.AvailableTypeFromArray({kStringPboardType}), kStringPboardType);

    // Another program's private type arrives under its own name.
    XclipIn("{\"a\":1}", "application/x-kelvanor-test");
    RunUntil([&] { return board.StringForType("application/x-kelvanor-test") == "{\"a\":1}"; });
    EXPECT_FALSE(board.StringForType().has_value());
}

TEST_F(GtkPasteboardTest, AFileListTravelsAsUrisAndInTheFileManagersOwnForm)
{
    Pasteboard& board = Pasteboard::General();
    board.DeclareTypes({kFilenamesPboardType});
    ASSERT_TRUE(board.SetFilenames({"/tmp/a b.qvp", "/tmp/c.qvn"}));
    EXPECT_EQ(XclipOut("text/uri-list"), "file:///tmp/a%20b.qvp\r\nfile:///tmp/c.qvn\r\n");
    // Always offered as a copy: file managers never move the program's files away from it.
    EXPECT_EQ(XclipOut("x-special/gnome-copied-files"), "copy\nfile:///tmp/a%20b.qvp\nfile:///tmp/c.qvn");

    // A file manager that offers only its own form, copied or cut, is read as a file list.
    struct Case { const char* offered; std::vector<std::string> names; };
    const Case cases[] = {
        {"copy\nfile:///home/ann/gift%20box.qvp", {"/home/ann/gift box.qvp"}},
        {"cut\nfile:///x/one.qvp\r\nfile:///x/two.qvi\n", {"/x/one.qvp", "/x/two.qvi"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offered);
        XclipIn(c.offered, "x-special/gnome-copied-files");
        std::optional<std::vector<std::string>> names;
        EXPECT_TRUE(RunUntil("the file list read from the other program",
                             [&] { return (names = board.Filenames()) && *names == c.names; }));
        EXPECT_EQ(board.AvailableTypeFromArray({kFilenamesPboardType}), kFilenamesPboardType);
    }
}

} // namespace
