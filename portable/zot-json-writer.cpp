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
#include <cstring>
#include <string>
#include <typeinfo>

#include "zot-base.h"
#include "zot-fileio.h"
#include "zot-utf.h"

using CValue = CJSONDocument::CValue;

namespace {

const char kNull[] = "null";

bool IsAsciiLetter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool NeedsEscape(char16_t c)
{
    return c < 32 || c >= 128 || c == u'"' || c == u'/' || c == u'\\' || c == u'<' || c == u'>';
}

/** Table of NeedsEscape, with the single quote marked too (it is escaped
 *  inside single quotes). */
constexpr struct CEscapedTable
{
    bool escaped[128] = {};
    constexpr CEscapedTable()
    {
        for (int c = 0; c < 128; ++c)
            escaped[c] = c < 32 || c == '"' || c == '/' || c == '\\' || c == '<' || c == '>' || c == '\'';
    }
    constexpr bool operator[](char16_t c) const { return escaped[c]; }
} kEscaped;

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

/** The escape of c (or c itself) in units of C; every unit written is ASCII
 *  except an unescaped c. */
template <typename C>
C* AppendEscaped(C* out, char16_t c)
{
    static const char kHex[] = "0123456789ABCDEF";
    char letter = 0;
    switch (c) {
    case u'"':
    case u'/':
    case u'\\':
        letter = char(c);
        break;
    case 8:
        letter = 'b';
        break;
    case 12:
        letter = 'f';
        break;
    case 10:
        letter = 'n';
        break;
    case 13:
        letter = 'r';
        break;
    case 9:
        letter = 't';
        break;
    default:
        if (!NeedsEscape(c)) {
            *out++ = C(c);
            return out;
        }
        *out++ = C('\\');
        *out++ = C('u');
        *out++ = C(kHex[(c >> 12) & 15]);
        *out++ = C(kHex[(c >> 8) & 15]);
        *out++ = C(kHex[(c >> 4) & 15]);
        *out++ = C(kHex[c & 15]);
        return out;
    }
    *out++ = C('\\');
    *out++ = C(letter);
    return out;
}

/** Text written as a bare word reads back as the same word: an ASCII
 *  letter, then ASCII letters and digits. */
bool IsBareWord(const char16_t* s, int n)
{
    if (n == 0 || !IsAsciiLetter(s[0]))
        return false;
    for (int i = 1; i < n; ++i) {
        if (!IsAsciiLetter(s[i]) && !(s[i] >= u'0' && s[i] <= u'9'))
            return false;
    }
    return true;
}

/**
 * A float with the fewest digits that read back as the same double, laid out
 * as "%g" lays out 16 digits: fixed for exponents -4 to 15, else with an
 * exponent of at least two digits; always with a point, so it reads back as
 * a float ("150.0", "1.5", "0.0001", "1.0e+20", "1.0e-07").
 * Infinities (read from numbers too large for a double) are written as a
 * number that reads back as one.
 * @return the end of the text written at out (room for 40 bytes)
 */
char* FloatText(double value, char* out)
{
    const auto put = [&out](const char* text) {
        const size_t n = std::strlen(text);
        std::memcpy(out, text, n);
        return out + n;
    };
    if (std::isnan(value))
        return put(kNull);
    if (std::isinf(value))
        return put(value > 0 ? "1.0e+999" : "-1.0e+999");
    // Shortest round-trip digits, independent of the locale.
    char shortest[40];
    const std::to_chars_result r = std::to_chars(shortest, shortest + sizeof shortest, value, std::chars_format::scientific);
    const char* p = shortest;
    if (*p == '-') {
        *out++ = '-';
        ++p;
    }
    char digits[24];
    int count = 0;
    for (; p < r.ptr && *p != 'e'; ++p) {
        if (*p != '.')
            digits[count++] = *p;
    }
    int exponent = 0;
    if (p < r.ptr)
        std::from_chars(p + 1 + (p[1] == '+'), r.ptr, exponent);

    if (exponent >= -4 && exponent < 16) {
        if (exponent >= 0) {
            const int whole = exponent + 1;
            for (int i = 0; i < whole; ++i)
                *out++ = i < count ? digits[i] : '0';
            *out++ = '.';
            if (count > whole) {
                std::memcpy(out, digits + whole, size_t(count - whole));
                out += count - whole;
            } else {
                *out++ = '0';
            }
        } else {
            *out++ = '0';
            *out++ = '.';
            for (int i = 0; i < -exponent - 1; ++i)
                *out++ = '0';
            std::memcpy(out, digits, size_t(count));
            out += count;
        }
        return out;
    }
    *out++ = digits[0];
    *out++ = '.';
    if (count > 1) {
        std::memcpy(out, digits + 1, size_t(count - 1));
        out += count - 1;
    } else {
        *out++ = '0';
    }
    *out++ = 'e';
    *out++ = exponent < 0 ? '-' : '+';
    const int magnitude = exponent < 0 ? -exponent : exponent;
    if (magnitude < 10)
        *out++ = '0';
    return std::to_chars(out, out + 8, magnitude).ptr;
}

/** Bytes appended without being cleared first; grows by doubling. */
class CByteBuffer
{
public:
    CByteBuffer() = default;
    ~CByteBuffer() { std::free(m_data); }
    CByteBuffer(const CByteBuffer&) = delete;
    CByteBuffer& operator=(const CByteBuffer&) = delete;

