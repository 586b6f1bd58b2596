/*
 * The tests check the built-in option, field and rule tables that CIdentity loads, and the
 * identities made from them. The FFTemplate fixture loads the tables into static state that its
 * tests then share; they read it directly, or build an identity for a country and look at the
 * subset of fields, groups and formats it received. Tests that use Python feed the same input to
 * the table generator and to the C++ code and compare both answers as text. The plain TEST cases
 * use neither the fixture nor its tables: they work on small templates, bit sets or source texts
 * written by hand.
 */
#include "FFTemplate.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "FFBinaryStream.h"
#include "support/AssertCapture.h"
#include "support/Peer.h"
#include "support/ZotPrint.h"
#include "zot-stream.h"
#include "zot-utf.h"

namespace {

// The length is passed along, so a NUL inside the string survives the conversion and shows up in a
// comparison instead of cutting the text short.
std::string Utf8(const CStringW& s)
{
    const CStringA a = QvUnicodeToUtf8(s);
    return std::string(a.GetString(), a.GetLength());
}

// Only a pointer is handed on, so unlike Utf8 this conversion ends at the first NUL of the text.
CStringW Wide(const std::string& s)
{
    return QvUtf8ToUnicode(s.c_str());
}

/** Loads the option table and the template once for the whole program. */
class FFTemplate : public ::testing::Test
{
protected:
    // GoogleTest calls this once, before the first test of the suite. A fatal assertion leaves the
    // function, so the template is not initialised when the options could not be loaded.
    static void SetUpTestSuite()
    {
        CStringW error;
        // The built-in options, whatever other tests left in the table.
        ASSERT_TRUE(QvLoadStaticOptions(error)) << kvtest::Printable(error);
        ASSERT_TRUE(CIdentity::InitIntellect(error)) << kvtest::Printable(error);
    }

    // The one template is shared by the whole suite, so it is handed out as const; a test that
    // needs to change something works on its own identity from Built.
    static const CIdentity& Template() { return CIdentity::s_TemplateIdentity; }

    /** An identity of a country built from the template. */
    static CIdentity Built(const char16_t* country, bool appUpload = false)
    {
        // Country and option have to be set before InitIdentityStruct, because they decide which
        // part of the template the identity receives. A null country leaves the identity with
        // none, which is a case of its own in the tests below.
        CIdentity identity;
        if (country)
            identity.SetCountry(country);
        if (appUpload)
            identity.SetOptionValue(u"App Upload", u"+");
        CStringW error;
        // A fatal ASSERT_TRUE cannot be used in a function that returns a value, so a failure is
        // recorded here and the caller still gets the identity.
        EXPECT_TRUE(identity.InitIdentityStruct(error)) << kvtest::Printable(error);
        return identity;
    }

    // The result of the lookup is not passed on separately: a null pointer tells that the identity
    // has no such field. Otherwise the pointer leads into the identity's own field set, so it must
    // not be used after the identity is gone.
    static CIdentityField* Field(CIdentity& identity, const char16_t* name)
    {
        CIdentityField* field = nullptr;
        identity.m_FieldSet.LookupStandard(name, field);
        return field;
    }

