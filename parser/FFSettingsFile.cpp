// Writing and reading login files: the values text, the URL line and the
// order in which a login file is read, decrypted and parsed.

#include "FFSettingsFile.h"

#include "BinFile.h"
#include "EncryptionDes.h"
#include "zot-error.h"
#include "zot-fileio.h"
#include "zot-string-util.h"
#include "zot-textstream.h"
#include "zot-utf.h"

namespace {

const char16_t kCrLf[] = u"\r\n";
const char16_t kWrongFormat[] = u"Wrong file format";
const char16_t kFieldFormatPrefix[] = u"_fieldformat$1#";
const char16_t kUrlLinePrefix[] = u"URL3:ver3:";
const char16_t kDefaultMark[] = u"&[QvDf]";
const char16_t kFramePrefixName[] = u"name$";
const char16_t kFramePrefixIndex[] = u"index$";

const char16_t* const kFieldTypeTexts[] = {u"txt", u"pwd", u"chk", u"rck", u"rad", u"are", u"sel"};

// Names that programs' older field names may begin with, in the order tried.
const char16_t* const kWin32SpecialNames[] = {
    u"-no-name-",
    u"User ID$",
    u"Password$",
    u"-NoAutoFill-",
    u"-NoAutoFillFromIdentity-",
    u"-NoAutoFillFromPasscard-",
    u"-NoAutoSave-",
    u"Basic Auth$",
    u"New Account$",
    u"Submit$",
    u"Note$",
    u"LoginTip$",
    u"Priority$",
    u"MostPopular$",
    u"Default$",
    u"Script$",
    u"Prompt$",
    u"PasscardUniqueID$",
    u"PasscardsBefore$",
    u"PasscardsAfter$",
};

enum SpecialRecord {
    kNotSpecial,
    kPriority,
    kMostPopular,
    kPrompt,
    kHash,
    kIcon,
    kUniqueId,
    kPasscardsAfter,
    kPasscardsBefore,
};

struct SpecialName
{
    const char16_t* name;
    SpecialRecord record;
};

// In the order the writer puts them.
const SpecialName kSpecialNames[] = {
    {u"Priority$", kPriority},
    {u"MostPopular$", kMostPopular},
    {u"Prompt$", kPrompt},
    {u"Hash$", kHash},
    {u"Icon$", kIcon},
    {u"PasscardUniqueID$", kUniqueId},
    {u"PasscardsAfter$", kPasscardsAfter},
    {u"PasscardsBefore$", kPasscardsBefore},
};

bool StartsWith(const CStringW& text, const char16_t* prefix)
{
    const int n = ZOT::ChTraitsSingle<char16_t>::SafeStringLen(prefix);
    if (text.GetLength() < n)
        return false;
    for (int i = 0; i < n; ++i) {
        if (text[i] != prefix[i])
            return false;
    }
    return true;
}

SpecialRecord FindSpecialRecord(const CStringW& name)
{
    for (const SpecialName& s : kSpecialNames) {
        // "Hash$" alone is compared exactly.
        const bool same = s.record == kHash ? name == s.name : name.CompareNoCase(s.name) == 0;
        if (same)
            return s.record;
    }
    return kNotSpecial;
}

// Inside the parts of an encoded field name a backslash and "#" are escaped.
void AppendNamePart(CStringW& out, const CStringW& part)
{
    const int n = part.GetLength();
    for (int i = 0; i < n; ++i) {
        const char16_t c = part[i];
        if (c == u'\\' || c == u'#')
            out.AppendChar(u'\\');
        out.AppendChar(c);
    }
}

CStringW JoinNames(const CPasscard::CNameList& names)
{
    CStringW out;
    for (POSITION pos = names.GetHeadPosition(); pos;) {
        if (!out.IsEmpty())
            out.AppendChar(u'\n');
        out += names.GetNext(pos);
    }
    return out;
}

template <class AddFn>
void SplitNames(const CStringW& text, AddFn add)
{
    int start = 0;
    const int n = text.GetLength();
    while (start <= n) {
        int end = text.Find(u'\n', start);
        if (end < 0)
            end = n;
        CStringW part = text.Mid(start, end - start);
        part.Trim();
        if (!part.IsEmpty())
            add(part);
        start = end + 1;
    }
}

// One record: name line, order line, optional flag line, value line.
void AppendRecord(CStringW& out, const CStringW& nameLine, int order, bool withFlags, bool flag,
                  const CStringW& value, bool noValues)
{
    out += QvEscapeValue(nameLine);
    out += kCrLf;
    CStringW number;
    number.Format(u"%d\n", order);
    out += number;
    if (withFlags)
        out += flag ? u"1\n" : u"0\n";
    if (!noValues)
        out += QvEscapeValue(value);
    out += kCrLf;
}

bool StoreFromMap(CDataOutput& out, const CPasscard::CStringMap& map, const char16_t* namePrefix, bool noValues,
                  bool withFlags, CStringW& err)
{
    for (POSITION pos = map.GetStartPosition(); pos;) {
        const auto* pair = map.GetNext(pos);
        CStringW nameLine = namePrefix;
        nameLine += pair->m_key;
        nameLine += QvFieldTypeToStr(QvFieldText, u":");
        CStringW record;
        AppendRecord(record, nameLine, 0, withFlags, false, pair->m_value, noValues);
        if (!out.WriteString(record, err))
            return false;
    }
    return true;
}

bool ReadNumberLine(CQVParserBuffer& in, unsigned int& value, bool& ended, CStringW& err)
{
    CStringW line;
    ended = false;
    if (!in.ReadString(line, err)) {
        ended = true;
        return in.Eof();
    }
    if (!ToNumber(line, value)) {
        err = kWrongFormat;
        return false;
    }
    return true;
}

bool OpenItemFile(const CStringW& path, CQVItemFileReader& file, CStringW& err)
{
    return file.Open(path, err);
}

// An unprotected login written by this system ends its values with the
// empty line behind the last record; a scramble cut at a line boundary can
// still decode, and must not read as a login with its last fields missing.
bool PlainValuesAreWhole(const CStringW& values)
{
    return values == kCrLf || StrRightEq(values, u"\r\n\r\n");
}

// The values text of a login without a marker line holds records of three
// lines (name, order, value); an empty one is an old empty login.
bool HoldsAWholeRecord(const CStringW& values)
{
    if (values.IsEmpty() || values == kCrLf)
        return true;
    int lineEnds = 0;
    for (int at = values.Find(kCrLf); at >= 0 && lineEnds < 2; at = values.Find(kCrLf, at + 2))
        ++lineEnds;
    return lineEnds >= 2;
}

}  // namespace

