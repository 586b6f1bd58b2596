#pragma once
// The include and exclude filters of a synchronisation job. A mask is a list
// of entries; an entry is conditions separated by ";" that must all hold.
// Conditions test the item's path or name against a pattern, its kind and
// attributes, and (only when both sides are known) its existence, size and
// time. An invalid condition never holds and keeps its entry from matching.

#include "synctypes.h"
#include "zot-list.h"
#include "zot-string.h"
#include "zot-time.h"

class CSyncJob;

class CFileMask
{
public:
    CFileMask() = default;
    CFileMask(const CFileMask& other) { *this = other; }
    CFileMask& operator=(const CFileMask& other);

    /**
     * Evaluates one condition for an item.
     * @return false when the condition is invalid (match is then false)
     */
    static bool DoesMatch(const CStringW& condition, const CStringW& path, bool bothSides, const CFileState& stateL,
                          const CFileState& stateR, bool& match);
    /**
     * Walks the entries in order; the first that matches sets included and
     * text (the entry).
     * @return whether the last entry examined was valid (false for a mask
     *         without non-empty entries)
     */
    bool IsIncluded(const CStringW& path, bool bothSides, const CFileState& stateL, const CFileState& stateR,
                    CStringW& text, bool& included) const;
    /** The entries joined by "|". */
    CStringW Str() const;
    /** Appends entry unless an equal one (case included) is there. */
    bool AddTailIfNotFound(const CStringW& entry);

    ZOT::CZotList<CStringW> m_entries;

    /** The source of "now" for relative dates ("+3", "-7d"); tests set
     *  their own. Null means the system clock. */
    using NowFn = CTime (*)();
    static void SetClock(NowFn now);
};

class CFileFilter
{
public:
    CFileFilter() = default;
    CFileFilter(const CFileFilter& other) { *this = other; }
    CFileFilter& operator=(const CFileFilter& other);
    /** Appends the other filter's entries to both masks, duplicates kept. */
    CFileFilter& operator+=(const CFileFilter& other);

    /** Whether the filter excludes the item; text then says why. */
    bool IsExcluded(const CStringW& path, bool bothSides, const CFileState& stateL, const CFileState& stateR,
                    CStringW& text) const;
    /** "Include <mask> " and "Exclude <mask> " for the masks that have entries. */
    CStringW Str() const;

    CFileMask m_include;
    CFileMask m_exclude;
};

/** text when it has at most n characters, else its first n and "...". */
CStringW sShortenWithDots(const CStringW& text, int n);

/** effective = the job's filter plus extra (when given); logs the job's
 *  built-in exclusions and the effective filter at level 3. */
void XwComputeEffectiveFilters(CSyncJob& job, const CFileFilter* extra, CFileFilter& effective);
