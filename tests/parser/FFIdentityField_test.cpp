/*
 * Checks how a field gets its value, from the compiled formula to the text that is shown. A
 * fixture keeps a field set with its index and instance records, and Compute() runs a formula
 * against it through a temporary field. The first tests cover the parsing of formulas, the
 * literals around empty references, selectors that take pieces of a value, caching per instance
 * and circular references. The later ones cover stored values and their script form, the compiling
 * of sectional layouts, laying out a value, and which parts of a format are copied, merged or
 * cleared.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FFIdentity.h"
#include "support/AssertCapture.h"
#include "support/ZotPrint.h"
#include "zot-utf.h"

namespace {

std::string Utf8(const CStringW& s) { return QvUnicodeToUtf8(s).GetString(); }

/** A field set with the "Name", "Phone", "Address" and "Card" groups of a
 *  small template, each field in the list, indexed and with its group's
 *  instance record. */
class FieldSetFixture : public ::testing::Test
{
protected:
    CIdentityField& Add(const char16_t* name, const char16_t* group, const char16_t* formula = nullptr)
    {
        CIdentityField field;
        field.m_sName = name;
        field.m_sGroupName = group;
        if (formula)
            field.m_Format.SetFormula(formula);
        // The map and the returned reference both point at the element in the list, not at the
        // local field. Tests keep such references while they add more fields.
        CIdentityField& stored = set.m_lsStandardFields.GetAt(set.m_lsStandardFields.AddTail(field));
        set.m_mapStandard.SetAt(name, &stored);
        // The record is created with the first field of a group only. A second one would replace
        // it and lose the instances added in between, such as the "Work" that the caching test
        // adds before its field Twice.
        if (!set.GetGroupInstances(group))
            set.m_mapGroupInstances.SetAt(group, CIdentityFieldSet::CGroupInstances());
        return stored;
    }
    CIdentityField& Field(const char16_t* name)
    {
        CIdentityField* field = nullptr;
        EXPECT_TRUE(set.LookupStandard(name, field)) << Utf8(name);
        return *field;
    }
    /** Sets a plain value for the unnamed instance. */
    void Set(const char16_t* name, const char16_t* value) { Field(name).SetFieldValue(u"", value, false); }
    /** Computes a fresh value of a formula for the unnamed instance. */
    CStringW Compute(const char16_t* formula, signed char* empty = nullptr)
    {
        // Each call uses a new field that is not part of the set, so no cached value of an earlier
        // formula can be returned. It belongs to the group Name and is read for the unnamed
        // instance.
        CIdentityField field;
        field.m_sName = u"Computed";
        field.m_sGroupName = u"Name";
        field.m_Format.SetFormula(formula);
        signed char computed = 0;
        const CStringW value = field.GetValue(set, u"", &computed, empty);
        EXPECT_EQ(computed, 1);
        return value;
    }

    CIdentityFieldSet set;
};

// ---- formulas ----------------------------------------------------------------------

