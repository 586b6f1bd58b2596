// The JSON reader: text of the library's dialect into the value tree.
// One pass with one character of push-back; nesting by recursion, bounded by
// CJSONDocument::kMaxReadDepth so that hostile input cannot exhaust the stack.

#include "zot-json.h"

#include <cstdint>

#include "zot-base.h"
#include "zot-string-num.h"
#include "zot-url.h"
#include "zot-utf.h"

using ZOT::CZotAutoPtr;

using CValue = CJSONDocument::CValue;

namespace {

const char16_t kPrematureEnd[] = u"Premature end of data";

/**
 * True when the reader failed because its text is used up (not because of
 * bad data). Only such an end may close a bare word or a number, so a
 * document that is a bare literal or number reads while damaged input still
 * fails.
 */
bool AtCleanEnd(const CZotStringReader& reader)
{
    if (auto* memory = dynamic_cast<const CZotStringReaderFromCharArrayT<char16_t>*>(&reader))
        return memory->IsAtEnd();
    if (auto* memory = dynamic_cast<const CZotStringReaderFromCharArrayT<char>*>(&reader))
        return memory->IsAtEnd();
    if (auto* decoder = dynamic_cast<const CZotStringReaderDecoder*>(&reader))
        return decoder->EndOfFile() && !decoder->HitBadData();
    return false;
}

/** The next character; a reader that ends without a message gets one. */
bool Next(CZotStringReader& reader, char16_t& ch, CStringW& err)
{
    if (reader.ReadChar(ch, err))
        return true;
    if (err.IsEmpty())
        err = kPrematureEnd;
    return false;
}

/**
 * The next character, or more = false at a clean end of the text.
 * @return false on a failure of the reader
 */
bool NextOrEnd(CZotStringReader& reader, char16_t& ch, bool& more, CStringW& err)
{
    CStringW readerErr;
    if (reader.ReadChar(ch, readerErr)) {
        more = true;
        return true;
    }
    if (AtCleanEnd(reader)) {
        more = false;
        return true;
    }
    err = readerErr.IsEmpty() ? CStringW(kPrematureEnd) : readerErr;
    return false;
}

bool Fail(CZotStringReader& reader, const char16_t* message, CStringW& err)
{
    err = CJSONDocument::GetReadErrorString(reader, message);
    return false;
}

bool CanStartName(char16_t c)
{
    return c == u'"' || c == u'\'' || c == u'_' || IsWCharAlpha(c);
}

bool PeekNameStart(CZotStringReader& reader, bool& yes, CStringW& err)
{
    char16_t c = 0;
    if (!Next(reader, c, err))
        return false;
    reader.UnreadChar();
    yes = CanStartName(c);
    return true;
}

CStringA Narrow(const CStringW& asciiDigits)
{
    return QvTruncateUnicodeToChar(asciiDigits);
}

} // namespace

// ---- document ----------------------------------------------------------------

CStringW CJSONDocument::GetReadErrorString(const CZotStringReader& reader, const CStringW& message)
{
    CStringW text;
    const CStringW path = reader.GetFilePath();
    if (path.IsEmpty())
        text.Format(u"at pos %d: %s", reader.GetReadPos(), message.GetString());
    else
        text.Format(u"%s(%d): %s", path.GetString(), reader.GetLineCount(), message.GetString());
    return text;
}

bool CJSONDocument::SkipWhiteSpaces(CZotStringReader& reader, CStringW& err)
{
    for (;;) {
        char16_t c = 0;
        if (!Next(reader, c, err))
            return false;
        if (c != u'\t' && c != u'\n' && c != u'\r' && c != u' ') {
            reader.UnreadChar();
            return true;
        }
    }
}

bool CJSONDocument::ReadNextNonSpaceChar(CZotStringReader& reader, char16_t& ch, CStringW& err)
{
    return SkipWhiteSpaces(reader, err) && Next(reader, ch, err);
}

