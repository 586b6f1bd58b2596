// Feeds arbitrary bytes to the reader of the single-file tree, as they stand
// inside the backing file once it is decompressed and decrypted. Checks:
// nothing crashes, overruns or recurses without bound (the sanitizer
// watches); a tree that reads has only valid names, unique ignoring case in
// each folder, at most 64 levels deep; and it writes out to bytes that read
// back to a tree that writes out the same bytes.
#include "OneFileFileSys.h"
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

void CheckTree(const FileFolderTreeNode& node, int depth)
{
    Check(depth <= FileFolderTreeNode::kMaxDepth + 1);
    for (const FileFolderTreeNode* c = node.m_pFirstChild; c; c = c->m_pNextSibling) {
        Check(XwIsValidItemName(c->m_info.m_sName));
        Check(c->m_pParent == &node);
        if (c->m_pNextSibling)
            Check(c->m_info.m_sName.CompareNoCase(c->m_pNextSibling->m_info.m_sName) < 0);
        CheckTree(*c, depth + 1);
    }
}

// The tree's bytes, or "" when it cannot be written.
std::string Write(const FileFolderTreeNode& root)
{
    BytesStream out;
    ZotTermErr err;
    CStringW text;
    Check(out.Open(false, err, text));
    Check(root.PutTic(out, err, text));
    return out.m_data;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || data[0] != '=')
        return 0;
    BytesStream in(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    ZotTermErr err;
    CStringW text;
    Check(in.Open(true, err, text));
    FileFolderTreeNode root;
    if (!root.GetTic(in, 0, err, text)) {
        Check(!text.IsEmpty());
        return 0;
    }
    CheckTree(root, 0);
    const std::string once = Write(root);
    BytesStream again(once);
    Check(again.Open(true, err, text));
    FileFolderTreeNode copy;
    Check(copy.GetTic(again, 0, err, text));
    Check(Write(copy) == once);
    return 0;
}