TEST(CFieldFormat, CompilesFormulasIntoEntries)
{
    struct Case
    {
        const char16_t* formula;
        const char16_t* entries; // "L:text" or "F:name:selector", joined by "|"
    };
    // The selector is one number. Without a selector it is -1. [n] gives n, [n:] gives 10 + n, and
    // [start,length] gives 100 + 100 * start + length, so [2,3] is 303 and [12,3] is 1303. A
    // separator adds its character code to 20000 for L or 21000 for R: "/" is 47, hence 20047. The
    // four N forms are 22000 to 22003. A selector that cannot be read, such as [12,34] with two
    // digits on both sides, leaves -1 and stays in the text as a literal.
    const Case cases[] = {
        {u"%First Name% %Last Name%", u"F:First Name:-1|L: |F:Last Name:-1"},
        {u"$( First \t Name )", u"F:First Name:-1"},
        {u"% Last   Name %", u"F:Last Name:-1"},
        {u"$$5 and 100%%", u"L:$5 and 100%"},
        {u"a$b", u"L:a$b"},
        {u"cost $", u"L:cost $"},
        {u"x$(open", u"L:x$(open"},
        {u"50% off", u"L:50% off"},
        {u"%A%%B%", u"F:A:-1|F:B:-1"},
        {u"a\\\\b\\nc\\d\\", u"L:a\\b\r\nc\\d\\"},
        {u"%Phone%[0]", u"F:Phone:0"},
        {u"%Phone%[3:]", u"F:Phone:13"},
        {u"%Phone%[2,3]", u"F:Phone:303"},
        {u"%Phone%[12,3]", u"F:Phone:1303"},
        {u"%Phone%[2,34]", u"F:Phone:334"},
        {u"%Phone%[0,0]", u"F:Phone:100"},
        {u"%Phone%[12,34]", u"F:Phone:-1|L:[12,34]"},
        {u"%Date%['/':L]", u"F:Date:20047"},
        {u"%Date%['/':R]", u"F:Date:21047"},
        {u"%Date%['/'9L]", u"F:Date:-1|L:['/'9L]"},
        {u"%Street%[NLL]", u"F:Street:22000"},
        {u"%Street%[NLR]", u"F:Street:22001"},
        {u"%Street%[NRL]", u"F:Street:22002"},
        {u"%Street%[NRR]", u"F:Street:22003"},
        {u"%Street%[NXR]", u"F:Street:-1|L:[NXR]"},
        {u"%Phone%[x]", u"F:Phone:-1|L:[x]"},
        {u"%Phone%[0", u"F:Phone:-1|L:[0"},
        {u"(%Phone%[0]) %Phone%[1:]", u"L:(|F:Phone:0|L:) |F:Phone:11"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.formula));
        CFieldFormat format;
        format.SetFormula(c.formula);
        CStringW got;
        for (POSITION pos = format.m_lsEntries.GetHeadPosition(); pos;) {
            const CFieldFormat::CEntry& e = format.m_lsEntries.GetNext(pos);
            if (!got.IsEmpty())
                got += u"|";
            if (e.m_nKind == CFieldFormat::CEntry::entryLiteral)
                got += u"L:" + e.m_sText;
            else
                got.AppendFormat(u"F:%s:%d", e.m_sText.GetString(), e.m_nSelector);
        }
        EXPECT_EQ(got, c.entries);
        // A format counts as computable as soon as it has an entry, even if that is only a
        // literal.
        EXPECT_EQ(format.IsComputable(), !got.IsEmpty());
        // The text stays with its entries through a copy, until cleared.
        const CFieldFormat copy(format);
        EXPECT_EQ(copy.GetFormula(), c.formula);
        format.Clear();
        EXPECT_TRUE(format.GetFormula().IsEmpty());
    }
}

TEST_F(FieldSetFixture, SeparatorsAroundEmptyNamePartsAreDropped)
{
    Add(u"First Name", u"Name");
    Add(u"Last Name", u"Name");
    struct Case
    {
        const char16_t* first;
        const char16_t* last;
        const char16_t* full;
        const char16_t* decorated;
        signed char empty;
    };
    // A literal is dropped if the reference after it is empty, and a separator is dropped if
    // nothing stands before it. With only Lee set, "Name: " goes for the first reason and ", " for
    // the second, which leaves "Lee!". With only Ann set, ", " goes and the closing "!" stays.
    // With both empty, even that is left out.
    const Case cases[] = {
        {u"Ann", u"Lee", u"Ann Lee", u"Name: Ann, Lee!", 0},
        {u"", u"Lee", u"Lee", u"Lee!", 0},
        {u"Ann", u"", u"Ann", u"Name: Ann!", 0},
        {u"", u"", u"", u"", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.full));
        Set(u"First Name", c.first);
        Set(u"Last Name", c.last);
        // Starting from -1 makes sure that the flag is really written, as neither expected value
        // matches it.
        signed char empty = -1;
        EXPECT_EQ(Compute(u"%First Name% %Last Name%", &empty), c.full);
        EXPECT_EQ(empty, c.empty);
        // Whatever the literals, all-empty references give an empty value.
        EXPECT_EQ(Compute(u"Name: %First Name%, %Last Name%!", &empty), c.decorated);
        EXPECT_EQ(empty, c.empty);
    }
}

