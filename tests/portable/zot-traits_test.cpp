#include "zot-traits.h"
#include "zot-traits-standins.h"
#include "zot-list.h"
#include "zot-map.h"

#include <gtest/gtest.h>

#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "support/ZotPrint.h"

using ZOT::CElementTraits;
using ZOT::CStringElementTraits;
using ZOT::CStringElementTraitsI;
using ZOT::IsZotRelocatableV;

namespace {

struct DeclaredByMember
{
    using ZotRelocatable = std::true_type;
    CStringW m_sName;
};
struct DeclaredBySpecialisation
{
    CStringW m_sName;
    int m_nKind = 0;
};
struct Undeclared
{
    Undeclared() = default;
    Undeclared(const Undeclared&) {}
};
// A derived class that adds a pointer into itself takes the declaration back.
struct SelfPointing : DeclaredByMember
{
    using ZotRelocatable = std::false_type;
    char m_buffer[8] = {};
    char* m_pCursor = m_buffer;
};
struct PlainRecord
{
    int a;
    double b;
    const char* c;
};

} // namespace

ZOT_DECLARE_RELOCATABLE(DeclaredBySpecialisation);

// Which types the containers accept for moving in memory.
static_assert(IsZotRelocatableV<int> && IsZotRelocatableV<double> && IsZotRelocatableV<void*>);
static_assert(IsZotRelocatableV<PlainRecord>);
static_assert(IsZotRelocatableV<CStringW> && IsZotRelocatableV<CStringA>);
static_assert(IsZotRelocatableV<const CStringW>);
static_assert(IsZotRelocatableV<ZOT::CSmallStringT<char16_t>>);
static_assert(IsZotRelocatableV<DeclaredByMember> && IsZotRelocatableV<DeclaredBySpecialisation>);
static_assert(IsZotRelocatableV<std::pair<int, CStringW>>);
static_assert(IsZotRelocatableV<std::unique_ptr<int>>);
static_assert(IsZotRelocatableV<ZOT::CZotArray<CStringW>> && IsZotRelocatableV<ZOT::CZotList<CStringW>>);
static_assert(IsZotRelocatableV<ZOT::CZotMap<CStringW, int>>);
static_assert(IsZotRelocatableV<CPtr<int>> && IsZotRelocatableV<ZotSize>);
// Refused: libstdc++'s string points into itself, and so do its node containers.
static_assert(!IsZotRelocatableV<std::string> && !IsZotRelocatableV<std::u16string>);
static_assert(!IsZotRelocatableV<std::list<int>> && !IsZotRelocatableV<std::map<int, int>>);
static_assert(!IsZotRelocatableV<std::unordered_map<int, int>>);
static_assert(!IsZotRelocatableV<std::pair<int, std::string>>);
static_assert(!IsZotRelocatableV<Undeclared> && !IsZotRelocatableV<SelfPointing>);

TEST(ZotTraits, StringHashIsTimes33OverUnits)
{
    using W = CStringElementTraits<CStringW>;
    using A = CStringElementTraits<CStringA>;
    struct Case
    {
        const char16_t* wide;
        uint32_t hash;
    };
    const Case cases[] = {
        {u"", 0},
        {u"a", 97},
        {u"ab", 97 * 33 + 98},
        {u"\xFFFF", 0xFFFF},                                      // units count unsigned
        {u"abcdefghijklmnop", 0},                                 // wraps in 32 bits: filled in below
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(kvtest::Printable(c.wide, int(std::char_traits<char16_t>::length(c.wide))));
        uint32_t expected = c.hash;
        if (std::char_traits<char16_t>::length(c.wide) > 8) {
            expected = 0;
            for (const char16_t* p = c.wide; *p; ++p)
                expected = expected * 33u + uint32_t(*p);
        }
        EXPECT_EQ(W::Hash(CStringW(c.wide)), expected);
    }
    // 8-bit characters count as signed bytes: E9 adds -23.
    EXPECT_EQ(A::Hash(CStringA("\xE9")), uint32_t(-23));
    EXPECT_EQ(A::Hash(CStringA("a\x80")), uint32_t(97 * 33 - 128));
    EXPECT_EQ(A::Hash(CStringA("ab")), 3299u);
    // The hash stops at the first 0 character, as the comparison does.
    EXPECT_EQ(W::Hash(CStringW(u"ab\0cd", 5)), 3299u);
    EXPECT_TRUE(W::CompareElements(CStringW(u"ab\0cd", 5), CStringW(u"ab")));
}

