#include "zot-localize.h"

#include <climits>

#include "zot-base.h"
#include "zot-error.h"
#include "zot-fileinfo.h"
#include "zot-fileio.h"
#include "zot-log.h"
#include "zot-path.h"
#include "zot-string-num.h"
#include "zot-string-util.h"
#include "zot-trace.h"
#include "zot-utf.h"

// Some five thousand entries fit without a rehash.
static constexpr uint32_t kStringTableBins = 5167;

ZOT::CZotMap<int, CLocalizationStringData> g_mStrings(kStringTableBins);
ZOT::CZotMap<CStringW, int> g_mStringIdToIndex(kStringTableBins);
CStringW g_sLanguage;

namespace {

// "%%" made "%", then "%1" ... "%n" replaced by args in turn.
void SubstituteArgs(CStringW& text, const CStringW* const* args, int count)
{
    static const char16_t* const kMarks[] = {u"%1", u"%2", u"%3", u"%4", u"%5"};
    text.Replace(u"%%", u"%");
    for (int i = 0; i < count; ++i)
        text.Replace(kMarks[i], args[i]->GetString());
}

// Removes the accelerator marks; of a doubled ampersand one stays.
void RemoveAccelerators(CStringW& text)
{
    int from = 0;
    for (int p = text.Find(u'&', from); p >= 0; p = text.Find(u'&', from)) {
        text.Delete(p);
        from = p;
        if (p < text.GetLength() && text[p] == u'&')
            from = p + 1;
    }
}

CStringW TextByName(const char16_t* name, const char16_t* english)
{
    const CStringW full(name);
    const bool prefixed = full.Left(4) == u"IDS_";
    const CStringW rest = prefixed ? full.Mid(4) : full;
    int id = 0;
    if (g_mStringIdToIndex.Lookup(rest, id))
        return CLocalizedString::LookupString(id);
    if (!prefixed) {
        id = zot_wtoi(rest);
        if (id != 0)
            return CLocalizedString::LookupString(id);
    }
    return CStringW(english);
}

} // namespace

// ---- constructors ----------------------------------------------------------------

CLocalizedString::CLocalizedString(unsigned id) : CStringW(LookupString(int(id)))
{
    Replace(u"%1", u"");
    Replace(u"%%", u"%");
    RemoveAccelerators(*this);
}

CLocalizedString::CLocalizedString(unsigned id, const CStringW& a1) : CStringW(LookupString(int(id)))
{
    const CStringW* args[] = {&a1};
    SubstituteArgs(*this, args, 1);
}

CLocalizedString::CLocalizedString(unsigned id, const CStringW& a1, const CStringW& a2)
    : CStringW(LookupString(int(id)))
{
    const CStringW* args[] = {&a1, &a2};
    SubstituteArgs(*this, args, 2);
}

CLocalizedString::CLocalizedString(unsigned id, const CStringW& a1, const CStringW& a2, const CStringW& a3)
    : CStringW(LookupString(int(id)))
{
    const CStringW* args[] = {&a1, &a2, &a3};
    SubstituteArgs(*this, args, 3);
}

CLocalizedString::CLocalizedString(unsigned id, const CStringW& a1, const CStringW& a2, const CStringW& a3,
                                   const CStringW& a4)
    : CStringW(LookupString(int(id)))
{
    const CStringW* args[] = {&a1, &a2, &a3, &a4};
    SubstituteArgs(*this, args, 4);
}

CLocalizedString::CLocalizedString(unsigned id, const CStringW& a1, const CStringW& a2, const CStringW& a3,
                                   const CStringW& a4, const CStringW& a5)
    : CStringW(LookupString(int(id)))
{
    const CStringW* args[] = {&a1, &a2, &a3, &a4, &a5};
    SubstituteArgs(*this, args, 5);
}

