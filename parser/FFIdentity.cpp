#include "FFIdentity.h"

#include <algorithm>

#include "FFSettings.h"
#include "zot-string-util.h"
#include "zot-trace.h"

#define ID_REPORT(text) ZotAssertFailedLine(__FILE__, __LINE__, 0, text, 0)

const char16_t* const QV_OPTION_FORM_FILLING = u"Use for Form Filling";
const char16_t* const QV_OPTION_WORLD_REGIONS = u"World Regions";
const char16_t* const QV_OPTION_PHONE_PREFIX = u"Phone prefix mode";

CZotCriticalSection g_csAccessToStaticFillerData;

CQVList<CIdentity::COption> CIdentity::m_lStaticOptions;
CQVList<CIdentity::CColumnGroup> CIdentity::m_lColumnGroups;

// ---- string-id callback --------------------------------------------------------------

namespace {
std::atomic<QvStringIdToLocalizedCB> g_QvStringIdToLocalizedCB{nullptr};
}

void QvSetStringIdToLocalizedCB(QvStringIdToLocalizedCB callback)
{
    g_QvStringIdToLocalizedCB.store(callback);
}

CStringW QvStringIdToLocalized(const CStringW& id, const CStringW& category, const CStringW& defaultText, bool* found)
{
    if (QvStringIdToLocalizedCB callback = g_QvStringIdToLocalizedCB.load())
        return callback(id, category, defaultText, found);
    if (found)
        *found = false;
    return defaultText;
}

// ---- TBitComb ----------------------------------------------------------------------

namespace {
bool BitPosValid(int nBitPos)
{
    const bool valid = nBitPos >= 0 && nBitPos < int(TBitComb::eBC_SIZE_DW * sizeof(uint32_t) * 8);
    if (!valid)
        ID_REPORT(u"nBitPos>=0 && nBitPos<int(eBC_SIZE_DW*sizeof(DWORD)*8)");
    return valid;
}
} // namespace

void TBitComb::SetBit(int nBitPos)
{
    if (BitPosValid(nBitPos))
        m_dw[nBitPos / 32] |= uint32_t(1) << (nBitPos % 32);
}

void TBitComb::ClearBit(int nBitPos)
{
    if (BitPosValid(nBitPos))
        m_dw[nBitPos / 32] &= ~(uint32_t(1) << (nBitPos % 32));
}

bool TBitComb::TestBit(int nBitPos) const
{
    return BitPosValid(nBitPos) && (m_dw[nBitPos / 32] >> (nBitPos % 32)) & 1;
}

CStringW TBitComb::ToString() const
{
    CStringW s;
    s.Format(u"%8x%8x%8x%8x", m_dw[3], m_dw[2], m_dw[1], m_dw[0]);
    return s;
}

// ---- recognition rules ----------------------------------------------------------------

CFieldRule::CFieldRule(const CQVList<CStringW>& substrings, int32_t precision)
    : m_Precision(precision), m_lsSubstrings(substrings)
{
}

CFieldRule::CFieldRule(const CFieldRule& other) { *this = other; }

CFieldRule& CFieldRule::operator=(const CFieldRule& other)
{
    if (this == &other)
        return *this;
    m_Precision = other.m_Precision;
    m_lsSubstrings = other.m_lsSubstrings;
    if (other.m_bReductionComputed.load(std::memory_order_acquire)) {
        m_lsReduced = other.m_lsReduced;
        m_nWordsCount = other.m_nWordsCount;
        m_bReductionComputed.store(true, std::memory_order_release);
    } else {
        m_bReductionComputed.store(false, std::memory_order_release);
        m_lsReduced.RemoveAll();
        m_nWordsCount = 0;
    }
    return *this;
}

void CFieldRule::EnsureReduction() const
{
    if (m_bReductionComputed.load(std::memory_order_acquire))
        return;
    CAutoLockT<CZotCriticalSection> lock(g_csAccessToStaticFillerData);
    if (!m_bReductionComputed.load(std::memory_order_relaxed))
        ComputeReduction();
}

