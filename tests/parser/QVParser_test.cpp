/*
 * Checks the tokenizer on its own and then whole texts parsed into a CIdentity. The token test
 * drives CQVParser directly and compares a printed form of the tokens. The fixture tests prepare
 * an identity, run QvParseIdentityText over a text, and read fields, options, rules and scopes
 * back from the result. The option table and the column groups are static members of CIdentity, so
 * the fixture resets them around each test. Value mode assigns values to an existing structure and
 * must leave those static tables alone; template mode defines the structure and may add to them.
 */
#include "QVParser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FFTemplate.h"
#include "support/AssertCapture.h"
#include "support/ZotPrint.h"

namespace {

// One token as plain data. The text pointer is borrowed from the string vector that the caller
// gives to Tokens, so a Tok is usable only while that vector lives and its strings stay where they
// are.
struct Tok
{
    int kind;
    const char16_t* text;
};

// Pulls tokens one at a time until the end token, which is included in the result. Texts are
// copied into the caller's vector because the parser exposes only its current token, and the
// returned entries point into those copies.
std::vector<Tok> Tokens(const CStringW& text, std::vector<std::u16string>& texts)
{
    CQVParserStringBuffer buffer(text, u"src");
    CQVParserInput input(buffer);
    CQVParser parser(input);
    std::vector<Tok> tokens;
    texts.clear();
    // The reserve matches the limit of the loop below. Without it a growing vector could move its
    // strings, and a short string keeps its characters inside the object, so c_str pointers
    // already stored in earlier tokens would dangle.
    texts.reserve(64);
    // The bound keeps a tokenizer that does not reach its end token from hanging the test. In that
    // event the list stops after 64 entries without the closing kind 15, and the comparison fails.
    for (int guard = 0; guard < 64; ++guard) {
        parser.DoGetToken();
        texts.emplace_back(parser.GetToken().m_sText.GetString());
        tokens.push_back({parser.GetToken().m_nKind, texts.back().c_str()});
        if (parser.GetToken().m_nKind == CQVParser::tokEnd)
            break;
    }
    return tokens;
}

// Prints each token as its kind, then its text in single quotes if there is any, then a blank. The
// tokens {6, "A"} and {3, ""} become "6'A' 3 ", which is why the expected strings end in a blank.
std::string Describe(const std::vector<Tok>& tokens)
{
    std::string s;
    for (const Tok& t : tokens) {
        s += std::to_string(t.kind);
        // An empty text prints nothing but the kind, so an empty quoted string shows as a bare 5.
        if (t.text[0]) {
            s += "'";
            s += kvtest::Printable(CStringW(t.text));
            s += "'";
        }
        s += " ";
    }
    return s;
}

TEST(QVParserTokens, TableOfInputs)
{
    struct Case
    {
        const char16_t* input;
        const char* expected;
    };
    // Each nonempty input yields a line end (2) before the end token (15), even when the text has
    // no newline; a final newline does not add a second one. The pair \r\n counts as one line end.
    // A run of blanks, tabs and no-break spaces gives a single 3. An unclosed string swallows its
    // newline, so no 2 stands between 'open' and 'x'. Words may begin with a digit, as 2x does.
    const Case cases[] = {
        {u"", "15 "},
        {u"First Name = \"Ann\";", "6'First' 3 6'Name' 3 7'=' 3 5'Ann' 11';' 2 15 "},
        // A doubled double quote stands for one; the string may be empty.
        {u"\"say \"\"hi\"\"\" \"\"", "5'say \"hi\"' 3 5 2 15 "},
        // A string not closed on its line.
        {u"\"open\nx", "1'open' 6'x' 2 15 "},
        // A comment only where a line begins.
        {u"*note = x\nA", "4 2 6'A' 2 15 "},
        {u"A *b", "6'A' 3 0'*' 6'b' 2 15 "},
        {u" *b", "3 0'*' 6'b' 2 15 "},
        {u"=+|:;,.~", "7'=' 8'+' 9'|' 10':' 11';' 12',' 13'.' 14'~' 2 15 "},
        {u"a-b_c#1 2x", "6'a-b_c#1' 3 6'2x' 2 15 "},
        {u"M\u00FCller\u00A0\t x", "6'M\\u00FCller' 3 6'x' 2 15 "},
        {u"'/(", "0''' 0'/' 0'(' 2 15 "},
        {u"a\r\nb\n", "6'a' 2 6'b' 2 15 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(kvtest::Printable(CStringW(c.input)));
        // Must outlive the tokens, which point into it until Describe has run.
        std::vector<std::u16string> texts;
        std::vector<Tok> tokens = Tokens(c.input, texts);
        EXPECT_EQ(Describe(tokens), c.expected);
    }
}

/** Loads the built-in option table and template once. */
class QVParser : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        CStringW error;
        ASSERT_TRUE(QvLoadStaticOptions(error)) << kvtest::Printable(error);
        ASSERT_TRUE(CIdentity::InitIntellect(error)) << kvtest::Printable(error);
    }
    // Reloading before each test gives it the same option table whatever ran earlier.
    // ValueModeLeavesProcessTablesAlone relies on this when it takes the option count as its
    // baseline and expects no column groups.
    void SetUp() override
    {
        CStringW error;
        ASSERT_TRUE(QvLoadStaticOptions(error));
        CIdentity::m_lColumnGroups.RemoveAll();
    }
    void TearDown() override
    {
        // Template-mode tests add options; later tests see the built-in table.
        CStringW error;
        // The result is not checked here, since SetUp loads the table again for the next test and
        // asserts that it worked.
        QvLoadStaticOptions(error);
        CIdentity::m_lColumnGroups.RemoveAll();
    }

