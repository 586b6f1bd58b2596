/*
 * Exercises the path functions by running them over tables of inputs with the expected answers
 * written next to them, and by comparing them with python on random or machine-dependent input.
 * Small helpers at the top turn wide strings, byte strings and UTF-16 units into forms that can be
 * compared and printed. The python tests share one path: build the inputs, send them one per line
 * to a script, check that as many lines come back, then compare line by line. Tests that depend on
 * environment variables set them through a scoped guard, and the symbolic link test builds its own
 * tree in a scratch folder.
 */
#include "zot-path.h"

#include "support/AssertCapture.h"
#include "support/HexText.h"
#include "support/Peer.h"
#include "support/ScratchDir.h"
#include "support/ZotPrint.h"
#include "zot-hash.h"
#include "zot-time.h"
#include "zot-trace.h"
#include "zot-utf.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using kvtest::Lines;

// Reads up to the first NUL. A string with a NUL inside has to be built with CStringW's length
// argument instead, as some rows below do.
CStringW W(const char16_t* s)
{
    return CStringW(s);
}

// Copies by length, so a NUL inside the string would take part in the comparison instead of ending
// it.
std::string Str(const CStringA& s)
{
    return std::string(s.GetString(), size_t(s.GetLength()));
}

// Makes arbitrary bytes printable, both for failure messages and for sending names to python as
// plain text lines.
std::string ToHex(const std::string& s)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // The loop variable must be unsigned: where char is signed, 0xFF would be -1 and the shift
    // would index before the digit table. As unsigned, 0xC3 gives 12 and 3, hence "c3".
    for (unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Writes four hex digits for each UTF-16 unit, so U+00E9 becomes "00e9" and a character outside
// the basic plane becomes eight digits. This is the same text that python gives for the hex of
// big-endian UTF-16.
std::string UnitsHex(const CStringW& s)
{
    std::string out;
    char item[8];
    for (int i = 0; i < s.GetLength(); ++i) {
        std::snprintf(item, sizeof item, "%04x", unsigned(s.GetString()[i]));
        out += item;
    }
    return out;
}

// Sets an environment variable for one test and restores it afterwards.
class ScopedEnv
{
public:
    // Saves the old value as a copy before changing anything, because the pointer from getenv may
    // stop being valid once the environment is modified. A null value removes the variable for the
    // lifetime of the object.
    ScopedEnv(const char* name, const char* value) : m_name(name)
    {
        if (const char* old = std::getenv(name)) {
            m_had = true;
            m_old = old;
        }
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    // Guards declared in one test are destroyed in reverse order, so two guards on the same name
    // would still end with the first saved value.
    ~ScopedEnv()
    {
        if (m_had)
            setenv(m_name.c_str(), m_old.c_str(), 1);
        else
            unsetenv(m_name.c_str());
    }

private:
    std::string m_name;
    std::string m_old;
    // Tells a variable that was unset from one that was set to an empty text. Without it the
    // destructor would leave an empty variable where there had been none.
    bool m_had = false;
};


} // namespace

// ---- the gate to the kernel ---------------------------------------------------

TEST(ZotPath, GatePassesNamesUnchanged)
{
    // Composed and decomposed forms both reach the kernel as they are.
    struct Case { const char16_t* wide; const char* bytes; };
    // The two spellings of the accented "cafe" must stay apart: U+00E9 is C3 A9, while "e" with
    // U+0301 is 65 CC 81. Any normalisation in either direction would turn one row into the other
    // and fail.
    const Case cases[] = {
        {u"", ""},
        {u"/tmp/a b", "/tmp/a b"},
        {u"caf\u00E9", "caf\xC3\xA9"},
        {u"cafe\u0301", "cafe\xCC\x81"},
        {u"\U0001F600.txt", "\xF0\x9F\x98\x80.txt"},
        {u"\u20AC\u4E2D", "\xE2\x82\xAC\xE4\xB8\xAD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(Str(XwPathUnicodeToUtf8(W(c.wide))), c.bytes);
        EXPECT_EQ(XwPathUtf8ToUnicode(c.bytes), W(c.wide));
        EXPECT_EQ(XwPathUtf8ToUnicode(CStringA(c.bytes)), W(c.wide));
    }
    // A null C string gives an empty result. The cast gives the null its pointer type, since the
    // function also accepts a CStringA.
    EXPECT_EQ(XwPathUtf8ToUnicode(static_cast<const char*>(nullptr)), CStringW());
}

// Bytes outside well-formed UTF-8 must survive the way to UTF-16 and back, otherwise a file with
// such a name could be listed but not opened.
TEST(ZotPath, GateKeepsBytesThatAreNotUtf8)
{
    // A byte that belongs to no valid sequence becomes the single unit 0xDC00 plus the byte: FF
    // gives DCFF, C3 gives DCC3. The way back subtracts it again. Only DC80 to DCFF can arise like
    // this, so the D800 checked after the loop stands for no byte and goes out as U+FFFD, EF BF
    // BD.
    struct Case { const char* bytes; const char16_t* wide; };
    const Case cases[] = {
        {"a\xFF", u"a\xDCFF"},
        {"\xC3", u"\xDCC3"},                       // sequence cut short
        {"\xC0\xAF", u"\xDCC0\xDCAF"},             // overlong "/" stays two bytes, not a separator
        {"\xED\xA0\x80", u"\xDCED\xDCA0\xDC80"},   // an encoded surrogate
        {"\xF4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80"}, // beyond U+10FFFF
        {"\xE9t\xE9", u"\xDCE9t\xDCE9"},           // Latin-1
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ToHex(c.bytes));
        const CStringW wide = XwPathUtf8ToUnicode(c.bytes);
        EXPECT_EQ(wide, W(c.wide));
        EXPECT_EQ(Str(XwPathUnicodeToUtf8(wide)), c.bytes);
    }
    // A lone surrogate no name can produce is not a byte.
    EXPECT_EQ(Str(XwPathUnicodeToUtf8(W(u"a\xD800" u"b"))), "a\xEF\xBF\xBD" "b");
}

// Python's fsdecode maps undecodable bytes to the same low surrogates, which makes it an
// independent judge for byte mixtures that nobody would list by hand.
TEST(ZotPath, GateMatchesPythonFileSystemEncoding)
{
    KV_REQUIRE_PEER(python, "python3");
    // A fixed seed repeats the same names in each run. The mt19937 sequence is laid down by the
    // standard and the modulo adds nothing library-specific, so a failure can be reproduced
    // elsewhere.
    std::mt19937 rng(383);
    std::vector<std::string> names;
    // The pool mixes ASCII, lead bytes and continuation bytes, so that neighbours sometimes form a
    // character (C3 A9, E2 82 AC) and sometimes a forbidden sequence (ED A0 80, F4 90 80 80). It
    // holds no NUL.
    const unsigned char pool[] = {'a', '/', '.', 0x80, 0xBF, 0xC2, 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xED, 0xA0,
                                  0xF0, 0x9F, 0x98, 0xF4, 0x90, 0xFF, 0xE0, 0x41};
    for (int i = 0; i < 300; ++i) {
        std::string name;
        // Lengths run from 1 to 12, so the empty name is left to the table tests.
        const size_t n = 1 + rng() % 12;
        for (size_t k = 0; k < n; ++k)
            name += char(pool[rng() % sizeof pool]);
        names.push_back(name);
    }
    std::string input;
    for (const auto& name : names)
        input += ToHex(name) + "\n";
    // The script needs "surrogatepass" because python's UTF-16 encoder otherwise raises an error
    // on the lone surrogates that fsdecode produces for bad bytes. Big-endian order matches the
    // digits from UnitsHex.
    const std::string script =
        "import os, sys\n"
        "for line in sys.stdin.read().splitlines():\n"
        "    s = os.fsdecode(bytes.fromhex(line))\n"
        "    print(s.encode('utf-16-be', 'surrogatepass').hex())\n";
    std::string out;
    ASSERT_EQ(kvtest::RunPython(script, input, out), 0);
    const auto lines = Lines(out);
    // Must stop the test on a mismatch, since the loop below indexes the output with the positions
    // of the names.
    ASSERT_EQ(lines.size(), names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(ToHex(names[i]));
        const CStringW wide = XwPathUtf8ToUnicode(CStringA(names[i].data(), int(names[i].size())));
        EXPECT_EQ(UnitsHex(wide), lines[i]);
        EXPECT_EQ(Str(XwPathUnicodeToUtf8(wide)), names[i]);
    }
}

TEST(ZotPath, PlatformStringsOfPaths)
{
    // A missing string and an empty one are not told apart: a default reference, a null pointer
    // and "" all give an empty CStringW.
    EXPECT_EQ(CStringWithPath(platform::PlatformStringRef()), CStringW());
    EXPECT_EQ(CStringWithPath(static_cast<const platform::PlatformString*>(nullptr)), CStringW());
    EXPECT_EQ(CStringWithPath(platform::PlatformString::WithUtf8String("")), CStringW());

    const auto ref = PathWithCString(W(u"/tmp/caf\u00E9"));
    // Asserted rather than expected, because the next line dereferences the result.
    ASSERT_TRUE(ref);
    EXPECT_EQ(std::string(ref->Utf8String()), "/tmp/caf\xC3\xA9");
    EXPECT_EQ(CStringWithPath(ref), W(u"/tmp/caf\u00E9"));
}

// ---- separators ---------------------------------------------------------------

TEST(ZotPath, TrailingSeparators)
{
    // One expected column can serve two functions: "removed" is for XwRemoveTailSep and
    // XwRemoveTailSlash, "addedIfAny" for ZotAddTailDirSeparator and QvAddTailForwSlash.
    struct Case { const char16_t* in; const char16_t* removed; const char16_t* urlRemoved; const char16_t* added;
                  const char16_t* addedIfAny; };
    const Case cases[] = {
        {u"", u"", u"", u"/", u""},
        {u"/", u"", u"", u"/", u"/"},
        {u"/a", u"/a", u"/a", u"/a/", u"/a/"},
        {u"/a/", u"/a", u"/a", u"/a/", u"/a/"},
        {u"/a//", u"/a/", u"/a/", u"/a//", u"/a//"},
        {u"http://", u"http:/", u"http://", u"http://", u"http://"},
        {u"file:///", u"file://", u"file:///", u"file:///", u"file:///"},
        {u"http://x/", u"http://x", u"http://x", u"http://x/", u"http://x/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(kvtest::Printable(W(c.in)));
        // The functions edit their argument in place, so the string is reset from the table before
        // each call.
        CStringW s = c.in;
        XwRemoveTailSep(s);
        EXPECT_EQ(s, W(c.removed));
        s = c.in;
        XwRemoveTailSlash(s);
        EXPECT_EQ(s, W(c.removed));
        s = c.in;
        XwRemoveTailOfficalUrlSep(s);
        EXPECT_EQ(s, W(c.urlRemoved));
        s = c.in;
        XwAddTailSlash(s);
        EXPECT_EQ(s, W(c.added));
        s = c.in;
        ZotAddTailDirSeparator(s);
        EXPECT_EQ(s, W(c.addedIfAny));
        s = c.in;
        QvAddTailForwSlash(s);
        EXPECT_EQ(s, W(c.addedIfAny));
    }
}

TEST(ZotPath, SeparatorConversions)
{
    // The captured count accumulates over the whole test, which is why the expected values go 0,
    // 1, 1, 2 instead of starting again at each step.
    kvtest::AssertCapture asserts;
    CStringW s = u"a\\b\\c";
    XwConvertToSlash(s, false);
    EXPECT_EQ(s, W(u"a/b/c"));
    EXPECT_EQ(asserts.Count(), 0);
    // With true as second argument a backslash in the input raises an assertion, yet the
    // conversion is still carried out. The call above, with false, converts two backslashes
    // silently.
    s = u"a\\b";
    XwConvertToSlash(s, true);
    EXPECT_EQ(s, W(u"a/b"));
    EXPECT_EQ(asserts.Count(), 1);

    XwConvertToBackslash(s);
    EXPECT_EQ(s, W(u"a\\b"));
    EXPECT_EQ(asserts.Count(), 1);
    s = u"a\\b/c";
    XwConvertToBackslash(s); // a backslash already there is reported, then converted all the same
    EXPECT_EQ(s, W(u"a\\b\\c"));
    EXPECT_EQ(asserts.Count(), 2);

    // The functions for Windows only leave a mixed path as it is on this platform, and so does the
    // display form.
    s = u"a\\b/c";
    XwConvertToSlashWinOnly(s);
    XwConvertToBackslashWinOnly(s);
    EXPECT_EQ(s, W(u"a\\b/c"));
    EXPECT_EQ(ZotGetPathDisplayStr(s), s);
}

// ---- joining and tests --------------------------------------------------------

TEST(ZotPath, ConcatFilePath)
{
    struct Case { const char16_t* folder; const char16_t* relative; const char16_t* joined; };
    // Exactly one separator joins the two sides, whether the folder, the relative part, both or
    // neither bring one. An empty side adds no separator, and one at the end of the result is
    // dropped: "/a" with "b/" gives "/a/b", and "/" with "" ends up empty.
    const Case cases[] = {
        {u"/a", u"b/", u"/a/b"},   {u"/a/", u"/b", u"/a/b"}, {u"/a", u"b", u"/a/b"}, {u"/a/", u"b", u"/a/b"},
        {u"", u"b", u"b"},         {u"/a", u"", u"/a"},      {u"/", u"", u""},       {u"/", u"b", u"/b"},
        {u"", u"", u""},           {u"", u"/b", u"/b"},      {u"/a", u"b/c", u"/a/b/c"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(kvtest::Printable(W(c.folder)) + " + " + kvtest::Printable(W(c.relative)));
        EXPECT_EQ(ZotConcatFilePath(W(c.folder), W(c.relative)), W(c.joined));
    }
}

TEST(ZotPath, CheckedJoinRefusesNamesThatLeaveTheRoot)
{
    // The relative name is a CStringW, not a literal pointer, so that the rows with a NUL inside
    // keep their full length. Read as a C string, the seven units of "a\0/../x" would shrink to
    // the acceptable name "a".
    struct Case { CStringW relative; bool ok; const char16_t* joined; };
    // Names are split at "/" only, and a component is refused when it is empty, "." or "..".
    // Longer names made of dots pass, as do "..b" and "a\\..", because a backslash is an ordinary
    // character here. A leading, doubled or trailing "/" creates an empty component and is refused
    // too.
    const Case cases[] = {
        {u"b", true, u"/root/b"},
        {u"b/c.txt", true, u"/root/b/c.txt"},
        {u"..b", true, u"/root/..b"},
        {u"...", true, u"/root/..."},
        {u"a\\..", true, u"/root/a\\.."},
        {u"", false, nullptr},
        {u".", false, nullptr},
        {u"..", false, nullptr},
        {u"../x", false, nullptr},
        {u"a/../../x", false, nullptr},
        {u"a/./b", false, nullptr},
        {u"/etc/passwd", false, nullptr},
        {u"a//b", false, nullptr},
        {u"a/", false, nullptr},
        {CStringW(u"a\0/../x", 7), false, nullptr},
        {CStringW(u"a\0", 2), false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(kvtest::Printable(c.relative));
        // The marker shows that a refused name leaves the output untouched, so a caller cannot
        // pick up a half-built path.
        CStringW out = u"unchanged";
        ZotTermErr err;
        CStringW errText;
        EXPECT_EQ(ZotConcatFilePathChecked(W(u"/root"), c.relative, out, err, errText), c.ok);
        if (c.ok) {
            EXPECT_EQ(out, W(c.joined));
        } else {
            EXPECT_EQ(out, W(u"unchanged"));
            EXPECT_EQ(err, ZotErrGeneral);
            EXPECT_TRUE(errText.Find(u"unsafe path name: ") == 0) << kvtest::Printable(errText);
        }
    }
    struct NameCase { CStringW name; bool safe; };
    // This check is for a single component, so any "/" is refused, even one between two acceptable
    // names.
    const NameCase names[] = {{u"a", true},   {u".a", true},  {u"a b", true}, {u"", false},
                              {u".", false},  {u"..", false}, {u"a/b", false}, {u"/", false},
                              {CStringW(u"a\0b", 3), false}};
    for (const auto& c : names) {
        SCOPED_TRACE(kvtest::Printable(c.name));
        EXPECT_EQ(ZotIsSafePathName(c.name), c.safe);
    }
}

// The text of a joined name may stay inside the root while a symbolic link
// below the root takes it elsewhere: no existing component may be a link.
// Every link here lives in the test's own scratch folder and points at
// another folder of it.
class ZotPathLinks : public kvtest::ScratchDirTest
{
};

// Builds a root holding real folders, a real file and four links, next to an "outside" folder that
// the links can lead to, then runs the checked join against that tree.
TEST_F(ZotPathLinks, CheckedJoinRefusesSymbolicLinksBelowTheRoot)
{
    const std::string scratch = m_root;
    const std::string root = scratch + "/root";
    ASSERT_EQ(mkdir(root.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((scratch + "/outside").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((root + "/sub").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((root + "/sub/deeper").c_str(), 0700), 0);
    // If open fails, close receives -1 and fails as well, so this one assertion covers both calls.
    ASSERT_EQ(close(open((root + "/sub/file").c_str(), O_CREAT | O_WRONLY, 0600)), 0);
    ASSERT_EQ(symlink((scratch + "/outside").c_str(), (root + "/link").c_str()), 0);
    ASSERT_EQ(symlink((scratch + "/outside").c_str(), (root + "/sub/deeper/link").c_str()), 0);
    // A relative link target is resolved from the folder that holds the link. From root/sub,
    // "../sub" is root/sub itself, so "sub/inside/file" is really "sub/file" and stays within the
    // root.
    ASSERT_EQ(symlink("../sub", (root + "/sub/inside").c_str()), 0);
    // The target does not exist. A check that followed the link would find nothing and take the
    // name for a new one, while creating a file there would write through the link.
    ASSERT_EQ(symlink((scratch + "/nowhere").c_str(), (root + "/dangling").c_str()), 0);
    ASSERT_EQ(symlink(root.c_str(), (scratch + "/root-link").c_str()), 0);

    struct Case { const char* root; const char* relative; bool ok; };
    // The rule covers each existing component below the root, including the last one, as "link"
    // alone shows. The walk has nothing more to examine once a component is missing or is a plain
    // file, so those names are accepted.
    const Case cases[] = {
        {"/root", "link/victim", false},
        {"/root", "link", false},
        {"/root", "sub/deeper/link/victim", false},
        {"/root", "sub/inside/file", false}, // a link is refused even when it stays inside
        {"/root", "dangling", false},
        {"/root", "dangling/x", false},
        {"/root", "sub/file", true},
        {"/root", "sub/deeper/new/name", true}, // nothing exists below "deeper": nothing to follow
        {"/root", "sub/file/x", true},          // nothing lies below a file
        {"/root", "missing", true},
        {"/root-link", "sub/file", true},       // the root itself may be a link
        {"/root-link", "link/victim", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.root) + " + " + c.relative);
        // The scratch path comes from the file system as bytes, so it goes through the gate like
        // any other name.
        const CStringW wideRoot = XwPathUtf8ToUnicode((scratch + c.root).c_str());
        const CStringW relative = XwPathUtf8ToUnicode(c.relative);
        CStringW out = u"unchanged";
        ZotTermErr err;
        CStringW errText;
        EXPECT_EQ(ZotConcatFilePathChecked(wideRoot, relative, out, err, errText), c.ok);
        if (c.ok) {
            // For an accepted name the checked join must give the same text as the plain one; the
            // check adds a refusal, not another spelling.
            EXPECT_EQ(out, ZotConcatFilePath(wideRoot, relative));
        } else {
            EXPECT_EQ(out, W(u"unchanged"));
            EXPECT_EQ(err, ZotErrGeneral);
            EXPECT_EQ(errText, CStringW(u"unsafe path name: ") + relative);
        }
    }
}

// Only a leading "/" counts. A path starting with "~" is not absolute until ZotGetRealFilePath has
// expanded it.
TEST(ZotPath, IsAbsPath)
{
    EXPECT_TRUE(XwIsAbsPath(W(u"/")));
    EXPECT_TRUE(XwIsAbsPath(W(u"/a")));
    EXPECT_FALSE(XwIsAbsPath(W(u"")));
    EXPECT_FALSE(XwIsAbsPath(W(u"a/b")));
    EXPECT_FALSE(XwIsAbsPath(W(u"~/a")));
}

// Both arguments are resolved as text before they are compared, so dots in the folder matter as
// much as dots in the path: "/a/b/.." as folder means "/a" and therefore holds "/a/c".
TEST(ZotPath, IsSubPathComparesWholeNormalisedComponents)
{
    struct Case { const char16_t* folder; const char16_t* path; bool sub; };
    // A component prefix alone does not decide relative paths. "../../a" begins with the component
    // "..", yet it lies one level above the folder "..", so a ".." left over after the prefix
    // means outside. The same goes for "." and "../a". The empty folder is the exception: it holds
    // everything, even "../x".
    const Case cases[] = {
        {u"", u"/anything", true},
        {u"", u"../x", true},
        {u"/a", u"/a", true},
        {u"/a", u"/a/b", true},
        {u"/a/", u"/a/b", true},          // a trailing separator changes nothing
        {u"/a", u"/a/", true},
        {u"/a", u"/ab", false},            // whole components only
        {u"/a", u"/A/b", false},           // case matters on this file system
        {u"/a", u"/a/../b", false},        // climbs out again
        {u"/a", u"/a/b/../../a/c", true},
        {u"/a", u"/a/b/../..", false},
        {u"/a", u"/a/./b", true},
        {u"/a", u"/a//b", true},
        {u"/a/b/..", u"/a/c", true},
        {u"/a/.", u"/a/c", true},
        {u"/", u"/x", true},
        {u"/", u"/", true},
        {u"/a", u"/..", false},
        {u"/", u"/../../x", true},         // nothing is above the root
        {u"/a", u"/../a/x", true},
        {u"/a", u"a/b", false},            // absolute and relative never mix
        {u"a", u"/a/b", false},
        {u"a", u"a/b", true},
        {u".", u"a", true},
        {u".", u"../a", false},
        {u"a/..", u"../a", false},
        {u"..", u"../a", true},
        {u"..", u"../../a", false},
        {u"/a/b", u"/a", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(kvtest::Printable(W(c.folder)) + " : " + kvtest::Printable(W(c.path)));
        EXPECT_EQ(ZotIsSubPath(W(c.folder), W(c.path)), c.sub);
    }
}

TEST(ZotPath, IsSubPathAgreesWithPythonOnAbsolutePaths)
{
    KV_REQUIRE_PEER(python, "python3");
    // Random absolute paths over a few names with ".", ".." and doubled
    // separators; python's normpath and a component prefix test decide.
    std::mt19937 rng(101);
    // The empty entry is what produces doubled separators, and the pair "a" and "ab" tests that a
    // shared beginning of a name is not taken for a shared component.
    const char* parts[] = {"a", "b", "A", "ab", ".", "..", ""};
    auto randomPath = [&] {
        std::string p;
        const size_t n = 1 + rng() % 5;
        for (size_t i = 0; i < n; ++i)
            p += std::string("/") + parts[rng() % std::size(parts)];
        // python keeps a leading "//"; we do not ask it about those
        return p.substr(0, 2) == "//" ? "/x" + p : p;
    };
    // The compiler may evaluate the two randomPath() arguments in either order, so the pairs can
    // differ between builds. Nothing depends on that, as python judges whatever pairs were made.
    std::vector<std::pair<std::string, std::string>> pairs;
    for (int i = 0; i < 400; ++i)
        pairs.emplace_back(randomPath(), randomPath());
    std::string input;
    for (const auto& [f, p] : pairs)
        input += f + "\t" + p + "\n";
    // Splitting "/" yields two empty strings, so the script drops empty items. The root then
    // becomes an empty list, which is a prefix of any path, in line with the rows for "/" in the
    // table above.
    const std::string script =
        "import posixpath, sys\n"
        "for line in sys.stdin.read().splitlines():\n"
        "    f, p = (posixpath.normpath(x).split('/') for x in line.split('\\t'))\n"
        "    f = [x for x in f if x]\n"
        "    p = [x for x in p if x]\n"
        "    print(1 if p[:len(f)] == f else 0)\n";
    std::string out;
    ASSERT_EQ(kvtest::RunPython(script, input, out), 0);
    const auto lines = Lines(out);
    ASSERT_EQ(lines.size(), pairs.size());
    for (size_t i = 0; i < pairs.size(); ++i) {
        SCOPED_TRACE(pairs[i].first + " : " + pairs[i].second);
        const bool ours = ZotIsSubPath(CStringW(pairs[i].first.c_str()), CStringW(pairs[i].second.c_str()));
        EXPECT_EQ(ours ? "1" : "0", lines[i]);
    }
}

// ---- parts of a path ----------------------------------------------------------

TEST(ZotPath, ExtensionNameAndFolder)
{
    struct Case { const char16_t* path; const char16_t* ext; const char16_t* noExt; const char16_t* name;
                  const char16_t* folder; };
    // The extension starts at the last dot after the last separator, so the dot in "/x.d/file"
    // does not count, while ".profile" is all extension and leaves an empty base. The folder loses
    // its final separator, which means "/name" and "name" both report an empty folder.
    const Case cases[] = {
        {u"/x.d/file", u"", u"/x.d/file", u"file", u"/x.d"},
        {u"a.tar.gz", u".gz", u"a.tar", u"a.tar.gz", u""},
        {u".profile", u".profile", u"", u".profile", u""},
        {u"/home/.profile", u".profile", u"/home/", u".profile", u"/home"},
        {u"/a/b.", u".", u"/a/b", u"b.", u"/a"},
        {u"/name", u"", u"/name", u"name", u""},
        {u"name", u"", u"name", u"name", u""},
        {u"/a/b/", u"", u"/a/b/", u"", u"/a/b"},
        {u"", u"", u"", u"", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(kvtest::Printable(W(c.path)));
        EXPECT_EQ(XwGetFileExt(W(c.path)), W(c.ext));
        EXPECT_EQ(XwRemoveFileExt(W(c.path)), W(c.noExt));
        // Non-empty start values reveal an output that is left alone when its part of the path is
        // empty.
        CStringW base = u"old", ext = u"old";
        ZotSplitFilePathExt(W(c.path), base, ext);
        EXPECT_EQ(base, W(c.noExt));
        EXPECT_EQ(ext, W(c.ext));
        // The new suffix is appended to whatever the removal leaves, even when there is no file
        // name: "/a/b/" becomes "/a/b/.new".
        EXPECT_EQ(XwFileChangeSuffix(W(c.path), W(u".new")), W(c.noExt) + W(u".new"));
        EXPECT_EQ(XwGetFileNameOfIntFilePath(W(c.path)), W(c.name));
        EXPECT_EQ(XwGetFolderPathOfIntFilePath(W(c.path)), W(c.folder));
        EXPECT_EQ(XwGetFileNameOfIntFilePathA(QvUnicodeToUtf8(W(c.path))), QvUnicodeToUtf8(W(c.name)));
    }
    // The outputs may be the input itself.
    CStringW p = u"/a/b.txt";
    // With one variable in all three places the extension must be taken before the base is stored,
    // since "/a/b" has none left. It must also be stored last, which is why ".txt" remains.
    ZotSplitFilePathExt(p, p, p);
    EXPECT_EQ(p, W(u".txt"));
}

// ---- normalisation ------------------------------------------------------------

TEST(ZotPath, NormalizeDirSepsAndPath)
{
    struct Seps { const char16_t* in; const char16_t* out; };
    // Runs of separators shrink to one, except that a string consisting only of "//" stays as it
    // is.
    const Seps seps[] = {{u"//", u"//"}, {u"/a///b", u"/a/b"}, {u"a//", u"a/"}, {u"/", u"/"}, {u"", u""}};
    for (const auto& c : seps) {
        SCOPED_TRACE(kvtest::Printable(W(c.in)));
        CStringW s = c.in;
        ZotNormalizeDirSeps(s);
        EXPECT_EQ(s, W(c.out));
    }

    struct Case { const char16_t* in; int start; const char16_t* out; };
    // The middle value is the index where the walk begins. Starting at 1 steps over the leading
    // "/", so that "/.." has nothing to cancel and stays. When everything cancels, the separator
    // goes too: "/a/.." gives an empty string, not "/".
    const Case cases[] = {
        {u"/a/b/../c", 1, u"/a/c"},
        {u"/a/./b/", 1, u"/a/b"},
        {u"/a/..", 1, u""},
        {u"/..", 1, u"/.."},
        {u"/a/.", 1, u"/a"},
        {u"/a/b/c/../../d", 1, u"/a/d"},
        {u"/a/../../b", 1, u"/../b"},     // stops at the ".." it cannot resolve
        {u"/a//../b", 1, u"/a//../b"},    // a doubled separator stops the walk
        {u"./a", 0, u"a"},                // a "." at the very start
        {u".", 0, u""},
        {u"a/./b", 0, u"a/b"},
        {u"", 1, u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(kvtest::Printable(W(c.in)));
        EXPECT_EQ(ZotNormalizePath(W(c.in), u'/', c.start), W(c.out));
    }
    // This variant gets past the doubled separators that stop ZotNormalizePath, and it drops the
    // trailing one: "/a//b/../c/" reads as "/a/b/../c/" and resolves to "/a/c".
    EXPECT_EQ(ZotGetNormalizedPath(W(u"/a//b/../c/")), W(u"/a/c"));
    EXPECT_EQ(ZotGetNormalizedPath(W(u"/a///./b")), W(u"/a/b"));
}

TEST(ZotPath, RealFilePath)
{
    // "~" expands to HOME, so the variable is fixed here to keep the expected paths independent of
    // who runs the test.
    ScopedEnv home("HOME", "/home/tester");
    struct Case { const char16_t* in; const char16_t* out; };
    // Unlike ZotNormalizePath, the result is a usable path even when all parts cancel: "/.." gives
    // "/" and "a/.." gives ".". A ".." at the root is dropped, but in a relative path it is kept,
    // so "a/../../b" gives "../b". A "~" with an unknown user stays as written.
    const Case cases[] = {
        {u"", u""},
        {u"/", u"/"},
        {u"~", u"/home/tester"},
        {u"~/a/../b/", u"/home/tester/b"},
        {u"/a/./b//c/", u"/a/b/c"},
        {u"/a/../../b", u"/b"},
        {u"/..", u"/"},
        {u"a/../../b", u"../b"},
        {u"a/..", u"."},
        {u"~nosuchuser-kv/x", u"~nosuchuser-kv/x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(kvtest::Printable(W(c.in)));
        EXPECT_EQ(ZotGetRealFilePath(W(c.in)), W(c.out));
    }
}

// The home folder of root differs between systems, so the expected text is asked from python on
// the same machine instead of being written down.
TEST(ZotPath, RealFilePathAgreesWithPythonForUsers)
{
    KV_REQUIRE_PEER(python, "python3");
    // "~root" is looked up in the user database, like python's expanduser.
    const char* inputs[] = {"~root", "~root/x/../y", "/usr/./lib//x/..", "/a/b/../../.."};
    std::string input;
    for (const char* in : inputs)
        input += std::string(in) + "\n";
    std::string out;
    ASSERT_EQ(kvtest::RunPython("import posixpath, sys\n"
                                "for line in sys.stdin.read().splitlines():\n"
                                "    print(posixpath.normpath(posixpath.expanduser(line)))\n",
                                input, out),
              0);
    const auto lines = Lines(out);
    ASSERT_EQ(lines.size(), std::size(inputs));
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(inputs[i]);
        EXPECT_EQ(Str(XwPathUnicodeToUtf8(ZotGetRealFilePath(CStringW(inputs[i])))), lines[i]);
    }
}

// ---- file names ---------------------------------------------------------------

TEST(ZotPath, ValidFileNames)
{
    // The length is given because of the NUL near the end: 14 letters and 13 characters to replace
    // make 27.
    CStringW s = CStringW(u"a\\b/c:d*e?f\"g<h>i|j\rk\nl\tm\0n", 27);
    ZotReplaceInvalidFileNameChars(s, false);
    EXPECT_EQ(s, W(u"a_b_c_d_e_f_g_h_i_j_k_l_m_n"));
    // With true, a run of replaced characters becomes a single underscore; with false each one
    // gets its own.
    s = u"a::::b";
    ZotReplaceInvalidFileNameChars(s, true);
    EXPECT_EQ(s, W(u"a_b"));

    struct Case { const char16_t* in; bool ok; const char16_t* out; };
    // Spaces at the front and any mix of dots and spaces at the end are trimmed. The result is
    // refused if it is then empty or starts with a dot, but the trimmed text is stored even so: "
    // .hidden" returns false and leaves ".hidden".
    const Case cases[] = {
        {u"a:b??c", true, u"a_b_c"},
        {u" .hidden", false, u".hidden"},
        {u"  name. . ", true, u"name"},
        {u"...", false, u""},
        {u"", false, u""},
        {u"a/b", true, u"a_b"},
        {u"caf\u00E9", true, u"caf\u00E9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(kvtest::Printable(W(c.in)));
        CStringW name = c.in;
        EXPECT_EQ(ZotMakeValidFileName(name, 255), c.ok);
        EXPECT_EQ(name, W(c.out));
    }

    // The check without replacement refuses what the replacement would mend.
    struct Check { const char16_t* in; bool ok; const char16_t* out; };
    // A limit of 0 cuts nothing. Trimming still happens in this mode, so " x.txt.." is accepted as
    // "x.txt", while a forbidden character makes the call fail with the name unchanged.
    const Check checks[] = {{u"a:b", false, u"a:b"}, {u" x.txt..", true, u"x.txt"}, {u"a\tb", false, u"a\tb"},
                            {u".x", false, u".x"}};
    for (const auto& c : checks) {
        SCOPED_TRACE(kvtest::Printable(W(c.in)));
        CStringW name = c.in;
        EXPECT_EQ(ZotNormalizeFileName(name, 0, false), c.ok);
        EXPECT_EQ(name, W(c.out));
    }
    // An acceptable long name is shortened, keeping its extension if asked.
    CStringW name = CStringW(u'x', 20) + W(u".txt");
    // Ten minus the four characters of ".txt" leaves room for six of the twenty "x".
    EXPECT_TRUE(ZotNormalizeFileName(name, 10, true));
    EXPECT_EQ(name, W(u"xxxxxx.txt"));
}

TEST(ZotPath, ShorterFileNameByUtf8Length)
{
    // e9 is two bytes in UTF-8, U+20AC three, U+1F600 four.
    struct Case { const char16_t* in; int max; int reserve; bool keepExt; bool cut; const char16_t* out; };
    // The byte budget is max less reserve, so 6 and 2 leave "abcd". A character that does not fit
    // whole is dropped: two euro signs after "ab" need 8 bytes, the limit is 7, and the cut falls
    // back to 5. With keepExt the extension is paid for first: 8 less 3 for ".tx" leaves 5 bytes,
    // "abc" and one U+00E9. If it is too long for that, the name is cut as if it had none.
    const Case cases[] = {
        {u"abcdef", 6, 0, false, false, u"abcdef"},       // exactly fits
        {u"abcdefg", 6, 0, false, true, u"abcdef"},       // one byte more
        {u"abcd\u00E9", 5, 0, false, true, u"abcd"},      // no half character
        {u"ab\u20AC\u20AC", 7, 0, false, true, u"ab\u20AC"},
        {u"a\U0001F600b", 4, 0, false, true, u"a"},       // no half surrogate pair
        {u"abcdefg", 6, 2, false, true, u"abcd"},
        {u"abcdefgh.txt", 10, 0, true, true, u"abcdef.txt"},
        {u"abcdefgh.txt", 12, 0, true, false, u"abcdefgh.txt"},
        {u"a.verylongextension", 8, 0, true, true, u"a.verylo"}, // the extension leaves no room
        {u"abc\u00E9\u00E9.tx", 8, 0, true, true, u"abc\u00E9.tx"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(kvtest::Printable(W(c.in)));
        CStringW name = c.in;
        // The return value says whether the name was shortened, not whether the call succeeded; a
        // name that fits returns false and is left as it was.
        EXPECT_EQ(ZotShorterFileNameByUtf8Length(name, c.max, c.reserve, c.keepExt, false), c.cut);
        EXPECT_EQ(name, W(c.out));
        EXPECT_LE(QvUnicodeToUtf8(name).GetLength(), c.max);
    }
}

TEST(ZotPath, ShortenedNamesWithHashStayDistinct)
{
    // The two names differ only after 60 equal letters, so a plain cut to 50 bytes that keeps
    // ".txt" would give both the same name.
    const CStringW a = CStringW(u'n', 60) + W(u"-one.txt");
    const CStringW b = CStringW(u'n', 60) + W(u"-two.txt");
    CStringW x = a, y = b;
    EXPECT_TRUE(ZotShorterFileNameByUtf8Length(x, 50, 0, true, true));
    EXPECT_TRUE(ZotShorterFileNameByUtf8Length(y, 50, 0, true, true));
    EXPECT_NE(x, y);
    EXPECT_EQ(x.GetLength(), 50);
    // base cut to 50 - 32 - 4 bytes, then the MD5 of the whole name, then the extension
    EXPECT_EQ(x, CStringW(u'n', 14) + CStringW(XwMd5HashAsHexStr(QvUnicodeToUtf8(a))) + W(u".txt"));

    // Without the extension to keep, 40 less the 32 hash digits leaves 8 letters. The hash is
    // still taken over the full original name, ".txt" included.
    CStringW z = a;
    EXPECT_TRUE(ZotShorterFileNameByUtf8Length(z, 40, 0, false, true));
    EXPECT_EQ(z, CStringW(u'n', 8) + CStringW(XwMd5HashAsHexStr(QvUnicodeToUtf8(a))));
}

// ---- variables and wildcards --------------------------------------------------

TEST(ZotPath, ExpandPathFromEnvironment)
{
    // Two variables whose names differ only in case, so that a lookup that ignored case would give
    // the wrong value for one of them.
    ScopedEnv var("KV_PATH_TEST", "/v\xC3\xA9");
    ScopedEnv lower("kv_path_test", "/lower");
    ScopedEnv user("USER", "tester");
    // Removes the variable in case the surrounding environment defines it, as the rows below rely
    // on the token being unknown.
    ScopedEnv unset("KV_PATH_UNSET", nullptr);
    struct Case { const char16_t* in; const char16_t* out; };
    // %USERNAME% is answered from the USER variable. The closing sign of an unknown token does not
    // open the next one: in "%KV_PATH_UNSET%KV_PATH_TEST%" the second name therefore stays
    // unexpanded although it is set. An empty name, as in "100%%", also stays.
    const Case cases[] = {
        {u"%KV_PATH_TEST%/x", u"/v\u00E9/x"},
        {u"%kv_path_test%/x", u"/lower/x"},                // case as written
        {u"%KV_PATH_TEST%%KV_PATH_TEST%", u"/v\u00E9/v\u00E9"},
        {u"/home/%USERNAME%/a", u"/home/tester/a"},
        {u"/home/%username%/a", u"/home/tester/a"},         // table tokens ignore case
        {u"/a/%KV_PATH_UNSET%/b", u"/a/%KV_PATH_UNSET%/b"}, // unknown tokens stay
        {u"/a/%KV_PATH_TEST", u"/a/%KV_PATH_TEST"},         // no closing sign
        {u"100%%", u"100%%"},
        {u"/a/%KV_PATH_UNSET%KV_PATH_TEST%", u"/a/%KV_PATH_UNSET%KV_PATH_TEST%"},
        {u"", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(kvtest::Printable(W(c.in)));
        CStringW path = c.in;
        // Returns true even where a token stays unexpanded, so the result does not tell a caller
        // that something was missing.
        EXPECT_TRUE(XwExpandPath(path));
        EXPECT_EQ(path, W(c.out));
    }
}

TEST(ZotPath, ExpandPathComputerNameMatchesPython)
{
    KV_REQUIRE_PEER(python, "python3");
    std::string out;
    // Uses write instead of print, since a newline at the end of the output would become part of
    // the expected host name.
    ASSERT_EQ(kvtest::RunPython("import socket,sys; sys.stdout.write(socket.gethostname())", "", out), 0);
    const CStringW host = QvUtf8ToUnicode(out.c_str());
    EXPECT_EQ(XwGetComputerName(), host);
    CStringW path = u"/backup/%COMPUTERNAME%/%ComputerName%";
    XwExpandPath(path);
    EXPECT_EQ(path, W(u"/backup/") + host + W(u"/") + host);
}

TEST(ZotPath, ExpandPathDateParts)
{
    // The clock may pass a minute (or a day) between the two readings, so
    // the expansion must match the time just before or just after it.
    auto expected = [](const CTime& t) {
        CStringW s;
        const int day = t.GetLocalDay();
        // The week of the month counts blocks of seven days from the first, whatever weekday that
        // is: days 1 to 7 give 1, day 8 gives 2 and day 31 gives 5.
        s.Format(u"%04d-%02d-%02d %d %d %02d:%02d", t.GetLocalYear(), t.GetLocalMonth(), day,
                 t.GetLocalDayOfWeek(), (day - 1) / 7 + 1, t.GetLocalHour(), t.GetLocalMinute());
        return s;
    };
    // The readings must enclose the expansion. One taken on the wrong side of it would let a
    // change of minute in between fail the test.
    const CTime before = CTime::GetCurrentTime();
    CStringW path = u"%YYYY%-%MM%-%DD% %DOW% %WOM% %HH%:%II%";
    XwExpandPath(path);
    const CTime after = CTime::GetCurrentTime();
    EXPECT_TRUE(path == expected(before) || path == expected(after)) << kvtest::Printable(path);
    // Exact case only.
    path = u"%yyyy%";
    // Date tokens differ from %USERNAME% and %COMPUTERNAME%, which are accepted in any case.
    XwExpandPath(path);
    EXPECT_EQ(path, W(u"%yyyy%"));
}

TEST(ZotPath, PathMatchSpec)
{
    struct Case { const char16_t* name; const char16_t* pattern; bool match; };
    // As the backslash does not escape, the pattern "a\\*" asks for a real backslash after "a" and
    // therefore does not match the name "a*". The "*" also matches nothing at all, as the empty
    // name shows.
    const Case cases[] = {
        {u"a.txt", u"*.txt", true},
        {u"a/b", u"*", false},          // "*" does not cross "/"
        {u"a/b", u"a?b", false},
        {u"a/b", u"a/*", true},
        {u".x", u"*", false},           // a leading dot must be matched
        {u".x", u".*", true},
        {u"a.x", u"?.x", true},
        {u"a\\b", u"a\\b", true},       // backslash is ordinary
        {u"ab", u"a\\b", false},
        {u"a*", u"a\\*", false},
        {u"caf\u00E9.txt", u"caf\u00E9*", true},
        {u"x", u"[a-z]", true},
        {u"", u"*", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(kvtest::Printable(W(c.name)) + " ~ " + kvtest::Printable(W(c.pattern)));
        EXPECT_EQ(XwPathMatchSpec(W(c.name), W(c.pattern)), c.match);
    }
}

TEST(ZotPath, RelativePathTable)
{
    struct Case
    {
        const char16_t* base;
        const char16_t* path;
        bool inside;
        const char16_t* relative; // also ZotTryGetRelativePath's answer
    };
    // With an empty base the path comes back as given, including its leading "/", whereas the base
    // "/" strips it: "/x/y" gives "x/y". A path outside the base is returned by
    // ZotTryGetRelativePath in its original spelling, so "/a/b/../c" is not tidied up.
    const Case cases[] = {
        {u"/a/b", u"/a/b/c", true, u"c"},
        {u"/a/b", u"/a/b/c/d.qvn", true, u"c/d.qvn"},
        {u"/a/b", u"/a/b", true, u""},
        {u"/a/b/", u"/a/b", true, u""},
        {u"/a/b/", u"/a/b/c", true, u"c"},        // a slice at the base's length would drop the "c"
        {u"/a/b", u"/a/./b//c/", true, u"c"},
        {u"/a/b", u"/a/x/../b/c", true, u"c"},
        {u"", u"/any/path", true, u"/any/path"},   // an empty base holds everything
        {u"", u"rel", true, u"rel"},
        {u"a", u"a/b", true, u"b"},
        {u"/", u"/x/y", true, u"x/y"},
        // Names compare as the file system does: case matters.
        {u"/a/b", u"/A/B/c", false, u"/A/B/c"},
        {u"/a/b", u"/a/bc", false, u"/a/bc"},
        {u"/a/b", u"/a", false, u"/a"},
        {u"/a/b", u"/a/b/../c", false, u"/a/b/../c"},
        {u"/a", u"a/b", false, u"a/b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(kvtest::Printable(W(c.base)) + " : " + kvtest::Printable(W(c.path)));
        // ZotGetRelativePath must leave its output alone when the path lies outside the base; the
        // marker makes a stray write visible.
        CStringW relative = u"untouched";
        EXPECT_EQ(ZotGetRelativePath(W(c.base), W(c.path), relative), c.inside);
        EXPECT_EQ(kvtest::Printable(relative), kvtest::Printable(W(c.inside ? c.relative : u"untouched")));
        EXPECT_EQ(kvtest::Printable(ZotTryGetRelativePath(W(c.base), W(c.path))), kvtest::Printable(W(c.relative)));
    }
}

TEST(ZotPath, CompareFilePathsIgnoresCaseFirstThenOrdersByUnits)
{
    struct Case
    {
        const char16_t* a;
        const char16_t* b;
        int sign;
    };
    // Case is ignored first, so "/a/b" comes before "/a/C" although "C" has the smaller unit. Only
    // a tie is settled by units: "n" is 0x6E and "N" is 0x4E, so "/a/note" follows "/a/Note".
    // Paths that differ in case alone thus never compare equal.
    const Case cases[] = {
        {u"/a/Note", u"/a/Note", 0},  {u"/a/note", u"/a/Note", 1},  {u"/a/Note", u"/a/note", -1},
        {u"/a/b", u"/a/C", -1},       {u"/a/B", u"/a/c", -1},       {u"/a/Z", u"/a/b", 1},
        {u"/a", u"/a/b", -1},         {u"", u"/", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(kvtest::Printable(W(c.a)) + " : " + kvtest::Printable(W(c.b)));
        const int r = ZotCompareFilePaths(W(c.a), W(c.b));
        // Reduces the result to -1, 0 or 1, because only its sign is expected, not its size.
        EXPECT_EQ((r > 0) - (r < 0), c.sign);
        // Swapping the arguments must flip the sign, or a sort using this comparison would have no
        // consistent order.
        const int back = ZotCompareFilePaths(W(c.b), W(c.a));
        EXPECT_EQ((back > 0) - (back < 0), -c.sign);
    }
}