TEST_F(FieldSetFixture, LiteralsLineBreaksAndUnknownReferences)
{
    Add(u"First Name", u"Name");
    Add(u"Last Name", u"Name");
    Set(u"First Name", u"Ann");
    Set(u"Last Name", u"Lee");
    struct Case { const char16_t* formula; const char16_t* value; signed char empty; };
    // At the start of a value, a line break or "- " is dropped while "Mr. " stays. An unknown
    // reference does not remove the literals around it, unlike an empty one: "x %Nobody% %First
    // Name%" keeps both blanks and gives "x  Ann". A formula of blanks alone returns them but is
    // flagged empty. A literal at the end stays.
    const Case cases[] = {
        {u"\\n%First Name%", u"Ann", 0},
        {u"%First Name%\\n%Last Name%", u"Ann\r\nLee", 0},
        {u"- %First Name%", u"Ann", 0},
        {u"Mr. %Last Name%", u"Mr. Lee", 0},
        {u"Fixed text", u"Fixed text", 0},
        {u"   ", u"   ", 1},
        {u"%Nobody%", u"", 1},
        {u"x %Nobody% %First Name%", u"x  Ann", 0},
        {u"%Last Name%, ", u"Lee, ", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.formula));
        signed char empty = -1;
        EXPECT_EQ(Compute(c.formula, &empty), c.value);
        EXPECT_EQ(empty, c.empty);
    }

    kvtest::AssertCapture capture;
    signed char empty = 0;
    // A reference with "#" marks gives an empty value and one report, even though First Name is
    // set.
    EXPECT_EQ(Compute(u"%Name#Work#First Name%", &empty), u"");
    EXPECT_EQ(empty, 1);
    EXPECT_EQ(capture.Count(), 1);
}

TEST_F(FieldSetFixture, PiecesOfReferencedValues)
{
    CIdentityField& phone = Add(u"Phone", u"Phone");
    phone.m_Format.m_VType = CFieldFormat::valueSectional;
    ASSERT_TRUE(phone.m_Format.m_SectionSpec.Init(u"(@@@) @@@-@@@@"));
    CQVList<CFieldFormat::CPart> parts;
    // The three parts cover the ten digits: part 0 is 555, part 1 is 123 and part 2 is 4567. The
    // layout adds the brackets and the dash, so the partitioning counts stored characters only.
    for (int length : {3, 3, 4})
        parts.AddTail(CFieldFormat::CPart{0, length, CStringW(), 0});
    phone.m_Format.m_SectionSpec.m_lsPartitionings.AddTail(parts);
    Add(u"Street", u"Address");
    Add(u"Expires", u"Card");
    Add(u"Plain", u"Card");
    Set(u"Phone", u"5551234567");
    // The blanks in front are trimmed when the value is stored, the one at the end is kept. That
    // is why a part selector on this field, which has no parts, returns "5551234567 ".
    Set(u"Plain", u"  5551234567 ");

    struct Case { const char16_t* street; const char16_t* expires; const char16_t* formula; const char16_t* value; };
    // A part number past the last part, such as [3], returns the whole value. Start positions
    // count from 0, so [2,3] takes the characters 5, 1 and 2; a length of 0 takes everything, and
    // a start past the end gives nothing. The N selectors split off a number at the left or the
    // right end; where there is none, the whole text is returned without its closing comma. With
    // no separator in the value, L returns all of it and R nothing. Blanks around the separator
    // are trimmed.
    const Case cases[] = {
        {u"", u"", u"%Phone%", u"(555) 123-4567"},
        {u"", u"", u"%Phone%[0]", u"555"},
        {u"", u"", u"%Phone%[1]", u"123"},
        {u"", u"", u"%Phone%[2]", u"4567"},
        {u"", u"", u"%Phone%[3]", u"5551234567"},
        {u"", u"", u"%Phone%[1:]", u"1234567"},
        {u"", u"", u"%Phone%[2,3]", u"512"},
        {u"", u"", u"%Phone%[0,3]", u"555"},
        {u"", u"", u"%Phone%[0,0]", u"5551234567"},
        {u"", u"", u"%Phone%[20,3]", u""},
        {u"", u"", u"%Plain%[0]", u"5551234567 "},
        {u"", u"", u"%Plain%[1,4]", u"5512"},
        {u"12 Main St", u"", u"%Street%[NLL]", u"12"},
        {u"12 Main St", u"", u"%Street%[NLR]", u"Main St"},
        {u"12", u"", u"%Street%[NLR]", u""},
        {u"Main St,", u"", u"%Street%[NLL]", u"Main St"},
        {u"Main St,", u"", u"%Street%[NLR]", u"Main St"},
        {u"Main Street, 12", u"", u"%Street%[NRL]", u"Main Street"},
        {u"Main Street, 12", u"", u"%Street%[NRR]", u"12"},
        {u"Main Street", u"", u"%Street%[NRR]", u"Main Street"},
        {u"", u"12/25", u"%Expires%['/':L]", u"12"},
        {u"", u"12/25", u"%Expires%['/':R]", u"25"},
        {u"", u"1225", u"%Expires%['/':L]", u"1225"},
        {u"", u"1225", u"%Expires%['/':R]", u""},
        {u"", u"12 / 25", u"%Expires%['/':R]", u"25"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.formula) + " on " + Utf8(c.street) + Utf8(c.expires));
        Set(u"Street", c.street);
        Set(u"Expires", c.expires);
        EXPECT_EQ(Compute(c.formula), c.value);
    }
}