CLocalizedString::CLocalizedString(unsigned id, unsigned id2) : CStringW(LookupString(int(id)))
{
    const CStringW inserted = LookupString(int(id2));
    const CStringW* args[] = {&inserted};
    SubstituteArgs(*this, args, 1);
}

CLocalizedString::CLocalizedString(const char16_t* name, const char16_t* english)
    : CStringW(TextByName(name, english))
{
}

CLocalizedString::CLocalizedString(const char16_t* name, const char16_t* english, const CStringW& a1)
    : CStringW(TextByName(name, english))
{
    const CStringW* args[] = {&a1};
    SubstituteArgs(*this, args, 1);
}

CLocalizedString::CLocalizedString(const char16_t* name, const char16_t* english, const CStringW& a1,
                                   const CStringW& a2)
    : CStringW(TextByName(name, english))
{
    const CStringW* args[] = {&a1, &a2};
    SubstituteArgs(*this, args, 2);
}

// ---- the table -------------------------------------------------------------------

void CLocalizedString::InitLocalization(const ZotStringTableText* table, int count)
{
    if (!table || count < 2)
        return;
    // Wider than a string number so that a table ending at INT_MAX cannot
    // step past it.
    long long next = 0;
    for (int i = 0; i + 1 < count; i += 2) {
        const char16_t* name = table[i];
        const char16_t* text = table[i + 1];
        if (!name || !*name) {
            const int jump = zot_wtoi(text);
            if (jump < 0) {
                ZotAssertFailedLine(__FILE__, __LINE__, jump, u"nIDS>=0", 0);
                return;
            }
            next = jump;
            continue;
        }
        if (next > INT_MAX) {
            ZotAssertFailedLine(__FILE__, __LINE__, 0, u"nIDS<=INT_MAX", 0);
            return;
        }
        const int id = int(next++);
        CLocalizationStringData& entry = g_mStrings[id];
        entry.m_sId = name;
        entry.m_sEnglish = text;
        entry.m_sCurrent = entry.m_sEnglish;
        g_mStringIdToIndex.SetAt(entry.m_sId, id);
    }
}

void CLocalizedString::SetDefaultLanguage()
{
    if (g_mStrings.IsEmpty()) {
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"!g_mStrings.IsEmpty()", 0);
        return;
    }
    for (POSITION pos = g_mStrings.GetStartPosition(); pos;) {
        CLocalizationStringData& entry = g_mStrings.GetNext(pos)->m_value;
        entry.m_sCurrent = entry.m_sEnglish;
    }
}

CStringW CLocalizedString::LookupString(int id)
{
    const auto* pair = g_mStrings.Lookup(id);
    if (!pair) {
        ZotAssertFailedLine(__FILE__, __LINE__, id, u"CLocalizedString::LookupString: string not loaded", 0);
        return CStringW();
    }
    return pair->m_value.m_sCurrent;
}

bool CLocalizedString::IsLoadedString(unsigned id)
{
    return g_mStrings.Lookup(int(id)) != nullptr;
}

bool CLocalizedString::StringIdToLocalized(const CStringW& name, CStringW& text)
{
    int id = 0;
    if (!g_mStringIdToIndex.Lookup(name, id))
        return false;
    const auto* pair = g_mStrings.Lookup(id);
    if (!pair)
        return false;
    text = pair->m_value.m_sCurrent;
    return true;
}

void CLocalizedString::GetLocalizedStrings(unsigned first, unsigned end, ZOT::CZotMap<CStringW, CStringW>& map)
{
    for (unsigned id = first; id < end; ++id) {
        const auto* pair = g_mStrings.Lookup(int(id));
        if (!pair) {
            ZotAssertFailedLine(__FILE__, __LINE__, int(id), u"CLocalizedString::GetLocalizedStrings: string not loaded",
                                0);
            continue;
        }
        map.SetAt(pair->m_value.m_sId, pair->m_value.m_sCurrent);
    }
}

