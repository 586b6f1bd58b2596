#pragma once
// The picture kept with a login, as a byte record laid out like the two
// bitmaps of a Windows icon: a 40-byte bitmap information header, an 8-byte
// palette and a one-bit transparency mask (1 = transparent), then a second
// header and 32-bit colour pixels (blue, green, red, alpha, colours
// premultiplied by alpha). Both bitmaps store the bottom row first and rows
// of whole 32-bit words. Integers are little-endian; the record starts with
// two zero bytes.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "image/Image.h"
#include "zot-list.h"

/** The largest width or height a login's picture may have. */
constexpr int kPasscardIconMaxSide = 256;

/**
 * Writes the record of a picture.
 * @return false, with icon unchanged, when the bitmap is not valid or larger
 *         than kPasscardIconMaxSide on a side (callers then show the built-in
 *         login picture)
 */
bool QvConvertHICONToPasscardIcon(const platform::Bitmap& image, ZOT::CZotArray<unsigned char>& icon);

/**
 * Reads a record back into an upright picture. Every size in the record is
 * checked against the others and against the bytes present; a record that
 * disagrees with itself, or is cut short, gives no picture. A record whose
 * colour pixels all have alpha 0 (stored without alpha) reads as opaque
 * wherever its mask is clear. A record without colour bitmap reads as a
 * black silhouette of its mask.
 */
std::optional<platform::Bitmap> QvConvertPasscardIconToHICON(const void* data, std::size_t size);
std::optional<platform::Bitmap> QvConvertPasscardIconToHICON(const ZOT::CZotArray<unsigned char>& icon);
