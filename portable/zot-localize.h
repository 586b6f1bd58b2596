#pragma once
// The process-wide localised string table and the language files that
// translate it.
//
// Every text a program shows is an entry of one table, addressed by a string
// number and, for most entries, also by an identifier name. Each program hands
// in its compiled-in English table once at start (InitLocalization); loading a
// language (LoadLocalizedStrings) first restores English and then replaces the
// current texts with the translations of the language's file and its override
// files. Code obtains a text by constructing a CLocalizedString.
//
// Language files are lines of bytes: a key (identifier name or string number)
// and a text in double quotes with backslash escapes. ".qvi" language files and
// ".custom" override files are UTF-8; ".qvs" string source files set their
// code page with a "QVS_CODEPAGE" line. A bad single line is written to the
// library's log (g_lf) and skipped; a bad file fails the load with a message.
//
// Concurrency: the table has no lock. InitLocalization and the loaders write
// it and must not run while other threads read texts; reading from several
// threads at once with no writer is safe.

#include <cstdint>
#include <type_traits>

#include "zot-map.h"
#include "zot-string.h"

/** One table entry. All three texts are empty when the entry is created. */
struct CLocalizationStringData
{
    using ZotRelocatable = std::true_type;

    /** The identifier name; empty for an entry without one. */
    CStringW m_sId;
    /** The compiled-in text; never changed after it is set. */
    CStringW m_sEnglish;
    /** The text handed out: the English text or the current translation. */
    CStringW m_sCurrent;
};

/** String number -> entry; 5167 bins, so five thousand entries fill it
 *  without a rehash. */
extern ZOT::CZotMap<int, CLocalizationStringData> g_mStrings;
/** Identifier name (exact, case-sensitive) -> string number; 5167 bins. */
extern ZOT::CZotMap<CStringW, int> g_mStringIdToIndex;
/** The current language's name ("en-english" form), empty at start. The
 *  table functions only read it: the code that loads a language sets it
 *  after a successful load. */
extern CStringW g_sLanguage;

/**
 * A compiled-in English table: zero-terminated UTF-16 texts read in pairs
 * (identifier name, English text). A pair with a null or empty name is a
 * numbering directive: its text, a decimal number, becomes the string number
 * of the next named pair. Every program's table starts with the code-page
 * entry, string number 0:
 *
 *     static const ZotStringTableText kStrings[] = {
 *         ZOT_STRING_TABLE_CODEPAGE_PAIR,
 *         u"Btn_Ok", u"OK",
 *         u"", u"100",             // the next name gets number 100
 *         u"Cmd_AppFAQ", u"&FAQ",
 *     };
 *     CLocalizedString::InitLocalization(kStrings);
 */
using ZotStringTableText = const char16_t*;

/** The code-page entry: a language replaces "1252" by the number of the
 *  Windows code page in which it is written. */
#define ZOT_STRING_TABLE_CODEPAGE_PAIR u"QVS_CODEPAGE", u"1252"

/**
 * A user-visible text taken from the table when it is constructed, with up
 * to five arguments substituted for "%1" to "%5". It adds only constructors
 * to the wide string: once built it is an ordinary CStringW, and it keeps
 * its text when the language changes later.
 *
 * Asking for a string number that is not in the table is a programming
 * error: it is reported to the assertion routine and gives an empty text.
 */
class CLocalizedString : public CStringW
{
public:
    /** The text of the number with every "%1" removed, "%%" made "%" and the
     *  accelerator marks removed ("&File" -> "File", "a && b" -> "a & b"). */
    explicit CLocalizedString(unsigned id);
    /** "%%" made "%", then "%1" ... "%n" replaced in turn, each in the text
     *  the previous step left (an argument holding "%2" is substituted too).
     *  Ampersands stay. */
    CLocalizedString(unsigned id, const CStringW& a1);
    CLocalizedString(unsigned id, const CStringW& a1, const CStringW& a2);
    CLocalizedString(unsigned id, const CStringW& a1, const CStringW& a2, const CStringW& a3);
    CLocalizedString(unsigned id, const CStringW& a1, const CStringW& a2, const CStringW& a3, const CStringW& a4);
    CLocalizedString(unsigned id, const CStringW& a1, const CStringW& a2, const CStringW& a3, const CStringW& a4,
                     const CStringW& a5);
    /** "%%" made "%", then "%1" replaced by the text of id2 exactly as stored. */
    CLocalizedString(unsigned id, unsigned id2);