TEST_F(FieldSetFixture, PartSelectorWithoutPartitioningKeepsTheValue)
{
    CIdentityField& phone = Add(u"Phone", u"Phone");
    phone.m_Format.m_VType = CFieldFormat::valueSectional;
    // The field is sectional but has no partitioning, so the selector cannot be applied. The value
    // is returned whole, with a report.
    Set(u"Phone", u"555 1234");
    kvtest::AssertCapture capture;
    EXPECT_EQ(Compute(u"%Phone%[0]"), u"555 1234");
    EXPECT_EQ(capture.Count(), 1);

    // Parts of another kind are reported and do not count.
    CQVList<CFieldFormat::CPart> parts;
    // The part of the other kind is skipped: it uses up no character and no number. The selector
    // [1] therefore means the part of length 5, which takes " 1234" after the first three
    // characters and loses its leading blank.
    parts.AddTail(CFieldFormat::CPart{1, 1, CStringW(), 0});
    parts.AddTail(CFieldFormat::CPart{0, 3, CStringW(), 0});
    parts.AddTail(CFieldFormat::CPart{0, 5, CStringW(), 0});
    phone.m_Format.m_SectionSpec.m_lsPartitionings.AddTail(parts);
    EXPECT_EQ(Compute(u"%Phone%[1]"), u"1234");
    // The count adds up over the life of the capture, so the second computation has added one
    // report.
    EXPECT_EQ(capture.Count(), 2);
}

TEST_F(FieldSetFixture, FirstCharactersAreLaidOutByTheComputingField)
{
    Add(u"Plain", u"Card");
    Set(u"Plain", u"4111222233334444");
    CIdentityField field;
    field.m_sName = u"Card Start";
    field.m_sGroupName = u"Card";
    field.m_Format.m_VType = CFieldFormat::valueSectional;
    ASSERT_TRUE(field.m_Format.m_SectionSpec.Init(u"@@@@-@@@@"));
    // Characters taken from position 0 are laid out by the field that computes the value:
    // "41112222" becomes "4111-2222". Taken from position 1, they are returned as they are.
    field.m_Format.SetFormula(u"%Plain%[0,8]");
    EXPECT_EQ(field.GetValue(set, u""), u"4111-2222");
    // Without this, the value cached for the first formula would be returned again.
    field.ClearValues();
    field.m_Format.SetFormula(u"%Plain%[1,8]");
    EXPECT_EQ(field.GetValue(set, u""), u"11122223");
}

CStringW LocaliseForTest(const CStringW& id, const CStringW& category, const CStringW& text, bool* found)
{
    // The found pointer is optional. The result joins the three arguments, so a test can read from
    // it what the caller passed.
    if (found)
        *found = true;
    return id + u"/" + category + u"/" + text;
}

TEST_F(FieldSetFixture, SelectValuesAreLocalised)
{
    CIdentityField& country = Add(u"Country", u"Address");
    country.m_Format.m_VType = CFieldFormat::valueSelect;
    Set(u"Country", u"CA");
    // With no callback set, the stored id itself is the text.
    EXPECT_EQ(Compute(u"%Country%"), u"CA");
    QvSetStringIdToLocalizedCB(&LocaliseForTest);
    // The field's name arrives as the category and the stored value as the text.
    EXPECT_EQ(Compute(u"in %Country%"), u"in lang-ignored/Country/CA");
    bool found = false;
    EXPECT_EQ(QvStringIdToLocalized(u"i", u"c", u"d", &found), u"i/c/d");
    EXPECT_TRUE(found);
    // The callback stays set beyond this test, so it has to be removed, or later tests in the same
    // run would get localised values. Without it the text is returned unchanged and found is set
    // to false.
    QvSetStringIdToLocalizedCB(nullptr);
    EXPECT_EQ(QvStringIdToLocalized(u"i", u"c", u"d", &found), u"d");
    EXPECT_FALSE(found);
}

