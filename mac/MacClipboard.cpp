#include "MacClipboard.h"

#include <cstring>
#include <string>
#include <vector>

#include "MacStringUtil.h"
#include "ui/Pasteboard.h"

using platform::ui::Pasteboard;

namespace {

std::string TypeName(const char16_t* typeName)
{
    return toNSString(CStringW(typeName ? typeName : u""))->Utf8String();
}

} // namespace

void QvCopyTextToClipboard(platform::ui::Window*, const CStringW& text, signed char, int)
{
    Pasteboard& board = Pasteboard::General();
    board.DeclareTypes({platform::ui::kStringPboardType});
    board.SetString(toNSString(text)->Utf8String(), platform::ui::kStringPboardType);
}

bool QvSetDataToClipboard(platform::ui::Window*, const char16_t* typeName, const std::uint8_t* data, unsigned length)
{
    const std::string type = TypeName(typeName);
    if (type.empty() || (!data && length))
        return false;
    Pasteboard& board = Pasteboard::General();
    board.AddTypes({type});
    return board.SetData(std::vector<std::uint8_t>(data, data + length), type);
}

bool QvGetDataFromClipboard(platform::ui::Window*, const char16_t* typeName, ZOT::CZotArray<std::uint8_t>& out)
{
    out.RemoveAll();
    const std::string type = TypeName(typeName);
    Pasteboard& board = Pasteboard::General();
    if (type.empty() || !board.AvailableTypeFromArray({type}))
        return false;
    const std::optional<std::vector<std::uint8_t>> data = board.DataForType(type);
    if (!data || data->empty())
        return false;
    if (!out.SetSize(data->size()))
        return false;
    std::memcpy(out.GetData(), data->data(), data->size());
    return true;
}