void CFieldRule::ComputeReduction() const
{
    CAutoLockT<CZotCriticalSection> lock(g_csAccessToStaticFillerData);
    if (m_bReductionComputed.load(std::memory_order_relaxed)) {
        // Other threads read the reduction without the lock once the flag is
        // set, so it is never rebuilt; it could only come out the same.
        ID_REPORT(u"!m_bReductionComputed");
        return;
    }
    m_lsReduced.RemoveAll();
    m_nWordsCount = 0;
    for (POSITION pos = m_lsSubstrings.GetHeadPosition(); pos;) {
        CMatchStringData match(m_lsSubstrings.GetNext(pos));
        if (match.m_Title.m_sWords.IsEmpty())
            continue;
        m_nWordsCount = std::max<int32_t>(m_nWordsCount, match.m_Title.m_nWordsCount);
        m_lsReduced.AddTail(match);
    }
    m_bReductionComputed.store(true, std::memory_order_release);
}

const CQVList<CMatchStringData>& CFieldRule::GetSubstringsReduced() const
{
    EnsureReduction();
    return m_lsReduced;
}

int32_t CFieldRule::GetWordsCount() const
{
    EnsureReduction();
    return m_nWordsCount;
}

// ---- group instances ----------------------------------------------------------------

CIdentityFieldSet::CGroupInstances::CGroupInstances() : m_sDefaultName(u"Main")
{
    m_mapInstances.SetAt(CStringW(), 1);
}

CStringW CIdentityFieldSet::CGroupInstances::GetCurrentInstanceName() const
{
    for (POSITION pos = m_mapInstances.GetStartPosition(); pos;) {
        const auto* pair = m_mapInstances.GetNext(pos);
        if (pair->m_value)
            return pair->m_key;
    }
    ID_REPORT(u"no current group instance");
    return CStringW();
}

CIdentityFieldSet::EnRetCode CIdentityFieldSet::CGroupInstances::SetCurrentInstanceName(const CStringW& name)
{
    const auto* found = m_mapInstances.Lookup(name);
    if (!found)
        return retNoInstance;
    if (found->m_value)
        return retOK;
    for (POSITION pos = m_mapInstances.GetStartPosition(); pos;) {
        auto* pair = m_mapInstances.GetNext(pos);
        pair->m_value = pair->m_key == name ? 1 : 0;
    }
    return retOK;
}

void CIdentityFieldSet::CGroupInstances::GetInstancesList(ZOT::CZotArray<CStringW>& names) const
{
    names.RemoveAll();
    if (m_mapInstances.GetCount() == 1) {
        POSITION pos = m_mapInstances.GetStartPosition();
        names.Add(m_mapInstances.GetNextKey(pos));
        return;
    }
    const bool underDefaultName = m_sDefaultName != u"Main";
    bool hasUnnamed = false;
    for (POSITION pos = m_mapInstances.GetStartPosition(); pos;) {
        const CStringW& name = m_mapInstances.GetNextKey(pos);
        if (name.IsEmpty()) {
            hasUnnamed = true;
            names.Add(underDefaultName ? m_sDefaultName : name);
        } else {
            names.Add(name);
        }
    }
    std::sort(names.GetData(), names.GetData() + names.GetCount(),
              [](const CStringW& a, const CStringW& b) { return QvCompareFunc_WordCompareNoCase(&a, &b) < 0; });
    if (hasUnnamed && underDefaultName) {
        for (size_t i = 0; i < names.GetCount(); ++i)
            if (names[i] == m_sDefaultName) {
                names[i].Empty();
                break;
            }
    }
}

// ---- field set ---------------------------------------------------------------------

void CIdentityFieldSet::Clear()
{
    m_mapStandard.RemoveAll();
    m_aCustomFields.RemoveAll();
    m_lsStandardGroups.RemoveAll();
    m_mapGroupInstances.RemoveAll();
    m_CustomGroup = CGroup();
    m_SummaryGroup = CGroup();
    m_lsUserDefNames.RemoveAll();
    m_lsStandardFields.RemoveAll();
    m_lsIndexedOnly.RemoveAll();
    m_nNextFieldIndex = 0;
}