    const char* data() const noexcept { return m_data; }
    size_t size() const noexcept { return m_size; }
    bool empty() const noexcept { return m_size == 0; }
    void clear() noexcept { m_size = 0; }

    /** Room for n more bytes; returns where they go (Commit counts them). */
    char* Room(size_t n)
    {
        if (n > m_capacity - m_size) {
            size_t capacity = std::max<size_t>(256, 2 * m_capacity);
            while (capacity - m_size < n)
                capacity *= 2;
            char* grown = static_cast<char*>(std::realloc(m_data, capacity));
            if (!grown)
                ZOT::ThrowMemoryException();
            m_data = grown;
            m_capacity = capacity;
        }
        return m_data + m_size;
    }
    void Commit(char* end) noexcept { m_size = size_t(end - m_data); }
    void append(const char* text, size_t n)
    {
        std::memcpy(Room(n), text, n);
        m_size += n;
    }
    void append(const char* text) { append(text, std::strlen(text)); }
    void append(const char* begin, const char* end) { append(begin, size_t(end - begin)); }
    void push_back(char c)
    {
        *Room(1) = c;
        ++m_size;
    }
    void append(size_t n, char c)
    {
        std::memset(Room(n), c, n);
        m_size += n;
    }

private:
    char* m_data = nullptr;
    size_t m_size = 0;
    size_t m_capacity = 0;
};

/**
 * Collects the text of one write as bytes (the text is plain ASCII: every
 * other unit is escaped) and hands it to the writer in large pieces (a line
 * at a time when the writer's own line end must be used), so the encoder
 * converts few long texts instead of one per token. Every piece handed over
 * stops the write when it fails.
 */
class CJsonEmitter
{
public:
    /** Lines end with the writer's WriteLine, or with its line end in
     *  the text when the writer is the library's encoder, which tells it. */
    explicit CJsonEmitter(CZotStringWriter& writer) : m_writer(&writer), m_lineEnd(nullptr)
    {
        // The text is ASCII, whose bytes are the same in UTF-8 and one byte
        // per unit: the library's own encoder can take it without decoding
        // UTF-16. (A class derived from the encoder may write differently.)
        if (typeid(writer) == typeid(CZotStringWriterEncoder)) {
            auto* encoder = static_cast<CZotStringWriterEncoder*>(&writer);
            const auto encoding = encoder->GetEncoding();
            if (encoding == ZotTextEncodings::enUtf8 || encoding == ZotTextEncodings::enMBCS ||
                encoding == ZotTextEncodings::enAscii)
                m_ascii = encoder;
            // WriteLine uses at most the first two characters; a JSON line
            // never ends in a line feed of its own, so it always adds them.
            // Knowing them, the text goes over in large pieces, not by line.
            const char* sequence = encoder->GetNewLineSequence();
            for (int i = 0; i < 2 && sequence[i]; ++i)
                m_ownLineEnd[i] = sequence[i];
            m_lineEnd = m_ownLineEnd;
        }
    }
    /** Collects the whole text (Text), lines ending with lineEnd. */
    explicit CJsonEmitter(const char* lineEnd) : m_writer(nullptr), m_lineEnd(lineEnd) {}