    // The country is set before the structure is initialised, so initialisation already sees it. A
    // failure is recorded with EXPECT because the ASSERT macros return without a value and cannot
    // be used in a function that returns an identity; the caller then goes on with what was built.
    static CIdentity Built(const char16_t* country = nullptr)
    {
        CIdentity identity;
        if (country)
            identity.SetCountry(country);
        CStringW error;
        EXPECT_TRUE(identity.InitIdentityStruct(error)) << kvtest::Printable(error);
        return identity;
    }

    // The source name is fixed to "src", which is the name the expected error messages begin with.
    // Without the last argument the text is parsed in value mode.
    static bool Parse(CIdentity& identity, const CStringW& text, CStringW& error, bool templateMode = false)
    {
        return QvParseIdentityText(text, u"src", identity, templateMode, error);
    }

    // Returns a marker text instead of failing, so a table can expect the absence of a value. "<no
    // field>" means the structure lacks the field, "<no value>" that the field exists but holds
    // nothing for this instance. The empty instance name is the one that plain statements such as
    // First Name = "x" write to.
    static CStringW Value(CIdentity& identity, const char16_t* field, const char16_t* instance = u"")
    {
        CIdentityField* f = nullptr;
        if (!identity.m_FieldSet.LookupStandard(field, f) || !f)
            return u"<no field>";
        const CIdentityField::CFieldValue* v = f->GetFieldValue(instance);
        return v ? v->m_sValue : CStringW(u"<no value>");
    }
};