    // Finds the selection bit of a variant by counting, and returns -1 when no option has a
    // variant of that name. The first match wins, and the comparison is exact, including case.
    static int SelectionBit(const char16_t* variant)
    {
        // The counter is not reset between options, so the variants of all options share one
        // numbering. If a first option had three variants, they would take bits 0 to 2 and the
        // next option would start at bit 3. Moving or inserting an option or a variant therefore
        // shifts every bit after it.
        int bit = 0;
        // GetNext returns the current element and moves the position on, which is why these loop
        // headers have no step of their own. The position becomes null after the last element.
        for (POSITION pos = CIdentity::m_lStaticOptions.GetHeadPosition(); pos;) {
            const CIdentity::COption& option = CIdentity::m_lStaticOptions.GetNext(pos);
            for (POSITION v = option.m_lsVariants.GetHeadPosition(); v; ++bit)
                if (option.m_lsVariants.GetNext(v).m_sName == variant)
                    return bit;
        }
        return -1;
    }
};

std::string Bits(const TBitComb& bits)
{
    return Utf8(bits.ToString());
}

// Gives one line for each compiled entry of a format, with its kind, text and selector. The
// formula test and Summary both rely on this layout, and the Python side has to print the same.
std::string Entries(const CFieldFormat& format)
{
    std::string out;
    for (POSITION pos = format.m_lsEntries.GetHeadPosition(); pos;) {
        const CFieldFormat::CEntry& e = format.m_lsEntries.GetNext(pos);
        CStringW text = e.m_sText;
        // A line break inside an entry would split its line in two, so it is written as a
        // backslash and the letter n. The replacement is made on a copy, and the stored entry
        // keeps its text.
        text.Replace(u"\r\n", u"\\n");
        out += "E|" + std::to_string(e.m_nKind) + "|" + Utf8(text) + "|" + std::to_string(e.m_nSelector) + "\n";
    }
    return out;
}

/** The loaded tables described line by line, as the generator's summary() does. */
std::string Summary(const CQVList<CIdentity::COption>& options, const CIdentity& t)
{
    // The first letter tells what a line describes: O an option, C a code page, F a field followed
    // by its E entries, G a group, S and U the summary and custom groups, R a rule set followed by
    // its r rules. The result is compared as one whole text, so a change of order, separator or
    // column here needs the same change in the generator.
    std::ostringstream out;
    for (POSITION pos = options.GetHeadPosition(); pos;) {
        const CIdentity::COption& o = options.GetNext(pos);
        out << "O|" << Utf8(o.m_sName) << "|" << o.m_Type << "|";
        // The flag is cleared in the loop's step, after the first element has been written, so
        // separators stand only between elements and an empty list leaves an empty column. The
        // loops over matches and reduced strings work the same way.
        bool first = true;
        for (POSITION v = o.m_lsVariants.GetHeadPosition(); v; first = false) {
            const CIdentity::COptionVariant& variant = o.m_lsVariants.GetNext(v);
            out << (first ? "" : ",") << Utf8(variant.m_sName) << ":" << Utf8(variant.m_sText);
        }
        out << "\n";
    }
    for (POSITION pos = t.m_lsCodePages.GetHeadPosition(); pos;) {
        const CCodePageWithBitComb& c = t.m_lsCodePages.GetNext(pos);
        out << "C|" << c.m_nCodePage << "|" << Bits(c.m_Bits) << "\n";
    }
    const CIdentityFieldSet& set = t.m_FieldSet;
    for (POSITION pos = set.m_lsStandardFields.GetHeadPosition(); pos;) {
        const CIdentityField& f = set.m_lsStandardFields.GetNext(pos);
        const CFieldFormat& fm = f.m_Format;
        out << "F|" << Utf8(f.m_sName) << "|" << Utf8(f.m_sGroupName) << "|" << f.m_nFieldIndex << "|"
            << Bits(f.m_Bits) << "|" << fm.m_VType << "|" << Utf8(fm.m_sAltName) << "|";
        bool first = true;
        for (POSITION m = fm.m_lsMatches.GetHeadPosition(); m; first = false)
            out << (first ? "" : ";") << Utf8(fm.m_lsMatches.GetNext(m).GetStringRepresentation());
        // Selection options and sections enter the line only as counts, while the entries are
        // counted and then listed in full below it.
        out << "|" << fm.m_lsSelOptions.GetCount() << "|" << fm.m_SectionSpec.m_lsSections.GetCount() << "|"
            << fm.m_lsEntries.GetCount() << "\n"
            << Entries(fm);
    }
    for (POSITION pos = set.m_lsStandardGroups.GetHeadPosition(); pos;) {
        const CIdentityFieldSet::CStandardGroup& g = set.m_lsStandardGroups.GetNext(pos);
        out << "G|" << Utf8(g.m_sName) << "|" << Utf8(g.m_sName2) << "|" << Bits(g.m_Bits) << "\n";
    }
    // These two groups are single members and not part of the list of standard groups, so each
    // gets a line of its own, present even when its names are empty.
    out << "S|" << Utf8(set.m_SummaryGroup.m_sName) << "|" << Utf8(set.m_SummaryGroup.m_sName2) << "|"
        << Bits(set.m_SummaryGroup.m_Bits) << "\n";
    out << "U|" << Utf8(set.m_CustomGroup.m_sName) << "|" << Utf8(set.m_CustomGroup.m_sName2) << "|"
        << Bits(set.m_CustomGroup.m_Bits) << "\n";
    for (POSITION pos = t.m_lsAllRules.GetHeadPosition(); pos;) {
        const CFieldNameRules& r = t.m_lsAllRules.GetNext(pos);
        // The cast makes the flag print as a number whatever integral type it has. The rule count
        // comes before the rules themselves, so a lost rule shows in the R line as well as in the
        // missing r line.
        out << "R|" << Utf8(r.m_Key.m_sFieldName) << "|" << Bits(r.m_Key.m_Bits) << "|" << r.m_nRuleNumber << "|"
            << int(r.m_bByOptions) << "|" << r.m_lsRules.GetCount() << "\n";
        for (POSITION p = r.m_lsRules.GetHeadPosition(); p;) {
            // The strings of one rule are joined with a plus sign, so a rule of the two strings a
            // and b appears as a+b between its precision and its word count.
            const CFieldRule& rule = r.m_lsRules.GetNext(p);
            out << "r|" << rule.m_Precision << "|";
            bool first = true;
            for (POSITION m = rule.m_lsReduced.GetHeadPosition(); m; first = false)
                out << (first ? "" : "+") << Utf8(rule.m_lsReduced.GetNext(m).m_Title.m_sWords);
            out << "|" << rule.m_nWordsCount << "\n";
        }
    }
    return out.str();
}

// Writes two lowercase digits for each byte, high half first: 0x3f gives 3 from the shift and f
// from the mask. Leading zeros are kept, so bytes.fromhex in Python can read the text back without
// separators.
std::string Hex(const uint8_t* bytes, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

/** Python that imports the table generator as the module g. */
std::string GeneratorPrelude()
{
    // The generator is loaded by its path, because a file name with hyphens cannot stand in an
    // import statement. INIT and STEP are read out of the C++ header, so both sides use the same
    // constants and no copy has to be kept in the tests. Scripts that start with this text can
    // also rely on sys being imported.
    return "import importlib.util, sys\n"
           "loader = importlib.util.spec_from_file_location('g', r'" +
           kvtest::SourceDir() +
           "/data/gen-identity-tables.py')\n"
           "g = importlib.util.module_from_spec(loader)\n"
           "loader.loader.exec_module(g)\n"
           "INIT, STEP = g.read_garble_constants(r'" +
           kvtest::SourceDir() + "/parser/FFBinaryStream.h')\n";
}

// Runs a storing function on a stream in memory and returns what it wrote. The callable takes the
// output stream and an error string and returns whether it succeeded; a failure is recorded, and
// the bytes written so far are still returned.
template <typename T>
std::vector<uint8_t> StoredBytes(const T& store)
{
    CZotMemoryStream stream;
    stream.OpenMemToWrite(4096);
    CQvOutputBinaryStream out(stream);
    CStringW error;
    EXPECT_TRUE(store(out, error)) << kvtest::Printable(error);
    // The bytes are copied into the vector because the stream, and with it the memory behind
    // GetData, ends with this function.
    return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.GetLength());
}

} // namespace

// ---- the built-in tables ------------------------------------------------------------------

TEST_F(FFTemplate, BuiltInTablesStoreBackToTheSameBytes)
{
    // Each table makes a round trip: what was loaded from the built-in array is written out again
    // and must give that array back. Anything that loading drops or reorders, or that storing
    // writes in another form, shows up as a difference, so a change to one direction needs its
    // counterpart in the other.
    const auto options = StoredBytes([](CQvOutputBinaryStream& out, CStringW& e) {
        return Store(out, CIdentity::m_lStaticOptions, e);
    });
    const auto fields = StoredBytes([](CQvOutputBinaryStream& out, CStringW& e) {
        return QvStoreFieldsTable(out, Template(), e);
    });
    const auto rules = StoredBytes([](CQvOutputBinaryStream& out, CStringW& e) {
        return QvStoreRulesTable(out, Template(), e);
    });
    // Comparing whole vectors checks the length too, so a table with extra or missing bytes at its
    // end does not pass.
    EXPECT_EQ(options, std::vector<uint8_t>(QVB_OPTIONS, QVB_OPTIONS + QVB_OPTIONS_SIZE));
    EXPECT_EQ(fields, std::vector<uint8_t>(QVB_FIELDS, QVB_FIELDS + QVB_FIELDS_SIZE));
    EXPECT_EQ(rules, std::vector<uint8_t>(QVB_RULES, QVB_RULES + QVB_RULES_SIZE));
}

