/*
 * Pins down the behaviour of the reference-counted wide and narrow string classes through their
 * public methods and, where sharing matters, through the buffer header with its reference count,
 * length and capacity. The helpers at the top turn a string into a standard one and an exception
 * into its reason text, so that plain equality checks work on both. Tests of storage come first,
 * covering sharing, growth, locking and threads, and the text operations follow. Buffer pointers
 * are compared as well as text, because an unneeded fork leaves the text right and shows only in
 * the address.
 */
#include "zot-string.h"
#include "zot-utf.h"

#include <gtest/gtest.h>

#include <map>

#include <string>
#include <thread>
#include <vector>

#include "exceptions/PlatformExceptions.h"

using ZOT::CStringData;
using ZOT::g_StaticNilStringData;

namespace {

// Both widths use this one header for empty text, so a pointer comparison tells whether a string
// owns a buffer of its own.
const CStringData* Nil()
{
    return &g_StaticNilStringData.hdr;
}

// The length is passed explicitly so that text after an embedded 0 character takes part in the
// comparison; building from the pointer alone would stop at the first 0.
std::u16string U(const CStringW& s)
{
    return std::u16string(s.GetString(), size_t(s.GetLength()));
}

std::string B(const CStringA& s)
{
    return std::string(s.GetString(), size_t(s.GetLength()));
}

// Runs the callable and returns the reason of the platform exception it throws, or a marker text
// when it returns normally, so a missing throw shows up as a readable mismatch. Exceptions of
// unrelated types pass through to the test framework.
template <typename F>
std::string ExceptionReason(F&& f)
{
    try {
        f();
    } catch (const platform::PlatformException& e) {
        return e.Reason();
    }
    return "no exception";
}

} // namespace

TEST(ZotString, EmptyStringsShareTheStaticBuffer)
{
    CStringW fresh;
    CStringW assigned(u"x");
    assigned = u"";
    CStringW emptied(u"abc");
    emptied.Empty();
    CStringA narrow;
    for (const CStringData* d : {fresh.GetData(), assigned.GetData(), emptied.GetData(), narrow.GetData(),
                                 strEmpty.GetData(), strEmptyA.GetData()})
        EXPECT_EQ(d, Nil());
    EXPECT_EQ(fresh.GetAllocLength(), 0);
    // An index equal to the length is allowed for reading and yields the terminating 0. With
    // length 0 that makes index 0 valid, while 1 and -1 throw.
    EXPECT_EQ(fresh.GetAt(0), 0);
    EXPECT_EQ(ExceptionReason([&] { (void)fresh.GetAt(1); }), "ThrowInvalidArgException()");
    EXPECT_EQ(ExceptionReason([&] { (void)fresh.GetAt(-1); }), "ThrowInvalidArgException()");
    EXPECT_TRUE(strEmpty.IsEmpty());
}

TEST(ZotString, CopiesShareUntilWritten)
{
    CStringW first(u"hello");
    CStringW copy = first;
    EXPECT_EQ(copy.GetData(), first.GetData());
    EXPECT_EQ(first.GetData()->nRefs, 2);

    // The append must fork because the buffer has two owners. The fork also gives up the old
    // reference, which takes the count on the first string from 2 back to 1.
    copy += u"!";
    EXPECT_NE(copy.GetData(), first.GetData());
    EXPECT_EQ(first.GetData()->nRefs, 1);
    EXPECT_EQ(U(first), u"hello");
    EXPECT_EQ(U(copy), u"hello!");

    CStringW same = first;
    same = first; // assigning a string that shares the buffer changes nothing
    EXPECT_EQ(first.GetData()->nRefs, 2);
    // Going through the alias makes this a true self-assignment, where releasing the old buffer
    // before taking the new one could destroy the text.
    const CStringW& alias = same;
    same = alias;
    EXPECT_EQ(U(same), u"hello");
}

