#include "MacUtil.h"

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "MacStringUtil.h"
#include "MacUserDefaults.h"
#include "paths/UserFolders.h"
#include "zot-path.h"
#include "ui/Application.h"
#include "ui/Graphics.h"
#include "zot-url.h"
#include "zot-utf.h"

// ---- Error texts of status codes ----

CStringA macLocalizedDescriptionForCodeA(int32_t code)
{
    // Status codes arrive both as error numbers and as their negatives.
    const long long number = code < 0 ? -static_cast<long long>(code) : code;
    char buffer[256];
    if (number > 0 && number < 4096) {
        // The GNU form returns the text, which need not be the buffer.
        const char* text = ::strerror_r(static_cast<int>(number), buffer, sizeof buffer);
        if (text && *text)
            return CStringA(text);
    }
    std::snprintf(buffer, sizeof buffer, "Unknown error %d", static_cast<int>(code));
    return CStringA(buffer);
}

CStringW macLocalizedDescriptionForCode(int32_t code)
{
    return QvUtf8ToUnicode(macLocalizedDescriptionForCodeA(code));
}

// ---- Application-support folder ----

CStringW MacUserApplicationSupportFolderFor(unsigned uid, const CStringW& home, bool appendSyncFolder)
{
    // The super-user's programs run as services of the whole machine and keep
    // their files with the machine, not in root's home folder.
    CStringW folder;
    if (uid == 0) {
        folder = u"/var/lib/kelvanor";
    } else {
        folder = XwPathUtf8ToUnicode(platform::UserSettingsFolderFor(XwPathUnicodeToUtf8(home).GetString()).c_str());
    }
    if (appendSyncFolder)
        folder += u"/Haldro";
    return folder;
}

CStringW MacUserApplicationSupportFolder(bool appendSyncFolder)
{
    if (::geteuid() == 0)
        return MacUserApplicationSupportFolderFor(0, CStringW(), appendSyncFolder);
    CStringW folder = MacSettingsFolder();
    if (appendSyncFolder)
        folder += u"/Haldro";
    return folder;
}

// ---- System colours ----

namespace {

// Indexed by SysColor; the values are the UI layer's named colours.
constexpr const char* kColorNames[] = {
    "blackColor",
    "scrollBarColor",
    "controlBackgroundColor",
    "windowFrameColor",
    "controlColor",
    "windowBackgroundColor",
    "selectedMenuItemTextColor",
    "windowFrameTextColor",
    "selectedTextBackgroundColor",
    "selectedTextColor",
    "controlShadowColor",
    "disabledControlTextColor",
    "controlTextColor",
    "controlHighlightColor",
    "controlDarkShadowColor",
    "controlLightHighlightColor",
    "textColor",
    "textBackgroundColor",
    "highlightColor",
    "selectedMenuItemColor",
};
static_assert(sizeof kColorNames / sizeof kColorNames[0] == static_cast<std::size_t>(SysColor::selectedMenuItemColor) + 1);

// Indexed by the Windows system-colour index 0 to 30.
constexpr SysColor kByIndex[] = {
    SysColor::scrollBarColor,              // 0 scroll bar
    SysColor::controlBackgroundColor,      // 1 desktop
    SysColor::windowFrameColor,            // 2 active caption
    SysColor::windowFrameColor,            // 3 inactive caption
    SysColor::controlColor,                // 4 menu
    SysColor::windowBackgroundColor,       // 5 window background
    SysColor::windowFrameColor,            // 6 window frame
    SysColor::selectedMenuItemTextColor,   // 7 menu text
    SysColor::windowFrameTextColor,        // 8 window text
    SysColor::windowFrameTextColor,        // 9 caption text
    SysColor::windowFrameColor,            // 10 active border
    SysColor::windowFrameColor,            // 11 inactive border
    SysColor::windowBackgroundColor,       // 12 application workspace
    SysColor::selectedTextBackgroundColor, // 13 highlight
    SysColor::selectedTextColor,           // 14 highlighted text
    SysColor::controlColor,                // 15 button face
    SysColor::controlShadowColor,          // 16 button shadow
    SysColor::disabledControlTextColor,    // 17 grey text
    SysColor::controlTextColor,            // 18 button text
    SysColor::disabledControlTextColor,    // 19 inactive caption text
    SysColor::controlHighlightColor,       // 20 button highlight
    SysColor::controlDarkShadowColor,      // 21 3D dark shadow
    SysColor::controlLightHighlightColor,  // 22 3D light
    SysColor::textColor,                   // 23 tooltip text
    SysColor::textBackgroundColor,         // 24 tooltip background
    SysColor::blackColor,                  // 25 unused
    SysColor::highlightColor,              // 26 hot-tracked item
    SysColor::windowFrameColor,            // 27 active caption gradient
    SysColor::windowFrameColor,            // 28 inactive caption gradient
    SysColor::selectedMenuItemColor,       // 29 menu highlight
    SysColor::controlColor,                // 30 menu bar
};
static_assert(sizeof kByIndex / sizeof kByIndex[0] == 31);

} // namespace