// Two independent readers of the same bytes must describe them alike. The tables travel as hex on
// standard input, one per line, and the script pairs them with their names by position, so the
// order of names in the script and of the lines in the input must stay the same.
TEST_F(FFTemplate, PythonReadsTheTablesAsWeDo)
{
    KV_REQUIRE_PEER(python, "python3");
    // The script writes encoded bytes to stdout.buffer, which keeps the output UTF-8 whatever the
    // locale says, as Summary is UTF-8 as well.
    const std::string script = GeneratorPrelude() +
                               "names = ['QVB_OPTIONS', 'QVB_FIELDS', 'QVB_RULES']\n"
                               "tables = dict(zip(names, (bytes.fromhex(l) for l in sys.stdin.read().split())))\n"
                               "sys.stdout.buffer.write(g.summary(g.read_tables(tables, INIT, STEP)).encode())\n";
    const std::string input = Hex(QVB_OPTIONS, QVB_OPTIONS_SIZE) + "\n" + Hex(QVB_FIELDS, QVB_FIELDS_SIZE) + "\n" +
                              Hex(QVB_RULES, QVB_RULES_SIZE) + "\n";
    std::string output;
    ASSERT_EQ(kvtest::RunPython(script, input, output), 0);
    EXPECT_EQ(output, Summary(CIdentity::m_lStaticOptions, Template()));
}

TEST_F(FFTemplate, GeneratorNormalisesCaptionsAsTheModelDoes)
{
    KV_REQUIRE_PEER(python, "python3");
    // The generator stores match strings and reduced rules already
    // normalised, so its normaliser must agree with CMatchStringData.
    const char* captions[] = {
        "First Name (as in passport):", "Name:", "*Name", "a ) b", "a (b", "John's card", "Stra\u00dfe",
        "caf\u00e9 no\u00ebl", "@", "@=zip", "  = Exact  ", "[Zip] code", "E-Mail Address", "Tel. Nr.",
        "\uff21\uff22\uff23 \ufe5f1", "\u0130stanbul \u0141\u00f3d\u017a", "first\u2605name", "Apt. #",
    };
    // Captions are sent one per line, so none may contain a line break. Each ends with a newline,
    // and the script drops the empty piece that splitting leaves after the last one.
    std::string input;
    std::string expected;
    for (const char* caption : captions) {
        input += std::string(caption) + "\n";
        const CMatchStringData m{Wide(caption)};
        // Nine values joined by bars, in the order in which the script below joins them. The flags
        // print here as 0 or 1, while Python would print True or False for its own booleans, so
        // match_data has to return them as numbers.
        expected += Utf8(m.m_Title.m_sWords) + "|" + Utf8(m.m_Title.m_sOuterWords) + "|" +
                    Utf8(m.m_Title.m_sInnerWords) + "|" + std::to_string(m.m_Title.m_bBalanced) + "|" +
                    std::to_string(m.m_Title.m_bHasBrackets) + "|" + std::to_string(m.m_Title.m_nWordsCount) + "|" +
                    Utf8(m.m_sCompact) + "|" + std::to_string(m.m_bNameOnly) + "|" + std::to_string(m.m_bExact) +
                    "\n";
        // QvTranslateWords changes its argument in place, so it gets a fresh copy of the caption.
        // Its result forms a second line for the same caption.
        CStringW translated = Wide(caption);
        QvTranslateWords(translated);
        expected += Utf8(translated) + "\n";
    }
    // Input is read as raw bytes and decoded as UTF-8, so the accented and full-width captions do
    // not depend on the locale Python runs in.
    const std::string script =
        GeneratorPrelude() +
        "out = []\n"
        "for line in sys.stdin.buffer.read().decode().split('\\n')[:-1]:\n"
        "    (w, o, i, b, h, n), c, no, ex = g.match_data(line)\n"
        "    out.append('|'.join([w, o, i, str(b), str(h), str(n), c, str(no), str(ex)]))\n"
        "    out.append(g.translate_words(line))\n"
        "sys.stdout.buffer.write(('\\n'.join(out) + '\\n').encode())\n";
    std::string output;
    ASSERT_EQ(kvtest::RunPython(script, input, output), 0);
    EXPECT_EQ(output, expected);
}

TEST_F(FFTemplate, GeneratorCompilesFormulasAsTheModelDoes)
{
    KV_REQUIRE_PEER(python, "python3");
    // Besides complete formulas the list holds unfinished ones, such as a backslash at the very
    // end and a parenthesis that is never closed. The test does not say which entries they should
    // give, only that both compilers must give the same.
    const char* formulas[] = {
        "%First Name% %Last Name%", "%Middle Name%[0,1]", "%Phone%[11]", "%Phone%[2]", "%Email%['@':L]",
        "%Email%['@':R]", "%Street%[NRL]", "%Street%[NLR]", "%Phone%[1:]", "%A%%B%", "$$5 and $(Field  Name) \\n%",
        "100%% sure", "%  Spaced   Name  %[12,3]", "%X%[12,34]", "tail\\", "$(unclosed", "%X%[9:]",
    };
    std::string input;
    std::string expected;
    for (const char* formula : formulas) {
        input += std::string(formula) + "\n";
        CFieldFormat format;
        format.SetFormula(Wide(formula));
        // A formula can compile to a varying number of entries, so a line with a hyphen closes
        // each block. Without it an entry that moved from one formula to the next could go
        // unnoticed.
        expected += Entries(format) + "-\n";
    }
    // The escapes are undone twice, once by C++ and once by Python. The four backslashes before
    // the n become two in the Python source and one in the string it prints, which is the form
    // Entries writes.
    const std::string script = GeneratorPrelude() +
                               "out = []\n"
                               "for line in sys.stdin.read().split('\\n')[:-1]:\n"
                               "    for k, t, s in g.compile_formula(line):\n"
                               "        out.append('E|%d|%s|%d' % (k, t.replace('\\r\\n', '\\\\n'), s))\n"
                               "    out.append('-')\n"
                               "print('\\n'.join(out))\n";
    std::string output;
    ASSERT_EQ(kvtest::RunPython(script, input, output), 0);
    EXPECT_EQ(output, expected);
}

