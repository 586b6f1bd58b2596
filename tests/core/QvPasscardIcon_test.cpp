#include "QvPasscardIcon.h"

#include "QVSettings.h"
#include "support/HexText.h"
#include "support/Peer.h"

#include <gtest/gtest.h>

#include <climits>
#include <sstream>
#include <string>
#include <vector>

using platform::Bitmap;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes ToBytes(const ZOT::CZotArray<unsigned char>& array)
{
    return Bytes(array.GetData(), array.GetData() + array.GetCount());
}

ZOT::CZotArray<unsigned char> ToArray(const Bytes& bytes)
{
    ZOT::CZotArray<unsigned char> array;
    for (std::uint8_t b : bytes)
        array.Add(b);
    return array;
}

Bytes Record(const Bitmap& image)
{
    ZOT::CZotArray<unsigned char> icon;
    EXPECT_TRUE(QvConvertHICONToPasscardIcon(image, icon));
    return ToBytes(icon);
}

std::optional<Bitmap> Read(const Bytes& record)
{
    return QvConvertPasscardIconToHICON(record.data(), record.size());
}

std::uint32_t Get32(const Bytes& b, size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t(b[at + 3]) << 24;
}

void Put32(Bytes& b, size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = std::uint8_t(v >> (8 * i));
}

// Every pixel with the alpha function's value, colours varying.
template <class AlphaOf> Bitmap Picture(int width, int height, AlphaOf alphaOf)
{
    Bitmap image;
    image.width = width;
    image.height = height;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.rgba.insert(image.rgba.end(), {std::uint8_t(x * 13 + 5), std::uint8_t(y * 17 + 3),
                                                 std::uint8_t((x ^ y) * 9), std::uint8_t(alphaOf(x, y))});
    return image;
}

Bitmap Opaque(int w, int h)
{
    return Picture(w, h, [](int, int) { return 255; });
}

// Colours multiplied by alpha, rounded; what survives of a pixel in a record.
Bytes Premultiplied(const Bitmap& image)
{
    Bytes out = image.rgba;
    for (size_t i = 0; i < out.size(); i += 4)
        for (size_t c = 0; c < 3; ++c)
            out[i + c] = std::uint8_t((out[i + c] * out[i + 3] + 127) / 255);
    return out;
}

TEST(QvPasscardIcon, RecordLayout)
{
    // 16 x 16 opaque: 64 mask bytes (rows of 4, two of them padding), 1024
    // colour bytes, 1186 in all.
    const Bitmap image = Opaque(16, 16);
    const Bytes record = Record(image);
    ASSERT_EQ(record.size(), 1186u);
    EXPECT_EQ(record[0], 0);
    EXPECT_EQ(record[1], 0);
    struct Field { size_t at; std::uint32_t value; };
    const Field fields[] = {
        {2, 40}, {6, 40}, {10, 16}, {14, 16}, {18, 0x00010001}, {22, 0}, {26, 64}, {30, 0}, {34, 0}, {38, 0}, {42, 0},
        {46, 0}, {50, 0},                                                            // mask palette
        {118, 40}, {122, 40}, {126, 16}, {130, 16}, {134, 0x00200001}, {138, 0}, {142, 1024}, {146, 0}, {150, 0},
        {154, 0}, {158, 0},
    };
    for (const Field& f : fields) {
        SCOPED_TRACE(f.at);
        EXPECT_EQ(Get32(record, f.at), f.value);
    }
    for (size_t row = 0; row < 16; ++row)
        EXPECT_EQ(Get32(record, 54 + row * 4), 0xFFFF0000u) << row;
    // The first colour row is the picture's bottom row, blue first.
    const std::uint8_t* bottomLeft = &image.rgba[15 * 16 * 4];
    EXPECT_EQ(record[162], bottomLeft[2]);
    EXPECT_EQ(record[163], bottomLeft[1]);
    EXPECT_EQ(record[164], bottomLeft[0]);
    EXPECT_EQ(record[165], 255);

    // 33 wide: mask rows of 8 bytes; bits beyond the picture stay set.
    const Bytes wide = Record(Opaque(33, 1));
    ASSERT_EQ(wide.size(), 98u + 8 + 132);
    EXPECT_EQ(Get32(wide, 26), 8u);
    EXPECT_EQ(Bytes(wide.begin() + 54, wide.begin() + 62), (Bytes{0, 0, 0, 0, 0x7F, 0xFF, 0xFF, 0xFF}));

    // Fully transparent: every mask bit set, colours premultiplied to 0.
    const Bytes clear = Record(Picture(5, 3, [](int, int) { return 0; }));
    EXPECT_EQ(Bytes(clear.begin() + 54, clear.begin() + 66), Bytes(12, 0xFF));
    EXPECT_EQ(Bytes(clear.begin() + 70 + 40, clear.end()), Bytes(5 * 3 * 4, 0));
}

