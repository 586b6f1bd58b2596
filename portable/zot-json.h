#pragma once
// The library's JSON: one tree type, CJSONDocument, owned through its root,
// with a reader and a writer for an extended dialect and path access with
// typed getters and setters.
//
// The dialect is standard JSON plus: strings in single quotes, bare words of
// letters, digits and "_", commas that may be left out, repeated or trailing,
// elided array elements, a value in parentheses, arrays in parentheses, and
// constructor-style values written new Name(parameters). A tree that holds
// only quoted strings, literals, numbers, objects and arrays is written as
// standard JSON.
//
// Every value knows its kind and its parent; containers own their children
// and delete them. A document and its values are used by one thread at a
// time. Nothing here throws except the library's out-of-memory exception of
// the string and container templates; misuse reports a failed assertion and
// answers none, false or 0.

#include <cstddef>

#include "zot-error.h"
#include "zot-ptr.h"
#include "zot-string.h"
#include "zot-textstream.h"

namespace zot_json_detail {
template <class Source>
class CParser;
template <typename T>
class CMemorySource;
} // namespace zot_json_detail

/**
 * Reads a buffer of units it does not own (the library uses it over
 * char16_t). A carriage return directly followed by a line feed is delivered
 * as one line feed; every line feed delivered counts one line.
 */
template <typename T>
class CZotStringReaderFromCharArrayT : public CZotStringReader
{
public:
    /** A negative length means the text runs to its terminating zero unit. */
    CZotStringReaderFromCharArrayT(const T* text, int length) noexcept : m_pText(text)
    {
        if (length >= 0) {
            m_nLength = size_t(length);
        } else if (text) {
            while (text[m_nLength] != 0)
                ++m_nLength;
        }
        if (!text)
            m_nLength = 0;
    }

    /** False with "Premature end of data" when no unit is left. */
    bool ReadChar(char16_t& ch, CStringW& error) override
    {
        if (m_nReadPos >= m_nLength) {
            error = u"Premature end of data";
            return false;
        }
        ch = Unit(m_pText[m_nReadPos++]);
        if (ch == u'\r' && m_nReadPos < m_nLength && Unit(m_pText[m_nReadPos]) == u'\n') {
            ++m_nReadPos;
            ch = u'\n';
        }
        if (ch == u'\n')
            ++m_nLineCount;
        return true;
    }

    /** Steps back one unit; after a folded CR LF the line feed comes again. */
    void UnreadChar() override
    {
        if (m_nReadPos == 0) {
            ZotAssertFailedLine(__FILE__, __LINE__, 0, u"m_nReadPos>0", 0);
            return;
        }
        --m_nReadPos;
        // The line feed is counted again when it is delivered again.
        if (Unit(m_pText[m_nReadPos]) == u'\n' && m_nLineCount > 0)
            --m_nLineCount;
    }

    CStringW GetFilePath() const override { return CStringW(); }
    int GetLineCount() const override { return m_nLineCount; }
    int GetReadPos() const override { return m_nReadPos > size_t(INT32_MAX) ? INT32_MAX : int(m_nReadPos); }
    /** Every unit has been delivered. */
    bool IsAtEnd() const noexcept { return m_nReadPos >= m_nLength; }

protected:
    // The reader reads straight from the buffer when it knows the exact type.
    template <typename>
    friend class zot_json_detail::CMemorySource;

    /** Bytes are taken as Latin-1. */
    static char16_t Unit(T unit) noexcept
    {
        if constexpr (sizeof(T) == 1)
            return char16_t(static_cast<unsigned char>(unit));
        else
            return char16_t(unit);
    }

    const T* m_pText;
    size_t m_nLength = 0;
    size_t m_nReadPos = 0;
    int m_nLineCount = 0;
};

namespace zot_json_detail {
/** Holds a string ahead of the reader base that points into it. */
struct CReaderText
{
    explicit CReaderText(const CStringW& text) : m_sText(text) {}
    CStringW m_sText;
};
} // namespace zot_json_detail

/**
 * Reads a string's own buffer over its length. The reader shares the buffer
 * (no characters are copied), so it stays valid when the caller's string
 * changes or goes away.
 */
class CZotReaderFromCString : private zot_json_detail::CReaderText,
                              public CZotStringReaderFromCharArrayT<char16_t>
{
public:
    explicit CZotReaderFromCString(const CStringW& text)
        : CReaderText(text), CZotStringReaderFromCharArrayT<char16_t>(m_sText.GetString(), m_sText.GetLength())
    {
    }
};

