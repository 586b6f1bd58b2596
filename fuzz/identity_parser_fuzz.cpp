// Feeds arbitrary text to the identity description parser, in template mode
// and in value mode (as an identity file's values). Checks: nothing crashes
// or overruns (the sanitizer watches); value mode never grows the
// process-wide option and column tables; an identity whose values parsed and
// stored reads back, and after one pass of normalisation its stored text
// reads and stores to the very same lines.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "FFIdentityFile.h"
#include "FFTemplate.h"
#include "QVParser.h"
#include "zot-utf.h"

namespace {

const char16_t kPath[] = u"/fuzz/identity.qvt";

bool Setup()
{
    CStringW error;
    if (!QvLoadStaticOptions(error) || !CIdentity::InitIntellect(error))
        abort();
    return true;
}

CStringW TextOf(const uint8_t* data, size_t size)
{
    CStringW text;
    CStringW error;
    if (QvUtf8ToUnicode(reinterpret_cast<const char*>(data), int(size), text, error))
        return text;
    text.Empty();
    for (size_t i = 0; i < size; ++i)
        text.AppendChar(char16_t(data[i]));
    return text;
}

std::vector<std::u16string> SortedLines(const CStringW& text)
{
    std::vector<std::u16string> lines;
    std::u16string all(text.GetString(), size_t(text.GetLength()));
    size_t start = 0;
    for (size_t end; (end = all.find(u"\r\n", start)) != std::u16string::npos; start = end + 2)
        lines.push_back(all.substr(start, end - start));
    lines.push_back(all.substr(start));
    std::sort(lines.begin(), lines.end());
    return lines;
}

/** Parses stored values into a fresh identity and stores them again. */
bool Reparse(const CStringW& stored, CStringW& again)
{
    CIdentity identity;
    CStringW error;
    if (!identity.ParseIdentity(stored, kPath, error))
        return false;
    return identity.StoreValuesToString(again, false, error);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = Setup();
    (void)ready;
    if (size > 65536)
        return 0;
    const CStringW text = TextOf(data, size);
    const size_t options = CIdentity::m_lStaticOptions.GetCount();

    {
        CIdentity tmpl;
        CStringW error;
        QvParseIdentityText(text, kPath, tmpl, true, error);
        // Template mode may define options and column lists; start the
        // value-mode run from the built-in tables.
        if (CIdentity::m_lStaticOptions.GetCount() != options) {
            CStringW ignored;
            QvLoadStaticOptions(ignored);
        }
        CIdentity::m_lColumnGroups.RemoveAll();
    }

    CIdentity identity;
    CStringW error;
    const bool parsed = identity.ParseIdentity(text, kPath, error);
    if (CIdentity::m_lStaticOptions.GetCount() != options || !CIdentity::m_lColumnGroups.IsEmpty())
        abort();
    if (!parsed)
        return 0;
    for (const bool headerOnly : {true, false}) {
        CStringW stored;
        if (!identity.StoreValuesToString(stored, headerOnly, error))
            continue;
        CStringW second;
        CStringW third;
        if (!Reparse(stored, second) || !Reparse(second, third))
            abort();
        if (SortedLines(second) != SortedLines(third))
            abort();
    }
    return 0;
}
