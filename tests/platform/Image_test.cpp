/*
 * Checks the image decoder and the PNG encoder against PIL and pngcheck, and then against each
 * other. PIL writes pictures in several formats together with its own reading of the pixels, which
 * the decoder must reproduce; encoded PNGs go the other way and must be readable by both tools.
 * The remaining tests feed handmade headers, cut files and inconsistent bitmaps, and require a
 * refusal with an error text and emptied output. Pixels travel to and from Python as hex text, so
 * no binary data passes through the pipes.
 */
#include "image/Image.h"

#include "support/Peer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

using platform::Bitmap;
using platform::DecodeImage;
using platform::EncodePng;

namespace {

// The interpreter that has PIL: the configured python3, else the system's.
std::string PilPython()
{
    // The exit status carries the answer: "not find_spec" is False when PIL is found, which exits
    // with 0, and True otherwise, which exits with 1. PIL itself is not imported for this. An
    // empty result means that neither interpreter has it.
    for (const std::string& candidate : {kvtest::FindPeer("python3"), std::string("/usr/bin/python3")}) {
        std::string output;
        if (!candidate.empty() &&
            kvtest::RunPeer({candidate, "-c", "import importlib.util, sys\nsys.exit(not importlib.util.find_spec('PIL'))"},
                            "", output) == 0)
            return candidate;
    }
    return {};
}

// This has to be a macro, because GTEST_SKIP returns from the function it stands in and must leave
// the test body itself. It also declares the variable, and the semicolon after its use ends the if
// statement.
#define REQUIRE_PIL(var)                                                                                           \
    const std::string var = PilPython();                                                                           \
    if (var.empty())                                                                                               \
    GTEST_SKIP() << "python3 with PIL is not installed on this machine"

std::vector<std::uint8_t> FromHex(const std::string& hex)
{
    std::vector<std::uint8_t> bytes;
    // Takes two digits at a time, so "ff41" gives 255 and 65. The bound i + 1 < size ignores an
    // odd digit at the end and also copes with an empty string.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(std::uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

std::string ToHex(const std::vector<std::uint8_t>& bytes)
{
    // Lower-case digits, as Python's hex() prints them: the encoder test compares the two as text.
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (std::uint8_t b : bytes) {
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}

// A picture with opaque, half-transparent and fully transparent pixels.
Bitmap Sample(int width, int height)
{
    Bitmap bitmap;
    bitmap.width = width;
    bitmap.height = height;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Alpha depends on the column: 255, 128, 0 and again from the start. Transparent
            // pixels keep their colours, so an encoder that cleared or premultiplied them would
            // fail the round trip. The casts wrap on purpose of range: at x = 39, x * 7 is 273 and
            // is stored as 17.
            const std::uint8_t alpha = x % 3 == 0 ? 255 : (x % 3 == 1 ? 128 : 0);
            bitmap.rgba.insert(bitmap.rgba.end(), {std::uint8_t(x * 7), std::uint8_t(y * 11), std::uint8_t(x + y), alpha});
        }
    return bitmap;
}

// One line of the Python script's output, with both hex fields already turned into bytes.
struct PilFile
{
    std::string format;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> file;
    std::vector<std::uint8_t> rgba; // PIL's own reading of the file
};

// Pictures written by PIL in each format, with PIL's reading of each file as
// the pixels expected.
const char* const kMakeFiles = R"PY(
import io
from PIL import Image
def picture(w, h, alpha):
    im = Image.new("RGBA", (w, h))
    for y in range(h):
        for x in range(w):
            a = 255 if not alpha else (255, 128, 0)[(x + y) % 3]
            im.putpixel((x, y), ((x * 29) % 256, (y * 53) % 256, (x * y) % 256, a))
    return im
def emit(name, im, fmt, **kw):
    buf = io.BytesIO()
    im.save(buf, fmt, **kw)
    back = Image.open(io.BytesIO(buf.getvalue()))
    back.load()
    back = back.convert("RGBA")
    print(name, back.size[0], back.size[1], buf.getvalue().hex(), back.tobytes().hex())
emit("png", picture(13, 7, True), "PNG")
emit("png-rgb", picture(5, 9, False).convert("RGB"), "PNG")
emit("png-palette", picture(6, 6, False).convert("P"), "PNG")
emit("ico", picture(16, 16, True), "ICO", sizes=[(16, 16)], bitmap_format="bmp")
ico = picture(32, 32, True)
emit("ico-png", ico, "ICO", sizes=[(16, 16), (32, 32)], append_images=[ico.resize((16, 16))])
emit("gif", picture(10, 4, False).convert("P"), "GIF")
emit("bmp", picture(11, 3, False).convert("RGB"), "BMP")
emit("jpeg", picture(8, 8, False).convert("RGB"), "JPEG", quality=95)
)PY";

TEST(PlatformImage, DecodesFilesMadeByPil)
{
    REQUIRE_PIL(python);
    std::string output;
    ASSERT_EQ(kvtest::RunPeer({python, "-c", kMakeFiles}, "", output), 0);
    std::istringstream lines(output);
    std::vector<PilFile> files;
    PilFile file;
    std::string fileHex, rgbaHex;
    // Extraction splits at white space, which works because neither the names nor the hex texts
    // contain any. The loop ends at the end of the output or at the first line that does not fit.
    while (lines >> file.format >> file.width >> file.height >> fileHex >> rgbaHex) {
        file.file = FromHex(fileHex);
        file.rgba = FromHex(rgbaHex);
        files.push_back(file);
    }
    // One entry for each emit call in the script. The count must change along with the script, and
    // it also catches a loop that stopped early.
    ASSERT_EQ(files.size(), 8u);
    for (const PilFile& f : files) {
        SCOPED_TRACE(f.format);
        Bitmap bitmap;
        std::string error;
        ASSERT_TRUE(DecodeImage(f.file.data(), f.file.size(), bitmap, error)) << error;
        EXPECT_EQ(bitmap.width, f.width);
        EXPECT_EQ(bitmap.height, f.height);
        ASSERT_TRUE(bitmap.IsValid());
        // ASSERT, because the loop below indexes both arrays with the size of only one of them.
        ASSERT_EQ(bitmap.rgba.size(), f.rgba.size());
        // JPEG decoders may round differently; every other format is exact.
        const int tolerance = f.format == "jpeg" ? 3 : 0;
        // Only the largest difference is kept, so a wrong picture gives one failure and not one
        // for each byte.
        int worst = 0;
        for (size_t i = 0; i < f.rgba.size(); ++i)
            worst = std::max(worst, std::abs(int(bitmap.rgba[i]) - int(f.rgba[i])));
        EXPECT_LE(worst, tolerance);
    }
}

TEST(PlatformImage, EncodedPngIsAcceptedByPeers)
{
    REQUIRE_PIL(python);
    KV_REQUIRE_PEER(pngcheck, "pngcheck");
    // Covers a single pixel, a square, a single row and an odd width with many rows.
    for (const auto& [w, h] : std::vector<std::pair<int, int>>{{1, 1}, {16, 16}, {33, 1}, {7, 29}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        const Bitmap bitmap = Sample(w, h);
        std::vector<std::uint8_t> png;
        std::string error;
        ASSERT_TRUE(EncodePng(bitmap, png, error)) << error;

        char path[] = "/tmp/kv-image-XXXXXX";
        // pngcheck reads a named file, so the PNG has to be on disk; mkstemp fills in the name and
        // opens the file in one step.
        const int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, png.data(), png.size()), ssize_t(png.size()));
        close(fd);
        std::string output;
        // The verdict is the exit status; -q keeps the output down to what is worth showing on a
        // failure.
        EXPECT_EQ(kvtest::RunPeer({pngcheck, "-q", path}, "", output), 0) << output;
        unlink(path);

        // PIL reads the same straight-alpha pixels back.
        ASSERT_EQ(kvtest::RunPeer({python, "-c",
                                   "import io,sys\nfrom PIL import Image\n"
                                   "im = Image.open(io.BytesIO(bytes.fromhex(sys.stdin.read())))\n"
                                   "print(im.mode, im.size[0], im.size[1], im.tobytes().hex())"},
                                  ToHex(png), output),
                  0);
        // The script prints the mode and bytes without converting the image, so "RGBA" shows how
        // the file itself is stored. For 1 x 1 the line is "RGBA 1 1 000000ff", as the first pixel
        // of Sample is opaque black.
        EXPECT_EQ(output, "RGBA " + std::to_string(w) + " " + std::to_string(h) + " " + ToHex(bitmap.rgba) + "\n");

        // And our own decoder gives the bitmap back.
        Bitmap back;
        ASSERT_TRUE(DecodeImage(png.data(), png.size(), back, error)) << error;
        EXPECT_EQ(back.width, w);
        EXPECT_EQ(back.height, h);
        EXPECT_EQ(back.rgba, bitmap.rgba);
    }
}