TEST_F(FieldSetFixture, ComputedValuesAreCachedPerInstance)
{
    Add(u"First Name", u"Name");
    CIdentityField& greeting = Add(u"Greeting", u"Name", u"Hello %First Name%");
    set.GetGroupInstances(u"Name")->m_mapInstances.SetAt(u"Work", 0);
    Set(u"First Name", u"Ann");
    Field(u"First Name").SetFieldValue(u"Work", u"Bo", false);
    EXPECT_EQ(greeting.GetValue(set, u""), u"Hello Ann");
    EXPECT_EQ(greeting.GetValue(set, u"Work"), u"Hello Bo");
    // The cached greeting is still returned after the name has changed; only ClearValues lets the
    // new name through.
    Set(u"First Name", u"Cy");
    EXPECT_EQ(greeting.GetValue(set, u""), u"Hello Ann");
    greeting.ClearValues();
    EXPECT_EQ(greeting.GetValue(set, u""), u"Hello Cy");
    // Typed values never reach a computed field.
    greeting.SetFieldValue(u"", u"typed", false);
    EXPECT_EQ(greeting.GetValue(set, u""), u"Hello Cy");
    // Computed fields referring to computed fields.
    CIdentityField& twice = Add(u"Twice", u"Name", u"%Greeting%! %Greeting%!");
    // The same reference used twice is not a circle, so both places are filled. The instance is
    // passed down, which makes Greeting answer for Work.
    EXPECT_EQ(twice.GetValue(set, u"Work"), u"Hello Bo! Hello Bo!");
    // A copy of a computed field carries no values.
    const CIdentityField copy(twice);
    EXPECT_EQ(copy.GetFieldValue(u"Work"), nullptr);
    EXPECT_TRUE(copy.IsComputed());
}

TEST_F(FieldSetFixture, FormulasThatReferToThemselvesEnd)
{
    Add(u"Plain", u"Name");
    Set(u"Plain", u"p");
    CIdentityField& a = Add(u"A", u"Name", u"a %B%");
    Add(u"B", u"Name", u"b %A% %Plain%");
    CIdentityField& self = Add(u"Self", u"Name", u"x %Self% %Plain%");
    kvtest::AssertCapture capture;
    // Computing A starts B, which asks for A again and gets nothing. B's "b " and its now leading
    // blank are dropped, which leaves "p", so A becomes "a p". Self loses its "x " the same way.
    // The values are not flagged empty, because Plain still counts.
    signed char empty = -1;
    // B sees A as empty while A is being computed, so B drops its "b ".
    EXPECT_EQ(a.GetValue(set, u"", nullptr, &empty), u"a p");
    EXPECT_EQ(empty, 0);
    EXPECT_EQ(self.GetValue(set, u"", nullptr, &empty), u"p");
    EXPECT_GE(capture.Count(), 2);

    // A long chain that is no cycle still computes.
    Add(u"C0", u"Name");
    Set(u"C0", u"end");
    // Ten formulas in a row, each referring to the one before, down to the plain C0. The guard
    // against circles must not mistake mere depth for one.
    const char16_t* names[] = {u"C1", u"C2", u"C3", u"C4", u"C5", u"C6", u"C7", u"C8", u"C9", u"C10"};
    CStringW previous = u"C0";
    for (const char16_t* name : names) {
        Add(name, u"Name", (u"%" + previous + u"%").GetString());
        previous = name;
    }
    EXPECT_EQ(Field(u"C10").GetValue(set, u""), u"end");
}

// ---- values ------------------------------------------------------------------------