TEST(ZotString, CapacityGrowsByDoublingThenBy1024)
{
    // These are the distinct capacities in the order reached, after block rounding. For wide text,
    // a full 5 doubles to 10, which rounds up to 13; from 2045 on the step is 1024, giving 3069
    // and then 4093.
    const std::vector<int> wide = {1, 5, 13, 29, 61, 125, 253, 509, 1021, 2045, 3069, 4093};
    const std::vector<int> narrow = {3, 11, 27, 59, 123, 251, 507, 1019, 2043, 3067};
    std::vector<int> seenW, seenA;
    CStringW w;
    CStringA a;
    // Each loop bound equals the last listed capacity, so the buffer ends exactly full. One more
    // append would grow it again and add an entry that the lists lack.
    for (int i = 0; i < 4093; ++i) {
        w.AppendChar(u'x');
        if (seenW.empty() || seenW.back() != w.GetAllocLength())
            seenW.push_back(w.GetAllocLength());
        if (i < 3067) {
            a.AppendChar('x');
            if (seenA.empty() || seenA.back() != a.GetAllocLength())
                seenA.push_back(a.GetAllocLength());
        }
    }
    EXPECT_EQ(seenW, wide);
    EXPECT_EQ(seenA, narrow);

    CStringW big;
    big.Preallocate(5000); // a request larger than the growth is taken as is
    EXPECT_GE(big.GetAllocLength(), 5000);
    // Rounding a block to eight bytes can add at most three wide characters to the request, hence
    // the upper limit.
    EXPECT_LT(big.GetAllocLength(), 5004);
}

TEST(ZotString, AllocatorRoundsBlocksToEightBytes)
{
    struct Case { int n, cs, capacity; };
    // The numbers fit a 12-byte header plus room for a terminator. Ten wide characters need 12 +
    // 11 * 2 = 34 bytes, rounded to 40, which leaves 28 bytes, or 13 characters and the
    // terminator.
    const Case cases[] = {{1, 2, 1}, {2, 2, 5}, {10, 2, 13}, {1, 1, 3}, {10, 1, 11}, {0, 2, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.n << "x" << c.cs);
        CStringData* d = ZOT::CZotStringMgr::Allocate(c.n, c.cs);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->nAllocLength, c.capacity);
        EXPECT_EQ(d->nRefs, 1);
        EXPECT_EQ(d->nDataLength, 0);
        ZOT::CZotStringMgr::Free(d);
    }
    // The allocator reports failure with null and does not throw, so its callers must check. The
    // second request is one whose size, with terminator and header added, no longer fits a 32-bit
    // int.
    EXPECT_EQ(ZOT::CZotStringMgr::Allocate(-1, 2), nullptr);
    EXPECT_EQ(ZOT::CZotStringMgr::Allocate(INT32_MAX, 2), nullptr);
}

TEST(ZotString, SetAndAppendFromOwnText)
{
    CStringW s(u"abcdef");
    // The source points into the buffer being overwritten and overlaps the destination, so the
    // text has to be moved in a way that tolerates overlap.
    s.SetString(s.GetRawString() + 2);
    EXPECT_EQ(U(s), u"cdef");

    CStringW shared(u"abcdef");
    CStringW other = shared; // the source lies in a buffer that must fork first
    shared.SetString(shared.GetRawString() + 2, 3);
    EXPECT_EQ(U(shared), u"cde");
    EXPECT_EQ(U(other), u"abcdef");

    CStringW twice(u"ab");
    for (int i = 0; i < 6; ++i)
        twice += twice; // the source moves when the buffer grows
    // Two characters doubled six times make 128. The search for a doubled letter then checks the
    // seams, since a copy from the wrong place could leave the length right but break the
    // alternation.
    EXPECT_EQ(twice.GetLength(), 128);
    EXPECT_EQ(twice.Find(u"aa"), -1);

    CStringA a("xyz");
    a.Append(a.GetString() + 1, 2);
    EXPECT_EQ(B(a), "xyzyz");
}