unsigned CLocalizedString::GetCodePage()
{
    const auto* pair = g_mStrings.Lookup(0);
    if (!pair)
        return 1252;
    unsigned page = 0;
    if (!GetDecNumber(pair->m_value.m_sCurrent.GetString(), -1, page, nullptr) || page == 0)
        return 1252;
    return page;
}

bool CLocalizedString::IsRTLLanguage()
{
    const unsigned page = GetCodePage();
    return page == 1255 || page == 1256;
}

CStringW CLocalizedString::GetLanguage(bool asCode)
{
    return asCode ? GetLangCode() : g_sLanguage;
}

CStringW CLocalizedString::GetLangCode()
{
    if (g_sLanguage.GetLength() <= 3 || g_sLanguage[2] != u'-')
        return CStringW();
    CStringW code = g_sLanguage.Left(2);
    code.MakeLower();
    return code;
}

// ---- escapes ---------------------------------------------------------------------

void CLocalizedString::Unescape(CStringW& text)
{
    const int length = text.GetLength();
    if (text.Find(u'\\') < 0)
        return;
    CStringW out;
    out.Preallocate(length);
    for (int i = 0; i < length; ++i) {
        char16_t c = text[i];
        // A backslash at the very end has nothing to escape and stays.
        if (c == u'\\' && i + 1 < length) {
            c = text[++i];
            switch (c) {
            case u'n':
                c = u'\n';
                break;
            case u'r':
                c = u'\r';
                break;
            case u't':
                c = u'\t';
                break;
            case u'b':
                c = u'\b';
                break;
            default:
                break;
            }
        }
        out.AppendChar(c);
    }
    text = out;
}

CStringW CLocalizedString::GetEscaped(const CStringW& text)
{
    CStringW out(text);
    out.Replace(u"\\", u"\\\\");
    out.Replace(u"\"", u"\\\"");
    out.Replace(u"\r", u"\\r");
    out.Replace(u"\n", u"\\n");
    out.Replace(u"\t", u"\\t");
    return out;
}

// ---- one line of a language file ---------------------------------------------

bool CLocalizedString::ZotParseQvsLine(CStringA& line, const CStringW& path, int lineNumber, bool& skip,
                                       CStringA& key, CStringA& value, CStringW& errText)
{
    skip = false;
    line.TrimRight();
    if (line.IsEmpty() || line[0] == '*' || line[0] == '#') {
        skip = true;
        return true;
    }
    const int quote = line.Find('"');
    if (quote >= 0) {
        key = line.Left(quote);
        key.Trim();
    }
    if (quote < 0 || key.IsEmpty()) {
        errText.AppendFormat(
            u"%s(%d): error: Parse string table error - There is no String Index or quoted Translated String\n",
            path.GetString(), lineNumber);
        return false;
    }
    const CStringA text = line.Mid(quote);
    if (text[text.GetLength() - 1] != '"') {
        errText.AppendFormat(u"%s(%d): error: Parse string table error - Bad string: %s\n", path.GetString(),
                             lineNumber, QvPrintableW(text).GetString());
        return false;
    }
    // A text part that is a lone double quote gives an empty value.
    value = text.GetLength() >= 2 ? text.Mid(1, text.GetLength() - 2) : CStringA();
    return true;
}

// ---- language files --------------------------------------------------------------

