// Feeds arbitrary "set-cookie" values to the cookie parser, and arbitrary
// bytes to the jar's tagged-text reader. Each line is one raw value.
// Checks: nothing crashes or overruns (the sanitizer watches); every cookie
// is stored under its name; the "Cookie:" line is one line; a parsed jar
// survives its tagged-text form; a reader failure is kind 6 with a message.
#include "zot-cookie.h"
#include "FuzzZotStream.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void Check(bool ok)
{
    if (!ok)
        abort();
}

using kvfuzz::BytesStream;

void CheckJar(const CZotHttpCookies& jar)
{
    POSITION pos = jar.m_map.GetStartPosition();
    while (pos) {
        const auto* pair = jar.m_map.GetNext(pos);
        Check(pair->m_key == pair->m_value.m_sNameA);
    }
}

bool SameJar(const CZotHttpCookies& a, const CZotHttpCookies& b)
{
    if (a.m_map.GetCount() != b.m_map.GetCount())
        return false;
    POSITION pos = a.m_map.GetStartPosition();
    while (pos) {
        const auto* pair = a.m_map.GetNext(pos);
        const auto* other = b.m_map.Lookup(pair->m_key);
        if (!other)
            return false;
        const CZotHttpCookie& x = pair->m_value;
        const CZotHttpCookie& y = other->m_value;
        if (!(x.m_sNameA == y.m_sNameA && x.m_sValueA == y.m_sValueA && x.m_sPathA == y.m_sPathA &&
              x.m_sDomainA == y.m_sDomainA))
            return false;
    }
    return true;
}

void ParseValues(const std::string& input)
{
    CZotHttpCookies response;
    size_t at = 0;
    while (at <= input.size()) {
        size_t end = input.find('\n', at);
        if (end == std::string::npos)
            end = input.size();
        response.m_lines.AddTail(CStringA(input.data() + at, int(end - at)));
        at = end + 1;
    }

    CStringA domain;
    ZotParseCookies(response, domain);
    CheckJar(response);

    CZotHttpCookies connection;
    bool changed = false;
    ZotAddCookies(connection, response, changed);
    Check(!changed); // nothing was held before
    ZotAddCookies(connection, response, changed);
    Check(!changed); // the same values again
    CheckJar(connection);

    CStringA header;
    ZotAddCookiesToClientHeader(connection, header);
    if (!header.IsEmpty()) {
        const int n = header.GetLength();
        Check(header.Find("Cookie: ") == 0 && header.Find('\r') == n - 2 && header.Find('\n') == n - 1);
        for (int i = 0; i < n; ++i)
            Check(header[i] != 0);
    }

    BytesStream out;
    ZotTermErr err;
    CStringW text;
    Check(out.Open(false, err, text) && response.PutTic(out, err, text));
    BytesStream in(out.m_data);
    CZotHttpCookies back;
    Check(in.Open(true, err, text) && back.GetTic(in, err, text));
    Check(SameJar(response, back));
}

void ReadJar(const std::string& input)
{
    BytesStream in(input);
    ZotTermErr err;
    CStringW text;
    Check(in.Open(true, err, text));
    CZotHttpCookies jar;
    if (!jar.GetTic(in, err, text))
        Check(err == ZotErrGeneral && !text.IsEmpty());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    const std::string input(reinterpret_cast<const char*>(data), size);
    ParseValues(input);
    ReadJar(input);
    return 0;
}