CIdentityFieldSet& CIdentityFieldSet::operator=(const CIdentityFieldSet& other)
{
    if (this == &other)
        return *this;
    Clear();
    m_lsStandardGroups = other.m_lsStandardGroups;
    for (POSITION pos = other.m_lsStandardFields.GetHeadPosition(); pos;) {
        const CIdentityField& field = other.m_lsStandardFields.GetNext(pos);
        CIdentityField* indexed = nullptr;
        if (!other.LookupStandard(field.m_sName, indexed))
            continue;
        POSITION added = m_lsStandardFields.AddTail(field);
        m_mapStandard.SetAt(field.m_sName, &m_lsStandardFields.GetAt(added));
    }
    m_mapGroupInstances = other.m_mapGroupInstances;
    m_aCustomFields = other.m_aCustomFields;
    m_SummaryGroup = other.m_SummaryGroup;
    m_CustomGroup = other.m_CustomGroup;
    m_lsUserDefNames = other.m_lsUserDefNames;
    return *this;
}

bool CIdentityFieldSet::LookupStandard(const CStringW& name, CIdentityField*& field) const
{
    const auto* pair = m_mapStandard.Lookup(name);
    field = pair ? pair->m_value : nullptr;
    return pair != nullptr;
}

CIdentityFieldSet::CGroupInstances* CIdentityFieldSet::GetGroupInstances(const CStringW& group)
{
    auto* pair = m_mapGroupInstances.Lookup(group);
    return pair ? &pair->m_value : nullptr;
}

const CIdentityFieldSet::CGroupInstances* CIdentityFieldSet::GetGroupInstances(const CStringW& group) const
{
    const auto* pair = m_mapGroupInstances.Lookup(group);
    return pair ? &pair->m_value : nullptr;
}

CIdentityFieldSet::EnRetCode CIdentityFieldSet::GetCurrentInstanceName(const CStringW& group, CStringW& name) const
{
    const CGroupInstances* instances = GetGroupInstances(group);
    if (!instances)
        return retNoGroup;
    name = instances->GetCurrentInstanceName();
    return retOK;
}

CIdentityFieldSet::EnRetCode CIdentityFieldSet::SetCurrentInstanceName(const CStringW& group, const CStringW& instance)
{
    CGroupInstances* instances = GetGroupInstances(group);
    if (!instances)
        return retNoGroup;
    return instances->SetCurrentInstanceName(instance);
}

CIdentityFieldSet::EnRetCode CIdentityFieldSet::GetDefaultInstanceName(const CStringW& group, CStringW& name) const
{
    const CGroupInstances* instances = GetGroupInstances(group);
    if (!instances)
        return retNoGroup;
    name = instances->m_sDefaultName;
    return retOK;
}

CIdentityFieldSet::EnRetCode CIdentityFieldSet::SetDefaultInstanceName(const CStringW& group, const CStringW& name)
{
    CGroupInstances* instances = GetGroupInstances(group);
    if (!instances)
        return retNoGroup;
    if (name.IsEmpty())
        return retEmptyName;
    if (name == instances->m_sDefaultName || instances->m_mapInstances.Lookup(name))
        return retNameInUse;
    instances->m_sDefaultName = name;
    return retOK;
}

void CIdentityFieldSet::AddGroup(EGroupType type, const CStringW& name, const CStringW& name2, const TBitComb& bits)
{
    CGroup group;
    group.m_sName = name;
    group.m_sName2 = name2;
    group.m_Bits = bits;
    switch (type) {
    case groupStandard: {
        CStandardGroup standard;
        static_cast<CGroup&>(standard) = group;
        m_lsStandardGroups.AddTail(standard);
        break;
    }
    case groupCustom:
        m_CustomGroup = group;
        break;
    case groupSummary:
        m_SummaryGroup = group;
        break;
    default:
        ID_REPORT(u"FALSE");
        break;
    }
}