/**
 * A JSON document: the tree of values owned through m_pRoot. Deleting the
 * document deletes the tree; every container deletes what it holds.
 */
class CJSONDocument
{
public:
    /** The kind tag stored in every value. */
    enum EnValueType : int {
        vtUndefined = 0,   // CNull, or a string or number never read
        vtString = 1,      // string, bare word or literal (CStr)
        vtNumber = 2,      // CNum
        vtArray = 3,       // CArr
        vtObject = 4,      // CObj
        vtNamedObject = 5, // new Name(parameters) (CNamedObj)
    };

    /** Deepest nesting the reader accepts: a container's contents are one
     *  level deeper than the container, a property's value two. */
    static constexpr int kMaxReadDepth = 1024;

    class CStr;
    class CObjProp;

    /** The base of every value. Values are not copyable: the tree owns them. */
    class CValue
    {
    public:
        explicit CValue(EnValueType type) noexcept : m_nType(type) {}
        CValue(const CValue&) = delete;
        CValue& operator=(const CValue&) = delete;
        /** Deletes what the value owns; does not unlink it from its parent. */
        virtual ~CValue();

        // Typed access; the base answers false (or none) for every kind
        // that has no such content.
        virtual bool GetString(CStringW& text) const;
        virtual bool IsLiteral(const char16_t* word) const;
        virtual bool IsQuoted() const;
        virtual bool GetQuotedString(CStringW& text) const;
        /** An integer number that fits in 32 bits. */
        virtual bool GetInt(int& n) const;
        /** An integer number. */
        virtual bool GetInt(long long& n) const;
        /** The bare literal true or false. */
        virtual bool GetBool(bool& b) const;
        virtual bool IsFloat() const;
        virtual bool GetFloat(double& d) const;
        virtual bool GetPropList(const ZOT::CAutoPtrList<CObjProp>*& list) const;
        virtual bool GetPropList(ZOT::CAutoPtrList<CObjProp>*& list);
        /** Takes ownership of value; only an object stores it. */
        virtual void SetProp(const CStringW& name, CValue* value);
        virtual CObjProp* GetProp(const CStringW& name) const;
        virtual bool GetTypeName(CStringW& name) const;
        virtual CValue* GetTypeName() const;
        virtual bool GetParamList(const ZOT::CAutoPtrList<CValue>*& list) const;
        virtual bool GetParamList(ZOT::CAutoPtrList<CValue>*& list);
        virtual CValue* GetParamList() const;
        virtual bool GetArray(const ZOT::CAutoPtrList<CValue>*& list) const;
        virtual bool GetArray(ZOT::CAutoPtrList<CValue>*& list);
        virtual CValue* GetAt(int index) const;
        virtual int GetCount() const;
        /** Takes ownership of value; only an array (or the parameters of a
         *  constructor-style value) stores it. */
        virtual void SetAt(int index, CValue* value);

        /**
         * Reads the value's text from the reader (store false: containers
         * are checked but stay empty).
         * @return false with the message in err
         */
        virtual bool Read(CZotStringReader& reader, bool store, int depth, CStringW& err) = 0;
        /** Writes the value, in parentheses when it was read in them. */
        virtual bool Write(CZotStringWriter& writer, int indent, CStringW& err) const;
        virtual bool DoWrite(CZotStringWriter& writer, int indent, CStringW& err) const = 0;

        // ---- kind tests and tree edits ----

        EnValueType GetType() const noexcept { return m_nType; }
        bool IsUndefined() const noexcept { return m_nType == vtUndefined; }
        bool IsString() const noexcept { return m_nType == vtString; }
        bool IsNumber() const noexcept { return m_nType == vtNumber; }
        bool IsArray() const noexcept { return m_nType == vtArray; }
        bool IsObject() const noexcept { return m_nType == vtObject; }
        bool IsNamedObject() const noexcept { return m_nType == vtNamedObject; }
        /** Bare literals only: a quoted "null" is a string, a CNull undefined. */
        bool IsTrue() const { return IsLiteral(u"true"); }
        bool IsFalse() const { return IsLiteral(u"false"); }
        bool IsNull() const { return IsLiteral(u"null"); }

        CValue* GetParent() const noexcept { return m_pParent; }
        void SetParent(CValue* parent) noexcept { m_pParent = parent; }
        bool IsValueInBrackets() const noexcept { return m_bInBrackets; }
        void SetValueInBrackets(bool inBrackets) noexcept { m_bInBrackets = inBrackets; }

