// The JSON reader: text of the library's dialect into the value tree.
// One pass with one character of push-back; nesting by recursion, bounded by
// CJSONDocument::kMaxReadDepth so that hostile input cannot exhaust the stack.
//
// The grammar is written once, over a character source: any reader through
// its virtual interface, or a memory reader's buffer read directly. Both
// deliver the same characters and leave the reader in the same state, so
// every result and every error message is the same either way.

#include "zot-json.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <typeinfo>
#include <vector>

#include "zot-base.h"
#include "zot-fileio.h"
#include "zot-string-num.h"
#include "zot-url.h"
#include "zot-utf.h"

using ZOT::CZotAutoPtr;

using CValue = CJSONDocument::CValue;
using CObjProp = CJSONDocument::CObjProp;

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

bool CanStartName(char16_t c)
{
    return c == u'"' || c == u'\'' || c == u'_' || IsWCharAlpha(c);
}

bool CanStartNumber(char16_t c)
{
    return IsWCharNumeric(c) || c == u'+' || c == u'-';
}

bool IsWordChar(char16_t c)
{
    if (c < 128)
        return c == u'_' || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
    return IsWCharAlphaNumeric(c);
}

/** Any reader, character by character through its own interface. */
class CAnySource
{
public:
    explicit CAnySource(CZotStringReader& reader) noexcept : m_reader(reader) {}

    /** The next character; a reader that ends without a message gets one. */
    bool Next(char16_t& ch, CStringW& err)
    {
        if (m_reader.ReadChar(ch, err))
            return true;
        if (err.IsEmpty())
            err = kPrematureEnd;
        return false;
    }
    /** The next character, or more = false at a clean end of the text.
     *  @return false on a failure of the reader */
    bool NextOrEnd(char16_t& ch, bool& more, CStringW& err)
    {
        CStringW readerErr;
        if (m_reader.ReadChar(ch, readerErr)) {
            more = true;
            return true;
        }
        if (AtCleanEnd(m_reader)) {
            more = false;
            return true;
        }
        err = readerErr.IsEmpty() ? CStringW(kPrematureEnd) : readerErr;
        return false;
    }
    void Unread() { m_reader.UnreadChar(); }
    bool AtEnd() const { return AtCleanEnd(m_reader); }
    /** No units can be taken in bulk. */
    size_t PlainRun(char16_t, const char16_t*&) noexcept { return 0; }
    /** The reader, its state current (for error messages). */
    const CZotStringReader& Reader() noexcept { return m_reader; }

private:
    CZotStringReader& m_reader;
};

} // namespace

namespace zot_json_detail {

/**
 * A memory reader's buffer read in place, folding CR LF and stepping back as
 * the reader does. The reader's position and line count are brought up to
 * date whenever it is looked at and when the source goes away.
 */
template <typename T>
class CMemorySource
{
public:
    explicit CMemorySource(CZotStringReaderFromCharArrayT<T>& reader) noexcept
        : m_reader(reader), m_text(reader.m_pText), m_nLength(reader.m_nLength), m_nPos(reader.m_nReadPos),
          m_nSynced(reader.m_nReadPos)
    {
    }
    ~CMemorySource() { Sync(); }
    CMemorySource(const CMemorySource&) = delete;
    CMemorySource& operator=(const CMemorySource&) = delete;

    bool Next(char16_t& ch, CStringW& err)
    {
        if (m_nPos >= m_nLength) {
            err = kPrematureEnd;
            return false;
        }
        ch = Unit(m_text[m_nPos++]);
        if (ch == u'\r' && m_nPos < m_nLength && Unit(m_text[m_nPos]) == u'\n') {
            ++m_nPos;
            ch = u'\n';
        }
        return true;
    }
    bool NextOrEnd(char16_t& ch, bool& more, CStringW& err)
    {
        more = m_nPos < m_nLength;
        return !more || Next(ch, err);
    }
    void Unread()
    {
        if (m_nPos == 0) {
            Sync();
            m_reader.UnreadChar(); // reports the misuse
            return;
        }
        --m_nPos;
    }
    bool AtEnd() const noexcept { return m_nPos >= m_nLength; }
    /**
     * Takes the units up to the next quote, backslash or carriage return
     * (which may fold with a line feed) in one step.
     * @return their count, with begin pointing at the first
     */
    size_t PlainRun(char16_t quote, const char16_t*& begin) noexcept
    {
        if constexpr (sizeof(T) != sizeof(char16_t)) {
            return 0;
        } else {
            const T* p = m_text + m_nPos;
            const T* end = m_text + m_nLength;
            const T* q = p;
            while (q < end && *q != quote && *q != u'\\' && *q != u'\r')
                ++q;
            begin = reinterpret_cast<const char16_t*>(p);
            m_nPos += size_t(q - p);
            return size_t(q - p);
        }
    }
    const CZotStringReader& Reader()
    {
        Sync();
        return m_reader;
    }

private:
    static char16_t Unit(T unit) noexcept { return CZotStringReaderFromCharArrayT<T>::Unit(unit); }

