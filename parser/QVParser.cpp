#include "QVParser.h"

#include "FFMatchString.h"
#include "zot-base.h"
#include "zot-trace.h"

#define QVP_REPORT(text) ZotAssertFailedLine(__FILE__, __LINE__, 0, text, 0)

// ---- input ------------------------------------------------------------------------------

bool CQVParserInput::GetChar(char16_t& ch)
{
    if (m_bHasUngot) {
        m_bHasUngot = false;
        ch = m_chUngot;
        return true;
    }
    while (m_nPos >= m_sLine.GetLength()) {
        if (m_bExhausted)
            return false;
        if (!m_Buffer.ReadString(m_sLine, m_sReadError)) {
            m_bExhausted = true;
            m_bReadFailed = !m_Buffer.Eof();
            m_sLine.Empty();
            m_nPos = 0;
            return false;
        }
        m_nPos = 0;
        m_sLine.AppendChar(u'\n');
    }
    ch = m_sLine[m_nPos++];
    return true;
}

void CQVParserInput::UngetChar(char16_t ch)
{
    m_chUngot = ch;
    m_bHasUngot = true;
}

// ---- tokens -----------------------------------------------------------------------------

namespace {

bool IsWordChar(char16_t c)
{
    return IsWCharAlphaNumeric(c) || c == u'#' || c == u'-' || c == u'_';
}

} // namespace

bool CQVParser::NextChar(char16_t& ch)
{
    // A character handed back was reported when it was first read.
    const bool reported = m_bCharReported;
    m_bCharReported = false;
    if (!m_Input.GetChar(ch))
        return false;
    if (!reported)
        GotChar(ch);
    return true;
}

void CQVParser::HandBack(char16_t ch)
{
    m_Input.UngetChar(ch);
    m_bCharReported = true;
}

void CQVParser::DoGetToken()
{
    m_Token.m_sText.Empty();
    const bool afterLineEnd = m_bLastWasLineEnd;
    m_bLastWasLineEnd = false;
    char16_t c = 0;
    if (!NextChar(c)) {
        m_Token.m_nKind = tokEnd;
        return;
    }
    if (c == u'\n') {
        m_Token.m_nKind = tokLineEnd;
        ++m_nLineEnds;
        m_bLastWasLineEnd = true;
        return;
    }
    if (c == u'"') {
        for (;;) {
            // The line end that cuts a string short is not handed back: the
            // error it makes names the line the string began on.
            if (!NextChar(c) || c == u'\n') {
                m_Token.m_nKind = tokOpenString;
                return;
            }
            if (c == u'"') {
                char16_t next = 0;
                if (!NextChar(next)) {
                    m_Token.m_nKind = tokString;
                    return;
                }
                if (next != u'"') {
                    HandBack(next);
                    m_Token.m_nKind = tokString;
                    return;
                }
            }
            m_Token.m_sText.AppendChar(c);
        }
    }
    if (c == u'*' && afterLineEnd) {
        m_Token.m_nKind = tokComment;
        while (NextChar(c)) {
            if (c == u'\n') {
                HandBack(c);
                break;
            }
        }
        return;
    }
    int32_t single = -1;
    switch (c) {
    case u'=': single = tokEquals; break;
    case u'+': single = tokPlus; break;
    case u'|': single = tokBar; break;
    case u':': single = tokColon; break;
    case u';': single = tokSemicolon; break;
    case u',': single = tokComma; break;
    case u'.': single = tokPeriod; break;
    case u'~': single = tokTilde; break;
    default: break;
    }
    if (single >= 0) {
        m_Token.m_nKind = single;
        m_Token.m_sText.AppendChar(c);
        return;
    }
    if (IsWordChar(c)) {
        m_Token.m_sText.AppendChar(c);
        while (NextChar(c)) {
            if (!IsWordChar(c)) {
                HandBack(c);
                break;
            }
            m_Token.m_sText.AppendChar(c);
        }
        m_Token.m_nKind = tokWord;
        return;
    }
    if (IsWCharSpace(c)) {
        while (NextChar(c)) {
            if (c == u'\n' || !IsWCharSpace(c)) {
                HandBack(c);
                break;
            }
        }
        m_Token.m_nKind = tokBlank;
        return;
    }
    m_Token.m_nKind = tokOther;
    m_Token.m_sText.AppendChar(c);
}

bool CQVParser::IncludeOptionText(const CQVOptionVariantList& variants, const CStringW& valueName)
{
    for (POSITION pos = variants.GetHeadPosition(); pos;)
        if (variants.GetNext(pos).m_sName == valueName)
            return true;
    return false;
}

// ---- statements -------------------------------------------------------------------------

