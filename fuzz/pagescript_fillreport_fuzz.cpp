// Feeds arbitrary text to the reader of the page script's filler report,
// with and without fill arguments to add the filled names to.
#include "QvPageScriptJSON.h"
#include "zot-utf.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const CStringW text = QvUtf8ToUnicode(std::string(reinterpret_cast<const char*>(data), size).c_str());
    CFormFillerData plain;
    QvParseFillerDataJSON(text, plain);
    QvFormFillSubmitArgs args;
    CFormFillerData withArgs;
    withArgs.m_pFillArgs = &args;
    QvParseFillerDataJSON(text, withArgs);
    return 0;
}