void CIdentityFieldSet::AddStandard(const CStringW& name, const CFieldFormat& format, const TBitComb& bits)
{
    if (bits.IsNull())
        ID_REPORT(u"!bits.IsNull()");
    const CStringW key = u"<" + bits.ToString() + u">" + name;
    CIdentityField* field = nullptr;
    if (!LookupStandard(key, field)) {
        ZOT::CZotAutoPtr<CIdentityField> created(new CIdentityField);
        field = created;
        // A field defined before any group belongs to none.
        if (!m_lsStandardGroups.IsEmpty())
            field->m_sGroupName = m_lsStandardGroups.GetTail().m_sName;
        field->m_Format = format;
        field->m_nFieldIndex = m_nNextFieldIndex++;
        m_lsIndexedOnly.AddTail(created);
        m_mapStandard.SetAt(key, field);
        return;
    }
    CFieldFormat& own = field->m_Format;
    if (own.m_lsEntries.IsEmpty()) {
        own.m_lsEntries = format.m_lsEntries;
        own.m_sFormula = format.m_sFormula;
    }
    if (own.m_sAltName.IsEmpty())
        own.m_sAltName = format.m_sAltName;
    if (own.m_VType == CFieldFormat::valueText && own.m_nLine < 0)
        own.SetType(format);
    if (own.m_lsMatches.IsEmpty())
        own.m_lsMatches = format.m_lsMatches;
    if (field->m_sGroupName.IsEmpty() && !m_lsStandardGroups.IsEmpty())
        field->m_sGroupName = m_lsStandardGroups.GetTail().m_sName;
}

CIdentityField* CIdentityFieldSet::AddCustom(const CStringW& caption, const CStringW& matches, const CStringW& value,
                                             bool multiline)
{
    const size_t index = m_aCustomFields.Add(CIdentityField());
    CIdentityField& field = m_aCustomFields[index];
    if (m_CustomGroup.m_sName.IsEmpty()) {
        field.m_Format.SetCustom(CStringW(), CStringW());
        field.SetFieldValue(CStringW(), CStringW(), false);
        return &field;
    }
    if (multiline) {
        field.m_Format.m_VType = CFieldFormat::valueMultiline;
        field.m_Format.m_nMultiline = -1;
        field.m_Format.m_nBy = -1;
    }
    field.m_Format.SetCustom(caption, matches);
    field.SetFieldValue(CStringW(), value, true);
    return &field;
}

CStringW CIdentityFieldSet::GetCustomFieldValue(size_t index) const
{
    if (index >= m_aCustomFields.GetCount())
        ID_REPORT(u"nIndex >= 0 && nIndex < m_aCustomFields.GetSize()");
    const CIdentityField& field = m_aCustomFields.GetAt(index);
    if (!field.m_Format.m_bIsCustom)
        ID_REPORT(u"field.m_Format.m_bIsCustom");
    if (field.m_Format.IsComputable())
        ID_REPORT(u"!field.m_Format.IsComputable()");
    const CIdentityField::CFieldValue* value = field.GetFieldValue(CStringW());
    return value ? value->m_sValue : CStringW();
}

void QvParseFieldName(const CStringW& full, CStringW& group, CStringW& instance, CStringW& field)
{
    const int first = full.Find(u'#');
    if (first <= 0) {
        field = full;
        return;
    }
    const int second = full.Find(u'#', first + 1);
    if (second < 0) {
        field.Empty();
        return;
    }
    group = full.Left(first);
    instance = full.Mid(first + 1, second - first - 1);
    field = full.Mid(second + 1);
}

// ---- identity ----------------------------------------------------------------------

bool CIdentity::AddOptionYesNo(const CStringW& name)
{
    for (POSITION pos = m_lStaticOptions.GetHeadPosition(); pos;) {
        const COption& option = m_lStaticOptions.GetNext(pos);
        if (option.m_sName == name)
            return option.m_Type == optionYesNo;
    }
    COption option;
    option.m_sName = name;
    option.m_Type = optionYesNo;
    m_lStaticOptions.AddTail(option);
    return true;
}