// A PNG signature and header chunk announcing the given size, and the start
// of an image data chunk (the size is taken as known once image data begins).
std::vector<std::uint8_t> PngHeaderOnly(std::uint32_t width, std::uint32_t height)
{
    // The chunk is collected from its type onwards because the PNG checksum covers type and data,
    // but not the length in front.
    std::vector<std::uint8_t> chunk = {'I', 'H', 'D', 'R'};
    // PNG numbers are big-endian: a width of 100000 becomes 00 01 86 A0.
    for (std::uint32_t v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8)
            chunk.push_back(std::uint8_t(v >> shift));
    chunk.insert(chunk.end(), {8, 6, 0, 0, 0}); // 8-bit RGBA, no interlace
    // CRC-32 computed bit by bit. 0u - (crc & 1) is all ones when the low bit is set and zero
    // otherwise, so the polynomial is applied without a branch. A correct checksum matters: with a
    // wrong one a decoder could refuse the file for that and not for its size.
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::uint8_t b : chunk) {
        crc ^= b;
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    crc ^= 0xFFFFFFFFu;
    // The last four bytes are the length of the header data: two sizes of 4 bytes and 5 single
    // bytes make 13.
    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13};
    png.insert(png.end(), chunk.begin(), chunk.end());
    for (int shift = 24; shift >= 0; shift -= 8)
        png.push_back(std::uint8_t(crc >> shift));
    // Announces 4096 bytes of image data, but only the two bytes of a zlib header follow.
    png.insert(png.end(), {0, 0, 0x10, 0, 'I', 'D', 'A', 'T', 0x78, 0x9C});
    return png;
}