bool CJSONDocument::ReadValue(CZotStringReader& reader, CZotAutoPtr<CValue>& out, bool store, int depth,
                              CStringW& err)
{
    if (depth > kMaxReadDepth)
        return Fail(reader, u"wrong format: nesting too deep", err);
    char16_t c = 0;
    if (!Next(reader, c, err))
        return false;
    const bool inBrackets = c == u'(';
    if (inBrackets && !Next(reader, c, err))
        return false;
    reader.UnreadChar();

    CZotAutoPtr<CValue> value;
    if (c == u'[')
        value.Attach(new CArr(false));
    else if (c == u'{')
        value.Attach(new CObj());
    else if (CanStartName(c))
        value.Attach(new CStr());
    else if (IsWCharNumeric(c) || c == u'+' || c == u'-')
        value.Attach(new CNum());
    else
        return Fail(reader, u"wrong format: expected value", err);
    if (!value->Read(reader, store, depth, err))
        return false;

    if (value->IsString() && !value->IsQuoted() && static_cast<CStr*>(static_cast<CValue*>(value))->GetText() == u"new") {
        bool more = true;
        if (!SkipWhiteSpaces(reader, err)) {
            // The bare word new may end the text.
            if (!AtCleanEnd(reader))
                return false;
            err.Empty();
            more = false;
        }
        bool named = false;
        if (more && !CNamedObj::CanRead(reader, named, err))
            return false;
        if (named) {
            CZotAutoPtr<CValue> object(new CNamedObj());
            if (!object->Read(reader, store, depth, err))
                return false;
            value = object;
        }
    }

    if (inBrackets) {
        value->SetValueInBrackets(true);
        bool more = false;
        if (!NextOrEnd(reader, c, more, err))
            return false;
        if (!more || c != u')')
            return Fail(reader, u"wrong format: expected ')'", err);
    }
    out = value;
    return true;
}

bool CJSONDocument::Read(CZotStringReader& reader, CStringW& err)
{
    err.Empty();
    m_pRoot.Free();
    CZotAutoPtr<CValue> root;
    if (!SkipWhiteSpaces(reader, err) || !ReadValue(reader, root, true, 0, err))
        return false;
    m_pRoot = root;
    return true;
}

bool CJSONDocument::ReadFromFile(const CStringW& path, CStringW& err)
{
    m_pRoot.Free();
    CZotInputTextFile file;
    if (!file.OpenUtf8(path, err))
        return false;
    // A byte-order mark decodes to U+FEFF; it is no part of the text.
    char16_t first = 0;
    CStringW readErr;
    if (!file.ReadChar(first, readErr)) {
        // Going on would start at the next line and skip the bad one.
        err = readErr.IsEmpty() ? CStringW(kPrematureEnd) : readErr;
        return false;
    }
    if (first != 0xFEFF)
        file.UnreadChar();
    return Read(file, err);
}

// ---- parsing entry points ----------------------------------------------------

bool JSONParse(CZotStringReader& reader, CZotAutoPtr<CValue>& root, ZotTermErr& err, CStringW& errText)
{
    CJSONDocument document;
    if (!document.Read(reader, errText)) {
        err = ZotErrGeneral;
        return false;
    }
    if (!document.m_pRoot) {
        errText = u"empty root";
        err = ZotErrGeneral;
        return false;
    }
    root = document.m_pRoot;
    return true;
}

bool JSONParse(const CStringW& text, CZotAutoPtr<CValue>& root, ZotTermErr& err, CStringW& errText)
{
    CZotReaderFromCString reader(text);
    return JSONParse(reader, root, err, errText);
}

bool JSONParseUtf8(const CStringA& utf8, CZotAutoPtr<CValue>& root, ZotTermErr& err, CStringW& errText)
{
    CStringW text;
    if (!QvUtf8ToUnicode(utf8, text, errText)) {
        err = ZotErrGeneral;
        return false;
    }
    return JSONParse(text, root, err, errText);
}

// ---- values ------------------------------------------------------------------

bool CJSONDocument::CNull::Read(CZotStringReader&, bool, int, CStringW&)
{
    return true;
}

bool CJSONDocument::CStr::CanRead(CZotStringReader& reader, bool& yes, CStringW& err)
{
    return PeekNameStart(reader, yes, err);
}

bool CJSONDocument::CObjProp::CanRead(CZotStringReader& reader, bool& yes, CStringW& err)
{
    return PeekNameStart(reader, yes, err);
}

bool CJSONDocument::CNamedObj::CanRead(CZotStringReader& reader, bool& yes, CStringW& err)
{
    return PeekNameStart(reader, yes, err);
}

bool CJSONDocument::CNum::CanRead(CZotStringReader& reader, bool& yes, CStringW& err)
{
    char16_t c = 0;
    if (!Next(reader, c, err))
        return false;
    reader.UnreadChar();
    yes = IsWCharNumeric(c) || c == u'+' || c == u'-';
    return true;
}

bool CJSONDocument::CStr::ReadEscapedChar(CZotStringReader& reader, char16_t& ch, CStringW& err)
{
    char16_t c = 0;
    if (!Next(reader, c, err))
        return false;
    switch (c) {
    case u'"':
    case u'/':
    case u'\\':
        ch = c;
        return true;
    case u'b':
        ch = 8;
        return true;
    case u'f':
        ch = 12;
        return true;
    case u'n':
        ch = 10;
        return true;
    case u'r':
        ch = 13;
        return true;
    case u't':
        ch = 9;
        return true;
    case u'u':
    case u'U':
        break;
    default:
        return Fail(reader, u"wrong format: wrong escape sequence", err);
    }
    unsigned value = 0;
    int digits = 0;
    for (; digits < 4; ++digits) {
        char16_t h = 0;
        if (!Next(reader, h, err))
            return false;
        const int v = AtlHexValue(h);
        if (v < 0) {
            reader.UnreadChar();
            break;
        }
        value = value * 16 + unsigned(v);
    }
    if (digits == 0)
        return Fail(reader, u"wrong format: expected hex char code", err);
    ch = char16_t(value);
    return true;
}