TEST_F(FFTemplate, EveryNameTheFillerUsesExists)
{
    // Field names that the form filler's sequence rules and other parts of
    // the system name; each is a stored field or a rule set.
    const char16_t* names[] = {
        u"Address Lines", u"Address Line 1", u"Address Line 2", u"Address Line 3", u"Address Line 4",
        u"Address Line 5", u"Address Line 6", u"Line 1", u"Line 2", u"Line 3", u"House Number", u"Street Name",
        u"Generic Number", u"City", u"State Or Province", u"Zip Or PostCode", u"Zip Or PostCode 1",
        u"Zip Or PostCode 2", u"Country", u"Country Or Country And State", u"City Address", u"State City Address",
        u"City Street", u"Zip Address", u"Zip City", u"Address City State Zip", u"Alphabet", u"Alphabet Name",
        u"Alphabet First Name", u"Alphabet Last Name", u"Alphabet Address Line 1", u"Alphabet Address Line 2",
        u"Alphabet Address Lines", u"Alphabet City", u"Alphabet Company", u"Alphabet CardHolder Name",
        u"Alphabet CardHolder First Name", u"Alphabet CardHolder Last Name", u"Alphabet Bank Account Owner",
        u"Alphabet Bank Account Owner First", u"Alphabet Bank Account Owner Last", u"Roman", u"Roman Name",
        u"Roman First Name", u"Roman Last Name", u"Roman Company", u"Title", u"Name", u"First Name",
        u"Middle Initial", u"Last Name", u"Last Names", u"First Name Middle", u"First Name Initial",
        u"First Name Middle Last Name", u"Full Name", u"Company", u"Company Department", u"Position", u"Tax ID",
        u"Employer Identitification Number", u"Company Registration Number", u"Phone", u"Phone Area",
        u"Phone Base", u"Phone Number", u"Phone Ext", u"Country Code", u"Home Phone", u"Home Phone Area",
        u"Home Phone Base", u"Home Phone Number", u"Home Phone Ext", u"Work Phone", u"Work Phone Area",
        u"Work Phone Base", u"Work Phone Number", u"Work Phone Ext", u"Cell Phone", u"Cell Phone Area",
        u"Cell Phone Number", u"Fax Phone", u"Fax Phone Area", u"Fax Phone Number", u"Email", u"Email UserID",
        u"Email Domain", u"Mobile Email", u"Mobile Email UserID", u"Mobile Email Domain", u"Confirmation",
        u"Card Type", u"Card Type Text", u"Card Number", u"Card Validation Code", u"Card Expires",
        u"Card Expires Month", u"Card Expires Year", u"Card Expires YY", u"Card Expires MM YY",
        u"Card Expires MMYY", u"Card Expires MM DD YY", u"Card ValidFrom Month", u"Card ValidFrom Year",
        u"Card ValidFrom YY", u"Card PIN Number", u"Card Password", u"Card Issuing Bank",
        u"Card Customer Service Phone", u"CardHolder Name", u"CardHolder First Name", u"CardHolder Last Name",
        u"CardHolder MI", u"Bank Name", u"Bank Type", u"Bank Branch", u"Bank Branch Name", u"Bank Branch Type",
        u"Generic Branch", u"Bank Account Type", u"Bank Account Number", u"Bank Routing Number",
        u"Bank Swift Code", u"Bank Address", u"Bank Phone", u"Bank Account Owner", u"Bank Account Owner First",
        u"Bank Account Owner Last", u"Bank PIN Code", u"Generic PIN", u"Date Of Birth", u"Birth Month",
        u"Birth Day", u"Birth Year", u"Birth YY", u"Year", u"Month", u"Day", u"YY", u"Social Security Number",
        u"SSN Last 7 Digits", u"Driver License Number", u"Driver License State", u"Driver License Expires",
        u"Car Make", u"Car Model", u"Car Make Model", u"Car Year", u"Car Plate Number", u"Car Plate State",
        u"Car Plate Year", u"Vehicle Identification Number", u"Make", u"Model", u"Passport Number",
        u"Passport Type", u"Passport Issue Date", u"Passport Expiration Date", u"Passport Issue Place",
        u"Issue Date", u"Issue Place", u"User ID", u"Password", u"Password Answer", u"Country Code Present",
        u"National Prefix Present",
    };
    // Names are collected in a set because the template may hold several records of one name for
    // different bits. They are compared letter for letter, so the spelling in the list above must
    // stay as it is in the tables.
    std::set<std::u16string> known;
    for (POSITION pos = Template().m_FieldSet.m_lsStandardFields.GetHeadPosition(); pos;)
        known.insert(Template().m_FieldSet.m_lsStandardFields.GetNext(pos).m_sName.GetString());
    // Rule sets are keyed by field name and bits, so here too one name may occur more than once
    // and is kept once.
    std::set<std::u16string> ruled;
    for (POSITION pos = Template().m_lsAllRules.GetHeadPosition(); pos;)
        ruled.insert(Template().m_lsAllRules.GetNext(pos).m_Key.m_sFieldName.GetString());
    for (const char16_t* name : names) {
        SCOPED_TRACE(Utf8(name));
        EXPECT_TRUE(known.count(name) || ruled.count(name));
    }
    // Every stored field a page can ask for directly has rules of its own,
    // except the ones only formulas or the sequence rules reach.
    const char16_t* groups[] = {u"Person", u"Passport", u"Business", u"Location", u"Credit Card",
                                u"Bank Account", u"Default Password", u"Car", u"App Upload"};
    // Only the standard groups are gathered here. A stored field whose group is missing from them
    // fails below, while the summary and custom groups are held apart and checked by name at the
    // end.
    std::set<std::u16string> groupNames;
    for (POSITION pos = Template().m_FieldSet.m_lsStandardGroups.GetHeadPosition(); pos;)
        groupNames.insert(Template().m_FieldSet.m_lsStandardGroups.GetNext(pos).m_sName.GetString());
    for (const char16_t* group : groups)
        EXPECT_TRUE(groupNames.count(group)) << Utf8(group);
    for (POSITION pos = Template().m_FieldSet.m_lsStandardFields.GetHeadPosition(); pos;) {
        const CIdentityField& f = Template().m_FieldSet.m_lsStandardFields.GetNext(pos);
        EXPECT_TRUE(groupNames.count(f.m_sGroupName.GetString())) << Utf8(f.m_sName);
    }
    EXPECT_EQ(Template().m_FieldSet.m_SummaryGroup.m_sName, u"Summary");
    EXPECT_EQ(Template().m_FieldSet.m_CustomGroup.m_sName, u"Custom");
}