    /** Every line feed passed counts one line, as the reader counts them. */
    void Sync() noexcept
    {
        if (m_nPos >= m_nSynced)
            m_reader.m_nLineCount += LineFeeds(m_text + m_nSynced, m_text + m_nPos);
        else
            m_reader.m_nLineCount -= LineFeeds(m_text + m_nPos, m_text + m_nSynced);
        m_reader.m_nReadPos = m_nPos;
        m_nSynced = m_nPos;
    }

    static int LineFeeds(const T* p, const T* end) noexcept
    {
        size_t count = 0;
        if constexpr (sizeof(T) == 2) {
            // Four units at a time: a unit equal to a line feed becomes a
            // zero lane, and the zero lanes are counted exactly.
            constexpr uint64_t kLf = 0x000A000A000A000Aull;
            constexpr uint64_t kLow = 0x7FFF7FFF7FFF7FFFull;
            for (; end - p >= 4; p += 4) {
                uint64_t v;
                std::memcpy(&v, p, 8);
                v ^= kLf;
                const uint64_t t = ~(((v & kLow) + kLow) | v | kLow);
                count += size_t(__builtin_popcountll(t));
            }
        }
        for (; p < end; ++p)
            count += *p == T(u'\n');
        return int(count);
    }

    CZotStringReaderFromCharArrayT<T>& m_reader;
    const T* m_text;
    size_t m_nLength;
    size_t m_nPos;
    size_t m_nSynced;
};

} // namespace zot_json_detail

namespace {

/**
 * Short texts read more than once (property names above all) share one
 * string buffer within a document instead of holding a copy each. The
 * strings count their references, so a caller that changes one gets its own
 * copy.
 */
class CTextPool
{
public:
    CStringW Make(const char16_t* text, size_t n)
    {
        if (n == 0)
            return CStringW();
        if (n > kMaxPooledLength)
            return CStringW(text, int(n));
        uint32_t hash = 2166136261u;
        for (size_t i = 0; i < n; ++i)
            hash = (hash ^ text[i]) * 16777619u;
        hash |= 1; // 0 marks a free slot
        if (m_slots.empty())
            m_slots.resize(kFirstSlots);
        size_t mask = m_slots.size() - 1;
        size_t i = hash & mask;
        for (; m_slots[i].hash != 0; i = (i + 1) & mask) {
            const CStringW& s = m_slots[i].text;
            if (m_slots[i].hash == hash && size_t(s.GetLength()) == n &&
                std::memcmp(s.GetString(), text, n * sizeof(char16_t)) == 0)
                return s;
        }
        CStringW fresh(text, int(n));
        if (4 * (m_nUsed + 1) > 3 * m_slots.size()) {
            if (m_slots.size() >= kMaxSlots)
                return fresh;
            Grow();
            mask = m_slots.size() - 1;
            for (i = hash & mask; m_slots[i].hash != 0; i = (i + 1) & mask) {
            }
        }
        m_slots[i].hash = hash;
        m_slots[i].text = fresh;
        ++m_nUsed;
        return fresh;
    }

private:
    static constexpr size_t kMaxPooledLength = 32;
    static constexpr size_t kFirstSlots = 64;
    static constexpr size_t kMaxSlots = 1 << 14;

    struct CSlot
    {
        uint32_t hash = 0;
        CStringW text;
    };