bool CIdentity::AddOptionSelect(const CStringW& name, bool& added, COption*& option)
{
    added = false;
    for (POSITION pos = m_lStaticOptions.GetHeadPosition(); pos;) {
        COption& existing = m_lStaticOptions.GetNext(pos);
        if (existing.m_sName == name) {
            option = &existing;
            return existing.m_Type == optionSelect;
        }
    }
    COption created;
    created.m_sName = name;
    created.m_Type = optionSelect;
    option = &m_lStaticOptions.GetAt(m_lStaticOptions.AddTail(created));
    added = true;
    return true;
}

CIdentity::CIdentity() { SetOptionValue(QV_OPTION_FORM_FILLING, u"+"); }

CIdentity::CIdentity(const CIdentity& other) { *this = other; }

CIdentity& CIdentity::operator=(const CIdentity& other)
{
    if (this == &other)
        return *this;
    m_mapOptions = other.m_mapOptions;
    m_nCodePage = other.m_nCodePage;
    m_lsCodePages = other.m_lsCodePages;
    m_FieldSet = other.m_FieldSet;
    m_lsFormFillerRules = other.m_lsFormFillerRules;
    m_bEncrypted = other.m_bEncrypted;
    m_nCipherType = other.m_nCipherType;
    m_nKeyScheme = other.m_nKeyScheme;
    m_bCipherChosen = other.m_bCipherChosen;
    m_bInMemory = other.m_bInMemory;
    m_bVerifier = other.m_bVerifier;
    m_bDecryptedOK = other.m_bDecryptedOK;
    m_bNamesParsed = other.m_bNamesParsed;
    m_bValuesParsed = other.m_bValuesParsed;
    m_bLoaded = other.m_bLoaded;
    m_bReadOnly = other.m_bReadOnly;
    m_sPassword = other.m_sPassword;
    m_sHeaderText = other.m_sHeaderText;
    m_sEncryptedText = other.m_sEncryptedText;
    m_sDecryptedText = other.m_sDecryptedText;
    return *this;
}

void CIdentity::ClearID(int n)
{
    if (n < 0)
        return;
    if (n > 0) {
        m_bEncrypted = m_nCipherType = m_nKeyScheme = m_bCipherChosen = m_bInMemory = 0;
        m_bVerifier = m_bDecryptedOK = m_bNamesParsed = m_bValuesParsed = m_bLoaded = 0;
        m_sPassword.Empty();
        m_sHeaderText.Empty();
        m_sEncryptedText.Empty();
        m_sDecryptedText.Empty();
    }
    m_mapOptions.RemoveAll();
    m_nCodePage = 0;
    m_lsCodePages.RemoveAll();
    m_FieldSet.Clear();
    m_lsFormFillerRules.RemoveAll();
    SetOptionValue(QV_OPTION_FORM_FILLING, u"+");
}

void CIdentity::AddOptionValue(const CStringW& name, const CStringW& value) { m_mapOptions.SetAt(name, value); }

void CIdentity::SetOptionValue(const CStringW& name, const CStringW& value) { m_mapOptions.SetAt(name, value); }

CStringW CIdentity::GetOptionValue(const CStringW& name) const
{
    const auto* pair = m_mapOptions.Lookup(name);
    return pair ? pair->m_value : CStringW();
}

CStringW CIdentity::GetCountry() const { return GetOptionValue(QV_OPTION_WORLD_REGIONS); }

void CIdentity::SetCountry(const CStringW& country) { SetOptionValue(QV_OPTION_WORLD_REGIONS, country); }

bool CIdentity::GetForFormFilling() const { return !GetOptionValue(QV_OPTION_FORM_FILLING).IsEmpty(); }

bool CIdentity::SetForFormFilling(bool on)
{
    const bool previous = GetForFormFilling();
    if (previous != on)
        SetOptionValue(QV_OPTION_FORM_FILLING, on ? u"+" : u"");
    return previous;
}

