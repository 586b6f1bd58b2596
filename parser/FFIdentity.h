#pragma once
// The identity model: an identity (personal data filled into web forms) or
// a contact, its option values and protection state, its field set of
// standard fields in groups with named group instances and custom fields,
// one field with a value per group instance, and a field's value format
// (one line, several lines, select options, a sectional layout such as a
// phone number laid out in character slots, or a formula that computes the
// value from other fields).
//
// Which fields and groups an identity has comes from one process-wide
// template identity, whose elements carry option bits (TBitComb); an
// identity takes the elements whose bits fit its own options. The template
// also owns the field-recognition rules (CFieldNameRules); identities only
// point at them, so the template outlives every identity.
//
// Threads: an identity belongs to one thread at a time (its owner locks it).
// Computed field values, the lazily reduced rules and the template's loading
// are guarded by g_csAccessToStaticFillerData, a recursive lock.

#include <atomic>
#include <cstdint>
#include <memory>

#include "Encryption.h"
#include "FFMatchString.h"
#include "zot-list.h"
#include "zot-lock.h"
#include "zot-map.h"
#include "zot-ptr.h"
#include "zot-string.h"

template <typename E, class ETraits = ZOT::CElementTraits<E>>
using CQVList = ZOT::CZotList<E, ETraits>;

class CIdentity;
class CIdentityField;
class CIdentityFieldSet;
class CInputFieldInfo;
class CQvInputBinaryStream;
class CQVParserOptionStack;
class CQVParserBuffer;
class CDataOutput;
class CZotStringWriter;

// ---- option bits -------------------------------------------------------------------

/**
 * A set of 128 identity option bits in four 32-bit words; bit n is bit n % 32
 * of word n / 32. Bits 0..119 are selection bits (one per variant of a select
 * option), bits 120..127 yes/no bits (one per yes/no option).
 */
class TBitComb
{
public:
    enum { eBC_SIZE_DW = 4 };

    constexpr TBitComb() noexcept : m_dw{0, 0, 0, 0} {}
    /** Most significant word first: w3, w2, w1, w0. */
    constexpr TBitComb(uint32_t w3, uint32_t w2, uint32_t w1, uint32_t w0) noexcept : m_dw{w0, w1, w2, w3} {}

    void Clear() noexcept { m_dw[0] = m_dw[1] = m_dw[2] = m_dw[3] = 0; }
    /** Bit positions outside 0..127 are reported and change nothing. */
    void SetBit(int nBitPos);
    void ClearBit(int nBitPos);
    bool TestBit(int nBitPos) const;
    constexpr bool IsNull() const noexcept { return (m_dw[0] | m_dw[1] | m_dw[2] | m_dw[3]) == 0; }
    /** True when the two sets share a bit. */
    constexpr bool TestMask(const TBitComb& mask) const noexcept { return !(*this & mask).IsNull(); }
    /** "%8x%8x%8x%8x" of w3, w2, w1, w0 (blank-padded lower-case hex). */
    CStringW ToString() const;

    constexpr TBitComb operator&(const TBitComb& o) const noexcept
    {
        return TBitComb(m_dw[3] & o.m_dw[3], m_dw[2] & o.m_dw[2], m_dw[1] & o.m_dw[1], m_dw[0] & o.m_dw[0]);
    }
    constexpr TBitComb operator|(const TBitComb& o) const noexcept
    {
        return TBitComb(m_dw[3] | o.m_dw[3], m_dw[2] | o.m_dw[2], m_dw[1] | o.m_dw[1], m_dw[0] | o.m_dw[0]);
    }
    constexpr TBitComb operator~() const noexcept { return TBitComb(~m_dw[3], ~m_dw[2], ~m_dw[1], ~m_dw[0]); }
    constexpr bool operator==(const TBitComb& o) const noexcept
    {
        return m_dw[0] == o.m_dw[0] && m_dw[1] == o.m_dw[1] && m_dw[2] == o.m_dw[2] && m_dw[3] == o.m_dw[3];
    }

    /** w0..w3, least significant word first (the stored order). */
    uint32_t m_dw[eBC_SIZE_DW];
};

inline constexpr int BITS_SELECTION = 120;
inline constexpr int BITS_YESNO = 8;
/** Constants, so that they hold before any static initialiser runs. */
inline constexpr TBitComb BITCOM_YESNO_MASK(0xFF000000u, 0, 0, 0);
inline constexpr TBitComb BITCOM_SELECTION_MASK = ~BITCOM_YESNO_MASK;

