/*
 * Exercises CZotIniFile against real files in a scratch folder. A test writes exact bytes, lets an
 * object parse them, then compares lookups, or the bytes found on disk after a store. Loading
 * happens at the first lookup and only once per object, so the order of calls matters: the file is
 * written and the encoding set before the first lookup or change. Storing happens through Store or
 * when the object is destroyed, which is why many objects live in a small block that ends before
 * the file is checked.
 */
#include "zot-ini.h"

#include <gtest/gtest.h>

#include "support/ScratchDir.h"
#include "support/ZotPrint.h"
#include "zot-path.h"
#include "zot-utf.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using Enc = CZotStringReaderDecoder::Encoding;

/** The bytes of a literal, zero bytes included. */
template <size_t N>
std::string B(const char (&text)[N])
{
    // N counts the literal's closing zero, so N - 1 drops that one and keeps the inner zeros.
    // Building from the bare pointer would stop at the first zero: "\xFF\xFE[\0s" would shrink to
    // three bytes.
    return std::string(text, N - 1);
}

// Turns bytes into text such as "FF FE 5B", so that a failed comparison of UTF-16 files shows
// marks and zero bytes readably.
std::string HexText(const std::string& bytes)
{
    std::string text;
    // Room for one blank, two hex digits and the closing zero.
    char item[4];
    // The bytes must be taken as unsigned: a negative char would be widened with its sign, and
    // 0xFF would no longer print as two digits.
    for (unsigned char b : bytes) {
        snprintf(item, sizeof item, "%s%02X", text.empty() ? "" : " ", b);
        text += item;
    }
    return text;
}

CStringW FromUtf8(const std::string& text)
{
    return QvUtf8ToUnicode(CStringA(text.data(), int(text.size())));
}

class ZotIniTest : public kvtest::ScratchDirTest
{
};

