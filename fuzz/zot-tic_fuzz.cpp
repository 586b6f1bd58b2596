// Feeds arbitrary bytes to the TIC readers: the generic skip, value by
// value, and a typed record reader of the kind owners write. Checks: nothing
// crashes, overruns or recurses without bound (the sanitizer watches); every
// failure is kind 6 with a message, so a cut input never reads as a clean
// end; and strings and numbers built from the input round-trip exactly.
#include "zot-tic.h"
#include "FuzzZotStream.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Aborts instead of using assert, so a broken rule still stops the run in a build with NDEBUG set.
void Check(bool ok)
{
    if (!ok)
        abort();
}

using kvfuzz::BytesStream;

// An end-of-stream kind that leaks out of a half-read value fails here, because only the general
// kind passes.
void CheckFailure(const ZotTermErr& err, const CStringW& text)
{
    Check(err == ZotErrGeneral && !text.IsEmpty());
}

// Walks the input as a bare sequence of values. Peek runs between values, so its failure is the
// one place where the end-of-stream kind is accepted, and then only with every byte consumed.
void SkipAll(const std::string& input)
{
    BytesStream s(input);
    ZotTermErr err;
    CStringW text;
    Check(s.Open(true, err, text));
    for (;;) {
        uint8_t next = 0;
        if (!s.Peek(next, err, text)) {
            Check(err == ZotErrEndOfStream && s.GetPosition() == static_cast<int64_t>(input.size()));
            return;
        }
        const int64_t before = s.GetPosition();
        if (!GetTicSkip(s, 'x', err, text)) {
            CheckFailure(err, text);
            return;
        }
        // A skip that succeeded without consuming anything would make this loop endless, so the
        // position must strictly grow.
        Check(s.GetPosition() > before);
    }
}

void ReadTyped(const std::string& input)
{
    BytesStream s(input);
    ZotTermErr err;
    CStringW text;
    Check(s.Open(true, err, text));
    // Empty input must already fail here with the general kind, since a record was asked for.
    bool ok = GetTicObjPrefix(s, '[', err, text);
    while (ok) {
        char tag = 0;
        // The tag is tested only after a successful read. A failure leaves ok false for the check
        // below, while ']' ends the record with ok still true and any later bytes unread.
        if (!(ok = GetTicFieldTag(s, tag, err, text)) || tag == ']')
            break;
        switch (tag) {
        case 'w': { uint16_t v; ok = GetTicUInt16No(s, tag, v, err, text); break; }
        case 'i': { uint32_t v; ok = GetTicUInt32No(s, tag, v, err, text); break; }
        case 'q': { uint64_t v; ok = GetTicUInt64No(s, tag, v, err, text); break; }
        case 'o': { int64_t v; ok = GetTicInt64No(s, tag, v, err, text); break; }
        case 'l': { int32_t v; ok = GetTicInt32No(s, tag, '=', '|', v, err, text); break; }
        case 'b': { bool v; ok = GetTicBool(s, tag, v, err, text); break; }
        case 's': { CStringA v; ok = GetTicCStringA(s, tag, v, err, text); break; }
        case 'n': { CStringW v; ok = GetTicCString(s, tag, v, err, text); break; }
        // An unknown tag has its value skipped, which keeps the next read on a field tag.
        default: ok = GetTicSkip(s, tag, err, text);
        }
    }
    if (!ok)
        CheckFailure(err, text);
}

void RoundTrip(const std::string& input)
{
    BytesStream out;
    ZotTermErr err;
    CStringW text;
    Check(out.Open(false, err, text));
    uint64_t number = 0;
    // Input shorter than 8 bytes leaves the other bytes of the number zero. Eight 0xFF bytes give
    // 18446744073709551615 for 'q', 4294967295 for 'i' after the narrowing cast, and -1 for 'o'.
    memcpy(&number, input.data(), input.size() < 8 ? input.size() : 8);
    Check(PutTicCStringA(out, CStringA(input.data(), static_cast<int>(input.size())), err, text));
    Check(PutTicUInt64No(out, 'q', number, err, text));
    Check(PutTicUInt32No(out, 'i', static_cast<uint32_t>(number), err, text));
    Check(PutTicInt64No(out, 'o', static_cast<int64_t>(number), err, text));

    BytesStream in(out.m_data);
    Check(in.Open(true, err, text));
    CStringA back;
    uint8_t tag = 0;
    uint64_t q = 0;
    uint32_t i = 0;
    int64_t o = 0;
    // The string was put without a tag and is read directly; each number was put with one, which
    // GetChar has to take off before the typed read.
    Check(GetTicCStringA(in, 's', back, err, text));
    Check(back.GetLength() == static_cast<int>(input.size()) &&
          (input.empty() || memcmp(back.GetString(), input.data(), input.size()) == 0));
    Check(in.GetChar(tag, err, text) && GetTicUInt64No(in, 'q', q, err, text) && q == number);
    Check(in.GetChar(tag, err, text) && GetTicUInt32No(in, 'i', i, err, text) && i == static_cast<uint32_t>(number));
    Check(in.GetChar(tag, err, text) && GetTicInt64No(in, 'o', o, err, text) && o == static_cast<int64_t>(number));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The limit of 1048576 bytes also keeps the casts of the size to int in range.
    if (size > (1u << 20))
        return 0;
    const std::string input(reinterpret_cast<const char*>(data), size);
    SkipAll(input);
    ReadTyped(input);
    RoundTrip(input);
    return 0;
}
