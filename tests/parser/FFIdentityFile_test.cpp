/*
 * Checks that an identity written out as file text comes back the same, and that text or states
 * which cannot round-trip are refused with a known error. Most tests build an identity, store it
 * through an in-memory writer, load the collected text into a fresh identity and compare the two
 * as sorted lists of strings. Loading has two steps, parsing the file and then decrypting it, and
 * a load can succeed while the values stay locked. The static options and the shared recognition
 * data are set up once per suite, before identities are built. The last two tests use real files
 * in a scratch directory, for what only a file system can show: permissions, untouched old files,
 * missing files and pipes.
 */
#include "FFIdentityFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "FFTemplate.h"
#include "QVParser.h"
#include "support/AssertCapture.h"
#include "support/FifoGuard.h"
#include "support/ScratchDir.h"
#include "support/ZotPrint.h"
#include "zot-stream.h"
#include "zot-textstream.h"

namespace {

// Only a label for text that lives in memory. It matters because parse errors quote it, as the
// expected messages in DamagedOrBadFilesFail show.
const char16_t kPath[] = u"/data/me.qvt";

// Stands in for a file on disk by appending all output to m_text. Its writes do not fail, so when
// a store through it returns false, the refusal came from the storing code.
class TextWriter : public CZotStringWriter
{
public:
    bool WriteString(const CStringW& text, CStringW&) override
    {
        m_text += text;
        return true;
    }
    bool WriteLine(const CStringW& text, CStringW& error) override { return WriteString(text + u"\n", error); }
    CStringW GetFilePath() const override { return kPath; }

