// Feeds arbitrary text to the reader of the fill-and-submit arguments a page
// script sends back; whatever it accepts must write and read again.
#include "FFIdentity.h"
#include "FFSettings.h"
#include "QvPageScriptJSON.h"
#include "zot-utf.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const CStringW text = QvUtf8ToUnicode(std::string(reinterpret_cast<const char*>(data), size).c_str());
    CPasscard login;
    CIdentity identity;
    QvFormFillSubmitArgs args;
    args.m_pPasscard = &login;
    args.m_pIdentity = &identity;
    if (QvCreateFormFillSubmitArgsFromJSON(text, args)) {
        const CStringW again = QvMakeFormFillSubmitArgsJSON(args);
        CPasscard login2;
        QvFormFillSubmitArgs back;
        back.m_pPasscard = args.m_pPasscard ? &login2 : nullptr;
        if (!QvCreateFormFillSubmitArgsFromJSON(again, back))
            abort();
    }
    return 0;
}