        /** Has the parent delete this value (nothing for a value without a
         *  parent). The caller must not touch the value afterwards. */
        void Remove();
        /** Deletes the first array slot or object property holding child. */
        void RemoveChildNode(CValue* child);

        // ---- path access ----
        // Paths: property names separated by "." or followed by "[index]";
        // "\" keeps the next separator in the name; in lookups ["key"] or
        // ['key'] is looked up as a path. An unescaped "/" makes a path
        // unusable. Output arguments are written only on success.

        const CValue* FindValueByPath(const CStringW& path) const;
        CValue* FindValueByPath(const CStringW& path);
        /** An integer number that fits in 32 bits. */
        bool GetInt(const CStringW& path, int& n) const;
        /** Converted by GetVal. */
        bool GetValue(const CStringW& path, int& n) const;
        /** A string, bare word or literal. */
        bool GetStr(const CStringW& path, CStringW& text) const;
        bool GetValue(const CStringW& path, CStringW& text) const;
        bool GetBool(const CStringW& path, bool& b) const;
        bool GetObj(const CStringW& path, const CValue*& obj) const;
        /**
         * The object at path; with create, a missing value or one of another
         * kind is replaced by a new empty object.
         * @return false when there is none (with create: when the path
         *         cannot be stored; nothing is then created)
         */
        bool GetObj(const CStringW& path, CValue*& obj, bool create);
        bool GetObjectPropList(const CStringW& path, ZOT::CAutoPtrList<CObjProp>*& list, bool create);
        bool GetArray(const CStringW& path, const CValue*& arr) const;
        /** As GetObj, with a new empty square-bracket array. */
        bool GetArray(const CStringW& path, CValue*& arr, bool create);
        bool GetArrayElementsList(const CStringW& path, const ZOT::CAutoPtrList<CValue>*& list) const;
        /** The array at path emptied, or a new empty one stored there; null
         *  when the path cannot be stored. */
        CValue* GetNewArray(const CStringW& path);
        /**
         * Stores value at path, creating the objects and arrays on the way
         * (an element at an index is replaced). Takes ownership: a value that
         * cannot be stored is deleted.
         * @return false when nothing was stored (the receiver is no object
         *         or array, or the path does not fit the tree or is malformed)
         */
        bool SetValue(const CStringW& path, CValue* value);
        /** Stores CStr (text, not literal, quoted, quote). */
        bool SetString(const CStringW& path, const CStringW& text, bool quoted, char16_t quote);
        bool SetInt(const CStringW& path, int n);
        /** Removes (deletes) the value at path; false when there is none. */
        bool RemoveValue(const CStringW& path);

        /**
         * Finds the first separator (".", "/", "[") at position 1 or later
         * that is not directly preceded by a backslash.
         * @return its position with first = the text before it without
         *         backslashes; 0 (first empty) when the path starts with a
         *         separator; -1 (first empty) when there is none
         */
        static int ParsePath(const CStringW& path, CStringW& first);

        /** An integer (32 bits), a float truncated toward zero (when it fits),
         *  true 1, false and null 0, or the leading decimal number of a
         *  string's text (0 when there is none). */
        bool GetVal(int& n) const;
        /** A string's text, an integer in decimal, or a float as "%f". */
        bool GetVal(CStringW& text) const;

        // ---- conversions the page-script records use (zot-json-access.cpp)

        /** As GetVal(int&), kept in 16 bits. */
        bool GetVal(short& n) const;
        /** A number, null as 0, or a string read as one single-precision
         *  number ("%f") and widened; false when the string is no number. */
        bool GetVal(double& d) const;
        /** A boolean, null as false, a number as true when not zero;
         *  strings do not convert. */
        bool GetVal(bool& b) const;
        /** The value at path converted by the matching GetVal; false when
         *  there is none or it does not convert. */
        bool GetValue(const CStringW& path, short& n) const;
        bool GetValue(const CStringW& path, double& d) const;
        bool GetValue(const CStringW& path, bool& b) const;
        /** The element list of the array at path; with create, a missing
         *  value is replaced by a new empty array. */
        bool GetArrayElementsList(const CStringW& path, ZOT::CAutoPtrList<CValue>*& list, bool create);

    protected:
        void SetType(EnValueType type) noexcept { m_nType = type; }

    private:
        template <class>
        friend class zot_json_detail::CParser;

        EnValueType m_nType;
        CValue* m_pParent = nullptr;
        bool m_bInBrackets = false;
    };

