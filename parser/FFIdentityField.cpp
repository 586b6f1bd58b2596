// One identity field, its values and the computation of computed values, and
// the field's value format: formulas, sectional layouts and match strings.

#include <vector>

#include "FFIdentity.h"
#include "zot-base.h"
#include "zot-trace.h"

#define ID_REPORT(text) ZotAssertFailedLine(__FILE__, __LINE__, 0, text, 0)

namespace {

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

bool HasNonSpace(const CStringW& text)
{
    for (int i = 0; i < text.GetLength(); ++i)
        if (!IsWCharSpace(text[i]))
            return true;
    return false;
}

/** Trims a referenced field name and turns each run of white space inside
 *  it into one blank. */
CStringW NormalizeFieldName(const CStringW& name)
{
    CStringW trimmed = name;
    trimmed.Trim();
    CStringW out;
    bool inSpace = false;
    for (int i = 0; i < trimmed.GetLength(); ++i) {
        if (IsWCharSpace(trimmed[i])) {
            inSpace = true;
            continue;
        }
        if (inSpace)
            out.AppendChar(u' ');
        inSpace = false;
        out.AppendChar(trimmed[i]);
    }
    return out;
}

/**
 * Reads the piece selector that may follow a "%name%" reference at pos.
 * @return the selector, or -1 when no pattern fits; pos moves past a fitting
 *         pattern
 */
int ReadSelector(const CStringW& s, int& pos)
{
    const int n = s.GetLength();
    auto at = [&](int k) -> char16_t { return pos + k < n ? s[pos + k] : char16_t(0); };
    auto has = [&](int count) { return pos + count <= n; };
    if (!has(1) || at(0) != u'[')
        return -1;
    // "[d]" and "[d:]"
    if (has(3) && IsDigit(at(1)) && at(2) == u']') {
        const int d = at(1) - u'0';
        pos += 3;
        return d;
    }
    if (has(4) && IsDigit(at(1)) && at(2) == u':' && at(3) == u']') {
        const int d = at(1) - u'0';
        pos += 4;
        return 10 + d;
    }
    // "[a,b]" with one or two digits each, not both two
    if (has(5) && IsDigit(at(1))) {
        int k = 1;
        int a = at(k++) - u'0';
        const bool aTwo = IsDigit(at(k));
        if (aTwo)
            a = a * 10 + (at(k++) - u'0');
        if (has(k + 3) && at(k) == u',' && IsDigit(at(k + 1))) {
            ++k;
            int b = at(k++) - u'0';
            const bool bTwo = IsDigit(at(k));
            if (bTwo)
                b = b * 10 + (at(k++) - u'0');
            if (!(aTwo && bTwo) && has(k + 1) && at(k) == u']') {
                pos += k + 1;
                return 100 + 100 * a + b;
            }
        }
    }
    // "['c'XY]": the text before (Y "L") or after the first c
    if (has(7) && at(1) == u'\'' && at(3) == u'\'' && at(4) >= u':' && at(6) == u']') {
        const int selector = 20000 + int(at(2)) + (at(5) == u'L' ? 0 : 1000);
        pos += 7;
        return selector;
    }
    // "[NXY]": a number at the start (L) or end (R), the piece left or right of it
    auto isLR = [](char16_t c) { return c == u'L' || c == u'R'; };
    if (has(5) && at(1) == u'N' && isLR(at(2)) && isLR(at(3)) && at(4) == u']') {
        const int selector = 22000 + (at(2) == u'R' ? 2 : 0) + (at(3) == u'R' ? 1 : 0);
        pos += 5;
        return selector;
    }
    return -1;
}

/** Fields whose values are being computed on this thread, innermost last:
 *  a formula that reaches back to one of them would never end. */
thread_local std::vector<const CIdentityField*> t_computing;
constexpr size_t kMaxComputeDepth = 32;

class ComputingScope
{
public:
    explicit ComputingScope(const CIdentityField* field) { t_computing.push_back(field); }
    ~ComputingScope() { t_computing.pop_back(); }
    ComputingScope(const ComputingScope&) = delete;
    ComputingScope& operator=(const ComputingScope&) = delete;
};

bool IsBeingComputed(const CIdentityField* field)
{
    for (const CIdentityField* f : t_computing)
        if (f == field)
            return true;
    return false;
}

} // namespace

// ---- CFieldFormat -------------------------------------------------------------------

