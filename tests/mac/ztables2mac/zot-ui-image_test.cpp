// Images by name, id and path, system cursors, fonts and colours of the
// toolkit's back end. Image sizes are checked against what PIL reads from
// the same files.

#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "MacStringUtil.h"
#include "support/AssertCapture.h"
#include "support/Peer.h"
#include "support/ZotPrint.h"
#include "zot-ui-image.h"
#include "zot-ui-style.h"

using platform::ui::Color;
using platform::ui::Cursor;

namespace {

// Checks how names, ids, paths and style properties become the toolkit's images, cursors, colours
// and fonts. Image tests point the shared resource manager at the fixture folder and install
// Translate, which looks ids up in a static table that the test fills itself. The fixture resets
// the folder and empties the table afterwards, but an installed translator stays, so an empty
// table is what keeps ids from resolving in a later test. Colour and font tests need no fixture:
// they pass raw values or a style set straight to the conversion and compare the result.
CStringW Wide(const std::string& s)
{
    return toCString(std::make_shared<const platform::PlatformString>(s));
}

// The path has no trailing slash; callers add one before a file name.
CStringW FixtureFolder()
{
    return Wide(kvtest::DataDir() + "/ztables2mac");
}

// The translator is installed as a plain function pointer and cannot carry state, so it shares
// this table with the tests. The table is made on first use and lasts as long as the process.
std::map<unsigned, CStringW>& TranslatorTable()
{
    static std::map<unsigned, CStringW> table;
    return table;
}

// Returns false for an unlisted id and then leaves name untouched.
bool Translate(unsigned id, CStringW& name)
{
    const auto it = TranslatorTable().find(id);
    if (it == TranslatorTable().end())
        return false;
    name = it->second;
    return true;
}

class ZotUIImageTest : public ::testing::Test
{
protected:
    CZotUIResourceManager& rm() { return *CZotUIResourceManager::GetResourceManager(); }
    // The manager outlives the test, so a folder or table entry left here would change what the
    // next test finds.
    void TearDown() override
    {
        rm().SetResourcesBundle(CStringW());
        TranslatorTable().clear();
    }
};

TEST_F(ZotUIImageTest, BeforeTheTablesAreInstalledOnlyAbsolutePathsAndCursorIdsResolve)
{
    {
        // The translator may be left from an earlier case in this process.
        kvtest::AssertCapture capture;
        rm().SetImageIDTranslator(nullptr);
        EXPECT_EQ(capture.Count(u"pfIdTranslator != NULL"), 1);
    }
    // This holds even if Translate is still installed, as its table is empty and it returns false
    // for 201.
    EXPECT_EQ(rm().GetImage(201u), nullptr);
    EXPECT_EQ(rm().GetImage(CStringW(u"square16")), nullptr);
    const ZotNSImage byPath = rm().GetImage(FixtureFolder() + u"/square16.png");
    ASSERT_NE(byPath, nullptr);
    EXPECT_EQ(ZotSize(byPath->GetSize()), ZotSize(16, 16));
    // The braces make the constant unsigned, which selects the constructor taking an id.
    EXPECT_NE(CZotUIImage(unsigned{kZotUICursorOpenHand}).GetCursor(), nullptr);
}

TEST_F(ZotUIImageTest, ImagesByNameIdAndPathHaveTheSizesPilReads)
{
    KV_REQUIRE_PYTHON_MODULE(python, "PIL");
    const std::vector<std::string> names = {"dot", "square16", "wide40x24"};
    // Prints one "width height" line per file in argument order; the loop below reads them back in
    // that same order.
    std::string script = "from PIL import Image\nimport sys\nfor n in sys.argv[1:]:\n"
                         "    w, h = Image.open(n).size\n    print(w, h)\n";
    std::vector<std::string> argv = {python, "-c", script};
    for (const auto& n : names)
        argv.push_back(kvtest::DataDir() + "/ztables2mac/" + n + ".png");
    std::string out;
    ASSERT_EQ(kvtest::RunPeer(argv, "", out), 0);
    std::istringstream sizes(out);

    rm().SetResourcesBundle(FixtureFolder());
    rm().SetImageIDTranslator(&Translate);
    unsigned id = 500;
    for (const auto& n : names) {
        SCOPED_TRACE(n);
        int w = 0, h = 0;
        sizes >> w >> h;
        // The id is raised before use, so the first name gets 501, and id still denotes the
        // current image in the lookups below.
        TranslatorTable()[++id] = Wide(n);
        const CStringW name = Wide(n);
        const CStringW withExtension = Wide(n + ".png");
        const CStringW path = FixtureFolder() + u"/" + withExtension;
        // Six routes lead to one file: by name with and without extension, by full path and by id
        // through the manager, then by name and by id through CZotUIImage.
        for (const ZotNSImage& image : {rm().GetImage(name), rm().GetImage(withExtension), rm().GetImage(path),
                                        rm().GetImage(id), CZotUIImage(name).GetImage(), CZotUIImage(id).GetImage()}) {
            ASSERT_NE(image, nullptr);
            EXPECT_EQ(image->GetSize().width, w);
            EXPECT_EQ(image->GetSize().height, h);
        }
        EXPECT_EQ(CZotUIImage(name).ToString(), Wide(std::to_string(w) + "x" + std::to_string(h)));
    }
    // Nothing is cached: each call reads the file anew.
    EXPECT_NE(rm().GetImage(CStringW(u"dot")), rm().GetImage(CStringW(u"dot")));
}

TEST_F(ZotUIImageTest, UnknownNamesIdsAndNamesOutsideTheFolderGiveNoImage)
{
    rm().SetResourcesBundle(FixtureFolder());
    rm().SetImageIDTranslator(&Translate);
    TranslatorTable()[7] = u"missing";
    // "../ztables2mac/dot" leads back to a file that does exist, so its refusal shows that a name
    // may not leave the folder, not merely that nothing was found.
    for (const char16_t* name : {u"missing", u"", u"..", u"../ztables2mac/dot", u"/no/such/file.png"}) {
        SCOPED_TRACE(toNSString(name)->Utf8String());
        EXPECT_EQ(rm().GetImage(CStringW(name)), nullptr);
    }
    // Id 7 translates to a name without a file, while 8 has no translation; both end in no image.
    EXPECT_EQ(rm().GetImage(7u), nullptr);
    EXPECT_EQ(rm().GetImage(8u), nullptr);
    const CZotUIImage none(CStringW(u"missing"));
    EXPECT_EQ(none.GetImage(), nullptr);
    EXPECT_EQ(none.GetSize(), ZotSize(0, 0));
    EXPECT_EQ(CZotUIImage(none).GetCursor(), nullptr);
}

TEST_F(ZotUIImageTest, AStyleNamesItsImageByFileBeforeId)
{
    rm().SetResourcesBundle(FixtureFolder());
    rm().SetImageIDTranslator(&Translate);
    TranslatorTable()[3] = u"wide40x24";
    struct Case
    {
        const char16_t* file;
        int id;
        int width; // 0: no image
    };
    // The file name wins when both are set: square16 with id 3 gives width 16, not 40. An empty
    // file name counts as absent and falls through to the id, and ids of 0 or below give nothing.
    const Case cases[] = {{u"square16", 0, 16}, {nullptr, 3, 40}, {u"square16", 3, 16},
                          {u"", 3, 40},         {nullptr, 0, 0},  {nullptr, -3, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        CZotUIStylePropertySet style;
        // A null file leaves the property unset, which is a different case from setting it to an
        // empty text.
        if (c.file)
            style.SetProperty(ZotUIStyle_BackgroundImageFile, CZotUIVariant(c.file));
        style.SetProperty(ZotUIStyle_BackgroundImageId, CZotUIVariant(c.id));
        const ZotNSImage image = rm().GetImage(&style);
        EXPECT_EQ(image ? int(image->GetSize().width) : 0, c.width);
    }
    // GetImage is overloaded for names, ids and styles, so a null needs the cast to pick the style
    // version.
    EXPECT_EQ(rm().GetImage(static_cast<const CZotUIStylePropertySet*>(nullptr)), nullptr);
}

TEST_F(ZotUIImageTest, CursorIdsGiveSystemCursorsAndNoImage)
{
    struct Case
    {
        unsigned id;
        Cursor::Kind kind;
    };
    for (const Case& c : {Case{32645, Cursor::Kind::ResizeLeftRight}, Case{32649, Cursor::Kind::OpenHand},
                          Case{32650, Cursor::Kind::PointingHand}}) {
        SCOPED_TRACE(c.id);
        CZotUIImage image(c.id);
        // A cursor id leaves the image null and the size zero, so a null image alone does not mean
        // that the id was unknown.
        EXPECT_EQ(image.GetImage(), nullptr);
        EXPECT_EQ(image.GetSize(), ZotSize(0, 0));
        ASSERT_NE(image.GetCursor(), nullptr);
        EXPECT_EQ(image.GetCursor()->GetKind(), c.kind);
    }
    EXPECT_EQ(CZotUIImage::CursorHand()->GetCursor()->GetKind(), Cursor::Kind::OpenHand);
    EXPECT_EQ(CZotUIImage::CursorPointingHand()->GetCursor()->GetKind(), Cursor::Kind::PointingHand);
}

TEST_F(ZotUIImageTest, ACursorMadeFromAnImageIsMadeOnceWithItsHotSpotAtTheOrigin)
{
    CZotUIImage image(FixtureFolder() + u"/square16.png");
    // The first call builds the cursor around the image object itself; later calls return that
    // same cursor.
    const ZotNSCursor cursor = image.GetCursor();
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(cursor->GetKind(), Cursor::Kind::Custom);
    EXPECT_EQ(cursor->HotSpot(), platform::ui::Point(0, 0));
    EXPECT_EQ(cursor->GetImage(), image.GetImage());

    // Replacing the image changes the size to 1 by 1 but does not rebuild the cursor, which still
    // shows square16.
    image.SetImage(CZotUIImage(FixtureFolder() + u"/dot.png").GetImage());
    EXPECT_EQ(image.GetSize(), ZotSize(1, 1));
    EXPECT_EQ(image.GetCursor(), cursor);
    // Copies share the objects.
    CZotUIImage copy(image);
    EXPECT_EQ(copy.GetCursor(), cursor);
    EXPECT_EQ(copy.GetImage(), image.GetImage());
}

// Knows the single id 819 and returns null for others, which lets a test watch the lookup move on
// to the translator.
ZotNSImage FakeSystemImage(unsigned id)
{
    return id == 819 ? std::make_shared<platform::ui::Image>(platform::ui::Size(32, 32)) : nullptr;
}

TEST_F(ZotUIImageTest, OtherIdsAskTheSystemImageLoaderThenTheTranslator)
{
    rm().SetResourcesBundle(FixtureFolder());
    rm().SetImageIDTranslator(&Translate);
    TranslatorTable()[900] = u"dot";
    {
        kvtest::AssertCapture capture;
        CZotUIImage::SetLoadSysImageFn(nullptr);
        EXPECT_EQ(capture.Count(u"pfLoadSysImage != NULL"), 1);
    }
    CZotUIImage probe(CStringW(u"missing"));
    // Without a loader the request fails, and 819 has no table entry either, so the image stays
    // empty.
    EXPECT_FALSE(probe.LoadSystemResource(819));
    EXPECT_EQ(CZotUIImage(819u).GetImage(), nullptr);

    CZotUIImage::SetLoadSysImageFn(&FakeSystemImage);
    EXPECT_TRUE(probe.LoadSystemResource(819));
    EXPECT_EQ(CZotUIImage(819u).GetSize(), ZotSize(32, 32));
    // The loader returns null for 900, then the translator names dot, which is 1 by 1. Id 901 is
    // known to neither.
    EXPECT_EQ(CZotUIImage(900u).GetSize(), ZotSize(1, 1));
    EXPECT_EQ(CZotUIImage(901u).GetImage(), nullptr);
    // The member is cleared directly because the setter reports an assertion on null; a fake left
    // in place would answer in later tests.
    CZotUIImage::m_pfLoadSysImage = nullptr;
}

TEST(ZotUIColor, ConvertsColourValues)
{
    struct Case
    {
        unsigned value;
        ZotNSColor color;
    };
    // From the top byte down the order is alpha, blue, green, red: 0x80336699 has alpha 0x80, blue
    // 0x33, green 0x66 and red 0x99. Two values stand apart: 0 is the clear colour and 0x00FFFFFF
    // is no colour at all, while 0x000000FF is an ordinary red with zero alpha.
    const Case cases[] = {
        {0xFF0000FFu, Color::Rgba(1, 0, 0, 1)},
        {0x000000FFu, Color::Rgba(1, 0, 0, 0)},
        {0, Color::Clear()},
        {0x00FFFFFFu, std::nullopt},
        {0x80336699u, Color::Rgba(0x99 / 255.0, 0x66 / 255.0, 0x33 / 255.0, 0x80 / 255.0)},
        {0xFFFFFFFFu, Color::White()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(COLORREF2NSColor(c.value).Get(), c.color);
    }
}

TEST(ZotUIColor, ArgbWrittenColoursKeepTheirComponents)
{
    // Written 0xAARRGGBB, a colour shows as those components once put in the style's order.
    struct Case
    {
        unsigned argb;
        int r, g, b, a;
    };
    const Case cases[] = {
        {0xFF887562u, 0x88, 0x75, 0x62, 0xFF}, // a brown
        {0xFF574A3Eu, 0x57, 0x4A, 0x3E, 0xFF},
        {0x80336699u, 0x33, 0x66, 0x99, 0x80},
        {0xFFFFFFFFu, 0xFF, 0xFF, 0xFF, 0xFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argb);
        // The conversion swaps the red and blue bytes, so 0xFF887562 becomes 0xFF627588, which
        // COLORREF2NSColor then reads with red 0x88.
        EXPECT_EQ(COLORREF2NSColor(ZotUIColorFromArgb(c.argb)).Get(),
                  Color::Rgba(c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0));
    }
    // The two values with a meaning of their own keep it.
    EXPECT_EQ(ZotUIColorFromArgb(0), 0u);
    EXPECT_EQ(ZotUIColorFromArgb(0x00FFFFFFu), 0x00FFFFFFu);
    // Swapping twice restores the value: 0x12345678 becomes 0x12785634 and then 0x12345678 again.
    EXPECT_EQ(ZotUIColorFromArgb(ZotUIColorFromArgb(0x12345678u)), 0x12345678u);
}

TEST(ZotUIFont, StylesGiveFontsOfTheirFamilyTraitsAndSize)
{
    struct Case
    {
        const char16_t* name; // null: absent
        int size;             // 0: absent
        int weight;
        int style;
        ZotNSFont font;
    };
    using platform::ui::Font;
    // Bold starts at weight 8, since 7 stays regular. Style 1 has no effect, while 2 and 3 give
    // italics. The reserved names and an absent name give the label font at the requested size,
    // whatever the weight and style. An unknown family gives no font instead of a substitute, and
    // the largest-size code is turned into points.
    const Case cases[] = {
        {u"Helvetica", 12, 7, 0, Font{"Helvetica", 12, false, false}},
        {u"Helvetica", 12, 8, 0, Font{"Helvetica", 12, true, false}},
        {u"Times", 14, 0, 1, Font{"Times", 14, false, false}},
        {u"Times", 14, 0, 2, Font{"Times", 14, false, true}},
        {u"Times", 14, 9, 3, Font{"Times", 14, true, true}},
        {u"__zotui_font_system-default__", 11, 9, 2, Font::LabelFont(11)},
        {u"__zotui_font_fixed-width__", 11, 0, 0, Font::LabelFont(11)},
        {u"__zotui_font_variable-width__", 11, 0, 0, Font::LabelFont(11)},
        {nullptr, 15, 9, 0, Font::LabelFont(15)},
        {u"No Such Family", 12, 0, 0, std::nullopt},
        {u"Courier", kZotUIFontSizeLargestCode, 0, 0, Font{"Courier", kZotUIFontSizeLargestPoints, false, false}},
        {nullptr, 0, 0, 0, Font::LabelFont(kZotUIDefaultFontSize)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name ? toNSString(c.name)->Utf8String() : "(none)");
        SCOPED_TRACE(c.size);
        CZotUIStylePropertySet style;
        // Absent values are left out of the style, so the defaults are taken because a property is
        // missing, not because it is zero.
        if (c.name)
            style.SetProperty(ZotUIStyle_FontName, CZotUIVariant(c.name));
        if (c.size)
            style.SetProperty(ZotUIStyle_FontSize, CZotUIVariant(c.size));
        if (c.weight)
            style.SetProperty(ZotUIStyle_FontWeight, CZotUIVariant(c.weight));
        if (c.style)
            style.SetProperty(ZotUIStyle_FontStyle, CZotUIVariant(c.style));
        EXPECT_EQ(CZotUIResourceManager::GetResourceManager()->GetFontHandle(&style), c.font);
    }
    // No style at all differs from an empty one: it gives the system font at its own size, not the
    // label font at the default size.
    EXPECT_EQ(CZotUIResourceManager::GetResourceManager()->GetFontHandle(nullptr),
              Font::SystemFont(kZotUINoStyleFontSize));
}

} // namespace
