#pragma once
// The reader of the identity description language, the text in which
// identity and contact files hold their values: option settings, field
// values, custom fields with their captions, and (when defining template
// content) fields with their formats, groups, option scopes, code pages and
// field-recognition rules.
//
// Two modes. Value mode is how identity files are read: statements store
// values into the identity. Template mode makes the same statements define
// template content (fields keyed by option bits, code pages, rule sets).
//
// Value mode never changes the process-wide tables: an option that a scope
// names but the option table lacks is kept for the one parse only, and column
// lists are dropped when the parse ends. A synchronised or crafted file
// therefore cannot grow CIdentity::m_lStaticOptions or m_lColumnGroups.
//
// A parser, its input and its option stack live for one ParseTables call on
// the caller's thread; the parser takes no lock.

#include <cstdint>
#include <memory>
#include <vector>

#include "BinFile.h"
#include "FFIdentity.h"
#include "zot-list.h"
#include "zot-string.h"

/** Characters of a line input; every line, the last one included, ends with
 *  a line end (U+000A). */
class CQVParserInput
{
public:
    explicit CQVParserInput(CQVParserBuffer& buffer) : m_Buffer(buffer) {}
    virtual ~CQVParserInput() = default;

    /** The next character; false when the buffer is exhausted. */
    bool GetChar(char16_t& ch);
    /** Hands one character back; the next GetChar returns it. */
    void UngetChar(char16_t ch);

    CQVParserBuffer& GetBuffer() { return m_Buffer; }
    /** The buffer stopped on a read error rather than at its end. */
    bool ReadFailed() const { return m_bReadFailed; }
    const CStringW& ReadError() const { return m_sReadError; }

private:
    CQVParserBuffer& m_Buffer;
    CStringW m_sLine;
    int32_t m_nPos = 0;
    char16_t m_chUngot = 0;
    bool m_bHasUngot = false;
    bool m_bExhausted = false;
    bool m_bReadFailed = false;
    CStringW m_sReadError;
};

/** A recognition rule being read. */
class CRuleInfo
{
public:
    int8_t m_bByOptions = 0;
    CQVList<CStringW> m_lsStrings;
    int32_t m_Precision = CFieldRule::precisionSubstring;
};

using CQVOptionVariantList = CQVList<CIdentity::COptionVariant, CIdentity::COptionVariantTraits>;

/** One open option scope (or, at the bottom of the stack, none). */
class CQVParserOptionState
{
public:
    enum EnKind : int32_t {
        kindNone = 0,
        kindYesNo = 1,
        kindSelect = 2,
    };

    int32_t m_nKind = kindNone;
    CStringW m_sOptionName;
    /** The option in the static table, or the parse's own copy (value mode,
     *  option unknown to the table). */
    CIdentity::COption* m_pSelOption = nullptr;
    /** Value names used by the earlier branches of a select scope. */
    CQVList<CStringW> m_lsEarlierVariants;
    /** The scope appended the option (to the table, or in value mode would
     *  have: its option is then m_LocalOption). */
    int8_t m_bAdded = 0;
    CStringW m_sVariantName;
    /** The variants listed by the statement being read; emptied after every
     *  completed statement. */
    CQVOptionVariantList m_lsVariants;
    /** The value names of the branch now open (kept while it is open). */
    CQVList<CStringW> m_lsBranchNames;
    CStringW m_sSetWord;
    int8_t m_bElse = 0;
    /** Whether statements took effect where the scope was opened. */
    int8_t m_bOuterActive = 1;
    std::unique_ptr<CIdentity::COption> m_LocalOption;
};

/** The open option scopes, innermost last; starts with one state of kind 0. */
class CQVParserOptionStack
{
public:
    CQVParserOptionStack() { Push(); }

    CQVParserOptionState& Push()
    {
        m_States.push_back(std::make_unique<CQVParserOptionState>());
        return *m_States.back();
    }
    void Pop() { m_States.pop_back(); }
    bool IsEmpty() const { return m_States.empty(); }
    size_t GetCount() const { return m_States.size(); }
    /** The innermost state (the stack must not be empty). */
    CQVParserOptionState& GetTail() { return *m_States.back(); }
    /** State i, 0 the outermost; may be null only if a caller stored one. */
    const CQVParserOptionState* GetAt(size_t i) const { return m_States[i].get(); }

private:
    std::vector<std::unique_ptr<CQVParserOptionState>> m_States;
};

/** The parser of the identity description language. */
class CQVParser
{
public:
    enum EnTokenKind : int32_t {
        tokOther = 0,
        tokOpenString = 1,
        tokLineEnd = 2,
        tokBlank = 3,
        tokComment = 4,
        tokString = 5,
        tokWord = 6,
        tokEquals = 7,
        tokPlus = 8,
        tokBar = 9,
        tokColon = 10,
        tokSemicolon = 11,
        tokComma = 12,
        tokPeriod = 13,
        tokTilde = 14,
        tokEnd = 15,
    };

    class CQVParseToken
    {
    public:
        int32_t m_nKind = tokEnd;
        CStringW m_sText;
    };

    explicit CQVParser(CQVParserInput& input) : m_Input(input) {}
    virtual ~CQVParser() = default;
    CQVParser(const CQVParser&) = delete;
    CQVParser& operator=(const CQVParser&) = delete;

    virtual bool IsSlicing() { return false; }
    virtual void GotChar(char16_t) {}
    virtual void InstructionStarted() {}
    virtual void LastInstructionActive(const CStringW&) {}
    /** True when a variant of that value name is in the list (exact). */
    virtual bool IncludeOptionText(const CQVOptionVariantList& variants, const CStringW& valueName);

    /**
     * Parses the whole input into the identity.
     * @param templateMode statements define template content
     * @return true at the end of the input; false at the first syntax error,
     *         with "syntax error: t=%d v=%s" framed by the buffer (line =
     *         line ends read + 3). The statements before the error stay
     *         applied.
     */
    bool ParseTables(CIdentity& identity, bool templateMode, CStringW& error);

    /** Reads the next token into m_Token. */
    void DoGetToken();

    const CQVParseToken& GetToken() const { return m_Token; }
    int32_t GetLineEndCount() const { return m_nLineEnds; }

private:
    bool NextChar(char16_t& ch);
    void HandBack(char16_t ch);

    CQVParserInput& m_Input;
    int32_t m_nLineEnds = 0;
    bool m_bNeedToken = true;
    bool m_bLastWasLineEnd = true;
    bool m_bCharReported = false;
    CQVParseToken m_Token;
};

/** Convenience: parses a text (source name for messages) into the identity. */
bool QvParseIdentityText(const CStringW& text, const CStringW& sourceName, CIdentity& identity, bool templateMode,
                         CStringW& error);
