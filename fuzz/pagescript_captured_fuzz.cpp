// Feeds arbitrary text to the reader of a captured form (a page script's
// report of a submitted form, icon bytes included).
#include "FFSettings.h"
#include "QvPageScriptJSON.h"
#include "zot-utf.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const CStringW text = QvUtf8ToUnicode(std::string(reinterpret_cast<const char*>(data), size).c_str());
    CPasscard login;
    bool forced = false, press = false;
    CStringW navigated, title, icon;
    QvCreateFillerDataFromJSON(text, login, forced, press, navigated, title, icon, nullptr);
    return 0;
}
