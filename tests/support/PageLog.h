#pragma once
// What an in-memory page records of what the form filler did to it, and what
// a test scripts the page to do back: change under the filler when an event
// fires, or fail any call of the document interface.

#include <cstdint>
#include <stdexcept>
#include <string>

#include "zot-string.h"

namespace kvtest {

/** One thing done to the page, in the order done. */
struct PageEvent
{
    enum Kind
    {
        kFocus,         // focus()
        kEvent,         // FireEvent: name, keyCode, shift
        kValue,         // a value written: value
        kChecked,       // a checked state written: number 0 or 1
        kSelectedIndex, // a select's selected index written: number
        kSelected,      // an option's selected state written: number 0 or 1
        kClick,         // click()
        kSubmit,        // a form's submit()
        kEnter,         // Enter pressed: an onkeydown event with key code 13
    };
    Kind kind;
    /** "#id", or the tag name of an element without id. */
    std::string element;
    CStringW name;
    CStringW value;
    int64_t number = 0;
    int64_t keyCode = 0;
    bool shift = false;
};

/** A change the page makes to one of its elements when an event reaches it. */
struct PageChange
{
    enum Kind
    {
        kRename,    // the name attribute becomes value
        kRetype,    // the type attribute becomes value
        kDisplay,   // the computed display becomes value ("none" hides)
        kVisibility, // the computed visibility becomes value
        kFrameGone, // the message pump answers that the frame is gone
        kValue,     // the current value becomes value (a script reformats or copies it)
    };
    Kind kind;
    CStringW value;
    /** "#id" of the element changed, in the same document; empty: the
     *  element the event reached. */
    CStringW target = {};
};

/** How a scripted call fails. */
enum class PageFault
{
    kFail,    // a failing result (0x80004005; no such interface for a query)
    kNothing, // success with nothing: null, empty text, 0, false
    kThrow,   // throws PageFaultError
};

/** What a call scripted with PageFault::kThrow throws. */
class PageFaultError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

} // namespace kvtest
