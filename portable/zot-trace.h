#pragma once
// Diagnostics every part of the system calls:
// - the assertion routine, through which every consistency check reports a
//   failure and then lets the caller go on (nothing stops on a failed check);
// - the trace, a printf-style text channel with a time and thread prefix at
//   the start of each line; its sink writes nowhere, so neither the trace nor
//   the assertion reports are visible;
// - the mini trace, which keeps the most recent short messages scrambled in
//   a ring in memory.
// Any thread may trace, assert or mini-trace; the trace and the mini trace
// each serialise on their own process-wide lock.

#include <cstdarg>

/**
 * Reports a failed check as "!!!ASSERT: <file>(<line>): err=<err>,
 * l=<extra>: <expression>" through the trace, and returns.
 * @param file       source path (8-bit)
 * @param expression the failed expression, may be null
 */
void ZotAssertFailedLine(const char* file, int line, int err, const char16_t* expression, int extra);

#define ZOTASSERT(expr)                                                        \
    do {                                                                       \
        if (!(expr))                                                           \
            ZotAssertFailedLine(__FILE__, __LINE__, 0, u"" #expr, 0);         \
    } while (0)

/** False turns ZotTraceW into a no-op. Initially true. */
extern bool g_bZotTraceEnabled;
/** Bit 0 selects the short time prefix. Set only at module start-up. */
extern int g_nZotTraceFlags;

/**
 * Traces a printf-style text (the library's formatter). A text that does not
 * end with a line feed is continued by the next trace call without a prefix.
 * A rejected pattern is traced as "!!!badfmt:" + the pattern and a line
 * feed; a text longer than 32000 units is cut and ends in a line feed and
 * "|".
 */
void ZotTraceW(const char16_t* pattern, ...);
void ZotTraceWV(const char16_t* pattern, va_list args);

/** The output sink; it discards the text. */
void ZotTraceOutW(const char16_t* text);

/**
 * Writes the prefix of a new trace line and terminates it: with flag bit 0
 * "HHMMSS.mmm t=<thread id in hex>: ", otherwise
 * "YYYYMMDD-HHMMSS: t=<thread id in hex>: " (or "(bad time)" when the local
 * time cannot be broken down). A prefix longer than the buffer is cut.
 * @param size the buffer's capacity in units, terminator included
 * @return the units written before the terminator; 0 for a size below 1
 */
int ZotTraceOutputMessagePrefixW(char16_t* buffer, int size);
/** The same into a UTF-16 (wide) or 8-bit buffer. */
int _ZotTraceOutputMessagePrefix(void* buffer, bool wide, int size);

/**
 * Keeps the terse text, prefixed like a trace line, scrambled in the
 * mini-trace ring of 16384 units. The verbose pattern is not used. A
 * rejected pattern keeps "!!!badfmt2\n" instead; a text of 16384 units or
 * more is cut and ends in a line feed and "|".
 */
void ZotMiniTrace(const char16_t* tersePattern, const char16_t* verbosePattern, ...);

// ---- for the library's own tests ---------------------------------------------

/** Units in the mini-trace ring. */
constexpr int kZotMiniTraceRingUnits = 16384;

/** Called by the sink with every trace text, under the trace lock; null
 *  (the default) removes it. */
typedef void (*ZotTraceTestHook)(const char16_t* text);
void ZotTraceSetTestHook(ZotTraceTestHook hook);

/**
 * Copies the mini-trace ring as stored (scrambled) into ring, which holds
 * kZotMiniTraceRingUnits units, and reports whether it has wrapped.
 * @return the write position, or -1 before the first mini trace
 */
int ZotMiniTraceGetRing(char16_t* ring, bool& wrapped);