    /** The undefined value: an elided array element, or a property set
     *  without a value. Written as null. */
    class CNull : public CValue
    {
    public:
        CNull() noexcept : CValue(vtUndefined) {}
        ~CNull() override;
        bool Read(CZotStringReader& reader, bool store, int depth, CStringW& err) override;
        bool DoWrite(CZotStringWriter& writer, int indent, CStringW& err) const override;
    };

    /** A string or bare word; the bare words true, false and null are literals. */
    class CStr : public CValue
    {
    public:
        /** Undefined until read: empty, neither literal nor quoted. */
        CStr() noexcept : CValue(vtUndefined) {}
        CStr(const CStringW& text, bool literal, bool quoted, char16_t quote)
            : CValue(vtString), m_sText(text), m_bLiteral(literal), m_bQuoted(quoted), m_cQuote(quote)
        {
        }
        ~CStr() override;

        /** Always true: the text, whatever the flags. */
        bool GetString(CStringW& text) const override;
        bool IsLiteral(const char16_t* word) const override;
        bool IsQuoted() const override { return m_bQuoted; }
        /** The text only when quoted and not literal. */
        bool GetQuotedString(CStringW& text) const override;
        bool Read(CZotStringReader& reader, bool store, int depth, CStringW& err) override;
        bool DoWrite(CZotStringWriter& writer, int indent, CStringW& err) const override;

        /** The double or the single quote. */
        char16_t GetQuoteChar() const noexcept { return m_cQuote; }
        const CStringW& GetText() const noexcept { return m_sText; }

        /** yes when the next character can start a string or bare word (a
         *  quote, "_" or a letter); fails only at the end of the input. */
        static bool CanRead(CZotStringReader& reader, bool& yes, CStringW& err);
        /** The character of an escape, the backslash already read. */
        static bool ReadEscapedChar(CZotStringReader& reader, char16_t& ch, CStringW& err);

    private:
        template <class>
        friend class zot_json_detail::CParser;
        struct CTakeText
        {
        };
        /** Takes over the text the reader made. */
        CStr(CTakeText, CStringW&& text, bool literal, bool quoted, char16_t quote) noexcept
            : CValue(vtString), m_sText(static_cast<CStringW&&>(text)), m_bLiteral(literal), m_bQuoted(quoted),
              m_cQuote(quote)
        {
        }

        CStringW m_sText;
        bool m_bLiteral = false;
        bool m_bQuoted = false;
        char16_t m_cQuote = u'"';
    };

    /**
     * A number: an integer (64 bits, with its low 32 bits kept apart) or a
     * float. Integers beyond the 64-bit signed range are read as floats.
     */
    class CNum : public CValue
    {
    public:
        /** Undefined until read, zero. */
        CNum() noexcept : CValue(vtUndefined) {}
        explicit CNum(int n) noexcept : CValue(vtNumber), m_nValue(n), m_nValue64(n) {}
        ~CNum() override;

        using CValue::GetInt;
        bool GetInt(int& n) const override;
        bool GetInt(long long& n) const override;
        bool IsFloat() const override;
        bool GetFloat(double& d) const override;
        bool Read(CZotStringReader& reader, bool store, int depth, CStringW& err) override;
        bool DoWrite(CZotStringWriter& writer, int indent, CStringW& err) const override;

        /** yes when the next character can start a number (a digit of any
         *  script, "+" or "-"); fails only at the end of the input. */
        static bool CanRead(CZotStringReader& reader, bool& yes, CStringW& err);
        /** Appends a run of ASCII digits (possibly empty) to digits; the
         *  first other character is left unread. */
        static bool ReadInt(CZotStringReader& reader, CStringW& digits, CStringW& err);

    private:
        template <class>
        friend class zot_json_detail::CParser;
        bool m_bFloat = false;
        int m_nValue = 0;
        long long m_nValue64 = 0;
        double m_dValue = 0;
    };

    /** One property of an object: a name and an owned value. */
    class CObjProp
    {
    public:
        /** Empty; the reader fills it. */
        CObjProp() noexcept = default;
        /** The name as a double-quoted string; takes ownership of value. */
        CObjProp(const CStringW& name, CValue* value);
        CObjProp(const CObjProp&) = delete;
        CObjProp& operator=(const CObjProp&) = delete;
        virtual ~CObjProp();
        virtual bool Read(CZotStringReader& reader, bool store, int depth, CStringW& err);
        virtual bool Write(CZotStringWriter& writer, int indent, CStringW& err) const;

