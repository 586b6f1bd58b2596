/*
 * Checks how a CPasscard login is turned into text and files and read back, from single escapes up
 * to whole protected items. One shared login, built by MakeFullLogin and mirrored in kFullFields,
 * runs through the larger tests: it is stored, compared with fixture bytes or loaded again, and
 * checked by ExpectFields, ExpectFullSpecials and ExpectFullFrames. Those helpers, the fixtures
 * and the builder describe the same data and have to change together. Later tests cut, damage or
 * lock files, to prove that a load reports the problem or leaves the login protected and that a
 * refused store leaves the old file as it was.
 */
#include "FFSettingsFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "BinFile.h"
#include "support/AssertCapture.h"
#include "support/FifoGuard.h"
#include "support/Peer.h"
#include "support/ScratchDir.h"
#include "support/ZotPrint.h"
#include "zot-path.h"
#include "zot-string-util.h"

namespace {

// Collects what is written, as the 8-bit file would hold it.
class StringWriter : public CZotStringWriter
{
public:
    // With m_nFailAfter negative the first test stops the condition, so calls are not even
    // counted. With 2, the calls that see m_nCalls 0 and 1 succeed and the third one fails, as do
    // those after it.
    bool WriteString(const CStringW& text, CStringW& error) override
    {
        if (m_nFailAfter >= 0 && m_nCalls++ >= m_nFailAfter) {
            error = u"disk full";
            return false;
        }
        // Each UTF-16 unit gives one byte, its low eight bits. A unit above 0xFF would lose its
        // upper half without an error and show up only as a difference from the expected bytes.
        for (int i = 0; i < text.GetLength(); ++i)
            m_text.push_back(static_cast<char>(text[i] & 0xFF));
        return true;
    }
    bool WriteLine(const CStringW& text, CStringW& error) override
    {
        // One line takes two WriteString calls, so it uses up two of the writes that m_nFailAfter
        // allows. If the text fails, the line end is not tried and the error of the text stands.
        return WriteString(text, error) && WriteString(u"\n", error);
    }
    CStringW GetFilePath() const override { return u"memory"; }

