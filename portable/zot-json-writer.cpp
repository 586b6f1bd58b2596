// The JSON writer: the value tree as text of the library's dialect. Objects
// span several lines with three spaces per level, arrays stay on one line,
// strings are escaped to plain ASCII. Everything written reads back through
// the reader to the same tree; an undefined value is written as null.

#include "zot-json.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "zot-base.h"
#include "zot-fileio.h"
#include "zot-utf.h"

using CValue = CJSONDocument::CValue;

namespace {

const char16_t kNull[] = u"null";

bool IsAsciiLetter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool NeedsEscape(char16_t c)
{
    return c < 32 || c >= 128 || c == u'"' || c == u'/' || c == u'\\' || c == u'<' || c == u'>';
}

/** The units an escaped character takes. */
int EscapedLength(char16_t c)
{
    if (!NeedsEscape(c))
        return 1;
    switch (c) {
    case u'"':
    case u'/':
    case u'\\':
    case 8:
    case 12:
    case 10:
    case 13:
    case 9:
        return 2;
    default:
        return 6;
    }
}

char16_t* AppendEscaped(char16_t* out, char16_t c)
{
    static const char16_t kHex[] = u"0123456789ABCDEF";
    char16_t letter = 0;
    switch (c) {
    case u'"':
    case u'/':
    case u'\\':
        letter = c;
        break;
    case 8:
        letter = u'b';
        break;
    case 12:
        letter = u'f';
        break;
    case 10:
        letter = u'n';
        break;
    case 13:
        letter = u'r';
        break;
    case 9:
        letter = u't';
        break;
    default:
        if (!NeedsEscape(c)) {
            *out++ = c;
            return out;
        }
        *out++ = u'\\';
        *out++ = u'u';
        *out++ = kHex[(c >> 12) & 15];
        *out++ = kHex[(c >> 8) & 15];
        *out++ = kHex[(c >> 4) & 15];
        *out++ = kHex[c & 15];
        return out;
    }
    *out++ = u'\\';
    *out++ = letter;
    return out;
}

/**
 * A float with the fewest digits that read back as the same double, laid out
 * as "%g" lays out 16 digits: fixed for exponents -4 to 15, else with an
 * exponent of at least two digits; always with a point, so it reads back as
 * a float ("150.0", "1.5", "0.0001", "1.0e+20", "1.0e-07").
 * Infinities (read from numbers too large for a double) are written as a
 * number that reads back as one.
 */
CStringW FloatText(double value)
{
    if (std::isnan(value))
        return kNull;
    if (std::isinf(value))
        return value > 0 ? u"1.0e+999" : u"-1.0e+999";
    // Shortest round-trip digits, independent of the locale.
    char shortest[64];
    const std::to_chars_result r =
        std::to_chars(shortest, shortest + sizeof shortest - 1, value, std::chars_format::scientific);
    *r.ptr = 0;
    const char* p = shortest;
    const bool negative = *p == '-';
    if (negative)
        ++p;
    std::string digits;
    for (; p < r.ptr && *p != 'e'; ++p) {
        if (*p != '.')
            digits += *p;
    }
    int exponent = 0;
    if (p < r.ptr)
        exponent = std::atoi(p + 1);

    std::string text = negative ? "-" : "";
    if (exponent >= -4 && exponent < 16) {
        if (exponent >= 0) {
            const size_t whole = size_t(exponent) + 1;
            std::string integer = digits.substr(0, std::min(whole, digits.size()));
            integer.append(whole - integer.size(), '0');
            const std::string fraction = digits.size() > whole ? digits.substr(whole) : "0";
            text += integer + "." + fraction;
        } else {
            text += "0." + std::string(size_t(-exponent - 1), '0') + digits;
        }
    } else {
        text += digits.substr(0, 1) + "." + (digits.size() > 1 ? digits.substr(1) : "0");
        char tail[16];
        std::snprintf(tail, sizeof tail, "e%c%02d", exponent < 0 ? '-' : '+', exponent < 0 ? -exponent : exponent);
        text += tail;
    }
    return QvExpandCharToUnicode(CStringA(text.c_str(), int(text.size())));
}

/**
 * Collects the text of one write and hands it to the writer in large pieces
 * (a line at a time when the writer's own line end must be used), so the
 * encoder converts few long texts instead of one per token. Every piece
 * handed over stops the write when it fails.
 */
class CJsonEmitter
{
public:
    /** lineEnd null: lines end with the writer's WriteLine. */
    CJsonEmitter(CZotStringWriter& writer, const char16_t* lineEnd) : m_writer(&writer), m_lineEnd(lineEnd) {}
    /** Collects the whole text (Text), lines ending with lineEnd. */
    explicit CJsonEmitter(const char16_t* lineEnd) : m_writer(nullptr), m_lineEnd(lineEnd) {}

