#pragma once
// The progress and stop interface of a file copy. The local copy reports to
// it; the network client's transfers implement and take the same interface.

#include <cstdint>

#include "zot-error.h"
#include "zot-string.h"

/**
 * Receives the progress of a copy and may stop it. The copy calls
 * cbCopyProgress once after every block it has written.
 */
class ICopyProgress
{
public:
    virtual ~ICopyProgress() = default;

    /**
     * Reports the running total of bytes copied so far.
     * @param final  false for every report of the local copy (it never sends
     *               a closing report)
     * @return true to go on; false stops the copy at once. The copy then
     *         fails without touching err and errText: the implementation sets
     *         the kind and the text of the stop itself.
     */
    virtual bool cbCopyProgress(bool final, int64_t bytes, ZotTermErr& err, CStringW& errText) = 0;
};
