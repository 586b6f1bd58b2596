#pragma once
// Decoding image files into a plain RGBA bitmap and encoding a bitmap as PNG.
// Pictures come from outside (site icons, imported files), so the decoder
// refuses a picture whose announced size is above a cap before it allocates
// its pixels.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

/** The largest width or height DecodeImage accepts unless told otherwise. */
constexpr int kImageMaxSide = 2048;

/**
 * A picture as pixels: rows top first, 4 bytes per pixel in the order red,
 * green, blue, alpha, alpha straight (colours not multiplied by it).
 * A valid bitmap has width and height above 0 and width * height * 4 bytes.
 */
struct Bitmap
{
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;

    /** Whether the sizes are positive and agree with the pixel bytes. */
    bool IsValid() const;
};

/**
 * Decodes the first picture of an image file held in memory; any format the
 * installed image loaders read (PNG, ICO, GIF, JPEG, BMP, ...). The format
 * is recognised from the bytes. A picture whose announced width or height is
 * above maxSide is refused before its pixels are decoded.
 * @return false with error saying why (out is then empty)
 */
bool DecodeImage(const void* data, std::size_t size, Bitmap& out, std::string& error,
                 int maxSide = kImageMaxSide);

/**
 * Encodes a bitmap as a PNG file with an alpha channel.
 * @return false with error saying why when the bitmap is not valid or the
 *         encoder fails (out is then empty)
 */
bool EncodePng(const Bitmap& bitmap, std::vector<std::uint8_t>& out, std::string& error);

} // namespace platform
