#pragma once
// How the fields of a login are shown in its editor: one presentation per
// row (an id, a short display name for the summary, a technical name for
// the details, and the flags that decide how the row is edited and when it
// is hidden), and the value map through which the editor's rows and the
// login exchange texts.
//
// Row ids: a field's row id is its name, a backslash and its order index
// among the fields of that name ("User ID$\0"). Rows that are no field of
// the list have ids without a backslash ending in "$" ("Prompt$",
// "GOTOURL$", "MATCHURL$", "PRESENTURL$"); the editor treats every id ending
// in "$" as a service row.

#include <map>

#include "FFSettings.h"
#include "QvObjectName.h"
#include "zot-string.h"

class CPasscardFieldPresentation
{
public:
    CPasscardFieldPresentation() = default;
    explicit CPasscardFieldPresentation(const CStringW& id) : m_sId(id) {}

    CStringW m_sId;
    CStringW m_sDisplayName;
    /** Empty when the row has none. */
    CStringW m_sTechnicalName;
    bool m_bPassword = false;
    /** Hidden unless all fields are shown. */
    bool m_bService = false;
    /** Shown even when its value is empty. */
    bool m_bAlwaysVisible = false;
    bool m_bMultiline = false;
    /** A script or note field. */
    bool m_bLongText = false;
    /** A check box or radio field; hidden unless all fields are shown. */
    bool m_bChoice = false;
    CStringW m_sSpare;
};

/** Orders texts by their characters (a plain "<" would compare the texts' addresses). */
struct CQvTextLess
{
    bool operator()(const CStringW& a, const CStringW& b) const { return a.Compare(b) < 0; }
};
/** Row id to presentation. */
using CPasscardFieldPresentationMap = std::map<CStringW, CPasscardFieldPresentation, CQvTextLess>;
/** Row id to text. */
using CPasscardFieldValueMap = std::map<CStringW, CStringW, CQvTextLess>;

/** "%s\%d": the field name, a backslash and the order index. */
CStringW MakeFieldId(const CStringW& name, int index);
/** Splits a row id at its first backslash; false for an id without one. */
bool ParseFieldId(const CStringW& id, CStringW& name, int& index);
/** The row id of a field of the list. */
inline CStringW MakeFieldId(const CPasscard::CField& field)
{
    return MakeFieldId(field.m_sName, field.m_nOrderIndex);
}

/** A row that is no field of the list: its id ends in "$". */
bool IsServiceRowId(const CStringW& id);
/** "Note$" or "$Note$". */
bool IsNoteFieldName(const CStringW& name);
/** One of the thirteen names the system keeps for its own fields (case ignored). */
bool IsServiceFieldName(const CStringW& name);

/**
 * One presentation per field of the login, plus the "Prompt$" row of a
 * query item and, with addNote, a note row when the login has none.
 */
void GetPasscardFieldsPresentation(const CQvObjectName& name, const CPasscard& login,
                                   CPasscardFieldPresentationMap& map, bool addNote, bool unused = false);

/**
 * Copies values between the map and the login: set writes the map into the
 * login, otherwise the login's values are read into the map's entries.
 * @return the number of map entries handled
 */
int GetSetFieldsValue(CPasscard& login, CPasscardFieldValueMap& map, bool set);

/**
 * Whether the row shows: everything with showAll; choice and service rows
 * are hidden otherwise; an empty (or "$DefaultValue$") row is hidden and
 * sets hiddenEmpty (may be null).
 */
bool ShouldFieldBeVisible(const CPasscardFieldPresentation& row, const CStringW& text, bool showAll,
                          bool* hiddenEmpty = nullptr);

/** "..." and the end of text when it is longer than maxLength (below 3 counts as 5). */
CStringW ShorterRightDisplayName(const CStringW& text, int maxLength);

/** Too long, or too many characters from U+3000 to U+DFFF, for an edit to wrap its words. */
bool QvIsStringTooHeavyForWordWrap(const CStringW& text);
