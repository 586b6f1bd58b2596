#include "zot-trace.h"

#include <atomic>
#include <cstdarg>
#include <cstring>

#include "zot-format.h"
#include "zot-lock.h"
#include "zot-process.h"
#include "zot-string-util.h"
#include "zot-time.h"

bool g_bZotTraceEnabled = true;
int g_nZotTraceFlags = 0;

namespace {

// Trace buffer: 32000 units of text, then room for the line feed and "|"
// that mark a cut text, and the terminator.
constexpr int kTraceText = 32000;
constexpr int kTraceBuffer = kTraceText + 2;
constexpr int kMiniText = kZotMiniTraceRingUnits;
constexpr int kMiniBuffer = kMiniText + 1;

// The locks and the ring serve every thread until the process ends, including
// traces from other objects' destructors at exit, so they are never destroyed.
CZotCriticalSection& TraceLock()
{
    static auto& lock = *new CZotCriticalSection;
    return lock;
}

CZotCriticalSection& MiniTraceLock()
{
    static auto& lock = *new CZotCriticalSection;
    return lock;
}

struct MiniTraceRing
{
    char16_t units[kZotMiniTraceRingUnits];
    int pos = -1; // write position; -1 until first use
    bool wrapped = false;
};

MiniTraceRing& Ring()
{
    static auto& ring = *new MiniTraceRing();
    return ring;
}

// True when the last trace text ended with a line feed. Guarded by TraceLock.
bool s_bNewLine = true;

std::atomic<ZotTraceTestHook> s_testHook{nullptr};

int Length(const char16_t* text, int max)
{
    return int(zot_strnlen(text, size_t(max)));
}

// The library's bounded printf at buffer + offset, in either width; the
// result is clamped to what was stored.
int PutPrefixPart(void* buffer, bool wide, int offset, int size, const char* pattern8,
                  const char16_t* pattern16, ...)
{
    if (size - offset < 1)
        return 0;
    va_list args;
    va_start(args, pattern16);
    int n;
    if (wide)
        n = ZotFormatStringWV(static_cast<char16_t*>(buffer) + offset, size - offset, pattern16, args, nullptr);
    else
        n = ZotFormatStringAV(static_cast<char*>(buffer) + offset, size - offset, pattern8, args, nullptr);
    va_end(args);
    if (n < 0)
        return 0;
    return n < size - offset ? n : size - offset - 1;
}

} // namespace

// ---- prefix -----------------------------------------------------------------

int _ZotTraceOutputMessagePrefix(void* buffer, bool wide, int size)
{
    if (!buffer || size <= 0)
        return 0;
    const int threadId = ZotGetCurrThreadId();
    int n;
    if (g_nZotTraceFlags & 1) {
        _SYSTEMTIME now;
        GetLocalTime(&now);
        n = PutPrefixPart(buffer, wide, 0, size, "%02d%02d%02d.%03d ", u"%02d%02d%02d.%03d ", int(now.wHour),
                          int(now.wMinute), int(now.wSecond), int(now.wMilliseconds));
        n += PutPrefixPart(buffer, wide, n, size, "t=%x: ", u"t=%x: ", threadId);
    }
    else {
        struct tm local;
        if (CTime::GetCurrentTime().GetLocalTm(&local))
            n = PutPrefixPart(buffer, wide, 0, size, "%04d%02d%02d-%02d%02d%02d: t=%x: ",
                              u"%04d%02d%02d-%02d%02d%02d: t=%x: ", local.tm_year + 1900, local.tm_mon + 1,
                              local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, threadId);
        else
            n = PutPrefixPart(buffer, wide, 0, size, "(bad time)", u"(bad time)");
    }
    // Every part was cut to the buffer and terminated, so n < size holds.
    if (wide)
        static_cast<char16_t*>(buffer)[n] = 0;
    else
        static_cast<char*>(buffer)[n] = 0;
    return n;
}

int ZotTraceOutputMessagePrefixW(char16_t* buffer, int size)
{
    return _ZotTraceOutputMessagePrefix(buffer, true, size);
}

// ---- trace ------------------------------------------------------------------

void ZotTraceOutW(const char16_t* text)
{
    // This system's trace has no output; only the library's tests listen.
    if (ZotTraceTestHook hook = s_testHook.load(std::memory_order_acquire))
        hook(text);
}

void ZotTraceSetTestHook(ZotTraceTestHook hook)
{
    s_testHook.store(hook, std::memory_order_release);
}