TEST(CIdentityField, StoresTrimmedValuesWithSelectOption)
{
    CIdentityField field;
    field.m_Format.m_VType = CFieldFormat::valueSelect;
    for (const char16_t* value : {u"M", u"F"}) {
        CFieldFormat::CSelOption option;
        option.m_sValue = value;
        field.m_Format.m_lsSelOptions.AddTail(option);
    }
    struct Case { const char16_t* in; const char16_t* stored; signed char empty; const char16_t* option; };
    // Only blanks in front are trimmed. The option is matched against the stored text exactly, so
    // "f" and "M " find none. A value of blanks alone is stored as an empty text with the empty
    // flag set.
    const Case cases[] = {
        {u"F", u"F", 0, u"F"}, {u"  M", u"M", 0, u"M"}, {u"f", u"f", 0, nullptr},
        {u"M ", u"M ", 0, nullptr}, {u" \t ", u"", 1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.in));
        field.SetFieldValue(u"", c.in, false);
        const CIdentityField::CFieldValue* value = field.GetFieldValue(u"");
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->m_bSet, 1);
        EXPECT_EQ(value->m_sValue, c.stored);
        EXPECT_EQ(value->m_bEmpty, c.empty);
        if (c.option) {
            ASSERT_NE(value->m_pSelOption, nullptr);
            EXPECT_EQ(value->m_pSelOption->m_sValue, c.option);
        } else {
            EXPECT_EQ(value->m_pSelOption, nullptr);
        }
    }
    // Both flags start with the opposite of what is expected, so the call has to write them. An
    // instance without a value reads as empty and not computed.
    signed char empty = 0, computed = 1;
    CIdentityFieldSet set;
    EXPECT_EQ(field.GetValue(set, u"Other", &computed, &empty), u"");
    EXPECT_EQ(empty, 1);
    EXPECT_EQ(computed, 0);

    // A copy stores the values again and points at its own options.
    field.SetComputedFieldValue(u"Work", u"  F", false);
    field.SetFieldValue(u"", u"M", false);
    const CIdentityField copy(field);
    ASSERT_NE(copy.GetFieldValue(u"Work"), nullptr);
    EXPECT_EQ(copy.GetFieldValue(u"Work")->m_sValue, u"F");
    ASSERT_NE(copy.GetFieldValue(u"")->m_pSelOption, nullptr);
    // M is the first option. The pointer has to lead into the copy's own list; one into the
    // source's list would dangle once the source is gone.
    EXPECT_EQ(copy.GetFieldValue(u"")->m_pSelOption, &copy.m_Format.m_lsSelOptions.GetHead());
}

TEST(CIdentityField, ScriptFormSurvivesBothWays)
{
    struct Case { const char16_t* value; const char16_t* script; const char16_t* back; };
    // Going out, quotes, "$", "%" and backslashes are doubled, and each kind of line end becomes
    // "\n" in the script. Coming back, that is always CR and LF, so a single CR does not return as
    // it was: "a", CR, "b" comes back with both.
    const Case cases[] = {
        {u"say \"hi\" $5 100% a\\b\r\nend", u"say \"\"hi\"\" $$5 100%% a\\\\b\\nend",
         u"say \"hi\" $5 100% a\\b\r\nend"},
        {u"a\rb", u"a\\nb", u"a\r\nb"},
        {u"a\nb\r", u"a\\nb\\n", u"a\r\nb\r\n"},
        {u"\r\n\r\n", u"\\n\\n", u"\r\n\r\n"},
        {u"", u"", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.value));
        const CStringW script = CIdentityField::GetValueScriptRepresentation(c.value);
        EXPECT_EQ(script, c.script);
        // The description language's tokenizer undoes the doubled quotes.
        CStringW tokenised = script;
        tokenised.Replace(u"\"\"", u"\"");
        EXPECT_EQ(CIdentityField::GetPresentValueFromScript(tokenised), c.back);
    }
    struct Raw { const char16_t* script; const char16_t* value; };
    // Text that the writer would not produce is read leniently: an unknown escape such as "\q" and
    // a single "$" or "%" stay as they are. In "%%%" the first two make one sign and the third
    // stands alone, which gives "%%".
    const Raw raws[] = {{u"\\\"q\\\"", u"\"q\""}, {u"$x %y \\q", u"$x %y \\q"}, {u"$", u"$"},
                        {u"\\", u"\\"}, {u"%%%", u"%%"}};
    for (const Raw& r : raws)
        EXPECT_EQ(CIdentityField::GetPresentValueFromScript(r.script), r.value) << Utf8(r.script);
}

// ---- sectional layouts -------------------------------------------------------------

CStringW Sections(const CFieldFormat::CSectionalFormat& layout)
{
    CStringW out;
    for (POSITION pos = layout.m_lsSections.GetHeadPosition(); pos;) {
        const CFieldFormat::CSection& s = layout.m_lsSections.GetNext(pos);
        if (!out.IsEmpty())
            out += u"|";
        if (s.m_nKind == CFieldFormat::CSection::sectionLiteral)
            out += u"L:" + s.m_sText;
        else
            out.AppendFormat(u"S:%d", s.m_nCount);
    }
    return out;
}