// ---- text helpers ------------------------------------------------------------------

CStringW QvEscapeValue(const CStringW& text)
{
    const int n = text.GetLength();
    CStringW out;
    out.Preallocate(n + 8);
    for (int i = 0; i < n; ++i) {
        const char16_t c = text[i];
        if (c == u'\r') {
            if (i + 1 < n && text[i + 1] == u'\n')
                ++i;
            out += u"\\n";
        } else if (c == u'\n') {
            out += u"\\n";
        } else if (c == u'\\') {
            out += u"\\\\";
        } else if (c < 0x20) {
            out += u"\\c";
            out.AppendChar(static_cast<char16_t>(c + 32));
        } else {
            out.AppendChar(c);
        }
    }
    return out;
}

CStringW QvUnEscapeValue(const CStringW& text)
{
    const int n = text.GetLength();
    CStringW out;
    out.Preallocate(n);
    for (int i = 0; i < n; ++i) {
        const char16_t c = text[i];
        if (c == u'\\' && i + 1 < n) {
            const char16_t next = text[i + 1];
            if (next == u'n') {
                out += kCrLf;
                ++i;
                continue;
            }
            if (next == u'\\') {
                out.AppendChar(u'\\');
                ++i;
                continue;
            }
            if (next == u'c' && i + 2 < n) {
                out.AppendChar(static_cast<char16_t>(text[i + 2] - 32));
                i += 2;
                continue;
            }
        }
        out.AppendChar(c);
    }
    return out;
}

CStringW QvFieldTypeToStr(int type, const CStringW& prefix)
{
    if (type == QvFieldUnknown)
        return CStringW();
    if (type < QvFieldText || type > QvFieldSelect)
        return CStringW(u"???");
    CStringW out = prefix;
    out += kFieldTypeTexts[type - 1];
    return out;
}

QvFieldType QvStrToFieldType(const CStringW& text)
{
    for (int i = 0; i < 7; ++i) {
        if (text == kFieldTypeTexts[i])
            return static_cast<QvFieldType>(i + 1);
    }
    return QvFieldUnknown;
}

CStringW QvIconToText(const ZOT::CZotArray<unsigned char>& icon)
{
    const size_t n = icon.GetCount();
    CStringW out;
    out.Preallocate(int((n + 1) / 2 * 3));
    for (size_t i = 0; i < n; i += 2) {
        unsigned w = unsigned(icon[i]) << 8;
        if (i + 1 < n)
            w |= icon[i + 1];
        w ^= 0xFFFF;
        out.AppendChar(static_cast<char16_t>(0x40 + (w >> 12)));
        out.AppendChar(static_cast<char16_t>(0x40 + ((w >> 6) & 0x3F)));
        out.AppendChar(static_cast<char16_t>(0x40 + (w & 0x3F)));
    }
    return out;
}