// Each text must stop the parse at one given token. The message carries the token's kind (t), with
// the same numbers as in the token table, and its text (v).
TEST_F(QVParser, SyntaxErrorsNameTokenAndLine)
{
    struct Case
    {
        const char16_t* input;
        const char16_t* message;
        bool reported; // through the assertion routine
    };
    // The reported line is the line in the text plus two: an error on the first line says 3, and
    // the star on the fourth line of the comment example says 6. The token named is the one at
    // which the parser gave up, so =OPTEND=; without an open scope names the semicolon, after the
    // keyword was read. LINE takes neither 0 nor a number too large for 32 bits. Two rows fail
    // without a report to the assertion routine.
    const Case cases[] = {
        {u"1abc = \"x\";", u"src(line 3): syntax error: t=6 v=1abc", true},
        {u"First Name = \"abc", u"src(line 3): syntax error: t=1 v=abc", true},
        {u"* a comment\n\nFirst Name = \"x\";\n  *x", u"src(line 6): syntax error: t=0 v=*", true},
        {u"First Name = \"x\"\nLast Name = \"y\";", u"src(line 4): syntax error: t=6 v=Last", true},
        {u"=BOGUS= = x;", u"src(line 3): syntax error: t=6 v=BOGUS", true},
        {u"=SET= word;", u"src(line 3): syntax error: t=11 v=;", true},
        {u"=OPTEND=;", u"src(line 3): syntax error: t=11 v=;", true},
        {u"=OPTELSE=;", u"src(line 3): syntax error: t=11 v=;", true},
        {u"=OPTELT= \"x\";", u"src(line 3): syntax error: t=11 v=;", true},
        {u"=OPTLIST= \"World Regions\";\nOPTELT", u"src(line 4): syntax error: t=6 v=OPTELT", false},
        {u"=OPTYESNO= \"World Regions\";", u"src(line 3): syntax error: t=11 v=;", true},
        {u"=OPTLIST= \"Use for Form Filling\";\n=OPTELT= \"a\";", u"src(line 4): syntax error: t=11 v=;", true},
        {u"Name.0: \"x\";", u"src(line 3): syntax error: t=6 v=0", true},
        {u"Name.2 \"x\";", u"src(line 3): syntax error: t=5 v=x", true},
        {u"Name = \"x\" LINE 0;", u"src(line 3): syntax error: t=6 v=0", true},
        {u"Name = \"x\" LINE 99999999999;", u"src(line 3): syntax error: t=6 v=99999999999", true},
        {u"Name = \"x\" MULTILINE 2 TO 3;", u"src(line 3): syntax error: t=6 v=TO", true},
        {u"Name = \"x\" SECTIONAL \"@(0)\";", u"src(line 3): syntax error: t=5 v=@(0)", false},
        {u"Name = \"x\" : \"m\" BOLD;", u"src(line 3): syntax error: t=6 v=BOLD", true},
        {u"\"Cap\" = \"x\" WIDE;", u"src(line 3): syntax error: t=6 v=WIDE", true},
        {u"Name: \"a\" + ;", u"src(line 3): syntax error: t=11 v=;", true},
        {u"=CODEPAGE= -1;", u"src(line 3): syntax error: t=6 v=-1", true},
        {u"; ", u"src(line 3): syntax error: t=11 v=;", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(kvtest::Printable(CStringW(c.input)));
        // A new identity for each row, so that nothing assigned by one text can influence the
        // next.
        CIdentity identity = Built();
        CStringW error;
        // Has to exist before Parse runs, because it is asked afterwards what the assertion
        // routine was told meanwhile.
        kvtest::AssertCapture capture;
        EXPECT_FALSE(Parse(identity, c.input, error));
        EXPECT_EQ(error, CStringW(c.message));
        EXPECT_EQ(capture.Mentions(u"FALSE"), c.reported);
    }
}

// Running out of text is treated apart from a syntax error. Between statements, or where a
// statement could still go on, the parse succeeds and the unfinished statement has no effect.
// Where a token is required it returns false, but writes no message, so a caller cannot tell this
// failure by the error text.
TEST_F(QVParser, EndOfInput)
{
    struct Case
    {
        const char16_t* input;
        bool ok;
    };
    const Case cases[] = {
        {u"", true},
        {u"* only a comment\n\n   \n*another", true},
        // A statement cut short by the end is dropped.
        {u"First Name", true},
        {u"First Name = \"x\"", true},
        // The end met where a token is required.
        {u"=", false},
        {u"First Name =", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(kvtest::Printable(CStringW(c.input)));
        CIdentity identity = Built();
        // A recognisable start value shows that the parser neither writes nor clears the error in
        // these cases.
        CStringW error = u"untouched";
        kvtest::AssertCapture capture;
        EXPECT_EQ(Parse(identity, c.input, error), c.ok);
        EXPECT_EQ(error, CStringW(u"untouched"));
        EXPECT_EQ(Value(identity, u"First Name"), CStringW(u"<no value>"));
    }
}

TEST_F(QVParser, ValueStatements)
{
    CIdentity identity = Built();
    CStringW error;
    // One text with the forms a value statement can take. A name in three parts joined by # gives
    // group, instance and field, while a group followed by ## names the default instance. Quoted
    // names make custom fields. The C++ literal \\n puts a backslash and an n into the text, not a
    // line break. The last two statements name unknown fields, of which only the one with the
    // UserDef ending is kept.
    const CStringW text = u"=OPTION= \"Flag\";\n"
                          u"=OPTION= \"Mode\" = \"say \"\"x\"\"\";\n"
                          u"First   Name = \"Ann\" : \"given name\";\n"
                          u"Location#Work place#City = \"Paris\";\n"
                          u"Location## = \"Home\";\n"
                          u"\"Pet name\" : \"pet\" = \"Rex\\nFido\" MULTILINE;\n"
                          u"\"Locker\" = \"12\";\n"
                          u"Unknown_-UserDef-_ = \"\";\n"
                          u"Unknown field = \"dropped\";\n";
    ASSERT_TRUE(Parse(identity, text, error)) << kvtest::Printable(error);
    // An option written without a value reads back as a plus sign.
    EXPECT_EQ(identity.GetOptionValue(u"Flag"), CStringW(u"+"));
    EXPECT_EQ(identity.GetOptionValue(u"Mode"), CStringW(u"say \"x\""));
    // Three blanks were written between the two words, yet the field is found under the name with
    // one.
    EXPECT_EQ(Value(identity, u"First Name"), CStringW(u"Ann"));
    EXPECT_EQ(Value(identity, u"City", u"Work place"), CStringW(u"Paris"));
    const CIdentityFieldSet::CGroupInstances* location = identity.m_FieldSet.GetGroupInstances(u"Location");
    ASSERT_NE(location, nullptr);
    EXPECT_EQ(location->m_sDefaultName, CStringW(u"Home"));
    ASSERT_NE(location->m_mapInstances.Lookup(u"Work place"), nullptr);
    EXPECT_EQ(location->m_mapInstances.Lookup(u"Work place")->m_value, 0);
    // The ## statement changes the default name only; the current instance stays the unnamed one,
    // and naming the instance "Work place" did not switch to it either.
    EXPECT_EQ(location->GetCurrentInstanceName(), CStringW());

    // Just the two quoted names count. The check is fatal because the elements are indexed below.
    ASSERT_EQ(identity.m_FieldSet.m_aCustomFields.GetCount(), 2u);
    const CIdentityField& pet = identity.m_FieldSet.m_aCustomFields[0];
    // The caption was written "Pet name"; its string representation is in lower case.
    EXPECT_EQ(pet.m_Format.m_Caption.GetStringRepresentation(), CStringW(u"pet name"));
    EXPECT_EQ(pet.m_Format.GetMatchesString(), CStringW(u"pet"));
    EXPECT_EQ(pet.m_Format.m_VType, CFieldFormat::valueMultiline);
    // The escape in the value has become a carriage return and a line feed.
    EXPECT_EQ(identity.m_FieldSet.GetCustomFieldValue(0), CStringW(u"Rex\r\nFido"));
    EXPECT_EQ(identity.m_FieldSet.m_aCustomFields[1].m_Format.m_VType, CFieldFormat::valueText);

    ASSERT_EQ(identity.m_FieldSet.m_lsUserDefNames.GetCount(), 1u);
    EXPECT_EQ(identity.m_FieldSet.m_lsUserDefNames.GetHead(), CStringW(u"Unknown_-UserDef-_"));
}

TEST_F(QVParser, RuleStatements)
{
    // Rules need no prepared structure: they are collected in a list of the identity, keyed by
    // field name, without InitIdentityStruct having run.
    CIdentity identity;
    CStringW error;
    const CStringW text = u"First Name: = \"first name\" | \"given\" + \"name\";\n"
                          u"First Name: ~\"forename\";\n"
                          u"First Name.2: VALUE;\n"
                          u"Last Name: \"surname\";\n"
                          u"First Name: \"fname\";\n";
    ASSERT_TRUE(Parse(identity, text, error)) << kvtest::Printable(error);
    // Five statements give four sets. The second joins the first since it directly follows with
    // the same name and number; the ".2" statement has another number, Last Name another name, and
    // the final First Name no longer follows its own kind.
    ASSERT_EQ(identity.m_lsAllRules.GetCount(), 4u);
    POSITION pos = identity.m_lsAllRules.GetHeadPosition();
    const CFieldNameRules& first = identity.m_lsAllRules.GetNext(pos);
    EXPECT_EQ(first.m_Key.m_sFieldName, CStringW(u"First Name"));
    EXPECT_EQ(first.m_nRuleNumber, 0);
    ASSERT_EQ(first.m_lsRules.GetCount(), 3u);
    POSITION r = first.m_lsRules.GetHeadPosition();
    // GetNext advances the position, so these checks must stay in the order of the text. A leading
    // = makes a rule exact, | starts the next rule, and + adds a further substring to the same
    // rule.
    const CFieldRule& exact = first.m_lsRules.GetNext(r);
    EXPECT_EQ(exact.m_Precision, CFieldRule::precisionExact);
    ASSERT_EQ(exact.m_lsSubstrings.GetCount(), 1u);
    EXPECT_EQ(exact.m_lsSubstrings.GetHead(), CStringW(u"first name"));
    const CFieldRule& both = first.m_lsRules.GetNext(r);
    EXPECT_EQ(both.m_Precision, CFieldRule::precisionSubstring);
    ASSERT_EQ(both.m_lsSubstrings.GetCount(), 2u);
    EXPECT_EQ(both.m_lsSubstrings.GetTail(), CStringW(u"name"));
    // The third rule comes from the second statement, appended to the set that the first one
    // opened.
    EXPECT_EQ(first.m_lsRules.GetNext(r).m_lsSubstrings.GetHead(), CStringW(u"forename"));

    // VALUE in place of patterns sets a flag and leaves the rule list empty. The number is the one
    // after the dot.
    const CFieldNameRules& byOptions = identity.m_lsAllRules.GetNext(pos);
    EXPECT_EQ(byOptions.m_nRuleNumber, 2);
    EXPECT_EQ(byOptions.m_bByOptions, 1);
    EXPECT_TRUE(byOptions.m_lsRules.IsEmpty());
    EXPECT_EQ(identity.m_lsAllRules.GetNext(pos).m_Key.m_sFieldName, CStringW(u"Last Name"));
    // The same name after another name starts a new set.
    EXPECT_EQ(identity.m_lsAllRules.GetNext(pos).m_Key.m_sFieldName, CStringW(u"First Name"));
}

TEST_F(QVParser, SelectScopesInValueMode)
{
    // The three City statements sit in different branches, so the value found tells which branch
    // ran. Canada is the second variant of the first branch, France has its own, and Germany
    // matches none and falls to =OPTELSE=. The =SET= line lies in the Japan branch, which no row
    // selects.
    const CStringW text = u"=OPTLIST= \"World Regions\";\n"
                          u"=OPTELT= \"United States\", \"Canada\" : \"CA\";\n"
                          u"City = \"north america\";\n"
                          u"=OPTELT= \"France\";\n"
                          u"City = \"france\";\n"
                          u"=OPTELT= \"Japan\";\n"
                          u"=SET= ignored;\n"
                          u"=OPTELSE=;\n"
                          u"City = \"elsewhere\";\n"
                          u"=OPTEND=;\n"
                          u"Country = \"after\";\n";
    struct Case
    {
        const char16_t* country; // null: no value for the option
        const char16_t* city;
    };
    const Case cases[] = {
        // Without a value the option's first variant (United States) counts.
        {nullptr, u"north america"},
        {u"Canada", u"north america"},
        {u"France", u"france"},
        {u"Germany", u"elsewhere"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.country ? kvtest::Printable(CStringW(c.country)) : std::string("none"));
        CIdentity identity = Built();
        // Removing the key makes certain that the option has no value, whatever Built may have
        // stored for it.
        if (c.country)
            identity.SetCountry(c.country);
        else
            identity.m_mapOptions.RemoveKey(QV_OPTION_WORLD_REGIONS);
        CStringW error;
        ASSERT_TRUE(Parse(identity, text, error)) << kvtest::Printable(error);
        EXPECT_EQ(Value(identity, u"City"), CStringW(c.city));
        // A statement behind =OPTEND= applies whichever branch was chosen.
        EXPECT_EQ(Value(identity, u"Country"), CStringW(u"after"));
    }
}

TEST_F(QVParser, YesNoAndNestedScopes)
{
    // A select scope inside a yes/no scope, with one field before, one within and one after the
    // inner scope, and one behind both. Last Name is the telling one: it shows which state the
    // inner =OPTEND= restores.
    const CStringW text = u"=OPTYESNO= \"Use for Form Filling\";\n"
                          u"First Name = \"filling\";\n"
                          u"=OPTLIST= \"World Regions\";\n"
                          u"=OPTELT= \"France\";\n"
                          u"City = \"Paris\";\n"
                          u"=OPTEND=;\n"
                          u"Last Name = \"still inside\";\n"
                          u"=OPTEND=;\n"
                          u"Country = \"outside\";\n";
    struct Case
    {
        bool filling;
        const char16_t* country;
        const char16_t* first;
        const char16_t* city;
        const char16_t* last;
    };
    const Case cases[] = {
        {true, u"France", u"filling", u"Paris", u"still inside"},
        {true, u"Canada", u"filling", u"<no value>", u"still inside"},
        // Closing the inner scope goes back to the enclosing (inactive)
        // branch, not to an active one.
        {false, u"France", u"<no value>", u"<no value>", u"<no value>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(kvtest::Printable(CStringW(c.country)) + (c.filling ? " filling" : ""));
        CIdentity identity = Built();
        identity.SetCountry(c.country);
        identity.SetForFormFilling(c.filling);
        CStringW error;
        kvtest::AssertCapture capture;
        ASSERT_TRUE(Parse(identity, text, error)) << kvtest::Printable(error);
        EXPECT_EQ(Value(identity, u"First Name"), CStringW(c.first));
        EXPECT_EQ(Value(identity, u"City"), CStringW(c.city));
        EXPECT_EQ(Value(identity, u"Last Name"), CStringW(c.last));
        EXPECT_EQ(Value(identity, u"Country"), CStringW(u"outside"));
        // The parse succeeds in each row, but the assertion routine hears of bOptionActive exactly
        // when the outer scope is inactive. An inactive inner branch alone, as with Canada, causes
        // no report.
        EXPECT_EQ(capture.Mentions(u"bOptionActive"), !c.filling);
    }
}

TEST_F(QVParser, ValueModeLeavesProcessTablesAlone)
{
    const size_t options = CIdentity::m_lStaticOptions.GetCount();
    const CStringW text = u"=OPTYESNO= \"Crafted yes\";\n"
                          u"First Name = \"no\";\n"
                          u"=OPTEND=;\n"
                          u"=OPTLIST= \"Crafted list\";\n"
                          u"=OPTELT= \"a\", \"b\";\n"
                          u"Last Name = \"first branch\";\n"
                          u"=OPTELT= \"c\";\n"
                          u"Middle Name = \"no\";\n"
                          u"=OPTEND=;\n"
                          u"=COLUMNS= \"Crafted\";\n"
                          u"First Name;\n"
                          u"=COLEND=;\n";
    // The second pass parses the same text again. Anything that the first had left in the static
    // tables would show as a changed count or as a different branch.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        CIdentity identity = Built();
        CStringW error;
        ASSERT_TRUE(Parse(identity, text, error)) << kvtest::Printable(error);
        EXPECT_EQ(CIdentity::m_lStaticOptions.GetCount(), options);
        EXPECT_TRUE(CIdentity::m_lColumnGroups.IsEmpty());
        // The scopes still act: an unknown option has no value, and the
        // first variant of the list counts as chosen.
        EXPECT_EQ(Value(identity, u"First Name"), CStringW(u"<no value>"));
        EXPECT_EQ(Value(identity, u"Last Name"), CStringW(u"first branch"));
        EXPECT_EQ(Value(identity, u"Middle Name"), CStringW(u"<no value>"));
    }
}

TEST_F(QVParser, TemplateModeDefinesElementsUnderScopeBits)
{
    CIdentity tmpl;
    // With no option values at all, fields from the Canada branch and from the else branch must
    // both be defined: template mode does not choose a branch but marks each element with the bits
    // of its scope.
    tmpl.m_mapOptions.RemoveAll();
    const CStringW text = u"=GROUP= \"Person\", \"People\";\n"
                          u"Plain = \"\" LINE 20 : \"plain; simple\" TEXTONLY;\n"
                          u"=OPTLIST= \"World Regions\";\n"
                          u"=OPTELT= \"Canada\";\n"
                          u"=CODEPAGE= 1252;\n"
                          u"Pick = \"\" ONEOF \"A\" = \"alpha\" | \"first\", \"B\";\n"
                          u"=OPTELSE=;\n"
                          u"Notes, \"?Info\" = \"%Plain% x\" MULTILINE 3 BY 40;\n"
                          u"=OPTEND=;\n"
                          u"=OPTYESNO= \"Tpl yes\";\n"
                          u"Phone = \"\" SECTIONAL \"(@@@) @@@-@@@@\" = 3 + 3 + 4 | area code.2 + 7;\n"
                          u"Phone: \"phone\";\n"
                          u"=OPTEND=;\n"
                          u"=COLUMNS= \"Cols\";\n"
                          u"Plain;\n"
                          u"=COLEND=;\n";
    CStringW error;
    ASSERT_TRUE(Parse(tmpl, text, error, true)) << kvtest::Printable(error);

    // Bits past the variants of the select options stay set.
    const TBitComb all = BITCOM_SELECTION_MASK;
    // Rebuilds the expected scope bits from the option table. Bits are numbered through the
    // variants of the options in table order. Were United States, Canada and France bits 0, 1 and
    // 2, the Canada scope would clear 0 and 2, and the else scope would clear only 1.
    TBitComb canadaBits = all;
    TBitComb elseBits = all;
    int bit = 0;
    for (POSITION pos = CIdentity::m_lStaticOptions.GetHeadPosition(); pos;) {
        const CIdentity::COption& option = CIdentity::m_lStaticOptions.GetNext(pos);
        for (POSITION v = option.m_lsVariants.GetHeadPosition(); v; ++bit) {
            if (option.m_lsVariants.GetNext(v).m_sName == u"Canada")
                elseBits.ClearBit(bit);
            else if (option.m_sName == QV_OPTION_WORLD_REGIONS)
                canadaBits.ClearBit(bit);
        }
    }
    // Yes/no options have their own numbering that starts at BITS_SELECTION and counts only
    // options of that type. Here the scope sets its bit instead of clearing others. The table is
    // read after the parse because "Tpl yes" was added by it.
    TBitComb yesBits = all;
    int yesNoBit = BITS_SELECTION;
    for (POSITION pos = CIdentity::m_lStaticOptions.GetHeadPosition(); pos;) {
        const CIdentity::COption& option = CIdentity::m_lStaticOptions.GetNext(pos);
        if (option.m_Type != CIdentity::optionYesNo)
            continue;
        if (option.m_sName == u"Tpl yes")
            yesBits.SetBit(yesNoBit);
        ++yesNoBit;
    }

    // Template fields are stored under the scope bits in angle brackets followed by the name. The
    // lookup result is ignored because f starts as null, which the callers check.
    auto field = [&](const TBitComb& bits, const char16_t* name) {
        CIdentityField* f = nullptr;
        tmpl.m_FieldSet.LookupStandard(u"<" + bits.ToString() + u">" + name, f);
        return f;
    };
    const CIdentityField* plain = field(all, u"Plain");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->m_sGroupName, CStringW(u"Person"));
    EXPECT_EQ(plain->m_Format.m_nLine, 20);
    EXPECT_EQ(plain->m_Format.m_bTextOnly, 1);
    // The semicolon inside the quoted string did not end the statement.
    EXPECT_EQ(plain->m_Format.GetMatchesString(), CStringW(u"plain; simple"));

    const CIdentityField* pick = field(canadaBits, u"Pick");
    ASSERT_NE(pick, nullptr);
    EXPECT_EQ(pick->m_Format.m_VType, CFieldFormat::valueSelect);
    ASSERT_EQ(pick->m_Format.m_lsSelOptions.GetCount(), 2u);
    // Variant "A" carries the two texts "alpha" and "first"; "B" has none.
    EXPECT_EQ(pick->m_Format.m_lsSelOptions.GetHead().m_lsTexts.GetCount(), 2u);
    EXPECT_TRUE(pick->m_Format.m_lsSelOptions.GetTail().m_lsTexts.IsEmpty());

    const CIdentityField* notes = field(elseBits, u"Notes");
    ASSERT_NE(notes, nullptr);
    EXPECT_EQ(notes->m_Format.m_sAltName, CStringW(u"?Info"));
    EXPECT_EQ(notes->m_Format.m_nMultiline, 3);
    EXPECT_EQ(notes->m_Format.m_nBy, 40);
    EXPECT_TRUE(notes->m_Format.IsComputable());

    const CIdentityField* phone = field(yesBits, u"Phone");
    ASSERT_NE(phone, nullptr);
    EXPECT_EQ(phone->m_Format.m_VType, CFieldFormat::valueSectional);
    // The mask has ten @ places, and the bar separates two ways to divide them: 3 + 3 + 4, and a
    // named part followed by 7. For "area code.2" the name and the number behind the dot are
    // stored separately.
    ASSERT_EQ(phone->m_Format.m_SectionSpec.m_lsPartitionings.GetCount(), 2u);
    EXPECT_EQ(phone->m_Format.m_SectionSpec.m_lsPartitionings.GetHead().GetCount(), 3u);
    const CQVList<CFieldFormat::CPart>& second = phone->m_Format.m_SectionSpec.m_lsPartitionings.GetTail();
    ASSERT_EQ(second.GetCount(), 2u);
    EXPECT_EQ(second.GetHead().m_nKind, 1);
    EXPECT_EQ(second.GetHead().m_sText, CStringW(u"area code"));
    EXPECT_EQ(second.GetHead().m_nNumber, 2);

    ASSERT_EQ(tmpl.m_lsCodePages.GetCount(), 1u);
    EXPECT_EQ(tmpl.m_lsCodePages.GetHead().m_nCodePage, 1252u);
    // The code page stands in the Canada branch and carries the same bits as the field defined
    // there.
    EXPECT_EQ(tmpl.m_lsCodePages.GetHead().m_Bits, canadaBits);
    ASSERT_EQ(tmpl.m_lsAllRules.GetCount(), 1u);
    EXPECT_EQ(tmpl.m_lsAllRules.GetHead().m_Key.m_sFieldName, u"<" + yesBits.ToString() + u">Phone");
    ASSERT_EQ(tmpl.m_FieldSet.m_lsStandardGroups.GetCount(), 1u);
    EXPECT_EQ(tmpl.m_FieldSet.m_lsStandardGroups.GetHead().m_sName2, CStringW(u"People"));
    ASSERT_EQ(CIdentity::m_lColumnGroups.GetCount(), 1u);
    EXPECT_EQ(CIdentity::m_lColumnGroups.GetHead().m_sName, CStringW(u"Cols"));
    EXPECT_EQ(CIdentity::m_lColumnGroups.GetHead().m_lsTexts.GetHead(), CStringW(u"Plain"));
}

TEST_F(QVParser, OptionInsideScopeKeepsScopeOption)
{
    // =OPTION= inside a select scope must not make the later branches look
    // up another option.
    CIdentity identity = Built(u"France");
    const CStringW text = u"=OPTLIST= \"World Regions\";\n"
                          u"=OPTELT= \"Canada\";\n"
                          u"=OPTION= \"Other\" = \"x\";\n"
                          u"=OPTELT= \"France\";\n"
                          u"City = \"Paris\";\n"
                          u"=OPTEND=;\n";
    CStringW error;
    ASSERT_TRUE(Parse(identity, text, error)) << kvtest::Printable(error);
    // Had the second =OPTELT= been compared with the option "Other", whose value is "x", France
    // would not match and City would stay without a value.
    EXPECT_EQ(Value(identity, u"City"), CStringW(u"Paris"));
}

} // namespace
