#pragma once
// The form filler's view of a page's input fields.
//
// The page-field records (CInputFieldInfo, its captions and radio buttons)
// are the identity rules' as much as the form filler's and are declared with
// them (FFPageField.h). Here: whether an element is one a user can see and
// type into and where it lies (QvIsElemVisible, QvComputeNodePosition and the
// position helpers), the captions a user sees beside a field
// (QvFindElemCaptions and the routines that share captions out between the
// fields of a form), and the fill engine that fills the records.

#include <cstdint>
#include <utility>
#include <vector>

#include "FFIdentity.h"
#include "FFPageField.h"
#include "FFSettings.h"
#include "QvComInterfaces.h"
#include "QvNodePosition.h"
#include "zot-list.h"
#include "zot-map.h"
#include "zot-string.h"
#include "zot-trace.h"

// ---- positions and visibility -----------------------------------------------------------

/**
 * Brings two positions, as far as their offset chains allow, to one reference
 * element by adding the offsets of the reference elements to the position
 * whose reference lies deeper. The two need not end on the same reference
 * (one chain may run out at the top); that still counts as success.
 * @return false when a reference element's own position could not be taken
 */
bool QvNormalizePosns(QvPosition& a, QvPosition& b);

/** Sets r's box to the smallest box holding a and b (both normalised first);
 *  r's reference element and index are left as they were. */
void QvCoverPosns(QvPosition& a, QvPosition& b, QvPosition& r);

/** True when one box starts within 15 pixels of the other's bottom edge (a
 *  negative height counting as 10). */
bool QvIsOnNextLine(const QvPosition& a, const QvPosition& b);

/**
 * The element's box relative to the outermost element of its offset chain:
 * the offsets of every reference element but the outermost are added up.
 * @return false when a position on the chain could not be taken
 */
bool QvComputeNodePosition(QvPosition& pos, IHTMLElement* element);

/**
 * Whether no style of the element or an ancestor hides it: a display of
 * "none" anywhere on the path hides it, a visibility of "hidden" too unless
 * the element or one between them is explicitly "visible". Sets hidden to 1
 * when a style hides it; never clears it.
 */
bool QvIsElemVisibleInStyleSheets(IHTMLElement* element, int8_t& hidden);

/**
 * Whether the element is a visible, enabled, writable form field (or another
 * visible element). Hands back its tag and, for inputs, text areas and
 * selects, its name in lower case ("-no-name-" when blank); for inputs also
 * its type in lower case, with "email", "number", "tel" and "search" given as
 * "text". hidden is cleared first and set when a style or an empty or
 * off-page box hides the element.
 */
bool QvIsElemVisible(IHTMLElement* element, CStringW& tag, CStringW& name, CStringW& type, int8_t& hidden);

// ---- captions ------------------------------------------------------------------------------

/** Which list a caption's source index is recorded in, for counting the
 *  distinct caption nodes of one side. */
using CQvCaptionNodeList = ZOT::CZotArray<int64_t>;
/** Caption nodes already given to a field (source index → 1). */
using CQvCaptionUsedMap = ZOT::CZotMap<int64_t, int>;

/**
 * Finds the captions left of, above, right of and below a field by walking
 * the page's nodes backwards (left, upper) and forwards (right, lower) from
 * it. fieldPos receives the field's own box (the walks may re-base it).
 * @return false with diagnostic "bad QvGetNodePosn" when the field's own
 *         position cannot be taken; the captions are then untouched
 */
bool QvFindElemCaptions(IHTMLElement* field, QvFieldType type, const CStringW& name, IHTMLDocument2* document,
                        QvFieldCaption& left, QvFieldCaption& upper, QvFieldCaption& right, QvFieldCaption& lower,
                        QvPosition& fieldPos, bool skipForward, bool skipBackward, CStringW& diagnostic);

/** True when the text carries no caption: nothing but separators, or one
 *  character that is no letter, digit, "#", "&", "@" or U+2605. */
bool QvIsCaptionEmpty(const CStringW& text);
/** Reduces a caption to its normalised words outside brackets; a lone
 *  separator, "###" and "####" become empty. */
