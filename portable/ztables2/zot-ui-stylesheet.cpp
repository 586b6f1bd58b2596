/*
 * Builds a style sheet from chained Class and Prop calls and works out which of its rules apply to
 * an element. Class opens a rule or adds another class to one just opened, Prop fills the newest
 * rule, and m_nState remembers the last step (0 at the start, 1 after Class, 3 after Prop). Rules
 * stay in m_aRules in the order written, and the two indexes map class names to positions in that
 * array. GetStyle splits a selector into levels, gathers the matching positions in two ranks and
 * merges their properties.
 */
#include "zot-ui-stylesheet.h"

#include <algorithm>

const char* const kZotUIClassAll = "\x03__ALL__";
const char* const kZotUIClassTop = "\x03__TOP__";
const char* const kZotUIClassLevel = "\x03.";

namespace {

// The length is passed explicitly, so a name is kept whole even if it holds a zero byte.
std::string Key(const CStringA& name)
{
    return std::string(name.GetString(), size_t(name.GetLength()));
}

bool LevelHolds(const CZotUIStyleSelector& level, const CStringA& name)
{
    for (const CStringA& n : level)
        if (n.Compare(name) == 0)
            return true;
    return false;
}

} // namespace

CZotUIStyleSheetBase& CZotUIStyleSheetBase::Class(const char* name)
{
    if (m_nState > 3) {
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"FALSE", 0);
    } else if (m_nState == 1) {
        // The rule being started serves this class too.
        AssignCurrentStyleToClass();
        m_sCurrentClass.Empty();
        m_CurrentParents.clear();
    } else if (m_nState != 2) {
        // The new rule stays null until its first property, so a class that gets none leaves an
        // entry that GetStyle skips.
        EnsureCurrentStyle();
        m_CurrentParents.clear();
    }
    m_nState = 1;
    m_sCurrentClass = name ? name : "";
    return *this;
}

CZotUIStyleSheetBase& CZotUIStyleSheetBase::Prop(int id, const CZotUIVariant& value)
{
    if (m_nState == 0) {
        m_sCurrentClass = kZotUIClassAll;
        EnsureCurrentStyle();
        m_nState = 1;
    }
    if (m_nState == 1) {
        // A class enters the index when the next call comes. In Class("B").Class("C").Prop(...)
        // the second Class enters B and Prop enters C, both with the same rule number.
        AssignCurrentStyleToClass();
        m_sCurrentClass.Empty();
        m_CurrentParents.clear();
    } else if (m_nState == 2) {
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"FALSE", 0);
    }
    m_nState = 3;
    CPtr<CZotUIStylePropertySet>& rule = m_aRules.back();
    if (!rule)
        rule = new CZotUIStylePropertySet;
    rule->SetProperty(id, value);
    return *this;
}

void CZotUIStyleSheetBase::EnsureCurrentStyle()
{
    m_aRules.emplace_back();
}

void CZotUIStyleSheetBase::AssignCurrentStyleToClass()
{
    if (m_sCurrentClass.IsEmpty() || m_aRules.empty())
        return;
    const int rule = int(m_aRules.size()) - 1;
    if (m_CurrentParents.empty()) {
        m_ClassIndex[Key(m_sCurrentClass)].push_back(rule);
        return;
    }
    // Rules with the same class and the same qualifier list share one record, found by the list's
    // key.
    CChildStyle& child = m_ParentIndex[Key(m_sCurrentClass)][MakeParentHash(m_CurrentParents)];
    if (child.m_Parents.empty())
        child.m_Parents = m_CurrentParents;
    child.m_Rules.push_back(rule);
}

std::string CZotUIStyleSheetBase::MakeParentHash(const std::vector<CParent>& parents)
{
    std::string key;
    for (size_t i = 0; i < parents.size(); ++i) {
        if (i)
            key += '\x01';
        if (parents[i].m_bDirectParent)
            key += '\x02';
        key += Key(parents[i].m_sName);
    }
    return key;
}

