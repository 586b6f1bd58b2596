#include "QvPasscardIcon.h"

#include "zot-stream.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kHeaderSize = 40;

// Bytes of one row of a one-bit mask: whole 32-bit words.
std::size_t MaskRowBytes(std::size_t width)
{
    return (width + 31) / 32 * 4;
}

struct BitmapHeader
{
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint16_t planes = 0;
    std::uint16_t bitCount = 0;
    std::uint32_t compression = 0;
    std::uint32_t imageSize = 0;
    std::uint32_t coloursUsed = 0;
};

std::uint32_t Get32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

std::uint16_t Get16(const std::uint8_t* p)
{
    return std::uint16_t(p[0] | p[1] << 8);
}

void Put32(std::uint8_t* p, std::uint32_t v)
{
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
    p[2] = std::uint8_t(v >> 16);
    p[3] = std::uint8_t(v >> 24);
}

// The header size field followed by the header itself.
std::vector<std::uint8_t> SizedHeader(std::int32_t width, std::int32_t height, std::uint16_t bitCount,
                                      std::uint32_t imageSize)
{
    std::vector<std::uint8_t> bytes(4 + kHeaderSize, 0);
    Put32(&bytes[0], kHeaderSize);
    Put32(&bytes[4], kHeaderSize);
    Put32(&bytes[8], std::uint32_t(width));
    Put32(&bytes[12], std::uint32_t(height));
    bytes[16] = 1; // planes
    bytes[18] = std::uint8_t(bitCount);
    Put32(&bytes[24], imageSize);
    return bytes;
}

// The palette that follows a header, as bitmap readers size it.
std::uint64_t PaletteSize(const BitmapHeader& header)
{
    const std::uint64_t used = header.coloursUsed;
    if (header.compression == 3)
        return 12 + 4 * used;
    if (header.compression != 0 || used != 0 || header.bitCount > 8)
        return 4 * used;
    return std::uint64_t(4) << header.bitCount;
}

// Reads the record front to back; every take is checked against what is left.
class RecordReader
{
public:
    RecordReader(const std::uint8_t* data, std::size_t size) : m_data(data), m_left(size) {}

    std::size_t Left() const { return m_left; }

    const std::uint8_t* Take(std::uint64_t count)
    {
        if (count > m_left)
            return nullptr;
        const std::uint8_t* start = m_data;
        m_data += count;
        m_left -= std::size_t(count);
        return start;
    }

    bool Take32(std::uint32_t& value)
    {
        const std::uint8_t* p = Take(4);
        if (p)
            value = Get32(p);
        return p != nullptr;
    }

    // A header of the size given in front of it: at least 40 bytes (longer
    // headers carry fields this record does not use) and no more than the
    // bytes present.
    bool TakeHeader(std::uint32_t size, BitmapHeader& header)
    {
        if (size < kHeaderSize)
            return false;
        const std::uint8_t* p = Take(size);
        if (!p)
            return false;
        header.width = std::int32_t(Get32(p + 4));
        header.height = std::int32_t(Get32(p + 8));
        header.planes = Get16(p + 12);
        header.bitCount = Get16(p + 14);
        header.compression = Get32(p + 16);
        header.imageSize = Get32(p + 20);
        header.coloursUsed = Get32(p + 32);
        return true;
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_left;
};

std::uint8_t Premultiply(std::uint8_t colour, std::uint8_t alpha)
{
    return std::uint8_t((unsigned(colour) * alpha + 127) / 255);
}

std::uint8_t Unpremultiply(std::uint8_t colour, std::uint8_t alpha)
{
    const unsigned straight = (unsigned(colour) * 255 + alpha / 2) / alpha;
    return std::uint8_t(straight > 255 ? 255 : straight);
}

} // namespace

bool QvConvertHICONToPasscardIcon(const platform::Bitmap& image, ZOT::CZotArray<unsigned char>& icon)
{
    // The reader takes nothing larger, so neither is anything larger written.
    if (!image.IsValid() || image.width > kPasscardIconMaxSide || image.height > kPasscardIconMaxSide)
        return false;
    const std::size_t width = std::size_t(image.width);
    const std::size_t height = std::size_t(image.height);
    const std::size_t maskRow = MaskRowBytes(width);
    const std::size_t maskSize = height * maskRow;
    const std::size_t colourSize = height * width * 4;

    // Both bitmaps are stored bottom row first; colours are premultiplied.
    std::vector<std::uint8_t> mask(maskSize, 0xFF);
    std::vector<std::uint8_t> colour(colourSize);
    for (std::size_t row = 0; row < height; ++row) {
        const std::uint8_t* src = image.rgba.data() + (height - 1 - row) * width * 4;
        std::uint8_t* dst = colour.data() + row * width * 4;
        for (std::size_t x = 0; x < width; ++x, src += 4, dst += 4) {
            const std::uint8_t alpha = src[3];
            dst[0] = Premultiply(src[2], alpha);
            dst[1] = Premultiply(src[1], alpha);
            dst[2] = Premultiply(src[0], alpha);
            dst[3] = alpha;
            if (alpha != 0)
                mask[row * maskRow + x / 8] &= std::uint8_t(~(0x80u >> (x % 8)));
        }
    }

    const std::uint8_t markers[2] = {0, 0};
    const std::uint8_t maskPalette[8] = {};
    const std::vector<std::uint8_t> maskHeader =
        SizedHeader(image.width, image.height, 1, std::uint32_t(maskSize));
    const std::vector<std::uint8_t> colourHeader =
        SizedHeader(image.width, image.height, 32, std::uint32_t(colourSize));

    CZotMemoryStream stream;
    stream.OpenMemToWrite(4096);
    CStringW error;
    const bool written = stream.Write(markers, sizeof markers, error) &&
                         stream.Write(maskHeader.data(), maskHeader.size(), error) &&
                         stream.Write(maskPalette, sizeof maskPalette, error) &&
                         stream.Write(mask.data(), mask.size(), error) &&
                         stream.Write(colourHeader.data(), colourHeader.size(), error) &&
                         stream.Write(colour.data(), colour.size(), error);
    const long length = stream.GetLength();
    if (!written || length < 0)
        return false;
    ZOT::CZotArray<unsigned char> record;
    if (!record.SetCount(std::size_t(length)))
        return false;
    std::memcpy(record.GetData(), stream.GetData(), std::size_t(length));
    icon = std::move(record);
    return true;
}

