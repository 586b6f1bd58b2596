// Feeds arbitrary bytes to the JSON reader, as UTF-8 and as raw UTF-16
// units. Every accepted document is written, read back and written again:
// the second tree must equal the first and the second text the first (the
// writer reaches a fixed point). A short path cut from the input is then
// looked up and set in the tree, so hostile paths run over hostile trees.
#include "zot-json.h"

#include "../tests/portable/zot-json_test.h"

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

void RoundTrip(ZOT::CZotAutoPtr<CJSONDocument::CValue>& root)
{
    std::string first;
    CStringW err;
    Check(kvtest::JsonWriteUtf8(root, first, err));

    ZOT::CZotAutoPtr<CJSONDocument::CValue> back;
    ZotTermErr kind;
    Check(JSONParseUtf8(CStringA(first.data(), int(first.size())), back, kind, err));
    Check(kvtest::JsonCanonical(back) == kvtest::JsonCanonical(root));

    std::string second;
    Check(kvtest::JsonWriteUtf8(back, second, err));
    Check(second == first);
}

/** Paths of up to 12 units from the input; long digit runs are left out
 *  (an index of a billion is a billion slots, which is the caller's choice). */
void TryPath(CJSONDocument::CValue* root, const char16_t* units, size_t n)
{
    CStringW path;
    int digits = 0;
    for (size_t i = 0; i < n && i < 12; ++i) {
        const char16_t c = units[i];
        digits = (c >= u'0' && c <= u'9') ? digits + 1 : 0;
        if (digits > 3)
            return;
        path.AppendChar(c);
    }
    const CJSONDocument::CValue* constRoot = root;
    constRoot->FindValueByPath(path);
    int n32 = 0;
    CStringW text;
    root->GetValue(path, n32);
    root->GetValue(path, text);
    if (root->IsObject() || root->IsArray()) {
        root->SetValue(path, new CJSONDocument::CNum(1));
        root->GetNewArray(path);
        root->RemoveValue(path);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;

    // As UTF-8 bytes.
    {
        ZOT::CZotAutoPtr<CJSONDocument::CValue> root;
        ZotTermErr kind;
        CStringW err;
        if (JSONParseUtf8(CStringA(reinterpret_cast<const char*>(data), int(size)), root, kind, err)) {
            Check(root != nullptr);
            RoundTrip(root);
        } else {
            Check(kind == ZotErrGeneral && !err.IsEmpty());
        }
    }

    // As UTF-16 units, zero units and lone surrogates included.
    const size_t n = size / 2;
    if (n == 0)
        return 0;
    char16_t* units = static_cast<char16_t*>(malloc(n * sizeof(char16_t)));
    memcpy(units, data, n * sizeof(char16_t));
    {
        CZotStringReaderFromCharArrayT<char16_t> reader(units, int(n));
        ZOT::CZotAutoPtr<CJSONDocument::CValue> root;
        ZotTermErr kind;
        CStringW err;
        if (JSONParse(reader, root, kind, err)) {
            RoundTrip(root);
            TryPath(root, units, n);
            RoundTrip(root);
        } else {
            Check(kind == ZotErrGeneral && !err.IsEmpty());
        }
    }
    free(units);
    return 0;
}
