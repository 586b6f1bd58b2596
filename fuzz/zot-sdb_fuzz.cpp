// Feeds arbitrary bytes to the key-value tree file reader: as a whole file,
// as a bare chunk sequence in single-chunk mode, and as a chunk payload (the
// check value keeps random bytes from reaching the node parser through a
// file, so the parser is also fed directly). Checks: nothing crashes or
// overruns (the sanitizer watches), and whatever loads successfully is
// stored again, and that file loads and stores to the very same bytes.
#include "zot-sdb.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void Check(bool ok)
{
    if (!ok)
        abort();
}

bool StoreTo(CZotKeyValueTreeFile& file, ZOT::CZotArray<uint8_t>& bytes)
{
    CZotMemoryStream out(bytes, true, false);
    CStringW message;
    return file.Store(out, message);
}

bool LoadFrom(CZotKeyValueTreeFile& file, const uint8_t* data, size_t size)
{
    CZotMemoryStream in;
    in.OpenMemToRead(data, size);
    CZotKeyValueTreeFile::EnLoadErrorCode code;
    CStringW message;
    return file.Load(in, code, message);
}

// A file that loaded stores, and its stored form is stable.
void CheckStoresStably(CZotKeyValueTreeFile& file)
{
    ZOT::CZotArray<uint8_t> first;
    Check(StoreTo(file, first));
    CZotKeyValueTreeFile again("qvuseinf", 1);
    Check(LoadFrom(again, first.GetData(), first.GetCount()));
    ZOT::CZotArray<uint8_t> second;
    Check(StoreTo(again, second));
    Check(first.GetCount() == second.GetCount() &&
          std::memcmp(first.GetData(), second.GetData(), first.GetCount()) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CZotKeyValueTreeFile file("qvuseinf", 1);
    if (LoadFrom(file, data, size))
        CheckStoresStably(file);

    CZotKeyValueTreeFile parsed("qvuseinf", 1);
    const uint8_t* p = data;
    if (CZotKeyValueTreeStorage::ParseTree(p, data + size, parsed.GetTree().m_root, 0))
        CheckStoresStably(parsed);

    CZotMemoryStream chunks;
    chunks.OpenMemToRead(data, size);
    CZotKeyValueTree tree;
    bool endOfFile = false;
    CZotKeyValueTreeStorage::EnLoadErrorCode code;
    CStringW message;
    CZotKeyValueTreeStorage(&chunks).Load(tree, true, endOfFile, code, message);
    return 0;
}
