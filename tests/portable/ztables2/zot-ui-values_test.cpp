/*
 * Pins down small value and ownership classes by their results: a variant, a text held by string
 * or by id, reference counting, bound listeners, an owning pointer and an undo tag. The variant
 * tests run tables of cases through the comparisons and conversions. The text tests share one
 * process-wide translator and a call counter, which a fixture saves or zeroes around each test.
 * The pointer tests count destructor calls, so ownership shows as plain numbers. Where a misuse is
 * expected, the assertion it raises is captured and counted.
 */
#include "zot-ui-values.h"

#include <gtest/gtest.h>

#include "ZtablesTest.h"
#include "zot-ui-element.h"

namespace {

using V = CZotUIVariant;

// Narrow text lets gtest compare against plain literals and print both sides when a check fails.
std::string S(const CStringW& s)
{
    return kvtest::Printable(s);
}

// Compare converts between types, while IsIdentical also demands the same type, so int 1 equals
// true without being identical to it.
TEST(ZotUIVariant, CompareEqualAndIdenticalAcrossTypes)
{
    struct Case
    {
        V a, b;
        int compare; // sign
        bool identical;
    };
    // Loose equality is not transitive: 1 equals both true and "1", yet true differs from "1"
    // because 't' sorts after '1'. The INT_MIN and INT_MAX rows catch a Compare that subtracts,
    // since the difference overflows and would give the wrong sign. An unsigned 7 is identical to
    // a signed one, so both are held as the same type.
    const Case cases[] = {
        {V(1), V(true), 0, false},
        {V(1), V(u"1"), 0, false},
        {V(true), V(u"1"), 1, false}, // "true" against "1" as strings
        {V(0), V(false), 0, false},
        {V(5), V(5), 0, true},
        {V(5), V(7), -1, false},
        {V(INT_MIN), V(INT_MAX), -1, false},
        {V(INT_MAX), V(-1), 1, false},
        {V(u"abc"), V(u"abd"), -1, false},
        {V(u"ABC"), V(u"abc"), -1, false},
        {V(u"x"), V(u"x"), 0, true},
        {V(true), V(false), 1, false},
        {V(), V(), 0, true},
        {V(), V::varInherit, 0, false},
        {V(), V(0), 0, false},
        {V(), V(u""), 0, false},
        {V(7u), V(7), 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(S(c.a.ToString()) + " vs " + S(c.b.ToString()));
        const int got = c.a.Compare(c.b);
        // Only the sign of Compare is relied on; a result of 5 becomes 1 - 0 = 1 and one of -3
        // becomes 0 - 1 = -1.
        EXPECT_EQ((got > 0) - (got < 0), c.compare);
        EXPECT_EQ(c.a.IsEqual(c.b), c.compare == 0);
        EXPECT_EQ(c.a != c.b, c.compare != 0);
        EXPECT_EQ(c.a.IsIdentical(c.b), c.identical);
        EXPECT_EQ(c.b.IsIdentical(c.a), c.identical);
    }
}

// GetString gives the bare value and ToString puts the type before it, so the int 0 reads "0" in
// one and "int:0" in the other.
TEST(ZotUIVariant, ConversionsByType)
{
    struct Case
    {
        V v;
        bool b;
        int i;
        const char16_t* s;
        const char16_t* debug;
    };
    // A string is true when it is not empty, so "0" is true although its number is 0. The number
    // comes from the leading digits: "17px" gives 17 and "abc" gives 0.
    const Case cases[] = {
        {V(), false, 0, u"", u"undefined"},
        {V::varInherit, false, 0, u"", u"inherited"},
        {V(-42), true, -42, u"-42", u"int:-42"},
        {V(0), false, 0, u"0", u"int:0"},
        {V(true), true, 1, u"true", u"bool:true"},
        {V(false), false, 0, u"false", u"bool:false"},
        {V(u"0"), true, 0, u"0", u"string:0"},
        {V(u"abc"), true, 0, u"abc", u"string:abc"},
        {V(u"17px"), true, 17, u"17px", u"string:17px"},
        {V(u"-8"), true, -8, u"-8", u"string:-8"},
        {V(u""), false, 0, u"", u"string:"},
        {V(0xFFFFFFu), true, 0xFFFFFF, u"16777215", u"int:16777215"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(S(c.debug));
        EXPECT_EQ(c.v.GetBool(), c.b);
        EXPECT_EQ(bool(c.v), c.b);
        EXPECT_EQ(c.v.GetInt(), c.i);
        EXPECT_EQ(S(c.v.GetString()), S(c.s));
        EXPECT_EQ(S(c.v.ToString()), S(c.debug));
    }
    EXPECT_TRUE(V(1).IsDefined() && V(false).IsDefined() && V(u"").IsDefined());
    EXPECT_FALSE(V().IsDefined() || V::varInherit.IsDefined());
    EXPECT_TRUE(V().IsUndefined() && V::varInherit.IsInherited());
}

// Text must come from the current type after each assignment; a string left behind from an earlier
// one would show up in GetString.
TEST(ZotUIVariant, AssignmentAcrossTypesLeavesNoOldText)
{
    V v(u"old text");
    v = V(12);
    EXPECT_EQ(v.GetType(), V::typeInt);
    EXPECT_EQ(S(v.GetString()), "12");
    v = V(true);
    EXPECT_EQ(S(v.GetString()), "true");
    EXPECT_EQ(v.GetInt(), 1);
    v = V(u"new");
    EXPECT_TRUE(v.IsIdentical(V(u"new")));
    v = V::varInherit;
    EXPECT_TRUE(v.IsInherited());
    EXPECT_EQ(S(v.GetString()), "");
    // Undefined and inherited compare as equal, so only IsIdentical can show that the copy kept
    // its type.
    V copy(v);
    EXPECT_TRUE(copy.IsIdentical(V::varInherit));
}

// ---- texts by string or id ------------------------------------------------------------

int g_nTranslations = 0;
// Counts failed lookups too, which is how the tests tell a cached text from a repeated question.
bool Translate(unsigned id, CStringW& text)
{
    ++g_nTranslations;
    if (id == 404)
        return false;
    text.Format(u"text %u", id);
    if (id == 7)
        text = u"same";
    return true;
}

class ZotUIStringOrIDTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_saved = CZotUIElementBase::GetTextIDTranslator();
        g_nTranslations = 0;
    }
    // Written to the member directly because the setter asserts on null, and the saved translator
    // may be null.
    void TearDown() override { CZotUIElementBase::m_pfTextIdTranslator = m_saved; }

    PFZotUITextIdTranslator m_saved = nullptr;
};

TEST_F(ZotUIStringOrIDTest, ResolvesIdsThroughTheTranslatorAndCachesFoundTexts)
{
    CZotUIElementBase::SetTextIDTranslator(&Translate);
    EXPECT_EQ(CZotUIElementBase::GetTextIDTranslator(), &Translate);

    CZotUIStringOrID byId(12);
    EXPECT_FALSE(byId.IsEmpty());
    EXPECT_EQ(byId.GetID(), 12u);
    EXPECT_EQ(S(byId.GetString()), "text 12");
    EXPECT_EQ(S(byId.GetString()), "text 12");
    EXPECT_EQ(g_nTranslations, 1);

    // A failed lookup is not cached: the next call asks again.
    CZotUIStringOrID missing(404);
    EXPECT_EQ(S(missing.GetString()), "");
    EXPECT_EQ(S(missing.GetString()), "");
    // One call for id 12, whose second read came from the cache, plus two for 404.
    EXPECT_EQ(g_nTranslations, 3);
    // An id counts as content even when no text can be found for it.
    EXPECT_FALSE(missing.IsEmpty());

    CZotUIStringOrID direct(u"same");
    EXPECT_EQ(direct.GetID(), 0u);
    EXPECT_TRUE(CZotUIStringOrID(u"").IsEmpty());
    // The id's text equals the shown one: nothing changed, but the id is kept.
    EXPECT_FALSE(direct.SetID(7));
    EXPECT_EQ(direct.GetID(), 7u);
    // Setting a text drops the id, and the result tells whether the shown text changed.
    EXPECT_TRUE(direct.SetString(u"other"));
    EXPECT_EQ(direct.GetID(), 0u);
    EXPECT_FALSE(direct.SetString(u"other"));
    EXPECT_TRUE(direct.IsEqualString(CZotUIStringOrID(u"other")));
}

TEST_F(ZotUIStringOrIDTest, WithoutATranslatorTextsStayEmptyAndTheGapIsReportedOnce)
{
    kvtest::AssertCapture asserts;
    CZotUIElementBase::SetTextIDTranslator(nullptr);
    EXPECT_EQ(asserts.Count(u"pfIdTranslator != NULL"), 1);
    EXPECT_EQ(CZotUIElementBase::GetTextIDTranslator(), nullptr);
    // Drops the setter's own assertion, so the count below covers only the reads.
    asserts.Clear();

    CZotUIStringOrID a(5), b(6);
    EXPECT_EQ(S(a.GetString()), "");
    EXPECT_EQ(S(b.GetString()), "");
    EXPECT_EQ(S(a.GetString()), "");
    // Three reads through two objects give one report, so the report is not kept per object.
    EXPECT_EQ(asserts.Count(), 1);

    // Once a translator arrives, the same texts resolve.
    CZotUIElementBase::SetTextIDTranslator(&Translate);
    // The earlier empty result was not cached, otherwise this would still be empty.
    EXPECT_EQ(S(a.GetString()), "text 5");
}

// ---- counting and delegates -------------------------------------------------------------

int g_nDestroyed = 0;

class Counted : public CZotReferenceCountingT<Counted, IZotReference>
{
public:
    ~Counted() override { ++g_nDestroyed; }
};

TEST(ZotUIReferences, LastReleaseDeletesAndSmartPointersBalance)
{
    g_nDestroyed = 0;
    Counted* raw = new Counted;
    // A new object starts at 0, so the first AddRef returns 1. The Release that returns 0 deletes
    // it, and raw must not be used afterwards.
    EXPECT_EQ(raw->AddRef(), 1u);
    EXPECT_EQ(raw->AddRef(), 2u);
    EXPECT_EQ(raw->Release(), 1u);
    EXPECT_EQ(raw->Release(), 0u);
    EXPECT_EQ(g_nDestroyed, 1);

    {
        // The count goes to 1 with a and 2 with b, and both assignments leave it there. Releasing
        // b makes it 1. Detach hands that last reference to the caller without lowering it, so the
        // final Release returns 0.
        CRefCountingPtr<Counted> a(new Counted);
        CRefCountingPtr<Counted> b(a);
        a = b; // the same object: kept alive throughout
        a = static_cast<Counted*>(a);
        EXPECT_EQ(g_nDestroyed, 1);
        b.Release();
        EXPECT_FALSE(!a);
        Counted* kept = a.Detach();
        EXPECT_TRUE(!a);
        EXPECT_EQ(kept->Release(), 0u);
    }
    EXPECT_EQ(g_nDestroyed, 2);

    kvtest::AssertCapture asserts;
    CRefCountingPtr<Counted> empty;
    EXPECT_EQ(empty.operator->(), nullptr);
    EXPECT_EQ(asserts.Count(u"m_p!=NULL"), 1);
}

struct Target
{
    std::string log;
    bool OnTwo(int a, const char* b)
    {
        log += std::to_string(a) + b;
        return a > 0;
    }
    bool OnThree(int a, int b, int* step)
    {
        *step = a + b;
        return true;
    }
};

TEST(ZotUIReferences, ListenersCallTheirBoundMembers)
{
    Target t;
    // The listener is given the address of t, which is declared first and therefore outlives it.
    CRefCountingPtr<IZotDelegate_Ret2T<IZotReference, bool, int, const char*>> two(
        new CZot2ArgsEventHandlerT<Target, int, const char*>(&t, &Target::OnTwo));
    EXPECT_TRUE(two->Invoke(3, "x"));
    EXPECT_FALSE(two->Invoke(-1, "y"));
    EXPECT_EQ(t.log, "3x-1y");

    int step = 0;
    CRefCountingPtr<IZotDelegate_Ret3T<IZotReference, bool, int, int, int*>> three(
        new CZot3ArgsEventHandlerT<Target, int, int, int*>(&t, &Target::OnThree));
    EXPECT_TRUE(three->Invoke(4, 5, &step));
    EXPECT_EQ(step, 9);
}

TEST(ZotUIReferences, SoleOwnerDeletesWhatItIsGivenInstead)
{
    struct Probe
    {
        explicit Probe(int* n) : count(n) {}
        ~Probe() { ++*count; }
        int* count;
    };
    int deleted = 0;
    {
        CPtr<Probe> p(new Probe(&deleted));
        Probe* second = new Probe(&deleted);
        p = second;
        EXPECT_EQ(deleted, 1);
        // Deleting here would leave p with a dangling pointer and delete the object a second time
        // at the end of the scope.
        p = second; // the held object again: kept
        EXPECT_EQ(deleted, 1);
    }
    EXPECT_EQ(deleted, 2);
}

TEST(ZotUIUndoTag, KindsAndCopies)
{
    EXPECT_EQ(CZotUIUndoTag().m_eType, CZotUIUndoTag::typeNone);
    CZotUIUndoTag named(CStringW(u"Notes"));
    EXPECT_EQ(named.m_eType, CZotUIUndoTag::typeName);
    // The number is set on a tag of the name kind to show that a copy carries it whatever the
    // kind.
    named.m_nNumber = 9;
    CZotUIUndoTag copy;
    copy = named;
    EXPECT_EQ(copy.m_nNumber, 9);
    EXPECT_EQ(S(copy.m_sName), "Notes");
    EXPECT_EQ(CZotUIUndoTag(CZotUIUndoTag::EnType(4)).m_eType, 4);
}

} // namespace