/** Guards the template identity's loading, the rules' lazy reduction and the
 *  cached computed field values. Recursive. Defined in FFIdentity.cpp. */
extern CZotCriticalSection g_csAccessToStaticFillerData;

// ---- string-id callback ------------------------------------------------------------
// The callback slot and its two functions are defined in FFIdentity.cpp; the
// callback that looks texts up in the localised string table is installed
// by the application at start-up.

/** Turns (identifier, category, default text) into the text to show; sets
 *  *found (when given) to whether a translation was found. */
using QvStringIdToLocalizedCB = CStringW (*)(const CStringW& id, const CStringW& category,
                                             const CStringW& defaultText, bool* found);
/** Installs the callback (replacing any earlier one); null removes it. */
void QvSetStringIdToLocalizedCB(QvStringIdToLocalizedCB callback);
/** Calls the installed callback; without one sets *found to false and
 *  returns the default text. */
CStringW QvStringIdToLocalized(const CStringW& id, const CStringW& category, const CStringW& defaultText,
                               bool* found = nullptr);

// ---- recognition rules -------------------------------------------------------------

/** One recognition rule: every one of its strings must be found in a
 *  caption. The normalised (reduced) strings are computed on first use. */
class CFieldRule
{
public:
    enum CPrecision : int32_t {
        precisionSubstring = 0, // whole words anywhere in the caption
        precisionExact = 1,     // the whole caption
    };

    CFieldRule() = default;
    CFieldRule(const CQVList<CStringW>& substrings, int32_t precision);
    /** Copies the reduction only when the source has computed it. */
    CFieldRule(const CFieldRule& other);
    CFieldRule& operator=(const CFieldRule& other);
    virtual ~CFieldRule() = default;

    /** The reduced strings (one per rule string with words, in order). */
    const CQVList<CMatchStringData>& GetSubstringsReduced() const;
    /** The largest word count of the reduced strings, 0 when none. */
    int32_t GetWordsCount() const;
    /** Builds the reduced strings; called once, under the lock. */
    void ComputeReduction() const;

    int32_t m_Precision = precisionSubstring;
    CQVList<CStringW> m_lsSubstrings;
    /** Set only after m_lsReduced and m_nWordsCount are complete; tested
     *  without the lock. A loader storing a computed reduction sets it last. */
    mutable std::atomic<bool> m_bReductionComputed{false};
    mutable CQVList<CMatchStringData> m_lsReduced;
    mutable int32_t m_nWordsCount = 0;

private:
    void EnsureReduction() const;
};

/** The recognition rules of one identity field: any rule may match. */
class CFieldNameRules
{
public:
    class CFieldKey
    {
    public:
        CStringW m_sFieldName;
        TBitComb m_Bits;
    };

    CFieldNameRules() = default;
    CFieldNameRules(const CStringW& fieldName, int32_t ruleNumber) : m_nRuleNumber(ruleNumber)
    {
        m_Key.m_sFieldName = fieldName;
    }

    CFieldKey m_Key;
    int32_t m_nRuleNumber = 0;
    int8_t m_bByOptions = 0;
    CQVList<CFieldRule> m_lsRules;
};

// ---- value format ------------------------------------------------------------------

/** What kind of value a field holds and how it is laid out and recognised. */
class CFieldFormat
{
public:
    enum EnValueType : int32_t {
        valueText = 0,
        valueSelect = 1,
        valueMultiline = 2,
        valueSectional = 3,
    };

    /** One select option: its value and further texts that recognise it. */
    class CSelOption
    {
    public:
        CStringW m_sValue;
        CQVList<CStringW> m_lsTexts;
    };

    /** One section of a sectional layout: literal text or character slots. */
    class CSection
    {
    public:
        enum : int32_t { sectionLiteral = 0, sectionSlots = 1 };
        int32_t m_nKind = sectionLiteral;
        CStringW m_sText;
        int32_t m_nCount = 0;
    };

    /** A layout made of literal texts and runs of character slots. */
    class CSectionalFormat
    {
    public:
        /**
         * Compiles a layout: "@" runs and "@(n)" (n 1..1000) give slots,
         * "\\" and "\@" give literal characters, other text is literal.
         * @return false for a bad slot count or a bad backslash (the sections
         *         built so far stay)
         */
        bool Init(const CStringW& text);
        /** Lays value out in the sections (see FormatValue). */
        CStringW FormatValueTry(const CStringW& value, bool withLiterals, bool stopAtBar) const;
        bool HasBarLiteral() const;