// A 32-bit BMP file header announcing the given size, with no pixels.
std::vector<std::uint8_t> BmpHeaderOnly(std::int32_t width, std::int32_t height)
{
    std::vector<std::uint8_t> bmp = {'B', 'M'};
    // BMP numbers are little-endian, the reverse of the PNG helper above.
    auto put32 = [&bmp](std::uint32_t v) {
        for (int shift = 0; shift < 32; shift += 8)
            bmp.push_back(std::uint8_t(v >> shift));
    };
    auto put16 = [&bmp](std::uint16_t v) { bmp.insert(bmp.end(), {std::uint8_t(v), std::uint8_t(v >> 8)}); };
    // Multiplied in 64 bits: 30000 x 30000 x 4 is 3600000000, more than a signed 32-bit int can
    // hold.
    const std::uint64_t pixels = std::uint64_t(width) * std::uint64_t(height) * 4;
    put32(std::uint32_t(54 + pixels));
    put32(0);
    // Offset of the pixels: 14 bytes of file header and 40 of picture header. The next field is
    // the size of that second header.
    put32(54);
    put32(40);
    put32(std::uint32_t(width));
    put32(std::uint32_t(height));
    // One plane, then 32 bits per pixel, which is why the size above uses 4 bytes for each pixel.
    put16(1);
    put16(32);
    put32(0);
    put32(std::uint32_t(pixels));
    put32(2835);
    put32(2835);
    put32(0);
    put32(0);
    return bmp;
}