bool CJSONDocument::CStr::Read(CZotStringReader& reader, bool, int, CStringW& err)
{
    char16_t c = 0;
    if (!Next(reader, c, err))
        return false;
    CStringW text;
    text.Preallocate(100);
    if (c == u'"' || c == u'\'') {
        const char16_t quote = c;
        for (;;) {
            if (!Next(reader, c, err))
                return false;
            if (c == quote)
                break;
            // An escaped surrogate is kept as it is, paired or not, so every
            // text the writer escapes reads back unit for unit.
            if (c == u'\\' && !ReadEscapedChar(reader, c, err))
                return false;
            text.AppendChar(c);
        }
        m_sText = text;
        m_bQuoted = true;
        m_bLiteral = false;
        m_cQuote = quote;
    } else {
        if (c != u'_' && !IsWCharAlpha(c)) {
            reader.UnreadChar();
            return Fail(reader, u"wrong format: expected value", err);
        }
        text.AppendChar(c);
        for (;;) {
            bool more = false;
            if (!NextOrEnd(reader, c, more, err))
                return false;
            if (!more)
                break;
            if (c != u'_' && !IsWCharAlphaNumeric(c)) {
                reader.UnreadChar();
                break;
            }
            text.AppendChar(c);
        }
        m_sText = text;
        m_bQuoted = false;
        m_bLiteral = text == u"true" || text == u"false" || text == u"null";
    }
    SetType(vtString);
    return true;
}

bool CJSONDocument::CNum::ReadInt(CZotStringReader& reader, CStringW& digits, CStringW& err)
{
    digits.Preallocate(digits.GetLength() + 20);
    for (;;) {
        char16_t c = 0;
        bool more = false;
        if (!NextOrEnd(reader, c, more, err))
            return false;
        if (!more)
            return true;
        if (c < u'0' || c > u'9') {
            reader.UnreadChar();
            return true;
        }
        digits.AppendChar(c);
    }
}

bool CJSONDocument::CNum::Read(CZotStringReader& reader, bool, int, CStringW& err)
{
    char16_t c = 0;
    if (!Next(reader, c, err))
        return false;
    const bool negative = c == u'-';
    if (c != u'+' && c != u'-')
        reader.UnreadChar();

    CStringW integer;
    if (!ReadInt(reader, integer, err))
        return false;
    bool isFloat = false;
    CStringW fraction;
    CStringW exponent;
    char16_t exponentSign = u'+';
    bool more = false;
    if (!NextOrEnd(reader, c, more, err))
        return false;
    if (more && c == u'.') {
        isFloat = true;
        if (!ReadInt(reader, fraction, err))
            return false;
        if (fraction.IsEmpty())
            return Fail(reader, u"wrong format: expected fraction part of a floating point number", err);
        if (!NextOrEnd(reader, c, more, err))
            return false;
    }
    if (more && (c == u'e' || c == u'E')) {
        isFloat = true;
        if (!NextOrEnd(reader, c, more, err))
            return false;
        if (more && (c == u'-' || c == u'+'))
            exponentSign = c;
        else if (more)
            reader.UnreadChar();
        if (!ReadInt(reader, exponent, err))
            return false;
        if (exponent.IsEmpty())
            return Fail(reader, u"wrong format: expected exponent", err);
    } else if (more) {
        reader.UnreadChar();
    }

    if (!isFloat && integer.IsEmpty())
        return Fail(reader, u"wrong format: expected number", err);

    if (!isFloat) {
        uint64_t magnitude = 0;
        ZotTermErr ignoredKind;
        CStringW ignoredText;
        const CStringA digits = Narrow(integer);
        if (XwParseUInt64(digits.GetString(), "json-num", magnitude, ignoredKind, ignoredText)) {
            const uint64_t limit = negative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX);
            if (magnitude <= limit) {
                // Negation in unsigned arithmetic also covers INT64_MIN.
                const uint64_t bits = negative ? uint64_t(0) - magnitude : magnitude;
                m_nValue64 = (long long)bits;
                m_nValue = int(uint32_t(bits));
                m_dValue = 0;
                m_bFloat = false;
                SetType(vtNumber);
                return true;
            }
        }
        // Beyond the 64-bit range the number is kept as the nearest double.
    }

    CStringA text;
    if (negative)
        text += '-';
    text += integer.IsEmpty() ? CStringA("0") : Narrow(integer);
    if (!fraction.IsEmpty()) {
        text += '.';
        text += Narrow(fraction);
    }
    if (!exponent.IsEmpty()) {
        text += 'e';
        text += char(exponentSign);
        text += Narrow(exponent);
    }
    m_dValue = zot_json_detail::StrToDoubleC(text.GetString());
    m_nValue = 0;
    m_nValue64 = 0;
    m_bFloat = true;
    SetType(vtNumber);
    return true;
}