        CQVList<CSection> m_lsSections;
    };

    /** One part of a partitioning of a sectional value. */
    class CPart
    {
    public:
        int32_t m_nKind = 0; // 0: a value part
        int32_t m_nLength = 0;
        CStringW m_sText;
        int32_t m_nNumber = 0; // read by the form filler only
    };

    /** The layout, then alternative partitionings of the value. */
    class CSectionSpec : public CSectionalFormat
    {
    public:
        CQVList<CQVList<CPart>> m_lsPartitionings;
    };

    /** One compiled formula entry: literal text or a field reference. */
    class CEntry
    {
    public:
        enum : int32_t { entryLiteral = 0, entryField = 1 };
        CEntry() = default;
        CEntry(int32_t kind, const CStringW& text, int32_t selector) : m_nKind(kind), m_sText(text), m_nSelector(selector)
        {
        }
        virtual ~CEntry() = default;

        int32_t m_nKind = entryLiteral;
        CStringW m_sText;
        /** -1 for the whole value; else the piece to take (see SetFormula). */
        int32_t m_nSelector = -1;
    };

    CFieldFormat() = default;
    CFieldFormat(const CFieldFormat& other) { *this = other; }
    /** Alternative name, type (SetType), computation entries, match strings. */
    CFieldFormat& operator=(const CFieldFormat& other);
    virtual ~CFieldFormat() = default;

    void Clear();
    /** Copies value type, custom flag, sizes, select options, sectional
     *  layout with partitionings and caption; the three flags are or-ed. */
    void SetType(const CFieldFormat& other);
    /** Makes this a custom field's format with that caption and match strings. */
    void SetCustom(const CStringW& caption, const CStringW& matches);
    /** Replaces the main match string (m_Caption: a custom field's name
     *  and matching data); reported for a format that is not custom.
     *  Defined in FFIdentityEditing.cpp. */
    void SetMainMatchString(const CMatchStringData& match);
    /** Replaces the match strings by the pieces of text between "," and ";". */
    void SetMatchesString(const CStringW& text);
    /** Appends a match string unless it normalises to no words. */
    void AddMatch(const CStringW& text);
    /** The text forms of the match strings joined by "; ". */
    CStringW GetMatchesString() const;
    /** True when the alternative name (or fieldName) has two or more
     *  characters and its first or second is ":" or ";". */
    bool IsInfoField(const CStringW& fieldName) const;
    /** Compiles a formula into computation entries and keeps its text. */
    void SetFormula(const CStringW& text);
    /** The formula as written (empty when the format has none, or came from
     *  the binary template, which keeps only the compiled entries). */
    const CStringW& GetFormula() const { return m_sFormula; }
    bool IsComputable() const { return !m_lsEntries.IsEmpty(); }
    /** The value laid out in the sectional layout, shortened to fit 40
     *  characters when it can be; the page field is not used. */
    CStringW FormatValue(const CStringW& value, const CInputFieldInfo* pageField = nullptr) const;
    /**
     * Whether a page field can take a value of this format: its kind against
     * the text-only, select-only and number-only flags, and for the date
     * selects of fieldName ("Date Of Birth", "Card Expires") an option count
     * that fits the format's months or days. Defined in FFRecognition.cpp.
     */
    bool Satisfies(CInputFieldInfo& pageField, const CStringW& fieldName) const;
    /**
     * The partitioning of a sectional value for pageFields page fields: the
     * largest one of 1 to pageFields parts, the earlier of equal sizes.
     * @return null when none fits (and, reported, for a format that is not
     *         sectional)
     */
    const CQVList<CPart>* GetBestPartitioning(int pageFields) const;

    int32_t m_VType = valueText;
    int8_t m_bIsCustom = 0;
    CStringW m_sAltName;
    CQVList<CMatchStringData> m_lsMatches;
    int32_t m_nLine = -1;
    int32_t m_nMultiline = -1;
    int32_t m_nBy = -1;
    CQVList<CSelOption> m_lsSelOptions;
    CSectionSpec m_SectionSpec;
    CMatchStringData m_Caption;
    int8_t m_bTextOnly = 0;
    int8_t m_bSelectOnly = 0;
    int8_t m_bNumberOnly = 0;
    CQVList<CEntry> m_lsEntries;
    /** The text the entries were compiled from; the form filler reads it to
     *  tell phone fields that take the identity's phone prefix ("#..."). */
    CStringW m_sFormula;
};