TEST(ZotString, ConstructionAndSetStringArguments)
{
    // A null pointer is accepted as empty text when no length or a length of 0 comes with it. A
    // positive length with null throws.
    EXPECT_EQ(U(CStringW(static_cast<const char16_t*>(nullptr))), u"");
    EXPECT_EQ(U(CStringW(static_cast<const char16_t*>(nullptr), 0)), u"");
    EXPECT_EQ(ExceptionReason([] { CStringW s(static_cast<const char16_t*>(nullptr), 2); }),
              "ThrowInvalidArgException()");
    EXPECT_EQ(ExceptionReason([] { CStringW s(static_cast<const char*>(nullptr), 2); }),
              "ThrowInvalidArgException()");
    const char16_t withNul[] = {u'a', 0, u'b'};
    // With an explicit length the 0 character is ordinary content and counts towards the length.
    CStringW embedded(withNul, 3);
    EXPECT_EQ(embedded.GetLength(), 3);
    EXPECT_EQ(embedded.GetAt(2), u'b');
    EXPECT_EQ(U(CStringW(u'z', 3)), u"zzz");
    EXPECT_EQ(U(CStringW(u'z', -1)), u"");
    CStringW one;
    one = u'q';
    EXPECT_EQ(U(one), u"q");
    // A 0 character assigned on its own gives an empty string, not a string of length 1 holding a
    // 0.
    one = char16_t(0);
    EXPECT_TRUE(one.IsEmpty());
}

TEST(ZotString, WidthConversionsAreOneUnitPerByte)
{
    // The literal is split because A is a hex digit and would otherwise be taken into the escape.
    // The byte must widen without sign extension: 0xE9 becomes U+00E9, not U+FFE9.
    CStringW widened("\xE9" "A");
    EXPECT_EQ(U(widened), u"\u00E9A");
    CStringW appended;
    appended += '\xE9';
    appended += static_cast<unsigned char>(0xFF);
    appended += "\xE8x";
    EXPECT_EQ(U(appended), u"\u00E9\u00FF\u00E8x");
    EXPECT_EQ(U(CStringW(char('\xE9'), 2)), u"\u00E9\u00E9");

    // Narrowing whole text keeps units up to 0xFF and turns larger ones into a question mark,
    // unlike the single-character append below, where 0x4E2D is cut to 0x2D.
    CStringA narrowed(u"\u00E9\u4E2D");
    EXPECT_EQ(B(narrowed), "\xE9?");
    CStringA low;
    low += u'\u4E2D'; // a single unit keeps its low 8 bits
    low += u"\u0100!";
    EXPECT_EQ(B(low), "\x2D?!");

    EXPECT_EQ(U(CStringW("abc", 2)), u"ab");
    EXPECT_EQ(B(CStringA(u"abc", 2)), "ab");
    EXPECT_EQ(U(CStringW("abc", -1)), u"");

    EXPECT_EQ(U(CStringW(u"a") + 'b' + u'c' + u"d" + CStringW(u"e")), u"abcde");
    EXPECT_EQ(U('\xE9' + CStringW(u"x")), u"\u00E9x");
    EXPECT_EQ(U(u"pre" + CStringW(u"fix")), u"prefix");
    EXPECT_EQ(B("pre" + CStringA("fix") + "es"), "prefixes");
}