    const CStringW& Text() const noexcept { return m_text; }

    bool Value(const CValue* value, int indent, CStringW& err)
    {
        // The reader refuses text nested deeper than this, so such a tree
        // is refused here as well: what is written must read back. The
        // bound also keeps the recursion below off the end of the stack.
        if (m_depth > CJSONDocument::kMaxReadDepth) {
            err.Format(u"cannot write JSON: values nested deeper than %d levels", CJSONDocument::kMaxReadDepth);
            return false;
        }
        if (!value) {
            Put(kNull);
            return true;
        }
        const bool brackets = value->IsValueInBrackets();
        if (brackets)
            Put(u'(');
        if (!Content(value, indent, err))
            return false;
        if (brackets)
            Put(u')');
        return true;
    }

    bool Content(const CValue* value, int indent, CStringW& err)
    {
        switch (value->GetType()) {
        case CJSONDocument::vtUndefined:
            // A string or number never read is a caller's mistake; a CNull
            // is the undefined value proper. Both are written as null, which
            // reads back (nothing would not, in most places).
            if (!dynamic_cast<const CJSONDocument::CNull*>(value))
                ZotAssertFailedLine(__FILE__, __LINE__, 0, u"!IsUndefined()", 0);
            Put(kNull);
            return true;
        case CJSONDocument::vtString:
            String(*static_cast<const CJSONDocument::CStr*>(value));
            return true;
        case CJSONDocument::vtNumber:
            Number(*value);
            return true;
        case CJSONDocument::vtArray:
            return Array(*value, indent, err);
        case CJSONDocument::vtObject:
            return Object(*value, indent, err);
        case CJSONDocument::vtNamedObject:
            return Named(*static_cast<const CJSONDocument::CNamedObj*>(value), indent, err);
        }
        Put(kNull);
        return true;
    }

    bool Property(const CJSONDocument::CObjProp& prop, int indent, CStringW& err)
    {
        if (prop.m_pName)
            String(*prop.m_pName);
        else
            Put(u"\"\"");
        Put(u": ");
        Deeper deeper(m_depth, 1);
        return Value(prop.GetValue(), indent, err);
    }

    bool LineEnd(CStringW& err)
    {
        if (m_lineEnd) {
            PutText(m_lineEnd);
            return Spill(err);
        }
        const bool ok = m_writer->WriteLine(m_text, err);
        m_text.Truncate(0);
        return ok;
    }

    /** Hands over what is left. */
    bool Finish(CStringW& err)
    {
        if (m_text.IsEmpty() || !m_writer)
            return true;
        const bool ok = m_writer->WriteString(m_text, err);
        m_text.Truncate(0);
        return ok;
    }

private:
    static constexpr int kChunk = 1 << 16;

    /** Counts the levels the reader would count while a container's
     *  contents are written. */
    class Deeper
    {
    public:
        Deeper(int& depth, int levels) : m_depth(depth), m_levels(levels) { m_depth += levels; }
        ~Deeper() { m_depth -= m_levels; }
        Deeper(const Deeper&) = delete;
        Deeper& operator=(const Deeper&) = delete;

    private:
        int& m_depth;
        int m_levels;
    };

    /** Room for more units; the buffer doubles, so a long text is copied
     *  few times. */
    void Reserve(int more)
    {
        const int needed = m_text.GetLength() + more;
        if (needed > m_text.GetAllocLength())
            m_text.Preallocate(std::max(needed, std::max(256, 2 * m_text.GetAllocLength())));
    }
    template <size_t N>
    void Put(const char16_t (&text)[N])
    {
        Reserve(int(N - 1));
        m_text.Append(text, int(N - 1));
    }
    void PutText(const char16_t* text)
    {
        const int n = int(zot_strlen(text));
        Reserve(n);
        m_text.Append(text, n);
    }
    void Put(const CStringW& text)
    {
        Reserve(text.GetLength());
        m_text.Append(text);
    }
    void Put(char16_t c)
    {
        Reserve(1);
        m_text.AppendChar(c);
    }
    void Spaces(int n)
    {
        static const char16_t kBlanks[] = u"                                                                ";
        constexpr int kRun = int(sizeof kBlanks / sizeof kBlanks[0]) - 1;
        Reserve(n);
        for (; n > kRun; n -= kRun)
            m_text.Append(kBlanks, kRun);
        if (n > 0)
            m_text.Append(kBlanks, n);
    }
    bool Spill(CStringW& err) { return !m_writer || m_text.GetLength() < kChunk || Finish(err); }