    void Grow()
    {
        std::vector<CSlot> old(m_slots.size() * 2);
        old.swap(m_slots);
        const size_t mask = m_slots.size() - 1;
        for (CSlot& slot : old) {
            if (slot.hash == 0)
                continue;
            size_t i = slot.hash & mask;
            while (m_slots[i].hash != 0)
                i = (i + 1) & mask;
            m_slots[i].hash = slot.hash;
            m_slots[i].text = slot.text;
        }
    }

    std::vector<CSlot> m_slots;
    size_t m_nUsed = 0;
};

/**
 * Moves the values a container read (the top of stack from base) into its
 * list. An empty list gets one node block that holds them all, not a block
 * of ten per container.
 */
template <class E>
void MoveInto(ZOT::CAutoPtrList<E>& list, std::vector<E*>& stack, size_t base)
{
    const size_t n = stack.size() - base;
    if (n == 0)
        return;
    if (list.IsEmpty()) {
        // An empty list owns nothing, so it may be made again in place.
        list.~CAutoPtrList<E>();
        ::new (static_cast<void*>(&list)) ZOT::CAutoPtrList<E>(uint32_t(std::min<size_t>(n, 1u << 16)));
    }
    for (size_t i = base; i < stack.size(); ++i) {
        CZotAutoPtr<E> owned(stack[i]);
        stack[i] = nullptr;
        list.AddTail(owned);
    }
    stack.resize(base);
}

} // namespace

namespace zot_json_detail {

/**
 * The grammar over a source. Values read into a container wait on a stack
 * shared by all levels until the container closes; whatever is still there
 * when the parser goes away (after a failure or an exception) is deleted.
 */
template <class Source>
class CParser
{
public:
    CParser(Source& source, bool store, CStringW& err) noexcept : m_src(source), m_bStore(store), m_err(err) {}
    ~CParser()
    {
        for (CValue* value : m_values)
            delete value;
        for (CObjProp* prop : m_props)
            delete prop;
    }
    CParser(const CParser&) = delete;
    CParser& operator=(const CParser&) = delete;

    bool Next(char16_t& c) { return m_src.Next(c, m_err); }

    bool Fail(const char16_t* message)
    {
        m_err = CJSONDocument::GetReadErrorString(m_src.Reader(), message);
        return false;
    }

    bool SkipWhiteSpaces()
    {
        for (;;) {
            char16_t c = 0;
            if (!Next(c))
                return false;
            if (c != u'\t' && c != u'\n' && c != u'\r' && c != u' ') {
                m_src.Unread();
                return true;
            }
        }
    }

    bool NextNonSpace(char16_t& c) { return SkipWhiteSpaces() && Next(c); }

    /** yes when the next character, left unread, passes starts. */
    bool PeekStart(bool& yes, bool (*starts)(char16_t))
    {
        char16_t c = 0;
        if (!Next(c))
            return false;
        m_src.Unread();
        yes = starts(c);
        return true;
    }

    bool PeekNameStart(bool& yes) { return PeekStart(yes, CanStartName); }

    /** The character of an escape, the backslash already read. */
    bool Escaped(char16_t& ch)
    {
        char16_t c = 0;
        if (!Next(c))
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
            return Fail(u"wrong format: wrong escape sequence");
        }
        unsigned value = 0;
        int digits = 0;
        for (; digits < 4; ++digits) {
            char16_t h = 0;
            if (!Next(h))
                return false;
            const int v = AtlHexValue(h);
            if (v < 0) {
                m_src.Unread();
                break;
            }
            value = value * 16 + unsigned(v);
        }
        if (digits == 0)
            return Fail(u"wrong format: expected hex char code");
        ch = char16_t(value);
        return true;
    }

    /** Appends a run of ASCII digits; the first other character is left unread. */
    bool Digits(std::string& digits)
    {
        for (;;) {
            char16_t c = 0;
            bool more = false;
            if (!m_src.NextOrEnd(c, more, m_err))
                return false;
            if (!more)
                return true;
            if (c < u'0' || c > u'9') {
                m_src.Unread();
                return true;
            }
            digits += char(c);
        }
    }