void QvIconFromText(const CStringW& text, ZOT::CZotArray<unsigned char>& icon)
{
    icon.RemoveAll();
    const int n = text.GetLength();
    for (int i = 0; i + 3 <= n; i += 3) {
        const unsigned v = (unsigned(text[i]) << 12) | (unsigned(text[i + 1] - 64) << 6) | unsigned(text[i + 2] - 64);
        const unsigned w = ~v & 0xFFFF;
        icon.Add(static_cast<unsigned char>(w >> 8));
        icon.Add(static_cast<unsigned char>(w & 0xFF));
    }
}

CStringW QvMakeUrlLine(const CStringW& urlString)
{
    CStringW line = kUrlLinePrefix;
    line += QvSimpleProtectString(QvExpandCharToUnicode(QvUnicodeToUtf8(urlString)));
    line += kCrLf;
    return line;
}

// ---- field names ---------------------------------------------------------------------

CStringW CPasscard::EncodeFieldName(const CStringW& name, const CStringW& caption, const CStringW& id)
{
    if (caption.IsEmpty() && id.IsEmpty())
        return name;
    CStringW out = kFieldFormatPrefix;
    AppendNamePart(out, name);
    out.AppendChar(u'#');
    AppendNamePart(out, caption);
    out.AppendChar(u'#');
    AppendNamePart(out, id);
    return out;
}

bool CPasscard::ParseEncodedFieldName(const CStringW& text, CStringW& name, CStringW& caption, CStringW& id)
{
    if (!StartsWith(text, kFieldFormatPrefix))
        return false;
    name.Empty();
    caption.Empty();
    id.Empty();
    CStringW* parts[] = {&name, &caption, &id};
    int part = 0;
    const int n = text.GetLength();
    for (int i = ZOT::ChTraitsSingle<char16_t>::SafeStringLen(kFieldFormatPrefix); i < n && part < 3; ++i) {
        const char16_t c = text[i];
        if (c == u'\\') {
            // A backslash at the very end is dropped.
            if (i + 1 < n)
                parts[part]->AppendChar(text[++i]);
        } else if (c == u'#') {
            ++part;
        } else {
            parts[part]->AppendChar(c);
        }
    }
    return true;
}

bool CPasscard::ParseWin32FieldName(const CStringW& text, CStringW& name, CStringW& id, CStringW& caption)
{
    name.Empty();
    id.Empty();
    caption.Empty();
    if (text.IsEmpty())
        return false;
    CStringW rest;
    const int hash = text.Find(u'#', 1);
    if (hash > 0) {
        name = text.Left(hash);
        rest = text.Mid(hash);
    } else {
        bool found = false;
        for (const char16_t* special : kWin32SpecialNames) {
            if (StartsWith(text, special)) {
                name = special;
                rest = text.Mid(name.GetLength());
                found = true;
                break;
            }
        }
        if (!found)
            rest = text;
    }
    if (rest.IsEmpty())
        return true;
    const int dollar = rest.GetLength() > 1 ? rest.Find(u'$', 1) : -1;
    if (rest[0] == u'#' && dollar > 0) {
        int i = 1;
        while (i < dollar && rest[i] >= u'0' && rest[i] <= u'9')
            ++i;
        id = rest.Mid(1, i - 1);
        caption = rest.Mid(dollar + 1);
    } else {
        caption = rest;
    }
    return !id.IsEmpty() || !caption.IsEmpty();
}

// ---- URL string ----------------------------------------------------------------------

CStringW CPasscard::UrlString() const
{
    CStringW out = m_sMatchURL;
    ZOTASSERT(m_nScriptsCount<1000);
    if (m_nScriptsCount >= 0) {
        CStringW scripts;
        scripts.Format(u"&[QvSc=%03d]", int(m_nScriptsCount));
        out += scripts;
    }
    if (m_nPriority > 0)
        out += kDefaultMark;
    out.AppendChar(u'\u0001');
    out += m_sGotoURL;
    return out;
}