TEST(ZotString, LockedBuffersAreNeverShared)
{
    CStringW empty;
    char16_t* p = empty.LockBuffer();
    EXPECT_NE(empty.GetData(), Nil()); // capacity 0 is never locked
    // A count of -1 marks a locked buffer; it is a state and not a number of owners.
    EXPECT_EQ(empty.GetData()->nRefs, -1);
    EXPECT_EQ(p[0], 0);

    CStringW locked(u"secret");
    locked.LockBuffer();
    // A locked buffer may still be written through the raw pointer, so copying the string has to
    // duplicate the text where it would otherwise share.
    CStringW copy = locked;
    EXPECT_NE(copy.GetData(), locked.GetData());
    EXPECT_EQ(U(copy), u"secret");

    CStringW target(u"x");
    target.LockBuffer();
    target = copy; // copies into the locked buffer, which grows but stays locked
    EXPECT_EQ(target.GetData()->nRefs, -1);
    EXPECT_EQ(U(target), u"secret");
    // The address is taken only after the assignment, since growing may have moved the buffer.
    // Emptying a locked string then keeps that buffer and resets just the length, whereas an
    // unlocked one goes back to the static buffer.
    const CStringData* buffer = target.GetData();
    target.Empty();
    EXPECT_EQ(target.GetData(), buffer);
    EXPECT_EQ(target.GetLength(), 0);
}

TEST(ZotString, DirectBufferAccess)
{
    CStringW s;
    char16_t* p = s.GetBuffer(10);
    p[0] = u'h';
    p[1] = u'i';
    p[2] = 0;
    // A length of -1 means the text is measured up to its terminator, so the 0 written at index 2
    // is required.
    s.ReleaseBuffer(-1);
    EXPECT_EQ(U(s), u"hi");

    // The length is checked against the capacity before anything changes, so the string still
    // holds its old text after the throw.
    EXPECT_EQ(ExceptionReason([&] { s.ReleaseBuffer(s.GetAllocLength() + 1); }), "ThrowInvalidArgException()");
    EXPECT_EQ(U(s), u"hi");

    // This call sets the length at once and keeps the existing two characters, so only indexes 2
    // and 3 need filling and no release call follows.
    char16_t* q = s.GetBufferSetLength(4);
    q[2] = u'!';
    q[3] = u'!';
    EXPECT_EQ(U(s), u"hi!!");

    s.Truncate(1);
    EXPECT_EQ(U(s), u"h");
    // Truncating can only shorten: the length is 1 by now, so 3 is rejected.
    EXPECT_EQ(ExceptionReason([&] { s.Truncate(3); }), "ThrowInvalidArgException()");

    s.SetAt(0, u'H');
    EXPECT_EQ(U(s), u"H");
    // Writing is stricter than reading. Index 1 equals the length here and would hit the
    // terminator, so it throws, though GetAt accepts such an index.
    EXPECT_EQ(ExceptionReason([&] { s.SetAt(1, u'x'); }), "ThrowInvalidArgException()");
}

TEST(ZotString, ExceptionsCarryTheirKind)
{
    // The handler types are part of the check: an exception of another kind escapes them and fails
    // the test.
    try {
        ZOT::ThrowMemoryException();
    } catch (const platform::MallocException& e) {
        EXPECT_STREQ(e.Reason(), "ThrowMemoryException()");
        EXPECT_STREQ(e.Name(), "NSMallocException");
    }
    try {
        ZOT::ThrowInvalidArgException();
    } catch (const platform::InvalidArgumentException& e) {
        EXPECT_STREQ(e.Name(), "NSInvalidArgumentException");
    }
}

TEST(ZotString, BuffersMayBeReleasedOnOtherThreads)
{
    CStringW shared(u"shared between threads");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The capture by value gives each thread its own reference to the one buffer, so the count
        // is changed from four threads at once and its updates must be atomic.
        threads.emplace_back([shared] {
            for (int i = 0; i < 20000; ++i) {
                CStringW copy = shared;
                CStringW other(copy);
                if (i % 100 == 0)
                    other += u"!"; // forks; the shared buffer is never written
            }
        });
    }
    // The count may be read only after the joins, when the threads' captured copies are gone. A
    // lost update would leave it at something other than 1.
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(shared.GetData()->nRefs, 1);
    EXPECT_EQ(U(shared), u"shared between threads");
}