    bool String(CJSONDocument::CStr& value)
    {
        CStringW text;
        if (!Word(text, value.m_bQuoted, value.m_bLiteral, value.m_cQuote))
            return false;
        value.m_sText = std::move(text);
        value.SetType(CJSONDocument::vtString);
        return true;
    }

    /** A string or bare word, made into a value only once it is read. */
    bool NewString(CZotAutoPtr<CValue>& out)
    {
        CStringW text;
        bool quoted = false;
        bool literal = false;
        char16_t quote = u'"';
        if (!Word(text, quoted, literal, quote))
            return false;
        out.Attach(new CJSONDocument::CStr(CJSONDocument::CStr::CTakeText(), std::move(text), literal, quoted, quote));
        return true;
    }

    /** The text of a quoted string or a bare word; the flags are set only
     *  on success. */
    bool Word(CStringW& out, bool& quoted, bool& literal, char16_t& quoteChar)
    {
        char16_t c = 0;
        if (!Next(c))
            return false;
        std::u16string& text = m_text;
        text.clear();
        if (c == u'"' || c == u'\'') {
            const char16_t quote = c;
            // A text without escapes is taken from the buffer as it stands.
            const char16_t* direct = nullptr;
            size_t directLength = 0;
            for (;;) {
                const char16_t* run = nullptr;
                const size_t n = m_src.PlainRun(quote, run);
                if (n > 0) {
                    if (!direct && text.empty()) {
                        direct = run;
                        directLength = n;
                    } else {
                        Unpin(direct, directLength);
                        text.append(run, n);
                    }
                }
                if (!Next(c))
                    return false;
                if (c == quote)
                    break;
                Unpin(direct, directLength);
                // An escaped surrogate is kept as it is, paired or not, so
                // every text the writer escapes reads back unit for unit.
                if (c == u'\\' && !Escaped(c))
                    return false;
                text += c;
            }
            out = direct ? m_pool.Make(direct, directLength) : m_pool.Make(text.data(), text.size());
            quoted = true;
            literal = false;
            quoteChar = quote;
            return true;
        }
        if (c != u'_' && !IsWCharAlpha(c)) {
            m_src.Unread();
            return Fail(u"wrong format: expected value");
        }
        text += c;
        for (;;) {
            bool more = false;
            if (!m_src.NextOrEnd(c, more, m_err))
                return false;
            if (!more)
                break;
            if (!IsWordChar(c)) {
                m_src.Unread();
                break;
            }
            text += c;
        }
        out = m_pool.Make(text.data(), text.size());
        quoted = false;
        literal = text == u"true" || text == u"false" || text == u"null";
        return true;
    }

    bool Number(CJSONDocument::CNum& value)
    {
        char16_t c = 0;
        if (!Next(c))
            return false;
        const bool negative = c == u'-';
        if (c != u'+' && c != u'-')
            m_src.Unread();

        std::string& integer = m_integer;
        std::string& fraction = m_fraction;
        std::string& exponent = m_exponent;
        integer.clear();
        fraction.clear();
        exponent.clear();
        if (!Digits(integer))
            return false;
        bool isFloat = false;
        char exponentSign = '+';
        bool more = false;
        if (!m_src.NextOrEnd(c, more, m_err))
            return false;
        if (more && c == u'.') {
            isFloat = true;
            if (!Digits(fraction))
                return false;
            if (fraction.empty())
                return Fail(u"wrong format: expected fraction part of a floating point number");
            if (!m_src.NextOrEnd(c, more, m_err))
                return false;
        }
        if (more && (c == u'e' || c == u'E')) {
            isFloat = true;
            if (!m_src.NextOrEnd(c, more, m_err))
                return false;
            if (more && (c == u'-' || c == u'+'))
                exponentSign = char(c);
            else if (more)
                m_src.Unread();
            if (!Digits(exponent))
                return false;
            if (exponent.empty())
                return Fail(u"wrong format: expected exponent");
        } else if (more) {
            m_src.Unread();
        }

        if (!isFloat && integer.empty())
            return Fail(u"wrong format: expected number");

        if (!isFloat) {
            uint64_t magnitude = 0;
            bool fits = true;
            for (const char digit : integer) {
                const unsigned d = unsigned(digit - '0');
                if (magnitude > (UINT64_MAX - d) / 10) {
                    fits = false;
                    break;
                }
                magnitude = magnitude * 10 + d;
            }
            const uint64_t limit = negative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX);
            if (fits && magnitude <= limit) {
                // Negation in unsigned arithmetic also covers INT64_MIN.
                const uint64_t bits = negative ? uint64_t(0) - magnitude : magnitude;
                value.m_nValue64 = (long long)bits;
                value.m_nValue = int(uint32_t(bits));
                value.m_dValue = 0;
                value.m_bFloat = false;
                value.SetType(CJSONDocument::vtNumber);
                return true;
            }
            // Beyond the 64-bit range the number is kept as the nearest double.
        }