void QvTrimCaption(CStringW& text);
/**
 * Adds text to the caption (after it when append, else before it) and gives
 * the caption pos and nodeIndex.
 * @return true when the caption is still empty, or (prepending) generic:
 *         the search goes on
 */
bool QvCheckCaption(QvFieldCaption& caption, const QvPosition& pos, int64_t nodeIndex, const CStringW& text,
                    bool append);
/** True for the words that name a part of a date or an address line
 *  ("mm", "yyyy", "line 1", ...); text is lower-cased and trimmed. */
bool QvIsGenericCaption(const CStringW& text);
/** Inline markup that does not end a caption ("span", "b", ...). */
bool QvIsTextAccumulationTag(const CStringW& tag);
/** Elements whose start breaks running text ("p", "td", "br", ...). */
bool QvIsTextBreakTag(const CStringW& tag);

/**
 * Records the caption's node in list for the count of one side: not for a
 * check box or radio group, an empty caption or a node already listed. A
 * caption in brackets is left out when skipParenthesised, else counted
 * without its brackets (the caption's text loses them).
 */
void QvCountCaption(QvFieldCaption& caption, QvFieldType type, bool skipParenthesised, int count,
                    CQvCaptionNodeList& list);
/**
 * Gives the caption's node to one field: true the first time for a node;
 * false for an empty caption, and false with the caption cleared when the
 * node was given before.
 */
bool QvMakeCaptionUsed(QvFieldCaption& caption, CQvCaptionUsedMap& used);
/** The length of the longest run the two texts share, compared in lower
 *  case without blanks; 0 when it is shorter than 3. */
int QvMaxIntersect(CStringW a, CStringW b);
/** Cuts text's last word off and returns it; text keeps what precedes it,
 *  without the white space between. */
CStringW QvLastWord(CStringW& text);

// ---- radio groups ----------------------------------------------------------------------------

/** The buttons of one radio name while the fill engine walks a document. */
class CRadioGroup
{
public:
    CStringW m_sCaption;
    CQVList<CRadioOption> m_lOptions{10};
};

// ---- the fill engine ---------------------------------------------------------------------

#include "QvFillTypes.h"

class CPasscard;
class CIdentity;
class CIdentityField;
struct QvSelectionInfo;

/**
 * Fills the input fields of one document with one login or identity, or
 * only counts what it would fill. One object serves one request: set the
 * item and the settings, install the message pump, call FillDocument once,
 * read m_frc, the counters and m_FilledForms.
 */
class CFormFiller
{
public:
    /** The kind of value handed to the filling of one field and to the hooks. */
    enum CFieldType : int
    {
        FieldIdentity = 0,
        FieldIdentityPart = 1,
        FieldIdentityComputed = 2,
        FieldElementOffered = 3,
        FieldLogin = 4,
    };

    using BeforeFillFieldHook = bool (*)(IUnknown* element, CFieldType kind, const CStringW& fieldName, int index,
                                         CStringW& value, QvSelectionInfo* selection, QvFormFillSubmitArgs* args);
    using FillFieldHook = void (*)(IUnknown* element, CFieldType kind, const CStringW& fieldName, int index,
                                   const CStringW& value, QvFormFillSubmitArgs* args);
    using FieldMatchedHook = void (*)(const CInputFieldInfo& field, const CStringW& identityField,
                                      QvFormFillSubmitArgs* args);
    using ProcessMessagesCB = int8_t (*)(void* data, const char16_t* eventName);

    CFormFiller() = default;
    virtual ~CFormFiller() = default;
    CFormFiller(const CFormFiller&) = delete;
    CFormFiller& operator=(const CFormFiller&) = delete;

    /**
     * Fills (or, without actuallyFill, only tests) the document. fillInvisible
     * lets elements that only a style hides take part; countAnyValue, only
     * without actuallyFill, lets login values "$AnyValueHere$" take part.
     */
    void FillDocument(CQvComQIPtr<IHTMLDocument2>& document, int8_t actuallyFill, int8_t fillInvisible,
                      int8_t countAnyValue);
    /** The identity road: collects one record per visible field with its
     *  captions, groups the records and fills each group from the identity,
     *  in passes until no restart is asked for. */
    void FillForms(CQvComQIPtr<IHTMLDocument2>& document, bool actuallyFill);