TEST(ZotString, SmallStringKeepsItsText)
{
    ZOT::CSmallStringT<char16_t, char> s;
    EXPECT_EQ(std::u16string(s.GetString()), u"");
    s.SetString(u"table entry");
    EXPECT_EQ(std::u16string(s.GetString()), u"table entry");
    // Source and destination are the same storage, so freeing the old text before copying would
    // read released memory.
    s.SetString(s.GetString()); // its own text
    EXPECT_EQ(std::u16string(s.GetString()), u"table entry");
    ZOT::CSmallStringT<char16_t, char> copy(s);
    s.SetString(nullptr);
    EXPECT_EQ(std::u16string(s.GetString()), u"");
    EXPECT_EQ(std::u16string(copy.GetString()), u"table entry");
}

// ---- operations ------------------------------------------------------------

TEST(ZotStringOps, Extraction)
{
    const CStringW s(u"abcdef");
    struct Case { int first, count; const char16_t* out; };
    // A start below 0 is moved to 0 without shortening the count, so (-2, 2) gives two characters.
    // A count past the end is cut, and a start at or past the end or a negative count gives empty
    // text.
    const Case mids[] = {{3, 100, u"def"}, {10, 2, u""}, {-2, 2, u"ab"}, {2, -1, u""}, {6, 1, u""}, {0, 6, u"abcdef"}};
    for (const auto& c : mids) {
        SCOPED_TRACE(testing::Message() << c.first << "," << c.count);
        EXPECT_EQ(U(s.Mid(c.first, c.count)), c.out);
    }
    EXPECT_EQ(s.Mid(0, 6).GetData(), s.GetData()); // the whole string is shared
    EXPECT_EQ(U(s.Mid(4)), u"ef");
    EXPECT_EQ(U(s.Left(-1)), u"");
    EXPECT_EQ(U(s.Left(2)), u"ab");
    EXPECT_EQ(s.Right(10).GetData(), s.GetData());
    EXPECT_EQ(U(s.Right(2)), u"ef");
    // The argument is a set, so its order is irrelevant; the result is the leading run of
    // characters found in it, ending before the d.
    EXPECT_EQ(U(s.SpanIncluding(u"cba")), u"abc");
    EXPECT_EQ(ExceptionReason([&] { (void)s.SpanIncluding(nullptr); }), "ThrowInvalidArgException()");
}

TEST(ZotStringOps, Search)
{
    const CStringW s(u"abc");
    // Empty text matches right at the start position.
    EXPECT_EQ(s.Find(u"", 2), 2);
    EXPECT_EQ(s.Find(u"a", 4), -1);
    EXPECT_EQ(s.Find(u"bc"), 1);
    EXPECT_EQ(s.Find(static_cast<const char16_t*>(nullptr)), -1);
    EXPECT_EQ(s.Find(u'c', 3), -1);
    EXPECT_EQ(s.Find(u'c', 1), 2);
    // A negative start fails the search here; it is not moved to 0 as Mid does.
    EXPECT_EQ(s.Find(u'a', -1), -1);
    EXPECT_EQ(CStringW(u"abca").ReverseFind(u'a'), 3);
    EXPECT_EQ(s.ReverseFind(u'z'), -1);
    EXPECT_EQ(s.FindOneOf(u"xc", 0), 2);
    EXPECT_EQ(s.FindOneOf(u"xc", 4), -1);

    const char16_t withNul[] = {u'a', 0, u'b'};
    CStringW embedded(withNul, 3);
    EXPECT_EQ(embedded.Find(u"b"), -1); // searches stop at the first 0 character
}

