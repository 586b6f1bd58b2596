#pragma once
// Small utilities of the platform layer: error texts of status codes, the
// user's application-support folder, system colours by their Windows-style
// index, percent-escaping and the base64 test, the text-field formatters, and
// the window choices that the window code applies to its own window lists.

#include <any>
#include <optional>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "strings/PlatformString.h"
#include "ui/Window.h"
#include "zot-string.h"

// ---- Error texts of status codes ----

/**
 * The system's description of a status code as UTF-8: the text of the
 * system error number that the code or its negative is (strerror), and
 * "Unknown error " with the number for any other code. Never empty.
 */
CStringA macLocalizedDescriptionForCodeA(int32_t code);
/** The same text as a wide string. */
CStringW macLocalizedDescriptionForCode(int32_t code);

// ---- Application-support folder ----

/**
 * The folder where programs keep their per-user support files:
 * "/var/lib/kelvanor" for the super-user (whose programs serve the whole
 * machine), else the user's settings folder (MacSettingsFolder:
 * "$XDG_CONFIG_HOME/kelvanor", else "<home>/.config/kelvanor").
 * With appendSyncFolder the component "Haldro" (the synchronisation
 * product's folder) follows. The folder is not created.
 */
CStringW MacUserApplicationSupportFolder(bool appendSyncFolder);

/** The same for a given user id and home folder (tests). */
CStringW MacUserApplicationSupportFolderFor(unsigned uid, const CStringW& home, bool appendSyncFolder);

// ---- System colours ----

/** The named colours of the platform that stand for system colours. */
enum class SysColor : uint8_t
{
    blackColor,
    scrollBarColor,
    controlBackgroundColor,
    windowFrameColor,
    controlColor,
    windowBackgroundColor,
    selectedMenuItemTextColor,
    windowFrameTextColor,
    selectedTextBackgroundColor,
    selectedTextColor,
    controlShadowColor,
    disabledControlTextColor,
    controlTextColor,
    controlHighlightColor,
    controlDarkShadowColor,
    controlLightHighlightColor,
    textColor,
    textBackgroundColor,
    highlightColor,
    selectedMenuItemColor,
};

/** A named colour and its value (0xRRGGBB, opaque) in the light appearance. */
struct ZotSysColor
{
    SysColor name;
    uint32_t rgb;
};

/**
 * The platform colour for a Windows system-colour index (0 scroll bar ...
 * 30 menu bar); 25, negative indices and indices above 30 give black.
 */
ZotSysColor GetSysColor(int index);

/** The name used for the colour in code and logs ("controlColor"). */
const char* SysColorName(SysColor color);

// ---- Escaping and base64 (NSString(Escaping)) ----

/**
 * The text as UTF-8 with every byte that is never legal in an address
 * (controls, space, non-ASCII, " % < > [ \ ] ^ ` { | }) and every character
 * of alsoEscape written as "%" and two upper-case hex digits. Null gives
 * null.
 */
platform::PlatformStringRef MacAddPercentEscapes(const platform::PlatformStringRef& s, const char* alsoEscape);

/** Class methods only; there is nothing to construct. */
class Escaping
{
public:
    Escaping() = delete;

    /** Escaped as for an address component: beyond the never-legal bytes,
     *  also = , ! $ & ' ( ) * + ; @ ? LF " < > # TAB space : / . */
    static platform::PlatformStringRef stringByAddingPercentEscape(const platform::PlatformStringRef& s);

    /**
     * Every "%" and two hex digits replaced by that byte, the bytes read as
     * UTF-8. Null when an escape is malformed, when the bytes are not UTF-8,
     * or when an escape gives a zero byte (the text would end there).
     */
    static platform::PlatformStringRef stringByReplacingPercentEscape(const platform::PlatformStringRef& s);

    /** Not empty and only of A-Z a-z 0-9 + / - _ =. */
    static bool isBase64Data(const platform::PlatformStringRef& s);
};

// ---- Text-field formatters ----