    void SetProcessMessagesCallback(ProcessMessagesCB pump, void* data)
    {
        m_pProcessMessagesCB = pump;
        m_pProcessMessagesCBData = data;
    }
    /** Lets the browser run the page's handlers after an event; false (and
     *  m_bFillingStopped set) when the fill must stop. */
    bool ProcessMessages(const char16_t* eventName);

    /**
     * Puts one value into one field as a user would, firing the page's events
     * around the change. filled is set to 1 when the field was written;
     * restart when the page changed under a login field and the fill must
     * start over.
     */
    void DoFillField(CInputFieldInfo& info, const CStringW& value, const CStringW& value2,
                     const CQVList<CStringW>* alternatives, bool skipEmpty, bool noCount, CFieldType kind,
                     const CStringW& fieldName, int partIndex, bool actuallyFill, bool overwrite, uint8_t& filled,
                     bool& restart);
    /**
     * Puts the identity's current phone prefix in front of value when the
     * field's formula, or text when the field has none, starts with '#'.
     */
    void AddPhonePrefix(const CIdentityField* field, const CStringW& text, CStringW& value);
    // ---- identity filling -------------------------------------------------------------
    /**
     * Fills one page field with an identity value and remembers it, so that
     * the field sequence can correct this field or the one before it (a
     * "Name" followed by "First Name" was the last name). parts is the number
     * of page fields the value is split over (0 for an unsplit value).
     */
    void FillField(CInputFieldInfo& info, const CStringW& value, const CStringW& value2,
                   const CQVList<CStringW>* alternatives, CFieldType kind, const CStringW& fieldName, int partIndex,
                   int parts, bool actuallyFill, bool& restart);
    /**
     * Finds the identity field for a list of page fields that together may
     * carry one value and fills them; a leading field that matches a
     * one-field value leaves the others to be matched one by one. The
     * records' computed names may be set.
     */
    void FillFieldList(CQVList<CInputFieldInfo>& list, bool actuallyFill, bool& restart);
    /** Spreads the field's value over the list (lines, or the parts of the
     *  best partitioning); an empty list is reported and fills nothing. */
    void DoFillFieldList(CQVList<CInputFieldInfo>& list, CIdentityField* field, const CStringW& name,
                         bool actuallyFill, bool& restart);
    /**
     * The field's value for its group's current instance. Unless
     * m_bUseEnglishSelectValues, a select value becomes its display text and
     * value2 the stored text when the two differ (else empty); alternatives
     * point at the chosen option's other texts, or are null.
     */
    void GetValueWithAlts(CStringW& value, CStringW& value2, const CQVList<CStringW>*& alternatives,
                          int8_t& computed, CIdentityField* field, const CStringW& name, const CInputFieldInfo* info);
    /**
     * The second half of an identity pass: settles one caption per record,
     * cuts the records into field lists, fills each through FillFieldList,
     * then fills the radio groups. False when the fill must end (stopped or
     * restart set).
     */
    bool FillCollectedFields(CQVList<CInputFieldInfo>& fields, const CQvCaptionNodeList (&counts)[4],
                             std::vector<std::pair<CStringW, CRadioGroup>>& radioGroups, bool actuallyFill,
                             bool& restart);

    /** Counts the element's form in m_FilledForms. */
    void DecidedToFill(IHTMLElement* element, bool isPassword);
    /** The chosen option's title (identity) or value (login); index -1 when none fits. */
    CStringW ChooseRadioOption(const CStringW& value, const CStringW& value2, const CQVList<CStringW>* alternatives,
                               CInputFieldInfo& info, int& index);