TEST(ZotStringOps, ComparisonUsesCodeUnitOrderAndLibraryCase)
{
    EXPECT_EQ(CStringW(u"ABC").CompareNoCase(u"abc"), 0);
    EXPECT_TRUE(CStringW(u"\u00C9t\u00E9").IsEqualNoCase(u"\u00E9T\u00C9"));
    // The second text is the surrogate pair D83D DE00, and its first unit is below E000. By code
    // point the order would be the reverse.
    EXPECT_GT(CStringW(u"\uE000").Compare(u"\U0001F600"), 0); // code units, not code points
    EXPECT_LT(CStringW(u"a").Compare(u"b"), 0);
    EXPECT_GT(CStringW(u"a").Compare(nullptr), 0);
    EXPECT_EQ(CStringA("ABC").CompareNoCase("abc"), 0);
    EXPECT_NE(CStringA("\xC9").CompareNoCase("\xE9"), 0); // 8-bit: ASCII case only

    EXPECT_TRUE(CStringW(u"\u00E9") == "\xE9");
    EXPECT_TRUE("\xE9" == CStringW(u"\u00E9"));
    EXPECT_FALSE(CStringW(u"ab") == "a");
    EXPECT_TRUE(CStringW(u"x") != u"y");
    EXPECT_TRUE(u"x" == CStringW(u"x"));
    // Against a narrow string the wide text is compared in its narrowed form, where U+4E2D has
    // become a question mark. Equality across widths can therefore hold for texts that differ.
    EXPECT_TRUE(CStringA("\xE9?") == u"\u00E9\u4E2D");
    EXPECT_TRUE(CStringA("a") != CStringA("b"));
    EXPECT_TRUE(CStringA("a") == "a");
}

TEST(ZotStringOps, Replace)
{
    struct Case { const char16_t *text, *from, *to, *out; int count; };
    const Case cases[] = {
        {u"aaaa", u"aa", u"b", u"bb", 2},         // occurrences do not overlap
        {u"banana", u"a", u"", u"bnn", 3},        // removal
        {u"abc", u"", u"x", u"abc", 0},           // empty old text
        {u"abc", u"b", nullptr, u"ac", 1},        // null new text counts as empty
        {u"a.b.c", u".", u"::", u"a::b::c", 2},   // growth
        {u"xyz", u"q", u"r", u"xyz", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text, c.text + zot_strlen(c.text)));
        CStringW s(c.text);
        EXPECT_EQ(s.Replace(c.from, c.to), c.count);
        EXPECT_EQ(U(s), c.out);
    }

    // Text after an embedded 0 character is searched too, whether the text
    // grows or shrinks, and the walk never strays past the live text.
    const char16_t shrinkIn[] = {u'a', u'X', u'a', 0, u'a', u'X', u'a'};
    // Seven units shrink to three, with the 0 in the middle kept. The search thus goes on past a 0
    // character, where Find stops.
    CStringW shrink(shrinkIn, 7);
    EXPECT_EQ(shrink.Replace(u"aXa", u"b"), 2);
    EXPECT_EQ(U(shrink), std::u16string(u"b\0b", 3));
    const char16_t growIn[] = {u'x', 0, u'x', 0, u'y'};
    CStringW grow(growIn, 5);
    // Two matches each add three characters, so the length goes from 5 to 5 + 2 * 3 = 11.
    EXPECT_EQ(grow.Replace(u"x", u"long"), 2);
    EXPECT_EQ(U(grow), std::u16string(u"long\0long\0y", 11));

    CStringW self(u"abab");
    // The pattern lies in the buffer being rewritten, so it must stay intact until the last match
    // has been handled.
    EXPECT_EQ(self.Replace(self.GetString() + 2, u"-"), 2); // old text inside the string
    EXPECT_EQ(U(self), u"--");

    CStringW noMatch(u"abc");
    CStringW sharer = noMatch;
    EXPECT_EQ(noMatch.Replace(u'z', u'y'), 0);
    EXPECT_EQ(noMatch.GetData(), sharer.GetData()); // no match, no fork
    EXPECT_EQ(noMatch.Replace(u'b', u'B'), 1);
    EXPECT_EQ(U(noMatch), u"aBc");
    EXPECT_EQ(U(sharer), u"abc");
    // Replacing a character by itself reports 0 even though the character occurs.
    EXPECT_EQ(noMatch.Replace(u'a', u'a'), 0);

    CStringW removal(u"a-b-c-");
    EXPECT_EQ(removal.Remove(u'-'), 3);
    EXPECT_EQ(U(removal), u"abc");
}

