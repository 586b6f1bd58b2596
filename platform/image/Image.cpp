#include "image/Image.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

namespace platform {
namespace {

struct GObjectUnref
{
    void operator()(gpointer object) const
    {
        if (object)
            g_object_unref(object);
    }
};
using LoaderPtr = std::unique_ptr<GdkPixbufLoader, GObjectUnref>;
using PixbufPtr = std::unique_ptr<GdkPixbuf, GObjectUnref>;

struct ErrorHolder
{
    GError* error = nullptr;
    ~ErrorHolder()
    {
        if (error)
            g_error_free(error);
    }
    std::string Message() const { return error && error->message ? error->message : "unknown error"; }
};

struct SizeGuard
{
    int maxSide = 0;
    int width = 0;
    int height = 0;
    bool refused = false;
    std::vector<bool> rowsDecoded; // rows the loader reported as decoded
};

void OnSizePrepared(GdkPixbufLoader* loader, gint width, gint height, gpointer data)
{
    auto* guard = static_cast<SizeGuard*>(data);
    guard->width = width;
    guard->height = height;
    if (width <= 0 || height <= 0 || width > guard->maxSide || height > guard->maxSide) {
        guard->refused = true;
        // A zero size tells the format's loader to stop before it allocates
        // the pixels; the announced size is all that was read.
        gdk_pixbuf_loader_set_size(loader, 0, 0);
        return;
    }
    guard->rowsDecoded.assign(std::size_t(height), false);
}

void OnAreaUpdated(GdkPixbufLoader*, gint, gint y, gint, gint height, gpointer data)
{
    auto* guard = static_cast<SizeGuard*>(data);
    const std::size_t rows = guard->rowsDecoded.size();
    for (std::size_t row = std::size_t(std::max(y, 0)); row < rows && row < std::size_t(std::max(y + height, 0)); ++row)
        guard->rowsDecoded[row] = true;
}

// The loaders of these formats hand out a partly decoded picture when the
// data ends early, and report every row they decode; a picture with rows
// never reported is a truncated file. (Animations and icons report other
// areas, and their loaders fail on short data themselves.)
bool ReportsEveryRow(GdkPixbufLoader* loader)
{
    GdkPixbufFormat* format = gdk_pixbuf_loader_get_format(loader);
    if (format == nullptr)
        return false;
    gchar* name = gdk_pixbuf_format_get_name(format);
    const std::string text = name ? name : "";
    g_free(name);
    return text == "png" || text == "jpeg" || text == "bmp";
}

std::string SizeText(int width, int height)
{
    return std::to_string(width) + " x " + std::to_string(height);
}

// Icon files hold several pictures, each a bitmap or a whole PNG file. The
// icon loader reads only the bitmaps, so when the best picture of an icon
// file is a PNG, that PNG is decoded on its own. The best picture is the
// largest, then the deepest. Returns false when the data is no icon file or
// its best picture is a bitmap.
bool FindIconPng(const std::uint8_t* data, std::size_t size, std::size_t& offset, std::size_t& length)
{
    auto u16 = [data](std::size_t at) { return unsigned(data[at]) | unsigned(data[at + 1]) << 8; };
    auto u32 = [data](std::size_t at) {
        return std::uint32_t(data[at]) | std::uint32_t(data[at + 1]) << 8 | std::uint32_t(data[at + 2]) << 16 |
               std::uint32_t(data[at + 3]) << 24;
    };
    if (size < 6 || u16(0) != 0 || (u16(2) != 1 && u16(2) != 2))
        return false;
    const std::size_t count = u16(4);
    if (count == 0 || size < 6 + count * 16)
        return false;
    std::uint64_t bestScore = 0;
    std::size_t best = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t entry = 6 + i * 16;
        const std::uint64_t width = data[entry] ? data[entry] : 256;
        const std::uint64_t height = data[entry + 1] ? data[entry + 1] : 256;
        const std::uint64_t score = (width * height) << 16 | u16(entry + 6);
        if (score > bestScore) {
            bestScore = score;
            best = entry;
        }
    }
    static const std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    length = u32(best + 8);
    offset = u32(best + 12);
    return offset <= size && length <= size - offset && length >= sizeof kPngSignature &&
           std::memcmp(data + offset, kPngSignature, sizeof kPngSignature) == 0;
}

// Feeding the loader in pieces lets a refused size stop the feeding early.
constexpr std::size_t kFeedChunk = 64 * 1024;

} // namespace

bool Bitmap::IsValid() const
{
    if (width <= 0 || height <= 0 || width > INT_MAX / 4)
        return false;
    const std::uint64_t bytes = std::uint64_t(width) * std::uint64_t(height) * 4;
    return bytes == rgba.size();
}

