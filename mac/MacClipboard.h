#pragma once
// The general pasteboard for the portable code: a text, and blocks of bytes
// under private type names chosen by the caller. Under a display the general
// pasteboard is the desktop clipboard, so other programs see what is put
// here and may change it between two calls.
//
// Main thread only. The window arguments are not used.

#include <cstdint>

#include "zot-list.h"
#include "zot-string.h"

namespace platform::ui {
class Window;
}

/** Clears the pasteboard and leaves the text as its one plain-string type. */
void QvCopyTextToClipboard(platform::ui::Window* window, const CStringW& text, signed char, int);

/**
 * Adds the type to the pasteboard's types (what was declared before stays)
 * and stores length bytes for it.
 * @return whether the pasteboard took the data
 */
bool QvSetDataToClipboard(platform::ui::Window* window, const char16_t* typeName, const std::uint8_t* data,
                          unsigned length);

/**
 * The bytes the pasteboard holds under the type, into out (emptied first).
 * @return false when the type is absent, has no data or has no bytes
 */
bool QvGetDataFromClipboard(platform::ui::Window* window, const char16_t* typeName,
                            ZOT::CZotArray<std::uint8_t>& out);