        std::string& text = m_number;
        text.clear();
        if (negative)
            text += '-';
        text += integer.empty() ? std::string("0") : integer;
        if (!fraction.empty()) {
            text += '.';
            text += fraction;
        }
        if (!exponent.empty()) {
            text += 'e';
            text += exponentSign;
            text += exponent;
        }
        value.m_dValue = StrToDoubleC(text.c_str());
        value.m_nValue = 0;
        value.m_nValue64 = 0;
        value.m_bFloat = true;
        value.SetType(CJSONDocument::vtNumber);
        return true;
    }

    bool Value(CZotAutoPtr<CValue>& out, int depth)
    {
        if (depth > CJSONDocument::kMaxReadDepth)
            return Fail(u"wrong format: nesting too deep");
        char16_t c = 0;
        if (!Next(c))
            return false;
        const bool inBrackets = c == u'(';
        if (inBrackets && !Next(c))
            return false;
        m_src.Unread();

        CZotAutoPtr<CValue> value;
        bool ok = false;
        if (c == u'[') {
            CZotAutoPtr<CJSONDocument::CArr> array(new CJSONDocument::CArr(false));
            ok = Array(*array, depth);
            value = array;
        } else if (c == u'{') {
            CZotAutoPtr<CJSONDocument::CObj> object(new CJSONDocument::CObj());
            ok = Object(*object, depth);
            value = object;
        } else if (CanStartName(c)) {
            ok = NewString(value);
        } else if (CanStartNumber(c)) {
            CZotAutoPtr<CJSONDocument::CNum> number(new CJSONDocument::CNum());
            ok = Number(*number);
            value = number;
        } else {
            return Fail(u"wrong format: expected value");
        }
        if (!ok)
            return false;

        if (value->IsString() && !value->IsQuoted()) {
            const CStringW& word = static_cast<CJSONDocument::CStr*>(static_cast<CValue*>(value))->m_sText;
            if (word.GetLength() == 3 && word == u"new") {
                bool more = true;
                if (!SkipWhiteSpaces()) {
                    // The bare word new may end the text.
                    if (!m_src.AtEnd())
                        return false;
                    m_err.Empty();
                    more = false;
                }
                bool named = false;
                if (more && !PeekNameStart(named))
                    return false;
                if (named) {
                    CZotAutoPtr<CJSONDocument::CNamedObj> object(new CJSONDocument::CNamedObj());
                    if (!Named(*object, depth))
                        return false;
                    value = object;
                }
            }
        }

        if (inBrackets) {
            value->SetValueInBrackets(true);
            bool more = false;
            if (!m_src.NextOrEnd(c, more, m_err))
                return false;
            if (!more || c != u')')
                return Fail(u"wrong format: expected ')'");
        }
        out = value;
        return true;
    }

    bool Property(CObjProp& prop, int depth)
    {
        CZotAutoPtr<CJSONDocument::CStr> name(new CJSONDocument::CStr());
        if (!String(*name))
            return false;
        char16_t c = 0;
        if (!NextNonSpace(c))
            return false;
        if (c != u':') {
            CStringW message(u"wrong format: expected ':' got '");
            message.AppendChar(c);
            message.AppendChar(u'\'');
            return Fail(message);
        }
        if (!SkipWhiteSpaces())
            return false;
        CZotAutoPtr<CValue> value;
        if (!Value(value, depth + 1))
            return false;
        prop.m_pName = name;
        prop.m_pValue = value;
        return true;
    }

    bool Object(CJSONDocument::CObj& object, int depth)
    {
        const size_t base = m_props.size();
        const bool ok = ObjectBody(object, depth);
        // What was read stays in the object, also after a failure.
        MoveInto(object.m_props, m_props, base);
        return ok;
    }

    bool Array(CJSONDocument::CArr& array, int depth)
    {
        const size_t base = m_values.size();
        const bool ok = ArrayBody(array, depth);
        MoveInto(array.m_elems, m_values, base);
        return ok;
    }

    bool Named(CJSONDocument::CNamedObj& object, int depth)
    {
        bool yes = false;
        if (!PeekNameStart(yes))
            return false;
        if (!yes)
            return Fail(u"wrong format: expected object name");
        CZotAutoPtr<CJSONDocument::CStr> name(new CJSONDocument::CStr());
        if (!String(*name))
            return false;
        if (!SkipWhiteSpaces())
            return false;
        CZotAutoPtr<CJSONDocument::CArr> params(new CJSONDocument::CArr(true));
        if (!Array(*params, depth + 1))
            return false;
        name->SetParent(&object);
        params->SetParent(&object);
        object.m_pName = name;
        object.m_pParams = params;
        return true;
    }