struct PilPicture
{
    std::string name;
    Bitmap image;
};

// Pictures made with PIL: opaque, fully transparent, half transparent, and
// a mixture; 16 x 16 and 33 x 1 among them.
const char* const kMakePictures = R"PY(
from PIL import Image
def make(name, w, h, alpha):
    im = Image.new("RGBA", (w, h))
    im.putdata([((x * 37) % 256, (y * 71) % 256, (x * y + 90) % 256, alpha(x, y)) for y in range(h) for x in range(w)])
    print(name, w, h, im.tobytes().hex())
make("opaque-16", 16, 16, lambda x, y: 255)
make("transparent-16", 16, 16, lambda x, y: 0)
make("half-16", 16, 16, lambda x, y: 128)
make("mixed-33x1", 33, 1, lambda x, y: (255, 0, 128, 1, 254)[x % 5])
make("mixed-7x40", 7, 40, lambda x, y: (x * 40 + y * 3) % 256)
)PY";

// PIL opens each of the record's bitmaps wrapped in a BMP file header and
// compares its pixels with the source picture: the mask is 1 where alpha is
// 0, the colours are the source's premultiplied by alpha, rows upright.
const char* const kCheckRecord = R"PY(
import io, struct, sys
from PIL import Image
w, h, source, record = sys.stdin.read().split()
w, h = int(w), int(h)
source = Image.frombytes("RGBA", (w, h), bytes.fromhex(source))
record = bytes.fromhex(record)
assert record[:2] == b"\0\0"
def bitmap(at):
    size = struct.unpack_from("<I", record, at)[0]
    header = record[at + 4:at + 4 + size]
    bits, image_size = struct.unpack_from("<H", header, 14)[0], struct.unpack_from("<I", header, 20)[0]
    palette = 8 if bits == 1 else 0
    body = record[at + 4:at + 4 + size + palette + image_size]
    bmp = b"BM" + struct.pack("<IHHI", 14 + len(body), 0, 0, 14 + size + palette) + body
    return Image.open(io.BytesIO(bmp)), body[size + palette:], at + 4 + len(body)
mask, _, at = bitmap(2)
colour, pixels, end = bitmap(at)
assert end == len(record), "record length"
assert mask.size == (w, h) and colour.size == (w, h), "sizes"
want_mask = [1 if a == 0 else 0 for a in source.getdata(3)]
assert list(mask.getdata()) == want_mask, "mask"
premultiplied = source.convert("RGBa")
assert list(colour.convert("RGB").getdata()) == [p[:3] for p in premultiplied.getdata()], "colours"
alpha = Image.frombuffer("RGBA", (w, h), pixels, "raw", "BGRA", 0, -1)
assert list(alpha.getdata(3)) == list(source.getdata(3)), "alpha"
print("ok")
)PY";

