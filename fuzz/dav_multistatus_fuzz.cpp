// Feeds arbitrary bytes to the WebDAV multi-status parser as a reply to a
// listing of "/dav/list/". Checks: nothing crashes, overruns or recurses
// without bound (the sanitizer watches); a reply that parses gives entries
// whose kind is exactly one of file and folder, never a link;
// and the same parser object parses its next reply as a fresh one would
// (its handlers survive the reset).
#include "XwDavFileSys.h"

#include <cstdint>
#include <cstdlib>

namespace {

void Check(bool ok)
{
    if (!ok)
        abort();
}

CStringW Names(const ZOT::CZotList<CFileInfo>& list)
{
    CStringW out;
    for (POSITION pos = list.GetHeadPosition(); pos;) {
        const CFileInfo& info = list.GetNext(pos);
        Check(info.m_bFile != info.m_bFolder);
        Check(!info.m_bLink);
        out += info.m_sName + u"|";
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const CStringA body(reinterpret_cast<const char*>(data), int(size));
    static CDavXmlParser reused;
    CDavXmlParser fresh;
    ZOT::CZotList<CFileInfo> a;
    ZOT::CZotList<CFileInfo> b;
    ZotTermErr err;
    CStringW errText;
    const bool okA = reused.ParseResponse(body, a, "127.0.0.1", "/dav/list/", true, nullptr, err, errText);
    const bool okB = fresh.ParseResponse(body, b, "127.0.0.1", "/dav/list/", true, nullptr, err, errText);
    Check(okA == okB);
    if (okA)
        Check(Names(a) == Names(b));
    return 0;
}
