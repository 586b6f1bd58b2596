#pragma once
// The Firefox connector's dispatcher: the one exported function through
// which the add-on runs a connector function by name with an array of
// argument records, and may take back a result record.
//
// qv(count, arguments, result): arguments[0] names the function, the rest
// are its arguments; count counts every record. A named call first frees
// the result record (so the add-on releases what the connector wrote there
// by passing it back), and finally sets it to the call's boolean answer
// unless the function stored something else. qv(0, null, record) only frees
// the record.
//
// A call whose record count is not the function's, or that lacks a result
// record the function needs, is reported, answers false and runs nothing:
// the function would read past the add-on's array. Nothing is thrown to
// the add-on. Calls come on the browser's main thread; the add-on may call
// qv again from inside a callback.

#include "JSVariant.h"

/** The system's version the handshake "Hi" expects from the add-on. */
inline constexpr const char16_t* kQvFirefoxHandshakeVersion = u"2.1.1";

extern "C" bool qv(int argumentCount, CJSVariant* arguments, CJSVariant* result);

/** Keeps the library loaded for the rest of the process, once the connector has started. */
void retainLibrary();
