#include "FFTemplate.h"

#include <map>
#include <utility>

#include "FFBinaryStream.h"
#include "FFRecognition.h"
#include "zot-localize.h"
#include "zot-stream.h"
#include "zot-trace.h"

CIdentity CIdentity::s_TemplateIdentity;
std::atomic<bool> CIdentity::s_bTemplateIdentityLoaded{false};

bool QvLoadStaticOptions(CStringW& error)
{
    return QvLoadOptionsTable(QVB_OPTIONS, QVB_OPTIONS_SIZE, CIdentity::m_lStaticOptions, error);
}

bool QvBitsApply(const TBitComb& element, const TBitComb& required)
{
    return !(element & BITCOM_SELECTION_MASK & required).IsNull() &&
           (element & BITCOM_YESNO_MASK & ~required).IsNull();
}

// ---- loading the template -----------------------------------------------------------------

bool CIdentity::InitIntellect(CStringW& error)
{
    if (s_bTemplateIdentityLoaded.load(std::memory_order_acquire))
        return true;
    CAutoLockT<CZotCriticalSection> lock(g_csAccessToStaticFillerData);
    if (!s_bTemplateIdentityLoaded.load(std::memory_order_relaxed)) {
        if (!s_TemplateIdentity.LoadTemplateFromResources(error)) {
            ZotAssertFailedLine(__FILE__, __LINE__, 0, u"LoadTemplateFromResources", 0);
            return false;
        }
        s_bTemplateIdentityLoaded.store(true, std::memory_order_release);
    }
    return true;
}

namespace {

bool LoadTable(CIdentity& identity, const uint8_t* bytes, size_t size, bool rules, CStringW& error)
{
    CZotMemoryStream stream;
    stream.OpenMemToRead(bytes, size);
    CQvInputBinaryStream in(stream);
    return rules ? identity.LoadRules(in, error) : identity.LoadFields(in, error);
}

} // namespace

bool CIdentity::LoadTemplateFromResources(CStringW& error)
{
    if (m_lStaticOptions.IsEmpty())
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"!m_lStaticOptions.IsEmpty()", 0);
    // A load that failed half-way is retried by the next request: start from
    // an empty template so that code pages and fields are not taken twice.
    ClearID(0);
    if (!LoadTable(*this, QVB_FIELDS, QVB_FIELDS_SIZE, false, error)) {
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"LoadFields", 0);
        return false;
    }
    if (!LoadTable(*this, QVB_RULES, QVB_RULES_SIZE, true, error)) {
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"LoadRules", 0);
        return false;
    }
    return true;
}

// ---- option bits ------------------------------------------------------------------------

TBitComb CIdentity::GetRequiredBits(bool allRegions) const
{
    TBitComb bits;
    int selectionBit = 0;
    int yesNoBit = BITS_SELECTION;
    for (POSITION pos = m_lStaticOptions.GetHeadPosition(); pos;) {
        const COption& option = m_lStaticOptions.GetNext(pos);
        const CStringW value = GetOptionValue(option.m_sName);
        if (option.m_Type == optionYesNo) {
            if (!value.IsEmpty())
                bits.SetBit(yesNoBit);
            ++yesNoBit;
            continue;
        }
        if (option.m_Type != optionSelect)
            ZotAssertFailedLine(__FILE__, __LINE__, 0, u"option.m_Type == optionSelect", option.m_Type);
        const bool all = allRegions && option.m_sName == QV_OPTION_WORLD_REGIONS;
        for (POSITION v = option.m_lsVariants.GetHeadPosition(); v;) {
            const COptionVariant& variant = option.m_lsVariants.GetNext(v);
            if (all || variant.m_sName == value)
                bits.SetBit(selectionBit);
            ++selectionBit;
        }
    }
    if ((bits & BITCOM_SELECTION_MASK).IsNull())
        bits.SetBit(0);
    return bits;
}

// ---- building an identity from the template ----------------------------------------------

bool CIdentity::InitIdentityStruct(CStringW& error)
{
    if (!InitIntellect(error))
        return false;
    LoadFieldsFromTemplate(s_TemplateIdentity, GetRequiredBits(false));
    return true;
}

void CIdentity::LoadFieldsFromTemplate(const CIdentity& tmpl, const TBitComb& bits)
{
    bool codePageSet = false;
    for (POSITION pos = tmpl.m_lsCodePages.GetHeadPosition(); pos;) {
        const CCodePageWithBitComb& codePage = tmpl.m_lsCodePages.GetNext(pos);
        if (!QvBitsApply(codePage.m_Bits, bits))
            continue;
        if (codePageSet)
            ZotAssertFailedLine(__FILE__, __LINE__, 0, u"!bCodePageSet", int(codePage.m_nCodePage));
        m_nCodePage = codePage.m_nCodePage;
        codePageSet = true;
    }
    m_FieldSet.LoadFromTemplate(tmpl.m_FieldSet, bits);
}

namespace {

/** Completes the kept one of two template fields of one name from the other. */
void MergeInto(CIdentityField& kept, const CIdentityField& other)
{
    CFieldFormat& format = kept.m_Format;
    const CFieldFormat& from = other.m_Format;
    if (format.m_lsEntries.IsEmpty())
        format.m_lsEntries = from.m_lsEntries;
    if (format.m_sAltName.IsEmpty())
        format.m_sAltName = from.m_sAltName;
    if (format.m_VType == CFieldFormat::valueText && format.m_nLine < 0)
        format.SetType(from);
    if (format.m_lsMatches.IsEmpty())
        format.m_lsMatches = from.m_lsMatches;
}

} // namespace