TEST(CSectionalFormat, CompilesLayouts)
{
    struct Case { const char16_t* text; bool ok; const char16_t* sections; };
    // A run of "@" is one section of that length. "@(n)" gives the length as a number from 1 to
    // 1000, where 0x means hexadecimal and a leading 0 octal, so 010 is 8. Brackets after two or
    // more "@" are plain text. A backslash may precede only "@" or another backslash. After a
    // failure the sections finished so far can remain, as with S:2, so the return value has to be
    // checked and not the list.
    const Case cases[] = {
        {u"(@@@) @@@-@@@@", true, u"L:(|S:3|L:) |S:3|L:-|S:4"},
        {u"@(3)-@( 0x10 )", true, u"S:3|L:-|S:16"},
        {u"@(010)", true, u"S:8"},
        {u"@(1000)", true, u"S:1000"},
        {u"@@(3)", true, u"S:2|L:(3)"},
        {u"\\@\\\\@", true, u"L:@\\|S:1"},
        {u"", true, u""},
        {u"@(0)", false, u""},
        {u"@(1001)", false, u""},
        {u"@(x)", false, u""},
        {u"@()", false, u""},
        {u"@(3 4)", false, u""},
        {u"@(3", false, u""},
        {u"@@-\\x", false, u"S:2"},
        {u"a\\", false, u""},
        {u"a\\b", false, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.text));
        CFieldFormat::CSectionalFormat layout;
        EXPECT_EQ(layout.Init(c.text), c.ok);
        EXPECT_EQ(Sections(layout), c.sections);
    }
}

TEST(CFieldFormat, FormatValueCutsTheLastUnfilledLiteral)
{
    CFieldFormat format;
    format.m_VType = CFieldFormat::valueSectional;
    ASSERT_TRUE(format.m_SectionSpec.Init(u"(@@@) @@@-@@@@"));
    struct Case { const char16_t* value; const char16_t* laidOut; };
    // Sections are filled from left to right and the literal after the last characters is cut:
    // "55512" ends before the dash. With "5" the bracket still closes, but the dash is gone. In
    // "555   4567" the three blanks fill the middle section and vanish, which leaves "(555)
    // -4567". The eleventh digit has no place and is left out.
    const Case cases[] = {
        {u"5551234567", u"(555) 123-4567"},
        {u"55512", u"(555) 12"},
        {u"555", u"(555) "},
        {u"5", u"(5) "},
        {u"", u""},
        {u"   ", u""},
        {u"555   4567", u"(555) -4567"},
        {u"55512345678", u"(555) 123-4567"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.value));
        EXPECT_EQ(format.FormatValue(c.value), c.laidOut);
    }
    // Literals marked with "|" and "!" lose the marks when shown.
    ASSERT_TRUE(format.m_SectionSpec.Init(u"@@|! x @@"));
    EXPECT_EQ(format.FormatValue(u"1234"), u"12 x 34");
}

TEST(CFieldFormat, FormatValueShortensLongLayouts)
{
    const CStringW digits40 = u"1234567890123456789012345678901234567890";
    CFieldFormat format;
    format.m_VType = CFieldFormat::valueSectional;
    // Laid out in full, this would be 30 + 6 + 10 = 46 characters. Everything from the literal
    // marked with "|" on is left out, so the first 30 digits remain.
    ASSERT_TRUE(format.m_SectionSpec.Init(u"@(30)| ext. @(10)"));
    EXPECT_EQ(format.FormatValue(digits40), digits40.Left(30));
    ASSERT_TRUE(format.m_SectionSpec.Init(u"@(20) - @(5)| ext. @(10)"));
    EXPECT_EQ(format.FormatValue(digits40.Left(35)), digits40.Left(20) + u" - " + digits40.Mid(20, 5));
    // Cutting at the mark is not enough here: 38 + 3 + 2 = 43 characters are still too many, so
    // the value is returned without a layout. The next layout has no mark to cut at and ends the
    // same way.
    ASSERT_TRUE(format.m_SectionSpec.Init(u"@(38) - @(2)| ext. @(2)"));
    EXPECT_EQ(format.FormatValue(digits40), digits40);
    ASSERT_TRUE(format.m_SectionSpec.Init(u"@(38) - @(5)"));
    EXPECT_EQ(format.FormatValue(digits40 + u"123"), digits40 + u"123");
    // Short layouts keep their literals.
    ASSERT_TRUE(format.m_SectionSpec.Init(u"@@ - @@"));
    EXPECT_EQ(format.FormatValue(u"1234"), u"12 - 34");
    // Without sections the value passes unchanged.
    CFieldFormat none;
    none.m_VType = CFieldFormat::valueSectional;
    EXPECT_EQ(none.FormatValue(u" as is "), u" as is ");
    kvtest::AssertCapture capture;
    // The default type is text, for which FormatValue is not meant. It reports that and returns
    // the value unchanged.
    CFieldFormat text;
    EXPECT_EQ(text.FormatValue(u"x"), u"x");
    EXPECT_EQ(capture.Count(), 1);
}