void ZotTraceW(const char16_t* pattern, ...)
{
    if (!g_bZotTraceEnabled)
        return;
    va_list args;
    va_start(args, pattern);
    ZotTraceWV(pattern, args);
    va_end(args);
}

void ZotTraceWV(const char16_t* pattern, va_list args)
{
    CAutoLockT<CZotCriticalSection> lock(TraceLock());
    char16_t buffer[kTraceBuffer];
    buffer[0] = 0;

    const int prefix = s_bNewLine ? ZotTraceOutputMessagePrefixW(buffer, kTraceText) : 0;
    const int room = kTraceText - prefix;
    const char16_t* stop = nullptr;
    const int result = ZotFormatStringWV(buffer + prefix, room, pattern, args, &stop);

    if (result < 0) {
        // The pattern itself is shown, so the faulty call can be found.
        static const char16_t kBadFormat[] = u"!!!badfmt:";
        int len = prefix;
        for (const char16_t* s = kBadFormat; *s && len < kTraceText - 1; ++s)
            buffer[len++] = *s;
        for (const char16_t* s = pattern; s && *s && len < kTraceText - 1; ++s)
            buffer[len++] = *s;
        if (len > kTraceText - 1)
            len = kTraceText - 1;
        buffer[len] = '\n';
        buffer[len + 1] = 0;
        s_bNewLine = true;
    }
    else if (result >= room || stop) {
        // The formatter fills the buffer before it gives up, so the mark
        // lands at the end; measuring keeps it right after the text even if
        // it ever stopped short.
        int len = prefix + Length(buffer + prefix, room - 1);
        if (len > kTraceText - 1)
            len = kTraceText - 1;
        buffer[len] = '\n';
        buffer[len + 1] = '|';
        buffer[len + 2] = 0;
        s_bNewLine = true;
    }
    else {
        const int len = prefix + result;
        s_bNewLine = len > 0 && buffer[len - 1] == '\n';
    }
    ZotTraceOutW(buffer);
}

// ---- assertion --------------------------------------------------------------

void ZotAssertFailedLine(const char* file, int line, int err, const char16_t* expression, int extra)
{
    ZotTraceW(u"!!!ASSERT: %S(%d): err=%d, l=%d: %s\n\n", file, line, err, extra, expression ? expression : u"");
}

// ---- mini trace -------------------------------------------------------------

void ZotMiniTrace(const char16_t* tersePattern, const char16_t* verbosePattern, ...)
{
    (void)verbosePattern;
    CAutoLockT<CZotCriticalSection> lock(MiniTraceLock());
    char16_t buffer[kMiniBuffer] = {};

    int len = ZotTraceOutputMessagePrefixW(buffer, kMiniText);
    const int room = kMiniText - len;
    va_list args;
    va_start(args, verbosePattern);
    const char16_t* stop = nullptr;
    const int result = ZotFormatStringWV(buffer + len, room, tersePattern, args, &stop);
    va_end(args);

    if (result < 0) {
        static const char16_t kBadFormat[] = u"!!!badfmt2\n";
        // In place of whatever the formatter wrote before it gave up.
        for (const char16_t* s = kBadFormat; *s && len < kMiniText; ++s)
            buffer[len++] = *s;
        buffer[len < kMiniText ? len : kMiniText] = 0;
    }
    else if (result < room && !stop) {
        len += result;
    }
    else {
        buffer[kMiniText - 2] = '\n';
        buffer[kMiniText - 1] = '|';
        buffer[kMiniText] = 0;
        len = kMiniText;
    }

    QvSimpleGarble(reinterpret_cast<unsigned char*>(buffer), len * 2);

    MiniTraceRing& ring = Ring();
    if (ring.pos < 0) {
        std::memset(ring.units, 0, sizeof ring.units);
        ring.pos = 0;
        ring.wrapped = false;
    }
    for (int i = 0; i < len; ++i) {
        if (ring.pos >= kZotMiniTraceRingUnits) {
            ring.pos = 0;
            ring.wrapped = true;
        }
        ring.units[ring.pos++] = buffer[i];
    }
}

int ZotMiniTraceGetRing(char16_t* ring, bool& wrapped)
{
    CAutoLockT<CZotCriticalSection> lock(MiniTraceLock());
    const MiniTraceRing& state = Ring();
    if (ring)
        std::memcpy(ring, state.units, sizeof state.units);
    wrapped = state.wrapped;
    return state.pos;
}