TEST(QvPasscardIcon, RecordsOfPilPicturesReadByPil)
{
    KV_REQUIRE_PYTHON_MODULE(python, "PIL");
    std::string output;
    ASSERT_EQ(kvtest::RunPeer({python, "-c", kMakePictures}, "", output), 0);
    std::istringstream lines(output);
    std::vector<PilPicture> pictures;
    PilPicture picture;
    std::string hex;
    while (lines >> picture.name >> picture.image.width >> picture.image.height >> hex) {
        picture.image.rgba = kvtest::BytesFromPackedHex(hex);
        pictures.push_back(picture);
    }
    ASSERT_EQ(pictures.size(), 5u);
    for (const PilPicture& p : pictures) {
        SCOPED_TRACE(p.name);
        const Bytes record = Record(p.image);
        const std::string input = std::to_string(p.image.width) + " " + std::to_string(p.image.height) + " " +
                                  kvtest::PackedHex(p.image.rgba.data(), p.image.rgba.size()) + " " +
                                  kvtest::PackedHex(record.data(), record.size());
        ASSERT_EQ(kvtest::RunPeer({python, "-c", kCheckRecord}, input, output), 0) << output;
        EXPECT_EQ(output, "ok\n");

        // Read back: same size, same alpha, same colours up to what
        // premultiplying keeps.
        const std::optional<Bitmap> back = Read(record);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->width, p.image.width);
        EXPECT_EQ(back->height, p.image.height);
        EXPECT_EQ(Premultiplied(*back), Premultiplied(p.image));
        for (size_t i = 0; i < p.image.rgba.size(); i += 4) {
            if (p.image.rgba[i + 3] == 255) {
                ASSERT_EQ(Bytes(&back->rgba[i], &back->rgba[i + 4]), Bytes(&p.image.rgba[i], &p.image.rgba[i + 4]));
            }
        }
    }
}

TEST(QvPasscardIcon, RecordWithoutAlphaReadsOpaqueWhereTheMaskIsClear)
{
    // A checkerboard mask over colours whose alpha bytes are all 0.
    const Bitmap image = Picture(4, 3, [](int x, int y) { return (x + y) % 2 ? 0 : 255; });
    Bytes record = Record(image);
    const size_t colour = 54 + 3 * 4 + 44;
    for (size_t i = colour; i < record.size(); i += 4) {
        record[i] = 10;
        record[i + 1] = 20;
        record[i + 2] = 30;
        record[i + 3] = 0;
    }
    const std::optional<Bitmap> back = Read(record);
    ASSERT_TRUE(back);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
            const std::uint8_t* px = &back->rgba[(y * 4 + x) * 4];
            const Bytes want = (x + y) % 2 ? Bytes{0, 0, 0, 0} : Bytes{30, 20, 10, 255};
            EXPECT_EQ(Bytes(px, px + 4), want);
        }
}

TEST(QvPasscardIcon, RecordsThatDisagreeWithThemselvesGiveNoPicture)
{
    // 3 x 2: mask rows of 4 bytes (8 in all) at 54, colour header size at 62,
    // colour header at 66, colour pixels (24 bytes) at 106.
    const Bytes good = Record(Opaque(3, 2));
    ASSERT_EQ(good.size(), 130u);
    ASSERT_TRUE(Read(good));

    struct Change { const char* what; size_t at; std::uint32_t value; };
    const Change changes[] = {
        {"mask header size below 40", 2, 39},
        {"mask header size beyond the record", 2, 1000},
        {"mask header size near 4 GiB", 2, 0xFFFFFFF0u},
        {"mask width 0", 10, 0},
        {"mask width 257", 10, 257},
        {"mask width negative", 10, 0xFFFFFFFDu},
        {"mask height 0", 14, 0},
        {"mask height negative", 14, 0xFFFFFFFEu},
        {"mask height 257", 14, 257},
        {"mask of 8 bits a pixel", 18, 0x00080001},
        {"mask size not whole rows", 26, 7},
        {"mask size of one row more", 26, 12},
        {"mask palette beyond the record", 38, 0x40000000},
        {"colour header size below 40", 62, 39},
        {"colour header size beyond the record", 62, 100},
        {"colour wider than the mask", 70, 4},
        {"colour taller than the mask", 74, 3},
        {"colour height of the most negative number", 74, 0x80000000u},
        {"colour of 24 bits a pixel", 78, 0x00180001},
        {"colour size short of its rows", 86, 20},
        {"colour size larger than its rows", 86, 28},
        {"colour palette beyond the record", 98, 5},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        Bytes bad = good;
        Put32(bad, c.at, c.value);
        EXPECT_FALSE(Read(bad));
    }
    for (size_t at : {0, 1}) {
        Bytes bad = good;
        bad[at] = 1;
        EXPECT_FALSE(Read(bad)) << at;
    }
    for (size_t length = 0; length < good.size(); ++length)
        EXPECT_FALSE(Read(Bytes(good.begin(), good.begin() + length))) << length;
    EXPECT_FALSE(QvConvertPasscardIconToHICON(nullptr, 0));
}

