#pragma once
// A login captured from a submitted form: the fields of one form, of every
// form or of the whole document read into a CPasscard with their values,
// types, order indexes and "unchanged" flags and the login's field
// statistics; the control that submitted it; and the comparison of a
// captured login with a stored one, which tells whether the capture is new,
// a change of a stored login, or stored already.

#include "FFSettings.h"
#include "QvComInterfaces.h"
#include "zot-string.h"

/**
 * Captures the fields of the form at formIndex, or of every form when
 * formIndex < 0 or allForms: the indexed form's fields (every form's, when
 * formIndex < 0) with their values, any other form's as "$DefaultValue$".
 * Nothing is captured when the document gives no form collection.
 */
void QvSavePasscardFromForm(IHTMLDocument2* document, int formIndex, bool allForms, CPasscard& login);

/** Captures every fillable element of the document, in source order, with
 *  its value. The flag has no effect. */
void QvSavePasscardFromDoc(IHTMLDocument2* document, CPasscard& login, bool flag);

/**
 * Adds one element's field to the login and counts it in the login's
 * statistics. Without takeValue the field is recorded as "$DefaultValue$".
 * @return false when the element is neither visible nor merely hidden, is
 *         an input of a type that holds no login value, or cannot be read
 */
bool QvSaveInputField(IHTMLElement* element, bool takeValue, bool keepUnchangedSelects, bool lookUpCaption,
                      IHTMLDocument2* document, IHTMLFormElement* form, CPasscard& login);

/** The field's caption on its left, else above it; false when it has neither. */
bool QvFindInputFieldCaption(IHTMLElement* element, QvFieldType type, const CStringW& name, IHTMLDocument2* document,
                             CStringW& caption);

/**
 * Whether a click on the element can submit a form: the element or an
 * ancestor below the nearest field, link or body is a clickable control, or
 * none of them is anything else. info describes the control, with its
 * caption.
 */
bool QvCanClickedElemCauseSubmit(IHTMLElement* element, bool acceptAnyLink, CSubmitFormInfo& info);

/**
 * Whether the stored login has a field of the captured field's name (fields
 * named "$...$" are not compared); valueMatches tells whether one of them
 * holds the captured value, "$AnyValueHere$", or "$DefaultValue$" for an
 * unchanged captured field.
 */
bool QvCanFillAllInField(const CPasscard& stored, const CPasscard::CField& captured, bool& valueMatches);

/**
 * Compares the text and password fields of a captured login with a stored
 * login: 3 the stored login holds the capture, 2 every captured field is
 * known but some values differ, 1 some captured fields are unknown, 0 no
 * field in common. The counters are set; changedFields (when given)
 * receives the captured fields whose values differ.
 */
int QvCanFillAllIn(const CPasscard& stored, const CPasscard& captured, int& changed, int& matched,
                   int& matchedPasswords, int& changedPasswords, int& unmatched,
                   CPasscard::CFieldList* changedFields = nullptr);