void CIdentityFieldSet::LoadFromTemplate(const CIdentityFieldSet& tmpl, const TBitComb& bits)
{
    Clear();
    // Field index -> (name, position in the field list). Walked in index
    // order below, which gives the fields' order inside their groups.
    std::map<int32_t, std::pair<CStringW, POSITION>> byIndex;

    for (POSITION t = tmpl.m_lsStandardFields.GetHeadPosition(); t;) {
        const CIdentityField& source = tmpl.m_lsStandardFields.GetNext(t);
        if (!QvBitsApply(source.m_Bits, bits))
            continue;
        POSITION pos = m_lsStandardFields.AddTail(source);
        CIdentityField& copy = m_lsStandardFields.GetAt(pos);
        CIdentityField* existing = nullptr;
        if (LookupStandard(copy.m_sName, existing)) {
            if (existing->m_nFieldIndex == copy.m_nFieldIndex)
                ZotAssertFailedLine(__FILE__, __LINE__, 0, u"pField->m_nFieldIndex != field.m_nFieldIndex",
                                    copy.m_nFieldIndex);
            if (existing->m_nFieldIndex <= copy.m_nFieldIndex) {
                MergeInto(*existing, copy);
                m_lsStandardFields.RemoveAt(pos);
                continue;
            }
            MergeInto(copy, *existing);
            auto old = byIndex.find(existing->m_nFieldIndex);
            if (old != byIndex.end()) {
                m_lsStandardFields.RemoveAt(old->second.second);
                byIndex.erase(old);
            }
        }
        m_mapStandard[copy.m_sName] = &copy;
        byIndex[copy.m_nFieldIndex] = std::make_pair(copy.m_sName, pos);
    }

    for (POSITION g = tmpl.m_lsStandardGroups.GetHeadPosition(); g;) {
        const CStandardGroup& source = tmpl.m_lsStandardGroups.GetNext(g);
        if (!QvBitsApply(source.m_Bits, bits))
            continue;
        CStandardGroup group;
        static_cast<CGroup&>(group) = source;
        m_lsStandardGroups.AddTail(group);
        if (!source.m_sName.IsEmpty() && !GetGroupInstances(source.m_sName))
            m_mapGroupInstances[source.m_sName];
    }

    for (const auto& entry : byIndex) {
        CIdentityField* field = nullptr;
        if (!LookupStandard(entry.second.first, field))
            continue;
        CStandardGroup* owner = nullptr;
        for (POSITION g = m_lsStandardGroups.GetHeadPosition(); g;) {
            CStandardGroup& group = m_lsStandardGroups.GetNext(g);
            if (group.m_sName == field->m_sGroupName)
                owner = &group;
        }
        if (owner)
            owner->m_lsFields.AddTail(field->m_sName);
    }

    if (QvBitsApply(tmpl.m_SummaryGroup.m_Bits, bits))
        m_SummaryGroup = tmpl.m_SummaryGroup;
    if (QvBitsApply(tmpl.m_CustomGroup.m_Bits, bits))
        m_CustomGroup = tmpl.m_CustomGroup;
}

// ---- custom captions ----------------------------------------------------------------------

bool CIdentity::CustomHasNoConflicts(const CMatchStringData& caption, CStringW& conflicts)
{
    conflicts.Empty();
    if (m_lsFormFillerRules.IsEmpty())
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"!m_lsFormFillerRules.IsEmpty()", 0);
    // A caption without words would match every rule and so conflict with
    // every filled field; it names nothing, so it conflicts with nothing.
    if (caption.m_sCompact.IsEmpty())
        return true;
    CQVList<CStringW> strings;
    strings.AddTail(caption.m_Title.m_sWords);
    const CFieldRule captionRule(strings, caption.m_bExact ? CFieldRule::precisionExact
                                                           : CFieldRule::precisionSubstring);
    int added = 0;
    for (POSITION pos = m_lsFormFillerRules.GetHeadPosition(); pos;) {
        const CFieldNameRules* set = m_lsFormFillerRules.GetNext(pos);
        CIdentityField* field = nullptr;
        if (!set || !m_FieldSet.LookupStandard(set->m_Key.m_sFieldName, field))
            continue;
        if (field->GetValue(m_FieldSet, field->GetCurrentInstanceName(m_FieldSet)).IsEmpty())
            continue;
        bool hit = false;
        for (POSITION r = set->m_lsRules.GetHeadPosition(); r && !hit;) {
            const CQVList<CMatchStringData>& reduced = set->m_lsRules.GetNext(r).GetSubstringsReduced();
            // The rule's strings are compared as page-field names are: by
            // their words run together, in the pass for visible captions.
            for (POSITION s = reduced.GetHeadPosition(); s && !hit;)
                hit = CStringMatch(captionRule, reduced.GetNext(s), true, false).m_bMatched != 0;
        }
        if (!hit)
            continue;
        CStringW name = field->m_sName;
        if (name.GetLength() > 2)
            name = QvStringIdToLocalized(CStringW(), CStringW(), name);
        if (!conflicts.IsEmpty())
            conflicts += u", ";
        conflicts += name;
        if (++added == 5) {
            conflicts += u"...";
            break;
        }
    }
    return added == 0;
}

// ---- localisation -------------------------------------------------------------------------

CStringW QvStringIdToLocalizedCallback(const CStringW& /*id*/, const CStringW& category, const CStringW& defaultText,
                                       bool* found)
{
    if (found)
        *found = false;
    CStringW key = u"RI_";
    if (!category.IsEmpty()) {
        key += category;
        key += u"_";
    }
    key += defaultText;
    key.Replace(u' ', u'_');
    CStringW text;
    if (!CLocalizedString::StringIdToLocalized(key, text))
        return defaultText;
    if (found)
        *found = true;
    return text;
}