TEST(ZotTraits, CaseInsensitiveStringTraits)
{
    using WI = CStringElementTraitsI<CStringW>;
    using AI = CStringElementTraitsI<CStringA>;
    using W = CStringElementTraits<CStringW>;
    struct Case
    {
        const char16_t* a;
        const char16_t* b;
        bool sameIgnoringCase;
    };
    const Case cases[] = {
        {u"Hello", u"hELLO", true},
        {u"\u00C9t\u00E9", u"\u00E9T\u00C9", true},
        {u"\u0410\u0431", u"\u0430\u0411", true},
        {u"abc", u"abd", false},
        {u"", u"", true},
        {u"a", u"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(kvtest::Printable(CStringW(c.a)) + " / " + kvtest::Printable(CStringW(c.b)));
        const CStringW a(c.a), b(c.b);
        EXPECT_EQ(WI::CompareElements(a, b), c.sameIgnoringCase);
        EXPECT_EQ(WI::CompareElementsOrdered(a, b) == 0, c.sameIgnoringCase);
        if (c.sameIgnoringCase) {
            EXPECT_EQ(WI::Hash(a), WI::Hash(b));
        }
        EXPECT_EQ(W::CompareElements(a, b), std::u16string(c.a) == std::u16string(c.b));
    }
    // Plain letters hash as their upper case.
    EXPECT_EQ(WI::Hash(CStringW(u"ab")), W::Hash(CStringW(u"AB")));
    // Every unit hashes as the library's upper case of it, so stored maps
    // keep their order whatever path the folding takes.
    for (uint32_t unit = 1; unit <= 0xFFFF; ++unit) {
        const char16_t c = char16_t(unit);
        const char16_t one[] = {c, 0};
        ASSERT_EQ(WI::Hash(CStringW(one)), uint32_t(WCharToUpper(c))) << "unit " << unit;
    }
    EXPECT_EQ(AI::Hash(CStringA("ab")), uint32_t(65 * 33 + 66));
    // Narrow text folds ASCII only; high bytes are compared as they are.
    EXPECT_TRUE(AI::CompareElements(CStringA("MiXeD"), CStringA("mixed")));
    EXPECT_FALSE(AI::CompareElements(CStringA("\xC9"), CStringA("\xE9")));
    EXPECT_EQ(AI::Hash(CStringA("\xE9")), uint32_t(-23));
}

// Whatever compares equal must hash equal, or a map holds two entries for one
// key. Comparison folds to lower case and the hash to upper case, so every
// unit's one-character text must hash like that of each unit with the same
// lower-case form.
TEST(ZotTraits, CaseInsensitiveEqualityImpliesEqualHash)
{
    using WI = CStringElementTraitsI<CStringW>;
    std::map<char16_t, uint32_t> hashOfLower;
    int pairsChecked = 0;
    for (uint32_t u = 1; u <= 0xFFFF; ++u) {
        const char16_t c = char16_t(u);
        const CStringW text(&c, 1);
        const uint32_t hash = WI::Hash(text);
        const auto [it, fresh] = hashOfLower.emplace(WCharToLower(c), hash);
        if (!fresh) {
            ++pairsChecked;
            const char16_t other = it->first;
            ASSERT_TRUE(WI::CompareElements(text, CStringW(&other, 1))) << "unit " << u;
            ASSERT_EQ(hash, it->second) << "unit " << u << " hashes unlike its lower case " << unsigned(other);
        }
    }
    EXPECT_GT(pairsChecked, 500);
}

TEST(ZotTraits, DefaultTraits)
{
    EXPECT_EQ(CElementTraits<int>::Hash(-1), 0xFFFFFFFFu);
    EXPECT_EQ(CElementTraits<uint64_t>::Hash(0x100000005ull), 5u);
    EXPECT_EQ(CElementTraits<char16_t>::Hash(u'x'), uint32_t(u'x'));
    int object = 0;
    int* p = &object;
    EXPECT_EQ(CElementTraits<int*>::Hash(p), uint32_t(reinterpret_cast<uintptr_t>(p)));

    EXPECT_TRUE(CElementTraits<int>::CompareElements(3, 3));
    EXPECT_FALSE(CElementTraits<int>::CompareElements(3, 4));
    EXPECT_LT(CElementTraits<int>::CompareElementsOrdered(-5, 4), 0);
    EXPECT_GT(CElementTraits<int>::CompareElementsOrdered(4, -5), 0);
    EXPECT_EQ(CElementTraits<int>::CompareElementsOrdered(4, 4), 0);
    // Strings default to the case-sensitive string traits.
    EXPECT_EQ(CElementTraits<CStringW>::Hash(CStringW(u"ab")), 3299u);
    EXPECT_LT(CElementTraits<CStringW>::CompareElementsOrdered(CStringW(u"a"), CStringW(u"b")), 0);
}

TEST(ZotTraits, CopyAndRelocateElements)
{
    using T = ZOT::CElementTraitsBase<CStringW>;
    alignas(CStringW) unsigned char raw[5 * sizeof(CStringW)];
    CStringW* s = reinterpret_cast<CStringW*>(raw);
    for (int i = 0; i < 3; ++i)
        ::new (&s[i]) CStringW(CStringW(u"x") + char16_t(u'0' + i));
    // Overlapping move up by two: the strings keep their buffers, no copy is made.
    const char16_t* buffer0 = s[0].GetString();
    T::RelocateElements(s + 2, s, 3);
    EXPECT_EQ(s[2].GetString(), buffer0);
    EXPECT_EQ(s[2], u"x0");
    EXPECT_EQ(s[4], u"x2");
    // Slots 0 and 1 are raw memory again; fill them by construction and copy.
    ::new (&s[0]) CStringW;
    ::new (&s[1]) CStringW;
    T::CopyElements(s, s + 3, 2);
    EXPECT_EQ(s[0], u"x1");
    EXPECT_EQ(s[1], u"x2");
    EXPECT_EQ(s[0].GetString(), s[3].GetString()); // copies share the buffer
    for (int i = 0; i < 5; ++i)
        s[i].~CStringW();
}

TEST(ZotTraits, PlexBlocksAreZeroedChainedAndAligned)
{
    ZOT::CZotPlex* head = nullptr;
    ZOT::CZotPlex* first = ZOT::CZotPlex::Create(head, 10, 24);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(head, first);
    EXPECT_EQ(first->pNext, nullptr);
    ZOT::CZotPlex* second = ZOT::CZotPlex::Create(head, 3, 40);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(head, second);
    EXPECT_EQ(second->pNext, first);

    const unsigned char* data = static_cast<const unsigned char*>(second->data());
    EXPECT_EQ(reinterpret_cast<uintptr_t>(data) % alignof(std::max_align_t), 0u);
    EXPECT_EQ(data, reinterpret_cast<unsigned char*>(second) + sizeof(ZOT::CZotPlex));
    for (int i = 0; i < 3 * 40; ++i)
        ASSERT_EQ(data[i], 0);

    // A size that overflows fails and leaves the chain as it was.
    EXPECT_EQ(ZOT::CZotPlex::Create(head, SIZE_MAX / 8, 16), nullptr);
    EXPECT_EQ(head, second);
    head->FreeDataChain(); // frees both; the sanitizer build reports any leak
}

TEST(ZotTraits, StandInTypes)
{
    EXPECT_EQ(CElementTraits<ZotSize>::Hash(ZotSize(12, 10)), 12u ^ 10u);
    EXPECT_TRUE(CElementTraits<ZotSize>::CompareElements(ZotSize(3, 4), ZotSize(3, 4)));
    EXPECT_FALSE(CElementTraits<ZotSize>::CompareElements(ZotSize(3, 4), ZotSize(4, 3)));

    // A map keyed by sizes.
    ZOT::CZotMap<ZotSize, int> bySize;
    bySize[ZotSize(16, 16)] = 1;
    bySize[ZotSize(32, 32)] = 2;
    int v = 0;
    EXPECT_TRUE(bySize.Lookup(ZotSize(32, 32), v));
    EXPECT_EQ(v, 2);
    EXPECT_FALSE(bySize.Lookup(ZotSize(16, 32), v));
}

namespace {
struct Counted
{
    explicit Counted(int* deaths) : m_pDeaths(deaths) {}
    virtual ~Counted() { ++*m_pDeaths; }
    int* m_pDeaths;
};
struct CountedChild : Counted
{
    CountedChild(int* deaths, int* childDeaths) : Counted(deaths), m_pChildDeaths(childDeaths) {}
    ~CountedChild() override { ++*m_pChildDeaths; }
    int* m_pChildDeaths;
};
} // namespace

TEST(ZotTraits, OwningPointerElementsDeleteTheirObjects)
{
    int deaths = 0, childDeaths = 0;
    {
        ZOT::CZotList<CPtr<Counted>, CPtrElementTraits<Counted>> list;
        for (int i = 0; i < 3; ++i) {
            CPtr<Counted> p(new CountedChild(&deaths, &childDeaths));
            list.AddTail(p);
            EXPECT_EQ(static_cast<Counted*>(p), nullptr); // handed over to the list
        }
        CPtr<Counted> none;
        list.AddTail(none); // a null pointer deletes nothing
        list.RemoveAt(list.GetHeadPosition());
        EXPECT_EQ(deaths, 1);
        EXPECT_EQ(childDeaths, 1); // through the virtual destructor

        ZOT::CZotArray<CPtr<Counted>, CPtrElementTraits<Counted>> array;
        for (int i = 0; i < 20; ++i) { // grows several times: the pointers move, nothing is deleted
            CPtr<Counted> p(new Counted(&deaths));
            array.Add(p);
        }
        EXPECT_EQ(deaths, 1);
        array.RemoveAt(0, 5);
        EXPECT_EQ(deaths, 6);
    }
    EXPECT_EQ(deaths, 6 + 2 + 15);
    EXPECT_EQ(childDeaths, 3);
}
