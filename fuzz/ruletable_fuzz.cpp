// Feeds arbitrary bytes to the readers of the built-in identity tables: the
// first byte chooses the layout (options, code pages and fields, or rule
// sets), the rest is the table. Checks: nothing crashes, overruns or
// allocates beyond the input's size (the sanitizer watches; a length prefix
// is checked against the bytes left), and whatever loads is stored again,
// and that form loads and stores to the very same bytes.
#include "FFBinaryStream.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

void Check(bool ok)
{
    if (!ok)
        abort();
}

enum Layout { layoutOptions, layoutFields, layoutRules, layoutCount };

struct Loaded
{
    CQVList<CIdentity::COption> options;
    CIdentity identity;
};

bool LoadAs(int layout, const uint8_t* data, size_t size, Loaded& loaded)
{
    CZotMemoryStream stream;
    stream.OpenMemToRead(data, size);
    CQvInputBinaryStream in(stream);
    CStringW error;
    bool ok = false;
    switch (layout) {
    case layoutOptions:
        ok = Load(in, loaded.options, error);
        break;
    case layoutFields:
        ok = loaded.identity.LoadFields(in, error);
        break;
    default:
        ok = loaded.identity.LoadRules(in, error);
        break;
    }
    if (!ok)
        Check(!error.IsEmpty());
    return ok;
}

std::vector<uint8_t> StoreAs(int layout, const Loaded& loaded)
{
    CZotMemoryStream stream;
    stream.OpenMemToWrite(1024);
    CQvOutputBinaryStream out(stream);
    CStringW error;
    bool ok = false;
    switch (layout) {
    case layoutOptions:
        ok = Store(out, loaded.options, error);
        break;
    case layoutFields:
        ok = QvStoreFieldsTable(out, loaded.identity, error);
        break;
    default:
        ok = QvStoreRulesTable(out, loaded.identity, error);
        break;
    }
    Check(ok);
    return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.GetLength());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const int layout = data[0] % layoutCount;
    Loaded first;
    if (!LoadAs(layout, data + 1, size - 1, first))
        return 0;
    // Whatever loaded stores, and the stored form is stable. (The input
    // itself may differ: a rule stored without its reduction drops any
    // reduced strings it carried.)
    const std::vector<uint8_t> stored = StoreAs(layout, first);
    Loaded second;
    Check(LoadAs(layout, stored.data(), stored.size(), second));
    Check(StoreAs(layout, second) == stored);
    return 0;
}
