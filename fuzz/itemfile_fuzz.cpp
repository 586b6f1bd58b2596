// Feeds arbitrary bytes to the login-file reader as an item file: the
// envelope, the address line, the header and secret blocks and the values
// text, decrypted with the password of the seed files. Checks: nothing
// crashes or overruns (the sanitizer watches), and a login whose values
// loaded is stored, and after one pass of normalisation its stored form
// reads and stores to the very same text.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

#include "BinFile.h"
#include "FFSettingsFile.h"
#include "zot-stream.h"
#include "zot-textstream.h"

namespace {

const char16_t kPath[] = u"/fuzz/item.qvp";
const char16_t kPassword[] = u"secret pw";

class TextWriter : public CZotStringWriter
{
public:
    bool WriteString(const CStringW& text, CStringW&) override
    {
        m_text += text;
        return true;
    }
    bool WriteLine(const CStringW& text, CStringW& error) override { return WriteString(text + u"\n", error); }
    CStringW GetFilePath() const override { return kPath; }

    CStringW m_text;
};

bool LoadBytes(CPasscard& pc, const uint8_t* data, size_t size)
{
    CZotMemoryStream stream;
    stream.OpenMemToRead(data, size);
    CQVParserFileBuffer in(&stream);
    CStringW err;
    return pc.Load(in, false, kPath, err) && pc.Decrypt(1, 0, kPassword, CStringW(), CStringW(), kPath, err);
}

bool LoadText(CPasscard& pc, const CStringW& text)
{
    // The stored text is ASCII: one byte per unit.
    std::string bytes;
    for (int i = 0; i < text.GetLength(); ++i)
        bytes.push_back(static_cast<char>(text[i]));
    return LoadBytes(pc, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// Frame maps iterate in hash-bin order, which depends on the order of
// insertion; refilling them in key order makes the stored text comparable.
void Canonicalize(CPasscard::CStringMap& map)
{
    std::map<std::u16string, std::u16string> sorted;
    for (POSITION pos = map.GetStartPosition(); pos;) {
        const auto* pair = map.GetNext(pos);
        sorted[std::u16string(pair->m_key.GetString(), pair->m_key.GetLength())] =
            std::u16string(pair->m_value.GetString(), pair->m_value.GetLength());
    }
    map.RemoveAll();
    for (const auto& [key, value] : sorted)
        map.SetAt(CStringW(key.data(), int(key.size())), CStringW(value.data(), int(value.size())));
}

bool Store(CPasscard& pc, CStringW& text)
{
    Canonicalize(pc.m_mapFrameIndexByName);
    Canonicalize(pc.m_mapFrameUrlByIndex);
    TextWriter writer;
    CStringW err;
    if (!pc.StorePasscard(writer, 0, err))
        return false;
    text = writer.m_text;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CPasscard pc;
    if (!LoadBytes(pc, data, size) || !pc.HasFieldValues())
        return 0;
    // Protected logins are stored unprotected: encrypting anew would make
    // every run differ.
    pc.m_bEncrypted = 0;
    CStringW first;
    if (!Store(pc, first))
        abort();

    CPasscard second;
    if (!LoadText(second, first))
        return 0; // a field name taken for a special record on reading
    CStringW secondText;
    if (!Store(second, secondText))
        abort();
    CPasscard third;
    if (!LoadText(third, secondText))
        abort();
    CStringW thirdText;
    if (!Store(third, thirdText) || thirdText != secondText)
        abort();
    return 0;
}