    CStringW m_text;
};

// Comparisons and failure messages both use the converted std::string, so the tests can call
// find() and rfind() on it with plain literals.
std::string P(const CStringW& s) { return kvtest::Printable(s); }

/** Everything an identity file carries, one sorted line per item. */
std::vector<std::string> Snapshot(const CIdentity& identity)
{
    std::vector<std::string> lines;
    for (POSITION pos = identity.m_mapOptions.GetStartPosition(); pos;) {
        const auto* pair = identity.m_mapOptions.GetNext(pos);
        lines.push_back("option " + P(pair->m_key) + "=" + P(pair->m_value));
    }
    // Fields are reached through their groups, because the instance names belong to the group
    // record and each field only holds values keyed by those names.
    const CIdentityFieldSet& fs = identity.m_FieldSet;
    for (POSITION g = fs.m_lsStandardGroups.GetHeadPosition(); g;) {
        const CIdentityFieldSet::CStandardGroup& group = fs.m_lsStandardGroups.GetNext(g);
        const CIdentityFieldSet::CGroupInstances* instances = fs.GetGroupInstances(group.m_sName);
        if (!instances)
            continue;
        lines.push_back("default " + P(group.m_sName) + "=" + P(instances->m_sDefaultName));
        // Walks the instances registered in the group, not the values in the fields. A value
        // stored under an unregistered instance name would not appear here, which is why Set
        // registers the name too.
        for (POSITION i = instances->m_mapInstances.GetStartPosition(); i;) {
            const CStringW& instance = instances->m_mapInstances.GetNextKey(i);
            lines.push_back("instance " + P(group.m_sName) + "#" + P(instance));
            for (POSITION f = group.m_lsFields.GetHeadPosition(); f;) {
                CIdentityField* field = nullptr;
                // Computed fields derive their content and take no stored values, so they would
                // add nothing that the file carries.
                if (!fs.LookupStandard(group.m_lsFields.GetNext(f), field) || field->IsComputed())
                    continue;
                const CIdentityField::CFieldValue* value = field->GetFieldValue(instance);
                // An empty value is treated like a missing one, so two identities that differ only
                // in that respect give equal snapshots.
                if (value && !value->m_sValue.IsEmpty())
                    lines.push_back("value " + P(group.m_sName) + "#" + P(instance) + "#" + P(field->m_sName) + "=" +
                                    P(value->m_sValue));
            }
        }
    }
    // The lines carry no index, so after sorting a different order of the custom fields is not
    // seen as a difference. Caption, match strings, type and value are compared.
    for (size_t i = 0; i < fs.m_aCustomFields.GetCount(); ++i) {
        const CFieldFormat& format = fs.m_aCustomFields[i].m_Format;
        lines.push_back("custom " + P(format.m_Caption.GetStringRepresentation()) + "|" +
                        P(format.GetMatchesString()) + "|" + std::to_string(format.m_VType) + "|" +
                        P(fs.GetCustomFieldValue(i)));
    }
    for (POSITION pos = fs.m_lsUserDefNames.GetHeadPosition(); pos;)
        lines.push_back("userdef " + P(fs.m_lsUserDefNames.GetNext(pos)));
    // Maps give their entries in hash order, which may differ between two equal identities.
    // Sorting makes the vectors comparable with ==.
    std::sort(lines.begin(), lines.end());
    return lines;
}

/** The lines of a values text, sorted (maps iterate in hash order). */
std::vector<std::string> SortedLines(const CStringW& text)
{
    std::vector<std::string> lines;
    std::string all = P(text);
    size_t start = 0;
    // Splits at the CR LF pair only. For "a\r\nb" the pair is found at 1, "a" is stored and start
    // moves to 3; the next search fails and leaves "b" to the check below.
    for (size_t end; (end = all.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(all.substr(start, end - start));
    // Keeps a last line that has no line end. Text that ends in CR LF leaves start equal to the
    // size, so no empty entry is added.
    if (start < all.size())
        lines.push_back(all.substr(start));
    std::sort(lines.begin(), lines.end());
    return lines;
}

class FFIdentityFile : public ::testing::Test
{
protected:
    // Neither call takes an identity: they prepare state that all identities share, so once per
    // suite is enough. A failure is fatal here because the tests build on both.
    static void SetUpTestSuite()
    {
        CStringW error;
        ASSERT_TRUE(QvLoadStaticOptions(error)) << P(error);
        ASSERT_TRUE(CIdentity::InitIntellect(error)) << P(error);
    }

    // Sets the country before InitIdentityStruct, since the field layouts are chosen by country
    // when the structure is built. The check is EXPECT because ASSERT returns without a value and
    // cannot be used in a function that returns an identity.
    static CIdentity Built(const char16_t* country = u"United States")
    {
        CIdentity identity;
        identity.SetCountry(country);
        CStringW error;
        EXPECT_TRUE(identity.InitIdentityStruct(error)) << P(error);
        return identity;
    }

    // Writes a value under an instance name, the empty name being the unnamed instance. An unknown
    // field is a fatal failure of this helper only; the calling test goes on.
    static void Set(CIdentity& identity, const char16_t* field, const CStringW& value, const CStringW& instance = u"")
    {
        CIdentityField* f = nullptr;
        ASSERT_TRUE(identity.m_FieldSet.LookupStandard(field, f)) << P(CStringW(field));
        f->SetFieldValue(instance, value, false);
        // Registers the instance with its group if it is not there yet. Without this the field
        // would hold the value, but code that walks the group's instances, such as Snapshot, would
        // pass it by.
        if (CIdentityFieldSet::CGroupInstances* record = identity.m_FieldSet.GetGroupInstances(f->m_sGroupName))
            if (!record->m_mapInstances.Lookup(instance))
                record->m_mapInstances.SetAt(instance, 0);
    }

    // Returns distinct marker texts for an unknown field and for a field with no entry under the
    // instance, so that a test can tell both from a value that is present but empty.
    static CStringW Value(CIdentity& identity, const char16_t* field, const CStringW& instance = u"")
    {
        CIdentityField* f = nullptr;
        if (!identity.m_FieldSet.LookupStandard(field, f))
            return u"<no field>";
        const CIdentityField::CFieldValue* v = f->GetFieldValue(instance);
        return v ? v->m_sValue : CStringW(u"<no value>");
    }

    /** An identity with a value of every kind, named instances, custom
     *  fields and a user-defined value name. */
    static CIdentity Full()
    {
        CIdentity identity = Built();
        identity.SetOptionValue(u"Note", u"say \"hi\" $5");
        identity.SetPhonePrefixMode(CIdentity::phonePrefixNational);
        Set(identity, u"First Name", u"Ann");
        // Holds the characters that have a special form in the values text: quotes, $, % and
        // backslashes are written doubled there, so each must come back single.
        Set(identity, u"Last Name", u"O\"Hara $5 %x% \\back\\");
        // Line breaks cannot stand raw inside a quoted value, where they end the statement with a
        // syntax error, so this value has to travel in escaped form.
        Set(identity, u"Bank Address", u"line 1\r\nline 2\r\n\"3\"");
        Set(identity, u"Sex", u"Female");
        Set(identity, u"State Or Province", u"WA");
        Set(identity, u"Home Phone", u"5551234567");
        Set(identity, u"Zip Or PostCode", u"123456789");
        Set(identity, u"City", u"Paris", u"Work place");
        Set(identity, u"City", u"Rome", u"2nd-home_x");
        // Characters outside ASCII in both the value and the instance name, which the round trip
        // must bring back although the stored file itself has to be pure ASCII.
        Set(identity, u"City", u"Z\u00FCrich", u"\u00DCber 2");
        EXPECT_EQ(identity.m_FieldSet.SetDefaultInstanceName(u"Location", u"Home \"base\""),
                  CIdentityFieldSet::retOK);
        // The value contains a backslash followed by the letter n, two characters and not a line
        // break, and must not turn into one on reading.
        identity.m_FieldSet.AddCustom(u"Pet name", u"pet; animal", u"Rex\\nFido", true);
        // The caption starts with an equals sign, as option statements do, and the match string is
        // empty, so the reader must still recognize this as a custom field.
        identity.m_FieldSet.AddCustom(u"=Locker", u"", u"12 $$", false);
        identity.m_FieldSet.m_lsUserDefNames.AddTail(u"Legacy_-UserDef-_ x");
        return identity;
    }

    // Sets up all that an encrypted store needs. Leaving out the password makes the store fail,
    // which the end of KeepingTheSecretBlock relies on.
    static void Protect(CIdentity& identity, int cipher, int scheme, const CStringW& password)
    {
        identity.SetEncrypted(true);
        identity.SetCipherType(cipher, scheme);
        identity.SetPassword(password);
    }

    // Stores into a string. With keep set, the encrypted block from the last load may be written
    // again instead of encrypting anew. On failure, file receives whatever had been written up to
    // then.
    static bool Store(const CIdentity& identity, bool keep, CStringW& file, CStringW& error)
    {
        TextWriter writer;
        const bool ok = identity.StoreIdentity(writer, keep, error);
        file = writer.m_text;
        return ok;
    }

    // Parses the text and, only if that worked, decrypts it. True does not mean that the values
    // are open: an empty or wrong password for an encrypted file also gives true, and only
    // m_bDecryptedOK tells the cases apart.
    static bool LoadFrom(const CStringW& file, CIdentity& identity, const CStringW& password, CStringW& error,
                         const CStringW& master = CStringW())
    {
        CQVParserStringBuffer in(file, kPath);
        return identity.Load(in, false, kPath, error) &&
               identity.Decrypt(true, password, CStringW(), master, kPath, error);
    }
};

TEST_F(FFIdentityFile, EveryProtectionRoundTrips)
{
    struct Case
    {
        int cipher; // -1: unprotected
        int scheme;
        const char16_t* password;
        const char16_t* marker;
    };
    // Ciphers 3 and 5 share one marker, so the first line of a file does not by itself name the
    // cipher.
    const Case cases[] = {
        {-1, 0, u"", u"@PROTECTED@"},
        {0, 0, u"des pw", u"+PROTECTED-11+"},
        {2, 0, u"3des pw", u"+PROTECTED-13+"},
        {3, 0, u"aes pw", u"+PROTECTED-2+"},
        {5, 1, u"employee\\boss", u"+PROTECTED-2+"},
    };
    const CIdentity original = Full();
    // Taken once before any protection is applied. Snapshot does not list the protection settings,
    // so the same expected lines hold for each case.
    const std::vector<std::string> expected = Snapshot(original);
    CStringW originalText;
    CStringW error;
    ASSERT_TRUE(original.StoreValuesToString(originalText, false, error)) << P(error);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cipher);
        // A fresh copy per case keeps the cipher and password of one case out of the next.
        CIdentity identity = original;
        if (c.cipher >= 0)
            Protect(identity, c.cipher, c.scheme, c.password);
        CStringW file;
        ASSERT_TRUE(Store(identity, false, file, error)) << P(error);
        // The marker must be the whole first line, hence the two extra characters for CR LF: for
        // "@PROTECTED@", 11 characters long, the first 13 are compared.
        EXPECT_EQ(file.Left(int(std::char_traits<char16_t>::length(c.marker)) + 2), CStringW(c.marker) + u"\r\n");
        for (int i = 0; i < file.GetLength(); ++i)
            ASSERT_TRUE(file[i] < 0x80) << i;

        CIdentity loaded;
        ASSERT_TRUE(LoadFrom(file, loaded, c.password, error)) << P(error);
        EXPECT_TRUE(loaded.HasFieldNames());
        // The flag is also 1 for the unprotected file, where there was nothing to decrypt. It
        // means that the values are available.
        EXPECT_EQ(loaded.m_bDecryptedOK, 1);
        EXPECT_EQ(loaded.m_bEncrypted, c.cipher >= 0 ? 1 : 0);
        EXPECT_EQ(Snapshot(loaded), expected);
        CStringW again;
        ASSERT_TRUE(loaded.StoreValuesToString(again, false, error)) << P(error);
        // Compares the written text as well, since it holds details that Snapshot leaves out, such
        // as the match strings of the standard fields.
        EXPECT_EQ(SortedLines(again), SortedLines(originalText));
    }
}

TEST_F(FFIdentityFile, ValuesTextStatements)
{
    CIdentity identity = Built();
    identity.m_mapOptions.RemoveAll();
    identity.SetOptionValue(u"Use for Form Filling", u"+");
    Set(identity, u"First Name", u"A\"b");
    Set(identity, u"City", u"Paris", u"Work");
    identity.m_FieldSet.AddCustom(u"Pet", u"pet", u"Rex", true);
    identity.m_FieldSet.m_lsUserDefNames.AddTail(u"Old_-UserDef-_");
    CStringW text;
    CStringW error;
    ASSERT_TRUE(identity.StoreValuesToString(text, false, error)) << P(error);
    const std::string s = P(text);
    // A standard field puts its value before the match strings, while a custom field puts the
    // match strings first and the value after them. A quote inside a value is doubled, so A"b is
    // written as "A""b", and the caption given as Pet comes out as pet.
    const char* present[] = {
        "=OPTION= \"Use for Form Filling\" = \"+\";\r\n",
        "Location## = \"Main\";\r\n",
        "First Name = \"A\"\"b\" : \"first name; given name; forename; first; @fname; @firstname\";\r\n",
        "Old_-UserDef-_ = \"\";\r\n",
        "Location#Work#City = \"Paris\" : \"city; town; locality\";\r\n",
        "\"pet\" : \"pet\" = \"Rex\" MULTILINE;\r\n",
    };
    for (const char* line : present) {
        SCOPED_TRACE(line);
        EXPECT_NE(s.find(line), std::string::npos) << s;
    }
    // The unnamed instances and user-defined names come before the named
    // instances, the custom fields last.
    EXPECT_LT(s.find("Old_-UserDef-_"), s.find("Location#Work#"));
    // The loop above has already shown that these texts are present. That matters because find()
    // returns npos, the largest value, for a missing text, which would pass as coming later.
    EXPECT_LT(s.find("Location#Work#"), s.find("\"pet\""));
    // Computed fields without match strings are not written.
    EXPECT_EQ(s.find("First Name Middle ="), std::string::npos);
}

TEST_F(FFIdentityFile, HeaderBlockHoldsStructureWithoutValues)
{
    CIdentity original = Full();
    Protect(original, 3, 0, u"pw");
    CStringW header;
    CStringW error;
    // The second argument asks for the header form: options, default names, instances and custom
    // fields, but with the values emptied. This part can be read without the password, so no value
    // may appear in it.
    ASSERT_TRUE(original.StoreValuesToString(header, true, error)) << P(error);
    const std::string s = P(header);
    EXPECT_EQ(s.find("Ann"), std::string::npos);
    EXPECT_EQ(s.find("Paris"), std::string::npos);
    EXPECT_EQ(s.find("Rex"), std::string::npos);
    EXPECT_EQ(s.find("Legacy_-UserDef-_"), std::string::npos);
    EXPECT_NE(s.find("Location## = \"Home \"\"base\"\"\";"), std::string::npos);
    EXPECT_NE(s.find("\"pet name\" : \"pet; animal\" = \"\" MULTILINE;"), std::string::npos);
    EXPECT_NE(s.find("=OPTION= \"Note\" = \"say \"\"hi\"\" $5\";"), std::string::npos);
    // One statement, with the empty value, per named instance.
    size_t work = 0;
    // Restarts one character after each match, so every occurrence is counted. "Work place" has a
    // value for City alone, and the header must name the instance once, not once per field of the
    // group.
    for (size_t at = 0; (at = s.find("Location#Work place#", at)) != std::string::npos; ++at)
        ++work;
    EXPECT_EQ(work, 1u);

    // Opened without the password: the names, not the values.
    CStringW file;
    ASSERT_TRUE(Store(original, false, file, error)) << P(error);
    // No password and a wrong one must behave alike: the load succeeds, the structure is there and
    // the values are not.
    for (const char16_t* password : {u"", u"wrong"}) {
        SCOPED_TRACE(P(CStringW(password)));
        CIdentity loaded;
        ASSERT_TRUE(LoadFrom(file, loaded, password, error)) << P(error);
        EXPECT_EQ(loaded.m_bDecryptedOK, 0);
        // A password that did not open the file is not kept, so a later store cannot encrypt with
        // it by mistake.
        EXPECT_TRUE(loaded.GetPassword().IsEmpty());
        EXPECT_TRUE(loaded.HasFieldNames());
        EXPECT_EQ(Value(loaded, u"First Name"), CStringW(u"<no value>"));
        EXPECT_EQ(loaded.GetOptionValue(u"Note"), CStringW(u"say \"hi\" $5"));
        const CIdentityFieldSet::CGroupInstances* location = loaded.m_FieldSet.GetGroupInstances(u"Location");
        ASSERT_NE(location, nullptr);
        EXPECT_NE(location->m_mapInstances.Lookup(u"Work place"), nullptr);
        EXPECT_EQ(location->m_sDefaultName, CStringW(u"Home \"base\""));
        // Fatal on a mismatch, because the next line reads the custom field at index 0.
        ASSERT_EQ(loaded.m_FieldSet.m_aCustomFields.GetCount(), 2u);
        EXPECT_TRUE(loaded.m_FieldSet.GetCustomFieldValue(0).IsEmpty());
    }
}

TEST_F(FFIdentityFile, KeepingTheSecretBlock)
{
    CIdentity original = Full();
    Protect(original, 3, 0, u"pw");
    CStringW file;
    CStringW error;
    ASSERT_TRUE(Store(original, false, file, error)) << P(error);

    // Not decrypted: the same block is written again behind a new header.
    CIdentity locked;
    ASSERT_TRUE(LoadFrom(file, locked, u"", error)) << P(error);
    CStringW kept;
    // The identity has no password here, so keeping the block is the only way to store it. The
    // test then shows both that the block is unchanged and that the real password still opens it.
    ASSERT_TRUE(Store(locked, true, kept, error)) << P(error);
    CIdentity reread;
    ASSERT_TRUE(LoadFrom(kept, reread, u"", error)) << P(error);
    EXPECT_EQ(reread.m_sEncryptedText, locked.m_sEncryptedText);
    CIdentity opened;
    ASSERT_TRUE(LoadFrom(kept, opened, u"pw", error)) << P(error);
    EXPECT_EQ(Snapshot(opened), Snapshot(original));

    // Decrypted and changed: keeping the old block would lose the change.
    Set(opened, u"First Name", u"Changed");
    CStringW changed;
    // Asks to keep the block, yet the change must reach the file: the identity is decrypted and
    // has its password, so a new block can be encrypted.
    ASSERT_TRUE(Store(opened, true, changed, error)) << P(error);
    CIdentity after;
    ASSERT_TRUE(LoadFrom(changed, after, u"pw", error)) << P(error);
    EXPECT_EQ(Value(after, u"First Name"), CStringW(u"Changed"));

    // Opened for execution only and changed: nothing may encrypt the change,
    // so the store fails instead of writing the old block.
    CIdentity readOnly;
    ASSERT_TRUE(LoadFrom(changed, readOnly, u"pw", error)) << P(error);
    // Set after the load, so the values are open but the identity counts as read-only when it is
    // stored.
    readOnly.m_bReadOnly = 1;
    Set(readOnly, u"First Name", u"Lost?");
    {
        kvtest::AssertCapture capture;
        CStringW refused;
        EXPECT_FALSE(Store(readOnly, true, refused, error));
        EXPECT_GE(error.Find(u"values changed"), 0) << P(error);
    }

    // Nothing to keep and no password to encrypt with.
    CIdentity empty = Full();
    // Encryption is switched on without a password, and the identity was never loaded, so it has
    // no earlier block either.
    empty.SetEncrypted(true);
    empty.SetCipherType(3, 0);
    kvtest::AssertCapture capture;
    EXPECT_FALSE(Store(empty, false, changed, error));
    EXPECT_EQ(error, CStringW(u"Cannot encrypt a file: the item password is empty"));
    // Asking to keep the block does not help when there is none: the store still fails instead of
    // writing the values unprotected.
    EXPECT_FALSE(Store(empty, true, changed, error));
}

TEST_F(FFIdentityFile, NamesThatCannotReadBackAreRefused)
{
    struct Case
    {
        const char16_t* instance;
        const char16_t* defaultName;
        const char16_t* optionValue;
        bool stored;
    };
    // A leading blank, a hyphen, an underscore and letters outside ASCII are fine in an instance
    // name. An apostrophe, a number sign, a double blank, a tab or a final period is not. Default
    // names and option values may contain quotes, but no line breaks.
    const Case cases[] = {
        {u"Work place", u"Main", u"x", true},
        {u" lead", u"Main", u"x", true},
        {u"\u00DCber-2_b", u"Say \"so\" $%\\", u"a \"b\" c", true},
        {u"Mom's", u"Main", u"x", false},
        {u"a#b", u"Main", u"x", false},
        {u"two  blanks", u"Main", u"x", false},
        {u"tab\tx", u"Main", u"x", false},
        {u"end.", u"Main", u"x", false},
        {u"Work", u"line\r\nbreak", u"x", false},
        {u"Work", u"Main", u"line\nbreak", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(P(CStringW(c.instance)) + " / " + P(CStringW(c.defaultName)) + " / " +
                     P(CStringW(c.optionValue)));
        // In the rows with a line break the instance name itself is valid and the store fails for
        // another reason. The name check must therefore say yes there, although stored is false.
        const bool lineBreak = CStringW(c.defaultName).FindOneOf(u"\r\n") >= 0 ||
                               CStringW(c.optionValue).FindOneOf(u"\r\n") >= 0;
        EXPECT_EQ(QvIsStorableInstanceName(c.instance), c.stored || lineBreak);
        CIdentity identity = Built();
        Set(identity, u"City", u"Oslo", c.instance);
        // Written straight into the group record, so that the check under test is the one made by
        // the store. Rows with "Main" keep the default that the built structure already has.
        if (CStringW(c.defaultName) != u"Main")
            identity.m_FieldSet.GetGroupInstances(u"Location")->m_sDefaultName = c.defaultName;
        identity.SetOptionValue(u"Extra", c.optionValue);
        CStringW file;
        CStringW error;
        ASSERT_EQ(Store(identity, false, file, error), c.stored) << P(error);
        if (!c.stored) {
            // rfind with position 0 can only match at the start, so this tests for a prefix and
            // leaves the rest of the message open.
            EXPECT_EQ(P(error).rfind("Cannot store the identity: ", 0), 0u) << P(error);
            continue;
        }
        CIdentity loaded;
        ASSERT_TRUE(LoadFrom(file, loaded, u"", error)) << P(error);
        EXPECT_EQ(Snapshot(loaded), Snapshot(identity));
    }
}

TEST_F(FFIdentityFile, ReadingValueLines)
{
    struct Case
    {
        const char16_t* country;
        const char16_t* text;
        const char16_t* field;
        const char16_t* instance;
        const char16_t* value;
    };
    const Case cases[] = {
        // Australia's "WA" is Western Australia, not Washington.
        {u"Australia", u"State Or Province = \"WA\";\r\n", u"State Or Province", u"", u"Western Australia"},
        {u"Australia", u"Location#Work#State Or Province = \"Washington\";\r\n", u"State Or Province", u"Work",
         u"Western Australia"},
        {u"United States", u"State Or Province = \"WA\";\r\n", u"State Or Province", u"", u"WA"},
        // The group prefix must name the field's own group.
        {u"United States", u"Person#Work#City = \"x\";\r\n", u"City", u"Work", u"<no value>"},
        // Script form: "\n" is a line break, doubled characters single.
        {u"United States", u"Last Name = \"a\\nb $$ %% \\\\ \"\"q\"\"\";\r\n", u"Last Name", u"",
         u"a\r\nb $ % \\ \"q\""},
        // Computed fields take no values.
        {u"United States", u"Name = \"x\";\r\n", u"Name", u"", u"<no value>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(P(CStringW(c.text)));
        CIdentity identity;
        // The region option comes first because the fields are built when the first field
        // statement is read. Only an option read before that decides how "WA" is understood.
        CStringW text = u"=OPTION= \"World Regions\" = \"";
        text += c.country;
        text += u"\";\r\n";
        text += c.text;
        CStringW file;
        TextWriter writer;
        CStringW error;
        // Wraps the statements as a complete file, so they are read by the same load path as a
        // stored identity.
        ASSERT_TRUE(QvWriteGarbledFile(QV_MARKER_GARBLED, text, writer, false, CStringW(), error));
        ASSERT_TRUE(LoadFrom(writer.m_text, identity, u"", error)) << P(error);
        EXPECT_EQ(Value(identity, c.field, c.instance), CStringW(c.value));
    }
}

// Calls AddStandardFieldValue directly on a hand-made field set. The rows share that set and run
// in order, so later rows depend on the values left by earlier ones.
TEST(FFIdentityFileValueLine, BirthDayAndHomePhone)
{
    // A field set of plain fields (the built-in template computes these).
    CIdentityFieldSet fs;
    for (const char16_t* name : {u"Birth Day", u"Home Phone", u"Phone"}) {
        CIdentityField field;
        field.m_sName = name;
        field.m_sGroupName = u"Person";
        POSITION pos = fs.m_lsStandardFields.AddTail(field);
        // The map points at the element inside the list, so the field is added to the list first
        // and the list must outlive the map's use.
        fs.m_mapStandard.SetAt(name, &fs.m_lsStandardFields.GetAt(pos));
    }
    // Indexing the map creates an empty record for the group. The checks below dereference that
    // record without testing for null.
    fs.m_mapGroupInstances[u"Person"];
    struct Case
    {
        const char16_t* name;
        const char16_t* value;
        const char16_t* field;
        const char16_t* instance;
        const char16_t* expected;
    };
    // A day of one digit is padded, so 7 becomes 07. Home Phone, in any letter case, fills Phone
    // only while that instance has no phone: Work takes 555 and then ignores 666, and the unnamed
    // instance keeps 111 when 222 arrives. A name ending in ## sets the group's default instance
    // name.
    const Case cases[] = {
        {u"Birth Day", u"7", u"Birth Day", u"", u"07"},
        {u"Birth Day", u"17", u"Birth Day", u"", u"17"},
        {u"Person#Work#Home Phone", u"555", u"Phone", u"Work", u"555"},
        {u"Person#Work#home phone", u"666", u"Phone", u"Work", u"555"},
        {u"Phone", u"111", u"Phone", u"", u"111"},
        {u"Home Phone", u"222", u"Phone", u"", u"111"},
        {u"Person##", u"Primary", nullptr, nullptr, u"Primary"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(P(CStringW(c.name)));
        fs.AddStandardFieldValue(c.name, c.value);
        if (!c.field) {
            EXPECT_EQ(fs.GetGroupInstances(u"Person")->m_sDefaultName, CStringW(c.expected));
            continue;
        }
        CIdentityField* field = nullptr;
        ASSERT_TRUE(fs.LookupStandard(c.field, field));
        const CIdentityField::CFieldValue* value = field->GetFieldValue(c.instance);
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->m_sValue, CStringW(c.expected));
    }
    // Adding a value for Work must also have registered the instance with the group, without a
    // separate call.
    EXPECT_NE(fs.GetGroupInstances(u"Person")->m_mapInstances.Lookup(u"Work"), nullptr);
}

// The first field statement fixes the layouts. An option that follows it still changes the
// reported country, but the postal code keeps a first section of 5 characters; with the option in
// front, the section has 3 as for Canada.
TEST_F(FFIdentityFile, LateOptionsDoNotChangeTheFields)
{
    CIdentity identity;
    CStringW error;
    ASSERT_TRUE(identity.ParseIdentity(u"First Name = \"A\";\r\n=OPTION= \"World Regions\" = \"Canada\";\r\n", kPath,
                                       error))
        << P(error);
    EXPECT_EQ(identity.GetCountry(), CStringW(u"Canada"));
    CIdentityField* zip = nullptr;
    ASSERT_TRUE(identity.m_FieldSet.LookupStandard(u"Zip Or PostCode", zip));
    // The United States layout, the first region's, not Canada's.
    ASSERT_FALSE(zip->m_Format.m_SectionSpec.m_lsSections.IsEmpty());
    EXPECT_EQ(zip->m_Format.m_SectionSpec.m_lsSections.GetHead().m_nCount, 5);

    CIdentity leading;
    ASSERT_TRUE(leading.ParseIdentity(u"=OPTION= \"World Regions\" = \"Canada\";\r\nFirst Name = \"A\";\r\n", kPath,
                                      error))
        << P(error);
    ASSERT_TRUE(leading.m_FieldSet.LookupStandard(u"Zip Or PostCode", zip));
    EXPECT_EQ(zip->m_Format.m_SectionSpec.m_lsSections.GetHead().m_nCount, 3);
    EXPECT_EQ(Value(leading, u"First Name"), CStringW(u"A"));
}

TEST_F(FFIdentityFile, DamagedOrBadFilesFail)
{
    struct Case
    {
        const char16_t* values;
        const char* error;
    };
    const Case cases[] = {
        {u"First Name = \"A\";", "Damaged item file /data/me.qvt: the values end early"},
        {u"1bad = \"A\";\r\n", "/data/me.qvt(line 3): syntax error: t=6 v=1bad"},
        {u"First Name = \"A\";\r\nFirst Name = \"B\r\n", "/data/me.qvt(line 4): syntax error: t=1 v=B"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        TextWriter writer;
        CStringW error;
        ASSERT_TRUE(QvWriteGarbledFile(QV_MARKER_GARBLED, c.values, writer, false, CStringW(), error));
        CIdentity identity;
        kvtest::AssertCapture capture;
        EXPECT_FALSE(LoadFrom(writer.m_text, identity, u"", error));
        EXPECT_EQ(P(error), c.error);
    }
}

class FFIdentityFileOnDisk : public kvtest::ScratchDirTest
{
protected:
    static void SetUpTestSuite()
    {
        CStringW error;
        ASSERT_TRUE(QvLoadStaticOptions(error)) << P(error);
        ASSERT_TRUE(CIdentity::InitIntellect(error)) << P(error);
    }
};

// Stores by path, checks the file's mode and content, and then shows that a refused store does not
// touch what is on disk.
TEST_F(FFIdentityFileOnDisk, StoreReplacesTheFileWhole)
{
    CIdentity identity;
    identity.SetCountry(u"United States");
    CStringW error;
    ASSERT_TRUE(identity.InitIdentityStruct(error)) << P(error);
    CIdentityField* first = nullptr;
    ASSERT_TRUE(identity.m_FieldSet.LookupStandard(u"First Name", first));
    first->SetFieldValue(CStringW(), u"Ann", false);
    identity.SetEncrypted(true);
    identity.SetCipherType(3, 0);
    identity.SetPassword(u"pw");

    const CStringW path = WPath("me.qvt");
    ASSERT_TRUE(identity.StoreIdentity(path, false, error)) << P(error);
    struct stat st {};
    ASSERT_EQ(::stat(Path("me.qvt").c_str(), &st), 0);
    // Read and write for the owner and nothing for anyone else.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    CIdentity loaded;
    // This overload reads and decrypts in one call, unlike the two steps in LoadFrom.
    ASSERT_TRUE(loaded.Load(path, true, u"pw", CStringW(), CStringW(), error)) << P(error);
    EXPECT_EQ(loaded.m_bDecryptedOK, 1);
    EXPECT_EQ(Snapshot(loaded), Snapshot(identity));

    // A refused store leaves the stored file as it was.
    std::ifstream before(Path("me.qvt"), std::ios::binary);
    // The extra parentheses around the first iterator are needed: without them the line would
    // declare a function instead of a string.
    const std::string old((std::istreambuf_iterator<char>(before)), std::istreambuf_iterator<char>());
    // An apostrophe is not allowed in an instance name. The name alone is enough to refuse the
    // store, even though no field has a value under it.
    identity.m_FieldSet.GetGroupInstances(u"Location")->m_mapInstances.SetAt(u"bad'name", 0);
    EXPECT_FALSE(identity.StoreIdentity(path, false, error));
    std::ifstream after(Path("me.qvt"), std::ios::binary);
    const std::string now((std::istreambuf_iterator<char>(after)), std::istreambuf_iterator<char>());
    EXPECT_EQ(now, old);

    // A missing file fails the load with the system's text.
    CIdentity missing;
    EXPECT_FALSE(missing.Load(WPath("none.qvt"), true, u"", CStringW(), CStringW(), error));
    EXPECT_FALSE(error.IsEmpty());
}

// Opening a pipe for reading normally blocks until a writer appears, and none does here. The load
// must notice that the path is not a regular file and fail with that reason instead of waiting.
TEST_F(FFIdentityFileOnDisk, APipeInTheFilesPlaceFailsTheLoadAtOnce)
{
    ASSERT_EQ(::mkfifo(Path("pipe.qvt").c_str(), 0600), 0);
    CIdentity identity;
    CStringW error;
    EXPECT_FALSE(kvtest::ReadWithoutWaitingOnFifo(Path("pipe.qvt"), [&] {
        return identity.Load(WPath("pipe.qvt"), true, u"", CStringW(), CStringW(), error);
    }));
    EXPECT_EQ(error, u"Can not open file '" + WPath("pipe.qvt") + u"'\nReason: not a regular file");
}

} // namespace
