/*
 * Checks how JSON value trees answer, change and free themselves, first through direct calls on
 * values and then through path strings such as a.arr[2][1]. Read turns a text into a tree, and
 * Tree turns a tree back into one canonical string, where i marks an integer and n a null,
 * undefined or empty place, so a single comparison covers content and order. Containers own what
 * is stored in them: the tests hand new values to the setters and keep raw pointers for
 * comparison. CAssertReports gathers assertion reports through one test hook, so it has to be
 * alive before the call it watches, and two of them must not overlap.
 */
#include "zot-json.h"

#include <gtest/gtest.h>

#include "support/ZotPrint.h"
#include "zot-json_test.h"
#include "zot-trace.h"
#include "zot-utf.h"

#include <functional>
#include <string>

namespace {

using ZOT::CAutoPtrList;
using ZOT::CZotAutoPtr;
using CValue = CJSONDocument::CValue;

std::string Utf8(const CStringW& text)
{
    return QvUnicodeToUtf8(text).GetString();
}

CZotAutoPtr<CValue> Read(const CStringW& text)
{
    CZotAutoPtr<CValue> root;
    ZotTermErr err;
    CStringW message;
    // A failed parse is recorded without ending the test, so the caller goes on with whatever root
    // holds.
    EXPECT_TRUE(JSONParse(text, root, err, message)) << Utf8(message);
    return root;
}

std::string Tree(const CValue* v)
{
    // A missing value gives "none", which stays distinct from the "n" that a null, undefined or
    // empty place inside a tree gives.
    return v ? kvtest::JsonCanonical(v, true) : "none";
}

/** Collects the assertion reports made while it lives. */
class CAssertReports
{
public:
    CAssertReports()
    {
        // The text is static and outlives each collector, so it is cleared here; otherwise a later
        // test would find the reports of an earlier one.
        Text().clear();
        ZotTraceSetTestHook(&Collect);
    }
    // The hook is set to null, not to a previous one, so a collector created inside the life of
    // another would leave the outer one deaf.
    ~CAssertReports() { ZotTraceSetTestHook(nullptr); }
    const std::string& Seen() const { return Text(); }
    // The ": " ties the match to the start of the reported expression. The end is open, so a
    // longer expression that begins with the same text matches too.
    bool Saw(const char* expression) const { return Text().find(std::string(": ") + expression) != std::string::npos; }

private:
    // The hook is a plain function pointer without an object, so the collected text has to be
    // reachable from a static function.
    static std::string& Text()
    {
        static std::string text;
        return text;
    }
    static void Collect(const char16_t* text) { Text() += Utf8(text); }
};

// ---- values ------------------------------------------------------------------

TEST(ZotJsonValues, KindsAndLiterals)
{
    // The gap between the last two commas is the sixth element, index 5. The reader puts a real
    // undefined value there, so GetAt(5) can be dereferenced, unlike a slot that SetAt skipped.
    CZotAutoPtr<CValue> root = Read(u"[null, \"null\", true, \"true\", 1, ,]");
    CJSONDocument::CNull undefined;
    EXPECT_TRUE(undefined.IsUndefined());
    EXPECT_FALSE(undefined.IsNull());

    const CValue* bareNull = root->GetAt(0);
    const CValue* quotedNull = root->GetAt(1);
    const CValue* bareTrue = root->GetAt(2);
    const CValue* quotedTrue = root->GetAt(3);
    EXPECT_TRUE(bareNull->IsNull());
    // A bare literal is a string as well as a literal: null answers yes to both IsNull and
    // IsString. The quotes decide, so "null" is a string alone.
    EXPECT_TRUE(bareNull->IsString());
    EXPECT_FALSE(quotedNull->IsNull());
    EXPECT_TRUE(quotedNull->IsString());
    EXPECT_TRUE(root->GetAt(5)->IsUndefined());
    EXPECT_FALSE(root->GetAt(5)->IsNull());

    CStringW text;
    EXPECT_TRUE(bareTrue->GetString(text));
    EXPECT_EQ(text, u"true");
    // GetString accepts bare and quoted text, GetQuotedString just the quoted kind, which is how a
    // caller tells true from "true".
    EXPECT_FALSE(bareTrue->GetQuotedString(text));
    EXPECT_TRUE(quotedTrue->GetQuotedString(text));
    EXPECT_EQ(text, u"true");
    bool b = false;
    EXPECT_TRUE(bareTrue->GetBool(b));
    EXPECT_TRUE(b);
    EXPECT_FALSE(quotedTrue->GetBool(b));
    EXPECT_FALSE(quotedTrue->IsTrue());
    // A bare word stored by a program is no literal until it is read back.
    CJSONDocument::CStr stored(u"true", false, false, u'"');
    EXPECT_FALSE(stored.IsTrue());

    // Wrong-kind accessors answer false; the ones the table marks report.
    CAssertReports reports;
    long long n = 0;
    EXPECT_FALSE(bareTrue->GetInt(n));
    // Checked before the next calls because the reports pile up in one text: GetInt on the wrong
    // kind has to fail silently.
    EXPECT_EQ(reports.Seen(), "");
    EXPECT_EQ(bareTrue->GetProp(u"x"), nullptr);
    EXPECT_EQ(bareTrue->GetCount(), 0);
    EXPECT_EQ(root->GetTypeName(), nullptr);
    // One check covers the three calls above, so it shows that at least one of them reported, not
    // which.
    EXPECT_TRUE(reports.Saw("FALSE"));
}

TEST(ZotJsonValues, ArraySlots)
{
    CJSONDocument::CArr arr(false);
    CJSONDocument::CNum* value = new CJSONDocument::CNum(7);
    arr.SetAt(2, value);
    // Storing at index 2 of an empty array grows it to three slots; 0 and 1 stay null pointers,
    // which Tree prints as n.
    EXPECT_EQ(arr.GetCount(), 3);
    EXPECT_EQ(arr.GetAt(0), nullptr);
    EXPECT_EQ(arr.GetAt(1), nullptr);
    EXPECT_EQ(arr.GetAt(2), value);
    EXPECT_EQ(value->GetParent(), &arr);
    EXPECT_EQ(arr.GetAt(3), nullptr);
    EXPECT_EQ(arr.GetAt(-1), nullptr);

    // Storing the value a slot holds already changes nothing.
    arr.SetAt(2, value);
    int n = 0;
    // Reads through the stored pointer, so a SetAt that deleted the old value before noticing it
    // is the same one would show up here.
    EXPECT_TRUE(arr.GetAt(2)->GetInt(n));
    EXPECT_EQ(n, 7);

    arr.SetAt(0, new CJSONDocument::CNum(1));
    arr.SetAt(0, new CJSONDocument::CNum(2)); // the old value is deleted
    EXPECT_EQ(Tree(&arr), "[i2,n,i7]");

    {
        CAssertReports reports;
        arr.SetAt(-1, new CJSONDocument::CNum(3)); // stored nowhere, deleted
        EXPECT_TRUE(reports.Saw("nIndex>=0"));
    }
    EXPECT_EQ(arr.GetCount(), 3);

    value->Remove();
    // Removing a value takes its slot out instead of emptying it: [2, empty, 7] becomes two slots,
    // and the empty one still counts.
    EXPECT_EQ(arr.GetCount(), 2);
    EXPECT_EQ(Tree(&arr), "[i2,n]");
}

TEST(ZotJsonValues, ObjectProperties)
{
    // The reader keeps both properties named a, in the order of the text.
    CZotAutoPtr<CValue> root = Read(u"{a:1, b:2, a:3}");
    // Lookups and setters use the first of two same-named properties.
    int n = 0;
    ASSERT_NE(root->GetProp(u"a"), nullptr);
    EXPECT_TRUE(root->GetProp(u"a")->GetValue()->GetInt(n));
    EXPECT_EQ(n, 1);
    root->SetProp(u"a", new CJSONDocument::CNum(9));
    EXPECT_EQ(Tree(root), R"({"a":i9,"b":i2,"a":i3})");

    // Backslashes are dropped from names; a new name goes last; no value is
    // the undefined value.
    root->SetProp(u"c\\.d", new CJSONDocument::CNum(4));
    root->SetProp(u"e", nullptr);
    EXPECT_EQ(Tree(root), R"({"a":i9,"b":i2,"a":i3,"c.d":i4,"e":n})");
    ASSERT_NE(root->GetProp(u"c.d"), nullptr);
    EXPECT_TRUE(root->GetProp(u"e")->GetValue()->IsUndefined());
    EXPECT_EQ(root->GetProp(u"e")->GetValue()->GetParent(), root);
    // Names are case-sensitive.
    EXPECT_EQ(root->GetProp(u"E"), nullptr);

    // Storing the value a property holds already changes nothing.
    CValue* b = root->GetProp(u"b")->GetValue();
    root->SetProp(u"b", b);
    EXPECT_TRUE(b->GetInt(n));
    EXPECT_EQ(n, 2);

    // Names compare unit by unit, a zero unit included.
    const char16_t zeroName[] = u"z\0y";
    // The explicit length carries the zero unit and the y behind it into the name. A comparison
    // that stopped at the zero would make the lookup of plain z succeed.
    root->SetProp(CStringW(zeroName, 3), new CJSONDocument::CNum(5));
    EXPECT_EQ(root->GetProp(u"z"), nullptr);
    EXPECT_NE(root->GetProp(CStringW(zeroName, 3)), nullptr);

    b->Remove();
    // Removing a value takes its whole property along, so no name is left with an empty value.
    EXPECT_EQ(root->GetProp(u"b"), nullptr);

    // Remove on the root does nothing; a child its parent does not hold is
    // only reported.
    CAssertReports reports;
    root->Remove();
    CJSONDocument::CNum stray(1);
    // stray lives on the stack and belongs to no container, so the call must leave it alone;
    // deleting it would corrupt memory.
    root->RemoveChildNode(&stray);
    EXPECT_TRUE(reports.Saw("FALSE"));
    EXPECT_EQ(Tree(root), R"({"a":i9,"a":i3,"c.d":i4,"e":n,"z\u0000y":i5})");
}

TEST(ZotJsonValues, DocumentOwnsAndHandsOverItsRoot)
{
    CJSONDocument source;
    CJSONDocument target;
    ZotTermErr err;
    CStringW message;
    ASSERT_TRUE(JSONParse(u"[1]", source.m_pRoot, err, message));
    ASSERT_TRUE(JSONParse(u"{old:[2,3]}", target.m_pRoot, err, message));
    CValue* root = source.m_pRoot;
    target = source; // deletes the old tree (the leak checker would see it)
    EXPECT_EQ(static_cast<CValue*>(target.m_pRoot), root);
    // Assignment moves the tree instead of copying it: target now holds the very same pointer and
    // source is empty, so the tree keeps a single owner.
    EXPECT_EQ(static_cast<CValue*>(source.m_pRoot), nullptr);
    CJSONDocument& same = target;
    target = same; // assigning a document to itself changes nothing
    EXPECT_EQ(static_cast<CValue*>(target.m_pRoot), root);

    // The memory reader shares the text's buffer: it outlives the caller's string.
    CZotAutoPtr<CZotReaderFromCString> reader;
    {
        CStringW text(u"[4, 5] ");
        reader.Attach(new CZotReaderFromCString(text));
        text = u"changed";
    }
    CJSONDocument fromReader;
    ASSERT_TRUE(fromReader.Read(*reader, message));
    EXPECT_EQ(Tree(fromReader.m_pRoot), "[i4,i5]");
}

// ---- paths -------------------------------------------------------------------

const char16_t kDocument[] = u"{\n"
                             u"  a: { b: { c: 1 }, arr: [10, {x: 'y'}, [20, 21]] },\n"
                             u"  \"k.dot\": 2, q: \"quoted\", lit: true, n: null,\n"
                             u"  f: 2.7, neg: -2.7, huge: 1e20, big: 4294967296,\n"
                             u"  s42: \"42\", sx: \"xyz\", d: new Date(5), dup: 1, dup: 2\n"
                             u"}";

// Trees built through the API have no depth bound; freeing one must not
// recurse once per level.
TEST(ZotJsonValues, FreesDeepTreesWithoutRecursion)
{
    // Far more levels than a recursive destructor survives on a thread's
    // stack of 8 MB.
    constexpr int kLevels = 200000;
    // Kind 0 nests arrays, kind 1 nests objects, and kind 2 alternates both with an extra sibling
    // on each level.
    for (int kind = 0; kind < 3; ++kind) {
        SCOPED_TRACE(kind);
        CJSONDocument document;
        CValue* inner = new CJSONDocument::CNum(1);
        for (int i = 0; i < kLevels; ++i) {
            CValue* outer = nullptr;
            if (kind == 0) {
                // The tree grows from the inside out: each round wraps the previous value, so
                // building it needs no recursion either.
                outer = new CJSONDocument::CArr(false);
                outer->SetAt(0, inner);
            } else if (kind == 1) {
                outer = new CJSONDocument::CObj();
                outer->SetProp(u"a", inner);
            } else {
                // Arrays and objects in turn, with siblings that must go too.
                if (i % 2 == 0) {
                    outer = new CJSONDocument::CArr(false);
                    outer->SetAt(0, inner);
                    outer->SetAt(1, new CJSONDocument::CStr(u"s", false, true, u'"'));
                } else {
                    outer = new CJSONDocument::CObj();
                    outer->SetProp(u"x", inner);
                    outer->SetProp(u"y", new CJSONDocument::CNum(i));
                }
            }
            inner = outer;
        }
        document.m_pRoot = ZOT::CZotAutoPtr<CValue>(inner);
        // Replacing a deep value frees it as well.
        CValue* holder = new CJSONDocument::CArr(false);
        // Detach empties the document before holder takes the tree; with two owners it would be
        // freed twice.
        holder->SetAt(0, document.m_pRoot.Detach());
        // Overwriting slot 0 frees the deep tree at this point. What the document receives below
        // is a small array with one number.
        holder->SetAt(0, new CJSONDocument::CNum(2));
        int n = 0;
        ASSERT_TRUE(holder->GetAt(0)->GetInt(n));
        EXPECT_EQ(n, 2);
        document.m_pRoot = ZOT::CZotAutoPtr<CValue>(holder);
    }
}

TEST(ZotJsonPaths, FindsValues)
{
    CZotAutoPtr<CValue> root = Read(kDocument);
    struct Case {
        const char16_t* path;
        const char* found;
    };
    // Some results are less obvious. [1x] reads the leading digits and means index 1, a trailing
    // dot as in "a." yields a itself, and ['a.b.c'] is still split at its dots, so it reaches c.
    // An index too large for an int finds nothing.
    const Case cases[] = {
        {u"a.b.c", "i1"},
        {u"a.b", R"({"c":i1})"},
        {u"a.arr[0]", "i10"},
        {u"a.arr[1].x", R"("y")"},
        {u"a.arr[2][1]", "i21"},
        {u"a.arr[2].x", "none"},
        {u"a.arr[3]", "none"},
        {u"a.arr[99999999999]", "none"},
        {u"a.arr[1x]", R"({"x":"y"})"},
        {u"a.", R"({"b":{"c":i1},"arr":[i10,{"x":"y"},[i20,i21]]})"},
        {u"k\\.dot", "i2"},
        {u"k.dot", "none"},
        {u"['q']", R"("quoted")"},
        {u"[\"q\"]", R"("quoted")"},
        {u"['a.b.c']", "i1"},
        {u"a['b'].c", "i1"},
        {u"a['b']['c']", "i1"},
        {u"dup", "i1"},
        {u"lit.x", "none"},
        {u"missing", "none"},
        {u"a[0]", "none"},
        {u"[0]", "none"},
        // A constructor-style value is not looked into.
        {u"d", "none"},
        {u"d.type", "none"},
        {u"d[0]", "none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Utf8(c.path));
        EXPECT_EQ(Tree(root->FindValueByPath(c.path)), c.found);
        // The const overload has to give the same answer as the one above.
        const CValue* constRoot = root;
        EXPECT_EQ(Tree(constRoot->FindValueByPath(c.path)), c.found);
    }
    // The empty path means the receiver itself.
    EXPECT_EQ(root->FindValueByPath(u""), root);

    // Malformed paths find nothing and report.
    struct Bad {
        const char16_t* path;
        const char* report;
    };
    // The report column holds the text of the failing assertion, so renaming a variable in one of
    // those conditions means changing it here too. For [''] the bracket opens at 0 and closes at
    // 3, and 3 - 1 = 2 is not greater than 2.
    const Bad bad[] = {
        {u"a/b", "FALSE"},
        {u"a.b/c", "FALSE"},
        {u"/", "FALSE"},
        {u"a.arr[", "nCloseBrPos>0"},
        {u"a.arr[]", "nCloseBrPos > nSepPos+1"},
        {u"['']", "(nCloseBrPos-(nSepPos+1)) > 2"},
        {u"[xyz]", "FALSE"},
        {u"['q\"]", "FALSE"},
        {u"a.arr[0]x", "FALSE"},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(Utf8(c.path));
        // Created anew in each round, so a report from one path cannot satisfy the check for the
        // next.
        CAssertReports reports;
        EXPECT_EQ(root->FindValueByPath(c.path), nullptr);
        EXPECT_TRUE(reports.Saw(c.report)) << reports.Seen();
    }
}

TEST(ZotJsonPaths, TypedGettersConvert)
{
    CZotAutoPtr<CValue> root = Read(kDocument);
    struct Case {
        const char16_t* path;
        const char* asInt;  // GetValue (path, int&): "-" when it fails
        const char* asText; // GetValue (path, CStringW&)
        const char* getInt; // GetInt (path, int&)
        const char* getStr; // GetStr
        const char* getBool;
    };
    // GetValue converts while GetInt, GetStr and GetBool insist on the kind. Floats are cut toward
    // zero (2.7 gives 2, -2.7 gives -2) and print with six decimals. Text that is no number
    // converts to 0 and still succeeds, as xyz shows. 4294967296 is 2 to the 32nd, too large for
    // an int, so it fails as a number but not as text.
    const Case cases[] = {
        {u"a.b.c", "1", "1", "1", "-", "-"},
        {u"s42", "42", "42", "-", "42", "-"},
        {u"sx", "0", "xyz", "-", "xyz", "-"},
        {u"f", "2", "2.700000", "-", "-", "-"},
        {u"neg", "-2", "-2.700000", "-", "-", "-"},
        {u"huge", "-", "100000000000000000000.000000", "-", "-", "-"},
        {u"big", "-", "4294967296", "-", "-", "-"},
        {u"lit", "1", "true", "-", "true", "true"},
        {u"n", "0", "null", "-", "null", "-"},
        {u"q", "0", "quoted", "-", "quoted", "-"},
        {u"a", "-", "-", "-", "-", "-"},
        {u"a.arr", "-", "-", "-", "-", "-"},
        {u"missing", "-", "-", "-", "-", "-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Utf8(c.path));
        int n = -999;
        EXPECT_EQ(root->GetValue(c.path, n) ? std::to_string(n) : "-", c.asInt);
        CStringW text(u"untouched");
        EXPECT_EQ(root->GetValue(c.path, text) ? Utf8(text) : "-", c.asText);
        int i = -999;
        EXPECT_EQ(root->GetInt(c.path, i) ? std::to_string(i) : "-", c.getInt);
        CStringW s(u"untouched");
        EXPECT_EQ(root->GetStr(c.path, s) ? Utf8(s) : "-", c.getStr);
        bool b = false;
        // Without the std::string the two sides would be plain char pointers, compared by address
        // instead of by content.
        EXPECT_EQ(root->GetBool(c.path, b) ? (b ? "true" : "false") : "-", std::string(c.getBool));
        // A failed getter leaves its output alone.
        if (std::string(c.asInt) == "-") {
            // -999 is no expected result in the table, so finding it here shows that the failed
            // call wrote nothing.
            EXPECT_EQ(n, -999);
        }
        if (std::string(c.getStr) == "-") {
            EXPECT_EQ(s, u"untouched");
        }
    }

    const CValue* obj = nullptr;
    EXPECT_TRUE(root->GetObj(u"a.b", obj));
    EXPECT_FALSE(root->GetObj(u"a.arr", obj));
    const CValue* arr = nullptr;
    EXPECT_TRUE(root->GetArray(u"a.arr", arr));
    EXPECT_EQ(arr->GetCount(), 3);
    const CAutoPtrList<CValue>* list = nullptr;
    EXPECT_TRUE(root->GetArrayElementsList(u"a.arr[2]", list));
    // The list handed out is that of the inner array [20, 21], and it stays the property of the
    // tree.
    EXPECT_EQ(list->GetCount(), 2u);
    EXPECT_FALSE(root->GetArrayElementsList(u"a.b", list));
}

TEST(ZotJsonPaths, SetValueCreatesContainers)
{
    struct Case {
        const char16_t* start;
        const char16_t* path;
        bool stored;
        const char* tree;
    };
    // Containers missing on the way are created, and a value of the wrong kind is replaced in its
    // place: in {a:'s', z:0} the path a.b turns 's' into an object and a stays ahead of z. The
    // receiver itself does not change kind, so [0] fails on {}. Creation runs ahead of the check
    // of the rest: "a[" fails but leaves an empty array under a. An index without digits, as in
    // [x], counts as 0.
    const Case cases[] = {
        {u"{}", u"a", true, R"({"a":i1})"},
        {u"{}", u"", true, R"({"":i1})"},
        {u"{z:0}", u"a.b.c", true, R"({"z":i0,"a":{"b":{"c":i1}}})"},
        {u"{a:'s', z:0}", u"a.b", true, R"({"a":{"b":i1},"z":i0})"},
        {u"{a:{x:0}}", u"a.b", true, R"({"a":{"x":i0,"b":i1}})"},
        {u"{a:{x:0}}", u"a[0]", true, R"({"a":[i1]})"},
        {u"{a:[5,6]}", u"a[1]", true, R"({"a":[i5,i1]})"},
        {u"{a:1, a:2}", u"a", true, R"({"a":i1,"a":i2})"},
        {u"{}", u"x\\.y", true, R"({"x.y":i1})"},
        {u"{}", u"x\\[0]", true, R"({"x[0]":i1})"},
        {u"[]", u"[0]", true, "[i1]"},
        {u"[]", u"[2]", true, "[n,n,i1]"},
        {u"[9]", u"[0].a", true, R"([{"a":i1}])"},
        {u"{z:0}", u"a[1][0]", true, R"({"z":i0,"a":[n,[i1]]})"},
        // An element that is already the wanted container is kept.
        {u"[{a:0}]", u"[0].b", true, R"([{"a":i0,"b":i1}])"},
        {u"[[7,8]]", u"[0][1]", true, "[[i7,i1]]"},
        {u"[]", u"[x]", true, "[i1]"},
        // Paths the tree cannot take store nothing.
        {u"[5]", u"a", false, "[i5]"},
        {u"[5]", u"a.b", false, "[i5]"},
        {u"{}", u"[0]", false, "{}"},
        {u"{}", u"a/b", false, "{}"},
        {u"{}", u"a[", false, R"({"a":[]})"},
        {u"[]", u"[0]x", false, "[]"},
        {u"[]", u"[99999999999]", false, "[]"},
        {u"7", u"a", false, "i7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Utf8(c.start) + " " + Utf8(c.path));
        CZotAutoPtr<CValue> root = Read(c.start);
        // The number is handed over whatever the outcome; the test does not free it when SetValue
        // returns false.
        EXPECT_EQ(root->SetValue(c.path, new CJSONDocument::CNum(1)), c.stored);
        EXPECT_EQ(Tree(root), c.tree);
    }
}

TEST(ZotJsonPaths, SettersKeepParentsAndOrder)
{
    CZotAutoPtr<CValue> root(new CJSONDocument::CObj());
    EXPECT_TRUE(root->SetInt(u"list[0].x", 1));
    // The second path reuses the list and the object made by the first, so x and y end up in one
    // element.
    EXPECT_TRUE(root->SetInt(u"list[0].y", 2));
    EXPECT_TRUE(root->SetString(u"flag", u"true", false, u'"'));
    // The canonical form prints the unquoted word true as t even before it is read back, although
    // GetBool below still refuses it.
    EXPECT_EQ(Tree(root), R"({"list":[{"x":i1,"y":i2}],"flag":t})");

    // Every stored value has its container as parent.
    const CValue* list = root->FindValueByPath(u"list");
    EXPECT_EQ(list->GetParent(), root);
    EXPECT_EQ(list->GetAt(0)->GetParent(), list);
    EXPECT_EQ(root->FindValueByPath(u"list[0].y")->GetParent(), list->GetAt(0));

    // A bare word set by a program is a literal only after a write and a read.
    bool b = false;
    EXPECT_FALSE(root->GetBool(u"flag", b));
    CStringW text;
    EXPECT_TRUE(root->GetStr(u"flag", text));
    EXPECT_EQ(text, u"true");
    std::string bytes;
    // text serves as the error output from here on; its earlier value has been checked already.
    ASSERT_TRUE(kvtest::JsonWriteUtf8(root, bytes, text));
    CZotAutoPtr<CValue> back;
    ZotTermErr err;
    ASSERT_TRUE(JSONParseUtf8(CStringA(bytes.c_str()), back, err, text));
    EXPECT_TRUE(back->GetBool(u"flag", b));
    EXPECT_TRUE(b);
}

TEST(ZotJsonPaths, GettersThatCreate)
{
    CZotAutoPtr<CValue> root = Read(u"{a:'s', arr:[1,2,3], o:{k:1}}");
    CValue* obj = nullptr;
    // With false as the last argument a value of the wrong kind is left as it is and obj stays
    // null; with true, below, the string 's' gives way to an empty object.
    EXPECT_FALSE(root->GetObj(u"a", obj, false));
    EXPECT_EQ(obj, nullptr);
    EXPECT_TRUE(root->GetObj(u"a", obj, true));
    EXPECT_TRUE(obj->IsObject());
    EXPECT_EQ(root->FindValueByPath(u"a"), obj);
    CValue* existing = nullptr;
    EXPECT_TRUE(root->GetObj(u"o", existing, true));
    // An object that exists already is handed out with its content, not replaced by a new one.
    EXPECT_EQ(Tree(existing), R"({"k":i1})");

    CAutoPtrList<CJSONDocument::CObjProp>* props = nullptr;
    // Neither p nor q exists, so both become objects and the list of the inner one is empty.
    EXPECT_TRUE(root->GetObjectPropList(u"p.q", props, true));
    EXPECT_EQ(props->GetCount(), 0u);

    CValue* arr = nullptr;
    EXPECT_TRUE(root->GetArray(u"o.list", arr, true));
    EXPECT_TRUE(arr->IsArray());

    CValue* same = root->FindValueByPath(u"arr");
    // On an existing array GetNewArray empties it and returns the same object, so pointers to the
    // array stay valid while those to its elements do not.
    EXPECT_EQ(root->GetNewArray(u"arr"), same);
    EXPECT_EQ(same->GetCount(), 0);
    // o.k holds a number, so here a new array takes its place, still ahead of the list property
    // added earlier.
    CValue* fresh = root->GetNewArray(u"o.k");
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(root->FindValueByPath(u"o.k"), fresh);
    EXPECT_EQ(Tree(root), R"({"a":{},"arr":[],"o":{"k":[],"list":[]},"p":{"q":{}}})");

    // A path that cannot be stored hands out nothing (and keeps nothing).
    obj = nullptr;
    EXPECT_FALSE(root->GetObj(u"x/y", obj, true));
    EXPECT_EQ(obj, nullptr);
    // The root is an object and is not turned into an array, so a path that starts with an index
    // has nowhere to go.
    EXPECT_FALSE(root->GetArray(u"[0]", arr, true));
    EXPECT_EQ(root->GetNewArray(u"arr.x/"), nullptr);
    EXPECT_FALSE(root->GetObjectPropList(u"arr[0]/", props, true));
}

TEST(ZotJsonPaths, RemoveValue)
{
    CZotAutoPtr<CValue> root = Read(u"{a:{b:1,c:2}, l:[1,2,3]}");
    EXPECT_TRUE(root->RemoveValue(u"a.b"));
    EXPECT_TRUE(root->RemoveValue(u"l[1]"));
    EXPECT_FALSE(root->RemoveValue(u"missing"));
    // Removing l[1] closes the gap: the former index 2 moves to 1, and no empty slot remains.
    EXPECT_EQ(Tree(root), R"({"a":{"c":i2},"l":[i1,i3]})");
    // The empty path removes the receiver from its own parent.
    CValue* a = root->FindValueByPath(u"a");
    EXPECT_TRUE(a->RemoveValue(u""));
    EXPECT_EQ(Tree(root), R"({"l":[i1,i3]})");
}

TEST(ZotJsonPaths, ParsePathAndMemberNames)
{
    struct Case {
        const char16_t* path;
        int position;
        const char16_t* first;
    };
    // The position is that of the first separator (dot, opening bracket or slash) without a
    // backslash before it, or -1. In a\.b.c the dot at 2 is escaped and the one at 4 ends the
    // name, which comes out as a.b. The last case shows that a doubled backslash still escapes the
    // dot behind it.
    const Case cases[] = {
        {u"", -1, u""},        {u"abc", -1, u""},    {u"a.b", 1, u"a"},   {u"ab[0]", 2, u"ab"},
        {u"a/b", 1, u"a"},     {u"[0].x", 0, u""},   {u".a", 0, u""},     {u"a\\.b.c", 4, u"a.b"},
        {u"a\\.b", -1, u""},   {u"x\\[1]", -1, u""}, {u"a\\\\.b", -1, u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Utf8(c.path));
        // The junk shows that the output is overwritten in every case, with an empty text when no
        // separator is found.
        CStringW first(u"junk");
        EXPECT_EQ(CValue::ParsePath(c.path, first), c.position);
        EXPECT_EQ(first, c.first);
    }

    struct Name {
        const char* text;
        const char* last;
    };
    // The dot takes precedence over the arrow: a.b->c is cut after the dot and keeps b->c whole. A
    // name without either comes back unchanged, and one that ends in a dot gives an empty text.
    const Name names[] = {
        {"item_name.m_Type", "m_Type"}, {"p->m_sName", "m_sName"}, {"a.b->c", "b->c"},
        {"plain", "plain"},             {"ends.", ""},             {"", ""},
    };
    for (const auto& c : names) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(_GetLastIdentifierA(c.text), c.last);
        // The wide variant has to agree with the narrow one; the names are plain ASCII, so
        // widening them loses nothing.
        EXPECT_EQ(_GetLastIdentifier(CStringW(c.text)), CStringW(c.last));
    }
}

} // namespace