        /** The name's text (empty without a name). */
        CStringW GetName() const;
        CValue* GetValue() const noexcept { return m_pValue; }

        /** As CStr::CanRead. */
        static bool CanRead(CZotStringReader& reader, bool& yes, CStringW& err);

        ZOT::CZotAutoPtr<CStr> m_pName;
        ZOT::CZotAutoPtr<CValue> m_pValue;
    };

    /** Properties in insertion (or reading) order; a name may repeat and
     *  lookups take the first. */
    class CObj : public CValue
    {
    public:
        CObj() noexcept : CValue(vtObject), m_props(10) {}
        ~CObj() override;

        bool GetPropList(const ZOT::CAutoPtrList<CObjProp>*& list) const override;
        bool GetPropList(ZOT::CAutoPtrList<CObjProp>*& list) override;
        /** Backslashes are dropped from name; no value stores a CNull. An
         *  existing property keeps its place and name, its old value is
         *  deleted. */
        void SetProp(const CStringW& name, CValue* value) override;
        /** The first property whose name equals name (backslashes dropped). */
        CObjProp* GetProp(const CStringW& name) const override;
        bool Read(CZotStringReader& reader, bool store, int depth, CStringW& err) override;
        bool DoWrite(CZotStringWriter& writer, int indent, CStringW& err) const override;

    private:
        template <class>
        friend class zot_json_detail::CParser;
        ZOT::CAutoPtrList<CObjProp> m_props;
    };

    /** Elements in order, written "[ ... ]" or, with parentheses, "( ... )".
     *  A slot may be empty after SetAt beyond the end. */
    class CArr : public CValue
    {
    public:
        explicit CArr(bool parentheses) noexcept : CValue(vtArray), m_elems(10), m_bParentheses(parentheses) {}
        ~CArr() override;

        using CValue::GetArray;
        bool GetArray(const ZOT::CAutoPtrList<CValue>*& list) const override;
        bool GetArray(ZOT::CAutoPtrList<CValue>*& list) override;
        /** None for an index outside the slots or an empty slot. */
        CValue* GetAt(int index) const override;
        int GetCount() const override;
        /** Replaces slot index (unless it holds value already) or appends
         *  empty slots up to it. A negative index stores nothing. */
        void SetAt(int index, CValue* value) override;
        bool Read(CZotStringReader& reader, bool store, int depth, CStringW& err) override;
        bool DoWrite(CZotStringWriter& writer, int indent, CStringW& err) const override;

        bool HasParentheses() const noexcept { return m_bParentheses; }

    private:
        template <class>
        friend class zot_json_detail::CParser;
        ZOT::CAutoPtrList<CValue> m_elems;
        bool m_bParentheses;
    };

    /** new Name(parameters): a name and an array in parentheses. */
    class CNamedObj : public CValue
    {
    public:
        /** Name and parameters empty; the reader fills them. */
        CNamedObj() noexcept : CValue(vtNamedObject) {}
        ~CNamedObj() override;

        using CValue::GetParamList;
        bool GetParamList(const ZOT::CAutoPtrList<CValue>*& list) const override;
        bool GetParamList(ZOT::CAutoPtrList<CValue>*& list) override;
        CValue* GetAt(int index) const override;
        void SetAt(int index, CValue* value) override;
        bool Read(CZotStringReader& reader, bool store, int depth, CStringW& err) override;
        bool DoWrite(CZotStringWriter& writer, int indent, CStringW& err) const override;
        /** The name's text; always true. */
        virtual bool GetName(CStringW& name) const;
        /** The name as read (bare or quoted); null before a read. */
        const CStr* GetNameValue() const noexcept { return m_pName; }

        /** As CStr::CanRead. */
        static bool CanRead(CZotStringReader& reader, bool& yes, CStringW& err);

    private:
        template <class>
        friend class zot_json_detail::CParser;
        ZOT::CZotAutoPtr<CStr> m_pName;
        ZOT::CZotAutoPtr<CArr> m_pParams;
    };

    CJSONDocument() noexcept = default;
    ~CJSONDocument();
    CJSONDocument(const CJSONDocument&) = delete;
    /** Deletes this tree and takes the other's root; the other is left empty. */
    CJSONDocument& operator=(CJSONDocument& other);