namespace {

enum EnPos {
    S0,
    N1, N2, N3, N4,
    R1, R2, R3, R4, R5,
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10,
    O1, O2, O3, O4, O5, O6, O7,
    M1, M2, M3, M4,
    X1, X2, X3, X4, X5, X5N, X6, X7, X8,
    C1, C2, C3, C4, C5, C6, C7,
    K0,
    G1, G2, G3, G4, G5, G6,
    Y1, Y2, Y3,
    L1, L2, L3, L4, L5, L6, L7, L8, L9, L10,
    E1, E2, E3, E4, E5,
    Z1, Z2,
    D1, D2,
    P1, P2, P3, P4, P5,
    Q1, Q2, Q3,
    T1, T2, T3,
    U1, U2, U3,
    W1,
    V1, V2,
};

bool Contains(const CQVList<CStringW>& list, const CStringW& text)
{
    for (POSITION pos = list.GetHeadPosition(); pos;)
        if (list.GetNext(pos) == text)
            return true;
    return false;
}

CIdentity::COption* FindStaticOption(const CStringW& name)
{
    for (POSITION pos = CIdentity::m_lStaticOptions.GetHeadPosition(); pos;) {
        CIdentity::COption& option = CIdentity::m_lStaticOptions.GetNext(pos);
        if (option.m_sName == name)
            return &option;
    }
    return nullptr;
}

/** One run of the parser over its input: the position and everything the
 *  statements collect. */
class CParseRun
{
public:
    CParseRun(CQVParser& parser, CIdentity& identity, bool templateMode)
        : m_Parser(parser), m_Identity(identity), m_bTemplate(templateMode)
    {
    }

    /** Runs the current position's step on the current token. */
    void Step();

    bool m_bError = false;
    bool m_bHandOn = false;

private:
    const CQVParser::CQVParseToken& Tok() const { return m_Parser.GetToken(); }
    int32_t Kind() const { return Tok().m_nKind; }
    bool IsWord(const char16_t* word) const { return Kind() == CQVParser::tokWord && Tok().m_sText == word; }
    void Go(EnPos pos) { m_nPos = pos; }
    void HandOn(EnPos pos)
    {
        m_nPos = pos;
        m_bHandOn = true;
    }
    void Fail(bool report = true)
    {
        if (report)
            QVP_REPORT(u"FALSE");
        m_bError = true;
    }
    /** The current token as a number of at least min. */
    bool Number(unsigned min, unsigned& n)
    {
        if (Kind() != CQVParser::tokWord || !ToNumber(Tok().m_sText, n) || n < min || n > 0x7FFFFFFFu) {
            Fail();
            return false;
        }
        return true;
    }
    void EndStatement(bool took, bool column = false)
    {
        if (!column)
            m_Options.GetTail().m_lsVariants.RemoveAll();
        if (took)
            m_Parser.LastInstructionActive(m_sName);
        m_Parser.InstructionStarted();
        m_nPos = S0;
    }
    void RecomputeScopeBits() { m_ScopeBits = CIdentity::CalculateBitComb(m_Options); }
    CStringW SelectValue(const CQVParserOptionState& state) const;
    void StartBranch(CQVParserOptionState& state);
    void OpenYesNo();
    void OpenSelect();
    void FurtherBranch();
    void ElseBranch();
    void CloseScope();

    CQVParser& m_Parser;
    CIdentity& m_Identity;
    const bool m_bTemplate;
    EnPos m_nPos = S0;

    bool m_bActive = true;
    TBitComb m_ScopeBits = BITCOM_SELECTION_MASK;
    CQVParserOptionStack m_Options;

    CStringW m_sName;
    unsigned m_nRuleNumber = 0;
    ZOT::CZotList<CRuleInfo> m_lsRules;
    int32_t m_nPrecision = 0;

    CFieldFormat m_Format;
    CQVList<CFieldFormat::CSelOption> m_lsSelOptions;
    CFieldFormat::CSelOption m_SelOption;
    unsigned m_nMultiline = 0;
    CFieldFormat::CSectionalFormat m_Sectional;
    CQVList<CQVList<CFieldFormat::CPart>> m_lsPartitionings;
    CQVList<CFieldFormat::CPart> m_Partitioning;
    CStringW m_sPartName;
    CStringW m_sValue;

    CStringW m_sCaption;
    CStringW m_sMatches;
    bool m_bMultiline = false;

    CStringW m_sGroupName;
    CStringW m_sGroupName2;
    int m_nGroupType = 0;
    unsigned m_nCodePage = 0;

    CStringW m_sOptionName;
    CStringW m_sOptionValue;

