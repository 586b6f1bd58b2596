#pragma once
// A window's style sheet, built in code: rules that give property values to
// elements by class name. Built once on the main thread, read afterwards.
//
//   sheet.Prop(24, 12);                 // every element
//   sheet.Class("A").Prop(24, 14);      // elements of class A
//   sheet.Class("B").Class("C").Prop(25, 9);   // one rule for B and C

#include <string>
#include <unordered_map>
#include <vector>

#include "zot-ui-settings.h"
#include "zot-ui-style.h"

/** The class of every element, of a window's topmost element, and the level separator. */
extern const char* const kZotUIClassAll;
extern const char* const kZotUIClassTop;
extern const char* const kZotUIClassLevel;

class CZotUIStyleSheetBase
{
public:
    /** A rule's qualifier: a class above the element. */
    struct CParent
    {
        CStringA m_sName;
        bool m_bDirectParent = false;
        bool m_bAnyAncestor = false;
    };
    /** The rules that apply to a class only below certain parents. */
    struct CChildStyle
    {
        std::vector<CParent> m_Parents;
        std::vector<int> m_Rules;
    };

    CZotUIStyleSheetBase() = default;
    CZotUIStyleSheetBase(const CZotUIStyleSheetBase&) = delete;
    CZotUIStyleSheetBase& operator=(const CZotUIStyleSheetBase&) = delete;

    /** Starts a rule for a class, or adds a class to the rule being started. */
    CZotUIStyleSheetBase& Class(const char* name);
    /** Stores a property in the current rule; before any class the rule is for every element. */
    CZotUIStyleSheetBase& Prop(int id, const CZotUIVariant& value);
    bool IsEmpty() const { return m_aRules.empty(); }
    int GetRuleCount() const { return int(m_aRules.size()); }

    /** Adds to out the properties of every rule that applies to the selector. */
    void GetStyle(const CZotUIStyleSelector& selector, CZotUIStylePropertySet* out) const;
    /** Splits a selector at the level separators; an empty level gets one empty name. */
    static void GetStyle_SeparateSelectorToLevels(const CZotUIStyleSelector& selector,
                                                  std::vector<CZotUIStyleSelector>& levels);
    /** The key of a qualifier list: names joined by 0x01, a direct parent's preceded by 0x02. */
    static std::string MakeParentHash(const std::vector<CParent>& parents);

protected:
    void AssignCurrentStyleToClass();
    void EnsureCurrentStyle();

    std::vector<CPtr<CZotUIStylePropertySet>> m_aRules;
    std::unordered_map<std::string, std::vector<int>> m_ClassIndex;
    std::unordered_map<std::string, std::unordered_map<std::string, CChildStyle>> m_ParentIndex;
    int m_nState = 0;
    CStringA m_sCurrentClass;
    std::vector<CParent> m_CurrentParents;

private:
    bool ChildStyleApplies(const CChildStyle& child, const std::vector<CZotUIStyleSelector>& levels,
                           bool& anyAncestor) const;
};

/** A sheet with the fluent setters of its concrete class T; they add to the rule being built. */
template <class T>
class CZotUIStyleSheetT : public CZotUIStyleSheetBase, public CZotUIStyleAllSettingsT<T>
{
public:
    void SetProperty(int id, const CZotUIVariant& value) { CZotUIStyleSheetBase::Prop(id, value); }
    T& Class(const char* name)
    {
        CZotUIStyleSheetBase::Class(name);
        return static_cast<T&>(*this);
    }
    T& Prop(int id, const CZotUIVariant& value)
    {
        CZotUIStyleSheetBase::Prop(id, value);
        return static_cast<T&>(*this);
    }
};

class CZotUIStyleSheet : public CZotUIStyleSheetT<CZotUIStyleSheet>
{
};