TEST(QvPasscardIcon, RecordsReadersAccept)
{
    const Bitmap image = Picture(3, 2, [](int x, int) { return x == 1 ? 0 : 255; });
    const Bytes good = Record(image);
    const std::optional<Bitmap> plain = Read(good);
    ASSERT_TRUE(plain);

    // A longer header (its extra fields unused), a top-down colour height
    // sign and bytes after the record change nothing.
    Bytes longer = good;
    Put32(longer, 2, 44);
    longer.insert(longer.begin() + 46, 4, 0xAB);
    Bytes negative = good;
    Put32(negative, 74, std::uint32_t(-2));
    Bytes trailing = good;
    trailing.insert(trailing.end(), {1, 2, 3});
    for (const Bytes* record : {&longer, &negative, &trailing}) {
        const std::optional<Bitmap> back = Read(*record);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->rgba, plain->rgba);
    }

    // Without a colour bitmap: the mask's silhouette in black.
    Bytes maskOnly(good.begin(), good.begin() + 62);
    maskOnly.insert(maskOnly.end(), 4, 0);
    const std::optional<Bitmap> silhouette = Read(maskOnly);
    ASSERT_TRUE(silhouette);
    const Bytes black = {0, 0, 0, 255}, none = {0, 0, 0, 0};
    Bytes want;
    for (int i = 0; i < 6; ++i)
        want.insert(want.end(), (i % 3 == 1 ? none : black).begin(), (i % 3 == 1 ? none : black).end());
    EXPECT_EQ(silhouette->rgba, want);
}

TEST(QvPasscardIcon, WriterRefusesWhatReadersRefuse)
{
    Bitmap invalid = Opaque(2, 2);
    invalid.rgba.pop_back();
    for (const Bitmap& image : {Opaque(257, 1), Opaque(1, 257), invalid, Bitmap()}) {
        ZOT::CZotArray<unsigned char> icon;
        icon.Add(9);
        EXPECT_FALSE(QvConvertHICONToPasscardIcon(image, icon));
        EXPECT_EQ(ToBytes(icon), Bytes{9});
    }
    const Bytes largest = Record(Opaque(256, 256));
    const std::optional<Bitmap> back = Read(largest);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->width, 256);
    EXPECT_EQ(back->height, 256);
}

TEST(QvPasscardIcon, ImageFilesBecomeRecords)
{
    const Bitmap image = Picture(20, 12, [](int x, int) { return x < 10 ? 255 : 0; });
    std::vector<std::uint8_t> png;
    std::string error;
    ASSERT_TRUE(platform::EncodePng(image, png, error)) << error;
    ZOT::CZotArray<unsigned char> icon;
    ASSERT_TRUE(QvConvertImageToPasscardIcon(ToArray(png), icon));
    const std::optional<Bitmap> back = QvConvertPasscardIconToHICON(icon);
    ASSERT_TRUE(back);
    EXPECT_EQ(Premultiplied(*back), Premultiplied(image));

    // A site icon larger than a login's picture, and bytes that are no
    // picture, leave the icon as it was.
    std::vector<std::uint8_t> large;
    ASSERT_TRUE(platform::EncodePng(Opaque(300, 2), large, error)) << error;
    const std::string text = "<html>no icon here</html>";
    for (const Bytes& file : {Bytes(large), Bytes(text.begin(), text.end())}) {
        ZOT::CZotArray<unsigned char> kept;
        kept.Add(9);
        EXPECT_FALSE(QvConvertImageToPasscardIcon(ToArray(file), kept));
        EXPECT_EQ(ToBytes(kept), Bytes{9});
    }
}

} // namespace