void CFieldFormat::Clear()
{
    m_VType = valueText;
    m_bIsCustom = 0;
    m_sAltName.Empty();
    m_lsMatches.RemoveAll();
    m_nLine = m_nMultiline = m_nBy = -1;
    m_lsSelOptions.RemoveAll();
    m_SectionSpec.m_lsSections.RemoveAll();
    m_SectionSpec.m_lsPartitionings.RemoveAll();
    m_Caption = CMatchStringData();
    m_bTextOnly = m_bSelectOnly = m_bNumberOnly = 0;
    m_lsEntries.RemoveAll();
    m_sFormula.Empty();
}

void CFieldFormat::SetType(const CFieldFormat& other)
{
    m_VType = other.m_VType;
    m_bIsCustom = other.m_bIsCustom;
    m_nLine = other.m_nLine;
    m_nMultiline = other.m_nMultiline;
    m_nBy = other.m_nBy;
    m_lsSelOptions = other.m_lsSelOptions;
    m_SectionSpec = other.m_SectionSpec;
    m_Caption = other.m_Caption;
    if (other.m_bTextOnly)
        m_bTextOnly = 1;
    if (other.m_bSelectOnly)
        m_bSelectOnly = 1;
    if (other.m_bNumberOnly)
        m_bNumberOnly = 1;
}

CFieldFormat& CFieldFormat::operator=(const CFieldFormat& other)
{
    if (this == &other)
        return *this;
    m_sAltName = other.m_sAltName;
    SetType(other);
    m_lsEntries = other.m_lsEntries;
    m_sFormula = other.m_sFormula;
    m_lsMatches = other.m_lsMatches;
    return *this;
}

void CFieldFormat::SetCustom(const CStringW& caption, const CStringW& matches)
{
    m_bIsCustom = 1;
    m_Caption = CMatchStringData(caption);
    SetMatchesString(matches);
}

void CFieldFormat::SetMatchesString(const CStringW& text)
{
    m_lsMatches.RemoveAll();
    int start = 0;
    for (int i = 0; i < text.GetLength(); ++i) {
        if (text[i] == u',' || text[i] == u';') {
            AddMatch(text.Mid(start, i - start));
            start = i + 1;
        }
    }
    if (start < text.GetLength())
        AddMatch(text.Mid(start));
}

void CFieldFormat::AddMatch(const CStringW& text)
{
    CMatchStringData match(text);
    if (!match.m_Title.m_sWords.IsEmpty())
        m_lsMatches.AddTail(match);
}

CStringW CFieldFormat::GetMatchesString() const
{
    CStringW out;
    for (POSITION pos = m_lsMatches.GetHeadPosition(); pos;) {
        if (!out.IsEmpty())
            out += u"; ";
        out += m_lsMatches.GetNext(pos).GetStringRepresentation();
    }
    return out;
}

bool CFieldFormat::IsInfoField(const CStringW& fieldName) const
{
    const CStringW& name = m_sAltName.IsEmpty() ? fieldName : m_sAltName;
    if (name.GetLength() < 2)
        return false;
    auto isMark = [](char16_t c) { return c == u':' || c == u';'; };
    return isMark(name[0]) || isMark(name[1]);
}

void CFieldFormat::SetFormula(const CStringW& s)
{
    m_sFormula = s;
    m_lsEntries.RemoveAll();
    CStringW literal;
    auto addReference = [&](const CStringW& name, int selector) {
        if (!literal.IsEmpty()) {
            m_lsEntries.AddTail(CEntry(CEntry::entryLiteral, literal, -1));
            literal.Empty();
        }
        m_lsEntries.AddTail(CEntry(CEntry::entryField, NormalizeFieldName(name), selector));
    };

    const int n = s.GetLength();
    int i = 0;
    while (i < n) {
        const char16_t c = s[i];
        if (c == u'$') {
            if (i + 1 < n && s[i + 1] == u'(') {
                const int close = s.Find(u')', i + 2);
                if (close < 0) {
                    literal += s.Mid(i);
                    break;
                }
                addReference(s.Mid(i + 2, close - i - 2), -1);
                i = close + 1;
            } else {
                literal.AppendChar(u'$');
                i += (i + 1 < n && s[i + 1] == u'$') ? 2 : 1;
            }
        } else if (c == u'%') {
            if (i + 1 < n && s[i + 1] == u'%') {
                literal.AppendChar(u'%');
                i += 2;
                continue;
            }
            const int close = s.Find(u'%', i + 1);
            if (close < 0) {
                literal += s.Mid(i);
                break;
            }
            int pos = close + 1;
            const int selector = ReadSelector(s, pos);
            addReference(s.Mid(i + 1, close - i - 1), selector);
            i = pos;
        } else if (c == u'\\') {
            if (i + 1 < n && s[i + 1] == u'\\') {
                literal.AppendChar(u'\\');
                i += 2;
            } else if (i + 1 < n && s[i + 1] == u'n') {
                literal += u"\r\n";
                i += 2;
            } else {
                literal.AppendChar(u'\\');
                ++i;
            }
        } else {
            literal.AppendChar(c);
            ++i;
        }
    }
    if (!literal.IsEmpty())
        m_lsEntries.AddTail(CEntry(CEntry::entryLiteral, literal, -1));
}