TEST_F(FFTemplate, StaticOptionsNumberTheBits)
{
    // Points into the static option list, which stays unchanged while the test runs. It remains
    // null if no option has the expected name, and the assertion after the loop then ends the test
    // before it is used.
    const CIdentity::COption* regions = nullptr;
    int variants = 0;
    int yesNo = 0;
    for (POSITION pos = CIdentity::m_lStaticOptions.GetHeadPosition(); pos;) {
        const CIdentity::COption& option = CIdentity::m_lStaticOptions.GetNext(pos);
        if (option.m_sName == QV_OPTION_WORLD_REGIONS)
            regions = &option;
        variants += static_cast<int>(option.m_lsVariants.GetCount());
        yesNo += option.m_Type == CIdentity::optionYesNo;
    }
    ASSERT_NE(regions, nullptr);
    EXPECT_EQ(regions->m_Type, CIdentity::optionSelect);
    EXPECT_EQ(regions->m_lsVariants.GetHead().m_sName, u"United States");
    // Every variant of every option takes a selection bit, and every yes/no option a bit in its
    // own range, so the totals must fit into what TBitComb reserves for each kind.
    EXPECT_LE(variants, BITS_SELECTION);
    EXPECT_LE(yesNo, BITS_YESNO);
    // Bit 0 has to be the United States because an identity with no country or an unknown one
    // falls back to it. Bit 6 for Germany is also written as a plain number in the FFTemplateBits
    // test, which does not load the table, so a new region placed before it affects both tests.
    EXPECT_EQ(SelectionBit(u"United States"), 0);
    EXPECT_EQ(SelectionBit(u"Germany"), 6);
}

// ---- option bits --------------------------------------------------------------------------

