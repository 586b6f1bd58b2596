// Feeds arbitrary bytes to the reader of the identity editor's pasteboard
// record, as another program could put them on the clipboard under the
// editor's private type. Checks: nothing crashes, overruns or allocates for
// a claimed count or length (the sanitizer watches); every pair read was
// present in the bytes; tag and group alone decide the short read; and
// what the reader accepts writes back to a record that reads the same.
#include <cstdint>
#include <cstdlib>

#include "MacEditorIdentityRecord.h"

namespace {

void Check(bool ok)
{
    if (!ok)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    for (const char16_t* group : {u"Person", u"Car"}) {
        QvInstanceValues values;
        const bool full = QvReadInstanceRecord(data, size, group, true, values);
        // A pair takes two length bytes at the least.
        Check(values.size() * 2 <= size);
        QvInstanceValues none;
        const bool matches = QvReadInstanceRecord(data, size, group, false, none);
        Check(none.empty());
        Check(!full || matches);
        if (!matches)
            Check(values.empty());
        if (!full)
            continue;
        ZOT::CZotArray<uint8_t> again;
        Check(QvWriteInstanceRecord(group, values, again));
        QvInstanceValues back;
        Check(QvReadInstanceRecord(again.GetData(), again.GetCount(), group, true, back));
        Check(back == values);
    }
    return 0;
}