bool CPasscard::ParseUrlString(const CStringW& line)
{
    bool ok = false;
    bool bEncoded = false;
    CStringW payload;
    const int colon = line.Find(u':');
    if ((colon == 4 && StartsWith(line, u"URL3")) || (colon == 6 && StartsWith(line, u"NewURL"))) {
        bEncoded = colon == 4;
        const int second = line.Find(u':', colon + 1);
        const CStringW version = second > 0 ? line.Mid(colon + 1, second - colon - 1) : CStringW();
        unsigned int n = 0;
        if (second > 0 && StartsWith(version, u"ver") && ToNumber(version.Mid(3), n)) {
            payload = line.Mid(second + 1);
            if (n == 1) {
                ok = true;
            } else if (n == 3) {
                CStringW plain;
                ok = QvSimpleUnprotectString(payload, plain);
                if (ok)
                    payload = plain;
            } else if (n == 2) {
                ZOTASSERT(bEncoded);
                payload = QvUnEscapeValue(payload);
                QvSimpleGarbleW(payload);
                ok = true;
            }
        }
    }
    if (!ok) {
        m_sMatchURL = line;
        m_sGotoURL = line;
        return false;
    }

    const int split = payload.Find(u'\u0001');
    if (split < 0) {
        m_sMatchURL = payload;
        m_sGotoURL = payload;
        return true;
    }
    m_sMatchURL = payload.Left(split);
    m_sGotoURL = payload.Mid(split + 1);
    if (bEncoded) {
        m_sMatchURL = QvUtf8ToUnicode(QvTruncateUnicodeToChar(m_sMatchURL));
        m_sGotoURL = QvUtf8ToUnicode(QvTruncateUnicodeToChar(m_sGotoURL));
    }
    m_nPriority = 0;
    if (StrRightEq(m_sMatchURL, kDefaultMark)) {
        m_sMatchURL.Truncate(m_sMatchURL.GetLength() - 7);
        m_nPriority = 1;
    }
    const int len = m_sMatchURL.GetLength();
    if (len >= 11 && StartsWith(m_sMatchURL.Right(11), u"&[QvSc=") && m_sMatchURL[len - 1] == u']') {
        unsigned int count = 0;
        m_nScriptsCount = ToNumber(m_sMatchURL.Mid(len - 4, 3), count) && count < 1000
                              ? static_cast<int16_t>(count)
                              : static_cast<int16_t>(-1);
        m_sMatchURL.Truncate(len - 11);
    }
    return true;
}

// ---- values text ---------------------------------------------------------------------

bool CPasscard::StoreValues(CDataOutput& out, signed char noValues, signed char nonSecret, signed char withFlags,
                            CStringW& err) const
{
    for (POSITION pos = m_lFields.GetHeadPosition(); pos;) {
        const CField& field = m_lFields.GetNext(pos);
        CStringW nameLine = EncodeFieldName(field.m_sName, field.m_sCaption, field.m_sId);
        nameLine += QvFieldTypeToStr(field.m_field_type, u":");
        CStringW record;
        // The reader takes order lines as unsigned numbers into 16 bits, so a
        // negative index is written as its 16-bit pattern to read back the same.
        AppendRecord(record, nameLine, uint16_t(field.m_nOrderIndex), withFlags != 0, field.m_bDefaultValue != 0,
                     field.m_sValue, noValues != 0);
        if (!out.WriteString(record, err))
            return false;
    }

    if (nonSecret) {
        CStringW records;
        // Special records always carry their value, also in a text without values.
        auto add = [&](const char16_t* name, const CStringW& value) {
            AppendRecord(records, name, 0, withFlags != 0, false, value, false);
        };
        CStringW number;
        if (m_nPriority >= 2) {
            number.Format(u"%d", int(m_nPriority));
            add(u"Priority$", number);
        }
        if (m_nMostPopular != 0) {
            // Read back as the signed low byte of an unsigned number: a
            // negative mark written as "-1" would make the file unreadable.
            number.Format(u"%d", m_nMostPopular < 0 ? int(m_nMostPopular & 0xFF) : int(m_nMostPopular));
            add(u"MostPopular$", number);
        }
        if (!m_sPrompt.IsEmpty())
            add(u"Prompt$", m_sPrompt);
        if (!m_sHash.IsEmpty())
            add(u"Hash$", m_sHash);
        if (!m_aIcon.IsEmpty())
            add(u"Icon$", QvIconToText(m_aIcon));
        if (!m_sPasscardID.IsEmpty())
            add(u"PasscardUniqueID$", m_sPasscardID);
        if (m_lsPasscardsAfter.GetCount() > 0)
            add(u"PasscardsAfter$", JoinNames(m_lsPasscardsAfter));
        if (m_lsPasscardsBefore.GetCount() > 0)
            add(u"PasscardsBefore$", JoinNames(m_lsPasscardsBefore));
        if (!records.IsEmpty() && !out.WriteString(records, err))
            return false;
    }

    if (!StoreFromMap(out, m_mapFrameIndexByName, kFramePrefixName, noValues != 0, withFlags != 0, err) ||
        !StoreFromMap(out, m_mapFrameUrlByIndex, kFramePrefixIndex, noValues != 0, withFlags != 0, err))
        return false;
    return out.WriteString(kCrLf, err);
}