TEST_F(FFTemplate, RequiredBits)
{
    // Bits in set must be on and bits in clear must be off; a bit named in neither list is not
    // checked. Bit 120 goes with form filling and bit 121 with the App Upload option.
    struct Case { const char* what; const char16_t* country; bool formFilling; bool appUpload; bool allRegions;
                  std::vector<int> set; std::vector<int> clear; };
    const int de = SelectionBit(u"Germany");
    // The fallback is seen in three ways: no country, an unknown name and a name in the wrong case
    // all end at bit 0. With all regions requested, the country no longer narrows anything:
    // samples up to bit 41 are on, while 42 and 119 stay off.
    const Case cases[] = {
        {"no country: the first region", nullptr, true, false, false, {0, 120}, {1, de, 121}},
        {"Germany", u"Germany", true, false, false, {de, 120}, {0, 121}},
        {"unknown country falls back to bit 0", u"Atlantis", true, false, false, {0}, {de}},
        {"variant names compare with case", u"germany", true, false, false, {0}, {de}},
        {"contact with app upload", u"Japan", false, true, false, {SelectionBit(u"Japan"), 121}, {0, 120}},
        {"all regions", u"Germany", true, false, true, {0, 1, de, 41, 120}, {42, 119}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CIdentity identity;
        if (c.country)
            identity.SetCountry(c.country);
        identity.SetForFormFilling(c.formFilling);
        if (c.appUpload)
            identity.SetOptionValue(u"App Upload", u"+");
        // The bits are asked for without InitIdentityStruct, since they follow from the country,
        // the form filling flag and the options alone. The static option table must be loaded, as
        // it gives each region its bit.
        const TBitComb bits = identity.GetRequiredBits(c.allRegions);
        for (int bit : c.set)
            EXPECT_TRUE(bits.TestBit(bit)) << bit;
        for (int bit : c.clear)
            EXPECT_FALSE(bits.TestBit(bit)) << bit;
    }
}

// An element applies when it shares at least one selection bit with the required bits and all of
// its yes/no bits are among them. The two kinds are treated differently on purpose of the test:
// one common region is enough, but each yes/no condition has to hold.
TEST(FFTemplateBits, ElementsApplyBySharedSelectionBitAndAllYesNoBits)
{
    TBitComb all = BITCOM_SELECTION_MASK;
    TBitComb us;
    us.SetBit(0);
    TBitComb de;
    de.SetBit(6);
    TBitComb allUpload = all;
    allUpload.SetBit(121);
    TBitComb usIdentity = us;
    usIdentity.SetBit(120);
    TBitComb uploadIdentity = usIdentity;
    uploadIdentity.SetBit(121);
    struct Case { const char* what; TBitComb element; TBitComb required; bool applies; };
    // With bits 0 and 120 required, the element for bit 0 applies although it does not mention
    // 120, since only the element's own yes/no bits count. An element that carries 121 fails
    // against these bits and passes once 121 is required too. An empty element shares no selection
    // bit and so never gets through.
    const Case cases[] = {
        {"outside every scope", all, usIdentity, true},
        {"own country", us, usIdentity, true},
        {"other country", de, usIdentity, false},
        {"yes/no off", allUpload, usIdentity, false},
        {"yes/no on", allUpload, uploadIdentity, true},
        {"no selection bits at all", TBitComb(), usIdentity, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(QvBitsApply(c.element, c.required), c.applies);
    }
}

TEST_F(FFTemplate, OptionsSelectTheirSubsets)
{
    // For each country, the names in present must be found and those in absent must give null. The
    // number in stateOptions is the count of choices in the state field.
    struct Case {
        const char16_t* country;
        bool appUpload;
        uint32_t codePage;
        std::vector<const char16_t*> present;
        std::vector<const char16_t*> absent;
        int stateOptions; // -1: a plain line
    };
    // The row without a country expects the same code page and the same 52 states as the United
    // States, which follows from the fallback to bit 0. Japan is the one row with App Upload on,
    // and the one that expects App Name to be present.
    const Case cases[] = {
        {nullptr, false, 1252, {u"Social Security Number", u"Bank Routing Number", u"Home Phone Area"},
         {u"Bank IBAN", u"Alphabet Name", u"App Name"}, 52},
        {u"United States", false, 1252, {u"Zip Or PostCode 1", u"Employer Identitification Number"},
         {u"Roman Name", u"Bank Sort Code"}, 52},
        {u"Canada", false, 1252, {u"Home Phone Area", u"Bank Routing Number"}, {u"Social Security Number"}, 13},
        {u"Germany", false, 1252, {u"Bank IBAN", u"House Number"},
         {u"Home Phone Area", u"Social Security Number", u"Zip Or PostCode 1"}, -1},
        {u"United Kingdom", false, 1252, {u"Bank Sort Code", u"Bank IBAN"}, {u"Bank Routing Number"}, -1},
        {u"Japan", true, 932, {u"Alphabet Name", u"Roman Name", u"Mobile Email", u"App Name", u"Zip Or PostCode 1"},
         {u"Social Security Number"}, -1},
        {u"Russia", false, 1251, {u"Alphabet CardHolder Name"}, {u"Roman Name", u"Mobile Email"}, -1},
        {u"Other", false, 1252, {u"Bank IBAN"}, {u"Alphabet Name"}, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.country ? Utf8(c.country) : std::string("no country"));
        CIdentity identity = Built(c.country, c.appUpload);
        EXPECT_EQ(identity.m_nCodePage, c.codePage);
        for (const char16_t* name : c.present)
            EXPECT_NE(Field(identity, name), nullptr) << Utf8(name);
        for (const char16_t* name : c.absent)
            EXPECT_EQ(Field(identity, name), nullptr) << Utf8(name);
        CIdentityField* state = Field(identity, u"State Or Province");
        // A fatal check, because the pointer is used right after it. It ends the whole test and
        // not only the current country.
        ASSERT_NE(state, nullptr);
        if (c.stateOptions < 0)
            EXPECT_EQ(state->m_Format.m_VType, CFieldFormat::valueText);
        else
            EXPECT_EQ(int(state->m_Format.m_lsSelOptions.GetCount()), c.stateOptions);
        // Becomes true if any group has the name, and is then compared with the option, so the
        // group must appear when the option is on and be gone when it is off.
        bool appGroup = false;
        for (POSITION pos = identity.m_FieldSet.m_lsStandardGroups.GetHeadPosition(); pos;)
            appGroup |= identity.m_FieldSet.m_lsStandardGroups.GetNext(pos).m_sName == u"App Upload";
        EXPECT_EQ(appGroup, c.appUpload);
    }
}

TEST_F(FFTemplate, BuiltIdentityHasOneFieldPerNameGroupedInIndexOrder)
{
    CIdentity identity = Built(u"Germany");
    const CIdentityFieldSet& set = identity.m_FieldSet;
    std::set<std::u16string> names;
    // The second member of what insert returns is false for a name already in the set, so a
    // repeated field fails here.
    for (POSITION pos = set.m_lsStandardFields.GetHeadPosition(); pos;)
        EXPECT_TRUE(names.insert(set.m_lsStandardFields.GetNext(pos).m_sName.GetString()).second);
    EXPECT_EQ(names.size(), set.m_mapStandard.GetCount());

    // Counts the fields listed by all groups together. Each listed field must name the group that
    // lists it and indexes must rise within a group, so with distinct group names a total equal to
    // the number of fields means that each one is listed exactly once.
    size_t listed = 0;
    for (POSITION pos = set.m_lsStandardGroups.GetHeadPosition(); pos;) {
        const CIdentityFieldSet::CStandardGroup& group = set.m_lsStandardGroups.GetNext(pos);
        SCOPED_TRACE(Utf8(group.m_sName));
        const CIdentityFieldSet::CGroupInstances* instances = set.GetGroupInstances(group.m_sName);
        ASSERT_NE(instances, nullptr);
        EXPECT_EQ(instances->m_sDefaultName, u"Main");
        // Starts below zero so that a first field with index 0 is accepted. The comparison is
        // strict, so two fields of one group cannot share an index.
        int last = -1;
        for (POSITION f = group.m_lsFields.GetHeadPosition(); f; ++listed) {
            CIdentityField* field = nullptr;
            ASSERT_TRUE(set.LookupStandard(group.m_lsFields.GetNext(f), field));
            EXPECT_EQ(field->m_sGroupName, group.m_sName);
            EXPECT_GT(field->m_nFieldIndex, last);
            last = field->m_nFieldIndex;
        }
    }
    EXPECT_EQ(listed, names.size());
    ASSERT_NE(Field(identity, u"First Name"), nullptr);
    EXPECT_EQ(set.m_lsStandardGroups.GetHead().m_lsFields.GetHead(), u"Title");
    EXPECT_EQ(set.m_CustomGroup.m_sName, u"Custom");
    EXPECT_EQ(set.m_SummaryGroup.m_sName, u"Summary");
}

TEST(FFTemplateMerge, FieldsOfOneNameThatBothApplyBecomeOne)
{
    CIdentity tmpl;
    // Adds a record to the hand-made template. Every record carries all selection bits, so records
    // of one name apply together whatever region is chosen; a null match or alternative name
    // leaves that part of the format unset.
    auto add = [&](const char16_t* name, int index, const char16_t* match, const char16_t* alt) {
        CIdentityField field;
        field.m_sName = name;
        field.m_sGroupName = u"Person";
        field.m_nFieldIndex = index;
        field.m_Bits = BITCOM_SELECTION_MASK;
        if (match)
            field.m_Format.AddMatch(match);
        if (alt)
            field.m_Format.m_sAltName = alt;
        tmpl.m_FieldSet.m_lsStandardFields.AddTail(field);
    };
    // Five records under three names. In both pairs the record with the lower index comes second,
    // and the parts are spread differently: Phone has its alternative name in the first record and
    // its match in the second, while the second Fax record has both.
    add(u"Phone", 5, nullptr, u"later");
    add(u"Email", 1, u"email", nullptr);
    add(u"Phone", 2, u"telephone", nullptr);
    add(u"Fax", 9, nullptr, nullptr);
    add(u"Fax", 4, u"fax", u"first");
    CIdentityFieldSet::CStandardGroup person;
    person.m_sName = person.m_sName2 = u"Person";
    person.m_Bits = BITCOM_SELECTION_MASK;
    tmpl.m_FieldSet.m_lsStandardGroups.AddTail(person);

    TBitComb bits;
    bits.SetBit(0);
    CIdentity identity;
    // The template is passed in directly, so the merge is tested without the options or the static
    // template.
    identity.LoadFieldsFromTemplate(tmpl, bits);
    const CIdentityFieldSet& set = identity.m_FieldSet;
    ASSERT_EQ(set.m_lsStandardFields.GetCount(), 3u);
    CIdentityField* phone = nullptr;
    ASSERT_TRUE(set.LookupStandard(u"Phone", phone));
    // Of the indexes 5 and 2 the merged Phone keeps 2, and its match comes from that record too.
    EXPECT_EQ(phone->m_nFieldIndex, 2);
    EXPECT_EQ(phone->m_Format.m_sAltName, u"later"); // taken from the other one
    EXPECT_EQ(phone->m_Format.GetMatchesString(), u"telephone");
    CIdentityField* fax = nullptr;
    ASSERT_TRUE(set.LookupStandard(u"Fax", fax));
    EXPECT_EQ(fax->m_nFieldIndex, 4);
    EXPECT_EQ(fax->m_Format.m_sAltName, u"first");
    // The order inside the group follows the merged indexes 1, 2 and 4, not the order of adding,
    // in which Phone came before Email. With its first index of 5, Phone would have ended up last.
    const CQVList<CStringW>& order = set.m_lsStandardGroups.GetHead().m_lsFields;
    ASSERT_EQ(order.GetCount(), 3u);
    POSITION pos = order.GetHeadPosition();
    EXPECT_EQ(order.GetNext(pos), u"Email");
    EXPECT_EQ(order.GetNext(pos), u"Phone");
    EXPECT_EQ(order.GetNext(pos), u"Fax");
    // No code page applies: the identity keeps 0.
    EXPECT_EQ(identity.m_nCodePage, 0u);
}

TEST(FFTemplateMerge, TwoApplyingCodePagesAreReportedAndTheLaterWins)
{
    CIdentity tmpl;
    CCodePageWithBitComb a;
    a.m_nCodePage = 1252;
    a.m_Bits = BITCOM_SELECTION_MASK;
    // Copying the first page takes over its bits as well, so both pages apply to any region; only
    // the number is then changed.
    CCodePageWithBitComb b = a;
    b.m_nCodePage = 1250;
    tmpl.m_lsCodePages.AddTail(a);
    tmpl.m_lsCodePages.AddTail(b);
    TBitComb bits;
    bits.SetBit(3);
    // The capture must be in place before the fields are loaded, because the report is raised
    // during that call.
    kvtest::AssertCapture capture;
    CIdentity identity;
    identity.LoadFieldsFromTemplate(tmpl, bits);
    EXPECT_EQ(identity.m_nCodePage, 1250u);
    // The text looked for is that of a condition in the loading code, so renaming the variable
    // there means changing it here as well.
    EXPECT_TRUE(capture.Mentions(u"!bCodePageSet"));
}

// ---- the template's formats at work ------------------------------------------------------------

TEST_F(FFTemplate, ComputedFieldsOfTheBuiltInTemplate)
{
    // The values in typed are entered into the identity, and those in computed are expected back
    // from other fields of it.
    struct Value { const char16_t* field; const char16_t* value; };
    struct Case { const char16_t* country; std::vector<Value> typed; std::vector<Value> computed; };
    // The same birthday is typed in each country's own order: 07041990 in the United States and
    // 04071990 in Germany both give month 07 and day 04. House numbers differ likewise, taken from
    // the front of 123 Main St but from the end of Hauptstr. 5. The card date 092031 gives month
    // 09 and short year 31, and so 09/31.
    const Case cases[] = {
        {u"United States",
         {{u"First Name", u"Ann"}, {u"Last Name", u"Lee"}, {u"Home Phone", u"5551234567"},
          {u"Date Of Birth", u"07041990"}, {u"Address Line 1", u"123 Main St"}, {u"Email", u"ann@example.com"},
          {u"Card Expires", u"092031"}},
         {{u"Name", u"Ann Lee"}, {u"Full Name", u"Ann Lee"}, {u"Home Phone Area", u"555"},
          {u"Home Phone Number", u"1234567"}, {u"Birth Month", u"07"}, {u"Birth Day", u"04"},
          {u"Birth Year", u"1990"}, {u"Birth YY", u"90"}, {u"House Number", u"123"},
          {u"Street Name", u"Main St"}, {u"Email Domain", u"example.com"}, {u"Email UserID", u"ann"},
          {u"Card Expires Month", u"09"}, {u"Card Expires YY", u"31"}, {u"Card Expires MM YY", u"09/31"}}},
        {u"Germany",
         {{u"Address Line 1", u"Hauptstr. 5"}, {u"Date Of Birth", u"04071990"}},
         {{u"House Number", u"5"}, {u"Street Name", u"Hauptstr."}, {u"Birth Month", u"07"}, {u"Birth Day", u"04"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Utf8(c.country));
        CIdentity identity = Built(c.country);
        // All values are entered before the first one is read, since a computed field can draw on
        // several of them, as Name does on First Name and Last Name.
        for (const auto& v : c.typed) {
            CIdentityField* field = Field(identity, v.field);
            ASSERT_NE(field, nullptr) << Utf8(v.field);
            field->SetFieldValue(CStringW(), v.value, false);
        }
        for (const auto& v : c.computed) {
            CIdentityField* field = Field(identity, v.field);
            ASSERT_NE(field, nullptr) << Utf8(v.field);
            // The field set is passed in because a formula names other fields, whose values have
            // to be looked up there.
            EXPECT_EQ(field->GetValue(identity.m_FieldSet, CStringW()), v.value) << Utf8(v.field);
        }
    }
}

// ---- custom captions ------------------------------------------------------------------------

TEST_F(FFTemplate, CustomCaptionConflictsWithFilledStandardFields)
{
    CIdentity identity = Built(u"United States");
    // Conflicts are found through the identity's list of rules, so those that apply to it are
    // gathered first. The list holds pointers into the static template, which stays loaded for the
    // whole run.
    for (POSITION pos = Template().m_lsAllRules.GetHeadPosition(); pos;) {
        const CFieldNameRules& rules = Template().m_lsAllRules.GetNext(pos);
        if (QvBitsApply(rules.m_Key.m_Bits, identity.GetRequiredBits(false)))
            identity.m_lsFormFillerRules.AddTail(&rules);
    }
    const struct Value { const char16_t* field; const char16_t* value; } typed[] = {
        {u"First Name", u"Ann"}, {u"Company", u"Acme"}, {u"City", u"Springfield"},
    };
    for (const auto& v : typed)
        Field(identity, v.field)->SetFieldValue(CStringW(), v.value, false);

    struct Case { const char* caption; bool noConflicts; const char16_t* conflicts; };
    // The leading equals sign asks for an exact match, so =firstname conflicts with First Name
    // alone. Town shows that the result names the field whose rule matched and not the caption
    // that was asked about.
    const Case cases[] = {
        {"Favourite colour", true, u""},
        // Rules are compared by their words run together: the rules of the
        // computed "First Name Middle" hold "first name" too.
        {"First Name", false, u"First Name, First Name Middle"},
        {"=firstname", false, u"First Name"},
        {"Town", false, u"City"},
        {"Passport Number", true, u""}, // not filled
        {"?!", true, u""},        // no words at all
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        // The string starts with other text, so the cases with no conflicts also prove that the
        // call replaces what was in it.
        CStringW conflicts = u"stale";
        EXPECT_EQ(identity.CustomHasNoConflicts(CMatchStringData(Wide(c.caption)), conflicts), c.noConflicts);
        EXPECT_EQ(conflicts, c.conflicts);
    }

    // "name" is part of the rules of many filled fields: five are named.
    const Value more[] = {{u"Last Name", u"Lee"}, {u"Middle Name", u"B"}, {u"Bank Name", u"First Bank"},
                          {u"User ID", u"ann"}, {u"CardHolder Name", u"Ann Lee"}};
    // These values come on top of the three entered above, which gives more conflicting fields
    // than the message names.
    for (const auto& v : more)
        Field(identity, v.field)->SetFieldValue(CStringW(), v.value, false);
    CStringW conflicts;
    EXPECT_FALSE(identity.CustomHasNoConflicts(CMatchStringData(CStringW(u"name")), conflicts));
    EXPECT_EQ(conflicts.Right(3), u"...");
    // Five names have four commas between them, and the closing dots follow without another comma,
    // so the count shows that exactly five are named.
    int commas = 0;
    for (int i = 0; i < conflicts.GetLength(); ++i)
        commas += conflicts[i] == u',';
    EXPECT_EQ(commas, 4) << kvtest::Printable(conflicts);
}

TEST(FFTemplateLocalize, UnknownKeysGiveTheDefault)
{
    // Starts as true, so the check below shows that the call itself sets it to false. The second
    // call passes null, as a caller may who does not need to know.
    bool found = true;
    EXPECT_EQ(QvStringIdToLocalizedCallback(u"ignored", u"Credit Card", u"No Such Text Here", &found),
              u"No Such Text Here");
    EXPECT_FALSE(found);
    EXPECT_EQ(QvStringIdToLocalizedCallback(CStringW(), CStringW(), u"Other Unknown", nullptr), u"Other Unknown");
}

TEST(FFTemplateGenerator, RefusesTemplatesThatCannotWork)
{
    KV_REQUIRE_PEER(python, "python3");
    // Each case replaces one source file of a minimal template; the
    // generator must stop with the message rather than write a table.
    struct Case { const char* what; const char* file; const char* text; const char* message; };
    // Options list only the regions US and DE. A codepage line without in= covers both, so adding
    // one for DE gives that region two, while a single line for US leaves DE with none. Field A
    // for US,DE and again for DE is defined twice for DE. In the texts a doubled backslash is
    // needed, since the escape is meant for the Python source. The valid case replaces nothing and
    // shows that the minimal template itself builds.
    const Case cases[] = {
        {"valid", "", "", "ok"},
        {"region with two code pages", "fields.txt",
         "codepage 1252\\ncodepage 1250 in=DE\\ngroup P\\nfield A\\nsummary S\\ncustom C\\n", "code pages"},
        {"region without a code page", "fields.txt",
         "codepage 1252 in=US\\ngroup P\\nfield A\\nsummary S\\ncustom C\\n", "code pages"},
        {"field twice for one region", "fields.txt",
         "codepage 1252\\ngroup P\\nfield A in=US,DE\\nfield A in=DE\\nsummary S\\ncustom C\\n", "defined twice"},
        {"unknown region", "fields.txt", "codepage 1252\\ngroup P\\nfield A in=ZZ\\nsummary S\\ncustom C\\n",
         "unknown region"},
        {"exact rule of two strings", "rules.txt", "[A]\\n= a + b\\n", "never matches"},
        {"bad slot count", "fields.txt",
         "codepage 1252\\ngroup P\\nfield A sectional=\\\"@(0)\\\"\\nsummary S\\ncustom C\\n", "bad slot count"},
    };
    // One python run builds every case, each in a folder of its own, and
    // ends each case's answer with NUL.
    std::string list;
    // Each case becomes a Python tuple, with the file name in single quotes and the text in double
    // quotes, which is why quotes inside a text are escaped above.
    for (const auto& c : cases)
        list += "    ('" + std::string(c.file) + "', \"" + c.text + "\"),\n";
    // The generator's SystemExit is caught, so one refused template does not end the run and its
    // message becomes the answer. Any other exception is not caught and fails the check of the
    // exit status. The folder is new for each case, so no file is carried over to the next.
    const std::string script =
        GeneratorPrelude() +
        "import tempfile, os\n"
        "cases = [\n" + list + "]\n"
        "for file, text in cases:\n"
        "    files = {'options.txt': 'select R\\n    \"United States\" US\\n    Germany DE\\n',\n"
        "             'fields.txt': 'codepage 1252\\ngroup P\\nfield A\\nsummary S\\ncustom C\\n',\n"
        "             'rules.txt': '[A]\\na\\n'}\n"
        "    if file: files[file] = text\n"
        "    with tempfile.TemporaryDirectory() as d:\n"
        "        for name, content in files.items():\n"
        "            open(os.path.join(d, name), 'w').write(content)\n"
        "        try:\n"
        "            g.build(d, r'" + kvtest::SourceDir() + "/parser/FFBinaryStream.h')\n"
        "            print('ok', end='\\0')\n"
        "        except SystemExit as e:\n"
        "            print(e, end='\\0')\n";
    std::string output;
    ASSERT_EQ(kvtest::RunPython(script, "", output), 0);
    // Marks the start of the next answer. Answers stand in the order of the cases, and stepping
    // past each NUL keeps the two in line.
    size_t at = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t end = output.find('\0', at);
        // A missing NUL means that the script gave fewer answers than there are cases, so the test
        // ends here and prints the whole output.
        ASSERT_NE(end, std::string::npos) << output;
        const std::string answer = output.substr(at, end - at);
        at = end + 1;
        // The message only has to occur somewhere in the answer, so the generator may add details
        // around it.
        EXPECT_NE(answer.find(c.message), std::string::npos) << answer;
    }
}