    CIdentity::CColumnGroup* m_pColumns = nullptr;
    /** Column lists of a value-mode parse, dropped when it ends. */
    CQVList<CIdentity::CColumnGroup> m_lsLocalColumns;
};

CStringW CParseRun::SelectValue(const CQVParserOptionState& state) const
{
    if (const auto* pair = m_Identity.GetOption().Lookup(state.m_sOptionName))
        return pair->m_value;
    if (state.m_pSelOption && !state.m_pSelOption->m_lsVariants.IsEmpty())
        return state.m_pSelOption->m_lsVariants.GetHead().m_sName;
    return CStringW();
}

void CParseRun::StartBranch(CQVParserOptionState& state)
{
    state.m_lsBranchNames.RemoveAll();
    for (POSITION pos = state.m_lsVariants.GetHeadPosition(); pos;) {
        const CIdentity::COptionVariant& variant = state.m_lsVariants.GetNext(pos);
        if (state.m_bAdded && state.m_pSelOption)
            state.m_pSelOption->m_lsVariants.AddTail(variant);
        state.m_lsBranchNames.AddTail(variant.m_sName);
    }
    if (m_bTemplate) {
        m_bActive = state.m_bOuterActive;
        RecomputeScopeBits();
    } else {
        m_bActive = state.m_bOuterActive && m_Parser.IncludeOptionText(state.m_lsVariants, SelectValue(state));
    }
    for (POSITION pos = state.m_lsBranchNames.GetHeadPosition(); pos;) {
        const CStringW& name = state.m_lsBranchNames.GetNext(pos);
        if (!Contains(state.m_lsEarlierVariants, name))
            state.m_lsEarlierVariants.AddTail(name);
    }
}

void CParseRun::OpenYesNo()
{
    CQVParserOptionState& state = m_Options.GetTail();
    if (state.m_nKind != CQVParserOptionState::kindNone)
        return Fail();
    if (!m_bActive)
        QVP_REPORT(u"bOptionActive");
    state.m_nKind = CQVParserOptionState::kindYesNo;
    // A scope inside an inactive branch stays inactive, and closing it
    // returns to the enclosing branch's activity.
    state.m_bOuterActive = m_bActive;
    if (m_bTemplate) {
        if (!CIdentity::AddOptionYesNo(state.m_sOptionName))
            return Fail();
        RecomputeScopeBits();
    } else {
        const CIdentity::COption* option = FindStaticOption(state.m_sOptionName);
        if (option && option->m_Type != CIdentity::optionYesNo)
            return Fail();
        state.m_bAdded = option ? 0 : 1;
        m_bActive = state.m_bOuterActive && !m_Identity.GetOptionValue(state.m_sOptionName).IsEmpty();
    }
}

void CParseRun::OpenSelect()
{
    CQVParserOptionState& state = m_Options.GetTail();
    if (state.m_nKind != CQVParserOptionState::kindNone)
        return Fail();
    if (!m_bActive)
        QVP_REPORT(u"bOptionActive");
    state.m_nKind = CQVParserOptionState::kindSelect;
    state.m_bOuterActive = m_bActive;
    if (m_bTemplate) {
        bool added = false;
        CIdentity::COption* option = nullptr;
        if (!CIdentity::AddOptionSelect(state.m_sOptionName, added, option))
            return Fail();
        state.m_pSelOption = option;
        state.m_bAdded = added ? 1 : 0;
    } else if (CIdentity::COption* option = FindStaticOption(state.m_sOptionName)) {
        if (option->m_Type != CIdentity::optionSelect)
            return Fail();
        state.m_pSelOption = option;
    } else {
        // Known for this parse only: a file must not grow the option table.
        state.m_LocalOption = std::make_unique<CIdentity::COption>();
        state.m_LocalOption->m_sName = state.m_sOptionName;
        state.m_LocalOption->m_Type = CIdentity::optionSelect;
        state.m_pSelOption = state.m_LocalOption.get();
        state.m_bAdded = 1;
    }
    StartBranch(state);
}

void CParseRun::FurtherBranch()
{
    CQVParserOptionState& state = m_Options.GetTail();
    if (state.m_nKind != CQVParserOptionState::kindSelect)
        return Fail();
    if (!state.m_pSelOption) {
        QVP_REPORT(u"OptionStack.GetTail()->m_pSelOption");
        return Fail(false);
    }
    state.m_bElse = 0;
    StartBranch(state);
}

void CParseRun::ElseBranch()
{
    CQVParserOptionState& state = m_Options.GetTail();
    if (state.m_nKind != CQVParserOptionState::kindSelect || state.m_bAdded)
        return Fail();
    if (m_Parser.IsSlicing()) {
        m_bActive = state.m_bOuterActive;
    } else if (!m_bTemplate) {
        m_bActive = state.m_bOuterActive && !Contains(state.m_lsEarlierVariants, SelectValue(state));
    } else {
        state.m_bElse = 1;
        m_bActive = state.m_bOuterActive;
        RecomputeScopeBits();
    }
}

void CParseRun::CloseScope()
{
    CQVParserOptionState& state = m_Options.GetTail();
    if (state.m_nKind == CQVParserOptionState::kindNone)
        return Fail();
    const bool outer = state.m_bOuterActive != 0;
    m_Options.Pop();
    if (m_Options.IsEmpty()) {
        m_Options.Push();
        return Fail();
    }
    m_bActive = outer;
    if (m_bTemplate)
        RecomputeScopeBits();
}

void CParseRun::Step()
{
    using T = CQVParser;
    m_bHandOn = false;
    const int32_t kind = Kind();

    // Line ends, blanks and comments pass by, except where a position acts
    // on entry without reading a token.
    switch (m_nPos) {
    case R2: case O5: case X7: case X8:
        break;
    default:
        if (kind == T::tokLineEnd || kind == T::tokBlank || kind == T::tokComment) {
            if (m_nPos == G5)
                m_nGroupType = CIdentityFieldSet::groupStandard;
            return;
        }
        break;
    }

    switch (m_nPos) {
    // ---- statement start
    case S0:
        if (kind == T::tokString)
            return HandOn(C1);
        if (kind == T::tokWord)
            return HandOn(N1);
        if (kind == T::tokEquals)
            return Go(K0);
        if (kind == T::tokEnd)
            return;
        return Fail();
    case N1:
        if (kind != T::tokWord || !IsWCharAlpha(Tok().m_sText[0]))
            return Fail();
        m_sName = Tok().m_sText;
        return Go(N2);
    case N2:
        if (kind == T::tokWord) {
            m_sName += u" ";
            m_sName += Tok().m_sText;
            return;
        }
        if (kind == T::tokColon) {
            m_lsRules.RemoveAll();
            m_nRuleNumber = 0;
            return Go(R1);
        }
        if (kind == T::tokPeriod)
            return Go(N3);
        if (m_pColumns)
            return HandOn(W1);
        m_Format.Clear();
        m_sValue.Empty();
        return HandOn(F1);
    case N3:
        if (Number(1, m_nRuleNumber))
            Go(N4);
        return;
    case N4:
        if (kind != T::tokColon)
            return Fail();
        m_lsRules.RemoveAll();
        return Go(R1);

    // ---- rule statement
    case R1:
        if (kind == T::tokString || kind == T::tokTilde) {
            m_nPrecision = CFieldRule::precisionSubstring;
            return kind == T::tokString ? HandOn(R2) : Go(R2);
        }
        if (kind == T::tokEquals) {
            m_nPrecision = CFieldRule::precisionExact;
            return Go(R2);
        }
        if (IsWord(u"VALUE")) {
            CRuleInfo rule;
            rule.m_bByOptions = 1;
            m_lsRules.AddTail(rule);
            return Go(R5);
        }
        return Fail();
    case R2: {
        CRuleInfo rule;
        rule.m_Precision = m_nPrecision;
        m_lsRules.AddTail(rule);
        return HandOn(R3);
    }
    case R3: {
        if (kind != T::tokString)
            return Fail();
        CStringW text = Tok().m_sText;
        QvTranslateWords(text);
        m_lsRules.GetTail().m_lsStrings.AddTail(text);
        return Go(R4);
    }
    case R4:
        if (kind == T::tokPlus)
            return Go(R3);
        return HandOn(R5);
    case R5:
        if (kind == T::tokBar)
            return Go(R1);
        if (kind != T::tokSemicolon)
            return Fail();
        if (m_bActive) {
            CStringW key = m_sName;
            if (m_bTemplate)
                key.Format(u"<%s>%s", m_ScopeBits.ToString().GetString(), m_sName.GetString());
            for (POSITION pos = m_lsRules.GetHeadPosition(); pos;) {
                const CRuleInfo& rule = m_lsRules.GetNext(pos);
                m_Identity.AddFieldNameRule(key, int32_t(m_nRuleNumber), rule.m_bByOptions != 0, rule.m_lsStrings,
                                            rule.m_Precision);
            }
        }
        EndStatement(m_bActive);
        m_sName.Empty();
        return;

    // ---- field statement
    case F1:
        if (kind == T::tokComma)
            return Go(F2);
        return HandOn(F3);
    case F2:
        if (kind != T::tokString)
            return Fail();
        m_Format.m_sAltName = Tok().m_sText;
        return Go(F3);
    case F3:
        if (kind != T::tokEquals)
            return Fail();
        return Go(F4);
    case F4:
        if (kind != T::tokString)
            return Fail();
        if (m_bTemplate)
            m_Format.SetFormula(Tok().m_sText);
        else
            m_sValue = Tok().m_sText;
        return Go(F5);
    case F5:
        return HandOn(F6);
    case F6:
        if (IsWord(u"ONEOF")) {
            m_lsSelOptions.RemoveAll();
            m_SelOption = CFieldFormat::CSelOption();
            return Go(O1);
        }
        if (IsWord(u"MULTILINE"))
            return Go(M1);
        if (IsWord(u"LINE"))
            return Go(M4);
        if (IsWord(u"SECTIONAL")) {
            m_lsPartitionings.RemoveAll();
            return Go(X1);
        }
        return HandOn(F7);
    case F7:
        if (kind == T::tokColon)
            return Go(F8);
        return HandOn(F10);
    case F8:
        if (kind == T::tokString) {
            m_Format.SetMatchesString(Tok().m_sText);
            return Go(F9);
        }
        return HandOn(F9);
    case F9:
        if (kind == T::tokWord) {
            if (IsWord(u"TEXTONLY"))
                m_Format.m_bTextOnly = 1;
            else if (IsWord(u"SELECTONLY"))
                m_Format.m_bSelectOnly = 1;
            else if (IsWord(u"NUMBERONLY"))
                m_Format.m_bNumberOnly = 1;
            else
                return Fail();
            return Go(F10);
        }
        return HandOn(F10);
    case F10:
        if (kind != T::tokSemicolon)
            return Fail();
        if (m_bActive) {
            if (m_bTemplate)
                m_Identity.m_FieldSet.AddStandard(m_sName, m_Format, m_ScopeBits);
            else
                m_Identity.m_FieldSet.AddStandardFieldValue(m_sName, m_sValue);
        }
        return EndStatement(m_bActive);

    // ---- choice clause
    case O1:
        if (kind != T::tokString)
            return Fail();
        m_SelOption.m_sValue = Tok().m_sText;
        return Go(O2);
    case O2:
        if (kind == T::tokEquals)
            return Go(O3);
        return HandOn(O5);
    case O3:
        if (kind != T::tokString)
            return Fail();
        m_SelOption.m_lsTexts.AddTail(Tok().m_sText);
        return Go(O4);
    case O4:
        if (kind == T::tokBar)
            return Go(O3);
        return HandOn(O5);
    case O5:
        m_lsSelOptions.AddTail(m_SelOption);
        return HandOn(O6);
    case O6:
        if (kind == T::tokComma) {
            m_SelOption.m_lsTexts.RemoveAll();
            return Go(O1);
        }
        return HandOn(O7);
    case O7:
        m_Format.m_VType = CFieldFormat::valueSelect;
        m_Format.m_lsSelOptions = m_lsSelOptions;
        return HandOn(F7);

    // ---- size clauses
    case M1:
        if (kind == T::tokWord) {
            if (Number(1, m_nMultiline))
                Go(M2);
            return;
        }
        m_Format.m_VType = CFieldFormat::valueMultiline;
        m_Format.m_nMultiline = -1;
        m_Format.m_nBy = -1;
        return HandOn(F7);
    case M2:
        if (kind == T::tokWord) {
            if (!IsWord(u"BY"))
                return Fail();
            return Go(M3);
        }
        m_Format.m_VType = CFieldFormat::valueMultiline;
        m_Format.m_nMultiline = int32_t(m_nMultiline);
        m_Format.m_nBy = -1;
        return HandOn(F7);
    case M3: {
        unsigned by = 0;
        if (!Number(1, by))
            return;
        m_Format.m_VType = CFieldFormat::valueMultiline;
        m_Format.m_nMultiline = int32_t(m_nMultiline);
        m_Format.m_nBy = int32_t(by);
        return Go(F7);
    }
    case M4: {
        unsigned line = 0;
        if (!Number(1, line))
            return;
        m_Format.m_VType = CFieldFormat::valueText;
        m_Format.m_nLine = int32_t(line);
        return Go(F7);
    }

    // ---- sectional clause
    case X1:
        if (kind != T::tokString)
            return Fail();
        if (!m_Sectional.Init(Tok().m_sText))
            return Fail(false);
        return Go(X2);
    case X2:
    case X3:
        if (kind == (m_nPos == X2 ? T::tokEquals : T::tokBar)) {
            m_Partitioning.RemoveAll();
            return Go(X4);
        }
        return HandOn(X8);
    case X4:
        if (kind != T::tokWord)
            return Fail();
        if (IsWCharAlpha(Tok().m_sText[0])) {
            m_sPartName = Tok().m_sText;
            return Go(X5);
        } else {
            unsigned length = 0;
            if (!Number(0, length))
                return;
            CFieldFormat::CPart part;
            part.m_nLength = int32_t(length);
            m_Partitioning.AddTail(part);
            return Go(X6);
        }
    case X5:
        if (kind == T::tokWord) {
            m_sPartName += u" ";
            m_sPartName += Tok().m_sText;
            return;
        }
        if (kind == T::tokPeriod)
            return Go(X5N);
        {
            CFieldFormat::CPart part;
            part.m_nKind = 1;
            part.m_sText = m_sPartName;
            m_Partitioning.AddTail(part);
        }
        return HandOn(X6);
    case X5N: {
        unsigned number = 0;
        if (!Number(1, number))
            return;
        CFieldFormat::CPart part;
        part.m_nKind = 1;
        part.m_sText = m_sPartName;
        part.m_nNumber = int32_t(number);
        m_Partitioning.AddTail(part);
        return Go(X6);
    }
    case X6:
        if (kind == T::tokPlus)
            return Go(X4);
        return HandOn(X7);
    case X7:
        m_lsPartitionings.AddTail(m_Partitioning);
        return HandOn(X3);
    case X8:
        m_Format.m_VType = CFieldFormat::valueSectional;
        m_Format.m_SectionSpec.m_lsSections = m_Sectional.m_lsSections;
        m_Format.m_SectionSpec.m_lsPartitionings = m_lsPartitionings;
        return HandOn(F7);

    // ---- custom field statement
    case C1:
        if (kind != T::tokString)
            return Fail();
        m_sCaption = Tok().m_sText;
        m_sMatches.Empty();
        return Go(C2);
    case C2:
        if (kind == T::tokColon)
            return Go(C3);
        return HandOn(C4);
    case C3:
        if (kind != T::tokString)
            return Fail();
        m_sMatches = Tok().m_sText;
        return Go(C4);
    case C4:
        if (kind != T::tokEquals)
            return Fail();
        return Go(C5);
    case C5:
        if (kind != T::tokString)
            return Fail();
        m_sValue = Tok().m_sText;
        m_bMultiline = false;
        return Go(C6);
    case C6:
        if (kind == T::tokWord) {
            if (!IsWord(u"MULTILINE"))
                return Fail();
            m_bMultiline = true;
            return Go(C7);
        }
        return HandOn(C7);
    case C7:
        if (kind != T::tokSemicolon)
            return Fail();
        if (m_bActive)
            m_Identity.m_FieldSet.AddCustom(m_sCaption, m_sMatches, m_sValue, m_bMultiline);
        m_sName = m_sCaption;
        return EndStatement(m_bActive);

    // ---- keyword statements
    case K0: {
        static const struct {
            const char16_t* word;
            EnPos next;
        } keywords[] = {
            {u"GROUP", G1},   {u"OPTYESNO", Y1}, {u"OPTLIST", L1}, {u"OPTELT", E1},
            {u"OPTELSE", Z1}, {u"OPTEND", D1},   {u"OPTION", P1},  {u"CODEPAGE", Q1},
            {u"SET", T1},     {u"COLUMNS", U1},  {u"COLEND", V1},
        };
        for (const auto& k : keywords)
            if (IsWord(k.word))
                return Go(k.next);
        return Fail();
    }
    case G1: case Y1: case L1: case E1: case Z1: case D1: case P1: case Q1: case T1: case U1: case V1:
        if (kind != T::tokEquals)
            return Fail();
        if (m_nPos == U1) {
            if (m_pColumns)
                QVP_REPORT(u"plColumns==NULL");
            // Value mode keeps its column lists to itself.
            CQVList<CIdentity::CColumnGroup>& lists = m_bTemplate ? CIdentity::m_lColumnGroups : m_lsLocalColumns;
            m_pColumns = &lists.GetAt(lists.AddTail(CIdentity::CColumnGroup()));
        } else if (m_nPos == V1) {
            if (!m_pColumns)
                QVP_REPORT(u"plColumns");
            m_pColumns = nullptr;
        }
        switch (m_nPos) {
        case G1: return Go(G2);
        case Y1: return Go(Y2);
        case L1: return Go(L2);
        case E1: return Go(E2);
        case Z1: return Go(Z2);
        case D1: return Go(D2);
        case P1: return Go(P2);
        case Q1: return Go(Q2);
        case T1: return Go(T2);
        case U1: return Go(U2);
        default: return Go(V2);
        }

    case G2:
        if (kind != T::tokString)
            return Fail();
        m_sGroupName = m_sGroupName2 = Tok().m_sText;
        return Go(G3);
    case G3:
        if (kind == T::tokComma)
            return Go(G4);
        return HandOn(G5);
    case G4:
        if (kind != T::tokString)
            return Fail();
        m_sGroupName2 = Tok().m_sText;
        return Go(G5);
    case G5:
        if (IsWord(u"SUMMARY")) {
            m_nGroupType = CIdentityFieldSet::groupSummary;
            return Go(G6);
        }
        if (IsWord(u"CUSTOM")) {
            m_nGroupType = CIdentityFieldSet::groupCustom;
            return Go(G6);
        }
        m_nGroupType = CIdentityFieldSet::groupStandard;
        return HandOn(G6);
    case G6: {
        if (kind != T::tokSemicolon)
            return Fail();
        const bool take = m_bActive || m_bTemplate;
        if (take)
            m_Identity.m_FieldSet.AddGroup(CIdentityFieldSet::EGroupType(m_nGroupType), m_sGroupName, m_sGroupName2,
                                           m_bTemplate ? m_ScopeBits : TBitComb());
        m_sName = m_sGroupName;
        return EndStatement(take);
    }

    case Y2:
    case L2:
        if (kind != T::tokString)
            return Fail();
        m_Options.Push().m_sOptionName = Tok().m_sText;
        return Go(m_nPos == Y2 ? Y3 : L3);
    case Y3:
        if (kind != T::tokSemicolon)
            return Fail();
        OpenYesNo();
        if (!m_bError)
            EndStatement(false);
        return;
    case L3:
        if (kind != T::tokSemicolon)
            return Fail();
        return Go(L4);
    case L4:
        if (kind != T::tokEquals)
            return Fail(false);
        return Go(L5);
    case L5:
        if (!IsWord(u"OPTELT"))
            return Fail();
        return Go(L6);
    case L6:
        if (kind != T::tokEquals)
            return Fail();
        return Go(L7);
    case L7:
    case E2:
        if (kind != T::tokString)
            return Fail();
        m_Options.GetTail().m_sVariantName = Tok().m_sText;
        return Go(m_nPos == L7 ? L8 : E3);
    case L8:
    case E3: {
        const bool first = m_nPos == L8;
        if (kind == T::tokColon)
            return Go(first ? L9 : E4);
        CIdentity::COptionVariant variant;
        variant.m_sName = m_Options.GetTail().m_sVariantName;
        m_Options.GetTail().m_lsVariants.AddTail(variant);
        return HandOn(first ? L10 : E5);
    }
    case L9:
    case E4: {
        if (kind != T::tokString)
            return Fail();
        CIdentity::COptionVariant variant;
        variant.m_sName = m_Options.GetTail().m_sVariantName;
        variant.m_sText = Tok().m_sText;
        m_Options.GetTail().m_lsVariants.AddTail(variant);
        return Go(m_nPos == L9 ? L10 : E5);
    }
    case L10:
    case E5:
        if (kind == T::tokComma)
            return Go(m_nPos == L10 ? L7 : E2);
        if (kind != T::tokSemicolon)
            return Fail();
        if (m_nPos == L10)
            OpenSelect();
        else
            FurtherBranch();
        if (!m_bError)
            EndStatement(false);
        return;
    case Z2:
    case D2:
        if (kind != T::tokSemicolon)
            return Fail();
        if (m_nPos == Z2)
            ElseBranch();
        else
            CloseScope();
        if (!m_bError)
            EndStatement(false);
        return;

    case P2:
        if (kind != T::tokString)
            return Fail();
        // Kept apart from the option scopes, so that an =OPTION= inside a
        // select scope leaves the scope's option name alone.
        m_sOptionName = Tok().m_sText;
        m_sOptionValue = u"+";
        return Go(P3);
    case P3:
        if (kind == T::tokEquals)
            return Go(P4);
        return HandOn(P5);
    case P4:
        if (kind != T::tokString)
            return Fail();
        m_sOptionValue = Tok().m_sText;
        return Go(P5);
    case P5:
        if (kind != T::tokSemicolon)
            return Fail();
        if (m_bActive) {
            m_Identity.AddOptionValue(m_sOptionName, m_sOptionValue);
            if (m_bTemplate)
                RecomputeScopeBits();
        }
        m_sName = m_sOptionName;
        m_sOptionName.Empty();
        m_sOptionValue.Empty();
        return EndStatement(m_bActive);

    case Q2:
        if (Number(1, m_nCodePage))
            Go(Q3);
        return;
    case Q3:
        if (kind != T::tokSemicolon)
            return Fail();
        if (m_bActive) {
            if (m_bTemplate) {
                m_Identity.AddCodePage(m_nCodePage, m_ScopeBits);
            } else if (m_Identity.m_nCodePage != 0) {
                ZotAssertFailedLine(__FILE__, __LINE__, 0, u"m_nCodePage == 0", int(m_nCodePage));
            } else {
                m_Identity.m_nCodePage = m_nCodePage;
            }
        }
        return EndStatement(m_bActive);

    case T2:
        if (kind != T::tokWord)
            return Fail();
        m_Options.GetTail().m_sSetWord = Tok().m_sText;
        return Go(T3);
    case T3:
        if (kind != T::tokSemicolon)
            return Fail();
        if (m_bActive)
            return Fail();
        return EndStatement(false);

    case U2:
        if (kind != T::tokString)
            return Fail();
        if (m_pColumns)
            m_pColumns->m_sName = Tok().m_sText;
        return Go(U3);
    case U3:
    case V2:
        if (kind != T::tokSemicolon)
            return Fail();
        return EndStatement(false, true);
    case W1:
        if (kind != T::tokSemicolon && kind != T::tokComma)
            return Fail();
        if (m_pColumns)
            m_pColumns->m_lsTexts.AddTail(m_sName);
        m_sName.Empty();
        return EndStatement(false, true);
    }
    Fail();
}

} // namespace