// ---- one field ---------------------------------------------------------------------

/** One identity field with a value for every instance of its group. */
class CIdentityField
{
public:
    // Its containers hold only heap pointers, never pointers into the field.
    using ZotRelocatable = std::true_type;

    class CFieldValue
    {
    public:
        int8_t m_bSet = 0;
        int8_t m_bEmpty = 0;
        CStringW m_sValue;
        /** The select option whose value equals m_sValue; null when none. */
        const CFieldFormat::CSelOption* m_pSelOption = nullptr;
    };

    CIdentityField() = default;
    /** Copies name, bits, group, index and format, and the plain values
     *  that were set (a computed field copies no values). */
    CIdentityField(const CIdentityField& other);
    CIdentityField& operator=(const CIdentityField& other);
    virtual ~CIdentityField() = default;

    void Clear();
    void ClearValues();
    bool IsComputed() const { return m_Format.IsComputable(); }

    /**
     * The value for an instance; a computed field computes it first when it
     * has none cached (under g_csAccessToStaticFillerData).
     * @param computed set to whether the field is computed (when given)
     * @param empty    set to the value's empty flag (when given); 1 when
     *                 the instance has no value
     */
    CStringW GetValue(const CIdentityFieldSet& fieldSet, const CStringW& instance, signed char* computed = nullptr,
                      signed char* empty = nullptr, const CInputFieldInfo* pageField = nullptr);
    /** Stores a typed value (decoded from the script form when fromScript);
     *  leading white space is removed. Ignored for a computed field. */
    void SetFieldValue(const CStringW& instance, const CStringW& value, bool fromScript);
    /** Stores a value as given, with its empty flag. */
    void SetComputedFieldValue(const CStringW& instance, const CStringW& value, bool empty);
    /** Computes and stores a computed field's value for an instance. */
    void ComputeValue(const CIdentityFieldSet& fieldSet, const CStringW& instance);
    /** The record of an instance, or null. */
    const CFieldValue* GetFieldValue(const CStringW& instance) const;
    /** The select option chosen for an instance; null when the instance has
     *  no value or its value is no option. */
    const CFieldFormat::CSelOption* GetSelectedOption(const CStringW& instance) const;
    /** The current instance of the field's group; empty for a custom field
     *  and (reported) for an unknown group. */
    CStringW GetCurrentInstanceName(const CIdentityFieldSet& fieldSet) const;

    // Editing (defined in FFIdentityEditing.cpp).
    /**
     * Whether the field has nothing for an instance: a plain field has no
     * value or an empty one; a computed field is empty when every field its
     * formula refers to is (unknown names count as empty, and so does a
     * reference back into a formula being tested, so a cycle ends).
     */
    bool IsNonComputableEmpty(const CIdentityFieldSet& fieldSet, const CStringW& instance) const;
    /** Marks every cached value of a computed field stale; other fields
     *  are left alone. */
    void ClearComputed();
    /** Removes the value of one instance; nothing when there is none. */
    void DeleteFieldValue(const CStringW& instance);

    /** The script form of a value in identity files: line breaks as "\n",
     *  '"' doubled, "$", "%" and "\" doubled. */
    static CStringW GetValueScriptRepresentation(const CStringW& value);
    /** Undoes the script form ("\n" becomes CR LF). */
    static CStringW GetPresentValueFromScript(const CStringW& script);

    CStringW m_sName;
    TBitComb m_Bits;
    CFieldFormat m_Format;
    ZOT::CZotMap<CStringW, std::unique_ptr<CFieldValue>> m_Values;
    CStringW m_sGroupName;
    uint8_t m_nFlags = 0;
    int32_t m_nFieldIndex = 0;
};

// ---- field set ---------------------------------------------------------------------

/** The fields of an identity: standard fields in groups, named instances of
 *  each group, custom fields and the custom and summary groups. */