TEST(PlatformImage, RefusesAnnouncedSizeAboveTheCap)
{
    // Headers announcing pictures of several gigabytes: refused from the
    // header alone, before anything is allocated for the pixels.
    const std::vector<std::vector<std::uint8_t>> huge = {PngHeaderOnly(100000, 100000), PngHeaderOnly(1, 70000),
                                                         BmpHeaderOnly(30000, 30000)};
    // The 1 x 70000 picture has few pixels in total, so it is refused only if the cap applies to
    // each side and not just to the area.
    for (const auto& file : huge) {
        Bitmap bitmap;
        std::string error;
        EXPECT_FALSE(DecodeImage(file.data(), file.size(), bitmap, error));
        // No cap is passed here, so the 2048 in the message is the default one.
        EXPECT_NE(error.find("at most 2048 pixels"), std::string::npos) << error;
        EXPECT_EQ(bitmap.width, 0);
        EXPECT_TRUE(bitmap.rgba.empty());
    }

    // The cap is the caller's: a 40 x 40 picture passes at 40, not at 39.
    std::vector<std::uint8_t> png;
    std::string error;
    ASSERT_TRUE(EncodePng(Sample(40, 40), png, error)) << error;
    Bitmap bitmap;
    EXPECT_FALSE(DecodeImage(png.data(), png.size(), bitmap, error, 39));
    // The message has to name the size that was announced, not only the cap.
    EXPECT_NE(error.find("40 x 40"), std::string::npos) << error;
    EXPECT_TRUE(DecodeImage(png.data(), png.size(), bitmap, error, 40)) << error;
    EXPECT_EQ(bitmap.width, 40);
}

TEST(PlatformImage, RefusesDataThatIsNoPicture)
{
    std::vector<std::uint8_t> png;
    std::string error;
    ASSERT_TRUE(EncodePng(Sample(9, 9), png, error)) << error;
    const std::string text = "not an image at all";
    // The first row is an empty vector, whose data() may be null, so the decoder must check the
    // size before it reads. The later rows begin like real pictures and end too soon.
    const std::vector<std::vector<std::uint8_t>> bad = {
        {},
        std::vector<std::uint8_t>(text.begin(), text.end()),
        std::vector<std::uint8_t>(png.begin(), png.begin() + 40), // cut inside the image data
        std::vector<std::uint8_t>(png.begin(), png.begin() + png.size() / 2),
        PngHeaderOnly(9, 9), // headers and nothing more
        BmpHeaderOnly(9, 9),
    };
    for (size_t i = 0; i < bad.size(); ++i) {
        SCOPED_TRACE(i);
        Bitmap bitmap;
        // A width left over from earlier use must be reset as well, so that a failed decode never
        // looks like a picture.
        bitmap.width = 5;
        error.clear();
        EXPECT_FALSE(DecodeImage(bad[i].data(), bad[i].size(), bitmap, error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(bitmap.width, 0);
        EXPECT_TRUE(bitmap.rgba.empty());
    }
}

TEST(PlatformImage, EncodeRefusesInconsistentBitmaps)
{
    Bitmap zero;
    Bitmap shortPixels = Sample(4, 4);
    shortPixels.rgba.pop_back();
    Bitmap negative = Sample(2, 2);
    negative.height = -2;
    Bitmap wide;
    // The width is chosen for overflow: 2^30 pixels of 4 bytes are 2^32, which wraps to 0 in 32
    // bits and would then match the empty pixel vector. The other rows are a default bitmap, one
    // with 63 of its 64 bytes, and one with a negative height.
    wide.width = 1 << 30;
    wide.height = 1;
    for (const Bitmap* bitmap : {&zero, &shortPixels, &negative, &wide}) {
        // Starts with one byte, so the check below shows that a refusal clears the output.
        std::vector<std::uint8_t> out = {1};
        std::string error;
        EXPECT_FALSE(EncodePng(*bitmap, out, error));
        EXPECT_FALSE(error.empty());
        EXPECT_TRUE(out.empty());
    }
}

} // namespace