bool CQVParser::ParseTables(CIdentity& identity, bool templateMode, CStringW& error)
{
    CParseRun run(*this, identity, templateMode);
    InstructionStarted();
    auto message = [&]() {
        CStringW text;
        text.Format(u"syntax error: t=%d v=%s", int(m_Token.m_nKind), m_Token.m_sText.GetString());
        error = m_Input.GetBuffer().GetErrorMessage(m_nLineEnds + 3, text);
    };
    for (;;) {
        if (m_bNeedToken)
            DoGetToken();
        m_bNeedToken = true;
        if (m_Token.m_nKind == tokOpenString) {
            QVP_REPORT(u"FALSE");
            message();
            return false;
        }
        run.Step();
        m_bNeedToken = !run.m_bHandOn;
        if (m_Token.m_nKind == tokEnd) {
            if (run.m_bError)
                return false;
            // A read error is no end of the text: the statements after it
            // were never seen.
            if (m_Input.ReadFailed()) {
                error = m_Input.ReadError();
                return false;
            }
            return true;
        }
        if (run.m_bError) {
            message();
            return false;
        }
    }
}

bool QvParseIdentityText(const CStringW& text, const CStringW& sourceName, CIdentity& identity, bool templateMode,
                         CStringW& error)
{
    CQVParserStringBuffer buffer(text, sourceName);
    CQVParserInput input(buffer);
    CQVParser parser(input);
    return parser.ParseTables(identity, templateMode, error);
}

