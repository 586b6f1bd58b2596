// Localised windows loaded from interface files (texts from a real
// translation file), the image cache, item icons as PNG read back by PIL,
// and the about panel's texts.

#include "MacResourceManager.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "MacResources.h"
#include "QVSettings.h"
#include "support/Peer.h"
#include "support/ScratchDir.h"
#include "support/ZotPrint.h"
#include "support/ScriptedWindows.h"
#include "ui/Button.h"
#include "zot-localize.h"
#include "zot-path.h"
#include "zot-utf.h"

namespace {

using kvtest::FindView;

using namespace platform::ui;

// The process caches the numbers of the interface texts once, so this table
// numbers its entries as the other tests of the interface texts do.
const ZotStringTableText kTable[] = {
    ZOT_STRING_TABLE_CODEPAGE_PAIR,
    u"", u"100",
    u"Cmd_About_Key", u"&About...",
    u"Btn_Ok", u"&OK",
    u"Btn_Cancel", u"&Cancel",
    u"FillDlg_FillSubmit_Key", u"Fill && &Submit",
    u"AutoSaveBar_Mac_Save", u"Save",
    u"PassGen_Mac_Generate", u"Generate",
    u"BasicAuth_Mac_ChromeMessage", u"The server %@ requires a username and password. The server says: %@",
    u"Upgrade_NewVersion_Text", u"Do you want to install new version of Kelvanor?",
};

// A window of every kind of control the localiser tells apart.
constexpr const char* kLayout = R"({
 "window": {"class": "%CLASS%", "title": "T", "frame": [0, 0, 400, 300]},
 "views": [
  {"class": "NSButton", "id": "b70000", "frame": [0, 0, 80, 20], "tag": 70000, "title": "About"},
  {"class": "NSButton", "id": "b69999", "frame": [0, 20, 80, 20], "tag": 69999, "title": "Keep low"},
  {"class": "NSButton", "id": "b71000", "frame": [0, 40, 80, 20], "tag": 71000, "title": "Keep high"},
  {"class": "NSButton", "id": "b70999", "frame": [0, 60, 80, 20], "tag": 70999, "title": "No text"},
  {"class": "NSPopUpButton", "id": "popup", "frame": [0, 80, 80, 20], "items": ["One", "Two", "Three"],
   "properties": {"itemTags": "0 69999 70101"}},
  {"class": "NSTextField", "id": "editable", "frame": [0, 100, 80, 20], "tag": 70206, "title": "typed"},
  {"class": "NSTextField", "id": "label", "frame": [0, 120, 80, 20], "tag": 70100, "title": "label",
   "properties": {"editable": false}},
  {"class": "NSBox", "id": "box", "frame": [100, 0, 200, 200], "tag": 70100, "title": "Box title", "views": [
    {"class": "NSButton", "id": "inner", "frame": [10, 10, 80, 20], "tag": 70101, "title": "Inner"}]},
  {"class": "NSTabView", "id": "tabs", "frame": [100, 200, 200, 100], "views": [
    {"class": "NSView", "id": "page", "frame": [0, 0, 200, 80], "title": "Page", "views": [
      {"class": "NSButton", "id": "onPage", "frame": [10, 10, 80, 20], "tag": 70100, "title": "On page"}]}]}
 ]
})";

// Gives a test a scratch folder, cleared text tables and then the German translation. The tables
// are globals of the process, so they are emptied before and after a test; otherwise texts loaded
// here would show up in whichever test runs next.
class MacResourceManagerTest : public kvtest::ScratchDirTest
{
protected:
    void SetUp() override
    {
        ScratchDirTest::SetUp();
        ClearTable();
        // kTable goes in first and the German file second, and the tests then expect the German
        // side: a button with tag 70101 reads "Abbrechen", although kTable holds English texts.
        CLocalizedString::InitLocalization(kTable);
        CStringW errText;
        ASSERT_TRUE(CLocalizedString::LoadLocalizedStrings(u"de-German.qvi",
                                                           XwPathUtf8ToUnicode(KV_TEST_DATA_DIR "/services/Localized"),
                                                           false, u"", false, errText))
            << kvtest::Printable(errText);
    }
    void TearDown() override
    {
        ClearTable();
        ScratchDirTest::TearDown();
    }
    static void ClearTable()
    {
        g_mStrings.RemoveAll();
        g_mStringIdToIndex.RemoveAll();
        g_sLanguage.Empty();
    }
    // Puts the window class into a copy of kLayout, saves it as Layout.json in the scratch folder
    // and loads it from there. The views are the same for each class, so a difference between two
    // loads comes from the class alone.
    InterfaceObjects Load(const std::string& windowClass)
    {
        std::string text = kLayout;
        text.replace(text.find("%CLASS%"), 7, windowClass);
        WriteFile("Layout.json", text);
        InterfaceObjects out;
        ZotTermErr err;
        CStringW errText;
        EXPECT_TRUE(MacLoadLocalizedInterface(WPath(""), u"Layout", nullptr, out, err, errText))
            << kvtest::Printable(errText);
        return out;
    }
};