bool CPasscard::StoreValuesToString(CStringW& out, signed char noValues, signed char nonSecret, signed char withFlags,
                                    CStringW& err) const
{
    out.Preallocate(32768);
    CStringOutput output(out);
    return StoreValues(output, noValues, nonSecret, withFlags, err);
}

bool CPasscard::LoadValues(CQVParserBuffer& in, signed char ordinary, signed char nonSecret, signed char withFlags,
                           CStringW& err)
{
    const bool bOrdinaryValues = ordinary != 0;
    const bool bNonSecretValues = nonSecret != 0;
    ZOTASSERT(bOrdinaryValues || bNonSecretValues);
    if (bNonSecretValues) {
        m_sPrompt.Empty();
        m_sHash.Empty();
        m_aIcon.RemoveAll();
        m_nMostPopular = 0;
        ClearPasscardLinks();
    }

    bool decidedWin32 = false;
    bool win32 = false;
    CStringW nameLine;
    CStringW valueLine;
    CStringW orderLine;
    for (;;) {
        if (!in.ReadString(nameLine, err))
            return in.Eof();
        nameLine = QvUnEscapeValue(nameLine);

        if (!in.ReadString(orderLine, err))
            return in.Eof();
        unsigned int order = 0;
        if (!ToNumber(orderLine, order)) {
            err = kWrongFormat;
            return false;
        }
        unsigned int flags = 0;
        if (withFlags) {
            bool ended = false;
            if (!ReadNumberLine(in, flags, ended, err) || ended)
                return ended && in.Eof();
        }
        CStringW readErr;
        if (!in.ReadString(valueLine, readErr)) {
            // At the end the text stops inside a record: its value is missing.
            err = in.Eof() ? CStringW(kWrongFormat) : readErr;
            return false;
        }
        if (nameLine.IsEmpty() && orderLine.IsEmpty() && valueLine.IsEmpty())
            return true;

        QvFieldType type = QvFieldUnknown;
        const int len = nameLine.GetLength();
        if (len >= 4 && nameLine[len - 4] == u':') {
            type = QvStrToFieldType(nameLine.Right(3));
            nameLine.Truncate(len - 4);
        }

        CStringW name;
        CStringW caption;
        CStringW id;
        if (!ParseEncodedFieldName(nameLine, name, caption, id)) {
            if (!decidedWin32) {
                win32 = IsNewWin32();
                decidedWin32 = true;
            }
            if (win32)
                ParseWin32FieldName(nameLine, name, id, caption);
            else
                name = nameLine;
        }
        const CStringW value = QvUnEscapeValue(valueLine);

        if (bNonSecretValues && order == 0) {
            const SpecialRecord special = FindSpecialRecord(nameLine);
            if (special != kNotSpecial) {
                unsigned int number = 0;
                switch (special) {
                case kPriority:
                    if (!ToNumber(value, number)) {
                        err = kWrongFormat;
                        return false;
                    }
                    m_nPriority = number > INT32_MAX ? 0 : int32_t(number);
                    break;
                case kMostPopular:
                    if (!ToNumber(value, number)) {
                        err = kWrongFormat;
                        return false;
                    }
                    m_nMostPopular = static_cast<signed char>(number & 0xFF);
                    break;
                case kPrompt:
                    m_sPrompt = value;
                    break;
                case kHash:
                    m_sHash = value;
                    break;
                case kIcon:
                    QvIconFromText(value, m_aIcon);
                    break;
                case kUniqueId:
                    m_sPasscardID = value;
                    break;
                case kPasscardsAfter:
                    SplitNames(value, [this](const CStringW& n) { AddPasscardAfter(n); });
                    break;
                case kPasscardsBefore:
                    SplitNames(value, [this](const CStringW& n) { AddPasscardBefore(n); });
                    break;
                case kNotSpecial:
                    break;
                }
                continue;
            }
        }
        if (!bOrdinaryValues)
            continue;
        if (StartsWith(nameLine, kFramePrefixName))
            m_mapFrameIndexByName[nameLine.Mid(5)] = value;
        else if (StartsWith(nameLine, kFramePrefixIndex))
            m_mapFrameUrlByIndex[nameLine.Mid(6)] = value;
        else
            AddField(name, caption, id, int(int16_t(order)), value, type, static_cast<signed char>(flags & 1));
    }
}