/** A selection in a text field, in UTF-16 units. */
struct ZotRange
{
    std::size_t location = 0;
    std::size_t length = 0;
};

/** A formatter whose object values are the texts themselves. */
class ZotFormatterBase
{
public:
    virtual ~ZotFormatterBase() = default;

    /** The object when it holds a platform string, else null. */
    virtual platform::PlatformStringRef stringForObjectValue(const std::any& object) const;

    /** Stores the string as the object value when object is given; always
     *  true, never an error text. */
    virtual bool getObjectValue(std::any* object, const platform::PlatformStringRef& string,
                                platform::PlatformStringRef* errorDescription) const;
};

/** Admits only ASCII letters, digits and underscores in a login name. */
class ZotLoginFormatter : public ZotFormatterBase
{
public:
    /**
     * True when every unit of the proposed text is an ASCII letter, digit or
     * underscore (an empty text is valid); false without a proposed text,
     * and with "Invalid character" in errorDescription (when given) at the
     * first other unit. The proposed text and selection are never changed.
     */
    virtual bool isPartialStringValid(platform::PlatformStringRef* partialString, ZotRange* proposedSelectedRange,
                                      const platform::PlatformStringRef& originalString,
                                      ZotRange originalSelectedRange,
                                      platform::PlatformStringRef* errorDescription) const;
};

// ---- Window choices ----
//
// The window code passes what it knows of its windows; these decide.

/** A window of the application, as the front-to-back walk sees it. */
struct ZotWindowFacts
{
    std::string className;
    bool visible = false;
    bool miniaturized = false;
};

/**
 * Of the windows in front-to-back order, those whose class is listed and
 * that are visible (or, with allowMiniaturized, miniaturised) are counted
 * from 0; the position in orderedWindows of the one counted as index, or -1
 * when there are not that many.
 */
int ZotTopWindowWithClassNameIn(const std::vector<ZotWindowFacts>& orderedWindows,
                                const std::vector<std::string>& classNames, unsigned index,
                                bool allowMiniaturized = false);

/** One entry of the window server's description of windows. */
struct ZotWindowServerEntry
{
    uint32_t windowNumber = 0;
    bool hasBounds = false;
    double width = 0;
    double height = 0;
};

/**
 * Whether the window server shows the window at another size than its frame:
 * true when an entry for windowNumber has bounds whose width or height
 * differs exactly from the frame's (origins are not compared); false when
 * no entry matches or a matching one has no bounds.
 */
bool ZotIsWindowMalsized(double frameWidth, double frameHeight, uint32_t windowNumber,
                         const std::vector<ZotWindowServerEntry>& entries);

// ---- The UI layer's windows ----

/**
 * The facts of the application's windows, front to back (the visible ones,
 * then the others); windows, when given, receives the windows in the same order.
 */
std::vector<ZotWindowFacts> MacOrderedWindowFacts(std::vector<platform::ui::Window*>* windows = nullptr);

/** The window ZotTopWindowWithClassNameIn chooses among the application's windows, or null. */
platform::ui::Window* MacTopWindowWithClassName(const std::vector<std::string>& classNames, unsigned index,
                                               bool allowMiniaturized = false);

/** What the window server shows: each visible window's number and frame size. */
std::vector<ZotWindowServerEntry> MacWindowServerEntries();

class CMacUserDefaults;

/**
 * Window frames autosaved in a program's user defaults under
 * "NSWindow Frame <name>". Saving changes the defaults in memory; the
 * program writes them with its other defaults (Synchronize).
 */
class CMacDefaultsFrameStore final : public platform::ui::FrameStore
{
public:
    explicit CMacDefaultsFrameStore(CMacUserDefaults& defaults) : m_defaults(defaults) {}
    std::optional<std::string> LoadFrame(const std::string& name) override;
    void SaveFrame(const std::string& name, const std::string& frame) override;

private:
    static CStringW Key(const std::string& name);
    CMacUserDefaults& m_defaults;
};
