// Feeds arbitrary bytes to the login icon record reader. Checks: nothing
// crashes or reads past the input (the sanitizer watches); an accepted
// record gives a picture whose sizes agree with its pixels and stay within
// the largest login picture; that picture writes a record that reads back
// with the same alpha and the same premultiplied colours.
#include "QvPasscardIcon.h"

#include <cstdint>
#include <cstdlib>

namespace {

void Check(bool ok)
{
    if (!ok)
        abort();
}

std::vector<std::uint8_t> Premultiplied(const platform::Bitmap& image)
{
    std::vector<std::uint8_t> out = image.rgba;
    for (size_t i = 0; i < out.size(); i += 4)
        for (size_t c = 0; c < 3; ++c)
            out[i + c] = std::uint8_t((out[i + c] * out[i + 3] + 127) / 255);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::optional<platform::Bitmap> image = QvConvertPasscardIconToHICON(data, size);
    if (!image)
        return 0;
    Check(image->IsValid());
    Check(image->width <= kPasscardIconMaxSide && image->height <= kPasscardIconMaxSide);

    ZOT::CZotArray<unsigned char> record;
    Check(QvConvertHICONToPasscardIcon(*image, record));
    const std::optional<platform::Bitmap> again = QvConvertPasscardIconToHICON(record);
    Check(again.has_value());
    Check(again->width == image->width && again->height == image->height);
    Check(Premultiplied(*again) == Premultiplied(*image));
    return 0;
}