CIdentity::COptionPhonePrefixMode CIdentity::GetPhonePrefixMode() const
{
    const CStringW value = GetOptionValue(QV_OPTION_PHONE_PREFIX);
    if (value == u"1")
        return phonePrefixNational;
    if (value == u"2")
        return phonePrefixCountry;
    return phonePrefixNone;
}

CIdentity::COptionPhonePrefixMode CIdentity::SetPhonePrefixMode(COptionPhonePrefixMode mode)
{
    const COptionPhonePrefixMode previous = GetPhonePrefixMode();
    if (mode != previous) {
        const char16_t* text = mode == phonePrefixNone       ? u"0"
                               : mode == phonePrefixNational ? u"1"
                               : mode == phonePrefixCountry  ? u"2"
                                                             : u"";
        SetOptionValue(QV_OPTION_PHONE_PREFIX, text);
    }
    return previous;
}

CStringW CIdentity::GetPhonePrefixSpecified(int mode)
{
    const char16_t* name = mode == phonePrefixNational  ? u"National Prefix Present"
                           : mode == phonePrefixCountry ? u"Country Code Present"
                                                        : nullptr;
    CIdentityField* field = nullptr;
    if (!name || !m_FieldSet.LookupStandard(name, field) || !field)
        return CStringW();
    return field->GetValue(m_FieldSet, field->GetCurrentInstanceName(m_FieldSet));
}

void CIdentity::AddCodePage(uint32_t codePage, const TBitComb& bits)
{
    CCodePageWithBitComb entry;
    entry.m_nCodePage = codePage;
    entry.m_Bits = bits;
    m_lsCodePages.AddTail(entry);
}

void CIdentity::SetCipherType(int cipher, int scheme)
{
    if (cipher < enCipherType_DES || cipher > enCipherType_RC6)
        ID_REPORT(u"nCipherType >= 0 && nCipherType <= 5");
    if (scheme < enCipherKeyScheme_Single || scheme > enCipherKeyScheme_Dual)
        ID_REPORT(u"nKeyScheme >= 0 && nKeyScheme <= 1");
    m_nCipherType = int16_t(cipher);
    m_nKeyScheme = int16_t(scheme);
    m_bCipherChosen = 1;
}

void CIdentity::SetEncrypted(bool encrypted)
{
    if (m_bEncrypted && !m_bDecryptedOK)
        ID_REPORT(u"!m_bEncrypted || m_bDecryptedOK");
    m_bEncrypted = encrypted ? 1 : 0;
    m_bDecryptedOK = 1;
}

void CIdentity::SetPassword(const CStringW& password)
{
    if (!m_bEncrypted)
        ID_REPORT(u"m_bEncrypted");
    m_sPassword = password;
    QvSimpleGarbleW(m_sPassword);
    if (password.GetLength() >= QV_PASSWORD_CHARS)
        ID_REPORT(u"sPassword.GetLength() < QV_PASSWORD_CHARS");
}

CStringW CIdentity::GetPassword() const
{
    CStringW plain = m_sPassword;
    QvSimpleGarbleW(plain);
    return plain;
}

bool CIdentity::HasFieldNames() const
{
    if (!m_bLoaded)
        return false;
    if (m_bNamesParsed)
        return true;
    return (!m_bEncrypted || m_bDecryptedOK) && m_bValuesParsed && !m_bReadOnly;
}

// ---- rule selection -------------------------------------------------------------------

void CIdentity::LoadRulesFromTemplate(const CIdentity& tmpl, const TBitComb& bits)
{
    m_lsFormFillerRules.RemoveAll();
    for (POSITION pos = tmpl.m_lsAllRules.GetHeadPosition(); pos;) {
        const CFieldNameRules& rules = tmpl.m_lsAllRules.GetNext(pos);
        const TBitComb& key = rules.m_Key.m_Bits;
        if ((BITCOM_SELECTION_MASK & key & bits).IsNull())
            continue;
        if (!(BITCOM_YESNO_MASK & key & ~bits).IsNull())
            continue;
        m_lsFormFillerRules.AddTail(&rules);
    }
}