TEST(ZotStringOps, InsertAndDelete)
{
    CStringW s(u"ace");
    // Insert returns the new length. A position past the end appends, a negative one inserts at
    // the front, and null text changes nothing.
    EXPECT_EQ(s.Insert(1, u"b"), 4);
    EXPECT_EQ(s.Insert(99, u'f'), 5);
    EXPECT_EQ(s.Insert(-5, u">"), 6);
    EXPECT_EQ(s.Insert(2, static_cast<const char16_t*>(nullptr)), 6);
    EXPECT_EQ(U(s), u">abcef");
    // The six characters are inserted after the fourth, so the source itself is split by the gap.
    // The expected text shows that its old content is what gets inserted.
    EXPECT_EQ(s.Insert(4, s.GetString()), 12); // text inside the string
    EXPECT_EQ(U(s), u">abc>abcefef");

    CStringW d(u"abcdef");
    EXPECT_EQ(d.Delete(1, 2), 4);
    EXPECT_EQ(U(d), u"adef");
    // The count is cut to what remains, so only the f goes. In the calls below a negative index
    // acts as 0, while an index past the end or a negative count removes nothing.
    EXPECT_EQ(d.Delete(3, 100), 3);
    EXPECT_EQ(d.Delete(-1, 1), 2);
    EXPECT_EQ(d.Delete(10, 1), 2);
    EXPECT_EQ(d.Delete(0, -3), 2);
    EXPECT_EQ(U(d), u"de");
}

TEST(ZotStringOps, Trim)
{
    CStringW blank(u" \t\u3000 ");
    EXPECT_TRUE(blank.Trim().IsEmpty());
    // U+00A0 counts as blank in wide text, but the byte 0xA0 does not in narrow text, so the two
    // widths trim differently.
    CStringW nbsp(u"\u00A0x");
    EXPECT_EQ(U(nbsp.TrimLeft()), u"x");
    CStringA nbspA("\xA0x");
    EXPECT_EQ(B(nbspA.TrimLeft()), "\xA0x");
    CStringA spaced("  a b  ");
    EXPECT_EQ(B(spaced.Trim()), "a b");
    CStringW stars(u"**x*y**");
    EXPECT_EQ(U(stars.TrimRight(u'*')), u"**x*y");
    EXPECT_EQ(U(stars.TrimLeft(u'*')), u"x*y");
    CStringW set(u"-+x+-");
    // The trim methods change the string in place and return it, which is what lets the calls be
    // chained.
    EXPECT_EQ(U(set.TrimLeft(u"+-").TrimRight(u"+-")), u"x");
    EXPECT_EQ(U(set.TrimLeft(u"")), u"x");
    CStringA dots("..a..");
    EXPECT_EQ(B(dots.Trim('.')), "a");

    CStringW shared(u"none");
    CStringW other = shared;
    shared.Trim();
    EXPECT_EQ(shared.GetData(), other.GetData()); // nothing to trim, no fork
}

TEST(ZotStringOps, CaseMapping)
{
    CStringW s(u"stra\u00DFe \u00E9t\u00E9 \u00FF");
    s.MakeUpper();
    // Mapping never changes the length: the sharp s stays as it is because its capital form takes
    // two letters, while U+00FF maps to U+0178, beyond the 8-bit range.
    EXPECT_EQ(U(s), u"STRA\u00DFE \u00C9T\u00C9 \u0178"); // one unit maps to one unit
    s.MakeLower();
    EXPECT_EQ(U(s), u"stra\u00DFe \u00E9t\u00E9 \u00FF");
    CStringA a("Mixed \xC9");
    a.MakeUpper();
    EXPECT_EQ(B(a), "MIXED \xC9");
}