    void String(const CJSONDocument::CStr& value)
    {
        if (value.IsUndefined()) {
            ZotAssertFailedLine(__FILE__, __LINE__, 0, u"!IsUndefined()", 0);
            Put(kNull);
            return;
        }
        CStringW escaped;
        bool needsQuotes = false;
        JSONEscapeStr(value.GetText(), escaped, needsQuotes);
        if (!value.IsQuoted() && !needsQuotes) {
            Put(escaped);
            return;
        }
        const char16_t quote = value.GetQuoteChar() == u'\'' ? u'\'' : u'"';
        // The reader knows no escape for the single quote; the hexadecimal
        // escape reads back as one.
        if (quote == u'\'' && escaped.Find(u'\'') >= 0)
            escaped.Replace(u"'", u"\\u0027");
        Put(quote);
        Put(escaped);
        Put(quote);
    }

    void Number(const CValue& value)
    {
        double d = 0;
        long long n = 0;
        if (value.GetFloat(d)) {
            Put(FloatText(d));
        } else if (value.GetInt(n)) {
            char16_t digits[32];
            PutText(zot_ltow(n, digits, 32, 10));
        } else {
            Put(kNull);
        }
    }

    bool Object(const CValue& value, int indent, CStringW& err)
    {
        const ZOT::CAutoPtrList<CJSONDocument::CObjProp>* props = nullptr;
        value.GetPropList(props);
        Put(u'{');
        if (!LineEnd(err))
            return false;
        Deeper deeper(m_depth, 1);
        for (POSITION pos = props->GetHeadPosition(); pos;) {
            Spaces(3 * (indent + 1));
            if (!Property(*props->GetNext(pos), indent + 1, err))
                return false;
            if (pos)
                Put(u',');
            if (!LineEnd(err))
                return false;
        }
        Spaces(3 * indent);
        Put(u'}');
        return true;
    }

    bool Array(const CValue& value, int indent, CStringW& err)
    {
        const ZOT::CAutoPtrList<CValue>* elements = nullptr;
        value.GetArray(elements);
        const bool parentheses = static_cast<const CJSONDocument::CArr&>(value).HasParentheses();
        return List(elements, parentheses, indent, err);
    }

    bool List(const ZOT::CAutoPtrList<CValue>* elements, bool parentheses, int indent, CStringW& err)
    {
        if (parentheses)
            Put(u"( ");
        else
            Put(u"[ ");
        if (elements) {
            Deeper deeper(m_depth, 1);
            for (POSITION pos = elements->GetHeadPosition(); pos;) {
                if (pos != elements->GetHeadPosition())
                    Put(u", ");
                // An empty slot (left by SetAt beyond the end) is null.
                if (!Value(elements->GetNext(pos), indent, err) || !Spill(err))
                    return false;
            }
        }
        if (parentheses)
            Put(u" )");
        else
            Put(u" ]");
        return true;
    }

    bool Named(const CJSONDocument::CNamedObj& value, int indent, CStringW& err)
    {
        Put(u"new ");
        if (value.GetNameValue())
            String(*value.GetNameValue());
        else
            Put(u"\"\"");
        const ZOT::CAutoPtrList<CValue>* params = nullptr;
        value.GetParamList(params);
        Deeper deeper(m_depth, 1);
        return List(params, true, indent, err);
    }

    CZotStringWriter* m_writer;
    const char16_t* m_lineEnd;
    CStringW m_text;
    int m_depth = 0; // the nesting the reader counts for the value being written
};

} // namespace

// ---- escaping ----------------------------------------------------------------