// ---- reading a login file --------------------------------------------------------------

bool CPasscard::Load(CQVParserBuffer& in, bool headerOnly, const CStringW& path, CStringW& err)
{
    m_bLoaded = 0;
    m_bInMemory = 0;
    CStringW line;
    if (!in.ReadString(line, err))
        return false;
    ParseUrlString(line);
    CStringW marker;
    if (!in.ReadString(marker, err))
        return false;

    CQvFileFormat format;
    const bool ok = QvReadFileFormat(in, path, marker, !headerOnly, format, err);
    m_bMarkerIsData = format.bMarkerIsData;
    m_bEncrypted = format.bProtected;
    m_nCipherType = format.nCipherType;
    m_nKeyScheme = format.nKeyScheme;
    m_bDecryptedOK = format.bValuesAvailable;
    m_bHasVerifier = format.bHasVerifier;
    m_sSecretBlock = format.sSecretBlock;
    m_sPlainValues = format.sPlainValues;
    m_sNonSecretText = format.sNonSecretValues;
    if (!ok)
        return false;
    if (headerOnly)
        return true;
    if (m_bMarkerIsData && !HoldsAWholeRecord(m_sPlainValues)) {
        // Text without a marker reads as an old plain login; one that holds
        // not even one whole record is not one, and read as an empty login
        // a later save would write the empty login over it.
        m_sPlainValues.Empty();
        err.Format(u"Damaged item file %s: no item marker and no whole field", path.GetString());
        return false;
    }
    if (marker == QV_MARKER_GARBLED && !PlainValuesAreWhole(m_sPlainValues)) {
        m_bDecryptedOK = 0;
        m_sPlainValues.Empty();
        err.Format(u"Damaged item file %s: the values end early", path.GetString());
        return false;
    }
    m_bCipherTypeSet = m_bEncrypted;
    m_bInMemory = 1;
    return true;
}

bool CPasscard::Load(const CStringW& path, signed char decrypt, signed char tryEmpty, const CStringW& password,
                     const CStringW& currentPassword, const CStringW& masterPassword, CStringW& err)
{
    if (!m_bInMemory) {
        CQVItemFileReader file;
        if (!OpenItemFile(path, file, err))
            return false;
        CQVParserFileBuffer in(&file);
        if (!Load(in, false, path, err))
            return false;
    }
    return Decrypt(decrypt, tryEmpty, password, currentPassword, masterPassword, path, err);
}

namespace {

// Tries one password on the held secret block without changing it.
bool TrySecretBlock(const CPasscard& pc, const CStringW& password, const CStringW& path, CStringW& values,
                    bool& readOnly)
{
    // A copy: the oldest forms empty the block they decrypt, and the held
    // block must survive for a store that keeps it.
    CStringW block = pc.m_sSecretBlock;
    readOnly = false;
    return QvDecryptString(password, block, values, pc.m_nCipherType, pc.m_nKeyScheme, pc.m_bHasVerifier != 0, path,
                           readOnly);
}

bool BeginsWithEmployeePart(const CStringW& text, const CStringW& employee)
{
    CStringW prefix = employee;
    prefix.AppendChar(u'\\');
    return StartsWith(text, prefix.GetString());
}


// Fills the fields from the texts read from the file: all of them when the
// values are at hand, else the names from the header block.
bool LoadFieldsFromTexts(CPasscard& pc, const CStringW& path, CStringW& err)
{
    if (pc.m_bValuesLoaded)
        return true;
    if (!pc.m_bEncrypted) {
        pc.ClearPC(0);
        CQVParserStringBuffer in(pc.m_sPlainValues, path);
        if (!pc.LoadValues(in, 1, 1, 0, err))
            return false;
        pc.UpdateFieldCounters();
        pc.m_bValuesLoaded = 1;
        pc.m_bNamesLoaded = 1;
    } else if (pc.m_bDecryptedOK) {
        pc.ClearPC(0);
        if (!pc.m_sPlainValues.IsEmpty()) {
            CQVParserStringBuffer in(pc.m_sPlainValues, path);
            if (!pc.LoadValues(in, 1, 0, 0, err))
                return false;
        }
        if (!pc.m_sNonSecretText.IsEmpty()) {
            CQVParserStringBuffer in(pc.m_sNonSecretText, path);
            if (!pc.LoadValues(in, 0, 1, 0, err))
                return false;
        }
        pc.UpdateFieldCounters();
        pc.m_bNamesLoaded = 1;
        pc.m_bValuesLoaded = 1;
    } else if (!pc.m_bNamesLoaded) {
        CQVParserStringBuffer in(pc.m_sNonSecretText, path);
        if (!pc.LoadValues(in, 1, 1, 0, err))
            return false;
        pc.m_bNamesLoaded = 1;
        pc.m_bNonSecretLoaded = 1;
    }
    return true;
}
}  // namespace