ZotSysColor GetSysColor(int index)
{
    const SysColor name = index >= 0 && index <= 30 ? kByIndex[index] : SysColor::blackColor;
    return ZotSysColor{name, static_cast<uint32_t>(platform::ui::Color::NamedRgb(SysColorName(name)))};
}

const char* SysColorName(SysColor color)
{
    return kColorNames[static_cast<std::size_t>(color)];
}

// ---- Escaping and base64 ----

namespace {

bool NeverLegalInAddress(unsigned char c)
{
    return c <= 0x20 || c >= 0x7F || std::strchr("\"%<>[\\]^`{|}", c) != nullptr;
}

} // namespace

platform::PlatformStringRef MacAddPercentEscapes(const platform::PlatformStringRef& s, const char* alsoEscape)
{
    if (!s)
        return nullptr;
    static constexpr char kHex[] = "0123456789ABCDEF";
    const std::string_view text(s->Utf8String(), s->Length());
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (NeverLegalInAddress(c) || (alsoEscape && std::strchr(alsoEscape, c) != nullptr)) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += ch;
        }
    }
    return std::make_shared<const platform::PlatformString>(out);
}

platform::PlatformStringRef Escaping::stringByAddingPercentEscape(const platform::PlatformStringRef& s)
{
    return MacAddPercentEscapes(s, "=,!$&'()*+;@?\n\"<>#\t :/");
}

platform::PlatformStringRef Escaping::stringByReplacingPercentEscape(const platform::PlatformStringRef& s)
{
    if (!s)
        return nullptr;
    const std::string_view text(s->Utf8String(), s->Length());
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            bytes += text[i];
            continue;
        }
        const int high = i + 2 < text.size() ? AtlHexValue(static_cast<unsigned char>(text[i + 1])) : -1;
        const int low = high >= 0 ? AtlHexValue(static_cast<unsigned char>(text[i + 2])) : -1;
        if (low < 0 || (high == 0 && low == 0))
            return nullptr;
        bytes += static_cast<char>(high * 16 + low);
        i += 2;
    }
    CStringW decoded;
    CStringW errText;
    if (!QvUtf8ToUnicode(bytes.data(), static_cast<int>(bytes.size()), decoded, errText))
        return nullptr;
    return std::make_shared<const platform::PlatformString>(bytes);
}

