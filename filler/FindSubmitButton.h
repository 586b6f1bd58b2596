#pragma once
// Submitting a filled form the way a user would: finding the control the
// user pressed when the login was saved, a field to press Enter in, or the
// most plausible "log in" control near the filled fields, and clicking it.
// Also the tests the search rests on (is an element clickable, what does it
// say), which the capture of a submitted form uses to describe the control
// that submitted it.

#include <cstdint>

#include "FFSettings.h"
#include "QvComInterfaces.h"
#include "QvFillTypes.h"
#include "zot-string.h"

/** A caption without white space, "-", ":" and "_", in lower case, at most
 *  1,000 characters long. */
CStringW QvNormalizeButtonCaption(const CStringW& text);

/**
 * An image address without its scheme and host, in lower case. With
 * lastPartOnly only what follows the last "/" is kept, without white space,
 * "-" and "_".
 */
void QvNormalizeImgUrl(CStringW& url, bool lastPartOnly);

/** Whether a normalised caption names an action that submits: 1 it does,
 *  -1 it names another action (cancel, forgot password ...), 0 unknown. */
int QvIsActionButtonCaption(const CStringW& caption);

/**
 * Whether the element is a control a user clicks to submit; fills info's
 * click text, image addresses, link address and flags, and (when it is)
 * its page position. info's tag and type must be those of the visibility
 * test.
 */
bool QvIsButtonClickable(IHTMLElement* element, bool acceptAnyLink, CSubmitFormInfo& info);

/** Whether the element is a text or password input, described as "-text-" or
 *  "-password-" with its page position. */
bool QvIsFieldENTERable(IHTMLElement* element, CSubmitFormInfo& info);

/**
 * The clickable test: 1 a control to click, 2 a field that submits on Enter,
 * 0 neither. An element that only a style or an empty box hides takes part
 * when acceptHidden; hidden tells whether it is hidden.
 */
int QvIsElementClickable(IHTMLElement* element, bool acceptButtons, bool acceptEnterFields, bool acceptHidden,
                         bool acceptAnyLink, int8_t& hidden, CSubmitFormInfo& info);

/** The caption of a clickable element as the user sees it; false for a tag
 *  that has none. */
bool QvGetCaptionOfClickableElement(IHTMLElement* element, const CStringW& tag, const CStringW& type,
                                    CStringW& caption);

/**
 * Finds what submits the filled forms: a field to press Enter in, a link or
 * a control like the stored one, a control with an action caption or image,
 * or else the form itself. Never fails outward: the outcome is coords
 * (m_nSubmitButtonsFound 1 found, 0 nothing with m_enResult 1, 2 several
 * forms filled and none chosen with m_enResult 3). After a result of 0 or 1
 * the filled-forms list is emptied.
 */
void QvFindSubmitButton(IHTMLDocument2* document, IWebBrowserApp* wb, QvBrowserWindow* window,
                        const CSubmitFormInfo& stored, CFilledFormList& filledForms, bool wholeDocumentFirst,
                        CQvClickButtonCoords& coords);

/** Searches (not the whole document) and clicks when exactly one target was
 *  found; otherwise result receives the search's m_enResult. */
bool QvFindAndClickSubmitButton(IHTMLDocument2* document, IWebBrowserApp* wb, QvBrowserWindow* window,
                                const CSubmitFormInfo& stored, CFilledFormList& filledForms, int32_t& result);

/** Presses Enter in the found field, clicks the found control, or submits the
 *  found form, firing the page's handlers first where it has them. */
void QvClickSubmitButton(CQvClickButtonCoords& coords);