bool CPasscard::Decrypt(signed char decrypt, signed char tryEmpty, const CStringW& password,
                        const CStringW& currentPassword, const CStringW& masterPassword, const CStringW& path,
                        CStringW& err)
{
    ZOTASSERT(m_bInMemory);
    const CStringW& p = password.IsEmpty() ? currentPassword : password;

    if (decrypt && m_bEncrypted) {
        bool pComplete = false;
        bool masterComplete = false;
        if (m_bDecryptedOK && m_bExecuteOnly) {
            const CStringW itemPassword = GetPassword();
            pComplete = BeginsWithEmployeePart(p, itemPassword);
            masterComplete = BeginsWithEmployeePart(masterPassword, itemPassword);
        }
        CStringW values;
        bool readOnly = false;
        if (!m_bDecryptedOK || pComplete || masterComplete) {
            bool tryP;
            if (m_nKeyScheme == enCipherKeyScheme_Dual)
                tryP = pComplete || (!m_bDecryptedOK && (tryEmpty || !p.IsEmpty()));
            else
                tryP = !p.IsEmpty();
            if (tryP && TrySecretBlock(*this, p, path, values, readOnly)) {
                SetPassword(p);
                m_bDecryptedOK = 1;
                m_bExecuteOnly = readOnly ? 1 : 0;
                m_sPlainValues = values;
                if (m_nKeyScheme == enCipherKeyScheme_Dual && m_bExecuteOnly && !masterPassword.IsEmpty() &&
                    TrySecretBlock(*this, masterPassword, path, values, readOnly) && !readOnly) {
                    SetPassword(masterPassword);
                    m_sPlainValues = values;
                    m_bExecuteOnly = 0;
                }
            }
        }
        if ((!m_bDecryptedOK || (masterComplete && m_bExecuteOnly)) && !masterPassword.IsEmpty()) {
            const bool wasDecrypted = m_bDecryptedOK != 0;
            if (TrySecretBlock(*this, masterPassword, path, values, readOnly) && (!wasDecrypted || !readOnly)) {
                SetPassword(masterPassword);
                m_bDecryptedOK = 1;
                m_bExecuteOnly = readOnly ? 1 : 0;
                m_sPlainValues = values;
            }
        }
        if (!m_bDecryptedOK) {
            // A password that does not fit is no error: the login stays
            // protected and shows its names.
            m_sPassword.Empty();
            m_sPlainValues.Empty();
            m_bExecuteOnly = 0;
        }
    }

    if (decrypt && !m_bValuesLoaded) {
        if (!LoadFieldsFromTexts(*this, path, err))
            return false;
    } else if (!decrypt && !m_bValuesLoaded && !m_bNonSecretLoaded) {
        CQVParserStringBuffer in(m_bEncrypted ? m_sNonSecretText : m_sPlainValues, path);
        if (!LoadValues(in, 0, 1, 0, err))
            return false;
        m_bNonSecretLoaded = 1;
    }
    m_bLoaded = 1;
    return true;
}

bool CPasscard::ParseNonSecret(CStringW& err)
{
    if (!LoadFieldsFromTexts(*this, CStringW(), err))
        return false;
    m_bLoaded = 1;
    return true;
}

bool CPasscard::LoadNonSecret(CQVParserBuffer& in, const CStringW& path, CStringW& err)
{
    return Load(in, false, path, err) && ParseNonSecret(err);
}

bool CPasscard::LoadNonSecret(const CStringW& path, CStringW& err)
{
    if (m_bInMemory)
        return ParseNonSecret(err);
    CQVItemFileReader file;
    if (!OpenItemFile(path, file, err))
        return false;
    CQVParserFileBuffer in(&file);
    return LoadNonSecret(in, path, err);
}

// ---- writing a login file ----------------------------------------------------------------

bool CPasscard::CanMakeDualPasswordProtected() const
{
    if (!m_bEncrypted)
        return false;
    const CStringW password = GetPassword();
    const int separator = password.Find(u'\\');
    return separator >= 0 && separator < password.GetLength() - 1;
}