bool Escaping::isBase64Data(const platform::PlatformStringRef& s)
{
    // Built once; C++ makes the first construction safe against two threads.
    static const auto outside = [] {
        std::array<bool, 256> set{};
        set.fill(true);
        for (const char* p = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/-_="; *p; ++p)
            set[static_cast<unsigned char>(*p)] = false;
        return set;
    }();
    if (!s || s->Length() == 0)
        return false;
    const std::string_view text(s->Utf8String(), s->Length());
    for (const char c : text)
        if (outside[static_cast<unsigned char>(c)])
            return false;
    return true;
}

// ---- Text-field formatters ----

platform::PlatformStringRef ZotFormatterBase::stringForObjectValue(const std::any& object) const
{
    const auto* string = std::any_cast<platform::PlatformStringRef>(&object);
    return string ? *string : nullptr;
}

bool ZotFormatterBase::getObjectValue(std::any* object, const platform::PlatformStringRef& string,
                                      platform::PlatformStringRef*) const
{
    if (object)
        *object = string;
    return true;
}

bool ZotLoginFormatter::isPartialStringValid(platform::PlatformStringRef* partialString, ZotRange*,
                                             const platform::PlatformStringRef&, ZotRange,
                                             platform::PlatformStringRef* errorDescription) const
{
    if (!partialString || !*partialString)
        return false;
    // Every allowed unit is ASCII, so a UTF-8 byte outside the set marks a
    // unit outside it as well.
    const std::string_view text((*partialString)->Utf8String(), (*partialString)->Length());
    for (const char c : text) {
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (!allowed) {
            if (errorDescription)
                *errorDescription = platform::PlatformString::WithUtf8String("Invalid character");
            return false;
        }
    }
    return true;
}

// ---- Window choices ----

int ZotTopWindowWithClassNameIn(const std::vector<ZotWindowFacts>& orderedWindows,
                                const std::vector<std::string>& classNames, unsigned index, bool allowMiniaturized)
{
    unsigned counted = 0;
    for (std::size_t i = 0; i < orderedWindows.size(); ++i) {
        const ZotWindowFacts& window = orderedWindows[i];
        bool listed = false;
        for (const std::string& name : classNames)
            listed = listed || name == window.className;
        if (!listed || !(window.visible || (allowMiniaturized && window.miniaturized)))
            continue;
        if (counted++ == index)
            return static_cast<int>(i);
    }
    return -1;
}

bool ZotIsWindowMalsized(double frameWidth, double frameHeight, uint32_t windowNumber,
                         const std::vector<ZotWindowServerEntry>& entries)
{
    for (const ZotWindowServerEntry& entry : entries) {
        if (entry.windowNumber != windowNumber)
            continue;
        if (!entry.hasBounds)
            return false;
        // Exact on purpose: any difference means the frame was not applied.
        if (entry.width != frameWidth || entry.height != frameHeight)
            return true;
    }
    return false;
}

std::vector<ZotWindowFacts> MacOrderedWindowFacts(std::vector<platform::ui::Window*>* windows)
{
    std::vector<ZotWindowFacts> facts;
    std::vector<platform::ui::Window*> all = platform::ui::App().Windows();
    for (platform::ui::Window* w : all)
        facts.push_back(ZotWindowFacts{w->ClassName(), w->IsVisible(), w->IsMiniaturized()});
    if (windows != nullptr)
        *windows = std::move(all);
    return facts;
}

platform::ui::Window* MacTopWindowWithClassName(const std::vector<std::string>& classNames, unsigned index,
                                               bool allowMiniaturized)
{
    std::vector<platform::ui::Window*> windows;
    const std::vector<ZotWindowFacts> facts = MacOrderedWindowFacts(&windows);
    const int at = ZotTopWindowWithClassNameIn(facts, classNames, index, allowMiniaturized);
    return at < 0 ? nullptr : windows[static_cast<std::size_t>(at)];
}

std::vector<ZotWindowServerEntry> MacWindowServerEntries()
{
    std::vector<ZotWindowServerEntry> entries;
    for (platform::ui::Window* w : platform::ui::App().OrderedWindows())
        entries.push_back(ZotWindowServerEntry{static_cast<uint32_t>(w->WindowNumber()), true, w->Frame().Width(),
                                               w->Frame().Height()});
    return entries;
}

std::optional<std::string> CMacDefaultsFrameStore::LoadFrame(const std::string& name)
{
    const CStringW key = Key(name);
    if (!m_defaults.HasKey(key))
        return std::nullopt;
    const CStringA frame = QvUnicodeToUtf8(m_defaults.GetString(key, CStringW()));
    return std::string(frame.GetString(), static_cast<std::size_t>(frame.GetLength()));
}

void CMacDefaultsFrameStore::SaveFrame(const std::string& name, const std::string& frame)
{
    m_defaults.SetString(Key(name), QvUtf8ToUnicode(CStringA(frame.c_str())));
}

CStringW CMacDefaultsFrameStore::Key(const std::string& name)
{
    return CStringW(u"NSWindow Frame ") + QvUtf8ToUnicode(CStringA(name.c_str()));
}