namespace {

enum class FileKind { Language, Override, Source };

// The bytes of a file read line by line through an 8192-byte buffer.
constexpr uint32_t kReadBufferBytes = 8192;
constexpr int kLineCapacity = 16384;
// A string source file converts nothing until a code page is set.
constexpr int kNoCodePage = -1;

// A key of digits only, as a string number; false when it exceeds the
// largest string number.
bool ReadStringNumber(const CStringA& key, int& id)
{
    long long value = 0;
    for (int i = 0; i < key.GetLength(); ++i) {
        value = value * 10 + (key[i] - '0');
        if (value > INT_MAX)
            return false;
    }
    id = int(value);
    return true;
}

bool IsDigitsOnly(const CStringA& key)
{
    for (int i = 0; i < key.GetLength(); ++i)
        if (key[i] < '0' || key[i] > '9')
            return false;
    return !key.IsEmpty();
}

// The entries that are commonly the same in every language.
bool IsSameAsEnglishExpected(const CStringW& name)
{
    return name == u"QVS_CODEPAGE" || name == u"Btn_Ok" || name == u"Cmd_AppFAQ";
}

void AddReportLine(CStringW& report, const CLocalizationStringData& entry)
{
    report += entry.m_sId;
    report += u"\t\t\t\"";
    report += CLocalizedString::GetEscaped(entry.m_sEnglish);
    report += u"\"\n";
}

} // namespace

bool CLocalizedString::LoadLocalizedStrings(const CStringW& fileName, const CStringW& folder, bool report,
                                            const CStringW& version, bool overrides, CStringW& errText)
{
    SetDefaultLanguage();

    CStringW name(fileName);
    if (XwGetFileExt(name).IsEmpty())
        name += u".qvi";
    const CStringW path = ZotConcatFilePath(folder, name);

    // The compiled-in texts are the English language: its file is never read.
    if (name.CompareNoCase(u"en-english.qvi") != 0 && !LoadLocalizedStringsFromFile(path, report, version, errText))
        return false;

    if (overrides) {
        const CStringW englishOverride = ZotConcatFilePath(folder, u"en-english.qvi.custom");
        if (ZotIsFile(englishOverride) && !LoadLocalizedStringsFromFile(englishOverride, report, version, errText))
            return false;
        const CStringW ownOverride = path + u".custom";
        if (ZotIsFile(ownOverride) && !LoadLocalizedStringsFromFile(ownOverride, report, version, errText))
            return false;
    }
    return true;
}