    const CByteBuffer& Text() const noexcept { return m_text; }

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
            Put('(');
        if (!Content(value, indent, err))
            return false;
        if (brackets)
            Put(')');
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
            Put("\"\"");
        Put(": ");
        Deeper deeper(m_depth, 1);
        return Value(prop.GetValue(), indent, err);
    }

    bool LineEnd(CStringW& err)
    {
        if (m_lineEnd) {
            Put(m_lineEnd);
            return Spill(err);
        }
        if (m_ascii) {
            // The line's text, then the writer's own line end.
            const bool ok = Ascii(err) && m_writer->WriteLine(m_empty, err);
            m_text.clear();
            return ok;
        }
        const bool ok = m_writer->WriteLine(Wide(), err);
        m_text.clear();
        return ok;
    }

    /** Hands over what is left. */
    bool Finish(CStringW& err)
    {
        if (m_text.empty() || !m_writer)
            return true;
        const bool ok = m_ascii ? Ascii(err) : m_writer->WriteString(Wide(), err);
        m_text.clear();
        return ok;
    }

private:
    static constexpr size_t kChunk = 1 << 16;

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

    /** The collected text through the encoder's byte-per-unit path, after
     *  the byte-order mark it writes before any text. */
    bool Ascii(CStringW& err)
    {
        return m_ascii->ProvideBOM(err) &&
               (m_text.empty() || m_ascii->WriteEncodedBytes(m_text.data(), m_text.size(), err));
    }

    void Put(const char* text) { m_text.append(text); }
    void Put(char c) { m_text.push_back(c); }
    void Spaces(int n) { m_text.append(size_t(n), ' '); }
    bool Spill(CStringW& err) { return !m_writer || m_text.size() < kChunk || Finish(err); }

    /** The collected bytes as the writer's text, in a buffer kept from one
     *  piece to the next. */
    const CStringW& Wide()
    {
        const int n = int(m_text.size());
        char16_t* units = m_wide.GetBuffer(n);
        for (int i = 0; i < n; ++i)
            units[i] = char16_t(static_cast<unsigned char>(m_text.data()[i]));
        m_wide.ReleaseBufferSetLength(n);
        return m_wide;
    }

    void String(const CJSONDocument::CStr& value)
    {
        if (value.IsUndefined()) {
            ZotAssertFailedLine(__FILE__, __LINE__, 0, u"!IsUndefined()", 0);
            Put(kNull);
            return;
        }
        const CStringW& text = value.GetText();
        const char16_t* s = text.GetString();
        const int n = text.GetLength();
        if (!value.IsQuoted() && IsBareWord(s, n)) {
            char* out = m_text.Room(size_t(n));
            for (int i = 0; i < n; ++i)
                out[i] = char(s[i]);
            m_text.Commit(out + n);
            return;
        }
        const char quote = value.GetQuoteChar() == u'\'' ? '\'' : '"';
        // Room for the longest escape of every unit and the quotes.
        char* out = m_text.Room(6 * size_t(n) + 2);
        *out++ = quote;
        for (int i = 0; i < n; ++i) {
            const char16_t c = s[i];
            if (c < 128 && !kEscaped[c]) {
                *out++ = char(c);
            } else if (c == u'\'' && quote == '\'') {
                // The reader knows no escape for the single quote; the
                // hexadecimal escape reads back as one.
                std::memcpy(out, "\\u0027", 6);
                out += 6;
            } else {
                out = AppendEscaped(out, c);
            }
        }
        *out++ = quote;
        m_text.Commit(out);
    }