bool CJSONDocument::CObjProp::Read(CZotStringReader& reader, bool store, int depth, CStringW& err)
{
    CZotAutoPtr<CStr> name(new CStr());
    if (!name->Read(reader, store, depth + 1, err))
        return false;
    char16_t c = 0;
    if (!ReadNextNonSpaceChar(reader, c, err))
        return false;
    if (c != u':') {
        CStringW message(u"wrong format: expected ':' got '");
        message.AppendChar(c);
        message.AppendChar(u'\'');
        return Fail(reader, message, err);
    }
    if (!SkipWhiteSpaces(reader, err))
        return false;
    CZotAutoPtr<CValue> value;
    if (!ReadValue(reader, value, store, depth + 1, err))
        return false;
    m_pName = name;
    m_pValue = value;
    return true;
}

bool CJSONDocument::CObj::Read(CZotStringReader& reader, bool store, int depth, CStringW& err)
{
    char16_t c = 0;
    if (!Next(reader, c, err))
        return false;
    if (c != u'{')
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"ch=='{'", 0);
    if (!SkipWhiteSpaces(reader, err))
        return false;
    for (;;) {
        if (!Next(reader, c, err))
            return false;
        if (c == u'}')
            return true;
        if (c == u',') {
            if (!SkipWhiteSpaces(reader, err))
                return false;
            continue;
        }
        reader.UnreadChar();
        bool yes = false;
        if (!CObjProp::CanRead(reader, yes, err))
            return false;
        if (!yes)
            return Fail(reader, u"wrong format: expected property name", err);
        CZotAutoPtr<CObjProp> prop(new CObjProp());
        if (!prop->Read(reader, store, depth + 1, err))
            return false;
        prop->m_pValue->SetParent(this);
        if (store)
            m_props.AddTail(prop);
        if (!SkipWhiteSpaces(reader, err))
            return false;
    }
}

bool CJSONDocument::CArr::Read(CZotStringReader& reader, bool store, int depth, CStringW& err)
{
    const char16_t open = m_bParentheses ? u'(' : u'[';
    const char16_t close = m_bParentheses ? u')' : u']';
    char16_t c = 0;
    if (!Next(reader, c, err))
        return false;
    if (c != open)
        ZotAssertFailedLine(__FILE__, __LINE__, 0, m_bParentheses ? u"ch=='('" : u"ch=='['", 0);
    if (!SkipWhiteSpaces(reader, err))
        return false;
    bool afterValue = false;
    for (;;) {
        if (!Next(reader, c, err))
            return false;
        if (c == close)
            return true;
        if (c == u',') {
            if (!SkipWhiteSpaces(reader, err))
                return false;
            if (afterValue) {
                afterValue = false;
            } else {
                // An elided element.
                if (store) {
                    CZotAutoPtr<CValue> undefined(new CNull());
                    undefined->SetParent(this);
                    m_elems.AddTail(undefined);
                }
                afterValue = true;
            }
            continue;
        }
        reader.UnreadChar();
        CZotAutoPtr<CValue> value;
        if (!CJSONDocument::ReadValue(reader, value, store, depth + 1, err))
            return false;
        value->SetParent(this);
        if (store)
            m_elems.AddTail(value);
        if (!SkipWhiteSpaces(reader, err))
            return false;
        afterValue = true;
    }
}

bool CJSONDocument::CNamedObj::Read(CZotStringReader& reader, bool store, int depth, CStringW& err)
{
    bool yes = false;
    if (!CanRead(reader, yes, err))
        return false;
    if (!yes)
        return Fail(reader, u"wrong format: expected object name", err);
    CZotAutoPtr<CStr> name(new CStr());
    if (!name->Read(reader, store, depth + 1, err))
        return false;
    if (!SkipWhiteSpaces(reader, err))
        return false;
    CZotAutoPtr<CArr> params(new CArr(true));
    if (!params->Read(reader, store, depth + 1, err))
        return false;
    name->SetParent(this);
    params->SetParent(this);
    m_pName = name;
    m_pParams = params;
    return true;
}
