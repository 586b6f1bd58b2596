#pragma once
// The engine's small text helpers shared by the run, the state files, the
// lock files and the actions: localised texts with arguments, and job-log
// lines that always end with a line break.

#include <initializer_list>

#include "zot-localize.h"
#include "zot-string.h"

class CSyncJob;

/** The localised text of name (english when the table lacks it) with "%1"
 *  to "%5" replaced by args in turn. */
inline CStringW XwSyncText(const char16_t* name, const char16_t* english, std::initializer_list<CStringW> args = {})
{
    CStringW text = CLocalizedString(name, english);
    int n = 1;
    for (const CStringW& a : args) {
        CStringW mark;
        mark.Format(u"%%%d", n++);
        text.Replace(mark.GetString(), a.GetString());
    }
    return text;
}

/** One job-log line at level (0 main, 1 error, 2 warning, 3 detail). */
void XwJobLog(CSyncJob& job, int level, const CStringW& text);