class CIdentityFieldSet
{
public:
    enum EnRetCode : int {
        retOK = 0,
        retNoGroup = 1,
        retNoInstance = 2,
        retNameInUse = 3,
        retSingleInstance = 4,
        retEmptyName = 5,
    };
    /** What ReplaceGroupInstanceFieldValues does with the values of an
     *  instance; clearing is deleting. */
    enum EReplaceGroupInstanceFieldValues : int {
        replaceMove = 0,
        replaceCopy = 1,
        replaceDelete = 2,
        replaceClear = 3,
    };
    enum EGroupType : int {
        groupStandard = 0,
        groupCustom = 1,
        groupSummary = 2,
    };

    class CGroup
    {
    public:
        CStringW m_sName;
        CStringW m_sName2;
        TBitComb m_Bits;
    };

    class CStandardGroup : public CGroup
    {
    public:
        CQVList<CStringW> m_lsFields;
    };

    /** The named instances of one group; exactly one is current. The
     *  unnamed instance (empty name) is the default one, shown under the
     *  default instance name. */
    class CGroupInstances
    {
    public:
        CGroupInstances();
        virtual ~CGroupInstances() = default;

        /** The current instance; empty (reported) when none is current. */
        CStringW GetCurrentInstanceName() const;
        EnRetCode SetCurrentInstanceName(const CStringW& name);
        /** All instance names sorted for display, the unnamed one as "". */
        void GetInstancesList(ZOT::CZotArray<CStringW>& names) const;

        // Editing (defined in FFIdentityEditing.cpp). The unnamed instance
        // always exists, so the empty name is always taken.
        /** The map holds the name, or it is the default name. */
        bool HasInstance(const CStringW& name) const;
        /** Adds a name, not current; retNameInUse when HasInstance. */
        EnRetCode AddInstance(const CStringW& name);
        /**
         * Removes an instance. Deleting the unnamed instance keeps the unnamed
         * slot: it takes over its neighbour in the instance list (the next
         * one, or the one before the last), whose name becomes the default
         * name and whose entry goes; deleting the current instance makes the
         * neighbour current.
         * @param deletedKey set to the map key removed (the neighbour's name
         *                   when the unnamed instance was deleted)
         * @return retSingleInstance for a group of one instance, retNoInstance
         *         for an unknown name
         */
        EnRetCode DeleteInstance(const CStringW& name, CStringW& deletedKey);
        /** Renames an instance keeping its current flag; renaming the unnamed
         *  instance changes only the default name. retNoInstance for an
         *  unknown old name, retNameInUse when the new name is taken. */
        EnRetCode RenameInstance(const CStringW& oldName, const CStringW& newName);

        ZOT::CZotMap<CStringW, signed char> m_mapInstances;
        CStringW m_sDefaultName;
    };

    CIdentityFieldSet() = default;
    CIdentityFieldSet(const CIdentityFieldSet& other) { *this = other; }
    CIdentityFieldSet& operator=(const CIdentityFieldSet& other);
    virtual ~CIdentityFieldSet() = default;

    void Clear();

    bool LookupStandard(const CStringW& name, CIdentityField*& field) const;
    CGroupInstances* GetGroupInstances(const CStringW& group);
    const CGroupInstances* GetGroupInstances(const CStringW& group) const;
    EnRetCode GetCurrentInstanceName(const CStringW& group, CStringW& name) const;
    EnRetCode SetCurrentInstanceName(const CStringW& group, const CStringW& instance);
    EnRetCode GetDefaultInstanceName(const CStringW& group, CStringW& name) const;
    EnRetCode SetDefaultInstanceName(const CStringW& group, const CStringW& name);

