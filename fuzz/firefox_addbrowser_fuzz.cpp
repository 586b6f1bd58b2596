// The Firefox add-on's "AddBrowser" report: a JSON text that names a tab and
// its window, passed as a string record to the exported dispatcher.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "JSVariant.h"
#include "QvFirefoxPlugin.h"

namespace {

bool Addon(int, CJSVariant*, CJSVariant*)
{
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The text arrives as UTF-16 units, whatever they hold, ending in a NUL.
    std::vector<char16_t> text(size / 2 + 1, 0);
    std::memcpy(text.data(), data, size / 2 * 2);
    for (char16_t& unit : text)
        if (unit == 0)
            unit = u' ';
    text.back() = 0;

    CJSVariant args[3];
    args[0].SetStrCopy(u"AddBrowser");
    args[1].m_type = CJSVariant::enSTR;
    args[1].m_str = text.data();
    args[2].m_type = CJSVariant::enCALLBACK;
    args[2].m_ptr = reinterpret_cast<void*>(&Addon);
    CJSVariant result;
    qv(3, args, &result);
    qv(0, nullptr, &result);
    args[0].Free();
    return 0;
}