    std::string m_text;
    // Negative means that writes do not fail; otherwise the number of writes that succeed first.
    int m_nFailAfter = -1;
    int m_nCalls = 0;
};

// Binary mode keeps CR and LF as they are in the file, which the byte comparisons need. A fixture
// that can not be opened gives an empty string here, so it shows up as a mismatch in the test that
// uses it.
std::string Fixture(const std::string& name)
{
    std::ifstream in(kvtest::DataDir() + "/parser/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

CStringW FixturePath(const std::string& name)
{
    return XwPathUtf8ToUnicode((kvtest::DataDir() + "/parser/" + name).c_str());
}

// The login of the fixtures login_plain, login_des and login_3des: every
// field type, an encoded field name, special fields, every special record
// and both frame maps.
void MakeFullLogin(CPasscard& pc)
{
    // The non-ASCII letter makes the address line carry more than plain ASCII. The expected copies
    // of both URLs stand in ExpectFullSpecials.
    pc.m_sMatchURL = u"https://b\u00fccher.example.com/login?next=1";
    pc.m_sGotoURL = u"https://b\u00fccher.example.com/";
    pc.m_nScriptsCount = 7;
    pc.m_nPriority = 2;
    pc.AddField(u"User ID$", u"", u"", 0, u"alice", QvFieldText, 0);
    // The value holds a real backslash followed by the letter n. If the escaping did not double
    // backslashes, this would read back as a line break.
    pc.AddField(u"Password$", u"", u"", 0, u"pa\\ss\\nw\u00f6rd", QvFieldPassword, 0);
    // The "#" in the name and the backslash in the id are the two characters that the encoded
    // field name has to escape; see EncodedNamesRoundTrip.
    pc.AddField(u"email#1", u"E-mail:", u"em\\1", 0, u"alice@example.com", QvFieldText, 0);
    pc.AddField(u"remember", u"", u"", 0, u"on", QvFieldCheckbox, 0);
    pc.AddField(u"agree", u"", u"", 0, u"yes", QvFieldRadioCheckbox, 0);
    pc.AddField(u"plan", u"Plan", u"", 0, u"gold", QvFieldRadio, 0);
    pc.AddField(u"comments", u"", u"", 0, u"line one\r\nline\ttwo", QvFieldTextArea, 0);
    pc.AddField(u"country", u"", u"q", 0, u"\u00d6sterreich", QvFieldSelect, 0);
    pc.AddField(u"Note$", u"", u"", 0, u"A note\r\nwith two lines", QvFieldUnknown, 0);
    pc.AddField(u"-NoAutoSave-", u"", u"", 0, u"*", QvFieldUnknown, 0);
    // Same name as the first field but order index 1, so a reader that merged fields by name alone
    // would lose a row.
    pc.AddField(u"User ID$", u"", u"", 1, u"second", QvFieldText, 0);
    pc.m_nMostPopular = 3;
    pc.m_sPrompt = u"Pick me";
    pc.SetHash(u"ab12");
    // Three bytes on purpose: icons are stored in pairs, so an odd count exercises the padding
    // that ExpectFullSpecials looks for.
    ZOT::CZotArray<unsigned char> icon;
    icon.Add(1);
    icon.Add(2);
    icon.Add(3);
    pc.SetIcon(icon);
    pc.m_sPasscardID = u"id-42";
    pc.AddPasscardAfter(u"Bank/Step 2");
    pc.AddPasscardAfter(u"Other");
    pc.AddPasscardBefore(u"Start");
    // One call fills both frame maps: the name "main" leads to the index "0.1", and the index
    // leads to the URL.
    pc.AddFrameURL(u"0.1", u"main", u"https://frame.example.com/");
}

// The full login, protected with AES under password.
void MakeFullAesLogin(CPasscard& pc, const CStringW& password)
{
    MakeFullLogin(pc);
    pc.SetEncrypted(1);
    pc.SetCipherType(enCipherType_AES, enCipherKeyScheme_Single);
    pc.SetPassword(password);
}

// One expected field. The type is a bare number and not an enum name, so renumbering the enum
// makes the comparisons fail instead of passing unseen.
struct FieldRow
{
    const char16_t* name;
    const char16_t* caption;
    const char16_t* id;
    int order;
    const char16_t* value;
    int type;
};

// The rows follow the order of the AddField calls in MakeFullLogin, because ExpectFields compares
// by position and not by name.
const FieldRow kFullFields[] = {
    {u"User ID$", u"", u"", 0, u"alice", 1},
    {u"Password$", u"", u"", 0, u"pa\\ss\\nw\u00f6rd", 2},
    {u"email#1", u"E-mail:", u"em\\1", 0, u"alice@example.com", 1},
    {u"remember", u"", u"", 0, u"on", 3},
    {u"agree", u"", u"", 0, u"yes", 4},
    {u"plan", u"Plan", u"", 0, u"gold", 5},
    {u"comments", u"", u"", 0, u"line one\r\nline\ttwo", 6},
    {u"country", u"", u"q", 0, u"\u00d6sterreich", 7},
    {u"Note$", u"", u"", 0, u"A note\r\nwith two lines", 0},
    {u"-NoAutoSave-", u"", u"", 0, u"*", 0},
    {u"User ID$", u"", u"", 1, u"second", 1},
};

// Compares the fields; with values false every value must be empty.
void ExpectFields(const CPasscard& pc, const FieldRow* rows, size_t count, bool values)
{
    // Guards the row lookups below: with more fields than rows, the loop would read past the
    // array. A failure leaves only this helper, and the calling test goes on.
    ASSERT_EQ(pc.m_lFields.GetCount(), count);
    size_t i = 0;
    for (POSITION pos = pc.m_lFields.GetHeadPosition(); pos; ++i) {
        const CPasscard::CField& f = pc.m_lFields.GetNext(pos);
        SCOPED_TRACE(i);
        EXPECT_EQ(f.m_sName, rows[i].name);
        EXPECT_EQ(f.m_sCaption, rows[i].caption);
        EXPECT_EQ(f.m_sId, rows[i].id);
        EXPECT_EQ(f.m_nOrderIndex, rows[i].order);
        EXPECT_EQ(f.m_sValue, values ? rows[i].value : u"");
        EXPECT_EQ(f.m_field_type, rows[i].type);
    }
}

void ExpectFullSpecials(const CPasscard& pc)
{
    // The store adds marks for the scripts count and the default login to the address line. The
    // match URL has to come back without them, with its own query string intact.
    EXPECT_EQ(pc.m_sMatchURL, u"https://b\u00fccher.example.com/login?next=1");
    EXPECT_EQ(pc.m_sGotoURL, u"https://b\u00fccher.example.com/");
    EXPECT_EQ(pc.m_nScriptsCount, 7);
    // The mark in the address line can only say that there is a priority, which reads back as 1.
    // Getting 2 proves that the Priority$ record was read as well.
    EXPECT_EQ(pc.m_nPriority, 2);
    EXPECT_EQ(pc.m_nMostPopular, 3);
    EXPECT_EQ(pc.GetPrompt(), u"Pick me");
    EXPECT_EQ(pc.GetHash(), u"ab12");
    // An odd icon reads back one zero byte longer.
    ASSERT_EQ(pc.GetIcon().GetCount(), 4u);
    // The bytes 1, 2, 3 make the pairs (1, 2) and (3, 0), so the last real byte stands at index 2
    // and the padding at index 3.
    EXPECT_EQ(pc.GetIcon()[2], 3);
    EXPECT_EQ(pc.GetIcon()[3], 0);
    EXPECT_EQ(pc.GetPasscardID(), u"id-42");
    ASSERT_EQ(pc.m_lsPasscardsAfter.GetCount(), 2u);
    // GetNext returns the current entry and moves the position on, so these two checks also fix
    // the order in which the names were added.
    POSITION pos = pc.m_lsPasscardsAfter.GetHeadPosition();
    EXPECT_EQ(pc.m_lsPasscardsAfter.GetNext(pos), u"Bank/Step 2");
    EXPECT_EQ(pc.m_lsPasscardsAfter.GetNext(pos), u"Other");
    ASSERT_EQ(pc.m_lsPasscardsBefore.GetCount(), 1u);
}

// The map keys have to be there in both modes. Without the password only what they lead to is
// empty, just as fields keep their names and lose their values.
void ExpectFullFrames(const CPasscard& pc, bool values)
{
    CStringW value;
    EXPECT_TRUE(pc.m_mapFrameIndexByName.Lookup(u"main", value));
    EXPECT_EQ(value, values ? u"0.1" : u"");
    EXPECT_TRUE(pc.m_mapFrameUrlByIndex.Lookup(u"0.1", value));
    EXPECT_EQ(value, values ? u"https://frame.example.com/" : u"");
}

// The two further passwords stay empty, so only the given one can open the login. True means that
// the file was read, not that it was decrypted; tests check m_bDecryptedOK or HasFieldValues for
// that.
bool LoadFile(CPasscard& pc, const CStringW& path, const CStringW& password, CStringW& err)
{
    return pc.Load(path, 1, 0, password, CStringW(), CStringW(), err);
}

// ---- text helpers ----------------------------------------------------------------

TEST(QvEscapeValue, EscapesAndReadsBack)
{
    struct Case { const char16_t* plain; const char16_t* escaped; const char16_t* back; };
    // A control character becomes "\c" and the character 0x20 above it: tab is 9, and 9 + 32 = 41
    // is ")"; U+0001 gives 33, which is "!". CR, LF and CR LF share one escape, so the kind of
    // line break is not kept.
    const Case cases[] = {
        {u"a\r\nb", u"a\\nb", u"a\r\nb"},
        {u"a\nb", u"a\\nb", u"a\r\nb"},     // a lone LF reads back as CR LF
        {u"a\rb", u"a\\nb", u"a\r\nb"},     // so does a lone CR
        {u"a\\nb", u"a\\\\nb", u"a\\nb"},   // backslash and n stay apart
        {u"a\tb", u"a\\c)b", u"a\tb"},
        {u"\u0001", u"\\c!", u"\u0001"},
        {u"\u00e9\u20ac", u"\u00e9\u20ac", u"\u00e9\u20ac"},
        {u"", u"", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(CStringW(c.plain)));
        EXPECT_EQ(QvEscapeValue(c.plain), c.escaped);
        EXPECT_EQ(QvUnEscapeValue(c.escaped), c.back);
    }
}

TEST(QvUnEscapeValue, KeepsUnknownAndTrailingBackslashes)
{
    struct Case { const char16_t* escaped; const char16_t* plain; };
    // Unescaping does not fail. A backslash that starts no known escape stays in the text together
    // with what follows it. The last case shows that pairs are taken from the left: the first two
    // backslashes make one, and only the third belongs to the n.
    const Case cases[] = {{u"a\\xb", u"a\\xb"}, {u"a\\", u"a\\"}, {u"\\c", u"\\c"}, {u"\\\\\\n", u"\\\r\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(CStringW(c.escaped)));
        EXPECT_EQ(QvUnEscapeValue(c.escaped), c.plain);
    }
}

TEST(QvFieldTypeToStr, NamesTheSevenTypes)
{
    struct Case { int type; const char16_t* text; };
    // The separator is put only in front of a known type name. Type 0 gives an empty text, and
    // numbers outside 0 to 7 give the question marks without a separator.
    const Case cases[] = {{0, u""},        {1, u":txt"}, {2, u":pwd"}, {3, u":chk"}, {4, u":rck"},
                          {5, u":rad"},    {6, u":are"}, {7, u":sel"}, {8, u"???"}, {-1, u"???"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(QvFieldTypeToStr(c.type, u":"), c.text);
        if (c.type >= 1 && c.type <= 7) {
            // Mid(1) drops the colon, since the reverse function expects the bare three letters.
            EXPECT_EQ(QvStrToFieldType(CStringW(c.text).Mid(1)), c.type);
        }
    }
    // Type names are matched with their case, and text that is not a type name falls back to the
    // unknown type instead of an error.
    EXPECT_EQ(QvStrToFieldType(u"TXT"), QvFieldUnknown);
    EXPECT_EQ(QvStrToFieldType(u""), QvFieldUnknown);
}

TEST(CPasscardFieldName, EncodedNamesRoundTrip)
{
    struct Case { const char16_t* name; const char16_t* caption; const char16_t* id; const char16_t* encoded; };
    // The long form appears as soon as there is a caption or an id; a name alone stays as it is.
    // Its parts are name, caption and id, split by "#", with "#" and backslash escaped inside a
    // part. Both separators are written even when a part is empty, as in the last case with three
    // "#" in a row.
    const Case cases[] = {
        {u"plain", u"", u"", u"plain"},
        {u"a#b", u"Cap", u"", u"_fieldformat$1#a\\#b#Cap#"},
        {u"n", u"c\\d", u"i#d", u"_fieldformat$1#n#c\\\\d#i\\#d"},
        {u"", u"", u"7", u"_fieldformat$1###7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(CStringW(c.encoded)));
        const CStringW encoded = CPasscard::EncodeFieldName(c.name, c.caption, c.id);
        EXPECT_EQ(encoded, c.encoded);
        CStringW name, caption, id;
        // A plain name lacks the "_fieldformat$1#" start, so the parser has to refuse it; that is
        // how a reader can tell the two forms apart.
        if (*c.caption || *c.id) {
            ASSERT_TRUE(CPasscard::ParseEncodedFieldName(encoded, name, caption, id));
            EXPECT_EQ(name, c.name);
            EXPECT_EQ(caption, c.caption);
            EXPECT_EQ(id, c.id);
        } else {
            EXPECT_FALSE(CPasscard::ParseEncodedFieldName(encoded, name, caption, id));
        }
    }
    // A third "#" ends the reading; a backslash at the very end is dropped.
    CStringW name, caption, id;
    ASSERT_TRUE(CPasscard::ParseEncodedFieldName(u"_fieldformat$1#n#c#i#rest", name, caption, id));
    EXPECT_EQ(id, u"i");
    ASSERT_TRUE(CPasscard::ParseEncodedFieldName(u"_fieldformat$1#n#c#i\\", name, caption, id));
    EXPECT_EQ(id, u"i");
}

TEST(CPasscardFieldName, OlderProgramNamesSplit)
{
    struct Case { const char16_t* text; bool ok; const char16_t* name; const char16_t* id; const char16_t* caption; };
    // The full form is name, "#", digits, "$", caption. Names ending in "$" and the "-NoAutoFill-"
    // form are kept whole. If no digits follow the "#", as in "edit#x", the rest including the "#"
    // counts as caption; text with no recognized part is caption only.
    const Case cases[] = {
        {u"edit#12$User name", true, u"edit", u"12", u"User name"},
        {u"User ID$#3$Login", true, u"User ID$", u"3", u"Login"},
        {u"Password$", true, u"Password$", u"", u""},
        {u"-NoAutoFill-", true, u"-NoAutoFill-", u"", u""},
        {u"edit#x", true, u"edit", u"", u"#x"},
        {u"#5$Caption", true, u"", u"5", u"Caption"},
        {u"Caption only", true, u"", u"", u"Caption only"},
        {u"edit#$", false, u"edit", u"", u""},
        {u"", false, u"", u"", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(CStringW(c.text)));
        CStringW name, id, caption;
        // This parser hands back the id before the caption, the other way round from
        // ParseEncodedFieldName. Both are strings, so swapped arguments would still compile.
        EXPECT_EQ(CPasscard::ParseWin32FieldName(c.text, name, id, caption), c.ok);
        // The parts are checked after a refusal too: "edit#$" fails but still leaves "edit" in the
        // name, so callers have to go by the result and not by the outputs.
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(id, c.id);
        EXPECT_EQ(caption, c.caption);
    }
}

TEST(QvIconToText, RoundTripsPairsAndPadsOddCounts)
{
    ZOT::CZotArray<unsigned char> icon;
    for (int b : {0x00, 0xFF, 0x12, 0x34, 0xAB})
        icon.Add(static_cast<unsigned char>(b));
    const CStringW text = QvIconToText(icon);
    // Five bytes make three pairs, and each 16-bit pair becomes three characters holding 4, 6 and
    // 6 bits. Each group is added to 0x40: 15 gives "O", 60 gives "|" and 0 gives "@".
    ASSERT_EQ(text.GetLength(), 9);
    // 0x00FF inverted is 0xFF00: top four bits 15, then 60, then 0.
    EXPECT_EQ(text.Left(3), u"O|@");
    ZOT::CZotArray<unsigned char> back;
    QvIconFromText(text + u"@@", back); // a short trailing group is ignored
    ASSERT_EQ(back.GetCount(), 6u);
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(back[i], icon[i]);
    // The partner of the fifth byte is zero, and the text itself does not say that it was padding.
    EXPECT_EQ(back[5], 0);
}

// ---- URL string ----------------------------------------------------------------------

TEST(CPasscardUrlString, CarriesScriptsCountAndDefaultMark)
{
    struct Case { int scripts; int priority; const char16_t* url; };
    // The marks go at the end of the match URL, before the U+0001 that separates it from the goto
    // URL. The count is written with three digits, and -1 means no count mark. The default mark
    // depends only on the priority being above zero.
    const Case cases[] = {
        {7, 0, u"m&[QvSc=007]\u0001g"},
        {-1, 0, u"m\u0001g"},
        {-1, 1, u"m&[QvDf]\u0001g"},
        {12, 3, u"m&[QvSc=012]&[QvDf]\u0001g"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scripts);
        CPasscard pc;
        pc.m_sMatchURL = u"m";
        pc.m_sGotoURL = u"g";
        pc.m_nScriptsCount = static_cast<int16_t>(c.scripts);
        pc.m_nPriority = c.priority;
        EXPECT_EQ(pc.UrlString(), c.url);

        CPasscard back;
        // Set beforehand because a line without a count mark has to end up with -1 here, which is
        // also how "no count" is written.
        back.m_nScriptsCount = -1;
        // QvMakeUrlLine returns the line with its two-character line end, while ParseUrlString
        // expects the bare line as a line reader hands it over; the cut takes the line end off.
        ASSERT_TRUE(back.ParseUrlString(QvMakeUrlLine(pc.UrlString()).Left(
            QvMakeUrlLine(pc.UrlString()).GetLength() - 2)));
        EXPECT_EQ(back.m_sMatchURL, u"m");
        EXPECT_EQ(back.m_sGotoURL, u"g");
        EXPECT_EQ(back.m_nScriptsCount, c.scripts);
        // The mark is a plain yes or no, so the priority 3 comes back as 1. Larger numbers need
        // the Priority$ record.
        EXPECT_EQ(back.m_nPriority, c.priority > 0 ? 1 : 0);
    }
}

TEST(CPasscardUrlString, ReadsOlderForms)
{
    struct Case { const char16_t* line; bool ok; const char16_t* match; const char16_t* go; };
    // With no U+0001 in the payload, one address serves as both match and goto URL. In each
    // refused case here the whole line, prefix included, lands in both URLs, so the text is not
    // lost even though the result is false.
    const Case cases[] = {
        {u"NewURL:ver1:https://a.example/\u0001https://b.example/", true, u"https://a.example/",
         u"https://b.example/"},
        {u"NewURL:ver1:https://a.example/", true, u"https://a.example/", u"https://a.example/"},
        {u"URL3:ver1:caf\u00c3\u00a9\u0001x", true, u"caf\u00e9", u"x"}, // UTF-8 bytes, one unit each
        {u"https://plain.example/", false, u"https://plain.example/", u"https://plain.example/"},
        {u"URL3:ver9:abc", false, u"URL3:ver9:abc", u"URL3:ver9:abc"},
        {u"URL3:verx:abc", false, u"URL3:verx:abc", u"URL3:verx:abc"},
        {u"URL3:ver3:bad scramble", false, u"URL3:ver3:bad scramble", u"URL3:ver3:bad scramble"},
        {u"URLX:ver1:abc", false, u"URLX:ver1:abc", u"URLX:ver1:abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(CStringW(c.line)));
        CPasscard pc;
        EXPECT_EQ(pc.ParseUrlString(c.line), c.ok);
        EXPECT_EQ(pc.m_sMatchURL, c.match);
        EXPECT_EQ(pc.m_sGotoURL, c.go);
    }
}

TEST(CPasscardUrlString, VersionTwoPayloadIsGarbled)
{
    // The separator is part of the garbled text, so the line can be split only after the payload
    // has been decoded.
    CStringW garbled = u"https://g.example/\u0001go";
    // Garbles the string in place. Escaping comes second, so the reader has to unescape first and
    // undo the garbling afterwards.
    QvSimpleGarbleW(garbled);
    CPasscard pc;
    ASSERT_TRUE(pc.ParseUrlString(CStringW(u"URL3:ver2:") + QvEscapeValue(garbled)));
    EXPECT_EQ(pc.m_sMatchURL, u"https://g.example/");
    EXPECT_EQ(pc.m_sGotoURL, u"go");
}

// ---- values text -----------------------------------------------------------------------

TEST(CPasscardValues, RecordLayout)
{
    CPasscard pc;
    pc.AddField(u"user", u"", u"", 0, u"v", QvFieldText, 0);
    pc.AddField(u"kind", u"", u"", 2, u"", QvFieldUnknown, 1);
    CStringW out, err;
    // With all three flags 0 the values are written and there are neither special records nor
    // default lines. A record is the name with its type suffix, CR LF, the order index, LF, the
    // value, CR LF; one empty line ends the list. The unknown type of "kind" adds no suffix.
    ASSERT_TRUE(pc.StoreValuesToString(out, 0, 0, 0, err));
    EXPECT_EQ(out, u"user:txt\r\n0\nv\r\nkind\r\n2\n\r\n\r\n");
    out.Empty();
    // The first flag empties the values, the second (still 0) would add the special records, and
    // the third puts a line with the default mark between order index and value: 0 for "user", 1
    // for "kind".
    ASSERT_TRUE(pc.StoreValuesToString(out, 1, 0, 1, err));
    EXPECT_EQ(out, u"user:txt\r\n0\n0\n\r\nkind\r\n2\n1\n\r\n\r\n");

    CPasscard back;
    CQVParserStringBuffer in(out, u"t");
    // The last flag has to match the one used for writing, because nothing in the text tells
    // whether its records hold the extra default line.
    ASSERT_TRUE(back.LoadValues(in, 1, 0, 1, err));
    ASSERT_EQ(back.m_lFields.GetCount(), 2u);
    EXPECT_EQ(back.m_lFields.GetTail().m_bDefaultValue, 1);
}

TEST(CPasscardValues, SpecialRecordsOnlyInNonSecretTexts)
{
    CPasscard pc;
    MakeFullLogin(pc);
    CStringW secret, header, err;
    // The two texts complement each other: the first holds the values without special records, the
    // second the special records with empty field values.
    ASSERT_TRUE(pc.StoreValuesToString(secret, 0, 0, 0, err));
    ASSERT_TRUE(pc.StoreValuesToString(header, 1, 1, 0, err));
    // Find gives a negative number when the text is absent, so "less than 0" means not found and
    // "at least 0" means found.
    EXPECT_LT(secret.Find(u"Prompt$"), 0);
    EXPECT_GE(secret.Find(u"alice"), 0);
    EXPECT_GE(header.Find(u"Priority$\r\n0\n2\r\n"), 0);
    // The linked logins are joined into one value with a line break between them, and that break
    // is escaped like one in a field value.
    EXPECT_GE(header.Find(u"PasscardsAfter$\r\n0\nBank/Step 2\\nOther\r\n"), 0);
    EXPECT_LT(header.Find(u"alice"), 0);

    // Loading the header alone gives the fields with empty values.
    CPasscard names;
    // LoadValues reads field names differently for program logins and goes by the match URL, so
    // the URL has to be set before the call.
    names.m_sMatchURL = pc.m_sMatchURL;
    CQVParserStringBuffer in(header, u"header");
    ASSERT_TRUE(names.LoadValues(in, 1, 1, 0, err));
    ExpectFields(names, kFullFields, std::size(kFullFields), false);
    EXPECT_EQ(names.m_nPriority, 2);
    EXPECT_EQ(names.GetPrompt(), u"Pick me");
}

TEST(CPasscardValues, NegativeNumbersReadBack)
{
    // Order lines and the most-used mark are read as unsigned numbers; what
    // the writer makes of negative values must read back unchanged.
    CPasscard pc;
    pc.AddField(u"f", u"", u"", -2, u"v", QvFieldText, 0);
    pc.m_nMostPopular = -1;
    CStringW text, err;
    ASSERT_TRUE(pc.StoreValuesToString(text, 0, 1, 0, err));
    // The order index is written as 16 bits and the most-used mark as 8: 65536 - 2 = 65534 and 256
    // - 1 = 255. The reader has to turn them back into signed numbers, or the field would move to
    // position 65534.
    EXPECT_EQ(text, u"f:txt\r\n65534\nv\r\nMostPopular$\r\n0\n255\r\n\r\n");
    CPasscard back;
    CQVParserStringBuffer in(text, u"t");
    ASSERT_TRUE(back.LoadValues(in, 1, 1, 0, err));
    EXPECT_EQ(back.m_lFields.GetHead().m_nOrderIndex, -2);
    EXPECT_EQ(back.m_nMostPopular, -1);
}

TEST(CPasscardValues, PriorityOneIsNoRecord)
{
    CPasscard pc;
    // Priority 1 is already told by the default mark in the address line, so no record is needed
    // and only the empty line that ends the list remains.
    pc.m_nPriority = 1;
    CStringW out, err;
    ASSERT_TRUE(pc.StoreValuesToString(out, 0, 1, 0, err));
    EXPECT_EQ(out, u"\r\n");
}

TEST(CPasscardValues, ReadsEdgeRecords)
{
    struct Case {
        const char16_t* text;
        bool ok;
        int fields;
        const char16_t* firstName;
        int firstType;
    };
    // A name line at the very end with nothing after it is ignored, but once its order line is
    // there the value has to follow. A minus sign is refused because the writer gives negative
    // numbers in their unsigned form. A field with an empty name counts as long as the rest of its
    // record is not empty too.
    const Case cases[] = {
        {u"\r\n0\nv\r\n", true, 1, u"", 0},              // empty name is a field
        {u"\r\n\n\r\nx\r\n0\nv\r\n", true, 0, u"", 0},  // all-empty record ends the values
        {u"n:xyz\r\n0\nv\r\n", true, 1, u"n", 0},        // unknown suffix: shortened, type 0
        {u"n:sel\r\n3\nv\r\n", true, 1, u"n", 7},
        {u"n\r\nx\nv\r\n", false, 0, u"", 0},            // order line not a number
        {u"n\r\n-1\nv\r\n", false, 0, u"", 0},
        {u"n\r\n 4 \nv\r\n", true, 1, u"n", 0},          // blanks around digits
        {u"a\r\n0\nv\r\nb", true, 1, u"a", 0},           // ends after a name line: complete
        {u"a\r\n0\nv\r\nb\r\n0\n", false, 1, u"a", 0},   // ends before the value line: fails
        {u"Priority$\r\n0\nx\r\n", false, 0, u"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(CStringW(c.text)));
        CPasscard pc;
        CStringW err;
        CQVParserStringBuffer in(c.text, u"t");
        EXPECT_EQ(pc.LoadValues(in, 1, 1, 0, err), c.ok);
        if (!c.ok) {
            EXPECT_EQ(err, u"Wrong file format");
        }
        // Checked after failures as well: LoadValues keeps the fields read before the fault, as
        // the case with one field and a false result shows. Callers that report an error have to
        // clear them on their own; a failed file load ends with none.
        ASSERT_EQ(int(pc.m_lFields.GetCount()), c.fields);
        if (c.fields > 0) {
            EXPECT_EQ(pc.m_lFields.GetHead().m_sName, c.firstName);
            EXPECT_EQ(pc.m_lFields.GetHead().m_field_type, c.firstType);
        }
    }
}

TEST(CPasscardValues, SpecialNamesNeedOrderZeroAndHashIsExact)
{
    // Each record probes one rule: "priority$" is accepted in lower case while "hash$" is not,
    // "Prompt$" has order 1, and 258 = 256 + 2 does not fit in the eight bits of the mark.
    const CStringW text = u"priority$\r\n0\n5\r\nhash$\r\n0\nh\r\nPrompt$\r\n1\np\r\nMostPopular$\r\n0\n258\r\n"
                          u"PasscardsAfter$\r\n0\n a \\n b\\na \r\n";
    CPasscard pc;
    CStringW err;
    CQVParserStringBuffer in(text, u"t");
    ASSERT_TRUE(pc.LoadValues(in, 1, 1, 0, err));
    EXPECT_EQ(pc.m_nPriority, 5);
    EXPECT_TRUE(pc.GetHash().IsEmpty());
    EXPECT_TRUE(pc.GetPrompt().IsEmpty());
    EXPECT_EQ(pc.m_nMostPopular, 2); // the low byte
    // The value holds the three names " a ", " b" and "a ". With blanks trimmed and the second "a"
    // left out as a duplicate, two remain.
    EXPECT_EQ(pc.m_lsPasscardsAfter.GetCount(), 2u);
    // "hash$" and "Prompt$" with order 1 are ordinary fields.
    EXPECT_EQ(pc.m_lFields.GetCount(), 2u);
}

TEST(CPasscardValues, ProgramLoginsReadOlderNames)
{
    CPasscard pc;
    pc.m_sMatchURL = u"exe://C:/app.exe";
    CStringW err;
    CQVParserStringBuffer in(u"edit#12$User name:txt\r\n0\nbob\r\n", u"t");
    ASSERT_TRUE(pc.LoadValues(in, 1, 0, 0, err));
    const CPasscard::CField& f = pc.m_lFields.GetHead();
    EXPECT_EQ(f.m_sName, u"edit");
    EXPECT_EQ(f.m_sId, u"12");
    // The ":txt" suffix is taken off before the name is split; otherwise it would end up in the
    // caption.
    EXPECT_EQ(f.m_sCaption, u"User name");
    EXPECT_EQ(f.m_field_type, QvFieldText);
}

// ---- byte-exact files ---------------------------------------------------------------------

TEST(CPasscardStore, WritesTheFixturesByteForByte)
{
    // A cipher type of -1 leaves the login unprotected.
    struct Case { const char* fixture; int cipherType; };
    const Case cases[] = {{"login_plain.qvp", -1}, {"login_des.qvp", 0}, {"login_3des.qvp", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        CPasscard pc;
        MakeFullLogin(pc);
        if (c.cipherType >= 0) {
            pc.SetEncrypted(1);
            pc.SetCipherType(static_cast<EnCipherType>(c.cipherType), enCipherKeyScheme_Single);
            pc.SetPassword(u"secret pw");
        }
        StringWriter writer;
        CStringW err;
        // The second argument 0 writes the secret block from the current values; 1 would keep the
        // block that was read with the login.
        ASSERT_TRUE(pc.StorePasscard(writer, 0, err)) << testing::PrintToString(err);
        // Comparing bytes works only while the same login and password give the same output on
        // each run, so the tested forms may not depend on the time or on chance.
        EXPECT_EQ(writer.m_text, Fixture(c.fixture));
    }
}

TEST(CPasscardLoad, ReadsTheFixtures)
{
    struct Case { const char* fixture; const char16_t* password; bool encrypted; int cipherType; };
    const Case cases[] = {
        {"login_plain.qvp", u"", false, 0},
        {"login_plain_lf.qvp", u"", false, 0},
        {"login_des.qvp", u"secret pw", true, 0},
        {"login_3des.qvp", u"secret pw", true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        CPasscard pc;
        CStringW err;
        ASSERT_TRUE(LoadFile(pc, FixturePath(c.fixture), c.password, err)) << testing::PrintToString(err);
        EXPECT_EQ(pc.m_bEncrypted, c.encrypted);
        EXPECT_EQ(pc.m_nCipherType, c.cipherType);
        EXPECT_TRUE(pc.HasFieldValues());
        ExpectFields(pc, kFullFields, std::size(kFullFields), true);
        ExpectFullSpecials(pc);
        ExpectFullFrames(pc, true);
        if (c.encrypted) {
            // After a successful load the login holds the password that opened it, so that it can
            // be stored again without asking.
            EXPECT_EQ(pc.GetPassword(), c.password);
        }
    }
}

TEST(CPasscardLoad, WithoutPasswordShowsNamesOnly)
{
    // The third password shares its first eight characters, "secret p", with the right one. It
    // would pass if only those counted, as they do in the oldest files.
    for (const char16_t* password : {u"", u"wrong pw", u"secret pX"}) {
        SCOPED_TRACE(testing::PrintToString(CStringW(password)));
        CPasscard pc;
        CStringW err;
        // A password that does not fit is no failure: the login stays protected.
        ASSERT_TRUE(LoadFile(pc, FixturePath("login_des.qvp"), password, err));
        EXPECT_FALSE(pc.m_bDecryptedOK);
        EXPECT_FALSE(pc.HasFieldValues());
        EXPECT_TRUE(pc.HasFieldNames());
        // A password that did not fit must not be remembered, or a later store could encrypt the
        // login under it.
        EXPECT_TRUE(pc.GetPassword().IsEmpty());
        ExpectFields(pc, kFullFields, std::size(kFullFields), false);
        ExpectFullSpecials(pc);
        ExpectFullFrames(pc, false);

        // The right password later loads the values.
        ASSERT_TRUE(pc.Decrypt(1, 0, u"secret pw", CStringW(), CStringW(), FixturePath("login_des.qvp"), err));
        ExpectFields(pc, kFullFields, std::size(kFullFields), true);
    }
}

TEST(CPasscardLoad, ReadsTheOldestForms)
{
    struct Case { const char* fixture; const char16_t* password; bool encrypted; int cipherType; const char16_t* match; };
    // The same fixture appears with a full and a shortened password, and both have to give the
    // same login.
    const Case cases[] = {
        {"login_old_plus.qvp", u"longpasswd", true, 0, u"https://www.example.com/"},
        // The DES key depends on 8 characters: the start of the password opens the oldest files.
        {"login_old_plus.qvp", u"longpass", true, 0, u"https://www.example.com/"},
        {"login_old_4.qvp", u"longpasswd", true, 2, u"https://www.example.com/"},
        {"login_oldest.qvp", u"longpasswd", true, 0, u"https://www.example.com/"},
        {"login_minus.qvp", u"", false, 0, u"https://www.example.com/"},
        {"login_nomarker.qvp", u"", false, 0, u"https://old.example.com/"},
    };
    // Type 0 for both rows: even the password field reads back without a type from these forms.
    const FieldRow simple[] = {{u"User ID$", u"", u"", 0, u"bob", 0}, {u"Password$", u"", u"", 0, u"hunter2", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        SCOPED_TRACE(testing::PrintToString(CStringW(c.password)));
        CPasscard pc;
        CStringW err;
        ASSERT_TRUE(LoadFile(pc, FixturePath(c.fixture), c.password, err)) << testing::PrintToString(err);
        EXPECT_EQ(pc.m_bEncrypted, c.encrypted);
        EXPECT_EQ(pc.m_nCipherType, c.cipherType);
        // False for each of these forms. OldFormBlockIsNotKeptBehindANewMarker shows that the flag
        // turns true once such a login is stored again with its password.
        EXPECT_FALSE(pc.m_bHasVerifier);
        EXPECT_TRUE(pc.HasFieldValues());
        EXPECT_EQ(pc.m_sMatchURL, c.match);
        ExpectFields(pc, simple, std::size(simple), true);
    }
}

TEST(CPasscardLoad, HeaderOnlyIdentifiesTheMarker)
{
    CPasscard pc;
    // Declared before the buffer that takes its address, so the file is still alive when the
    // buffer is destroyed.
    CZotFile file;
    CStringW err;
    ASSERT_TRUE(file.OpenForRead(FixturePath("login_3des.qvp"), err));
    CQVParserFileBuffer in(&file);
    // True stops the load after the marker: protection and cipher are known, but the secret block
    // is not read and the login does not count as being in memory.
    ASSERT_TRUE(pc.Load(in, true, FixturePath("login_3des.qvp"), err));
    EXPECT_TRUE(pc.m_bEncrypted);
    EXPECT_EQ(pc.m_nCipherType, 2);
    EXPECT_FALSE(pc.m_bInMemory);
    EXPECT_TRUE(pc.m_sSecretBlock.IsEmpty());
}

// ---- protection round trips ----------------------------------------------------------------

class CPasscardFileTest : public kvtest::ScratchDirTest
{
protected:
    // A one-field login under the dual password employee\boss (AES).
    void StoreDualLogin(const std::string& name) const
    {
        // A failed check in here only returns to the test, which then fails when it tries to load
        // the file.
        CPasscard pc;
        pc.AddField(u"Password$", u"", u"", 0, u"v", QvFieldPassword, 0);
        pc.SetEncrypted(1);
        pc.SetCipherType(enCipherType_AES, enCipherKeyScheme_Dual);
        pc.SetPassword(u"employee\\boss");
        CStringW err;
        ASSERT_TRUE(pc.StorePasscard(WPath(name), 0, err)) << testing::PrintToString(err);
    }
};

TEST_F(CPasscardFileTest, EveryCipherRoundTrips)
{
    // Runs up to enCipherType_Max, so a cipher added to the enum is tested without a change here.
    for (int type = 0; type < enCipherType_Max; ++type) {
        SCOPED_TRACE(type);
        CPasscard pc;
        MakeFullLogin(pc);
        pc.SetEncrypted(1);
        pc.SetCipherType(static_cast<EnCipherType>(type), enCipherKeyScheme_Single);
        pc.SetPassword(u"pw \u00e9");
        CStringW err;
        // The same name in each round, so from the second round on the store also has to replace
        // an existing file.
        const CStringW path = WPath("item.qvp");
        ASSERT_TRUE(pc.StorePasscard(path, 0, err)) << testing::PrintToString(err);

        CPasscard back;
        ASSERT_TRUE(LoadFile(back, path, u"pw \u00e9", err)) << testing::PrintToString(err);
        // The old layered form is written as the current triple DES.
        EXPECT_EQ(back.m_nCipherType, type == 1 ? 2 : type);
        ExpectFields(back, kFullFields, std::size(kFullFields), true);
        ExpectFullSpecials(back);
    }
}

TEST_F(CPasscardFileTest, AesBlocksAreCutAtFiftyCharacters)
{
    // The full login is used for its size: the checks below need a header block of at least two
    // lines.
    CPasscard pc;
    MakeFullAesLogin(pc, u"pw");
    CStringW err;
    ASSERT_TRUE(pc.StorePasscard(WPath("a.qvp"), 0, err));
    std::string text = ReadFile("a.qvp");
    std::vector<std::string> lines;
    // Splits at CR LF only. The text has to end with a line end, since a last line without one
    // fails the first check in the loop.
    for (size_t pos = 0; pos < text.size();) {
        const size_t end = text.find("\r\n", pos);
        ASSERT_NE(end, std::string::npos);
        lines.push_back(text.substr(pos, end - pos));
        pos = end + 2;
    }
    ASSERT_GT(lines.size(), 6u);
    EXPECT_EQ(lines[0].compare(0, 10, "URL3:ver3:"), 0);
    EXPECT_EQ(lines[1].substr(0, 13), "+PROTECTED-2+");
    EXPECT_EQ(lines[1].size(), 13u);
    EXPECT_EQ(lines[2].size(), 35u);
    size_t i = 3;
    while (!lines[i].empty()) {
        EXPECT_LE(lines[i].size(), 50u);
        ++i;
    }
    // Only the last line of a block may be shorter than 50, so the one before it has to be full.
    EXPECT_EQ(lines[i - 2].size(), 50u);
    // The first line of the secret block has its own length of 48; cutting at 50 starts with the
    // line after it.
    EXPECT_EQ(lines[i + 1].size(), 48u);
    // The condition leaves out the last line, which holds whatever remains of the block.
    for (size_t j = i + 2; j + 1 < lines.size(); ++j)
        EXPECT_EQ(lines[j].size(), 50u);
    // Everything is ASCII between U+0020 and U+007F.
    for (char ch : text)
        EXPECT_TRUE(ch == '\r' || ch == '\n' || (ch >= 0x20 && ch <= 0x7F));

    // The header names the cipher in front of the non-secret values.
    CPasscard back;
    ASSERT_TRUE(LoadFile(back, WPath("a.qvp"), CStringW(), err));
    EXPECT_EQ(back.m_nCipherType, 3);
    // The kept text starts with the first field name, so the cipher name has already been taken
    // off the front at this point.
    EXPECT_EQ(back.m_sNonSecretText.Left(9), u"User ID$:");
}

TEST_F(CPasscardFileTest, DualPasswordSchemeNeedsABackslash)
{
    struct Case { const char16_t* password; int scheme; };
    // The dual scheme needs text on both sides of the backslash. Without that the store quietly
    // falls back to scheme 0, and the whole password, backslash included, is the single one.
    const Case cases[] = {{u"employee\\boss", 1}, {u"nobackslash", 0}, {u"trailing\\", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(CStringW(c.password)));
        CPasscard pc;
        pc.AddField(u"Password$", u"", u"", 0, u"v", QvFieldPassword, 0);
        pc.SetEncrypted(1);
        pc.SetCipherType(enCipherType_AES, enCipherKeyScheme_Dual);
        pc.SetPassword(c.password);
        CStringW err;
        ASSERT_TRUE(pc.StorePasscard(WPath("d.qvp"), 0, err)) << testing::PrintToString(err);
        CPasscard back;
        ASSERT_TRUE(LoadFile(back, WPath("d.qvp"), c.password, err));
        EXPECT_EQ(back.m_nKeyScheme, c.scheme);
        EXPECT_TRUE(back.HasFieldValues());
    }

    // The employee part alone opens for execution only; the whole password lifts it.
    CStringW err;
    StoreDualLogin("e.qvp");
    CPasscard exec;
    ASSERT_TRUE(LoadFile(exec, WPath("e.qvp"), u"employee", err));
    EXPECT_TRUE(exec.m_bDecryptedOK);
    EXPECT_TRUE(exec.GetExecuteOnly());
    // Decrypt works on a login that is already open: the execute-only state comes from the
    // password used last and is not fixed by the first load.
    ASSERT_TRUE(exec.Decrypt(1, 0, u"employee\\boss", CStringW(), CStringW(), WPath("e.qvp"), err));
    EXPECT_FALSE(exec.GetExecuteOnly());
    EXPECT_EQ(exec.GetPassword(), u"employee\\boss");
}

TEST_F(CPasscardFileTest, MasterPasswordOpensWhenTheGivenOneDoesNot)
{
    CPasscard pc;
    pc.AddField(u"Password$", u"", u"", 0, u"v", QvFieldPassword, 0);
    pc.SetEncrypted(1);
    pc.SetCipherType(enCipherType_Blowfish, enCipherKeyScheme_Single);
    pc.SetPassword(u"master");
    CStringW err;
    ASSERT_TRUE(pc.StorePasscard(WPath("m.qvp"), 0, err));
    CPasscard back;
    // Three passwords are offered and only the last one fits. GetPassword then has to return the
    // one that worked, not the first one given.
    ASSERT_TRUE(back.Load(WPath("m.qvp"), 1, 0, u"wrong", u"also wrong", u"master", err));
    EXPECT_TRUE(back.HasFieldValues());
    EXPECT_EQ(back.GetPassword(), u"master");
}

// A pipe or a device in an item's place, or a file larger than any item,
// fails the load at once with the reason; nothing waits on it.
TEST_F(CPasscardFileTest, OnlyARegularFileOfAnItemsSizeIsRead)
{
    // Opening a pipe for reading normally waits until someone opens it for writing, so a plain
    // open would hang here.
    ASSERT_EQ(::mkfifo(Path("fifo.qvp").c_str(), 0600), 0);
    // The link itself is harmless; what counts is its target, a device that can be read without
    // end. The type check therefore has to look at the target.
    ASSERT_EQ(::symlink("/dev/zero", Path("zero.qvp").c_str()), 0);
    {
        std::ofstream(Path("huge.qvp")) << "x";
    }
    // truncate needs an existing file, which is why one is written first. It raises the size to 1
    // GiB without writing that much data.
    ASSERT_EQ(::truncate(Path("huge.qvp").c_str(), off_t(1) << 30), 0);
    struct Case {
        const char* name;
        const char16_t* reason;
    };
    const Case cases[] = {
        {"fifo.qvp", u"not a regular file"},
        {"zero.qvp", u"not a regular file"},
        {"huge.qvp", u"the file is larger than any item"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CPasscard pc;
        CStringW err;
        // The load runs through the pipe guard for the other cases too, so one loop serves all
        // three.
        EXPECT_FALSE(kvtest::ReadWithoutWaitingOnFifo(Path(c.name), [&] { return LoadFile(pc, WPath(c.name), u"", err); }));
        EXPECT_EQ(err, u"Can not open file '" + WPath(c.name) + u"'\nReason: " + c.reason);
    }
}

TEST_F(CPasscardFileTest, NewFilesAreOwnerOnly)
{
    CPasscard pc;
    pc.m_sMatchURL = u"https://x.example/";
    CStringW err;
    // With a umask of 0 the process takes no permission bits away, so 0600 can only come from the
    // store. The old mask is put back before the first check that could leave the test.
    const mode_t old = ::umask(0);
    const bool ok = pc.StorePasscard(WPath("n.qvp"), 0, err);
    ::umask(old);
    ASSERT_TRUE(ok);
    struct stat st {};
    ASSERT_EQ(::stat(Path("n.qvp").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(CPasscardFileTest, KeptSecretBlockIsWrittenVerbatim)
{
    WriteFile("k.qvp", Fixture("login_des.qvp"));
    CPasscard pc;
    CStringW err;
    // Names only: the secret block is held without being decrypted.
    ASSERT_TRUE(LoadFile(pc, WPath("k.qvp"), CStringW(), err));
    // The prompt belongs to the non-secret text, so it can be changed and stored without the
    // password.
    pc.m_sPrompt = u"changed";
    ASSERT_TRUE(pc.StorePasscard(WPath("k.qvp"), 1, err)) << testing::PrintToString(err);
    const std::string text = ReadFile("k.qvp");
    const std::string original = Fixture("login_des.qvp");
    // Starts at the empty line that closes the header, so the comparison covers that separator and
    // everything after it.
    const std::string secret = original.substr(original.find("\r\n\r\n"));
    EXPECT_EQ(text.substr(text.find("\r\n\r\n")), secret);

    CPasscard back;
    // The new header and the old block still have to work together under the unchanged password.
    ASSERT_TRUE(LoadFile(back, WPath("k.qvp"), u"secret pw", err));
    EXPECT_EQ(back.GetPrompt(), u"changed");
    ExpectFields(back, kFullFields, std::size(kFullFields), true);
}

TEST_F(CPasscardFileTest, OldFormBlockIsNotKeptBehindANewMarker)
{
    WriteFile("o.qvp", Fixture("login_old_plus.qvp"));
    CStringW err;
    {
        // Without its password the block cannot be carried into the new form.
        CPasscard pc;
        // Loading without the password succeeds; it is the store that has to refuse, and the
        // fixture comparison shows that it did not touch the file first.
        ASSERT_TRUE(LoadFile(pc, WPath("o.qvp"), CStringW(), err));
        EXPECT_FALSE(pc.StorePasscard(WPath("o.qvp"), 1, err));
        EXPECT_EQ(ReadFile("o.qvp"), Fixture("login_old_plus.qvp"));
    }
    // With it the block is encrypted anew and still opens.
    CPasscard pc;
    ASSERT_TRUE(LoadFile(pc, WPath("o.qvp"), u"longpasswd", err));
    ASSERT_TRUE(pc.StorePasscard(WPath("o.qvp"), 1, err)) << testing::PrintToString(err);
    CPasscard back;
    ASSERT_TRUE(LoadFile(back, WPath("o.qvp"), u"longpasswd", err));
    // Proves that the file was written in the newer form and not copied with its old block.
    EXPECT_TRUE(back.m_bHasVerifier);
    EXPECT_TRUE(back.HasFieldValues());
    EXPECT_EQ(back.m_lFields.GetCount(), 2u);
}

// Sets the value of the first field of that name.
void SetValue(CPasscard& pc, const CStringW& name, const CStringW& value)
{
    for (POSITION pos = pc.m_lFields.GetHeadPosition(); pos;) {
        CPasscard::CField& f = pc.m_lFields.GetNext(pos);
        if (f.m_sName == name) {
            f.m_sValue = value;
            return;
        }
    }
    // Fails the test instead of returning quietly; otherwise a misspelled name would let a test
    // pass without having changed anything.
    ADD_FAILURE() << "no field " << testing::PrintToString(name);
}

CStringW ValueOf(const CPasscard& pc, const CStringW& name)
{
    for (POSITION pos = pc.m_lFields.GetHeadPosition(); pos;) {
        const CPasscard::CField& f = pc.m_lFields.GetNext(pos);
        if (f.m_sName == name)
            return f.m_sValue;
    }
    return u"<none>";
}

TEST_F(CPasscardFileTest, KeptSecretBlockNeverDropsChangedValues)
{
    CStringW err;
    {
        // Open with its password and changed: the block is encrypted anew.
        WriteFile("c.qvp", Fixture("login_des.qvp"));
        CPasscard pc;
        ASSERT_TRUE(LoadFile(pc, WPath("c.qvp"), u"secret pw", err));
        // The full login has two fields of this name; the one changed is the first, with order
        // index 0.
        SetValue(pc, u"User ID$", u"bob");
        ASSERT_TRUE(pc.StorePasscard(WPath("c.qvp"), 1, err)) << testing::PrintToString(err);
        CPasscard back;
        ASSERT_TRUE(LoadFile(back, WPath("c.qvp"), u"secret pw", err));
        EXPECT_EQ(ValueOf(back, u"User ID$"), u"bob");
        // The untouched value has to survive as well, since the whole block is written again and
        // not just the changed field.
        EXPECT_EQ(ValueOf(back, u"Password$"), u"pa\\ss\\nw\u00f6rd");
    }
    {
        // Not opened, a value set anyway: nothing can carry it, so the store
        // fails and the file stays.
        WriteFile("n.qvp", Fixture("login_des.qvp"));
        CPasscard pc;
        ASSERT_TRUE(LoadFile(pc, WPath("n.qvp"), CStringW(), err));
        SetValue(pc, u"User ID$", u"bob");
        kvtest::AssertCapture asserts;
        EXPECT_FALSE(pc.StorePasscard(WPath("n.qvp"), 1, err));
        EXPECT_GE(err.Find(u"values changed"), 0) << testing::PrintToString(err);
        EXPECT_EQ(ReadFile("n.qvp"), Fixture("login_des.qvp"));
    }
    {
        // Opened for execution only (employee part of a dual password): the
        // values cannot be encrypted for the supervisor part, so a change is
        // refused, while an unchanged login keeps its block.
        StoreDualLogin("e.qvp");
        CPasscard exec;
        ASSERT_TRUE(LoadFile(exec, WPath("e.qvp"), u"employee", err));
        ASSERT_TRUE(exec.GetExecuteOnly());
        exec.m_sPrompt = u"still fine";
        ASSERT_TRUE(exec.StorePasscard(WPath("e.qvp"), 1, err)) << testing::PrintToString(err);
        // Read after the first store, which changed the header because of the new prompt. This
        // state, not the file from StoreDualLogin, is what the refused store has to leave.
        const std::string kept = ReadFile("e.qvp");
        SetValue(exec, u"Password$", u"changed");
        kvtest::AssertCapture asserts;
        EXPECT_FALSE(exec.StorePasscard(WPath("e.qvp"), 1, err));
        EXPECT_EQ(ReadFile("e.qvp"), kept);
        CPasscard full;
        ASSERT_TRUE(LoadFile(full, WPath("e.qvp"), u"employee\\boss", err));
        EXPECT_FALSE(full.GetExecuteOnly());
        // The old value together with the new prompt shows that the first store kept the secret
        // block and still updated the header.
        EXPECT_EQ(ValueOf(full, u"Password$"), u"v");
        EXPECT_EQ(full.GetPrompt(), u"still fine");
    }
}

TEST_F(CPasscardFileTest, TextWithoutAMarkerIsAnOldPlainLoginOnlyWhenItHoldsAWholeRecord)
{
    // A null user stands for a login that loads but has no fields.
    struct Case { const char* text; bool loads; const char16_t* user; };
    // Address, name, order index and value make a whole record, and the value may end the file
    // without a line end. The third text has an address and an empty list, which is valid. The
    // last one stops after the order index, so its record is incomplete.
    const Case cases[] = {
        {"http://old.example/\r\nUser ID$\r\n0\r\nann\r\n\r\n", true, u"ann"},
        {"http://old.example/\r\nUser ID$\r\n0\r\nann", true, u"ann"},
        {"http://old.example/\r\n\r\n", true, nullptr},
        // Two lines of text: read as a login it would have no field, and a save would write that over the file.
        {"hello\nworld\n", false, u""},
        {"some words\r\nUser ID$\r\n0\r\n", false, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        WriteFile("old.qvp", c.text);
        CPasscard pc;
        CStringW err;
        EXPECT_EQ(LoadFile(pc, WPath("old.qvp"), CStringW(), err), c.loads) << testing::PrintToString(err);
        if (c.loads) {
            // In this form the line where a marker would stand already belongs to the first
            // record, or is the empty line ending the list.
            EXPECT_TRUE(pc.m_bMarkerIsData);
            if (c.user)
                EXPECT_EQ(ValueOf(pc, u"User ID$"), c.user);
            else
                EXPECT_EQ(pc.m_lFields.GetCount(), 0u);
        } else {
            EXPECT_FALSE(pc.m_bLoaded);
            EXPECT_NE(err.Find(u"Damaged item file"), -1) << testing::PrintToString(err);
        }
    }
}

TEST_F(CPasscardFileTest, EveryCutOfAProtectedLoginFailsOrStaysProtected)
{
    // Whatever the cut, the login never loads as an unprotected (empty) one
    // that a later store would write over the real item.
    CPasscard aes;
    MakeFullAesLogin(aes, u"secret pw");
    CStringW err;
    ASSERT_TRUE(aes.StorePasscard(WPath("aes.qvp"), 0, err));
    for (const std::string& whole : {Fixture("login_des.qvp"), ReadFile("aes.qvp")}) {
        // Every cut up to the secret block, then a sample of it (each cut
        // there costs a key derivation; the block's own checks are tested
        // with the damaged files below).
        const size_t secret = whole.find("\r\n\r\n") + 4;
        // The loop ends before the cut that removes only the final CR LF, as that file counts as
        // whole and is checked separately below.
        for (size_t cut = 0; cut + 2 < whole.size(); cut += cut < secret ? 1 : 31) {
            SCOPED_TRACE(cut);
            // Read as a file is: CR, LF and CR LF each end a line.
            CZotMemoryStream stream;
            stream.OpenMemToRead(reinterpret_cast<const uint8_t*>(whole.data()), cut);
            CQVParserFileBuffer in(&stream);
            CPasscard pc;
            // Reading and decrypting are separate calls here because the source is memory and not
            // a file. An error from either one is a valid outcome for a cut file, so the loop
            // moves on.
            if (!pc.Load(in, false, u"cut.qvp", err) ||
                !pc.Decrypt(1, 0, u"secret pw", CStringW(), CStringW(), u"cut.qvp", err))
                continue;
            ASSERT_TRUE(pc.m_bEncrypted);
            EXPECT_FALSE(pc.m_bDecryptedOK);
        }
        // Without only its last line end the file is whole.
        WriteFile("cut.qvp", whole.substr(0, whole.size() - 2));
        CPasscard pc;
        ASSERT_TRUE(LoadFile(pc, WPath("cut.qvp"), u"secret pw", err));
        ExpectFields(pc, kFullFields, std::size(kFullFields), true);
    }
    // Inside the marker line the envelope's own text says why.
    const std::string des = Fixture("login_des.qvp");
    // Leaves "+PROTEC" at the end. Such a started marker has to be reported as a bad format and
    // not be taken for the first record of an old login without a marker.
    WriteFile("cut.qvp", des.substr(0, des.find("+PROTECTED-11+") + 7));
    CPasscard pc;
    EXPECT_FALSE(LoadFile(pc, WPath("cut.qvp"), u"secret pw", err));
    EXPECT_EQ(err, u"bad file format 1");
}

TEST_F(CPasscardFileTest, PasswordHoldingNulIsNeverStored)
{
    using namespace std::string_literals;
    CPasscard pc;
    // The length is passed along because a bare pointer would end at the NUL and give the harmless
    // password "pw". The string literal with the s suffix keeps all four units.
    MakeFullAesLogin(pc, CStringW(u"pw\0x"s.data(), 4));
    CStringW err;
    EXPECT_FALSE(pc.StorePasscard(WPath("nul.qvp"), 0, err));
    EXPECT_GE(err.Find(u"NUL"), 0) << testing::PrintToString(err);
    struct stat st {};
    // The name was not used before, so a failing stat shows that the refused store left no file
    // behind.
    EXPECT_NE(::stat(Path("nul.qvp").c_str(), &st), 0);
}

// ---- damaged files and failed stores ----------------------------------------------------------

TEST_F(CPasscardFileTest, DamagedFilesFailToLoadAndStayUntouched)
{
    struct Case { const char* name; const char* fixture; std::string (*damage)(std::string); const char16_t* error; };
    // Offsets into the text count the line ends: a marker of 14 characters takes 16, "@PROTECTED@"
    // takes 13, and a full line of 50 takes 52. A null error means that the load succeeds but the
    // login stays protected.
    const Case cases[] = {
        {"cut in the secret block", "login_des.qvp", [](std::string s) { return s.substr(0, s.size() - 60); }, nullptr},
        {"cut before the secret block", "login_des.qvp",
         [](std::string s) { return s.substr(0, s.find("\r\n\r\n") + 2); }, u"Premature end of file (truncated file) "},
        {"cut in the header", "login_des.qvp", [](std::string s) { return s.substr(0, 400); }, u"header block"},
        // The password check covers the first two DES blocks of the header.
        {"flipped header byte", "login_des.qvp",
         [](std::string s) {
             // Skips the marker line, 14 + 2 characters, and then ten more, which lands in the
             // first line of the header block.
             const size_t p = s.find("+PROTECTED-11+") + 16 + 10;
             // Changes the byte whatever it was: "A" becomes "B" and anything else becomes "A".
             s[p] = s[p] == 'A' ? 'B' : 'A';
             return s;
         },
         u"header block"},
        {"flipped scramble byte", "login_plain.qvp",
         [](std::string s) {
             // Past the marker line of 13 characters this is offset 27 of the scrambled text.
             s[s.find("@PROTECTED@") + 40] = '!';
             return s;
         },
         u"values do not decode"},
        // Three whole lines decode (150 characters, 50 units) but end mid-record.
        {"scramble cut at a line", "login_plain.qvp",
         [](std::string s) { return s.substr(0, s.find("@PROTECTED@") + 13 + 3 * 52); }, u"values end early"},
        {"only the address line", "login_plain.qvp", [](std::string s) { return s.substr(0, s.find("\r\n") + 2); },
         u"Premature end of file (truncated file) "},
        {"empty file", "login_plain.qvp", [](std::string) { return std::string(); },
         u"Premature end of file (truncated file) "},
        {"bad cipher prefix", "login_des.qvp",
         [](std::string s) { return s.replace(s.find("+PROTECTED-11+"), 14, "+PROTECTED-2+"); }, u"bad file format 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string damaged = c.damage(Fixture(c.fixture));
        WriteFile("bad.qvp", damaged);
        CPasscard pc;
        CStringW err;
        const bool ok = LoadFile(pc, WPath("bad.qvp"), u"secret pw", err);
        if (c.error == nullptr) {
            // A cut DES secret block no longer opens: the login stays
            // protected with its names, never with part of its values.
            ASSERT_TRUE(ok);
            EXPECT_FALSE(pc.m_bDecryptedOK);
            EXPECT_FALSE(pc.HasFieldValues());
            EXPECT_EQ(pc.m_lFields.GetCount(), std::size(kFullFields));
        } else {
            EXPECT_FALSE(ok);
            // The expected text is only a part of the message, so wording around it may change.
            EXPECT_GE(err.Find(c.error), 0) << testing::PrintToString(err);
            EXPECT_FALSE(pc.m_bLoaded);
            // A failed load leaves no fields behind, so callers can not take part of a login for
            // the whole.
            EXPECT_EQ(pc.m_lFields.GetCount(), 0u);
        }
        // Loading has to leave the file alone, whether it succeeded or not.
        EXPECT_EQ(ReadFile("bad.qvp"), damaged);
    }
}

TEST_F(CPasscardFileTest, AesDamageLeavesTheLoginProtected)
{
    CPasscard pc;
    MakeFullAesLogin(pc, u"pw");
    CStringW err;
    ASSERT_TRUE(pc.StorePasscard(WPath("a.qvp"), 0, err));
    std::string text = ReadFile("a.qvp");
    // The last two characters are the line end, so this is the third character from the end of the
    // secret block. Swapping "0" and "1" makes sure that it really changes.
    text[text.size() - 5] = text[text.size() - 5] == '0' ? '1' : '0';
    WriteFile("a.qvp", text);
    CPasscard back;
    ASSERT_TRUE(LoadFile(back, WPath("a.qvp"), u"pw", err));
    // One changed character near the end is enough to keep the login closed. The load itself still
    // succeeds, so this flag is what tells the difference.
    EXPECT_FALSE(back.m_bDecryptedOK);
    EXPECT_FALSE(back.HasFieldValues());
    EXPECT_EQ(ReadFile("a.qvp"), text);
}

TEST_F(CPasscardFileTest, FailedStoreLeavesTheOldFile)
{
    // A good file stands there first, so that a store which opens or empties it too early would be
    // noticed.
    WriteFile("s.qvp", Fixture("login_plain.qvp"));
    CPasscard pc;
    MakeFullLogin(pc);
    pc.SetEncrypted(1);
    pc.SetCipherType(enCipherType_AES, enCipherKeyScheme_Single);
    CStringW err;
    {
        // Has to exist before the store, because Mentions looks for the assert that the store
        // raises. The inner block ends its reach before the later stores.
        kvtest::AssertCapture asserts;
        // No item password: encrypting would protect nothing.
        EXPECT_FALSE(pc.StorePasscard(WPath("s.qvp"), 0, err));
        EXPECT_TRUE(asserts.Mentions(u"!m_sPassword.IsEmpty()"));
    }
    EXPECT_GE(err.Find(u"password is empty"), 0);
    EXPECT_EQ(ReadFile("s.qvp"), Fixture("login_plain.qvp"));

    // A kept block that was never read cannot be written.
    pc.SetPassword(u"pw");
    // The login was built in memory and not loaded, so there is no block to keep, although it now
    // has a password and values.
    EXPECT_FALSE(pc.StorePasscard(WPath("s.qvp"), 1, err));
    EXPECT_EQ(ReadFile("s.qvp"), Fixture("login_plain.qvp"));

    // A store into a folder that does not exist fails with the file's text.
    EXPECT_FALSE(pc.StorePasscard(WPath("missing/s.qvp"), 0, err));
    EXPECT_FALSE(err.IsEmpty());
}

TEST(CPasscardStore, WriterFailureEndsTheStore)
{
    // Lets the first, second and third write fail in turn, so the store has to check each of these
    // results and not just the last one.
    for (int failAfter = 0; failAfter < 3; ++failAfter) {
        SCOPED_TRACE(failAfter);
        CPasscard pc;
        MakeFullLogin(pc);
        pc.SetEncrypted(1);
        pc.SetCipherType(enCipherType_DES, enCipherKeyScheme_Single);
        pc.SetPassword(u"pw");
        StringWriter writer;
        writer.m_nFailAfter = failAfter;
        CStringW err;
        EXPECT_FALSE(pc.StorePasscard(writer, 0, err));
        // The writer's own message has to arrive unchanged, not be replaced by a general one.
        EXPECT_EQ(err, u"disk full");
    }
}

TEST(CPasscardLoad, ParseNonSecretOfAProtectedLogin)
{
    CPasscard pc;
    CZotFile file;
    CStringW err;
    ASSERT_TRUE(file.OpenForRead(FixturePath("login_3des.qvp"), err));
    CQVParserFileBuffer in(&file);
    // Takes no password at all. The names and special records come from the header, and the values
    // have to stay empty.
    ASSERT_TRUE(pc.LoadNonSecret(in, FixturePath("login_3des.qvp"), err));
    EXPECT_TRUE(pc.m_bLoaded);
    EXPECT_TRUE(pc.HasFieldNames());
    ExpectFields(pc, kFullFields, std::size(kFullFields), false);
    ExpectFullSpecials(pc);
}

} // namespace
