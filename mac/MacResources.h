#pragma once
// The programs' image and interface-text resources.
//
// Four fixed tables answer four questions:
// - which image of the resources folder stands for a numeric image id of the
//   portable toolkit (MakeMacResource, the toolkit's image-id translator);
// - which system image stands for one of the toolkit's system-image ids
//   (GetSystemImageName, what the system-image loader asks for);
// - which text of the localised string table stands for a text id 70000 to
//   70999 that an interface file carries as a tag (MacGetLocalizedString);
// - how the English texts of the keyboard-shortcut recorder read in the
//   current language (QVShortcutRecorderLocalizeString).
//
// Interface texts and recorder texts are entries of the process-wide string
// table (zot-localize.h), named here by their identifiers; each text is
// built anew from the table's current language on every call.
//
// Concurrency: called on the main thread only. The tables are filled lazily
// without a lock.

#include "strings/PlatformString.h"
#include "zot-map.h"
#include "zot-string.h"

// ---- images of the resources folder ----------------------------------------

/** Image id -> image resource name; empty until the first MakeMacResource. */
extern ZOT::CZotMap<unsigned, CStringW> g_mMacResourceNames;
/** Set once g_mMacResourceNames has been filled; never cleared. */
extern bool g_bMacResourcesLoaded;

/**
 * Puts the image resource name of id into name ("qvicon" for 201). The first
 * call fills the image table.
 * @return false for an id outside the table, reported to the assertion
 *         routine as "FALSE"; name is then unchanged
 */
bool MakeMacResource(unsigned id, CStringW& name);

/** Stores the 58 rows of the image table into g_mMacResourceNames. Called by
 *  MakeMacResource only. */
void LoadMacResources();

/**
 * The folder that holds the programs' images and translation files, with a
 * trailing "/". Unless set, it is the resources folder of the layout that
 * holds the running executable ("<prefix>/bin/kelvanor" or
 * "<prefix>/libexec/kelvanor/kelvanor-tray" -> "<prefix>/share/kelvanor/");
 * empty when the executable's path cannot be had.
 */
CStringW MacGetResourcesFolder();
/** Replaces the resources folder (an installation elsewhere, tests); an
 *  empty folder restores the default. */
void MacSetResourcesFolder(const CStringW& folder);

/**
 * The file of an image resource: the resources folder + name + ".png", else
 * + ".tiff", whichever is a file.
 * @return false when name is not a plain file name (empty, ".", "..", with
 *         "/") or no such file exists; path is then unchanged
 */
bool MacGetResourceImagePath(const CStringW& name, CStringW& path);

// ---- system images -----------------------------------------------------------

/** A system image as the icon theme names it. */
struct MacSystemImage
{
    /** The icon name ("folder", "list-add" ...). */
    CStringW m_sName;
    /** A template image: a monochrome shape the interface tints itself. */
    bool m_bTemplate = false;
};

/**
 * The system image of a toolkit system-image id: the generic folder for
 * 819, 855 and 856, the locked and unlocked lock for 893 and 899, and the
 * add, remove and action template images for 62001 to 62003.
 * @return false, without a report, for any other id; image is then unchanged
 */
bool GetSystemImageName(unsigned id, MacSystemImage& image);

// ---- interface texts ---------------------------------------------------------

/**
 * Puts the current-language text of the string-table entry that the
 * interface-text table gives for id into text, built as CLocalizedString
 * builds a text by number (accelerator marks removed, "&&" made "&").
 * The first call creates the id -> number map; every call that finds it
 * empty fills it with LoadMacStrings.
 * @return false for an id outside the table, or one whose entry the string
 *         table lacks, reported as "FALSE"; text is then unchanged
 */
bool MacGetLocalizedString(unsigned id, CStringW& text);

/**
 * Stores the rows of the interface-text table into map (interface text id ->
 * string number). The number of an entry is taken from the string table's
 * identifier index; a row whose identifier the loaded table does not hold is
 * left out. Called by MacGetLocalizedString only.
 */
void LoadMacStrings(ZOT::CZotMap<int, int>& map);

/**
 * The localisation routine of the keyboard-shortcut recorder control: the
 * current-language text for one of the control's English texts, matched
 * whole and character for character ("Command + " with its blank). The
 * entry's text is handed over as stored: an "&" in it stays.
 * @return null for a null text, a text outside the recorder table or an
 *         entry the string table lacks; no report is made
 */
platform::PlatformStringRef QVShortcutRecorderLocalizeString(const platform::PlatformStringRef& text);