bool CFieldFormat::CSectionalFormat::Init(const CStringW& s)
{
    m_lsSections.RemoveAll();
    CStringW literal;
    auto flushLiteral = [&] {
        if (literal.IsEmpty())
            return;
        CSection section;
        section.m_nKind = CSection::sectionLiteral;
        section.m_sText = literal;
        m_lsSections.AddTail(section);
        literal.Empty();
    };
    auto addSlots = [&](int count) {
        CSection section;
        section.m_nKind = CSection::sectionSlots;
        section.m_nCount = count;
        m_lsSections.AddTail(section);
    };

    const int n = s.GetLength();
    int i = 0;
    while (i < n) {
        const char16_t c = s[i];
        if (c == u'@') {
            flushLiteral();
            if (i + 1 < n && s[i + 1] == u'(') {
                const int close = s.Find(u')', i + 2);
                if (close < 0)
                    return false;
                const CStringW inner = s.Mid(i + 2, close - i - 2);
                const char16_t* end = nullptr;
                const long long count = zot_wcstol(inner.GetString(), &end, 0);
                if (end == inner.GetString())
                    return false;
                while (*end && IsWCharSpace(*end))
                    ++end;
                if (*end || count < 1 || count > 1000)
                    return false;
                addSlots(int(count));
                i = close + 1;
            } else {
                int run = 0;
                while (i < n && s[i] == u'@') {
                    ++run;
                    ++i;
                }
                addSlots(run);
            }
        } else if (c == u'\\') {
            if (i + 1 < n && (s[i + 1] == u'\\' || s[i + 1] == u'@')) {
                literal.AppendChar(s[i + 1]);
                i += 2;
            } else {
                return false;
            }
        } else {
            literal.AppendChar(c);
            ++i;
        }
    }
    flushLiteral();
    return true;
}

bool CFieldFormat::CSectionalFormat::HasBarLiteral() const
{
    for (POSITION pos = m_lsSections.GetHeadPosition(); pos;) {
        const CSection& section = m_lsSections.GetNext(pos);
        if (section.m_nKind == CSection::sectionLiteral && !section.m_sText.IsEmpty() && section.m_sText[0] == u'|')
            return true;
    }
    return false;
}

CStringW CFieldFormat::CSectionalFormat::FormatValueTry(const CStringW& value, bool withLiterals, bool stopAtBar) const
{
    CStringW rest = value;
    CStringW result;
    int cut = -1;
    bool content = false;
    bool previousBlank = true;
    for (POSITION pos = m_lsSections.GetHeadPosition(); pos;) {
        const CSection& section = m_lsSections.GetNext(pos);
        CStringW piece;
        if (section.m_nKind == CSection::sectionLiteral) {
            if (stopAtBar && !section.m_sText.IsEmpty() && section.m_sText[0] == u'|')
                break;
            if (withLiterals) {
                piece = section.m_sText;
                piece.TrimLeft(u'|');
                piece.TrimLeft(u'!');
                cut = result.GetLength();
            }
        } else if (section.m_nKind == CSection::sectionSlots) {
            piece = rest.Left(section.m_nCount);
            piece.TrimRight();
            rest = rest.Mid(section.m_nCount);
            if (HasNonSpace(piece)) {
                content = true;
                cut = -1;
            }
        } else {
            ID_REPORT(u"FALSE");
            continue;
        }
        const bool blank = !HasNonSpace(piece);
        if (!blank || !previousBlank)
            result += piece;
        previousBlank = blank;
    }
    if (!content)
        return CStringW();
    if (cut >= 0)
        result = result.Left(cut);
    return result;
}

