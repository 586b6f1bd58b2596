#pragma once
// The picture kept with a login, as a byte record laid out like the two
// bitmaps of a Windows icon: a 40-byte bitmap information header, an 8-byte
// palette and a one-bit transparency mask (1 = transparent), then a second
// header and 32-bit colour pixels (blue, green, red, alpha, colours
// premultiplied by alpha). Both bitmaps store the bottom row first and rows
// of whole 32-bit words. Integers are little-endian; the record starts with
// two zero bytes.
//
// Also the programs' numbered images as the data model takes them (the item
// icon of a login without a picture) and an image's PNG bytes.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "image/Image.h"
#include "zot-list.h"
#include "zot-ui-image.h"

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

// ---- numbered images and PNG bytes --------------------------------------------------------

/** A source of the programs' numbered images: the image of id, null when it has none. */
using PFQvIconImageLoader = ZotNSImage (*)(unsigned id);

/**
 * Installs where QvLoadIconImage takes numbered images from: the programs'
 * start installs their resource manager, which makes each image once and
 * keeps it. Until then, or after null, each load makes the toolkit's image
 * of the id anew.
 */
void QvSetIconImageLoader(PFQvIconImageLoader loader);
/** The numbered image of id (QvSetIconImageLoader); null when there is none. */
ZotNSImage QvLoadIconImage(unsigned id);

/**
 * The image as PNG bytes: its pixels, or its drawing rendered into pixels
 * of its size (no display is needed). bytes is resized to the data.
 * @return false, bytes unchanged, for no image or one that cannot be drawn
 */
bool ZotGetIconBytesFromHICON(const ZotNSImage& image, ZOT::CZotArray<unsigned char>& bytes);