bool DecodeImage(const void* data, std::size_t size, Bitmap& out, std::string& error, int maxSide)
{
    out = Bitmap();
    error.clear();
    if (data == nullptr || size == 0) {
        error = "the image data is empty";
        return false;
    }
    if (maxSide < 1) {
        error = "the largest accepted picture size is not positive";
        return false;
    }

    std::size_t pngOffset = 0, pngLength = 0;
    if (FindIconPng(static_cast<const std::uint8_t*>(data), size, pngOffset, pngLength))
        return DecodeImage(static_cast<const std::uint8_t*>(data) + pngOffset, pngLength, out, error, maxSide);

    LoaderPtr loader(gdk_pixbuf_loader_new());
    SizeGuard guard;
    guard.maxSide = maxSide;
    g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(OnSizePrepared), &guard);
    g_signal_connect(loader.get(), "area-updated", G_CALLBACK(OnAreaUpdated), &guard);

    ErrorHolder writeError;
    const auto* bytes = static_cast<const guchar*>(data);
    bool written = true;
    for (std::size_t offset = 0; offset < size && written && !guard.refused;) {
        const std::size_t piece = std::min(kFeedChunk, size - offset);
        written = gdk_pixbuf_loader_write(loader.get(), bytes + offset, piece, &writeError.error);
        offset += piece;
    }
    // The loader is always closed, also after a failure, so that it lets go
    // of the format's state; a failure already reported is not asked again.
    ErrorHolder closeError;
    const bool closed = gdk_pixbuf_loader_close(loader.get(), written ? &closeError.error : nullptr);

    if (guard.refused) {
        error = "the picture is " + SizeText(guard.width, guard.height) + " pixels; at most " +
                std::to_string(maxSide) + " pixels on a side are accepted";
        return false;
    }
    if (!written) {
        error = "the image data cannot be decoded: " + writeError.Message();
        return false;
    }
    if (!closed) {
        error = "the image data cannot be decoded: " + closeError.Message();
        return false;
    }
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get()); // owned by the loader
    if (pixbuf == nullptr) {
        error = "the image data holds no picture";
        return false;
    }

    const int width = gdk_pixbuf_get_width(pixbuf);
    const int height = gdk_pixbuf_get_height(pixbuf);
    // Loaders that cannot read in pieces announce their size only once the
    // whole picture is decoded; the cap still holds for what they return.
    if (width <= 0 || height <= 0 || width > maxSide || height > maxSide) {
        error = "the picture is " + SizeText(width, height) + " pixels; at most " + std::to_string(maxSide) +
                " pixels on a side are accepted";
        return false;
    }
    if (ReportsEveryRow(loader.get()) &&
        (guard.rowsDecoded.size() != std::size_t(height) ||
         std::find(guard.rowsDecoded.begin(), guard.rowsDecoded.end(), false) != guard.rowsDecoded.end())) {
        error = "the image data ends before the whole picture is decoded";
        return false;
    }
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const bool hasAlpha = gdk_pixbuf_get_has_alpha(pixbuf);
    if (gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 ||
        channels != (hasAlpha ? 4 : 3)) {
        error = "the decoded picture has a pixel layout that is not 8-bit RGB";
        return false;
    }

    const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
    const std::size_t stride = std::size_t(gdk_pixbuf_get_rowstride(pixbuf));
    Bitmap bitmap;
    bitmap.width = width;
    bitmap.height = height;
    bitmap.rgba.resize(std::size_t(width) * std::size_t(height) * 4);
    std::uint8_t* dst = bitmap.rgba.data();
    for (int y = 0; y < height; ++y) {
        const guint8* src = pixels + std::size_t(y) * stride;
        if (hasAlpha) {
            std::memcpy(dst, src, std::size_t(width) * 4);
            dst += std::size_t(width) * 4;
            continue;
        }
        for (int x = 0; x < width; ++x, src += 3, dst += 4) {
            dst[0] = src[0];
            dst[1] = src[1];
            dst[2] = src[2];
            dst[3] = 0xFF;
        }
    }
    out = std::move(bitmap);
    return true;
}

bool EncodePng(const Bitmap& bitmap, std::vector<std::uint8_t>& out, std::string& error)
{
    out.clear();
    error.clear();
    if (!bitmap.IsValid()) {
        error = "the bitmap's size (" + SizeText(bitmap.width, bitmap.height) + ") does not agree with its " +
                std::to_string(bitmap.rgba.size()) + " pixel bytes";
        return false;
    }
    GBytes* data = g_bytes_new_static(bitmap.rgba.data(), bitmap.rgba.size());
    PixbufPtr pixbuf(gdk_pixbuf_new_from_bytes(data, GDK_COLORSPACE_RGB, TRUE, 8, bitmap.width, bitmap.height,
                                               bitmap.width * 4));
    g_bytes_unref(data);
    if (!pixbuf) {
        error = "the bitmap cannot be handed to the PNG encoder";
        return false;
    }
    gchar* buffer = nullptr;
    gsize length = 0;
    ErrorHolder saveError;
    if (!gdk_pixbuf_save_to_buffer(pixbuf.get(), &buffer, &length, "png", &saveError.error, nullptr)) {
        error = "the PNG encoder failed: " + saveError.Message();
        return false;
    }
    out.assign(reinterpret_cast<const std::uint8_t*>(buffer), reinterpret_cast<const std::uint8_t*>(buffer) + length);
    g_free(buffer);
    return true;
}

} // namespace platform