    CIdentity* m_pIdentity = nullptr;
    CPasscard* m_pPasscard = nullptr;
    bool m_bCountFields = false;
    bool m_bHookEveryElement = false;
    bool m_bFillNonemptyFields = true;
    bool m_bFillEmptyValues = false;
    bool m_bUseEnglishSelectValues = false;
    bool m_bFillingStopped = false;
    bool m_bFullEvents = true;
    bool m_bFillLonePassword = false;
    int32_t m_nRestarts = 0;
    int32_t m_nStopAfterMatchingFields = 0;
    int32_t m_frc = 0;
    CFilledFormList m_FilledForms{10};
    int32_t m_nFieldsFilled_name = 0;
    int32_t m_nFieldsFilled_namenotvalue = 0;
    int32_t m_nFieldsFilled_passwords = 0;
    int32_t m_nFieldsFilled_unused = 0;
    int32_t m_nFieldsFilled_unfilled = 0;
    int32_t m_nFieldsCounted_text = 0;
    int32_t m_nFieldsCounted_fillable = 0;
    int32_t m_nFieldsCounted_visible_fillable = 0;
    int32_t m_nFieldsCounted_textarea = 0;
    int32_t m_nFieldsCounted_passwords = 0;
    CQvComQIPtr<IHTMLInputElement> m_pFirstPasswordElem;
    BeforeFillFieldHook m_pfnBeforeFillField = nullptr;
    FillFieldHook m_pfnAfterFillField = nullptr;
    FillFieldHook m_pfnWouldFillField = nullptr;
    FieldMatchedHook m_pfnFieldMatched = nullptr;
    QvFormFillSubmitArgs* m_pArgs = nullptr;
    ProcessMessagesCB m_pProcessMessagesCB = nullptr;
    void* m_pProcessMessagesCBData = nullptr;
    QvSelectionInfo* m_pSelectionInfo = nullptr;
    bool m_bDecidedToFill = false;
    CStringW m_sLastFieldName;
    CInputFieldInfo m_LastFieldInfo;
    int32_t m_nLastFieldIndex = -1;
    uint8_t m_bLastFieldMore = 0;
    /** The identity road's records of the last pass, as collected (grouping
     *  works on a copy). */
    CQVList<CInputFieldInfo> m_lCollectedFields{10};

private:
    /** One pass of the identity road; false when the call must end. */
    bool FillIdentityPass(CQvComQIPtr<IHTMLDocument2>& document, bool actuallyFill, bool& restart);
    /** One pass of the login road; false when the call must end. */
    bool FillLoginPass(CQvComQIPtr<IHTMLDocument2>& document, bool actuallyFill, bool fillInvisible,
                       bool anyValue, bool& restart);
    void ResetCounters();
    void DoFillTextField(CInputFieldInfo& info, IHTMLInputElement* input, IHTMLElement* element, CFieldType kind,
                         const CStringW& fieldName, int partIndex, CStringW value, bool skipEmpty, bool noCount,
                         bool actuallyFill, bool overwrite, uint8_t& filled, bool& restart);
    void FillCheck(CInputFieldInfo& info, IHTMLInputElement* input, const CStringW& value, bool isCheckBox,
                   bool skipEmpty, bool noCount, CFieldType kind, const CStringW& fieldName, int partIndex,
                   bool actuallyFill, bool overwrite, uint8_t& filled);
    void FillRadioGroup(CInputFieldInfo& info, const CStringW& value, const CStringW& value2,
                        const CQVList<CStringW>* alternatives, bool skipEmpty, bool noCount, CFieldType kind,
                        const CStringW& fieldName, int partIndex, bool actuallyFill, bool overwrite, uint8_t& filled);
    void FillTextArea(CInputFieldInfo& info, const CStringW& value, bool skipEmpty, bool noCount, CFieldType kind,
                      const CStringW& fieldName, int partIndex, bool actuallyFill, bool overwrite, uint8_t& filled,
                      bool& restart);
    void FillSelect(CInputFieldInfo& info, const CStringW& value, const CStringW& value2,
                    const CQVList<CStringW>* alternatives, bool skipEmpty, bool noCount, CFieldType kind,
                    const CStringW& fieldName, int partIndex, bool actuallyFill, bool overwrite, uint8_t& filled,
                    bool& restart);
    /** Counts a field whose value will change; false when only testing (the
     *  would-fill hook was told) and nothing is to be written. */
    bool DecideToChange(IHTMLElement* element, const CStringW& value, bool isPassword, bool noCount, CFieldType kind,
                        const CStringW& fieldName, int partIndex, bool actuallyFill);
    /** The shared end of a text field, a text area and a select list: counts,
     *  then runs write() with the events around it, key events for typed
     *  (empty for a list); write() answers false when the field ends there. */
    template <class Write>
    void WriteTyped(const CInputFieldInfo& info, IHTMLElement* element, const CStringW& value, const CStringW& typed,
                    bool isPassword, bool noCount, CFieldType kind, const CStringW& fieldName, int partIndex,
                    bool actuallyFill, uint8_t& filled, bool& restart, Write write);
    /** The shared end of a check box, single radio button or radio option: counts and clicks. */
    void ClickToFill(IHTMLElement* element, const CStringW& value, bool noCount, CFieldType kind,
                     const CStringW& fieldName, int partIndex, bool actuallyFill, uint8_t& filled);
    bool AddressRegionAllows(const CInputFieldInfo& info, const CStringW& fieldName);
    void QvPreFillField(IHTMLElement* element, const CInputFieldInfo& info, const CStringW& value, bool fullEvents,
                        bool& restart);
    void QvPostFillField(IHTMLElement* element, const CStringW& value, bool fullEvents);
    /** Fires a key event for value's first character; false when the pump says stop. */
    bool FireKeyEvent(IHTMLElement* element, const char16_t* name, const CStringW& value);
    void RaiseResult(int32_t code)
    {
        if (m_frc < code)
            m_frc = code;
    }
};