    /**
     * The text by identifier name: a leading "IDS_" is skipped and the rest
     * looked up in the name index; a name without that prefix that starts
     * with a non-zero decimal number gives the text of that number; anything
     * else gives english. Never fails. This form substitutes nothing.
     */
    CLocalizedString(const char16_t* name, const char16_t* english);
    /** The text by name, then "%%" made "%" and "%1" (and "%2") replaced. */
    CLocalizedString(const char16_t* name, const char16_t* english, const CStringW& a1);
    CLocalizedString(const char16_t* name, const char16_t* english, const CStringW& a1, const CStringW& a2);

    // ---- the table ----------------------------------------------------------

    /**
     * Adds the pairs of a compiled-in table (count pointers; an odd last one
     * is ignored). A named pair creates or overwrites the entry of the next
     * number, whose name, English and current text it sets, and maps the
     * name to it (a name given twice keeps the later number). A negative
     * numbering directive is reported ("nIDS>=0") and ends the filling.
     * Does not clear what an earlier call added.
     */
    static void InitLocalization(const ZotStringTableText* table, int count);
    template <int N>
    static void InitLocalization(const ZotStringTableText (&table)[N])
    {
        InitLocalization(table, N);
    }

    /** Every entry's current text becomes its English text again. An empty
     *  table is reported to the assertion routine. */
    static void SetDefaultLanguage();
    /** The entry's current text; a number not in the table is reported and
     *  gives an empty text. */
    static CStringW LookupString(int id);
    static bool IsLoadedString(unsigned id);
    /** When the name (exact, no prefix skipped) maps to an entry, sets text to
     *  its current text and returns true; otherwise leaves text unchanged. */
    static bool StringIdToLocalized(const CStringW& name, CStringW& text);
    /** Copies the current texts of the numbers from first up to, not
     *  including, end into map, keyed by identifier name. A number missing
     *  from the table is reported to the assertion routine and skipped. */
    static void GetLocalizedStrings(unsigned first, unsigned end, ZOT::CZotMap<CStringW, CStringW>& map);
    /** The leading digits of string number 0's current text; 1252 when the
     *  entry is missing, the text does not start with a digit or reads 0. */
    static unsigned GetCodePage();
    /** The current language is written right to left (code page 1255 or 1256). */
    static bool IsRTLLanguage();
    /** g_sLanguage, or with asCode its two-letter code (GetLangCode). */
    static CStringW GetLanguage(bool asCode);
    /** The first two characters of g_sLanguage in lower case when it is
     *  longer than three characters with a hyphen third; else empty. */
    static CStringW GetLangCode();

    // ---- language files -----------------------------------------------------

    /**
     * Loads a language: restores English, then reads folder/fileName (".qvi"
     * appended when the name has no extension) unless it is "en-english.qvi",
     * whose texts are the compiled-in ones; with overrides, then reads
     * "en-english.qvi.custom" and the language's own ".custom" file where they
     * exist. Stops at the first failing file.
     * @param report  log the entries a file leaves as English
     * @param version the caller's version; no rule depends on it
     * @param errText messages are added to it
     */
    static bool LoadLocalizedStrings(const CStringW& fileName, const CStringW& folder, bool report,
                                     const CStringW& version, bool overrides, CStringW& errText);
    /**
     * Reads one ".qvi", ".custom" or ".qvs" file and, when the whole file was
     * read without a file-level failure, merges its translations into the
     * table. Single bad lines are logged and skipped.
     * @return false with the reason in errText for an unknown extension, an
     *         open or read failure, an empty file, a line without a key and a
     *         quoted text, a bad "QVS_CODEPAGE" or a "QVI_VERSION" line; the
     *         table is then unchanged
     */
    static bool LoadLocalizedStringsFromFile(const CStringW& path, bool report, const CStringW& version,
                                             CStringW& errText);
    /**
     * Splits one line into key and value. Trailing white space is removed
     * from line in place. Empty lines and lines starting with "*" or "#" set
     * skip. Otherwise the key is the text before the first double quote
     * (trimmed) and the value the bytes between that quote and the line's
     * last byte, which must be a double quote.
     * @return false for a bad line, with a message naming path and line
     *         number appended to errText
     */
    static bool ZotParseQvsLine(CStringA& line, const CStringW& path, int lineNumber, bool& skip, CStringA& key,
                                CStringA& value, CStringW& errText);
    /** Resolves backslash escapes in place: \n, \r, \t, \b give LF, CR, TAB
     *  and backspace; a backslash before any other character gives that
     *  character. */
    static void Unescape(CStringW& text);
    /** Backslash, double quote, CR, LF and TAB escaped so that Unescape gives
     *  the text back. */
    static CStringW GetEscaped(const CStringW& text);
};