CStringW CFieldFormat::FormatValue(const CStringW& value, const CInputFieldInfo* /*pageField*/) const
{
    if (m_VType != valueSectional)
        ID_REPORT(u"m_VType == valueSectional");
    const CSectionalFormat& layout = m_SectionSpec;
    if (layout.m_lsSections.IsEmpty())
        return value;
    const int kMaxLength = 40;
    CStringW result = layout.FormatValueTry(value, true, false);
    if (result.GetLength() <= kMaxLength)
        return result;
    if (layout.HasBarLiteral()) {
        result = layout.FormatValueTry(value, true, true);
        if (result.GetLength() > kMaxLength)
            result = layout.FormatValueTry(value, false, true);
        return result;
    }
    return layout.FormatValueTry(value, false, false);
}

// ---- CIdentityField -----------------------------------------------------------------

CIdentityField::CIdentityField(const CIdentityField& other) { *this = other; }

CIdentityField& CIdentityField::operator=(const CIdentityField& other)
{
    if (this == &other)
        return *this;
    m_sName = other.m_sName;
    m_Bits = other.m_Bits;
    m_sGroupName = other.m_sGroupName;
    m_nFieldIndex = other.m_nFieldIndex;
    m_Format = other.m_Format;
    ClearValues();
    for (POSITION pos = other.m_Values.GetStartPosition(); pos;) {
        const auto* pair = other.m_Values.GetNext(pos);
        if (pair->m_value && pair->m_value->m_bSet == 1)
            SetFieldValue(pair->m_key, pair->m_value->m_sValue, false);
    }
    return *this;
}

void CIdentityField::Clear()
{
    ClearValues();
    m_sName.Empty();
    m_Bits.Clear();
    m_Format.Clear();
    m_sGroupName.Empty();
    m_nFlags = 0;
    m_nFieldIndex = 0;
}

void CIdentityField::ClearValues() { m_Values.RemoveAll(); }

const CIdentityField::CFieldValue* CIdentityField::GetFieldValue(const CStringW& instance) const
{
    const auto* pair = m_Values.Lookup(instance);
    return pair ? pair->m_value.get() : nullptr;
}

const CFieldFormat::CSelOption* CIdentityField::GetSelectedOption(const CStringW& instance) const
{
    const CFieldValue* value = GetFieldValue(instance);
    return value ? value->m_pSelOption : nullptr;
}

const CQVList<CFieldFormat::CPart>* CFieldFormat::GetBestPartitioning(int pageFields) const
{
    if (m_VType != valueSectional)
        ID_REPORT(u"m_VType==valueSectional");
    const CQVList<CPart>* best = nullptr;
    size_t bestSize = 0;
    for (POSITION pos = m_SectionSpec.m_lsPartitionings.GetHeadPosition(); pos;) {
        const CQVList<CPart>& partitioning = m_SectionSpec.m_lsPartitionings.GetNext(pos);
        const size_t size = partitioning.GetCount();
        // Strictly larger only, so that of equal sizes the earlier is kept.
        if (size > bestSize && pageFields >= 0 && size <= size_t(pageFields)) {
            best = &partitioning;
            bestSize = size;
        }
        if (best && bestSize == size_t(pageFields))
            break;
    }
    return best;
}

CStringW CIdentityField::GetValue(const CIdentityFieldSet& fieldSet, const CStringW& instance, signed char* computed,
                                  signed char* empty, const CInputFieldInfo* /*pageField*/)
{
    const bool isComputed = IsComputed();
    if (computed)
        *computed = isComputed ? 1 : 0;
    if (!isComputed) {
        const CFieldValue* value = GetFieldValue(instance);
        if (empty)
            *empty = value ? value->m_bEmpty : 1;
        return value ? value->m_sValue : CStringW();
    }
    CAutoLockT<CZotCriticalSection> lock(g_csAccessToStaticFillerData);
    const CFieldValue* value = GetFieldValue(instance);
    if (!value || value->m_bSet == 0) {
        ComputeValue(fieldSet, instance);
        value = GetFieldValue(instance);
    }
    if (empty)
        *empty = value ? value->m_bEmpty : 1;
    return value ? value->m_sValue : CStringW();
}

void CIdentityField::SetFieldValue(const CStringW& instance, const CStringW& value, bool fromScript)
{
    if (IsComputed())
        return;
    CStringW stored = fromScript ? GetPresentValueFromScript(value) : value;
    stored.TrimLeft();
    SetComputedFieldValue(instance, stored, stored.IsEmpty());
}

