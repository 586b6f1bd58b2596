// Feeds arbitrary bytes to the TIX readers: the tokenizer to the end, and an
// object reader of the kind owners write. Checks: nothing crashes or
// overruns (the sanitizer watches); tokens stay within their limits; the end
// of the data is kind 19 only between tokens and every other failure is
// kind 6 with a message; a string written from the input reads back exactly.
#include "zot-tic.h"
#include "FuzzZotStream.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void Check(bool ok)
{
    if (!ok)
        abort();
}

using kvfuzz::BytesStream;

// Callers that allow the end-of-stream kind must sort it out before calling this, as TokenizeAll
// does.
void CheckFailure(const ZotTermErr& err, const CStringW& text)
{
    Check(err == ZotErrGeneral && !text.IsEmpty());
}

void TokenizeAll(const std::string& input)
{
    BytesStream s(input);
    ZotTermErr err;
    CStringW text;
    Check(s.Open(true, err, text));
    for (;;) {
        CStringA token;
        bool quoted = false;
        // The tokenizer reports the end of the data as a failure too, so the kind decides: a clean
        // end must have used up the whole input, and anything else must be a proper error.
        if (!XwGetTixToken(s, token, quoted, err, text)) {
            if (err == ZotErrEndOfStream)
                Check(s.GetPosition() == static_cast<int64_t>(input.size()));
            else
                CheckFailure(err, text);
            return;
        }
        Check(token.GetLength() <= (quoted ? kTixMaxQuoted : kTixMaxBare));
        // An empty quoted token is legal because its quotes take up input. An empty bare token
        // would mean a success that consumed nothing, and the loop might never finish.
        Check(quoted || token.GetLength() > 0);
    }
}

// Reads a single object, with ok carrying the result of the latest read. Running out of data
// inside the object counts as an error here, unlike in TokenizeAll.
void ReadObject(const std::string& input)
{
    BytesStream s(input);
    ZotTermErr err;
    CStringW text;
    Check(s.Open(true, err, text));
    bool ok = GetTixObjPrefix(s, "Connect", err, text);
    while (ok) {
        CStringA name;
        bool end = false;
        // The closing of the object leaves ok true, so only a real failure reaches CheckFailure.
        if (!(ok = GetTixFieldName(s, "Connect", name, end, err, text)) || end)
            break;
        // Each branch has to consume the value after the name, or the next GetTixFieldName would
        // take that value for a name.
        if (name == "Url") {
            CStringW v;
            ok = GetTixCString(s, v, err, text);
        } else if (name == "UserID") {
            CStringA v;
            ok = GetTixCStringA(s, v, err, text);
        } else if (name == "ActiveMode") {
            bool v;
            ok = GetTixBool(s, name.GetString(), v, err, text);
        } else if (name == "NewFilePerms") {
            uint32_t v;
            ok = GetTixUInt32No(s, v, err, text);
        } else {
            ok = GetTixSkip(s, name.GetString(), err, text);
        }
    }
    if (!ok)
        CheckFailure(err, text);
}

void RoundTrip(const std::string& input)
{
    // Longer input is cut to the limit for quoted tokens, so that the write and the read back can
    // both be required to succeed.
    const std::string value = input.substr(0, kTixMaxQuoted);
    BytesStream out;
    ZotTermErr err;
    CStringW text;
    Check(out.Open(false, err, text));
    uint32_t number = 0;
    // Uses up to four bytes of the uncut input, with the rest zero: the two bytes 01 02 give 513
    // on a little-endian machine.
    memcpy(&number, input.data(), input.size() < 4 ? input.size() : 4);
    Check(PutTixCStringA(out, "S", 1, CStringA(value.data(), static_cast<int>(value.size())), err, text));
    Check(PutTixUInt32No(out, "N", 1, number, err, text));

    BytesStream in(out.m_data);
    Check(in.Open(true, err, text));
    CStringA name, back;
    // Starts as true so that the !quoted check below passes only if the tokenizer really cleared
    // it.
    bool quoted = true;
    uint32_t n = 0;
    Check(XwGetTixToken(in, name, quoted, err, text) && !quoted && name == "S");
    Check(GetTixCStringA(in, back, err, text));
    // Comparing the length first and then the raw bytes also covers zero bytes inside the string.
    Check(back.GetLength() == static_cast<int>(value.size()) &&
          (value.empty() || memcmp(back.GetString(), value.data(), value.size()) == 0));
    Check(XwGetTixToken(in, name, quoted, err, text) && name == "N");
    Check(GetTixUInt32No(in, n, err, text) && n == number);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    const std::string input(reinterpret_cast<const char*>(data), size);
    TokenizeAll(input);
    ReadObject(input);
    RoundTrip(input);
    return 0;
}
