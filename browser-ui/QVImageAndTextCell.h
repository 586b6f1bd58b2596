#pragma once
// The folder chooser's outline cell: the desktop's folder icon, 16 x 16,
// before each folder's name. The icon is made once, on first use, and every
// copy of the cell shares it.

#include <memory>

#include "ui/Cell.h"

class QVImageAndTextCell final : public platform::ui::ImageTextCell
{
public:
    QVImageAndTextCell();
    std::shared_ptr<platform::ui::TextFieldCell> Copy() const override
    {
        return std::make_shared<QVImageAndTextCell>(*this);
    }

    /** The folder icon: the icon theme's "folder" at 16 x 16, or a drawn folder when no theme has one. */
    static std::shared_ptr<platform::ui::Image> folderIcon();
};