void CIdentityField::SetComputedFieldValue(const CStringW& instance, const CStringW& value, bool empty)
{
    std::unique_ptr<CFieldValue>& record = m_Values[instance];
    if (!record)
        record.reset(new CFieldValue);
    record->m_sValue = value;
    record->m_bSet = 1;
    record->m_bEmpty = empty ? 1 : 0;
    record->m_pSelOption = nullptr;
    if (m_Format.m_VType == CFieldFormat::valueSelect) {
        for (POSITION pos = m_Format.m_lsSelOptions.GetHeadPosition(); pos;) {
            const CFieldFormat::CSelOption& option = m_Format.m_lsSelOptions.GetNext(pos);
            if (option.m_sValue == value) {
                record->m_pSelOption = &option;
                break;
            }
        }
    }
}

CStringW CIdentityField::GetCurrentInstanceName(const CIdentityFieldSet& fieldSet) const
{
    if (m_Format.m_bIsCustom)
        return CStringW();
    CStringW name;
    if (fieldSet.GetCurrentInstanceName(m_sGroupName, name) != CIdentityFieldSet::retOK) {
        ID_REPORT(u"unknown group of an identity field");
        return CStringW();
    }
    return name;
}

namespace {

/** The value of referenced field for an instance, or an empty value when the
 *  reference would close a cycle of formulas or nest too deep. */
CStringW ReferencedValue(CIdentityField& ref, const CIdentityFieldSet& fieldSet, const CStringW& instance,
                         signed char& empty)
{
    if (ref.IsComputed() && (IsBeingComputed(&ref) || t_computing.size() >= kMaxComputeDepth)) {
        ID_REPORT(u"a formula refers back to its own field");
        empty = 1;
        return CStringW();
    }
    return ref.GetValue(fieldSet, instance, nullptr, &empty);
}

/** The piece of a referenced value that a part selector (0..99) takes. */
CStringW SelectPart(const CIdentityField& ref, const CStringW& value, int selector)
{
    if (ref.m_Format.m_VType != CFieldFormat::valueSectional)
        return value;
    const auto& partitionings = ref.m_Format.m_SectionSpec.m_lsPartitionings;
    if (partitionings.IsEmpty()) {
        ID_REPORT(u"a part of a sectional field without partitioning");
        return value;
    }
    const int wanted = selector < 10 ? selector : selector - 10;
    int number = 0;
    int start = 0;
    const auto& parts = partitionings.GetHead();
    for (POSITION pos = parts.GetHeadPosition(); pos;) {
        const CFieldFormat::CPart& part = parts.GetNext(pos);
        if (part.m_nKind != 0) {
            ID_REPORT(u"part.m_nKind == 0");
            continue;
        }
        if (number == wanted) {
            CStringW piece;
            if (start <= value.GetLength())
                piece = selector < 10 ? value.Mid(start, part.m_nLength) : value.Mid(start);
            piece.Trim();
            return piece;
        }
        start += part.m_nLength;
        ++number;
    }
    return value;
}

} // namespace

