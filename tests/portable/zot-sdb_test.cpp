/*
 * Tests a tree of keyed values, the merging of trees by time stamp, and the chunked binary file
 * that stores them. Short helpers build variants, walk to nodes and turn a tree into text, so most
 * expectations are one readable string. StoreBytes and LoadBytes run the format in memory, while
 * Chunk and FileHeader frame hand-made payloads independently of the writer, which lets the tests
 * feed the reader damaged or unusual input. The disk tests add what depends on real files:
 * recorded path and size, reload on change, permissions, and failed writes that must leave the old
 * file in place.
 */
#include "zot-sdb.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/Child.h"
#include "support/Peer.h"
#include "support/ZotPrint.h"
#include "zot-hash.h"
#include "zot-string-util.h"
#include "zot-utf.h"

namespace {

using Tree = CZotKeyValueTree;
using Node = CZotKeyValueTree::CNode;
using Variant = CZotKeyValueTree::CVariant;
using Value = CZotKeyValueTree::CValue;
using Ops = CZotKeyValueTreeOperations;
using Storage = CZotKeyValueTreeStorage;
using Bytes = std::string;

// ---- building and showing trees ------------------------------------------------------

Variant I(int64_t v)
{
    return Variant(v);
}
// Takes a std::string for its explicit length, so bytes may contain zeros.
Variant B(const std::string& bytes)
{
    return Variant(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}
// The true flag makes the text case-sensitive; it is shown as s'...'.
Variant S(const char* utf8)
{
    return Variant(QvUtf8ToUnicode(utf8), true);
}
// The same text made case-insensitive, shown as c'...'. As keys, S("5") and C("5") are different
// children.
Variant C(const char* utf8)
{
    return Variant(QvUtf8ToUnicode(utf8), false);
}

// Builds a path whose keys lead down from the root one level at a time; an empty list gives an
// empty path.
CZotKeyValueTreePath P(std::initializer_list<Variant> keys)
{
    CZotKeyValueTreePath path;
    for (const Variant& key : keys)
        path.Add(key);
    return path;
}

// Gives each kind its own form, so variants of different kinds never look alike: 5 is an integer,
// b'35' the byte 0x35, s'5' and c'5' the two texts.
std::string Show(const Variant& v)
{
    char buf[32];
    switch (v.m_nType) {
    case Tree::eTypeInteger:
        std::snprintf(buf, sizeof buf, "%" PRId64, v.m_nInt);
        return buf;
    case Tree::eTypeBinary: {
        std::string out = "b'";
        for (size_t i = 0; i < v.m_binary.GetSize(); ++i) {
            std::snprintf(buf, sizeof buf, "%02x", v.m_binary.GetData()[i]);
            out += buf;
        }
        return out + "'";
    }
    default: {
        const CStringA utf8 = QvUnicodeToUtf8(v.m_sText);
        // The length is passed explicitly, so a text holding a zero character is shown in full.
        return (v.m_nType == Tree::eTypeText ? "s'" : "c'") + std::string(utf8.GetString(), size_t(utf8.GetLength())) +
               "'";
    }
    }
}

// "number/variant{key=child,...}", the number and the braces only when present.
std::string Show(const Node& node)
{
    std::string out;
    // A zero number is left out, so number 42 with integer 8 shows as 42/8, and number 0 with
    // integer 8 as plain 8.
    if (node.m_value.m_nNumber)
        out += std::to_string(node.m_value.m_nNumber) + "/";
    out += Show(node.m_value.m_variant);
    // Guards the access to m_pChildren below, which is used only for nodes that have children.
    if (node.HaveChildren()) {
        out += "{";
        bool first = true;
        for (POSITION pos = node.GetHeadPosition(); pos;) {
            const Node::CPair* child = node.m_pChildren->GetNext(pos);
            if (!first)
                out += ",";
            first = false;
            out += Show(child->m_key) + "=" + Show(child->m_value);
        }
        out += "}";
    }
    return out;
}

// Indexing a node creates a missing child, so this both finds and builds: every key on the way
// exists afterwards, with default values where none were set. An empty list returns the root.
Node& At(Node& root, std::initializer_list<Variant> keys)
{
    Node* node = &root;
    for (const Variant& key : keys)
        node = &(*node)[key];
    return *node;
}

// ---- files in memory -------------------------------------------------------------------

constexpr const char* kMagic = "qvuseinf";
// Written at offset 8 of the file header. It is separate from the version that each chunk carries.
constexpr uint32_t kVersion = 1;

Bytes StoreBytes(const CZotKeyValueTreeFile& file)
{
    ZOT::CZotArray<uint8_t> array;
    CZotMemoryStream out(array, true, false);
    CStringW message;
    // The const reference lets callers pass a temporary, and the cast then allows the call to
    // Store. A failure is reported, but whatever was written is still returned.
    EXPECT_TRUE(const_cast<CZotKeyValueTreeFile&>(file).Store(out, message)) << kvtest::Printable(message);
    return Bytes(reinterpret_cast<const char*>(array.GetData()), array.GetCount());
}

// The outcome of one load. The tree's text is taken after failures too, so tests can tell what was
// kept from a file that broke off.
struct LoadResult
{
    bool ok;
    int code;
    std::string message;
    std::string tree;
};

// Loads into the given file object, or into a fresh one with the usual magic and version when none
// is given.
LoadResult LoadBytes(const Bytes& bytes, CZotKeyValueTreeFile* into = nullptr)
{
    CZotKeyValueTreeFile local(kMagic, kVersion);
    CZotKeyValueTreeFile& file = into ? *into : local;
    CZotMemoryStream in;
    in.OpenMemToRead(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    CZotKeyValueTreeFile::EnLoadErrorCode code = CZotKeyValueTreeStorage::eLoadOk;
    CStringW message;
    const bool ok = file.Load(in, code, message);
    return {ok, int(code), kvtest::Printable(message), Show(file.GetTree().m_root)};
}

// Reads the least significant byte first. The inner cast to uint8_t matters: where char is signed,
// a byte of 0x80 or more would otherwise extend its sign over the higher bits. Four bytes must
// exist from at on.
uint32_t LE32(const Bytes& b, size_t at)
{
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= uint32_t(uint8_t(b[at + i])) << (8 * i);
    return v;
}

// The counterpart of LE32; it overwrites four existing bytes and does not grow the string, so
// headers are created at full size first.
void PutLE32(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char(uint8_t(v >> (8 * i)));
}

/** A whole chunk around a raw (unscrambled) payload, as the writer frames it. */
Bytes Chunk(const Bytes& payload, uint32_t version = 0, uint32_t type = 0, uint32_t flags = 1)
{
    // Scrambling works in place, so it is done on a copy.
    Bytes stored = payload;
    if (flags & 1)
        QvSimpleGarble(reinterpret_cast<unsigned char*>(stored.data()), int(stored.size()));
    // The chunk header has 24 bytes: payload length, version, type and flags of four bytes each,
    // then eight bytes left zero. Bit 0 of the flags says that the payload is scrambled.
    Bytes head(24, '\0');
    PutLE32(head, 0, uint32_t(payload.size()));
    PutLE32(head, 4, version);
    PutLE32(head, 8, type);
    PutLE32(head, 12, flags);
    // The check value covers the header first and then the payload as stored, that is after
    // scrambling. Another order, or the plain payload, would give a value that the reader refuses.
    unsigned crc = ZotCrc32(0x55AA55AAu, reinterpret_cast<const unsigned char*>(head.data()), 24);
    crc = ZotCrc32(crc, reinterpret_cast<const unsigned char*>(stored.data()), stored.size());
    Bytes check(4, '\0');
    PutLE32(check, 0, crc);
    // A chunk is therefore 28 bytes longer than its payload.
    return head + stored + check;
}

Bytes FileHeader(const char* magic = kMagic, uint32_t version = kVersion)
{
    // Sixteen bytes: up to eight of magic padded with zeros, the version at offset 8, and four
    // zero bytes.
    Bytes head(16, '\0');
    std::memcpy(head.data(), magic, std::min<size_t>(8, std::strlen(magic)));
    PutLE32(head, 8, version);
    return head;
}

/** The payload of the first chunk of a stored file, unscrambled. */
Bytes FirstPayload(const Bytes& file)
{
    // The file header takes 16 bytes and the chunk header 24, so the payload starts at 40. The
    // call that scrambles also unscrambles. The flags are not looked at, so the file must have a
    // scrambled first chunk.
    const uint32_t length = LE32(file, 16);
    Bytes payload = file.substr(40, length);
    QvSimpleGarble(reinterpret_cast<unsigned char*>(payload.data()), int(payload.size()));
    return payload;
}

/** A tree using every variant kind as keys and values, at several levels. */
void FillSample(Tree& tree)
{
    Node& root = tree.m_root;
    // With two arguments a Value takes a number and a variant; with one integer it takes only the
    // variant, and the number stays 0.
    root.m_value = Value(7, C("root"));
    // 15 and 16 lie on either side of the point where an integer needs a second byte in the file.
    At(root, {I(0)}).m_value = Value(int64_t(15));
    At(root, {I(-1)}).m_value = Value(int64_t(16));
    At(root, {I(INT64_MAX)}).m_value = Value(INT64_MIN);
    At(root, {I(INT64_MIN)}).m_value = Value(-5, I(INT64_MAX));
    // The length is given because the first byte is zero and would end a plain C string at once.
    At(root, {B(std::string("\x00\xff\x80", 3))}).m_value = Value(0, B("bytes"));
    At(root, {B("")}).m_value = Value(int64_t(-1));
    At(root, {S("Abc")}).m_value = Value(0, S("x"));
    At(root, {S("abc")}).m_value = Value(0, C("y"));
    At(root, {C("äöü €")}).m_value = Value(0, S("日本語 😀"));
    // Texts of 31 and 32 bytes straddle the step from one length byte to two, here and on the next
    // line, both as key and as value.
    At(root, {C(std::string(31, 'a').c_str())}).m_value = Value(0, C(std::string(32, 'b').c_str()));
    At(root, {C(std::string(32, 'a').c_str())}).m_value = Value(0, C(std::string(31, 'b').c_str()));
    // Nests empty keys of all three non-integer kinds and the integer 0, so that the reader has to
    // restore the kind of a key that holds no data.
    At(root, {S(""), C(""), B(""), I(0)}).m_value = Value(INT64_MIN, I(1));
    At(root, {C("deep"), I(1), I(2), I(3)}).m_value = Value(123456789, C("leaf"));
}

// ---- variants -------------------------------------------------------------------------

TEST(ZotKeyValueTree, VariantsOrderByTypeThenValue)
{
    // Each key sorts strictly before the next.
    const Variant ascending[] = {I(INT64_MIN), I(-1), I(0), I(5), I(INT64_MAX),   B(""),  B("5"), B("b"),
                                 B("\xff"),    B("aa"), S(""), S("5"), S("B"),    S("a"), C(""),  C("5"),
                                 C("a"),       C("B")};
    // The order above shows the rules: integers, bytes, case-sensitive text, then the other text.
    // Bytes compare by length first, so aa follows the single byte 0xff, which itself follows b
    // because bytes are unsigned. B precedes a in case-sensitive text and follows it in the other
    // kind.
    const size_t n = sizeof ascending / sizeof ascending[0];
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < n; ++j) {
            SCOPED_TRACE(Show(ascending[i]) + " vs " + Show(ascending[j]));
            // Every pair is compared both ways round and each key with itself, so a comparison
            // that is not symmetric shows up too.
            const int cmp = ascending[i].Compare(ascending[j]);
            EXPECT_EQ(cmp < 0, i < j);
            EXPECT_EQ(cmp == 0, i == j);
            EXPECT_EQ(cmp > 0, i > j);
        }

    EXPECT_EQ(C("Abc").Compare(C("aBC")), 0);
    EXPECT_NE(S("Abc").Compare(S("aBC")), 0);
    EXPECT_NE(S("abc").Compare(C("abc")), 0);
    // A text given alone is case-insensitive.
    EXPECT_EQ(Variant(CStringW(u"x")).m_nType, Tree::eTypeTextNoCase);
}

TEST(ZotKeyValueTree, SharedByteBlocks)
{
    const Variant a = B("hello");
    const Variant copy = a;
    EXPECT_EQ(copy.m_binary.GetData(), a.m_binary.GetData()) << "copies share the block";
    EXPECT_EQ(copy.Compare(a), 0);

    // Starts with a block of its own, which the assignment has to give up for the shared one.
    Variant other = B("world");
    other = a;
    EXPECT_EQ(other.m_binary.GetData(), a.m_binary.GetData());
    other = other; // self-assignment keeps the block alive
    ASSERT_EQ(other.m_binary.GetSize(), 5u);
    EXPECT_EQ(std::memcmp(other.m_binary.GetData(), "hello", 5), 0);

    // Empty bytes hold no block at all, so code that reads the data must look at the size first.
    const Variant empty = B("");
    EXPECT_EQ(empty.m_binary.GetData(), nullptr);
    EXPECT_EQ(empty.m_binary.GetSize(), 0u);
}

TEST(ZotKeyValueTree, IsEmpty)
{
    struct Case
    {
        Variant v;
        bool empty;
    };
    // A single zero byte is not empty: for bytes the size decides, not the content.
    const Case cases[] = {{I(0), true},  {I(1), false},  {B(""), true}, {B(std::string(1, '\0')), false},
                          {S(""), true}, {S("a"), false}, {C(""), true}, {C("a"), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(Show(c.v));
        EXPECT_EQ(c.v.IsEmpty(), c.empty);
    }
}

// The same characters under four kinds give four children. Inserted in reverse order, they are
// shown sorted by kind. For the case-insensitive key, the second write replaces the value while
// the spelling Abc from the first stays.
TEST(ZotKeyValueTree, KeysOfTheFourKindsAreDistinctChildren)
{
    Tree tree;
    Node& root = tree.m_root;
    root[C("5")].m_value = Value(4);
    root[S("5")].m_value = Value(3);
    root[B("5")].m_value = Value(2);
    root[I(5)].m_value = Value(1);
    root[C("Abc")].m_value = Value(5);
    root[C("aBC")].m_value = Value(6); // the same key
    root[S("Abc")].m_value = Value(7);
    root[S("aBC")].m_value = Value(8);
    EXPECT_EQ(Show(root), "0{5=1,b'35'=2,s'5'=3,s'Abc'=7,s'aBC'=8,c'5'=4,c'Abc'=6}");

    tree.Clear();
    EXPECT_EQ(Show(tree.m_root), "0");
}

// ---- records ---------------------------------------------------------------------------

const Variant kStamp = S("ts");

/** A record with the time stamp under kStamp. */
void MakeRecord(Node& node, int64_t timestamp, const Value& value)
{
    // Sets the node's own value and stamp and leaves its other children alone.
    node.m_value = value;
    node.SetAt(kStamp, Value(timestamp));
}

// A node is a record only if its stamp child has exactly the key given, holds an integer and has
// no children of its own. In the last case the time is the variant 5; the number 9 beside it plays
// no part.
TEST(ZotKeyValueTreeOps, GetTimestamp)
{
    struct Case
    {
        const char* name;
        // Lambdas without captures convert to this plain function pointer; kStamp can still be
        // used in them because it lives at namespace scope.
        void (*build)(Node&);
        bool record;
    };
    const Case cases[] = {
        {"no children", [](Node&) {}, false},
        {"other child only", [](Node& n) { n[I(1)].m_value = Value(5); }, false},
        {"stamp holds text", [](Node& n) { n[kStamp].m_value = Value(0, C("5")); }, false},
        {"stamp has a child", [](Node& n) { n[kStamp].m_value = Value(5); n[kStamp][I(1)]; }, false},
        {"stamp under the other text kind", [](Node& n) { n[C("ts")].m_value = Value(5); }, false},
        {"integer stamp", [](Node& n) { n[kStamp].m_value = Value(9, I(5)); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tree tree;
        c.build(tree.m_root);
        // A marker value that no case stores, so it shows whether a failed call left the output
        // alone.
        int64_t ts = -7;
        EXPECT_EQ(Ops::GetTimestamp(tree.m_root, ts, kStamp), c.record);
        EXPECT_EQ(ts, c.record ? 5 : -7);
    }
}

// Setting a stamped value follows the path, changes the last node's value and stamp, and keeps
// that node's other children: the entry 1=99 outlives both calls below.
TEST(ZotKeyValueTreeOps, SetValueWithTimestamp)
{
    Tree tree;
    Ops::SetValueWithTimestamp(tree.m_root, CZotKeyValueTreePath(), Value(1), 10, kStamp);
    EXPECT_EQ(Show(tree.m_root), "0") << "an empty path changes nothing";

    At(tree.m_root, {C("a"), C("b"), I(1)}).m_value = Value(99);
    Ops::SetValueWithTimestamp(tree.m_root, P({C("a"), C("b")}), Value(0, C("v")), 10, kStamp);
    EXPECT_EQ(Show(tree.m_root), "0{c'a'=0{c'b'=c'v'{1=99,s'ts'=10}}}");

    // A stamp child that has grown children is replaced whole, so the node is a record again.
    At(tree.m_root, {C("a"), C("b"), kStamp, I(1)});
    // Without a value argument the node's own value goes back to the default, so the text v set
    // above becomes 0 while the stamp moves to 20.
    Ops::SetValueWithTimestamp(tree.m_root, P({C("a"), C("b")}), 20, kStamp);
    EXPECT_EQ(Show(tree.m_root), "0{c'a'=0{c'b'=0{1=99,s'ts'=20}}}");
}

// The cases fix the merge rules. A child missing in the destination is copied whole. Between two
// records the newer source wins, at equal stamps the children are merged, and an older source is
// ignored. A record meeting a non-record changes nothing, and two non-records are merged child by
// child.
TEST(ZotKeyValueTreeOps, MergeByTimestamp)
{
    struct Case
    {
        const char* name;
        void (*dest)(Node&);
        void (*source)(Node&);
        // The expected return value, which is true just when the destination ends up different.
        bool changed;
        const char* result;
    };
    const Case cases[] = {
        {"into an empty destination", [](Node&) {},
         [](Node& s) {
             MakeRecord(s[C("r")], 5, Value(1));
             s[C("r")][I(1)].m_value = Value(2);
         },
         true, "0{c'r'=1{1=2,s'ts'=5}}"},
        {"empty source", [](Node& d) { MakeRecord(d[C("r")], 5, Value(1)); }, [](Node&) {}, false,
         "0{c'r'=1{s'ts'=5}}"},
        {"same stamp merges children",
         [](Node& d) {
             // At equal stamps the destination wins wherever both sides have something: value 1
             // stays against 2, and child 1 keeps 10 against 20. Child 2 is missing here and is
             // added with 30.
             MakeRecord(d[C("r")], 5, Value(1));
             d[C("r")][I(1)].m_value = Value(10);
         },
         [](Node& s) {
             MakeRecord(s[C("r")], 5, Value(2));
             s[C("r")][I(1)].m_value = Value(20);
             s[C("r")][I(2)].m_value = Value(30);
         },
         true, "0{c'r'=1{1=10,2=30,s'ts'=5}}"},
        {"same stamp, nothing new", [](Node& d) { MakeRecord(d[C("r")], 5, Value(1)); },
         [](Node& s) { MakeRecord(s[C("r")], 5, Value(2)); }, false, "0{c'r'=1{s'ts'=5}}"},
        {"newer source replaces value and stamp only",
         [](Node& d) {
             // The newer source brings over its value 2 and stamp 6, but its child 2 is not copied
             // and the destination's child 1 stays.
             MakeRecord(d[C("r")], 5, Value(1));
             d[C("r")][I(1)].m_value = Value(10);
         },
         [](Node& s) {
             MakeRecord(s[C("r")], 6, Value(2));
             s[C("r")][I(2)].m_value = Value(20);
         },
         true, "0{c'r'=2{1=10,s'ts'=6}}"},
        {"older source changes nothing",
         [](Node& d) { MakeRecord(d[C("r")], 6, Value(1)); },
         [](Node& s) {
             MakeRecord(s[C("r")], 5, Value(2));
             s[C("r")][I(2)].m_value = Value(20);
         },
         false, "0{c'r'=1{s'ts'=6}}"},
        {"record against non-record", [](Node& d) { d[C("r")][I(1)].m_value = Value(1); },
         [](Node& s) { MakeRecord(s[C("r")], 5, Value(2)); }, false, "0{c'r'=0{1=1}}"},
        {"non-records merge recursively",
         [](Node& d) { MakeRecord(d[C("g")][C("r")], 6, Value(1)); },
         [](Node& s) {
             // Under g both rules apply at once: r exists on both sides and takes the newer value,
             // while q is new and arrives with its stamp.
             MakeRecord(s[C("g")][C("r")], 7, Value(2));
             MakeRecord(s[C("g")][C("q")], 1, Value(3));
         },
         true, "0{c'g'=0{c'q'=3{s'ts'=1},c'r'=2{s'ts'=7}}}"},
        {"the stamp child's number stays", [](Node& d) { d[C("r")].SetAt(kStamp, Value(42, I(5))); },
         [](Node& s) { s[C("r")].SetAt(kStamp, Value(43, I(8))); }, true, "0{c'r'=0{s'ts'=42/8}}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tree dest, source;
        c.dest(dest.m_root);
        c.source(source.m_root);
        // Taken before the merge, to prove that the source is only read.
        const std::string sourceBefore = Show(source.m_root);
        EXPECT_EQ(Ops::MergeByTimestamp(dest.m_root, source.m_root, kStamp), c.changed);
        EXPECT_EQ(Show(dest.m_root), c.result);
        EXPECT_EQ(Show(source.m_root), sourceBefore);
    }
}

TEST(ZotKeyValueTreeOps, CollectSortAndExtremes)
{
    Tree tree;
    Node& root = tree.m_root;
    MakeRecord(root[C("a")], 30, Value(1));
    MakeRecord(root[C("a")][C("x")], 10, Value(2));
    // The walk must pass through nodes that are not records, since y below this one is.
    root[C("b")].m_value = Value(3); // not a record
    MakeRecord(root[C("b")][C("y")], 40, Value(4));
    MakeRecord(root[C("c")], 10, Value(5));
    MakeRecord(root[C("d")], 40, Value(6));

    Ops::CNodeList list;
    // The list holds pointers into the tree, so the tree has to outlive it and its nodes must not
    // be removed meanwhile.
    list.AddTail(&root); // replaced by the walk
    Ops::GetNodesWithTimestamp(root, list, kStamp);
    std::vector<int64_t> values;
    // Each record was given a different value, so the values tell which nodes were collected: a
    // parent comes before its children, and siblings follow key order.
    for (POSITION pos = list.GetHeadPosition(); pos;)
        values.push_back(list.GetNext(pos)->m_value.m_variant.m_nInt);
    EXPECT_EQ(values, (std::vector<int64_t>{1, 2, 4, 5, 6})) << "depth-first order";

    // Sorts from oldest to newest. Only the stamps are compared afterwards, so nothing is demanded
    // about the order of records with equal stamps.
    ASSERT_TRUE(Ops::SortByTimestamp(list, kStamp));
    std::vector<int64_t> stamps;
    for (POSITION pos = list.GetHeadPosition(); pos;) {
        int64_t ts = 0;
        ASSERT_TRUE(Ops::GetTimestamp(*list.GetNext(pos), ts, kStamp));
        stamps.push_back(ts);
    }
    EXPECT_EQ(stamps, (std::vector<int64_t>{10, 10, 30, 40, 40}));
    EXPECT_EQ(list.GetCount(), 5u);

    // One non-record: false and the order untouched.
    Ops::CNodeList mixed;
    // The stamps here are 40, none and 10. A sort that moved entries before meeting the non-record
    // would put c ahead of d.
    mixed.AddTail(&root[C("d")]);
    mixed.AddTail(&root[C("b")]);
    mixed.AddTail(&root[C("c")]);
    EXPECT_FALSE(Ops::SortByTimestamp(mixed, kStamp));
    EXPECT_EQ(mixed.GetHead(), &root[C("d")]);
    EXPECT_EQ(mixed.GetTail(), &root[C("c")]);

    const Node* found = nullptr;
    ASSERT_TRUE(Ops::GetExtreme(root, found, true, kStamp));
    EXPECT_EQ(found, &root[C("b")][C("y")]) << "of two newest, the first met depth-first";
    // For the oldest, x and c both have 10, and x is met first because it lies under a.
    ASSERT_TRUE(Ops::GetExtreme(root, found, false, kStamp));
    EXPECT_EQ(found, &root[C("a")][C("x")]);

    Tree none;
    none.m_root[C("z")].m_value = Value(1);
    // Points at a node outside the searched tree, so any write by the failing call would show.
    found = &root;
    EXPECT_FALSE(Ops::GetExtreme(none.m_root, found, true, kStamp));
    EXPECT_EQ(found, &root) << "untouched without a record";
}

// ---- the file format -------------------------------------------------------------------

TEST(ZotKeyValueTreeFile, RoundTripsEveryKind)
{
    // The sample is stored and read back, and its text compared; equal bytes on the second store
    // then show that the encoding depends on the content alone and not on how the tree was built.
    CZotKeyValueTreeFile file(kMagic, kVersion);
    FillSample(file.GetTree());
    const std::string expected = Show(file.GetTree().m_root);
    const Bytes bytes = StoreBytes(file);

    const LoadResult loaded = LoadBytes(bytes);
    EXPECT_TRUE(loaded.ok) << loaded.message;
    EXPECT_EQ(loaded.tree, expected);

    // Storing what was read gives the same bytes.
    CZotKeyValueTreeFile again(kMagic, kVersion);
    ASSERT_TRUE(LoadBytes(bytes, &again).ok);
    EXPECT_EQ(StoreBytes(again), bytes);
}

// The size is 16 bytes of file header, 24 of chunk header, one payload byte and four of check
// value: 45.
TEST(ZotKeyValueTreeFile, EmptyTreeIsA45ByteFile)
{
    CZotKeyValueTreeFile file(kMagic, kVersion);
    const Bytes bytes = StoreBytes(file);
    ASSERT_EQ(bytes.size(), 45u);
    EXPECT_EQ(bytes.substr(0, 16), Bytes("qvuseinf\x01\0\0\0\0\0\0\0", 16));
    EXPECT_EQ(LE32(bytes, 16), 1u);  // payload length
    EXPECT_EQ(LE32(bytes, 20), 0u);  // chunk format version
    EXPECT_EQ(LE32(bytes, 24), 0u);  // chunk type
    EXPECT_EQ(LE32(bytes, 28), 1u);  // scrambled
    EXPECT_EQ(bytes.substr(32, 8), Bytes(8, '\0'));
    // The root has no number, no value and no children, so its flag byte is zero and nothing
    // follows.
    EXPECT_EQ(FirstPayload(bytes), Bytes(1, '\0'));

    const LoadResult loaded = LoadBytes(bytes);
    EXPECT_TRUE(loaded.ok);
    EXPECT_EQ(loaded.tree, "0");
}

TEST(ZotKeyValueTreeFile, ShortMagicIsZeroPadded)
{
    CZotKeyValueTreeFile file("ab", 7);
    const Bytes bytes = StoreBytes(file);
    EXPECT_EQ(bytes.substr(0, 12), Bytes("ab\0\0\0\0\0\0\x07\0\0\0", 12));
    // Characters of the magic beyond the eighth are dropped, not refused.
    CZotKeyValueTreeFile longMagic("abcdefghij", 7);
    EXPECT_EQ(StoreBytes(longMagic).substr(0, 8), "abcdefgh");
}

TEST(ZotKeyValueTreeFile, NodeAndVariantEncoding)
{
    struct Case
    {
        const char* name;
        Value value;
        Bytes payload; // the root node alone
    };
    // 31 is the longest text whose length still fits in one byte: a case-insensitive text stores 4
    // * length + 3, giving 127 for 31 bytes and 131, two bytes, for 32.
    const std::string t31(31, 't'), t32(32, 't');
    // A node starts with a flag byte: 1 for a number, 2 for a value, 4 for children. An integer is
    // stored shifted left by three bits, with 4 added for a negative one: 15 gives 0x78, 16 gives
    // 128 and so a second byte, and -1 gives 0x0c. A number of its own has no such sign bit, which
    // is why -1 there takes ten bytes.
    const Case cases[] = {
        {"default", Value(), Bytes(1, '\0')},
        {"integer 0 is empty", Value(0, I(0)), Bytes(1, '\0')},
        {"empty text is empty", Value(0, C("")), Bytes(1, '\0')},
        {"empty bytes are empty", Value(0, B("")), Bytes(1, '\0')},
        {"number 1", Value(1, I(0)), Bytes("\x01\x01", 2)},
        {"number -1 takes ten bytes", Value(-1, I(0)),
         Bytes("\x01\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01", 11)},
        {"integer 15", Value(0, I(15)), Bytes("\x02\x78", 2)},
        {"integer 16", Value(0, I(16)), Bytes("\x02\x80\x01", 3)},
        {"integer -1", Value(0, I(-1)), Bytes("\x02\x0c", 2)},
        {"integer 2^63-1", Value(0, I(INT64_MAX)), Bytes("\x02\xf8", 2) + Bytes(8, '\xff') + "\x07"},
        {"most negative", Value(0, I(INT64_MIN)),
         Bytes("\x02\x84", 2) + Bytes(8, '\x80') + "\xf8\x01"},
        {"bytes", Value(0, B("ab")), Bytes("\x02\x09" "ab", 4)},
        {"case-sensitive text", Value(0, S("é")), Bytes("\x02\x0a\xc3\xa9", 4)},
        {"case-insensitive text", Value(0, C("x")), Bytes("\x02\x07x", 3)},
        {"text of 31 bytes", Value(0, C(t31.c_str())), Bytes("\x02\x7f", 2) + t31},
        {"text of 32 bytes", Value(0, C(t32.c_str())), Bytes("\x02\x83\x01", 3) + t32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CZotKeyValueTreeFile file(kMagic, kVersion);
        file.GetTree().m_root.m_value = c.value;
        const Bytes bytes = StoreBytes(file);
        // The payload is compared byte for byte before reading it back; a round trip alone would
        // miss a change made to writer and reader alike.
        EXPECT_EQ(FirstPayload(bytes), c.payload);
        const LoadResult loaded = LoadBytes(bytes);
        EXPECT_TRUE(loaded.ok);
        // An empty variant comes back as the default integer 0.
        if (c.value.m_variant.IsEmpty())
            file.GetTree().m_root.m_value.m_variant = Variant();
        EXPECT_EQ(loaded.tree, Show(file.GetTree().m_root));
    }

    // Children: count, then key and node in key order.
    CZotKeyValueTreeFile file(kMagic, kVersion);
    // Inserted as b, then 2, but stored with 2 first. The payload reads: flag 4, count 2, key 2 as
    // 0x10, an empty node, key b, then flag 2 with integer 1 as 0x08.
    file.GetTree().m_root[C("b")].m_value = Value(1);
    file.GetTree().m_root[I(2)];
    EXPECT_EQ(FirstPayload(StoreBytes(file)), Bytes("\x04\x02\x10\x00\x07" "b\x02\x08", 8));
}

TEST(ZotKeyValueTreeFile, CheckValueMatchesZlib)
{
    KV_REQUIRE_PEER(python, "python3");
    CZotKeyValueTreeFile file(kMagic, kVersion);
    FillSample(file.GetTree());
    const Bytes bytes = StoreBytes(file);
    std::string out;
    // Recomputes the check value with zlib's crc32, continuing from the header bytes 16 to 40 into
    // the payload as stored. It also demands that the file ends right after the four check bytes.
    ASSERT_EQ(kvtest::RunPython("import sys, zlib\n"
                                "d = sys.stdin.buffer.read()\n"
                                "n = int.from_bytes(d[16:20], 'little')\n"
                                "crc = zlib.crc32(d[40:40 + n], zlib.crc32(d[16:40], 0x55AA55AA))\n"
                                "ok = crc == int.from_bytes(d[40 + n:44 + n], 'little') and len(d) == 44 + n\n"
                                "print('ok' if ok else 'bad')\n",
                                bytes, out),
              0);
    EXPECT_EQ(out, "ok\n");
}

TEST(ZotKeyValueTreeFile, FileHeaderErrors)
{
    // A valid file whose part after the header is reused below, so in the first three cases the
    // header is the only thing wrong.
    const Bytes good = StoreBytes(CZotKeyValueTreeFile(kMagic, kVersion));
    struct Case
    {
        const char* name;
        Bytes bytes;
        const char* message;
    };
    const Case cases[] = {
        {"other magic", FileHeader("qvuseinX") + good.substr(16), "unknown file format qvuseinX"},
        {"unprintable magic", FileHeader("ab\x01") + good.substr(16), "unknown file format ab&#1;&#0;&#0;&#0;&#0;&#0;"},
        {"other version", FileHeader(kMagic, 2) + good.substr(16), "unknown format version"},
        {"15 bytes", good.substr(0, 15), "bad file header"},
        {"1 byte", good.substr(0, 1), "bad file header"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LoadResult r = LoadBytes(c.bytes);
        EXPECT_FALSE(r.ok);
        // Every header problem gives the same code; the message tells them apart.
        EXPECT_EQ(r.code, 3);
        EXPECT_EQ(r.message, c.message);
    }
}

TEST(ZotKeyValueTreeFile, TruncationAtEveryByteFails)
{
    CZotKeyValueTreeFile file(kMagic, kVersion);
    file.GetTree().m_root[C("k")].m_value = Value(3, S("value"));
    file.GetTree().m_root[I(1)][B("x")].m_value = Value(-9);
    // Stored once and then cut at each possible length, with the full file loaded first to show
    // that the cuts alone cause the failures.
    const Bytes bytes = StoreBytes(file);
    ASSERT_TRUE(LoadBytes(bytes).ok);

    for (size_t n = 0; n < bytes.size(); ++n) {
        SCOPED_TRACE(n);
        const LoadResult r = LoadBytes(bytes.substr(0, n));
        EXPECT_FALSE(r.ok);
        // Fewer than 16 bytes is a header error; from there on the header is whole and the chunk
        // is what breaks off.
        EXPECT_EQ(r.code, n < 16 ? 3 : 0);
        EXPECT_EQ(r.tree, "0") << "nothing of a chunk is taken before its check value matched";
        if (n > 16 && n < bytes.size()) {
            // Inside the chunk the end is never clean.
            CZotMemoryStream in;
            // Hands the cut chunk to the storage without the file header, since the file class
            // does not pass on whether the end was clean.
            in.OpenMemToRead(reinterpret_cast<const uint8_t*>(bytes.data()) + 16, n - 16);
            Tree tree;
            // Starts as true, so the call has to clear it for the check to pass.
            bool endOfFile = true;
            Storage::EnLoadErrorCode code;
            CStringW message;
            EXPECT_FALSE(Storage(&in).Load(tree, false, endOfFile, code, message));
            EXPECT_FALSE(endOfFile);
            // Exactly four bytes short, the payload is complete and reading the check value meets
            // the end at once. Any other cut ends inside a field or the payload and counts as
            // corruption.
            EXPECT_EQ(kvtest::Printable(message), n == bytes.size() - 4 ? "premature end of file" : "corrupted file");
        }
    }
    // The header alone: no chunk read.
    const LoadResult headerOnly = LoadBytes(bytes.substr(0, 16));
    EXPECT_EQ(headerOnly.message, "premature end of file");
}

TEST(ZotKeyValueTreeFile, CorruptionIsDetected)
{
    CZotKeyValueTreeFile file(kMagic, kVersion);
    FillSample(file.GetTree());
    const Bytes bytes = StoreBytes(file);
    const size_t payloadLength = LE32(bytes, 16);
    // Every byte of the chunk after the length field: reserved bytes and flags included.
    for (size_t at = 20; at < bytes.size(); ++at) {
        SCOPED_TRACE(at);
        Bytes bad = bytes;
        // Flips one bit, which a CRC always detects. The message is the same for the version and
        // type fields, so the check value must be tested before a chunk is skipped as unknown.
        bad[at] = char(bad[at] ^ 0x10);
        const LoadResult r = LoadBytes(bad);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.message, "corrupted data");
    }
    // A length beyond the file is refused before anything is allocated.
    for (uint32_t length : {uint32_t(payloadLength + 1), uint32_t(payloadLength + 4), 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        SCOPED_TRACE(length);
        Bytes bad = bytes;
        // One byte too many leaves three for the check value, and the two huge lengths exceed the
        // file by far; these count as a corrupted file.
        PutLE32(bad, 16, length);
        const LoadResult r = LoadBytes(bad);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.code, 0);
        // Taking the check value for payload leaves nothing for the check value itself.
        EXPECT_EQ(r.message, length == payloadLength + 4 ? "premature end of file" : "corrupted file");
    }
    // A shorter length makes the check value come from the payload.
    Bytes shorter = bytes;
    PutLE32(shorter, 16, uint32_t(payloadLength - 1));
    EXPECT_FALSE(LoadBytes(shorter).ok);
}

TEST(ZotKeyValueTreeFile, ChunkSequence)
{
    const Bytes head = FileHeader();
    // Flag 4, one child, the key a, then a node with flag 2 and integer 1.
    const Bytes rootWithChild("\x04\x01\x07" "a\x02\x08", 6); // {c'a'=1}
    struct Case
    {
        const char* name;
        Bytes chunks;
        bool ok;
        int code;
        const char* message;
        // Compared whether or not the load succeeds, since chunks read before a failure stay in
        // the tree.
        const char* tree;
    };
    // In the first case the second chunk sets the root to 2 and a to 3, while b stays from the
    // first. The third has no value for its root, so the 2 remains, and c is added. Further down,
    // the damaged chunk adds nothing because its check value fails, but a payload that passes the
    // check and then cannot be parsed leaves the child read before the error.
    const Case cases[] = {
        {"second chunk merges",
         Chunk(Bytes("\x04\x02\x07" "a\x02\x08\x07" "b\x02\x10", 11)) +
             Chunk(Bytes("\x06\x10\x01\x07" "a\x02\x18", 8)) + Chunk(Bytes("\x04\x01\x07" "c\x00", 5)),
         true, 0, "", "2{c'a'=3,c'b'=2,c'c'=0}"},
        {"unknown chunk version skipped", Chunk(Bytes("\x02\x02", 2), 1) + Chunk(rootWithChild), true, 0, "",
         "0{c'a'=1}"},
        {"unknown chunk type skipped", Chunk(rootWithChild) + Chunk(Bytes("\x02\x02", 2), 0, 5), true, 0, "",
         "0{c'a'=1}"},
        {"only a skipped chunk", Chunk(Bytes("\x02\x02", 2), 0, 5), true, 0, "", "0"},
        {"unscrambled payload", Chunk(rootWithChild, 0, 0, 0), true, 0, "", "0{c'a'=1}"},
        {"bytes after the root are ignored", Chunk(rootWithChild + "junk"), true, 0, "", "0{c'a'=1}"},
        {"damaged second chunk",
         Chunk(rootWithChild) + Chunk(Bytes("\x02\x04", 2)).replace(24, 1, "\x55"), false, 0, "corrupted data",
         "0{c'a'=1}"},
        {"unparsable payload fails", Chunk(Bytes("\x04\x02\x07" "a\x00\x07", 6)), false, 2, "bad data", "0{c'a'=0}"},
        {"empty payload fails", Chunk(Bytes()), false, 2, "bad data", "0"},
        {"child count beyond the payload", Chunk(Bytes("\x04\xff\xff\xff\xff\x0f\x07" "a\x00", 9)), false, 2,
         "bad data", "0"},
        {"text length beyond the payload", Chunk(Bytes("\x02\x0f" "ab", 4)), false, 2, "bad data", "0"},
        {"varint cut off", Chunk(Bytes("\x01\x80", 2)), false, 2, "bad data", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LoadResult r = LoadBytes(head + c.chunks);
        EXPECT_EQ(r.ok, c.ok);
        if (!c.ok) {
            // The code is compared only after a failed load.
            EXPECT_EQ(r.code, c.code);
            EXPECT_EQ(r.message, c.message);
        }
        EXPECT_EQ(r.tree, c.tree);
    }
}

// With the single-chunk flag set, the reader stops after one chunk and ignores what follows. A
// chunk of unknown version or type is then an error, whereas a whole file load skips it.
TEST(ZotKeyValueTreeFile, SingleChunkMode)
{
    struct Case
    {
        const char* name;
        Bytes chunks;
        bool ok;
        int code;
        const char* message;
    };
    const Case cases[] = {
        {"one chunk", Chunk(Bytes(1, '\0')) + "anything after it", true, 0, ""},
        {"unknown version", Chunk(Bytes(1, '\0'), 3), false, 3, "unknown format ver 3"},
        {"unknown type", Chunk(Bytes(1, '\0'), 0, 9), false, 4, "unknown chunk type 9"},
        {"bad data", Chunk(Bytes(1, '\x04')), false, 2, "bad data"},
        {"no chunk", Bytes(), false, 0, "premature end of file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CZotMemoryStream in;
        // The stream starts directly at the chunk, because the storage class knows nothing of the
        // file header.
        in.OpenMemToRead(reinterpret_cast<const uint8_t*>(c.chunks.data()), c.chunks.size());
        Tree tree;
        bool endOfFile = false;
        Storage::EnLoadErrorCode code = Storage::eLoadOk;
        CStringW message;
        EXPECT_EQ(Storage(&in).Load(tree, true, endOfFile, code, message), c.ok);
        EXPECT_EQ(int(code), c.code);
        if (!c.ok) {
            EXPECT_EQ(kvtest::Printable(message), c.message);
        }
    }
}

TEST(ZotKeyValueTreeFile, DepthIsBounded)
{
    // The deepest tree the reader accepts is written and read back.
    CZotKeyValueTreeFile file(kMagic, kVersion);
    Node* node = &file.GetTree().m_root;
    // The root is level 0, so this goes exactly kMaxDepth levels below it, the last depth
    // accepted.
    for (int level = 0; level < Storage::kMaxDepth; ++level)
        node = &(*node)[I(level)];
    // A value at the very bottom would be missing from the text if the deepest node were dropped.
    node->m_value = Value(77);
    const Bytes bytes = StoreBytes(file);
    const LoadResult loaded = LoadBytes(bytes);
    EXPECT_TRUE(loaded.ok);
    EXPECT_EQ(loaded.tree, Show(file.GetTree().m_root));

    // One level more is refused by the writer...
    (*node)[I(-1)];
    // Stores directly and not through StoreBytes, which would report the expected refusal as a
    // test failure.
    ZOT::CZotArray<uint8_t> array;
    CZotMemoryStream out(array, true, false);
    CStringW message;
    EXPECT_FALSE(file.Store(out, message));
    EXPECT_EQ(kvtest::Printable(message), "tree too deep");

    // ...and by the reader, however deep the file nests.
    for (int levels : {Storage::kMaxDepth + 1, 100000}) {
        SCOPED_TRACE(levels);
        // Each level is three bytes: flag 4, one child, and key 0. The final zero byte is the
        // innermost node, which is empty. Built by hand, as the writer refuses such a tree; the
        // check value is right, so the depth alone causes the error.
        Bytes payload;
        for (int i = 0; i < levels; ++i)
            payload += Bytes("\x04\x01\x00", 3);
        payload += Bytes(1, '\0');
        const LoadResult r = LoadBytes(FileHeader() + Chunk(payload));
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.message, "bad data");
    }
}

// ---- files on disk ----------------------------------------------------------------------

class ZotKeyValueTreeFileDisk : public testing::Test
{
protected:
    // mkdtemp replaces the six X characters in place, so the pattern has to be a writable array.
    // Each test gets a folder of its own.
    void SetUp() override
    {
        char pattern[] = "/tmp/kv-sdb-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
    }
    // rmdir removes only an empty folder, so a test that creates a file under a new name has to
    // add it to this list. Removing a name that was not created fails without harm.
    void TearDown() override
    {
        for (const char* name : {"mru.qvo", "other.qvo", "locked.qvo"})
            std::remove((m_dir + "/" + name).c_str());
        rmdir(m_dir.c_str());
    }
    CStringW Path(const char* name) const { return QvUtf8ToUnicode((m_dir + "/" + name).c_str()); }

    std::string m_dir;
};

TEST_F(ZotKeyValueTreeFileDisk, StoreLoadAndUpdate)
{
    CZotKeyValueTreeFile::EnLoadErrorCode code;
    CStringW message;

    CZotKeyValueTreeFile file(kMagic, kVersion);
    file.GetTree().m_root[C("x")].m_value = Value(1);
    // The child x set just before must be gone: loading a missing file empties the tree and
    // reports success, but records no path.
    EXPECT_TRUE(file.Load(Path("mru.qvo"), code, message)) << "a missing file loads as an empty tree";
    EXPECT_EQ(Show(file.GetTree().m_root), "0");
    EXPECT_TRUE(file.GetFilePath().IsEmpty());

    FillSample(file.GetTree());
    const std::string sample = Show(file.GetTree().m_root);
    ASSERT_TRUE(file.Store(Path("mru.qvo"), message)) << kvtest::Printable(message);
    EXPECT_EQ(file.GetFilePath(), Path("mru.qvo"));
    struct stat st;
    ASSERT_EQ(stat((m_dir + "/mru.qvo").c_str(), &st), 0);
    // The stored file may be read and written by its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    CZotKeyValueTreeFile reader(kMagic, kVersion);
    ASSERT_TRUE(reader.Load(Path("mru.qvo"), code, message)) << kvtest::Printable(message);
    EXPECT_EQ(Show(reader.GetTree().m_root), sample);
    EXPECT_EQ(reader.GetFilePath(), Path("mru.qvo"));
    // The recorded size must match the file on disk.
    EXPECT_EQ(reader.GetFileInfo().m_nSize, int64_t(st.st_size));

    // Unchanged file: no reload (the edit in memory stays).
    reader.GetTree().m_root[C("edit")].m_value = Value(5);
    // Update loads again only when the path or the recorded file information differs. The child
    // added in memory serves as a marker: it survives if nothing was read.
    EXPECT_TRUE(reader.Update(Path("mru.qvo"), code, message));
    EXPECT_NE(reader.GetTree().m_root.Lookup(C("edit")), nullptr);

    // Rewritten with another size: reloaded.
    file.GetTree().m_root[C("more")].m_value = Value(6);
    // The additional child makes the file longer, so the change can be noticed even if both writes
    // fall within one tick of the file time.
    ASSERT_TRUE(file.Store(Path("mru.qvo"), message));
    EXPECT_TRUE(reader.Update(Path("mru.qvo"), code, message));
    EXPECT_EQ(reader.GetTree().m_root.Lookup(C("edit")), nullptr);
    EXPECT_NE(reader.GetTree().m_root.Lookup(C("more")), nullptr);

    // Another path always loads.
    CZotKeyValueTreeFile small(kMagic, kVersion);
    small.GetTree().m_root[C("small")];
    ASSERT_TRUE(small.Store(Path("other.qvo"), message));
    EXPECT_TRUE(reader.Update(Path("other.qvo"), code, message));
    EXPECT_EQ(Show(reader.GetTree().m_root), "0{c'small'=0}");
    EXPECT_EQ(reader.GetFilePath(), Path("other.qvo"));

    // Clearing forgets the path together with the tree.
    reader.Clear();
    EXPECT_TRUE(reader.GetFilePath().IsEmpty());
    EXPECT_EQ(Show(reader.GetTree().m_root), "0");
}

TEST_F(ZotKeyValueTreeFileDisk, FailedStoreKeepsOldFileAndState)
{
    CStringW message;
    CZotKeyValueTreeFile file(kMagic, kVersion);
    file.GetTree().m_root[C("a")].m_value = Value(1);
    ASSERT_TRUE(file.Store(Path("mru.qvo"), message));
    // Kept to show that failed stores to other paths do not replace the recorded one.
    const CStringW recorded = file.GetFilePath();

    // A full device: the write fails and is reported.
    file.GetTree().m_root[C("b")].m_value = Value(2);
    // On Linux, opening this device succeeds and writing to it fails for lack of space, so the
    // error comes from the write and not from the opening.
    EXPECT_FALSE(file.Store(CStringW(u"/dev/full"), message));
    EXPECT_FALSE(message.IsEmpty());
    // A folder that does not exist.
    EXPECT_FALSE(file.Store(Path("missing/mru.qvo"), message));
    EXPECT_EQ(file.GetFilePath(), recorded);
    EXPECT_EQ(Show(file.GetTree().m_root), "0{c'a'=1,c'b'=2}");

    // A tree the writer refuses leaves the old file as it was.
    Node* node = &file.GetTree().m_root;
    // The condition is <=, which goes one level deeper than the reader and writer accept.
    for (int level = 0; level <= Storage::kMaxDepth; ++level)
        node = &(*node)[I(level)];
    EXPECT_FALSE(file.Store(Path("mru.qvo"), message));
    CZotKeyValueTreeFile reader(kMagic, kVersion);
    CZotKeyValueTreeFile::EnLoadErrorCode code;
    ASSERT_TRUE(reader.Load(Path("mru.qvo"), code, message));
    // The file still holds the first store: neither b nor the deep branch, both present in memory,
    // has reached it.
    EXPECT_EQ(Show(reader.GetTree().m_root), "0{c'a'=1}");
}

TEST_F(ZotKeyValueTreeFileDisk, LoadFailures)
{
    CZotKeyValueTreeFile::EnLoadErrorCode code;
    CStringW message;
    CZotKeyValueTreeFile file(kMagic, kVersion);

    // A damaged file fails and records nothing.
    const Bytes good = StoreBytes(file);
    FILE* f = std::fopen((m_dir + "/mru.qvo").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // Leaves out the last byte, so the check value is cut short.
    std::fwrite(good.data(), 1, good.size() - 1, f);
    std::fclose(f);
    EXPECT_FALSE(file.Load(Path("mru.qvo"), code, message));
    EXPECT_EQ(int(code), 0);
    EXPECT_EQ(kvtest::Printable(message), "corrupted file");
    // The path is recorded after a successful load only; otherwise a later Update could take the
    // damaged file for one already read.
    EXPECT_TRUE(file.GetFilePath().IsEmpty());

    // A file that exists but cannot be opened: read by an unprivileged user,
    // since root opens any file.
    f = std::fopen((m_dir + "/locked.qvo").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    ASSERT_EQ(chmod((m_dir + "/locked.qvo").c_str(), 0), 0);
    // mkdtemp creates the folder for its owner alone. It is opened to others here so that the
    // other user can reach the file and is stopped by the file's own mode.
    ASSERT_EQ(chmod(m_dir.c_str(), 0755), 0);
    // The outcome comes back as one string: the result, the code, and whether there is a message.
    // The expected 0|1|1 is a failure with code 1 and some text; unlike a missing file, one that
    // cannot be opened is an error.
    const std::string result = kvtest::RunUnprivileged([&] {
        CZotKeyValueTreeFile locked(kMagic, kVersion);
        CZotKeyValueTreeFile::EnLoadErrorCode lockedCode {};
        CStringW lockedMessage;
        const bool ok = locked.Load(Path("locked.qvo"), lockedCode, lockedMessage);
        return std::to_string(ok) + "|" + std::to_string(int(lockedCode)) + "|" +
               std::to_string(!lockedMessage.IsEmpty());
    });
    EXPECT_EQ(result, "0|1|1");
}

} // namespace