std::optional<platform::Bitmap> QvConvertPasscardIconToHICON(const void* data, std::size_t size)
{
    if (data == nullptr)
        return std::nullopt;
    RecordReader reader(static_cast<const std::uint8_t*>(data), size);
    const std::uint8_t* markers = reader.Take(2);
    if (!markers || markers[0] != 0 || markers[1] != 0)
        return std::nullopt;

    // The mask: a positive size of at most the largest picture, one bit per
    // pixel, and exactly the bytes of its rows.
    std::uint32_t headerSize = 0;
    BitmapHeader maskHeader;
    if (!reader.Take32(headerSize) || !reader.TakeHeader(headerSize, maskHeader))
        return std::nullopt;
    if (maskHeader.width < 1 || maskHeader.width > kPasscardIconMaxSide || maskHeader.height < 1 ||
        maskHeader.height > kPasscardIconMaxSide || maskHeader.bitCount != 1)
        return std::nullopt;
    const std::size_t width = std::size_t(maskHeader.width);
    const std::size_t height = std::size_t(maskHeader.height);
    const std::size_t maskRow = MaskRowBytes(width);
    if (maskHeader.imageSize != height * maskRow || !reader.Take(PaletteSize(maskHeader)))
        return std::nullopt;
    const std::uint8_t* mask = reader.Take(maskHeader.imageSize);
    if (!mask)
        return std::nullopt;

    // The colour bitmap: the mask's size, 32 bits per pixel, exactly its rows.
    if (!reader.Take32(headerSize))
        return std::nullopt;
    const std::uint8_t* colour = nullptr;
    if (headerSize != 0) {
        BitmapHeader colourHeader;
        if (!reader.TakeHeader(headerSize, colourHeader))
            return std::nullopt;
        // The height's sign does not change the row order here; the
        // magnitude of the most negative height does not exist.
        const std::int64_t colourHeight = colourHeader.height < 0 ? -std::int64_t(colourHeader.height)
                                                                  : std::int64_t(colourHeader.height);
        if (colourHeader.width != maskHeader.width || colourHeight != maskHeader.height ||
            colourHeader.bitCount != 32 || colourHeader.imageSize != height * width * 4 ||
            !reader.Take(PaletteSize(colourHeader)))
            return std::nullopt;
        colour = reader.Take(colourHeader.imageSize);
        if (!colour)
            return std::nullopt;
    }

    platform::Bitmap image;
    image.width = maskHeader.width;
    image.height = maskHeader.height;
    image.rgba.assign(width * height * 4, 0);
    for (std::size_t y = 0; y < height; ++y) {
        const std::size_t row = height - 1 - y; // stored bottom row first
        std::uint8_t* dst = image.rgba.data() + y * width * 4;
        for (std::size_t x = 0; x < width; ++x, dst += 4) {
            if (mask[row * maskRow + x / 8] & (0x80u >> (x % 8)))
                continue; // transparent
            if (!colour) {
                dst[3] = 0xFF;
                continue;
            }
            const std::uint8_t* src = colour + (row * width + x) * 4;
            // A picture stored without alpha is opaque where its mask is clear.
            const std::uint8_t alpha = src[3] ? src[3] : 0xFF;
            dst[0] = Unpremultiply(src[2], alpha);
            dst[1] = Unpremultiply(src[1], alpha);
            dst[2] = Unpremultiply(src[0], alpha);
            dst[3] = alpha;
        }
    }
    return image;
}

std::optional<platform::Bitmap> QvConvertPasscardIconToHICON(const ZOT::CZotArray<unsigned char>& icon)
{
    return QvConvertPasscardIconToHICON(icon.GetData(), icon.GetCount());
}

// ---- numbered images and PNG bytes --------------------------------------------------------

namespace {

PFQvIconImageLoader g_pfnIconImageLoader = nullptr;

} // namespace

void QvSetIconImageLoader(PFQvIconImageLoader loader)
{
    g_pfnIconImageLoader = loader;
}

ZotNSImage QvLoadIconImage(unsigned id)
{
    if (g_pfnIconImageLoader != nullptr)
        return g_pfnIconImageLoader(id);
    return CZotUIImage(id).GetImage();
}

bool ZotGetIconBytesFromHICON(const ZotNSImage& image, ZOT::CZotArray<unsigned char>& bytes)
{
    if (!image)
        return false;
    std::vector<std::uint8_t> png;
    std::string error;
    if (!image->PngData(png, error))
        return false;
    bytes.SetSize(png.size());
    for (std::size_t i = 0; i < png.size(); ++i)
        bytes[i] = png[i];
    return true;
}