void CIdentityField::ComputeValue(const CIdentityFieldSet& fieldSet, const CStringW& instance)
{
    CAutoLockT<CZotCriticalSection> lock(g_csAccessToStaticFillerData);
    ComputingScope scope(this);

    CStringW result;
    bool allEmpty = true;
    bool hasReference = false;
    for (POSITION pos = m_Format.m_lsEntries.GetHeadPosition(); pos;) {
        const CFieldFormat::CEntry& entry = m_Format.m_lsEntries.GetNext(pos);
        CStringW piece;
        if (entry.m_nKind == CFieldFormat::CEntry::entryLiteral) {
            piece = entry.m_sText;
            if (pos) {
                if (result.IsEmpty() && piece.SpanIncluding(u" .,-;:!?") == piece)
                    piece.Empty();
                const CFieldFormat::CEntry& next = m_Format.m_lsEntries.GetAt(pos);
                CIdentityField* ref = nullptr;
                if (next.m_nKind == CFieldFormat::CEntry::entryField && next.m_sText.Find(u'#') < 0 &&
                    fieldSet.LookupStandard(next.m_sText, ref) && ref) {
                    signed char empty = 1;
                    ReferencedValue(*ref, fieldSet, instance, empty);
                    if (empty)
                        piece.Empty();
                }
            }
        } else if (entry.m_nKind == CFieldFormat::CEntry::entryField) {
            hasReference = true;
            CIdentityField* ref = nullptr;
            if (entry.m_sText.Find(u'#') >= 0) {
                ID_REPORT(u"sFieldName.Find('#') < 0");
            } else if (fieldSet.LookupStandard(entry.m_sText, ref) && ref) {
                signed char empty = 1;
                piece = ReferencedValue(*ref, fieldSet, instance, empty);
                if (!empty)
                    allEmpty = false;
                const int sel = entry.m_nSelector;
                if (sel == -1) {
                    if (ref->m_Format.m_VType == CFieldFormat::valueSelect)
                        piece = QvStringIdToLocalized(u"lang-ignored", ref->m_sName, piece);
                    else if (ref->m_Format.m_VType == CFieldFormat::valueSectional)
                        piece = ref->m_Format.FormatValue(piece);
                } else if (sel >= 0 && sel <= 99) {
                    piece = SelectPart(*ref, piece, sel);
                } else if (sel >= 100 && sel <= 19999) {
                    const int a = (sel - 100) / 100;
                    const int b = (sel - 100) % 100;
                    if (sel != 100) {
                        if (a < piece.GetLength()) {
                            piece = piece.Mid(a, b);
                            if (sel < 200 && m_Format.m_VType == CFieldFormat::valueSectional)
                                piece = m_Format.FormatValue(piece);
                        } else {
                            piece.Empty();
                        }
                    }
                    piece.Trim();
                    piece.Remove(u' ');
                } else if (sel >= 20000 && sel <= 21999) {
                    const char16_t c = char16_t((sel - 20000) % 1000);
                    const int at = piece.Find(c);
                    if (at >= 0)
                        piece = sel < 21000 ? piece.Left(at) : piece.Mid(at + 1);
                    else if (sel >= 21000)
                        piece.Empty();
                    piece.Trim();
                } else if (sel >= 22000 && sel <= 22003) {
                    const int len = piece.GetLength();
                    if (sel <= 22001) {
                        if (len > 0 && IsDigit(piece[0])) {
                            int i = 0;
                            while (i < len && !IsWCharSpace(piece[i]))
                                ++i;
                            piece = sel == 22000 ? piece.Left(i) : (i < len ? piece.Mid(i + 1) : CStringW());
                        }
                    } else {
                        int j = 0;
                        for (int i = 0; i < len; ++i)
                            if (IsWCharSpace(piece[i]))
                                j = i + 1;
                        if (j > 1 && j < len && IsDigit(piece[j]))
                            piece = sel == 22003 ? piece.Mid(j) : piece.Left(j - 1);
                    }
                    piece.Trim();
                    piece.TrimRight(u',');
                }
            }
        } else {
            ID_REPORT(u"FALSE");
        }
        if (result.IsEmpty() && piece.GetLength() >= 2 && piece[0] == u'\r' && piece[1] == u'\n')
            piece.TrimLeft(u"\r\n");
        result += piece;
    }

    bool empty;
    if (hasReference) {
        empty = allEmpty;
        if (allEmpty)
            result.Empty();
    } else {
        CStringW rest = result;
        rest.TrimLeft();
        empty = rest.IsEmpty();
    }
    SetComputedFieldValue(instance, result, empty);
}

// ---- script form of values ---------------------------------------------------------------

CStringW CIdentityField::GetValueScriptRepresentation(const CStringW& value)
{
    CStringW out;
    out.Preallocate(value.GetLength() + 8);
    const int n = value.GetLength();
    for (int i = 0; i < n; ++i) {
        const char16_t c = value[i];
        switch (c) {
        case u'\r':
            if (i + 1 < n && value[i + 1] == u'\n')
                ++i;
            out += u"\\n";
            break;
        case u'\n':
            out += u"\\n";
            break;
        case u'"':
            out += u"\"\"";
            break;
        case u'$':
            out += u"$$";
            break;
        case u'%':
            out += u"%%";
            break;
        case u'\\':
            out += u"\\\\";
            break;
        default:
            out.AppendChar(c);
            break;
        }
    }
    return out;
}

CStringW CIdentityField::GetPresentValueFromScript(const CStringW& script)
{
    CStringW out;
    out.Preallocate(script.GetLength());
    const int n = script.GetLength();
    int i = 0;
    while (i < n) {
        const char16_t c = script[i];
        const char16_t next = i + 1 < n ? script[i + 1] : char16_t(0);
        if ((c == u'$' || c == u'%' || c == u'\\') && next == c) {
            out.AppendChar(c);
            i += 2;
        } else if (c == u'\\' && next == u'"') {
            out.AppendChar(u'"');
            i += 2;
        } else if (c == u'\\' && next == u'n') {
            out += u"\r\n";
            i += 2;
        } else {
            out.AppendChar(c);
            ++i;
        }
    }
    return out;
}