bool CPasscard::StorePasscard(CZotStringWriter& writer, signed char keepSecretBlock, CStringW& err) const
{
    const CStringW urlLine = QvMakeUrlLine(UrlString());
    if (!m_bEncrypted) {
        CStringW values;
        if (!StoreValuesToString(values, 0, 1, 0, err))
            return false;
        return QvWriteGarbledFile(QV_MARKER_GARBLED, values, writer, true, urlLine, err);
    }

    const int nCipherType = m_nCipherType;
    ZOTASSERT(nCipherType>=0 && nCipherType<enCipherType_Max);
    const char16_t* marker = QvMarkerForCipherType(nCipherType);
    if (marker == nullptr) {
        err.Format(u"Cannot encrypt a file: unknown cipher type %d", nCipherType);
        return false;
    }

    bool keep = keepSecretBlock != 0;
    if (keep) {
        // The kept block must still hold the login's values. A block of the
        // old forms (no password verifier, or the layered triple DES) cannot
        // stand behind the marker written now, which promises the current
        // form, and a block read before the values changed no longer holds
        // them: either is encrypted anew when the full password is at hand,
        // and the store is refused otherwise, never reported as done.
        const bool valuesAtHand = m_bDecryptedOK && m_bValuesLoaded;
        const bool canEncrypt = valuesAtHand && !m_bExecuteOnly && !GetPassword().IsEmpty();
        const bool oldForm =
            nCipherType < enCipherType_AES && (!m_bHasVerifier || nCipherType == enCipherType_3DES_Old);
        CStringW current;
        if (!StoreValuesToString(current, 0, 0, 0, err))
            return false;
        bool changed;
        if (valuesAtHand) {
            changed = current != m_sPlainValues;
        } else {
            // Without the values the fields hold the empty values of the
            // names; a value set since then exists nowhere but here.
            CStringW names;
            if (!StoreValuesToString(names, 1, 0, 0, err))
                return false;
            changed = current != names;
        }
        if (oldForm && !canEncrypt) {
            err = u"Cannot store an item of an old protected form without opening it with its password first";
            return false;
        }
        if (changed && !canEncrypt) {
            ZotAssertFailedLine(__FILE__, __LINE__, 0, u"FALSE", 0);
            err = u"Cannot store the protected item: its values changed and the item password needed to "
                  u"encrypt them is not at hand";
            return false;
        }
        if (oldForm || changed)
            keep = false;
    }
    if (keep && m_sSecretBlock.IsEmpty()) {
        err = u"Cannot store the protected item: its secret values were not read from the file";
        return false;
    }

    int keyScheme = m_nKeyScheme;
    const CStringW password = GetPassword();
    if (!keep) {
        ZOTASSERT(!m_sPassword.IsEmpty());
        // Encrypting secret values under an empty password would protect
        // nothing while the item claims to be protected.
        if (password.IsEmpty()) {
            err = u"Cannot encrypt a file: the item password is empty";
            return false;
        }
        if (nCipherType >= enCipherType_AES && keyScheme == enCipherKeyScheme_Dual && !CanMakeDualPasswordProtected())
            keyScheme = enCipherKeyScheme_Single;
    }

    CStringW header;
    if (nCipherType >= enCipherType_AES)
        header.Format(u"%d,%d\u0001", nCipherType, keyScheme);
    CStringW values;
    if (!StoreValuesToString(values, 1, 1, 0, err))
        return false;
    header += values;
    if (!QvWriteEncryptedFile(marker, QV_HEADER_KEY, header, writer, true, urlLine, 0, 0, err))
        return false;

    if (keep)
        return QvWriteEncryptedFile(CStringW(), password, m_sSecretBlock, writer, false, CStringW(), enCipherType_None,
                                    keyScheme, err);
    CStringW secret;
    if (!StoreValuesToString(secret, 0, 0, 0, err))
        return false;
    return QvWriteEncryptedFile(CStringW(), password, secret, writer, false, CStringW(), nCipherType, keyScheme, err);
}

bool CPasscard::StorePasscard(const CStringW& path, signed char keepSecretBlock, CStringW& err) const
{
    // The whole file is written beside the old one and renamed over it, so a
    // failed store leaves the stored login as it was.
    CZotAtomicTextFile file(path, ZotTextEncodings::enAscii);
    if (!StorePasscard(file, keepSecretBlock, err))
        return false;
    ZotTermErr termErr;
    CStringW why;
    if (!file.Commit(ZOT_NEW_FILE_MODE, termErr, why)) {
        err = why;
        return false;
    }
    return true;
}