    // Instance editing (defined in FFIdentityEditing.cpp). Each returns
    // retNoGroup for a group without instances and changes nothing on an
    // error, except that ReplaceGroupInstanceFieldValues works field by field.
    EnRetCode AddGroupInstance(const CStringW& group, const CStringW& name);
    /** Deletes an instance with its values; deleting the unnamed instance
     *  moves its neighbour's values into it (see DeleteInstance). */
    EnRetCode DeleteGroupInstance(const CStringW& group, const CStringW& name);
    /** Renames an instance and moves its values to the new name. */
    EnRetCode RenameGroupInstance(const CStringW& group, const CStringW& oldName, const CStringW& newName);
    /** Adds newName and copies every value of source to it; a taken name
     *  adds and copies nothing. */
    EnRetCode CloneGroupInstance(const CStringW& group, const CStringW& source, const CStringW& newName);
    /** Deletes every value of one instance of the group. */
    bool ClearGroupInstanceFieldValues(const CStringW& group, const CStringW& name);
    /**
     * For every field of the group: move and copy set the value of from as
     * the value of to (a computed field is only marked for recomputation);
     * move, delete and clear then delete the value of from.
     * @return whether the group is a standard group
     */
    bool ReplaceGroupInstanceFieldValues(const CStringW& group, const CStringW& from, const CStringW& to,
                                         EReplaceGroupInstanceFieldValues mode);
    /** Sets slice[group] to the current instance of every standard group
     *  that has instances; other entries of slice stay. */
    void GetGroupSlice(ZOT::CZotMap<CStringW, CStringW>& slice) const;
    /** Appends an unlisted select value, stored as field name, the marker
     *  "_-UserDef-_" and the value; duplicates are kept. */
    void AddUnlistedValue(const CStringW& entry);
    /** Removes the first entry equal to entry (case-sensitive). */
    void DeleteUnlistedValue(const CStringW& entry);
    /** Removes the custom fields whose name (main match string) is empty,
     *  keeping the order of the others; true when any was removed. */
    bool DeleteAllNamelessCustom();

    void AddGroup(EGroupType type, const CStringW& name, const CStringW& name2, const TBitComb& bits);
    /** Defines a template field from description text, indexed under
     *  "<bits>name"; an existing key is completed from format. */
    void AddStandard(const CStringW& name, const CFieldFormat& format, const TBitComb& bits);
    /** Appends a custom field; returns the stored element (valid until the
     *  next custom field is added). */
    CIdentityField* AddCustom(const CStringW& caption, const CStringW& matches, const CStringW& value, bool multiline);
    /** The unnamed instance's value of custom field index (must be valid). */
    CStringW GetCustomFieldValue(size_t index) const;

    /** Builds this set from the template's fields and groups that apply under
     *  bits. Defined with the template loader. */
    void LoadFromTemplate(const CIdentityFieldSet& tmpl, const TBitComb& bits);
    /** Stores one value line of an identity text. Defined with the identity
     *  file reader. */
    void AddStandardFieldValue(const CStringW& fullName, const CStringW& value);

    ZOT::CZotMap<CStringW, CIdentityField*> m_mapStandard;
    ZOT::CZotArray<CIdentityField> m_aCustomFields;
    CQVList<CStandardGroup> m_lsStandardGroups;
    ZOT::CZotMap<CStringW, CGroupInstances> m_mapGroupInstances;
    CGroup m_CustomGroup;
    CGroup m_SummaryGroup;
    CQVList<CStringW> m_lsUserDefNames;
    CQVList<CIdentityField> m_lsStandardFields;
    int32_t m_nNextFieldIndex = 0;
    /** Owner of the fields that AddStandard only indexes. */
    ZOT::CAutoPtrList<CIdentityField> m_lsIndexedOnly;
};

/** Splits "Group#Instance#Field". A name without "#" (or beginning with
 *  one) is the whole field name and leaves group and instance alone; a name
 *  with a single "#" gives an empty field name. */
void QvParseFieldName(const CStringW& full, CStringW& group, CStringW& instance, CStringW& field);

/** Whether a group instance name holds only letters, digits, "-", "_" and
 *  white space; the empty name is correct. "#" would split the stored
 *  "Group#Instance#Field" names. Defined in FFIdentityEditing.cpp. */
bool QvIsInstanceNameCorrect(const CStringW& name);

// ---- identity ----------------------------------------------------------------------

/** A code page and the option bits under which it applies. */
class CCodePageWithBitComb
{
public:
    uint32_t m_nCodePage = 0;
    TBitComb m_Bits;
};

/** An identity or contact. */
class CIdentity
{
public:
    enum EnOptionType : int32_t {
        optionYesNo = 0,
        optionSelect = 1,
    };
    enum COptionPhonePrefixMode : int {
        phonePrefixNone = 0,
        phonePrefixNational = 1,
        phonePrefixCountry = 2,
    };

    class COptionVariant
    {
    public:
        CStringW m_sName;
        CStringW m_sText; // comes with the option table; not used here
    };
    /** Variants compare by value name only. */
    class COptionVariantTraits : public ZOT::CElementTraits<COptionVariant>
    {
    public:
        static bool CompareElements(const COptionVariant& a, const COptionVariant& b)
        {
            return a.m_sName == b.m_sName;
        }
    };
    class COption
    {
    public:
        CStringW m_sName;
        int32_t m_Type = optionYesNo;
        CQVList<COptionVariant, COptionVariantTraits> m_lsVariants;
    };
    /** A named list of texts (filled and read by the description parser). */
    class CColumnGroup
    {
    public:
        CStringW m_sName;
        CQVList<CStringW> m_lsTexts;
    };