    void Number(const CValue& value)
    {
        double d = 0;
        long long n = 0;
        char digits[48];
        if (value.GetFloat(d))
            m_text.append(digits, FloatText(d, digits));
        else if (value.GetInt(n))
            m_text.append(digits, std::to_chars(digits, digits + sizeof digits, n).ptr);
        else
            Put(kNull);
    }

    bool Object(const CValue& value, int indent, CStringW& err)
    {
        const ZOT::CAutoPtrList<CJSONDocument::CObjProp>* props = nullptr;
        value.GetPropList(props);
        Put('{');
        if (!LineEnd(err))
            return false;
        Deeper deeper(m_depth, 1);
        for (POSITION pos = props->GetHeadPosition(); pos;) {
            Spaces(3 * (indent + 1));
            if (!Property(*props->GetNext(pos), indent + 1, err))
                return false;
            if (pos)
                Put(',');
            if (!LineEnd(err))
                return false;
        }
        Spaces(3 * indent);
        Put('}');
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
        Put(parentheses ? "( " : "[ ");
        if (elements) {
            Deeper deeper(m_depth, 1);
            for (POSITION pos = elements->GetHeadPosition(); pos;) {
                if (pos != elements->GetHeadPosition())
                    Put(", ");
                // An empty slot (left by SetAt beyond the end) is null.
                if (!Value(elements->GetNext(pos), indent, err) || !Spill(err))
                    return false;
            }
        }
        Put(parentheses ? " )" : " ]");
        return true;
    }

    bool Named(const CJSONDocument::CNamedObj& value, int indent, CStringW& err)
    {
        Put("new ");
        if (value.GetNameValue())
            String(*value.GetNameValue());
        else
            Put("\"\"");
        const ZOT::CAutoPtrList<CValue>* params = nullptr;
        value.GetParamList(params);
        Deeper deeper(m_depth, 1);
        return List(params, true, indent, err);
    }

    CZotStringWriter* m_writer;
    CZotStringWriterEncoder* m_ascii = nullptr;
    const char* m_lineEnd;
    char m_ownLineEnd[3] = {};
    CByteBuffer m_text;
    CStringW m_wide;
    const CStringW m_empty;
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
    CJsonEmitter emitter(writer);
    return emitter.Value(this, indent, err) && emitter.Finish(err);
}

namespace {

bool WriteContent(const CValue* value, CZotStringWriter& writer, int indent, CStringW& err)
{
    CJsonEmitter emitter(writer);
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
    CJsonEmitter emitter(writer);
    return emitter.Property(*this, indent, err) && emitter.Finish(err);
}

// ---- document ----------------------------------------------------------------

bool CJSONDocument::Write(CZotStringWriter& writer, CStringW& err) const
{
    if (!m_pRoot) {
        err = u"empty root";
        return false;
    }
    CJsonEmitter emitter(writer);
    return emitter.Value(m_pRoot, 0, err) && emitter.Finish(err);
}

bool CJSONDocument::WriteToFile(const CStringW& path, CStringW& err) const
{
    if (!m_pRoot) {
        err = u"empty root";
        return false;
    }
    CJsonEmitter emitter("\r\n");
    if (!emitter.Value(m_pRoot, 0, err) || !emitter.LineEnd(err))
        return false;
    // The text is plain ASCII, so its bytes are its UTF-8 form.
    const CByteBuffer& bytes = emitter.Text();
    // Written to a temporary file and renamed over the old one, so a failed
    // write (a full disk, a crash) leaves the old file as it was.
    ZotTermErr kind;
    return XwWriteFileAtomic(path, bytes.data(), bytes.size(), 0600, kind, err);
}