bool CLocalizedString::LoadLocalizedStringsFromFile(const CStringW& path, bool report, const CStringW& version,
                                                    CStringW& errText)
{
    (void)version;
    const CStringW ext = XwGetFileExt(path);
    FileKind kind;
    int codePage = 65001;
    if (ext.CompareNoCase(u".qvi") == 0)
        kind = FileKind::Language;
    else if (ext.CompareNoCase(u".custom") == 0)
        kind = FileKind::Override;
    else if (ext.CompareNoCase(u".qvs") == 0) {
        kind = FileKind::Source;
        codePage = kNoCodePage;
    }
    else {
        errText.AppendFormat(u"Unknown extension of the file with translated strings: %s\n", path.GetString());
        return false;
    }

    CZotHandle handle;
    ZotTermErr err;
    CStringW ioText;
    if (!XwOpenLocalFileForRead(path, handle, err, ioText)) {
        errText = u"Can not open file with translated strings: " + path + u": " + ioText;
        return false;
    }

    ZOT::CZotMap<int, CStringW> translations(kStringTableBins);
    CZotBuffer buffer(kReadBufferBytes);
    int lineNumber = 0;
    for (;;) {
        CStringA line;
        bool eof = false;
        if (!XwReadLineFromLocalFile(handle, buffer, line, kLineCapacity, eof, err, ioText)) {
            errText = u"Can not read localization file: " + path + u": " + ioText;
            return false;
        }
        if (eof) {
            if (lineNumber == 0) {
                errText.AppendFormat(u"No lines were read from file: %s\n", path.GetString());
                return false;
            }
            break;
        }
        ++lineNumber;

        if (line.GetLength() >= 3 && line[0] == '\xEF' && line[1] == '\xBB' && line[2] == '\xBF') {
            line.Delete(0, 3);
            codePage = 65001;
        }
        bool skip = false;
        CStringA key, value;
        if (!ZotParseQvsLine(line, path, lineNumber, skip, key, value, errText)) {
            errText = u"Bad localization file: " + path + u": " + errText;
            return false;
        }
        if (skip)
            continue;
        const CStringW keyW(key);

        int id = 0;
        if (kind == FileKind::Source) {
            if (StrLeftEqNoCase(key, "INSTALLER_"))
                continue;
            if (key == "QVS_CODEPAGE") {
                const int page = zot_wtoi(CStringW(value));
                if (page <= 0) {
                    errText.Format(u"%s(%d): error: wrong QVS_CODEPAGE statement: %s %s\n", path.GetString(),
                                   lineNumber, keyW.GetString(), CStringW(value).GetString());
                    return false;
                }
                codePage = page;
                // The line also translates the code-page entry, so that the
                // loaded language reports the page it is written in.
            }
            else if (key == "QVI_INDEX") {
                g_lf.WriteDateLogFmt(u"Ignoring QVI_INDEX found in file '%s' at line %d\n", path.GetString(),
                                     lineNumber);
                continue;
            }
            else if (key == "QVI_VERSION") {
                errText.Format(u"%s(%d): error: QVI_VERSION is allowed only in .qvi files: %s %s\n",
                               path.GetString(), lineNumber, keyW.GetString(), CStringW(value).GetString());
                return false;
            }
            else if (key == "QVS_LANGUAGE" || key == "QVS_LANGUAGE_ENGLISH") {
                continue;
            }
            if (!g_mStringIdToIndex.Lookup(keyW, id)) {
                g_lf.WriteDateLogFmt(u"Wrong translated string index '%s' in file '%s' at line %d\n",
                                     keyW.GetString(), path.GetString(), lineNumber);
                continue;
            }
        }
        else if (IsDigitsOnly(key)) {
            if (!ReadStringNumber(key, id)) {
                g_lf.WriteDateLogFmt(u"Wrong translated string index '%s' in file '%s' at line %d\n",
                                     keyW.GetString(), path.GetString(), lineNumber);
                continue;
            }
        }
        else if (!g_mStringIdToIndex.Lookup(keyW, id)) {
            g_lf.WriteDateLogFmt(u"Unknown string ID '%s' in file '%s' at line %d\n", keyW.GetString(),
                                 path.GetString(), lineNumber);
            continue;
        }

        CStringW text, convertText;
        const bool converted = codePage == kNoCodePage
                                   ? value.IsEmpty()
                                   : QvCodePageToUnicode(value, codePage, text, convertText);
        if (!converted) {
            g_lf.WriteDateLogFmt(u"Invalid chars in file '%s' at line %d: '%s' %s\n", path.GetString(), lineNumber,
                                 keyW.GetString(), QvPrintableW(value).GetString());
            continue;
        }
        Unescape(text);
        translations.SetAt(id, text);
    }

    // The whole file has been read: only now does the table change.
    CStringW sameAsEnglish, notTranslated;
    for (POSITION pos = g_mStrings.GetStartPosition(); pos;) {
        auto* pair = g_mStrings.GetNext(pos);
        CLocalizationStringData& entry = pair->m_value;
        const auto* translation = translations.Lookup(pair->m_key);
        if (translation) {
            if (translation->m_value == entry.m_sEnglish) {
                if (!IsSameAsEnglishExpected(entry.m_sId))
                    AddReportLine(sameAsEnglish, entry);
            }
            else {
                entry.m_sCurrent = translation->m_value;
            }
        }
        else if (kind != FileKind::Override) {
            AddReportLine(notTranslated, entry);
            entry.m_sCurrent = entry.m_sEnglish;
        }
    }

    if (report) {
        if (!sameAsEnglish.IsEmpty())
            g_lf.WriteDateLogFmt(u"These strings in file '%s' are the same as their English originals:\n%s",
                                 path.GetString(), sameAsEnglish.GetString());
        if (!notTranslated.IsEmpty())
            g_lf.WriteDateLogFmt(u"These strings are not translated in file '%s':\n%s", path.GetString(),
                                 notTranslated.GetString());
    }
    return true;
}