void JSONEscapeStr(const CStringW& text, CStringW& out, bool& needsQuotes)
{
    const int n = text.GetLength();
    const char16_t* s = text.GetString();
    // Units that need no escape are ASCII, where letters and digits are the
    // plain ranges.
    bool quotes = n == 0 || NeedsEscape(s[0]) || !IsAsciiLetter(s[0]);
    int first = 0;
    for (; first < n && !NeedsEscape(s[first]); ++first) {
        if (first > 0 && !IsAsciiLetter(s[first]) && !(s[first] >= u'0' && s[first] <= u'9'))
            quotes = true;
    }
    if (first == n) {
        needsQuotes = quotes;
        out = text;
        return;
    }
    long long length = first;
    for (int i = first; i < n; ++i)
        length += EscapedLength(s[i]);
    if (length > INT_MAX - 1)
        ZOT::ThrowMemoryException();
    CStringW result;
    char16_t* buffer = result.GetBuffer(int(length));
    char16_t* end = buffer;
    for (int i = 0; i < first; ++i)
        *end++ = s[i];
    for (int i = first; i < n; ++i)
        end = AppendEscaped(end, s[i]);
    result.ReleaseBufferSetLength(int(end - buffer));
    needsQuotes = true;
    out = result;
}

CStringW JSONEscapeStr(const CStringW& text)
{
    CStringW out;
    bool needsQuotes = false;
    JSONEscapeStr(text, out, needsQuotes);
    return out;
}

// ---- values ------------------------------------------------------------------

bool CValue::Write(CZotStringWriter& writer, int indent, CStringW& err) const
{
    CJsonEmitter emitter(writer, nullptr);
    return emitter.Value(this, indent, err) && emitter.Finish(err);
}

namespace {

bool WriteContent(const CValue* value, CZotStringWriter& writer, int indent, CStringW& err)
{
    CJsonEmitter emitter(writer, nullptr);
    return emitter.Content(value, indent, err) && emitter.Finish(err);
}

} // namespace

bool CJSONDocument::CNull::DoWrite(CZotStringWriter& writer, int indent, CStringW& err) const
{
    return WriteContent(this, writer, indent, err);
}

bool CJSONDocument::CStr::DoWrite(CZotStringWriter& writer, int indent, CStringW& err) const
{
    return WriteContent(this, writer, indent, err);
}

bool CJSONDocument::CNum::DoWrite(CZotStringWriter& writer, int indent, CStringW& err) const
{
    return WriteContent(this, writer, indent, err);
}

bool CJSONDocument::CObj::DoWrite(CZotStringWriter& writer, int indent, CStringW& err) const
{
    return WriteContent(this, writer, indent, err);
}

bool CJSONDocument::CArr::DoWrite(CZotStringWriter& writer, int indent, CStringW& err) const
{
    return WriteContent(this, writer, indent, err);
}

bool CJSONDocument::CNamedObj::DoWrite(CZotStringWriter& writer, int indent, CStringW& err) const
{
    return WriteContent(this, writer, indent, err);
}

bool CJSONDocument::CObjProp::Write(CZotStringWriter& writer, int indent, CStringW& err) const
{
    CJsonEmitter emitter(writer, nullptr);
    return emitter.Property(*this, indent, err) && emitter.Finish(err);
}

// ---- document ----------------------------------------------------------------

bool CJSONDocument::Write(CZotStringWriter& writer, CStringW& err) const
{
    if (!m_pRoot) {
        err = u"empty root";
        return false;
    }
    CJsonEmitter emitter(writer, nullptr);
    return emitter.Value(m_pRoot, 0, err) && emitter.Finish(err);
}

bool CJSONDocument::WriteToFile(const CStringW& path, CStringW& err) const
{
    if (!m_pRoot) {
        err = u"empty root";
        return false;
    }
    CJsonEmitter emitter(u"\r\n");
    if (!emitter.Value(m_pRoot, 0, err) || !emitter.LineEnd(err))
        return false;
    // The text is plain ASCII (every other unit is escaped), so its UTF-8
    // form is one byte per unit.
    const CStringW& text = emitter.Text();
    const int n = text.GetLength();
    const char16_t* units = text.GetString();
    CStringA bytes;
    char* out = bytes.GetBuffer(n);
    bool ascii = true;
    for (int i = 0; i < n; ++i) {
        ascii = ascii && units[i] < 128;
        out[i] = char(units[i]);
    }
    bytes.ReleaseBufferSetLength(n);
    if (!ascii)
        bytes = QvUnicodeToUtf8(text);
    // Written to a temporary file and renamed over the old one, so a failed
    // write (a full disk, a crash) leaves the old file as it was.
    ZotTermErr kind;
    return XwWriteFileAtomic(path, bytes.GetString(), size_t(bytes.GetLength()), 0600, kind, err);
}