    /**
     * Replaces the tree with the one read from a UTF-8 file (a byte-order
     * mark is skipped). Text after the first value is not examined.
     * @return false with the file layer's message, or a read error placed
     *         as "<path>(<line>): <message>"; the root is then empty
     */
    bool ReadFromFile(const CStringW& path, CStringW& err);
    /**
     * The same for a settings file: only a regular file of at most maxBytes
     * bytes is read (XwReadWholeFile), so that a pipe or a device in its
     * place never holds the program up and no file takes memory past the
     * cap; tooLarge tells a file past it from the other failures.
     */
    bool ReadFromFile(const CStringW& path, int64_t maxBytes, bool& tooLarge, CStringW& err);
    /** Replaces the tree with one value read from the reader. */
    bool Read(CZotStringReader& reader, CStringW& err);
    /**
     * Writes the tree as a UTF-8 file without byte-order mark, CRLF line
     * ends, ending with a line end. The file is replaced in one step: after
     * a failure the old file is unchanged.
     * @return false with the message; "empty root" without a root value;
     *         "cannot write JSON: values nested deeper than 1024 levels" for
     *         a tree the reader would refuse (kMaxReadDepth)
     */
    bool WriteToFile(const CStringW& path, CStringW& err) const;
    /** The root at level 0; false with "empty root" without one, or for a
     *  tree nested deeper than the reader accepts. */
    bool Write(CZotStringWriter& writer, CStringW& err) const;

    // ---- parser steps ----

    /** Reads past tab, line feed, carriage return and space; false at the end. */
    static bool SkipWhiteSpaces(CZotStringReader& reader, CStringW& err);
    static bool ReadNextNonSpaceChar(CZotStringReader& reader, char16_t& ch, CStringW& err);
    /** Reads one value of any kind into out (which first deletes what it held). */
    static bool ReadValue(CZotStringReader& reader, ZOT::CZotAutoPtr<CValue>& out, bool store, int depth,
                          CStringW& err);
    /** "at pos %d: %s" for a reader without path, else "%s(%d): %s" with
     *  the path and the line count. */
    static CStringW GetReadErrorString(const CZotStringReader& reader, const CStringW& message);

    /** The root value; empty when nothing has been read. */
    ZOT::CZotAutoPtr<CValue> m_pRoot;
};

/**
 * Parses one document from text, a reader, or UTF-8 bytes; on success root
 * receives the root value (deleting what it held).
 * @return false with kind 6 and the message ("empty root" when the read gave
 *         no value; the converter's message for bytes that are no UTF-8)
 */
bool JSONParse(const CStringW& text, ZOT::CZotAutoPtr<CJSONDocument::CValue>& root, ZotTermErr& err,
               CStringW& errText);
bool JSONParse(CZotStringReader& reader, ZOT::CZotAutoPtr<CJSONDocument::CValue>& root, ZotTermErr& err,
               CStringW& errText);
bool JSONParseUtf8(const CStringA& utf8, ZOT::CZotAutoPtr<CJSONDocument::CValue>& root, ZotTermErr& err,
                   CStringW& errText);
/** Parses a counted UTF-16 buffer. */
bool JSONParse(const char16_t* chars, int count, ZOT::CZotAutoPtr<CJSONDocument::CValue>& root, ZotTermErr& err,
               CStringW& errText);

/**
 * Escapes text to plain ASCII for a JSON string: quote, "/" and backslash
 * with a backslash, the usual control letters, and "<", ">", other units
 * below 32 and every unit from 128 up as "\uXXXX". A text without escapes is
 * returned as it is. needsQuotes is false only for a text that reads back as
 * the same bare word (an ASCII letter, then ASCII letters and digits).
 */
void JSONEscapeStr(const CStringW& text, CStringW& out, bool& needsQuotes);
CStringW JSONEscapeStr(const CStringW& text);

/**
 * The text after the last "." (else after the last ">", else the whole
 * text): "item_name.m_Type" gives m_Type, "p->m_sName" gives m_sName. The
 * program names the JSON properties of its members this way.
 */
CStringW _GetLastIdentifier(const CStringW& text);
CStringA _GetLastIdentifierA(const CStringA& text);

// ---- shared by the JSON sources ------------------------------------------------

namespace zot_json_detail {

/** Puts this thread in the C locale while it lives, so numbers are formatted
 *  with "." whatever the process locale. */
class CCLocaleScope
{
public:
    CCLocaleScope() noexcept;
    ~CCLocaleScope();
    CCLocaleScope(const CCLocaleScope&) = delete;
    CCLocaleScope& operator=(const CCLocaleScope&) = delete;

private:
    void* m_pPrevious;
};

/** strtod in the C locale. */
double StrToDoubleC(const char* text);

} // namespace zot_json_detail
