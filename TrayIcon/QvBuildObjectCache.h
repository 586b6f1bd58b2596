#pragma once
// Bringing the data model's item cache up to date after a synchronisation
// changed items: every login, identity and safenote is loaded once, which
// fills the cache, and the cache file is written again.

#include "zot-string.h"

/** Where the rebuild reports its progress (the synchronisation controller). */
class QvObjectCacheProgress
{
public:
    virtual ~QvObjectCacheProgress() = default;
    /** The progress so far, between the first and the last value asked for. */
    virtual void setCacheProgress(int value) = 0;
    /** What the rebuild is doing ("Reading Files"). */
    virtual void setCacheMessageText(const CStringW& text) = 0;
};

/**
 * Reloads every login, then every identity, then every safenote of every
 * mode. Without keep the item cache is emptied first and the cache file is
 * rewritten at the end; with keep the cache keeps what it holds and only
 * the changes are written. controller (may be null) hears first, the
 * integer steps from first towards last (one step per item; none for an
 * empty data folder), and last.
 */
void QvBuildObjectCache(QvObjectCacheProgress* controller, double first, double last, bool keep);