// The buttons test the ends of the tag range: 70000 is translated, while 69999 and 71000 keep the
// titles from the file.
TEST_F(MacResourceManagerTest, LocalisedWindowTakesTextsByTag)
{
    InterfaceObjects out = Load("NSLocalizedWindow");
    ASSERT_TRUE(out.window);
    View& root = *out.window->ContentView();
    auto title = [&](const char* id) { return FindView(root, id)->Title(); };
    EXPECT_EQ(title("b70000"), "\u00dcber Kelvanor...");
    EXPECT_EQ(title("b69999"), "Keep low");
    EXPECT_EQ(title("b71000"), "Keep high");
    EXPECT_EQ(title("b70999"), "No text") << "a tag without a text keeps the file's title";

    auto& popup = dynamic_cast<PopUpButton&>(*FindView(root, "popup"));
    // Items take their tags by position from "0 69999 70101", so "Three" has 70101 and becomes
    // "Abbrechen", while 0 and 69999 leave "One" and "Two" alone.
    EXPECT_EQ(popup.ItemTitles(), (std::vector<std::string>{"One", "Two", "Abbrechen"}));

    // In an editable field the text for the tag goes to the placeholder and the value stays, since
    // it stands for what a user typed. The label below is not editable and gets its value
    // replaced.
    auto& editable = dynamic_cast<TextField&>(*FindView(root, "editable"));
    EXPECT_EQ(editable.PlaceholderString(), "Erzeugen");
    EXPECT_EQ(editable.StringValue(), "typed");
    auto& label = dynamic_cast<TextField&>(*FindView(root, "label"));
    EXPECT_EQ(label.StringValue(), "Best\u00e4tigen");

    // The box has tag 70100, the same as the label that became "Bestätigen", so its unchanged
    // title is not due to a missing text. The buttons inside the box and on the tab page are still
    // reached.
    EXPECT_EQ(title("box"), "Box title") << "a box is searched, not localised";
    EXPECT_EQ(title("inner"), "Abbrechen");
    EXPECT_EQ(title("onPage"), "Best\u00e4tigen");
}

// The same layout is loaded under different window classes; the button with tag 70000 shows
// whether localisation ran.
TEST_F(MacResourceManagerTest, OnlyTheLocalisedClassesAreLocalised)
{
    InterfaceObjects plain = Load("NSWindow");
    EXPECT_EQ(FindView(*plain.window->ContentView(), "b70000")->Title(), "About");
    InterfaceObjects panel = Load("NSLocalizedPanel");
    EXPECT_TRUE(panel.window->IsPanel());
    EXPECT_EQ(FindView(*panel.window->ContentView(), "b70000")->Title(), "\u00dcber Kelvanor...");

    // A view of the localised view class inside a plain window localises its own subviews.
    WriteFile("Views.json", R"({"views": [{"class": "NSLocalizedView", "id": "v", "frame": [0, 0, 100, 100], "views": [
        {"class": "NSButton", "id": "b", "frame": [0, 0, 80, 20], "tag": 70101, "title": "x"}]}]})");
    InterfaceObjects views;
    ZotTermErr err;
    CStringW errText;
    ASSERT_TRUE(MacLoadLocalizedInterface(WPath(""), u"Views", nullptr, views, err, errText));
    ASSERT_EQ(views.topLevelViews.size(), 1u);
    EXPECT_EQ(views.byId["b"]->Title(), "Abbrechen");
}

// Follows two ids through the shared manager: 201, whose file exists from the start, and 213,
// whose file is written halfway.
TEST_F(MacResourceManagerTest, ImageCacheKeepsFoundImagesAndRetriesMissingOnes)
{
    std::vector<std::uint8_t> png;
    std::string error;
    ASSERT_TRUE(Image(2, 2, std::vector<std::uint8_t>(16, 200)).PngData(png, error)) << error;
    WriteFile("qvicon.png", std::string(png.begin(), png.end()));
    CZotUIResourceManager* toolkit = CZotUIResourceManager::GetResourceManager();
    toolkit->SetImageIDTranslator(&MakeMacResource);
    // The toolkit looks for image files in this folder; without it the PNG files written to the
    // scratch folder would not be found.
    toolkit->SetResourcesBundle(WPath(""));

    MacResourceManager& manager = MacResourceManager::sharedInstance();
    CZotUIImage* first = manager.getImage(201);
    ASSERT_NE(first, nullptr);
    // The same pointer on the second call shows that the found image was kept, not loaded again.
    EXPECT_EQ(manager.getImage(201), first);
    EXPECT_EQ(first->GetImage()->PixelWidth(), 2);

    EXPECT_EQ(manager.getImage(213), nullptr); // "logins" is not there yet
    CQvIcon icon;
    EXPECT_FALSE(icon.LoadImage(213));
    EXPECT_FALSE(icon.IsLoaded());
    WriteFile("logins.png", std::string(png.begin(), png.end()));
    EXPECT_NE(manager.getImage(213), nullptr) << "a missing image is looked for again";
    EXPECT_TRUE(icon.LoadImage(213));
    EXPECT_EQ(static_cast<ZotNSImage>(icon), manager.getImage(213)->GetImage());
    // The toolkit object is shared by the process, so the folder is taken back before the scratch
    // folder goes away.
    toolkit->SetResourcesBundle(CStringW());
}