private:
    bool Fail(const CStringW& message) { return Fail(message.GetString()); }

    /** Copies a text taken from the buffer into the collected text, once
     *  the string turns out to need more than that run. */
    void Unpin(const char16_t*& direct, size_t& n)
    {
        if (direct) {
            m_text.assign(direct, n);
            direct = nullptr;
            n = 0;
        }
    }

    bool ObjectBody(CJSONDocument::CObj& object, int depth)
    {
        char16_t c = 0;
        if (!Next(c))
            return false;
        if (c != u'{')
            ZotAssertFailedLine(__FILE__, __LINE__, 0, u"ch=='{'", 0);
        if (!SkipWhiteSpaces())
            return false;
        for (;;) {
            if (!Next(c))
                return false;
            if (c == u'}')
                return true;
            if (c == u',') {
                if (!SkipWhiteSpaces())
                    return false;
                continue;
            }
            m_src.Unread();
            bool yes = false;
            if (!PeekNameStart(yes))
                return false;
            if (!yes)
                return Fail(u"wrong format: expected property name");
            CZotAutoPtr<CObjProp> prop(new CObjProp());
            if (!Property(*prop, depth + 1))
                return false;
            prop->m_pValue->SetParent(&object);
            if (m_bStore) {
                m_props.push_back(nullptr);
                m_props.back() = prop.Detach();
            }
            if (!SkipWhiteSpaces())
                return false;
        }
    }

    bool ArrayBody(CJSONDocument::CArr& array, int depth)
    {
        const bool parentheses = array.m_bParentheses;
        const char16_t open = parentheses ? u'(' : u'[';
        const char16_t close = parentheses ? u')' : u']';
        char16_t c = 0;
        if (!Next(c))
            return false;
        if (c != open)
            ZotAssertFailedLine(__FILE__, __LINE__, 0, parentheses ? u"ch=='('" : u"ch=='['", 0);
        if (!SkipWhiteSpaces())
            return false;
        bool afterValue = false;
        for (;;) {
            if (!Next(c))
                return false;
            if (c == close)
                return true;
            if (c == u',') {
                if (!SkipWhiteSpaces())
                    return false;
                if (afterValue) {
                    afterValue = false;
                } else {
                    // An elided element.
                    if (m_bStore) {
                        m_values.push_back(nullptr);
                        m_values.back() = new CJSONDocument::CNull();
                        m_values.back()->SetParent(&array);
                    }
                    afterValue = true;
                }
                continue;
            }
            m_src.Unread();
            CZotAutoPtr<CValue> value;
            if (!Value(value, depth + 1))
                return false;
            value->SetParent(&array);
            if (m_bStore) {
                m_values.push_back(nullptr);
                m_values.back() = value.Detach();
            }
            if (!SkipWhiteSpaces())
                return false;
            afterValue = true;
        }
    }

    Source& m_src;
    const bool m_bStore;
    CStringW& m_err;
    std::vector<CValue*> m_values;
    std::vector<CObjProp*> m_props;
    CTextPool m_pool;
    std::u16string m_text;
    std::string m_integer;
    std::string m_fraction;
    std::string m_exponent;
    std::string m_number;
};

} // namespace zot_json_detail