TEST(ZotStringOps, Tokenize)
{
    const CStringW s(u" a, b,,c ");
    std::vector<std::u16string> tokens;
    int pos = 0;
    for (;;) {
        CStringW token = s.Tokenize(u", ", pos);
        // The end is signalled by the position, so it has to be tested after each call and before
        // the token is stored. Runs of delimiters are skipped, which is why the double comma
        // yields no empty token.
        if (pos == -1) {
            EXPECT_TRUE(token.IsEmpty());
            break;
        }
        tokens.push_back(U(token));
    }
    EXPECT_EQ(tokens, (std::vector<std::u16string>{u"a", u"b", u"c"}));

    int neg = -1;
    // The end value -1 is not a valid start, so calling again after the end throws.
    EXPECT_EQ(ExceptionReason([&] { (void)s.Tokenize(u",", neg); }), "ThrowInvalidArgException()");

    // Without delimiters the rest is one token and the loop still ends.
    int p = 2;
    EXPECT_EQ(U(s.Tokenize(u"", p)), u", b,,c ");
    EXPECT_TRUE(s.Tokenize(nullptr, p).IsEmpty());
    EXPECT_EQ(p, -1);
}

TEST(ZotStringOps, Format)
{
    CStringW s(u"previous");
    s.Format(u"%s", u"");
    EXPECT_TRUE(s.IsEmpty()); // an empty result is an empty string

    CStringW r(u"previous");
    r.Format(u"%q");
    EXPECT_TRUE(r.IsEmpty()); // so is a rejected pattern

    CStringW f;
    // In a wide pattern %s takes wide text and %S narrow text; in the narrow pattern further down
    // %s takes narrow text.
    f.Format(u"%d-%s-%S-%.2f", 42, u"w", "n", 1.5);
    EXPECT_EQ(U(f), u"42-w-n-1.50");
    f.AppendFormat(u"/%c", u'x');
    EXPECT_EQ(U(f), u"42-w-n-1.50/x");
    f.AppendFormat(u"%s", u"");
    EXPECT_EQ(U(f), u"42-w-n-1.50/x");
    EXPECT_EQ(ExceptionReason([&] { f.Format(nullptr); }), "ThrowInvalidArgException()");

    CStringA a;
    a.Format("%s=%lld", "n", 1234567890123LL);
    EXPECT_EQ(B(a), "n=1234567890123");
}

// Ordered containers keyed by a string find a key by its text, whichever
// copy of the text is used for the lookup, and keep the Compare order.
TEST(ZotString, OrderedContainersCompareTheTextNotItsAddress)
{
    std::map<CStringW, int> wide;
    // The right side of the assignment is evaluated first, so the value stored is the size before
    // insertion: Paris gets 0 and Berlin gets 1, as looked up below.
    for (const char16_t* key : {u"Paris", u"Berlin", u"Ber", u"berlin", u"Zagreb"})
        wide[CStringW(key)] = static_cast<int>(wide.size());
    EXPECT_EQ(wide.size(), 5u);
    // The key is put together from two pieces so that it has a buffer of its own; a comparison by
    // address would not find it.
    CStringW lookup;
    lookup += u"Ber";
    lookup += u"lin";
    ASSERT_NE(wide.find(lookup), wide.end());
    EXPECT_EQ(wide.find(lookup)->second, 1);
    wide[CStringW(u"Paris")] = 42;
    EXPECT_EQ(wide.size(), 5u) << "an equal text from another buffer is the same key";
    std::vector<CStringW> order;
    for (const auto& [k, v] : wide)
        order.push_back(k);
    // A prefix sorts before the longer text, and capitals sort before small letters, so Zagreb
    // comes ahead of berlin.
    EXPECT_EQ(order, (std::vector<CStringW>{u"Ber", u"Berlin", u"Paris", u"Zagreb", u"berlin"}));

    std::map<CStringA, int> narrow{{CStringA("b"), 1}, {CStringA("a"), 2}};
    CStringA a;
    a += "a";
    ASSERT_NE(narrow.find(a), narrow.end());
    EXPECT_EQ(narrow.find(a)->second, 2);
    EXPECT_EQ(narrow.begin()->first, "a");
}