// ---- format ------------------------------------------------------------------------

TEST(CFieldFormat, InfoFieldsAndMatchStrings)
{
    struct Case { const char16_t* altName; const char16_t* fieldName; bool info; };
    // A name marks an info field if it starts with a colon and has text after it, or if it
    // contains a semicolon. An alternative name is judged instead of the field name when there is
    // one, so "Name" overrules ":Info".
    const Case cases[] = {
        {u"", u":Note", true}, {u"", u"a;b", true}, {u"", u"ab:", false}, {u"", u":", false},
        {u":Info", u"Name", true}, {u"Name", u":Info", false}, {u"", u"", false},
    };
    for (const Case& c : cases) {
        CFieldFormat format;
        format.m_sAltName = c.altName;
        EXPECT_EQ(format.IsInfoField(c.fieldName), c.info) << Utf8(c.altName) << "/" << Utf8(c.fieldName);
    }

    CFieldFormat format;
    // Entries are separated by semicolons, and blank ones are left out. The text comes back from
    // the parsed form, so it is in small letters with blanks around the brackets.
    format.SetMatchesString(u"@=zip; Postal Code (US), , ;  ;PLZ");
    EXPECT_EQ(format.m_lsMatches.GetCount(), 3u);
    EXPECT_EQ(format.GetMatchesString(), u"@=zip; postal code ( us ) ; plz");
    format.SetMatchesString(u"");
    EXPECT_TRUE(format.m_lsMatches.IsEmpty());
}

TEST(CFieldFormat, CopyAndSetTypeTakeTheirParts)
{
    CFieldFormat source;
    source.m_VType = CFieldFormat::valueSectional;
    source.m_sAltName = u"Alt";
    source.m_nLine = 20;
    source.m_bTextOnly = 1;
    source.SetFormula(u"%A%");
    source.AddMatch(u"phone");
    source.m_SectionSpec.Init(u"@@@");
    source.m_lsSelOptions.AddTail(CFieldFormat::CSelOption());

    CFieldFormat typed;
    // The target starts with a flag that the source does not have, to show that SetType merges
    // flags and does not overwrite them.
    typed.m_bNumberOnly = 1;
    typed.SetType(source);
    EXPECT_EQ(typed.m_VType, CFieldFormat::valueSectional);
    EXPECT_EQ(typed.m_nLine, 20);
    EXPECT_EQ(typed.m_bTextOnly, 1);
    EXPECT_EQ(typed.m_bNumberOnly, 1); // a set flag stays set
    EXPECT_EQ(typed.m_SectionSpec.m_lsSections.GetCount(), 1u);
    EXPECT_EQ(typed.m_lsSelOptions.GetCount(), 1u);
    // SetType takes over the kind of value, with its line, flags, sections and options. What
    // belongs to the field itself, its alternative name, formula and match strings, is left alone.
    EXPECT_TRUE(typed.m_sAltName.IsEmpty());
    EXPECT_TRUE(typed.m_lsEntries.IsEmpty());
    EXPECT_TRUE(typed.m_lsMatches.IsEmpty());

    CFieldFormat copy(source);
    EXPECT_EQ(copy.m_sAltName, u"Alt");
    EXPECT_TRUE(copy.IsComputable());
    EXPECT_EQ(copy.GetMatchesString(), u"phone");
    // Clear brings back the defaults: type text, line -1, no flags, no entries and no sections.
    copy.Clear();
    EXPECT_EQ(copy.m_VType, CFieldFormat::valueText);
    EXPECT_EQ(copy.m_nLine, -1);
    EXPECT_EQ(copy.m_bTextOnly, 0);
    EXPECT_FALSE(copy.IsComputable());
    EXPECT_TRUE(copy.m_SectionSpec.m_lsSections.IsEmpty());
}

} // namespace
