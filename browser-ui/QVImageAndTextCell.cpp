#include "QVImageAndTextCell.h"

#include <cstdint>
#include <string>
#include <vector>

#include "image/IconTheme.h"
#include "ui/Graphics.h"

namespace {

constexpr int kIconSize = 16;

/** A plain manila folder with a tab, for desktops without an icon theme. */
std::shared_ptr<platform::ui::Image> DrawnFolder()
{
    std::vector<std::uint8_t> pixels;
    pixels.reserve(kIconSize * kIconSize * 4);
    for (int y = 0; y < kIconSize; ++y)
        for (int x = 0; x < kIconSize; ++x) {
            const bool tab = y >= 2 && y < 4 && x >= 1 && x < 7;
            const bool body = y >= 4 && y < 14 && x >= 1 && x < 15;
            const bool edge = body && (y == 4 || y == 13 || x == 1 || x == 14);
            if (edge)
                pixels.insert(pixels.end(), {176, 132, 44, 255});
            else if (body || tab)
                pixels.insert(pixels.end(), {240, 200, 96, 255});
            else
                pixels.insert(pixels.end(), {0, 0, 0, 0});
        }
    return std::make_shared<platform::ui::Image>(kIconSize, kIconSize, std::move(pixels));
}

} // namespace

std::shared_ptr<platform::ui::Image> QVImageAndTextCell::folderIcon()
{
    // Kept for the life of the process: the windows that draw it may outlive static destruction.
    static const std::shared_ptr<platform::ui::Image>& icon = *new std::shared_ptr<platform::ui::Image>([] {
        std::string path;
        std::string error;
        std::shared_ptr<platform::ui::Image> themed;
        if (platform::FindThemeIcon("folder", false, kIconSize, path))
            themed = platform::ui::Image::FromFile(path, error);
        if (themed)
            themed->SetSize({double(kIconSize), double(kIconSize)});
        return themed ? themed : DrawnFolder();
    }());
    return icon;
}

QVImageAndTextCell::QVImageAndTextCell()
{
    SetImage(folderIcon());
}