    /** The identity options, in bit-numbering order; written only at start. */
    static CQVList<COption> m_lStaticOptions;
    static CQVList<CColumnGroup> m_lColumnGroups;

    /** Appends a yes/no option unless the name exists; false when it exists
     *  as another kind. */
    static bool AddOptionYesNo(const CStringW& name);
    /** Points option to the named option (appending an empty select option,
     *  and setting added, when missing); false when it exists as another kind. */
    static bool AddOptionSelect(const CStringW& name, bool& added, COption*& option);

    CIdentity();
    CIdentity(const CIdentity& other);
    /** Copies everything except m_lsAllRules (rule pointers always point
     *  into the template). */
    CIdentity& operator=(const CIdentity& other);
    virtual ~CIdentity() = default;
    /** n > 0: clears the load state (not the read-only flag), password and
     *  file texts; n >= 0 also the options, code pages, fields and rules,
     *  then sets "Use for Form Filling" on; n < 0 does nothing. */
    virtual void ClearID(int n);
    /** Writes the standard values (default instance names, the values of
     *  every group instance, the user-defined names); header only: the
     *  structure with empty values. Defined with the identity file values.
     *  @return false with the output's text, or when a name cannot be
     *          written so that it reads back */
    virtual bool StoreStandardFieldValues(CDataOutput& out, signed char bHeaderOnly, CStringW& error) const;

    // Identity file values (defined in FFIdentityFile.cpp).
    /** The whole values text (header only: no values) into output. */
    bool StoreValuesToString(CStringW& output, bool headerOnly, CStringW& error) const;
    bool StoreValues(CDataOutput& out, bool headerOnly, CStringW& error) const;
    /** Replaces the file at path atomically (old file intact on failure). */
    bool StoreIdentity(const CStringW& path, bool keepSecretBlock, CStringW& error) const;
    bool StoreIdentity(CZotStringWriter& writer, bool keepSecretBlock, CStringW& error) const;
    bool CanMakeDualPasswordProtected() const;
    bool Load(const CStringW& path, bool decrypt, const CStringW& password, const CStringW& currentPassword,
              const CStringW& masterPassword, CStringW& error);
    bool Load(CQVParserBuffer& in, bool headerOnly, const CStringW& path, CStringW& error);
    bool Decrypt(bool decrypt, const CStringW& password, const CStringW& currentPassword,
                 const CStringW& masterPassword, const CStringW& path, CStringW& error);
    bool ParseIdentity(CStringW text, const CStringW& path, CStringW& error);
    bool ParseTablesFromString(const CStringW& text, const CStringW& path, bool templateMode, CStringW& error);
    void FixupAmbiguousValues();

    // Description language (defined in QVParser.cpp).
    /** Appends a rule to the last rule set when it has this name and number,
     *  else to a new set; byOptions only marks the set. */
    void AddFieldNameRule(const CStringW& name, int32_t number, bool byOptions, const CQVList<CStringW>& strings,
                          int32_t precision);

    // options
    void AddOptionValue(const CStringW& name, const CStringW& value);
    void SetOptionValue(const CStringW& name, const CStringW& value);
    const ZOT::CZotMap<CStringW, CStringW>& GetOption() const { return m_mapOptions; }
    CStringW GetOptionValue(const CStringW& name) const;
    CStringW GetCountry() const;
    void SetCountry(const CStringW& country);
    bool GetForFormFilling() const;
    /** @return the previous state */
    bool SetForFormFilling(bool on);
    COptionPhonePrefixMode GetPhonePrefixMode() const;
    /** @return the previous mode */
    COptionPhonePrefixMode SetPhonePrefixMode(COptionPhonePrefixMode mode);
    CStringW GetPhonePrefixSpecified(int mode);
    CStringW GetPhonePrefixCurrent() { return GetPhonePrefixSpecified(GetPhonePrefixMode()); }
    void AddCodePage(uint32_t codePage, const TBitComb& bits);