TEST_F(MacResourceManagerTest, IconBytesArePngThatPilReadsBack)
{
    KV_REQUIRE_PYTHON_MODULE(python, "PIL");
    // A bitmap with known pixels, and a drawing rendered without a display.
    std::vector<std::uint8_t> rgba;
    // Red grows with x and green with y, so swapped axes or channels would change the output:
    // pixel x=1, y=2 is 50,200,7,255. The largest values, 4 * 50 and 2 * 100, still fit a byte.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            rgba.insert(rgba.end(), {std::uint8_t(x * 50), std::uint8_t(y * 100), 7, 255});
    auto bitmap = std::make_shared<Image>(5, 3, rgba);

    auto drawing = std::make_shared<Image>(Size{8, 6});
    auto list = std::make_shared<DisplayList>();
    {
        // FillRect takes no context and draws into the one pushed, so Push and Pop must enclose
        // it, and the Pop comes before ctx leaves this block.
        GraphicsContext ctx(*list);
        GraphicsContext::Push(ctx);
        ctx.SetFillColor(Color::Rgba(1, 0, 0, 1));
        BezierPath::FillRect(Rect(0, 0, 8, 6));
        GraphicsContext::Pop();
    }
    drawing->SetPicture(list);

    // Prints width, height and then the pixels row by row as r,g,b,a. Converting to RGBA gives
    // four numbers per pixel even if the PNG was stored without alpha.
    const std::string script =
        "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1]).convert('RGBA')\n"
        "print(im.size[0], im.size[1], ' '.join('%d,%d,%d,%d' % p for p in im.getdata()))\n";
    struct Case
    {
        const char* what;
        ZotNSImage image;
        std::string expected;
    };
    std::string bitmapPixels;
    for (std::size_t i = 0; i < rgba.size(); i += 4)
        bitmapPixels += (i ? " " : "") + std::to_string(rgba[i]) + "," + std::to_string(rgba[i + 1]) + "," +
                        std::to_string(rgba[i + 2]) + "," + std::to_string(rgba[i + 3]);
    std::string red;
    for (int i = 0; i < 48; ++i)
        red += std::string(i ? " " : "") + "255,0,0,255";
    const Case cases[] = {{"pixels", bitmap, "5 3 " + bitmapPixels}, {"drawing", drawing, "8 6 " + red}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZOT::CZotArray<unsigned char> bytes;
        ASSERT_TRUE(ZotGetIconBytesFromHICON(c.image, bytes));
        WriteFile("icon.png", std::string(reinterpret_cast<const char*>(bytes.GetData()), bytes.GetSize()));
        std::string out;
        ASSERT_EQ(kvtest::RunPeer({python, "-c", script, Path("icon.png")}, "", out), 0) << out;
        EXPECT_EQ(out, c.expected + "\n");
    }

    // No image, and an image with a size but neither pixels nor a picture, must both return false
    // and leave the caller's array as it was; the 42 would reveal a cleared or extended array.
    ZOT::CZotArray<unsigned char> untouched;
    untouched.Add(42);
    EXPECT_FALSE(ZotGetIconBytesFromHICON(nullptr, untouched));
    EXPECT_FALSE(ZotGetIconBytesFromHICON(std::make_shared<Image>(Size{4, 4}), untouched));
    ASSERT_EQ(untouched.GetSize(), 1u);
    EXPECT_EQ(untouched[0], 42);
}

// The test passes the two tags but not the version number, so a change of the program's version
// has to be made in this expected text too.
TEST(QVAboutController, VersionTextCarriesBothReferralTags)
{
    EXPECT_EQ(QvAboutVersionText(u"[s-f]", u"abc123"), CStringW(u"Version: 2.1.1 [s-f]\nInstall AffID: abc123\n"));
}

} // namespace