// Section and key names are matched without regard to case, also outside ASCII. A damaged header
// does not end the section before it: after "[b" the key y still belongs to a.
TEST_F(ZotIniTest, ParsesSectionsKeysAndOddLines)
{
    struct Lookup { const char16_t* section; const char16_t* key; bool found; const char* value; };
    struct Case { const char* name; std::string text; std::vector<Lookup> lookups; };
    // Blanks go from both sides of a key but only from the front of a value: "Key = some value  "
    // gives "Key" and "some value  ". Only a semicolon starts a comment, after leading blanks too,
    // so "#k=v" is an ordinary key named "#k". Keys before any header and keys under "[]" both
    // belong to the section with the empty name.
    const Case cases[] = {
        {"trimming and a repeated key",
         "[ Main ]\nKey = some value  \nkey=other\n",
         {{u"main", u"KEY", true, "other"}, {u"MAIN", u"key", true, "other"}}},
        {"trailing blanks of a value stay", "[ Main ]\nKey = some value  \n", {{u"main", u"key", true, "some value  "}}},
        {"crlf lines", "[a]\r\nk=v\r\n", {{u"a", u"k", true, "v"}}},
        {"header without its bracket is ignored",
         "[a]\nx=1\n[b\ny=2\n",
         {{u"a", u"y", true, "2"}, {u"b", u"y", false, ""}, {u"[b", u"y", false, ""}}},
        {"only the first equals sign splits", "a=b=c\n", {{u"", u"a", true, "b=c"}}},
        {"comments", "; c=1\n# comment\n#k=v\n  ;x=2\n", {{u"", u"; c", false, ""}, {u"", u"#k", true, "v"},
                                                         {u"", u";x", false, ""}}},
        {"semicolon later is text", "[s]\nk=v ; not a comment\n", {{u"s", u"k", true, "v ; not a comment"}}},
        {"keys before any header", "top=1\n[s]\nk=2\n", {{u"", u"top", true, "1"}, {u"s", u"top", false, ""}}},
        {"sections continue", "[s]\na=1\n[t]\nb=2\n[S]\nc=3\n", {{u"s", u"c", true, "3"}, {u"t", u"c", false, ""}}},
        {"quotes stay", "[s]\nk=\"q\"\n", {{u"s", u"k", true, "\"q\""}}},
        {"empty value and key", "[s]\nk=\n=v\n", {{u"s", u"k", true, ""}, {u"s", u"", true, "v"}}},
        {"no equals sign", "[s]\njust text\n", {{u"s", u"just text", false, ""}}},
        {"empty brackets", "[]\nk=v\n", {{u"", u"k", true, "v"}}},
        {"utf-8 text", "[\xC3\x89t\xC3\xA9]\ncl\xC3\xA9=\xE2\x82\xAC\n",
         {{u"\u00C9t\u00E9", u"CL\u00C9", true, "\xE2\x82\xAC"}}},
        {"utf-8 mark is white space", "\xEF\xBB\xBF[s]\nk=v\n", {{u"s", u"k", true, "v"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile("t.ini", c.text);
        CZotIniFile ini(WPath("t.ini"));
        for (const Lookup& l : c.lookups) {
            SCOPED_TRACE(kvtest::Printable(CStringW(l.key)));
            // A failed lookup must leave the caller's string alone; this start value shows whether
            // it did.
            CStringW value(u"untouched");
            EXPECT_EQ(ini.GetValue(l.section, l.key, value), l.found);
            EXPECT_EQ(kvtest::Printable(value), l.found ? kvtest::Printable(FromUtf8(l.value)) : "untouched");
        }
    }

    // A repeated key keeps its first place and spelling.
    WriteFile("t.ini", "[s]\nKey=1\nother=2\nKEY=3\n");
    CZotIniFile ini(WPath("t.ini"));
    // Loaded explicitly here, because the sections are inspected directly and no lookup comes
    // first.
    ini.Load();
    ASSERT_EQ(ini.GetSections().GetCount(), 1u);
    const CZotIniFile::CSection& section = ini.GetSections().GetHead();
    // Three lines give two pairs: KEY=3 overwrites the value of Key and adds no entry behind
    // other.
    ASSERT_EQ(section.m_pairs.GetCount(), 2u);
    EXPECT_EQ(section.m_pairs.GetHead().m_key, u"Key");
    EXPECT_EQ(section.m_pairs.GetHead().m_value, u"3");
}

TEST_F(ZotIniTest, DecodesInTheSetEncoding)
{
    struct Case { const char* name; std::string bytes; Enc set; Enc after; };
    using E = CZotStringReaderDecoder;
    // The files all hold the key k with the euro sign, U+20AC, which is AC 20 in little-endian and
    // 20 AC in big-endian order. Automatic detection ends as the encoding the mark shows, while an
    // encoding set by hand stays as set. Files without a final line feed must still yield their
    // last line.
    const Case cases[] = {
        {"utf-16le detected", B("\xFF\xFE[\0s\0]\0\n\0k\0=\0\xAC\x20\n\0"), E::enAuto, E::enUtf16LE},
        {"utf-16be detected", B("\xFE\xFF\0[\0s\0]\0\n\0k\0=\x20\xAC"), E::enAuto, E::enUtf16BE},
        {"utf-8 detected", "\xEF\xBB\xBF[s]\nk=\xE2\x82\xAC", E::enAuto, E::enUtf8},
        {"utf-8 mark read as utf-8", "\xEF\xBB\xBF[s]\nk=\xE2\x82\xAC", E::enUtf8, E::enUtf8},
        {"utf-8 mark read as mbcs", "\xEF\xBB\xBF[s]\nk=\xE2\x82\xAC", E::enMBCS, E::enMBCS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile("e.ini", c.bytes);
        CZotIniFile ini(WPath("e.ini"));
        ini.SetEncoding(c.set);
        CStringW value;
        EXPECT_TRUE(ini.GetValue(u"S", u"K", value));
        EXPECT_EQ(value, u"\u20AC");
        // Asked only after the lookup, since detection needs the file to be loaded.
        EXPECT_EQ(ini.GetEncoding(), c.after);
    }
}

TEST_F(ZotIniTest, MissingFileIsEmptyAndReadOnce)
{
    CZotIniFile ini(WPath("later.ini"));
    EXPECT_FALSE(ini.HaveSection(u"s"));
    WriteFile("later.ini", "[s]\nk=v\n");
    // The first query already counted the missing file as loaded and empty, so this call must not
    // pick up the file written since.
    ini.Load();
    EXPECT_FALSE(ini.HaveSection(u"s"));
    CStringW value;
    EXPECT_FALSE(ini.GetValue(u"s", u"k", value));

    CZotIniFile fresh(WPath("later.ini"));
    EXPECT_TRUE(fresh.HaveSection(u"S"));
}

TEST_F(ZotIniTest, StoresChangedFilesAtomically)
{
    using E = CZotStringReaderDecoder;
    struct Case { const char* name; std::string before; Enc set; bool noMark; std::string after; };
    // A changed file is written anew from its parsed contents: comments and empty lines vanish,
    // blanks around names go, and keys without a header come under "[]". An existing section keeps
    // its spelling, so setting a value in "s" extends "[S]".
    const Case cases[] = {
        {"utf-8 default without a mark", "top=1\n; comment\n\n[ S ]\na = x \n", E::enMBCS, false,
         "[]\ntop=1\n[S]\na=x \nnew=\xE2\x82\xAC\n"},
        {"detected utf-16le written back so", B("\xFF\xFE[\0S\0]\0\n\0"), E::enAuto, false,
         B("\xFF\xFE[\0S\0]\0\n\0n\0e\0w\0=\0\xAC\x20\n\0")},
        {"mark left out on request", "[S]\n", E::enUtf8, true, "[S]\nnew=\xE2\x82\xAC\n"},
        {"utf-8 with its mark", "[S]\n", E::enUtf8, false, "\xEF\xBB\xBF[S]\nnew=\xE2\x82\xAC\n"},
        {"a new file found no mark: utf-8 with one", "", E::enAuto, false,
         "\xEF\xBB\xBF[s]\nnew=\xE2\x82\xAC\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty "before" means no file at all, so the previous case's result must not be left
        // to be read.
        std::filesystem::remove(Path("s.ini"));
        if (!c.before.empty())
            WriteFile("s.ini", c.before);
        {
            CZotIniFile ini(WPath("s.ini"));
            ini.SetEncoding(c.set);
            ini.SetNoByteOrderMark(c.noMark);
            ASSERT_TRUE(ini.SetValue(u"s", u"new", u"\u20AC"));
            // The destructor stores.
        }
        EXPECT_EQ(HexText(ReadFile("s.ini")), HexText(c.after));
    }

    // Nothing changed: nothing written.
    WriteFile("s.ini", "; keep me\n[a]\nb=c\n");
    {
        CZotIniFile ini(WPath("s.ini"));
        // Forces a load, so that Store has contents it could write. A needless rewrite would show,
        // as it would lose the comment line.
        EXPECT_TRUE(ini.HaveSection(u"a"));
        CStringW error;
        EXPECT_TRUE(ini.Store(error));
    }
    EXPECT_EQ(ReadFile("s.ini"), "; keep me\n[a]\nb=c\n");

    // Written once per change; a stored file reads back the same.
    CZotIniFile ini(WPath("s.ini"));
    ASSERT_TRUE(ini.SetValue(u"a", u"b", u"d=e"));
    CStringW error;
    ASSERT_TRUE(ini.Store(error));
    // Changes the file behind the object's back; if the second Store wrote again, this text would
    // be gone.
    WriteFile("s.ini", "replaced\n");
    ASSERT_TRUE(ini.Store(error));
    EXPECT_EQ(ReadFile("s.ini"), "replaced\n");
}

TEST_F(ZotIniTest, RefusesValuesThatWouldNotReadBack)
{
    struct Case { const char16_t* section; const char16_t* key; const char16_t* value; bool ok; };
    // Refused are texts the parser would read differently. Key "a=b" with value "v" would become
    // the line "a=b=v", read back as key "a" with value "b=v"; "[k" would look like a header and
    // ";k" like a comment. Trailing blanks in a value survive reading, so "v  " is accepted.
    const Case cases[] = {
        {u"s", u"k", u"v", true},     {u"", u"k", u"v  ", true},   {u"s", u"", u"v", true},
        {u"s", u"k", u"a\nb", false}, {u"s", u"k", u"a\rb", false}, {u"s\n", u"k", u"v", false},
        {u"s", u"a=b", u"v", false},  {u"s", u"[k", u"v", false},   {u"s", u";k", u"v", false},
        {u"s", u" k", u"v", false},   {u" s", u"k", u"v", false}, {u"s", u"k", u" v", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(kvtest::Printable(CStringW(c.key)));
        // A file left by an accepted case would spoil the check that a refused value creates none.
        std::filesystem::remove(Path("r.ini"));
        {
            CZotIniFile ini(WPath("r.ini"));
            EXPECT_EQ(ini.SetValue(c.section, c.key, c.value), c.ok);
        }
        if (!c.ok) {
            EXPECT_FALSE(std::filesystem::exists(Path("r.ini")));
            continue;
        }
        CZotIniFile back(WPath("r.ini"));
        CStringW value;
        EXPECT_TRUE(back.GetValue(c.section, c.key, value));
        EXPECT_EQ(value, CStringW(c.value));
    }
}

TEST_F(ZotIniTest, FailedOrUnsafeStoresLeaveTheFileAlone)
{
    // The folder does not exist: the store fails and says so.
    {
        CZotIniFile ini(WPath("no-such-folder/x.ini"));
        // The change itself is accepted in memory; the missing folder only matters once Store
        // writes.
        ASSERT_TRUE(ini.SetValue(u"s", u"k", u"v"));
        CStringW error;
        EXPECT_FALSE(ini.Store(error));
        EXPECT_FALSE(error.IsEmpty());
    }

    // A file that could not be read whole is not replaced by what was read.
    struct Case { const char* name; std::string bytes; Enc encoding; };
    // C3 opens a two-byte sequence that "(" cannot complete, and FF never occurs in UTF-8. The
    // last file has eleven bytes, so its final UTF-16 unit is only half there.
    const Case cases[] = {
        {"bad utf-8 in the middle", "[s]\na=1\n\xC3(\nb=2\n", CZotStringReaderDecoder::enUtf8},
        {"bad utf-8 at the end", "[s]\na=1\nb=\xFF", CZotStringReaderDecoder::enMBCS},
        {"cut utf-16", B("\xFF\xFE[\0s\0]\0\n\0a"), CZotStringReaderDecoder::enAuto},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile("bad.ini", c.bytes);
        CZotIniFile ini(WPath("bad.ini"));
        ini.SetEncoding(c.encoding);
        EXPECT_TRUE(ini.HaveSection(u"s")); // what was read is there
        ASSERT_TRUE(ini.SetValue(u"s", u"k", u"v"));
        CStringW error;
        EXPECT_FALSE(ini.Store(error));
        EXPECT_FALSE(error.IsEmpty());
        // Storing the partial contents would have lost what follows the bad bytes, such as b=2 in
        // the first case.
        EXPECT_EQ(HexText(ReadFile("bad.ini")), HexText(c.bytes));
    }

    // A folder in place of the file cannot be read, so it is not replaced.
    ASSERT_EQ(::mkdir(Path("dir.ini").c_str(), 0700), 0);
    CZotIniFile ini(WPath("dir.ini"));
    // Setting a value succeeds even though nothing could be read; the refusal comes from Store.
    ASSERT_TRUE(ini.SetValue(u"s", u"k", u"v"));
    CStringW error;
    EXPECT_FALSE(ini.Store(error));
    EXPECT_TRUE(std::filesystem::is_directory(Path("dir.ini")));
}

} // namespace