// ---- identity members of the language ---------------------------------------------------

void CIdentity::AddFieldNameRule(const CStringW& name, int32_t number, bool byOptions,
                                 const CQVList<CStringW>& strings, int32_t precision)
{
    CFieldNameRules* set = nullptr;
    if (!m_lsAllRules.IsEmpty()) {
        CFieldNameRules& last = m_lsAllRules.GetTail();
        if (last.m_Key.m_sFieldName == name && last.m_nRuleNumber == number)
            set = &last;
    }
    if (!set)
        set = &m_lsAllRules.GetAt(m_lsAllRules.AddTail(CFieldNameRules(name, number)));
    if (byOptions)
        set->m_bByOptions = 1;
    else
        set->m_lsRules.AddTail(CFieldRule(strings, precision));
    if (m_lsAllRules.IsEmpty())
        QVP_REPORT(u"!m_lsAllRules.IsEmpty()");
}

TBitComb CIdentity::CalculateBitComb(CQVParserOptionStack& stack)
{
    TBitComb bits = BITCOM_SELECTION_MASK;
    int selectionBit = 0;
    int yesNoBit = BITS_SELECTION;
    for (POSITION pos = m_lStaticOptions.GetHeadPosition(); pos;) {
        const COption& option = m_lStaticOptions.GetNext(pos);
        const CQVParserOptionState* scope = nullptr;
        for (size_t i = stack.GetCount(); i-- > 0;) {
            const CQVParserOptionState* state = stack.GetAt(i);
            if (!state) {
                QVP_REPORT(u"pState");
                continue;
            }
            if (!state->m_sOptionName.IsEmpty() && state->m_sOptionName == option.m_sName) {
                scope = state;
                break;
            }
        }
        if (option.m_Type == optionYesNo) {
            if (scope && yesNoBit < BITS_SELECTION + BITS_YESNO)
                bits.SetBit(yesNoBit);
            ++yesNoBit;
            continue;
        }
        for (POSITION v = option.m_lsVariants.GetHeadPosition(); v; ++selectionBit) {
            const CStringW& name = option.m_lsVariants.GetNext(v).m_sName;
            if (!scope || selectionBit >= BITS_SELECTION)
                continue;
            const bool drop = scope->m_bElse ? Contains(scope->m_lsEarlierVariants, name)
                                             : !Contains(scope->m_lsBranchNames, name);
            if (drop)
                bits.ClearBit(selectionBit);
        }
    }
    return bits;
}
