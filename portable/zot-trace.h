#pragma once
// The assertion routine every consistency check reports through. It never
// stops the program: the caller decides how to go on.

/**
 * Reports a failed check.
 * @param file       source path (8-bit)
 * @param expression the failed expression, may be null
 */
void ZotAssertFailedLine(const char* file, int line, int err, const char16_t* expression, int extra);

#define ZOTASSERT(expr)                                                        \
    do {                                                                       \
        if (!(expr))                                                           \
            ZotAssertFailedLine(__FILE__, __LINE__, 0, u"" #expr, 0);         \
    } while (0)