    // protection
    void SetCipherType(int cipher, int scheme);
    void SetEncrypted(bool encrypted);
    /** Stores the item password scrambled. */
    void SetPassword(const CStringW& password);
    CStringW GetPassword() const;
    bool HasFieldNames() const;
    /** Marks the cached values of every computed field of the standard
     *  groups stale. Defined in FFIdentityEditing.cpp. */
    void ClearComputedValues();
    /** True when the rule base of form filling has been selected. */
    bool IsFormFillingLoaded() const { return !m_lsFormFillerRules.IsEmpty(); }

    // Matching page fields to identity fields. They walk the form filler's
    // page-field records, so they are defined with the form filler
    // (FormFillerIdentity.cpp) and link only where it does.
    /**
     * Finds the identity field that a field list asks for, trying the
     * record's name, its caption and their translations in turn (the
     * record's name is computed first when it is not yet).
     * @param field set to the field found; may stay null on success when the
     *              winning rule names a field the identity lacks
     * @param name  set to the field's name, or a custom field's match string
     */
    bool Filling(CInputFieldInfo& info, CQVList<CInputFieldInfo>& list, CIdentityField*& field, CStringW& name);
    /** One match attempt against the field set (fromFieldSet) or the rule
     *  base; of equal scores the first met wins. */
    bool Filling(bool nameOnly, bool fromFieldSet, const CMatchStringData& text, bool isName,
                 CQVList<CInputFieldInfo>& list, CIdentityField*& field, CStringW& name);
    /** Whether the field's format fits the page fields of the list. */
    bool Correspond(const CIdentityField* field, const CStringW& name, CQVList<CInputFieldInfo>& list) const;

    // Template and option bits: defined with the template loader and the
    // binary table reader, not in the FFIdentity sources.
    static CIdentity s_TemplateIdentity;
    static std::atomic<bool> s_bTemplateIdentityLoaded;
    static bool InitIntellect(CStringW& error);
    static TBitComb CalculateBitComb(CQVParserOptionStack& stack);
    bool LoadTemplateFromResources(CStringW& error);
    bool InitIdentityStruct(CStringW& error);
    void LoadFieldsFromTemplate(const CIdentity& tmpl, const TBitComb& bits);
    TBitComb GetRequiredBits(bool allRegions) const;
    bool CustomHasNoConflicts(const CMatchStringData& caption, CStringW& conflicts);
    bool LoadFields(CQvInputBinaryStream& in, CStringW& error);
    bool LoadRules(CQvInputBinaryStream& in, CStringW& error);
    // rule selection
    /** Points m_lsFormFillerRules at the template's rule sets that apply
     *  under bits: a shared selection bit, and every yes/no bit of the set
     *  also in bits. */
    void LoadRulesFromTemplate(const CIdentity& tmpl, const TBitComb& bits);
    /** Sets up the field set from the template when needed, then selects the
     *  rule sets for the identity's required bits. Defined in
     *  FFIdentityRules.cpp. */
    bool InitFormFillerRules(CStringW& error);

    ZOT::CZotMap<CStringW, CStringW> m_mapOptions;
    uint32_t m_nCodePage = 0;
    CQVList<CCodePageWithBitComb> m_lsCodePages;
    CIdentityFieldSet m_FieldSet;
    CQVList<CFieldNameRules> m_lsAllRules;
    CQVList<const CFieldNameRules*> m_lsFormFillerRules;

    // protection and load state
    int16_t m_bEncrypted = 0;
    int16_t m_nCipherType = 0;
    int16_t m_nKeyScheme = 0;
    int16_t m_bCipherChosen = 0;
    int16_t m_bInMemory = 0;
    int16_t m_bVerifier = 0;
    int16_t m_bDecryptedOK = 0;
    int16_t m_bNamesParsed = 0;
    int16_t m_bValuesParsed = 0;
    int16_t m_bLoaded = 0;
    int16_t m_bReadOnly = 0;

    /** Scrambled with QvSimpleGarbleW. */
    CStringW m_sPassword;
    CStringW m_sHeaderText;
    CStringW m_sEncryptedText;
    CStringW m_sDecryptedText;
};

/** Option names the identity code relies on. */
extern const char16_t* const QV_OPTION_FORM_FILLING;  // "Use for Form Filling"
extern const char16_t* const QV_OPTION_WORLD_REGIONS; // "World Regions"
extern const char16_t* const QV_OPTION_PHONE_PREFIX;  // "Phone prefix mode"