// ---- caption choice and field grouping for identity filling ------------------------------

/** The side on which a page's labels mostly stand. */
enum QvCaptionSide : int
{
    QvSideLeft = 1,
    QvSideUpper = 2,
    QvSideRight = 3,
    QvSideLower = 4,
};

/** The dominant side from the number of distinct caption nodes per side. */
QvCaptionSide QvDominantSide(size_t left, size_t upper, size_t right, size_t lower);
/** A text or password field's placeholder: the attribute, else what the
 *  input reports; empty for other kinds. */
CStringW QvGetPlaceholder(const CInputFieldInfo& info);
/**
 * When more than half of the records have a placeholder (placeholders[i]
 * for the i-th record), they become the left captions, numbered 1, 2, 3 as
 * caption nodes, and the other sides are cleared.
 * @return true when the placeholders were taken (the side is then left)
 */
bool QvApplyPlaceholders(CQVList<CInputFieldInfo>& fields, const std::vector<CStringW>& placeholders);
/** Between upper and lower at close counts, lower when the lower captions
 *  resemble the field names more (on more than two records). */
QvCaptionSide QvChooseUpperOrLower(CQVList<CInputFieldInfo>& fields, QvCaptionSide side, size_t upperCount,
                                   size_t lowerCount);
/** Gives every record but check boxes and radio buttons its one caption
 *  (m_sFieldCaption) from the dominant side. */
void QvChooseCaptions(CQVList<CInputFieldInfo>& fields, QvCaptionSide side, CQvCaptionUsedMap& used);
/** Joins the short captions between fields split on one line (a phone's
 *  "(", ")" and "-") into the captions of the run's fields. */
void QvMergeSplitRuns(CQVList<CInputFieldInfo>& fields, CQvCaptionUsedMap& used);
/** Takes the captions the dominant side leaves over into the caption, or drops them. */
void QvCleanUpSides(CQVList<CInputFieldInfo>& fields, QvCaptionSide side, CQvCaptionUsedMap& used);
/**
 * Removes the next field list from the front of fields: a field and the
 * fields after it that carry no caption of their own on its line, or stand
 * under it. Radio records are dropped.
 * @return false when no records remain
 */
bool QvTakeFieldList(CQVList<CInputFieldInfo>& fields, QvCaptionSide side, CQVList<CInputFieldInfo>& list);
/** A radio group whose last button has no title while the others have:
 *  each title moves one button on, and the caption's last word becomes the
 *  first button's title. */
void QvShiftRadioTitles(CRadioGroup& group);

/** A keyboard event object for the first character of text (none for an empty text). */
bool QvCreateEventObject(IHTMLElement* element, const CStringW& text, bool flag, CQvComQIPtr<IHTMLEventObj>& event);

/** Installs the fill engine as the page model's form-filler service. */
void QvInstallFormFillerService();