void CZotUIStyleSheetBase::GetStyle_SeparateSelectorToLevels(const CZotUIStyleSelector& selector,
                                                             std::vector<CZotUIStyleSelector>& levels)
{
    levels.clear();
    levels.emplace_back();
    for (const CStringA& name : selector) {
        if (name.Compare(kZotUIClassLevel) == 0)
            levels.emplace_back();
        else
            levels.back().push_back(name);
    }
    for (CZotUIStyleSelector& level : levels)
        if (level.empty())
            level.emplace_back();
}

bool CZotUIStyleSheetBase::ChildStyleApplies(const CChildStyle& child, const std::vector<CZotUIStyleSelector>& levels,
                                             bool& anyAncestor) const
{
    // Qualifiers from the last to the first, against the levels above the
    // element's own from the nearest upwards.
    anyAncestor = false;
    int q = int(child.m_Parents.size()) - 1;
    int level = int(levels.size()) - 2;
    bool lastMatched = false;
    while (q >= 0 && level >= 0) {
        const CParent& parent = child.m_Parents[size_t(q)];
        if (parent.m_bAnyAncestor)
            anyAncestor = true;
        // A qualifier that misses lets the search go on one level up, unless it has to be the
        // direct parent. The result tells whether the last level examined matched, so an empty
        // qualifier list does not apply.
        if (parent.m_bAnyAncestor || LevelHolds(levels[size_t(level)], parent.m_sName)) {
            lastMatched = true;
            --q;
        } else {
            lastMatched = false;
            if (parent.m_bDirectParent)
                return false;
        }
        --level;
    }
    return lastMatched;
}

void CZotUIStyleSheetBase::GetStyle(const CZotUIStyleSelector& selector, CZotUIStylePropertySet* out) const
{
    if (!out) {
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"element_style", 0);
        return;
    }
    if (selector.empty() || IsEmpty())
        return;
    std::vector<CZotUIStyleSelector> levels;
    GetStyle_SeparateSelectorToLevels(selector, levels);
    if (levels.empty()) {
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"lsLevels.GetCount() > 0", 0);
        return;
    }

    std::vector<int> lower, upper;
    std::vector<std::string> names;
    names.push_back(kZotUIClassAll);
    for (const CStringA& name : levels.back())
        names.push_back(Key(name));
    // Slot 0 is the class of every element and goes to the lower rank; the element's own classes
    // go to the upper one.
    for (size_t i = 0; i < names.size(); ++i) {
        const auto it = m_ClassIndex.find(names[i]);
        if (it != m_ClassIndex.end()) {
            std::vector<int>& bucket = i == 0 ? lower : upper;
            bucket.insert(bucket.end(), it->second.begin(), it->second.end());
        }
    }
    if (!m_ParentIndex.empty() && levels.size() > 1) {
        for (const std::string& name : names) {
            const auto it = m_ParentIndex.find(name);
            if (it == m_ParentIndex.end())
                continue;
            for (const auto& entry : it->second) {
                bool anyAncestor = false;
                if (!ChildStyleApplies(entry.second, levels, anyAncestor))
                    continue;
                std::vector<int>& bucket = anyAncestor ? lower : upper;
                bucket.insert(bucket.end(), entry.second.m_Rules.begin(), entry.second.m_Rules.end());
            }
        }
    }
    // The lower rank is merged first, so a class rule wins over a rule for every element even when
    // written before it. Within a rank, sorting restores the written order: rule 7 overwrites what
    // rule 4 set. Removing duplicates merges a rule once when two of the element's classes lead to
    // it.
    for (std::vector<int>* bucket : {&lower, &upper}) {
        std::sort(bucket->begin(), bucket->end());
        bucket->erase(std::unique(bucket->begin(), bucket->end()), bucket->end());
        for (const int rule : *bucket) {
            const CZotUIStylePropertySet* set = m_aRules[size_t(rule)];
            if (set)
                out->AddOverwrite(*set);
        }
    }
}
