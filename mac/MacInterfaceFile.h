#pragma once
// Interface files: the authored JSON descriptions of the programs' windows
// (data/ui/<name>.json), read with the library's JSON reader into the UI
// layer's interface description, and built into a window connected to its
// owner.
//
// A file holds one object:
//   "window":  {"class", "title", "frame": [x, y, w, h] (the content
//              rectangle), "style": ["titled", "closable", "miniaturizable",
//              "resizable", "utility", "nonactivating", "hud"] (empty:
//              borderless), "autosave"}; optional
//   "views":   [{"class", "id", "frame": [x, y, w, h], "autoresizing": a mask
//              or ["minX", "width", "maxX", "minY", "height", "maxY"],
//              "tag", "title", "hidden", "flipped", "properties": {name: a
//              text, number or true/false, as the view's class reads it},
//              "items": [texts], "views": [...]}]
//   "outlets": [{"name": owner's outlet, "object": a view id or "window"}]
//   "actions": [{"object": a view id, "action": selector,
//              "target": "owner" (default), "" for the responder chain, or a view id}]

#include "ui/Interface.h"
#include "zot-error.h"
#include "zot-string.h"

/** The largest interface file read, in bytes. */
inline constexpr int kMacInterfaceFileMaxBytes = 1 << 20;

/**
 * Reads the UTF-8 JSON text of an interface file into desc.
 * @return false with kind 6 (ZotErrGeneral) and a text naming the place of
 *         the first problem (a JSON error, a missing or mistyped member, a
 *         nesting deeper than 64 views)
 */
bool MacParseInterface(const CStringA& utf8, platform::ui::InterfaceDescription& desc, ZotTermErr& err,
                       CStringW& errText);

/**
 * Reads folder/<name>.json. The name must be a plain file name (no "/",
 * not "." or ".."). @return false with the read's or the parse's error,
 * the text prefixed with the file's path
 */
bool MacReadInterfaceFile(const CStringW& folder, const CStringW& name, platform::ui::InterfaceDescription& desc,
                          ZotTermErr& err, CStringW& errText);

/** Reads and builds the named interface, connected to owner. */
bool MacLoadInterface(const CStringW& folder, const CStringW& name, platform::ui::InterfaceOwner* owner,
                      platform::ui::InterfaceObjects& out, ZotTermErr& err, CStringW& errText);

/** The folder of the installed interface files: $KELVANOR_UI_DIR, else the data folder of the build. */
CStringW MacInterfaceFolder();