namespace {

using zot_json_detail::CMemorySource;
using zot_json_detail::CParser;

/**
 * Runs step over a parser on the reader: in place over the buffer of a
 * memory reader of exactly the library's types (whose reading is known),
 * else through the reader's interface.
 */
template <class Step>
bool Parse(CZotStringReader& reader, bool store, CStringW& err, Step step)
{
    if (typeid(reader) == typeid(CZotReaderFromCString) ||
        typeid(reader) == typeid(CZotStringReaderFromCharArrayT<char16_t>)) {
        CMemorySource<char16_t> source(static_cast<CZotStringReaderFromCharArrayT<char16_t>&>(reader));
        CParser<CMemorySource<char16_t>> parser(source, store, err);
        return step(parser);
    }
    if (typeid(reader) == typeid(CZotStringReaderFromCharArrayT<char>)) {
        CMemorySource<char> source(static_cast<CZotStringReaderFromCharArrayT<char>&>(reader));
        CParser<CMemorySource<char>> parser(source, store, err);
        return step(parser);
    }
    CAnySource source(reader);
    CParser<CAnySource> parser(source, store, err);
    return step(parser);
}

/**
 * Decodes strict UTF-8 into out (room for n units and a terminator): runs of
 * ASCII directly, each run of other bytes by the library's converter.
 * @return the units written, or -1 at a zero byte or bytes that are not
 *         valid UTF-8 (the converter then says what it makes of them)
 */
int DecodeUtf8(const unsigned char* s, int n, char16_t* out)
{
    int i = 0;
    int o = 0;
    while (i < n) {
        // Eight ASCII bytes at a time.
        while (i + 8 <= n) {
            uint64_t word;
            std::memcpy(&word, s + i, 8);
            if ((word & 0x8080808080808080ull) != 0 ||
                ((word - 0x0101010101010101ull) & ~word & 0x8080808080808080ull) != 0)
                break;
            for (int k = 0; k < 8; ++k)
                out[o + k] = char16_t(s[i + k]);
            o += 8;
            i += 8;
        }
        if (i >= n)
            break;
        if (s[i] == 0)
            return -1;
        if (s[i] < 0x80) {
            out[o++] = char16_t(s[i++]);
            continue;
        }
        // A valid sequence holds no ASCII byte, so the run ends with whole
        // sequences or the text is not valid.
        int end = i + 1;
        while (end < n && s[end] >= 0x80)
            ++end;
        EnZotUtfConversionResult result = UtfOk;
        int errorPos = -1;
        o += ZotUtf8ToWChar(reinterpret_cast<const char*>(s + i), end - i, out + o, n + 1 - o, &result, &errorPos);
        if (result != UtfOk)
            return -1;
        i = end;
    }
    return o;
}

/** Text of UTF-8 bytes; what the fast decoder does not take is left to the
 *  library's converter, which gives the same text or the error. */
bool Utf8Text(const CStringA& utf8, CStringW& text, CStringW& errText)
{
    const int n = utf8.GetLength();
    if (n > 0) {
        CStringW wide;
        const int units = DecodeUtf8(reinterpret_cast<const unsigned char*>(utf8.GetString()), n, wide.GetBuffer(n));
        if (units >= 0) {
            wide.ReleaseBufferSetLength(units);
            text = wide;
            return true;
        }
        wide.ReleaseBufferSetLength(0);
    }
    return QvUtf8ToUnicode(utf8, text, errText);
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
    return Parse(reader, true, err, [](auto& parser) { return parser.SkipWhiteSpaces(); });
}

bool CJSONDocument::ReadNextNonSpaceChar(CZotStringReader& reader, char16_t& ch, CStringW& err)
{
    return Parse(reader, true, err, [&ch](auto& parser) { return parser.NextNonSpace(ch); });
}

bool CJSONDocument::ReadValue(CZotStringReader& reader, CZotAutoPtr<CValue>& out, bool store, int depth,
                              CStringW& err)
{
    return Parse(reader, store, err, [&](auto& parser) { return parser.Value(out, depth); });
}

bool CJSONDocument::Read(CZotStringReader& reader, CStringW& err)
{
    err.Empty();
    m_pRoot.Free();
    CZotAutoPtr<CValue> root;
    if (!Parse(reader, true, err, [&root](auto& parser) { return parser.SkipWhiteSpaces() && parser.Value(root, 0); }))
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

namespace {

/** Bytes of a file read into memory, reporting the file's path to the
 *  reader so that errors are placed as they are for the file itself. */
class CFileBytesStream : public CZotMemoryStream
{
public:
    CFileBytesStream(const ZOT::CZotArray<uint8_t>& bytes, const CStringW& path)
        : CZotMemoryStream(bytes), m_path(path)
    {
    }
    CStringW GetFilePath() const override { return m_path; }

private:
    CStringW m_path;
};

} // namespace

bool CJSONDocument::ReadFromFile(const CStringW& path, int64_t maxBytes, bool& tooLarge, CStringW& err)
{
    m_pRoot.Free();
    ZOT::CZotArray<uint8_t> bytes;
    ZotTermErr kind;
    if (!XwReadWholeFile(path, false, maxBytes, bytes, tooLarge, kind, err))
        return false;
    if (bytes.GetCount() == 0) {
        err = kPrematureEnd;
        return false;
    }
    CFileBytesStream stream(bytes, path);
    CZotStringReaderDecoder reader(&stream, CZotStringReaderDecoder::enUtf8);
    char16_t first = 0;
    if (!reader.ReadChar(first, err))
        return false;
    if (first != 0xFEFF)
        reader.UnreadChar();
    return Read(reader, err);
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
    if (!Utf8Text(utf8, text, errText)) {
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
    return Parse(reader, true, err, [&yes](auto& parser) { return parser.PeekNameStart(yes); });
}

bool CJSONDocument::CObjProp::CanRead(CZotStringReader& reader, bool& yes, CStringW& err)
{
    return CStr::CanRead(reader, yes, err);
}

bool CJSONDocument::CNamedObj::CanRead(CZotStringReader& reader, bool& yes, CStringW& err)
{
    return CStr::CanRead(reader, yes, err);
}

bool CJSONDocument::CNum::CanRead(CZotStringReader& reader, bool& yes, CStringW& err)
{
    return Parse(reader, true, err, [&yes](auto& parser) { return parser.PeekStart(yes, CanStartNumber); });
}

bool CJSONDocument::CStr::ReadEscapedChar(CZotStringReader& reader, char16_t& ch, CStringW& err)
{
    return Parse(reader, true, err, [&ch](auto& parser) { return parser.Escaped(ch); });
}

bool CJSONDocument::CStr::Read(CZotStringReader& reader, bool store, int, CStringW& err)
{
    return Parse(reader, store, err, [this](auto& parser) { return parser.String(*this); });
}

bool CJSONDocument::CNum::ReadInt(CZotStringReader& reader, CStringW& digits, CStringW& err)
{
    std::string ascii;
    const bool ok = Parse(reader, true, err, [&ascii](auto& parser) { return parser.Digits(ascii); });
    digits += CStringW(ascii.data(), int(ascii.size()));
    return ok;
}

bool CJSONDocument::CNum::Read(CZotStringReader& reader, bool store, int, CStringW& err)
{
    return Parse(reader, store, err, [this](auto& parser) { return parser.Number(*this); });
}

bool CJSONDocument::CObjProp::Read(CZotStringReader& reader, bool store, int depth, CStringW& err)
{
    return Parse(reader, store, err, [&](auto& parser) { return parser.Property(*this, depth); });
}

bool CJSONDocument::CObj::Read(CZotStringReader& reader, bool store, int depth, CStringW& err)
{
    return Parse(reader, store, err, [&](auto& parser) { return parser.Object(*this, depth); });
}

bool CJSONDocument::CArr::Read(CZotStringReader& reader, bool store, int depth, CStringW& err)
{
    return Parse(reader, store, err, [&](auto& parser) { return parser.Array(*this, depth); });
}

bool CJSONDocument::CNamedObj::Read(CZotStringReader& reader, bool store, int depth, CStringW& err)
{
    return Parse(reader, store, err, [&](auto& parser) { return parser.Named(*this, depth); });
}
