#pragma once
// Keeping the old bodies of replaced and deleted files: the losing file of a
// conflict renamed in place, the last previous version in the side's
// "_saved_" folder, every past version in "_history_" with a time stamp; the
// recycled-item database that remembers when each saved file arrived, and
// the cleanup that deletes old saved and history files, old job logs and
// stale temporary files.
//
// The database comes from the synchronised folder, possibly written by
// another computer, and the cleanup deletes "_saved_" + a path read from it:
// every stored path is checked component by component before it is kept.
//
// The clock is the log files' clock (XwSetLogClock), so tests move time
// without sleeping and the cut-offs and the record times agree.

#include <cstdint>
#include <ctime>
#include <unordered_map>
#include <vector>

#include "zot-error.h"
#include "zot-list.h"
#include "zot-string.h"

class CSyncJob;
class XwFileSys;
class ZotStream;

inline constexpr const char16_t* kXwRecycledDbRel = u"/_xwdata_/_recycled_db._xw";
/** No real recycled-item database comes near this size: one past it is
 *  refused rather than copied or read without end. */
constexpr int64_t kXwMaxRecycledDbBytes = int64_t(256) << 20;
inline constexpr const char16_t* kXwRecycledDbName = u"/_recycled_db._xw";
inline constexpr const char16_t* kXwSavedRel = u"/_xwdata_/_saved_";
inline constexpr const char16_t* kXwHistoryRel = u"/_xwdata_/_history_";

/** One file kept in "_saved_". */
struct XwRecycledItemInfo
{
    CStringW m_sPath;          // relative to the side's root, beginning with "/"; the record's key
    uint32_t m_tRecycled = 0;  // when it went into "_saved_", seconds since 1970 UTC
    bool m_bNew = false;       // made during this synchronisation (never stored)
    bool m_bPurged = false;    // the cleanup deleted (or tried to delete) the saved file

    /** "[" "s" path "t" time "]". */
    bool PutTic(ZotStream& s, ZotTermErr& err, CStringW& errText) const;
    /** Reads one record, "[" included; unknown tags are skipped. A path
     *  holding NUL reads as empty. */
    bool GetTic(ZotStream& s, ZotTermErr& err, CStringW& errText);
};

struct XwWStringHash
{
    size_t operator()(const CStringW& s) const noexcept;
};

/** The records of one side's "_saved_" folder. */
class XwRecycledDB
{
public:
    /** "[m(" then, per record not purged, a line break and the record, then ")]". */
    bool PutTic(ZotStream& s, ZotTermErr& err, CStringW& errText) const;
    /**
     * Reads the database. A record whose path is not a clean item path
     * (see XwIsSafeRecycledPath) is dropped and listed in m_dropped (the
     * side's loader logs each at level 1); the same path twice fails
     * with "key already in map: " + path (kind 6).
     */
    bool GetTic(ZotStream& s, ZotTermErr& err, CStringW& errText);
    /** Reads a local gzip file; "Cannot open file: " + path + ": " + reason. */
    bool Load(const CStringW& path, ZotTermErr& err, CStringW& errText);
    /** Writes a local gzip file through the atomic-replace writer: a failed
     *  save leaves the old file as it was. */
    bool Save(const CStringW& path, ZotTermErr& err, CStringW& errText) const;

    std::unordered_map<CStringW, XwRecycledItemInfo, XwWStringHash> m_items;
    bool m_bLoaded = false;
    bool m_bDirty = false;
    /** The paths of the records the last GetTic dropped as unusable. */
    std::vector<CStringW> m_dropped;
};

/** A path that may be appended to "_saved_": begins with "/", and no
 *  component is empty, ".", ".." or holds NUL. */
bool XwIsSafeRecycledPath(const CStringW& path);

/** The history name of path at local time t: "_%Y-%m%d-%H%M%S" before the
 *  extension of the last component, or at its end without one. */
CStringW XwHistoryStampedPath(const CStringW& path, time_t t);

/** What becomes of a destination file right after it was kept. */
enum class XwKeptThen
{
    Removed,     // it must leave its place (a deletion, or a new name for the item)
    Overwritten, // the following transfer writes over it where it lies
    Replaced,    // a finished file is renamed over it; until then it stays whole
};

/**
 * Keeps a destination file that is about to be deleted, overwritten or
 * replaced: renamed as a conflict's loser, or moved to "_saved_" or
 * "_history_" as the job's options say. A file to be replaced is kept by a
 * copy (a server-side copy, or a hard link on a local side) and stays in
 * place, so that a process that dies before the rename leaves it whole; a
 * side that can do neither has it moved. A loser for which no free name is
 * found fails (nothing is overwritten).
 */
bool XwMoveFileToRecycleHistoryBin(CSyncJob& job, int side, XwFileSys* fs, const CStringW& path, bool bKeepLoser,
                                   XwKeptThen then, ZotTermErr& err, CStringW& errText);
/**
 * Reads the side's database once per synchronisation phase. One that is
 * missing or cannot be read is rebuilt from what "_saved_" holds (each file
 * from half the keep days ago), and the records a failed save left in the
 * mirror folder are taken in, so that every kept file stays tracked. Records
 * made in the phase before a load succeeds are kept.
 * @return false when the database cannot be reached (a failed download)
 */
bool XwLoadRecycledDB(CSyncJob& job, int side, ZotTermErr& err, CStringW& errText);
/** Writes the side's database back when it is dirty; when that fails, its
 *  records are kept in the side's mirror folder for the next load. */
bool XwSaveRecycledDB(CSyncJob& job, int side, ZotTermErr& err, CStringW& errText);
/** due: the cleanup stamp is missing or older than days. A file system
 *  that is not connected is never due. */
bool XwIsItTimeToCleanup(CSyncJob& job, int side, XwFileSys* fs, int days, bool& due, ZotTermErr& err,
                         CStringW& errText);
/** The whole cleanup of one side; reports through the job log only. */
void XwCleanupRecycledHistoryLogFile(CSyncJob& job, int side);
/** Deletes the saved files whose record is older than the keep days. */
bool XwDoCleanupRecycled(CSyncJob& job, int side, ZotTermErr& err, CStringW& errText);
/** Deletes old files below folder (by the stamp in their name with
 *  byNameStamp, else by their times) and old empty folders. */
bool XwCleanUpOldFilesCreTime(const CStringW& folder, CSyncJob& job, XwFileSys* fs, int days, bool byNameStamp,
                              ZOT::CZotList<CStringW>& deleted, CStringW& errText);
/** Deletes old ".log" files and ".tmp"/"._xwtmp" files older than two days
 *  from "/_xwdata_" (and old logs of the side's local mirror folder). */
bool XwCleanUpLogsFS(XwFileSys* fs, int days, ZOT::CZotList<CStringW>& deleted, ZotTermErr& err,
                     CStringW& errText);
