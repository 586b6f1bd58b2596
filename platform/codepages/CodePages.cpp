#include "codepages/CodePages.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <iconv.h>

namespace platform {

namespace {

struct CodePageName {
    int codePage;
    const char* iconvName;
};

// Sorted by number. Only pages whose C library table agrees with the
// Windows or Mac one (apart from the patches below) are listed; the
// UTF-16 and UTF-32 pages are absent because their text cannot travel as
// NUL-terminated bytes.
constexpr CodePageName kCodePages[] = {
    {437, "CP437"},
    {708, "ASMO-708"},
    {737, "CP737"},
    {775, "CP775"},
    {850, "CP850"},
    {852, "CP852"},
    {855, "CP855"},
    {857, "CP857"},
    {858, "CP858"},
    {860, "CP860"},
    {861, "CP861"},
    {862, "CP862"},
    {863, "CP863"},
    {864, "CP864"},
    {865, "CP865"},
    {866, "CP866"},
    {869, "CP869"},
    {874, "CP874"},
    {932, "CP932"},
    {936, "CP936"},
    {949, "CP949"},
    {950, "CP950"},
    {1250, "CP1250"},
    {1251, "CP1251"},
    {1252, "CP1252"},
    {1253, "CP1253"},
    {1254, "CP1254"},
    {1255, "CP1255"},
    {1256, "CP1256"},
    {1257, "CP1257"},
    {1258, "CP1258"},
    {1361, "JOHAB"},
    {10000, "MACINTOSH"},
    {10007, "MAC-CYRILLIC"},
    {10029, "MAC-CENTRALEUROPE"},
    {20127, "US-ASCII"},
    {20866, "KOI8-R"},
    {20932, "EUC-JP"},
    {20936, "GB2312"},
    {21866, "KOI8-U"},
    {28591, "ISO-8859-1"},
    {28592, "ISO-8859-2"},
    {28593, "ISO-8859-3"},
    {28594, "ISO-8859-4"},
    {28595, "ISO-8859-5"},
    {28596, "ISO-8859-6"},
    {28597, "ISO-8859-7"},
    {28598, "ISO-8859-8"},
    {28599, "ISO-8859-9"},
    {28603, "ISO-8859-13"},
    {28605, "ISO-8859-15"},
    {50220, "ISO-2022-JP"},
    {50225, "ISO-2022-KR"},
    {51932, "EUC-JP"},
    {51936, "EUC-CN"},
    {51949, "EUC-KR"},
    {54936, "GB18030"},
    {65000, "UTF-7"},
};

// Positions where the C library keeps an older mapping than the current
// Mac tables: each replaced code point comes from exactly one byte of its
// page, so replacing it in the decoded text is exact.
struct Patch {
    int codePage;
    char16_t from;
    char16_t to;
};

constexpr Patch kPatches[] = {
    {10000, u'\u0394', u'\u2206'}, // C6: increment sign, not Greek capital delta
    {10000, u'\uE01E', u'\uF8FF'}, // F0: the private-use point of the logo character
    {10007, u'\u00A4', u'\u20AC'}, // FF: euro sign, not the generic currency sign
};

const char* IconvName(int codePage)
{
    const auto* end = std::end(kCodePages);
    const auto* it = std::lower_bound(std::begin(kCodePages), end, codePage,
                                      [](const CodePageName& entry, int cp) { return entry.codePage < cp; });
    return it != end && it->codePage == codePage ? it->iconvName : nullptr;
}

const char* NativeUtf16Name()
{
    return std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";
}

class Converter
{
public:
    explicit Converter(const char* from) : m_cd(iconv_open(NativeUtf16Name(), from)) {}
    ~Converter()
    {
        if (IsOpen())
            iconv_close(m_cd);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool IsOpen() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
    iconv_t Handle() const { return m_cd; }

private:
    iconv_t m_cd;
};

} // namespace

const std::vector<int>& KnownCodePages()
{
    static const std::vector<int> pages = [] {
        std::vector<int> numbers;
        for (const auto& entry : kCodePages)
            numbers.push_back(entry.codePage);
        return numbers;
    }();
    return pages;
}

CodePageStatus DecodeCodePage(int codePage, const char* bytes, std::size_t length, std::u16string& out,
                              std::size_t& errorOffset)
{
    const char* name = IconvName(codePage);
    if (!name)
        return CodePageStatus::UnknownCodePage;
    Converter converter(name);
    if (!converter.IsOpen())
        return CodePageStatus::UnknownCodePage;

    // Every page listed gives at most one UTF-16 unit per byte; the loop
    // still grows the output should one ever give more.
    out.assign(length + 1, u'\0');
    std::size_t used = 0;
    char* in = const_cast<char*>(bytes);
    std::size_t inLeft = length;
    bool flushing = false;
    for (;;) {
        char* outPtr = reinterpret_cast<char*>(out.data() + used);
        std::size_t outLeft = (out.size() - used) * sizeof(char16_t);
        // The final call with no input flushes a character held back by the
        // converters that combine a base letter with a following accent.
        const std::size_t rc = flushing ? iconv(converter.Handle(), nullptr, nullptr, &outPtr, &outLeft)
                                        : iconv(converter.Handle(), &in, &inLeft, &outPtr, &outLeft);
        const int error = errno;
        used = static_cast<std::size_t>(reinterpret_cast<char16_t*>(outPtr) - out.data());
        if (rc != static_cast<std::size_t>(-1)) {
            if (flushing)
                break;
            flushing = true;
            continue;
        }
        if (error == E2BIG) {
            out.resize(out.size() * 2 + 16);
            continue;
        }
        // EILSEQ: a byte sequence the page does not define; EINVAL: the text
        // ends inside a sequence. Both leave `in` at the sequence's start.
        errorOffset = static_cast<std::size_t>(in - bytes);
        return CodePageStatus::UndecodableBytes;
    }
    out.resize(used);
    for (const auto& patch : kPatches)
        if (patch.codePage == codePage)
            std::replace(out.begin(), out.end(), patch.from, patch.to);
    return CodePageStatus::Ok;
}

} // namespace platform
