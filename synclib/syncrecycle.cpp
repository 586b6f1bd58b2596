/*
 * Keeps files that a synchronisation replaces or deletes by putting them into a "_saved_" or
 * "_history_" area of their side, and later deletes the ones kept longer than the configured days.
 * Saved files are tracked by path and time in a per-side database that is loaded on first use,
 * joined with the records of an earlier failed save, and written back when dirty. History files
 * carry their time in their name and get no record. A side without a state folder keeps the same
 * areas and database in its local data folder, hence the two branches in many functions.
 * m_csRecycledDB guards the records, m_csTree the folder creation.
 */
#include "syncrecycle.h"

#include <cstring>
#include <ctime>

#include "XwFileSys.h"
#include "XwFsTransfer.h"
#include "syncfileop.h"
#include "syncjob.h"
#include "syncstate.h"
#include "synctext.h"
#include "zot-fileinfo.h"
#include "zot-fileops.h"
#include "zot-fileio.h"
#include "zot-log.h"
#include "zot-path.h"
#include "zot-ptr.h"
#include "zot-tic.h"
#include "zot-ticket.h"
#include "zot-time.h"
#include "zot-utf.h"
#include "zot-zstream.h"

namespace {

// The low bits 0x1ED are octal 0755. The value goes to folders made directly on the local disk;
// folders made through a file system object are created without it.
constexpr uint32_t kBinFolderAttrs = 0x800001EDu; // 0755
/** Names tried for a losing file: the plain tagged one and 1,000 with a counter. */
constexpr int kLoserNames = 1001;
/** Temporary transfer files in "_xwdata_" are stale after this many days. */
constexpr int kTmpRetainDays = 2;

// Passes year, month, day, hour, minute and second in that order, so the pattern must hold exactly
// six integer conversions.
CStringW LocalStamp(time_t t, const char16_t* pattern)
{
    // localtime_r fills the caller's own struct, so threads that stamp files at the same time do
    // not share a buffer.
    struct tm lt {};
    localtime_r(&t, &lt);
    CStringW s;
    s.Format(pattern, lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec);
    return s;
}

// Decides where a side's areas, database and cleanup marker live. Keeping, loading, saving and
// cleaning must all ask this same question, or a file would be stored in one place and looked for
// in another.
bool NoXwData(const CSyncJob& job, int side)
{
    return job.Opt().m_sideOpt[side].m_bNoXwData;
}

CStringW LocalDbPath(const CSyncJob& job, int side)
{
    return job.m_side[side].m_sXwDataUrl + kXwRecycledDbName;
}

/** The losing file's new name beside it, or false when every name is taken
 *  or a name cannot be checked: the file must then not be moved at all. */
bool PickLoserName(CSyncJob& job, XwFileSys* fs, const CStringW& path, CStringW& name, ZotTermErr& err,
                   CStringW& errText)
{
    CStringW tag = job.Opt().m_sLoserTag;
    XwExpandPath(tag);
    // An empty tag would leave the first candidate equal to the original path, so a dated tag
    // takes its place.
    if (tag.IsEmpty())
        tag = u"lost-in-conflict-" + LocalStamp(XwLogClockNow(), u"%04d-%02d-%02d-%02d%02d%02d");
    // Done after the expansion and the fallback, so that it covers the final text of the tag.
    ZotReplaceInvalidFileNameChars(tag, true);
    // Finds where the extension starts, looking back no further than the last slash. For
    // "/v1.2/readme" the slash is met first, cut stays -1 and the tag goes to the end; for
    // "/docs/a.txt" cut is the dot's index.
    int cut = -1;
    for (int i = path.GetLength() - 1; i >= 0; --i)
        if (path[i] == u'.' || path[i] == u'/') {
            cut = path[i] == u'.' ? i : -1;
            break;
        }
    CStringW suffix;
    // The suffix is formatted after a name was found taken and so serves the next pass. With the
    // tag "-old", "/docs/a.txt" is tried as "/docs/a-old.txt", then "/docs/a-old (1).txt", and so
    // on up to "(1000)" in pass 1001.
    for (int n = 1; n <= kLoserNames; ++n) {
        name = cut >= 0 ? path.Left(cut) + tag + suffix + path.Mid(cut) : path + tag + suffix;
        bool exists = false;
        if (!fs->IsFile(name, exists, err, errText)) {
            errText = u"Cannot keep losing file, checking name " + name + u": " + errText;
            return false;
        }
        if (!exists)
            return true;
        suffix.Format(u" (%d)", n);
    }
    err = ZotErrGeneral;
    errText = u"Cannot keep losing file, every name is taken: " + name;
    return false;
}

/** Makes the bin folder once per synchronisation phase. */
bool EnsureBinFolder(CSyncJob& job, int side, XwFileSys* fs, const CStringW& folder, bool local, ZotTermErr& err,
                     CStringW& errText)
{
    // The map is shared by the files of a side, so callers hold m_csTree. A folder is entered
    // after it was created successfully; after a failure the next file that needs it tries again.
    auto& made = job.m_side[side].m_binFoldersMade;
    // A losing file beside an item of the root stays in the root.
    if (folder.IsEmpty() || made.count(folder))
        return true;
    // A local folder is a path on this computer's disk, the other kind is relative to the side's
    // root; the two must not be mixed up by the caller.
    const bool ok = local ? XwCreateFolderPath(folder, kBinFolderAttrs, err, errText)
                          : XwCreateFolderPathInFS(fs, folder, true, err, errText);
    if (!ok) {
        errText = u"Cannot create history folder: " + errText;
        return false;
    }
    made[folder] = true;
    return true;
}

/** Puts the file into the bin: by a copy that leaves it in place where it
 *  is to stay (a side without copies moves it all the same), else by a move. */
bool MoveOrStamp(XwFileSys* fs, const CStringW& from, const CStringW& to, XwKeptThen then, ZotTermErr& err,
                 CStringW& errText)
{
    // Removed skips both copying branches and ends in the move, because the file has to leave its
    // place anyway. For the other cases a copy keeps the original available until its new version
    // arrives.
    if (then != XwKeptThen::Removed && fs->GetBool(XwFileSys::FSP_STAMP_BY_COPY))
        return fs->CopyFileFs(from, to, err, errText);
    // A local side has no copy of its own; a hard link keeps the body as
    // cheaply as the move would.
    if (then == XwKeptThen::Replaced && fs->GetBool(XwFileSys::FSP_IS_LOCAL))
        return fs->LinkOrCopyFile(from, to, err, errText);
    // After this path no longer exists at its old place, also for a Replaced file on a side that
    // is neither local nor able to copy.
    return fs->MoveFile(from, to, err, errText);
}

// Errors that clearing the destination cannot cure: a full stop, a lost or failing network, or a
// source that is not there. The caller returns them at once instead of deleting what occupies the
// destination and trying again.
bool IsPassThroughKind(ZotTermErr err)
{
    return ZotErrFullStop(err) || err.m_kind == ZotErrNetwork || err.m_kind == ZotErrConnectionLost ||
           err.m_kind == ZotErrNotFound;
}

// Declared ahead because RecordSaved loads the database on demand, while the definition builds on
// the reading and merging functions further down.
bool LoadDbWith(CSyncJob& job, int side, XwFileSys* fs, ZotTermErr& err, CStringW& errText);

// Called once the file is in "_saved_". It takes the side's database lock itself, since LoadDbWith
// takes none and several files may be kept at the same time.
void RecordSaved(CSyncJob& job, int side, XwFileSys* fs, const CStringW& path)
{
    CSyncSideInfo& info = job.m_side[side];
    XwCritSecLock lock(info.m_csRecycledDB);
    ZotTermErr err;
    CStringW errText;
    // A failed load is logged and the record is made all the same: the file is already in the bin
    // and would otherwise be untracked. LoadDbWith carries such new records over to its next
    // attempt.
    if (!LoadDbWith(job, side, fs, err, errText))
        job.fwLogComp(1, 15505, u"Cannot Load Recycle DB: " + errText + u"\n");
    // The path is the key, so a file saved again replaces its earlier record and its keep time
    // starts anew. Being marked new, the record is passed over by a cleanup in the same phase.
    XwRecycledItemInfo& rec = info.m_recycledDB.m_items[path];
    rec = XwRecycledItemInfo{path, uint32_t(XwLogClockNow()), true, false};
    info.m_recycledDB.m_bDirty = true;
}

/** Drops the records whose path could not be used, with a level-1 line each. */
void ReportDropped(CSyncJob& job, XwRecycledDB& db, const CStringW& where)
{
    for (const CStringW& p : db.m_dropped)
        XwJobLog(job, 1, u"Recycled DB " + where + u": dropped record with unusable path '" + p + u"'");
    // Dirty makes the next save write the database without these records; otherwise they would be
    // read and reported again at each load.
    if (!db.m_dropped.empty())
        db.m_bDirty = true;
    db.m_dropped.clear();
}

/** The local copy of a database that could not be saved: the records it
 *  holds are taken in again by the next load, so the files kept meanwhile
 *  stay tracked. */
CStringW UnsavedDbPath(const CSyncJob& job, int side)
{
    // An empty result means that the side has no local data folder; callers then skip the unsaved
    // copy altogether.
    const CStringW& base = job.m_side[side].m_sXwDataUrl;
    return base.IsEmpty() ? CStringW() : base + u"/_recycled_db_unsaved._xw";
}

/** Takes in the records of a database whose save failed: a record the
 *  loaded one lacks, or holds with an older time, is the later one. */
void MergeUnsaved(CSyncJob& job, int side, XwRecycledDB& db)
{
    const CStringW path = UnsavedDbPath(job, side);
    CFileInfo fi;
    ZotTermErr err;
    CStringW errText;
    // Having no such file is the normal case, so a failed lookup ends quietly and the loaded
    // database stays as it is.
    if (path.IsEmpty() || !ZotGetFileInfo(path, fi, err, errText))
        return;
    XwRecycledDB unsaved;
    // A copy that cannot be read is deleted, so that it does not hinder later loads. The stored
    // database is used without it.
    if (!unsaved.Load(path, err, errText)) {
        XwJobLog(job, 2, u"Cannot read unsaved Recycled DB: " + errText);
        XwDeleteFileNoRc(path);
        return;
    }
    ReportDropped(job, unsaved, path);
    for (const auto& [key, rec] : unsaved.m_items) {
        auto it = db.m_items.find(key);
        // For a path in both, a record of this phase wins, then the later time. A stored time of
        // 1000 gives way to an unsaved 2000; with equal times the stored record stays and nothing
        // becomes dirty.
        if (it != db.m_items.end() && (it->second.m_bNew || it->second.m_tRecycled >= rec.m_tRecycled))
            continue;
        db.m_items[key] = rec;
        db.m_bDirty = true;
    }
    // The unsaved copy is left on disk here. XwSaveRecycledDB deletes it after the merged records
    // were stored, so a run that ends in between loses none of them.
    XwJobLog(job, 3, u"Merged unsaved Recycled DB: " + path);
}

/**
 * Records every file below the side's "_saved_" folder at half the keep
 * days ago: the files kept before there was a database, or whose records
 * went with a database that could not be read. address names the database.
 */
void TrackSavedFolder(CSyncJob& job, int side, XwFileSys* fs, XwRecycledDB& db, const CStringW& address)
{
    ZotTermErr err;
    CStringW errText;
    // Owns the connection to the local data folder where one is needed; lister merely points at it
    // or at the side's own fs. Paths on the local connection are relative to the data folder,
    // hence the different value of saved.
    ZOT::CZotAutoPtr<XwFileSys> local;
    XwFileSys* lister = fs;
    CStringW saved = kXwSavedRel;
    if (NoXwData(job, side)) {
        XwConnectInfo conn;
        conn.m_sUrl = u"file:///" + job.m_side[side].m_sXwDataUrl;
        // Tracking is a best effort: a failure is logged and the load still counts as done, with
        // whatever records were gathered.
        if (!XwConnectAnyFS(conn, nullptr, local, err, errText)) {
            job.fwLogComp(2, 12610, u"Cannot init Recycled DB: " + errText + u"\n");
            return;
        }
        lister = local;
        saved = u"/_saved_";
    }
    bool isFolder = false;
    if (lister && lister->IsFolder(saved, isFolder, err, errText) && isFolder) {
        // Half the days are taken by integer division. With 30 days to keep, the files count as
        // recycled 15 days ago and have 15 left; with 7 they count as 3 days old and have 4 left.
        const uint32_t t = XwCutoffTimeFromRetainDays(job.Opt().m_nCleanupPrevVersDays / 2, 0);
        XwJobLog(job, 3, u"Initialize _saved_ folder tracking in the state: " + address + u", set to: " +
                             CTimeToStrLocal(CTime(int64_t(t))));
        if (!XwSetPrevSyncTimeInitIn(lister, saved, CStringW(), t, db, err, errText))
            job.fwLogComp(2, 12610, u"Cannot init Recycled DB: " + errText + u"\n");
    }
    if (local)
        local->Disconnect();
}

/** A database that is there but cannot be used: its records are rebuilt
 *  from what "_saved_" holds, and the next save replaces it. */
void RebuildDamaged(CSyncJob& job, int side, XwFileSys* fs, XwRecycledDB& db, const CStringW& address,
                    const CStringW& why)
{
    XwJobLog(job, 2, u"Recycled DB cannot be read, rebuilt from the _saved_ folder: " + address + u": " + why);
    // A load that failed midway has already filled part of the list. Those leftovers must go
    // before the folder is scanned, so that the result comes from one source.
    db.m_items.clear();
    db.m_dropped.clear();
    TrackSavedFolder(job, side, fs, db, address);
    db.m_bDirty = true;
}

/** Reads the stored database into the emptied db, or rebuilds it from
 *  "_saved_" when it is missing or damaged; false when it cannot be reached. */
bool ReadDb(CSyncJob& job, int side, XwFileSys* fs, XwRecycledDB& db, ZotTermErr& err, CStringW& errText)
{
    CSyncSideInfo& info = job.m_side[side];
    if (NoXwData(job, side)) {
        const CStringW path = LocalDbPath(job, side);
        CFileInfo fi;
        // Not found means a first run and leads to tracking the folder. Another error says nothing
        // about the content, so the load fails and no new database is built over one that may be
        // intact.
        if (!ZotGetFileInfo(path, fi, err, errText)) {
            if (err.m_kind != ZotErrNotFound)
                return false;
            TrackSavedFolder(job, side, fs, db, path);
            return true;
        }
        if (!db.Load(path, err, errText)) {
            // With the damaged file gone, a run that ends before its save leaves no database
            // behind, and the next load again starts from the "_saved_" folder.
            XwDeleteFileNoRc(path);
            RebuildDamaged(job, side, fs, db, path, errText);
            return true;
        }
        XwJobLog(job, 3, u"Load Recycled DB: " + path);
        ReportDropped(job, db, path);
        return true;
    }
    const CStringW address = fs->GetResolvedURL(kXwRecycledDbRel);
    CFileInfo fi;
    if (fs->GetInfo(kXwRecycledDbRel, fi, err, errText)) {
        // Tested before the download, so that an oversized file is not fetched at all. On the
        // local branch the same limit is applied when Load opens the file.
        if (fi.m_nSize > kXwMaxRecycledDbBytes) {
            CStringW why;
            why.Format(u"it holds more than %lld bytes", static_cast<long long>(kXwMaxRecycledDbBytes));
            RebuildDamaged(job, side, fs, db, address, why);
            return true;
        }
        // The database is parsed from a local temporary copy, which is deleted on each path below
        // once its name has been obtained.
        CStringW temp;
        if (!XwGetTempFilePath(info.m_sXwDataUrl, u"xwrdb", temp, err, errText))
            return false;
        // A download that fails says nothing of the database: it is left
        // as it is. A copy that arrived whole but cannot be read is damaged.
        if (!XwDownloadFileToFile(fs, kXwRecycledDbRel, temp, fi.m_nSize, err, errText)) {
            XwDeleteFileNoRc(temp);
            return false;
        }
        const bool ok = db.Load(temp, err, errText);
        XwDeleteFileNoRc(temp);
        if (!ok) {
            RebuildDamaged(job, side, fs, db, address, errText);
            return true;
        }
        XwJobLog(job, 3, u"Load Recycled DB: " + address);
        ReportDropped(job, db, address);
        return true;
    }
    // As on the local branch, an error other than not found leaves the state of the database
    // unknown and is returned.
    if (err.m_kind != ZotErrNotFound)
        return false;
    // No database yet: files already in "_saved_" come from before it
    // existed and are given half the keep time from now.
    TrackSavedFolder(job, side, fs, db, address);
    return true;
}

// Expects the side's database lock to be held. fs is passed in because the caller may be working
// over another connection than the side's main one. A failed attempt leaves m_bLoaded false, so
// the next call tries again, while a successful one makes later calls return at once.
bool LoadDbWith(CSyncJob& job, int side, XwFileSys* fs, ZotTermErr& err, CStringW& errText)
{
    XwRecycledDB& db = job.m_side[side].m_recycledDB;
    if (db.m_bLoaded)
        return true;
    // Records made in this phase while the database could not be read stay
    // whatever a later read gives.
    std::vector<XwRecycledItemInfo> made;
    // Copied out by value, because the list is cleared before reading and the parser clears it
    // once more.
    for (const auto& [key, rec] : db.m_items)
        if (rec.m_bNew)
            made.push_back(rec);
    db.m_items.clear();
    const bool ok = ReadDb(job, side, fs, db, err, errText);
    // Merging waits for a successful read; after a failed one the unsaved copy stays on disk
    // untouched for a later attempt.
    if (ok)
        MergeUnsaved(job, side, db);
    // Put back last, so that a record of this phase replaces a stored or merged one for the same
    // path. After a failed read these are the records the list holds.
    for (const XwRecycledItemInfo& rec : made) {
        db.m_items[rec.m_sPath] = rec;
        db.m_bDirty = true;
    }
    db.m_bLoaded = ok;
    return ok;
}

/** Deletes one saved file of a record; name is what the log shows. local
 *  is the mirror folder of a side without a state folder, connected on
 *  first use: its items are reached as a side's are, never through a link. */
bool DeleteSaved(CSyncJob& job, int side, XwFileSys* fs, ZOT::CZotAutoPtr<XwFileSys>& local, const CStringW& path,
                 CStringW& name, ZotTermErr& err, CStringW& errText)
{
    // The name is set before connecting, so the caller's log line can show it even when the
    // connection fails. The connection stays in local, where the caller reuses it for further
    // files and for removing emptied folders.
    if (NoXwData(job, side)) {
        name = job.m_side[side].m_sXwDataUrl + u"/_saved_" + path;
        if (!local) {
            XwConnectInfo conn;
            conn.m_sUrl = u"file:///" + job.m_side[side].m_sXwDataUrl;
            if (!XwConnectAnyFS(conn, nullptr, local, err, errText))
                return false;
        }
        return local->DeleteFile(u"/_saved_" + path, err, errText);
    }
    // The record's path begins with a slash and mirrors the file's place on the side, so
    // "/a/b.txt" lies at "/a/b.txt" below the saved folder.
    const CStringW p = CStringW(kXwSavedRel) + path;
    name = fs->GetResolvedURL(p);
    return fs->DeleteFile(p, err, errText);
}

/** The time of a "_%04d-%02d%02d-%02d%02d%02d" stamp at the end of the
 *  name's base (before its last "."), read as UTC; 0 without one. */
uint32_t NameStampTime(const CStringW& name)
{
    // Reads back what XwHistoryStampedPath wrote; the two layouts must change together.
    // "report_2024-0305-140709.txt" ends in a 17-character stamp once its extension is removed,
    // with separators at 0, 5 and 10, and yields 2024-03-05 14:07:09.
    const CStringW base = XwRemoveFileExt(name);
    if (base.GetLength() < 17)
        return 0;
    const CStringW st = base.Right(17);
    if (st[0] != u'_' || st[5] != u'-' || st[10] != u'-')
        return 0;
    // Each pair is the offset and length of a number within the stamp: year, month, day, hour,
    // minute, second.
    const int parts[][2] = {{1, 4}, {6, 2}, {8, 2}, {11, 2}, {13, 2}, {15, 2}};
    int v[6];
    for (int i = 0; i < 6; ++i) {
        v[i] = 0;
        for (int k = 0; k < parts[i][1]; ++k) {
            // One character that is not a digit rejects the whole stamp, so a name that merely
            // resembles the pattern counts as having no time.
            const char16_t c = st[parts[i][0] + k];
            if (c < u'0' || c > u'9')
                return 0;
            v[i] = v[i] * 10 + (c - u'0');
        }
    }
    struct tm t {};
    t.tm_year = v[0] - 1900;
    t.tm_mon = v[1] - 1;
    t.tm_mday = v[2];
    t.tm_hour = v[3];
    t.tm_min = v[4];
    t.tm_sec = v[5];
    // timegm carries fields that are out of range over into the next unit instead of failing, so
    // month 13 becomes January of the following year.
    const time_t r = timegm(&t);
    // A time that does not fit the unsigned 32-bit form used for cutoffs, or that is not after
    // 1970 began, reads as no stamp; the history cleanup then keeps the file.
    return r <= 0 || r > time_t(UINT32_MAX) ? 0 : uint32_t(r);
}

/** A stored path; one holding NUL reads as empty, which is never a usable
 *  path, so the text after the NUL cannot name another item. */
bool GetPathTic(ZotStream& s, char tag, CStringW& path, ZotTermErr& err, CStringW& errText)
{
    CStringA bytes;
    if (!GetTicCStringA(s, tag, bytes, err, errText))
        return false;
    // Tested on the raw bytes before decoding. Returning true with an empty path lets the reader
    // go on: this one record is dropped later and the rest of the database survives.
    if (std::memchr(bytes.GetString(), 0, size_t(bytes.GetLength()))) {
        path.Empty();
        return true;
    }
    CStringW decodeError;
    // Bytes that are not valid UTF-8 fail the whole load, unlike a NUL, and the database is then
    // rebuilt as damaged.
    if (!QvUtf8ToUnicode(bytes, path, decodeError)) {
        err = ZotErrGeneral;
        errText = decodeError;
        return false;
    }
    return true;
}

// Compares case-sensitively, so "X.LOG" does not match ".log"; a string shorter than the tail does
// not match.
bool EndsWith(const CStringW& s, const char16_t* tail)
{
    const CStringW t = tail;
    return s.GetLength() >= t.GetLength() && s.Right(t.GetLength()) == t;
}

} // namespace

// ---- paths --------------------------------------------------------------------------------

size_t XwWStringHash::operator()(const CStringW& s) const noexcept
{
    // Hashes the characters in place up to the string's stored length, without a copy and without
    // stopping at an embedded NUL.
    return std::hash<std::u16string_view>()(std::u16string_view(s.GetString(), size_t(s.GetLength())));
}

// Judges paths that come from a stored record, both when the database is read and again before a
// deletion. The path must begin with a slash, and each part between slashes must pass as an item
// name, which is also what keeps an empty path out.
bool XwIsSafeRecycledPath(const CStringW& path)
{
    if (path.GetLength() < 2 || path[0] != u'/')
        return false;
    int start = 1;
    // Runs one step past the last character, so that the final part is checked like the others.
    // "/a/b.txt" is tested as "a" and "b.txt"; a doubled or trailing slash hands over an empty
    // name.
    for (int i = 1; i <= path.GetLength(); ++i) {
        if (i < path.GetLength() && path[i] != u'/')
            continue;
        if (!XwIsValidItemName(path.Mid(start, i - start)))
            return false;
        start = i + 1;
    }
    return true;
}

// "/docs/report.txt" kept on 5 March 2024 at 14:07:09 becomes "/docs/report_2024-0305-140709.txt".
// NameStampTime depends on this exact layout to find the age of a history file.
CStringW XwHistoryStampedPath(const CStringW& path, time_t t)
{
    const CStringW stamp = LocalStamp(t, u"_%04d-%02d%02d-%02d%02d%02d");
    const int slash = path.ReverseFind(u'/');
    const int dot = path.ReverseFind(u'.');
    // A dot before the last slash belongs to a folder name: in "/v1.2/readme" the stamp goes to
    // the end. Without either character both indexes are -1 and the stamp is appended too.
    if (dot > slash)
        return path.Left(dot) + stamp + path.Mid(dot);
    return path + stamp;
}

// ---- the database file ----------------------------------------------------------------------

bool XwRecycledItemInfo::PutTic(ZotStream& s, ZotTermErr& err, CStringW& errText) const
{
    // Writes the path under tag s and the time under tag t between brackets. The new and purged
    // flags describe the running phase and are not stored.
    return PutTicChar(s, '[', err, errText) && PutTicChar(s, 's', err, errText) &&
           PutTicCString(s, m_sPath, err, errText) && PutTicUInt32No(s, 't', m_tRecycled, err, errText) &&
           PutTicChar(s, ']', err, errText);
}

// Accepts the fields in whatever order they come and skips tags it does not know, so a record with
// additional fields still loads.
bool XwRecycledItemInfo::GetTic(ZotStream& s, ZotTermErr& err, CStringW& errText)
{
    if (!GetTicObjPrefix(s, '[', err, errText))
        return false;
    for (;;) {
        char tag = 0;
        if (!GetTicFieldTag(s, tag, err, errText))
            return false;
        bool ok;
        if (tag == ']')
            return true;
        if (tag == 't')
            ok = GetTicUInt32No(s, tag, m_tRecycled, err, errText);
        else if (tag == 's')
            ok = GetPathTic(s, tag, m_sPath, err, errText);
        else
            ok = GetTicSkip(s, tag, err, errText);
        if (!ok)
            return false;
    }
}

bool XwRecycledDB::PutTic(ZotStream& s, ZotTermErr& err, CStringW& errText) const
{
    if (!PutTicStr(s, "[m(", err, errText))
        return false;
    // Leaving out purged records is how they disappear from the stored database; in memory they
    // stay until the list is next cleared.
    for (const auto& [key, rec] : m_items) {
        if (rec.m_bPurged)
            continue;
        if (!PutTicChar(s, '\n', err, errText) || !rec.PutTic(s, err, errText))
            return false;
    }
    return PutTicStr(s, ")]", err, errText);
}

// Adds records as it reads, so after a false return the list may be partly filled and the caller
// has to discard it. The unusable paths are collected in m_dropped for the caller to report.
bool XwRecycledDB::GetTic(ZotStream& s, ZotTermErr& err, CStringW& errText)
{
    m_dropped.clear();
    if (!GetTicObjPrefix(s, '[', err, errText))
        return false;
    for (;;) {
        char tag = 0;
        if (!GetTicFieldTag(s, tag, err, errText))
            return false;
        if (tag == ']')
            return true;
        if (tag != 'm') {
            if (!GetTicSkip(s, tag, err, errText))
                return false;
            continue;
        }
        m_items.clear();
        if (!GetTicObjPrefix(s, '(', err, errText))
            return false;
        for (;;) {
            uint8_t ch = 0;
            // Peek leaves the character in the stream, because a record's own GetTic expects to
            // read the opening bracket. An end of stream inside the list becomes a general error,
            // as a cut-off database is damaged rather than finished.
            if (!s.Peek(ch, err, errText)) {
                if (err.m_kind == ZotErrEndOfStream) {
                    err = ZotErrGeneral;
                    errText = u"recycled DB: truncated record list";
                }
                return false;
            }
            if (ch == ')') {
                s.GetChar(ch, err, errText);
                break;
            }
            if (ch == '\n') {
                s.GetChar(ch, err, errText);
                continue;
            }
            XwRecycledItemInfo rec;
            if (!rec.GetTic(s, err, errText))
                return false;
            // The database may come from another computer: a path that could
            // lead the cleanup outside "_saved_" is never kept.
            if (!XwIsSafeRecycledPath(rec.m_sPath)) {
                // One unusable path costs that record alone and reading goes on.
                m_dropped.push_back(rec.m_sPath);
                continue;
            }
            // A path listed twice casts doubt on the file as a whole, so reading fails and the
            // caller rebuilds the records.
            if (m_items.count(rec.m_sPath)) {
                err = ZotErrGeneral;
                errText = u"key already in map: " + rec.m_sPath;
                return false;
            }
            // What comes from a file was recorded earlier, so it is open to cleanup, unlike the
            // records made in this phase.
            rec.m_bNew = rec.m_bPurged = false;
            m_items.emplace(rec.m_sPath, rec);
        }
    }
}

bool XwRecycledDB::Load(const CStringW& path, ZotTermErr& err, CStringW& errText)
{
    ZOT::CZotAutoPtr<ZotStream> s;
    CStringW openText;
    CZotHandle file;
    // The handle is opened first with the size limit, and the stream is then built on that same
    // handle, so the limit applies to the file that is actually read.
    if (!XwOpenWholeFileForRead(path, true, kXwMaxRecycledDbBytes, file, err, openText) ||
        !XwOpenHandleRead(file, path, true, CStringA(), s, err, openText) || !s) {
        errText = u"Cannot open file: " + path + u": " + openText;
        return false;
    }
    const bool ok = GetTic(*s, err, errText);
    // The close reports into its own variables, so it cannot overwrite the parser's error, which
    // is the one the caller needs.
    ZotTermErr e2;
    CStringW t2;
    s->Close(e2, t2);
    return ok;
}

// Purged records are left out by PutTic. A failed write returns before Close is reached and so
// does not replace the old file.
bool XwRecycledDB::Save(const CStringW& path, ZotTermErr& err, CStringW& errText) const
{
    ZOT::CZotAutoPtr<ZotStream> s;
    if (!XwOpenFileWrite(path, true, CStringA(), s, err, errText) || !s) {
        g_lf.WriteDateLogFmt(u"XwRecycledDB: err=%s\n", errText.GetString());
        return false;
    }
    // The file stream replaces the old file only when its Close succeeds.
    return PutTic(*s, err, errText) && s->Close(err, errText);
}

// ---- keeping a file ---------------------------------------------------------------------------

bool XwMoveFileToRecycleHistoryBin(CSyncJob& job, int side, XwFileSys* fs, const CStringW& path, bool bKeepLoser,
                                   XwKeptThen then, ZotTermErr& err, CStringW& errText)
{
    const CJobOptions& o = job.Opt();
    const time_t now = XwLogClockNow();
    // On this branch the file leaves its side for the local data folder. The saved area is
    // preferred to the history; with neither option set nothing is kept, and the true result then
    // just means there was nothing to do.
    if (NoXwData(job, side)) {
        const CStringW base = job.m_side[side].m_sXwDataUrl;
        CStringW dest;
        if (o.m_bSavePrevVers)
            dest = base + u"/_saved_" + path;
        else if (o.m_bSavePastVers)
            dest = base + u"/_history_" + XwHistoryStampedPath(path, now);
        else
            return true;
        {
            // Guards the map of created folders. Here it is held during the transfer as well,
            // while the branch further down releases it once the folder exists.
            XwCritSecLock lock(job.m_csTree);
            if (!EnsureBinFolder(job, side, fs, XwGetFolderPathOfIntFilePath(dest), true, err, errText))
                return false;
            if (fs->GetBool(XwFileSys::FSP_IS_LOCAL)) {
                const bool kept = fs->MoveFileToLocal(path, dest, then == XwKeptThen::Replaced, err, errText);
                if (!kept) {
                    errText = u"Cannot move dest file to history folder (mirror): " + dest + u": " + errText;
                    return false;
                }
            } else {
                // The size is just an aid to the download: when it cannot be had it stays -1 and
                // the transfer is tried regardless.
                CFileInfo fi;
                int64_t size = -1;
                if (fs->GetInfo(path, fi, err, errText))
                    size = fi.m_nSize;
                if (!XwDownloadFileToFile(fs, path, dest, size, err, errText)) {
                    errText = u"Cannot download dest file to history folder (mirror): " + errText;
                    return false;
                }
                // The original is deleted after the download has succeeded, so a broken transfer
                // leaves it in place. A Replaced file is not deleted here.
                if (then == XwKeptThen::Removed && !fs->DeleteFile(path, err, errText)) {
                    errText = u"Cannot delete dest file before copy (mirror): " + errText;
                    return false;
                }
            }
        }
        // History files carry their age in their names and need no record. A losing file gets none
        // either.
        if (!bKeepLoser && !o.m_bSavePastVers)
            RecordSaved(job, side, fs, path);
        return true;
    }

    CStringW dest;
    // A losing file that is to be renamed stays beside its original and takes precedence over both
    // areas. Otherwise the order is saved, then history, then nothing to do.
    if (bKeepLoser && o.m_bRenamesLosingFile) {
        if (!PickLoserName(job, fs, path, dest, err, errText))
            return false;
    } else if (o.m_bSavePrevVers) {
        dest = CStringW(kXwSavedRel) + path;
    } else if (o.m_bSavePastVers) {
        dest = CStringW(kXwHistoryRel) + XwHistoryStampedPath(path, now);
    } else {
        return true;
    }
    {
        // Released before the transfer, so that other files can create their folders while a slow
        // copy is under way.
        XwCritSecLock lock(job.m_csTree);
        if (!EnsureBinFolder(job, side, fs, XwGetFolderPathOfIntFilePath(dest), false, err, errText))
            return false;
    }
    if (!MoveOrStamp(fs, path, dest, then, err, errText)) {
        if (IsPassThroughKind(err))
            return false;
        // Something occupies the place (an older saved file, a folder): clear it once.
        ZotTermErr e2;
        // The outcome of the clearing is ignored: if the place is still occupied, the second
        // attempt fails and its error is the one returned.
        CStringW t2;
        XwRecursiveFolderDeleteFS(fs, dest, job.GetProgress(), e2, t2);
        if (!MoveOrStamp(fs, path, dest, then, err, errText)) {
            if (!IsPassThroughKind(err))
                errText = u"Cannot move destination file to history folder: " + fs->GetResolvedURL(dest) + u": " +
                          errText;
            return false;
        }
    }
    if (!bKeepLoser && !o.m_bSavePastVers)
        RecordSaved(job, side, fs, path);
    return true;
}

// ---- loading and saving the database ------------------------------------------------------------

bool XwLoadRecycledDB(CSyncJob& job, int side, ZotTermErr& err, CStringW& errText)
{
    // Works over the side's main connection and takes no lock; XwDoCleanupRecycled holds
    // m_csRecycledDB around the call.
    return LoadDbWith(job, side, job.m_fs[side], err, errText);
}

namespace {

/** Writes the records of a database that could not be saved to the side's
 *  local unsaved copy, together with those an earlier failure left there. */
void KeepUnsaved(CSyncJob& job, int side, const XwRecycledDB& db)
{
    const CStringW path = UnsavedDbPath(job, side);
    if (path.IsEmpty())
        return;
    XwRecycledDB all;
    ZotTermErr err;
    CStringW errText;
    CFileInfo fi;
    // An earlier copy that can be read is the base, and the current records go over it. One that
    // cannot be read is given up, since the new copy replaces it.
    if (ZotGetFileInfo(path, fi, err, errText) && !all.Load(path, err, errText))
        all.m_items.clear();
    for (const auto& [key, rec] : db.m_items)
        if (!rec.m_bPurged)
            all.m_items[key] = rec;
    if (all.Save(path, err, errText))
        XwJobLog(job, 2, u"Recycled DB not saved, its records are kept in " + path + u" for the next run");
    else
        XwJobLog(job, 1, u"Cannot keep unsaved Recycled DB: " + errText);
}

bool SaveDb(CSyncJob& job, int side, XwRecycledDB& db, ZotTermErr& err, CStringW& errText);

} // namespace

bool XwSaveRecycledDB(CSyncJob& job, int side, ZotTermErr& err, CStringW& errText)
{
    XwRecycledDB& db = job.m_side[side].m_recycledDB;
    // A database without changes is not written, and an unsaved copy from an earlier run is not
    // touched either.
    if (!db.m_bDirty)
        return true;
    // The error returned is that of the failed save, as KeepUnsaved reports into its own
    // variables. The database stays dirty, so a later call tries again.
    if (!SaveDb(job, side, db, err, errText)) {
        KeepUnsaved(job, side, db);
        return false;
    }
    // Once the database is stored the copy has to go: the next load would otherwise take records
    // back in that have been purged since.
    const CStringW unsaved = UnsavedDbPath(job, side);
    if (!unsaved.IsEmpty())
        XwDeleteFileNoRc(unsaved);
    return true;
}

namespace {

bool SaveDb(CSyncJob& job, int side, XwRecycledDB& db, ZotTermErr& err, CStringW& errText)
{
    CStringW where;
    if (NoXwData(job, side)) {
        where = LocalDbPath(job, side);
        // Saved through the atomic-replace writer: a failure keeps the
        // records that were there before.
        if (!db.Save(where, err, errText))
            return false;
    } else {
        XwFileSys* fs = job.m_fs[side];
        CStringW temp;
        // Written to a local temporary file first, so a failure in producing the data never
        // reaches the side.
        if (!XwGetTempFilePath(job.m_side[side].m_sXwDataUrl, u"xwrdb", temp, err, errText))
            return false;
        if (!db.Save(temp, err, errText)) {
            XwDeleteFileNoRc(temp);
            return false;
        }
        // Uploaded beside the database and renamed over it, where the side
        // can rename: a full disk or a broken upload then leaves the records
        // that were there before, so the kept bodies stay tracked.
        bool byOption = false;
        // A local side goes through the temporary name in each case, another one if the job uses
        // temporary files there. Without it the upload writes straight onto the database.
        const bool viaTemp = fs->GetBool(XwFileSys::FSP_IS_LOCAL) || job.UseTempFiles(side, byOption);
        const CStringW upload = viaTemp ? u"/_xwdata_/_recycled_db_upload" + XwGetTempFileExt(*fs)
                                        : CStringW(kXwRecycledDbRel);
        bool ok = XwUploadFileFromFile(fs, upload, temp, err, errText);
        XwDeleteFileNoRc(temp);
        if (ok && viaTemp)
            ok = fs->MoveFile(upload, kXwRecycledDbRel, err, errText);
        if (!ok) {
            // Removes the partial upload, with separate error variables so that the first error is
            // the one returned. Without the temporary name there is nothing to delete, because the
            // target was the database itself.
            if (viaTemp) {
                ZotTermErr e2;
                CStringW t2;
                fs->DeleteFile(upload, e2, t2);
            }
            return false;
        }
        where = fs->GetResolvedURL(kXwRecycledDbRel);
    }
    XwJobLog(job, 3, u"Save Recycled DB: " + where);
    // Reached after success on both branches; each failure above returns with the flag still set.
    db.m_bDirty = false;
    return true;
}

} // namespace

// ---- cleanup ---------------------------------------------------------------------------------------

bool XwIsItTimeToCleanup(CSyncJob& job, int side, XwFileSys* fs, int days, bool& due, ZotTermErr& err,
                         CStringW& errText)
{
    // Set first, so each early return means no cleanup. A side that is not connected is no error,
    // it is simply not due.
    due = false;
    if (!fs || !fs->IsConnected() || fs->IsConnectionLost())
        return true;
    const uint32_t cutoff = XwCutoffTimeFromRetainDays(days, 0);
    CFileInfo info;
    const bool ok = NoXwData(job, side)
                        ? ZotGetFileInfo(job.m_side[side].m_sXwDataUrl + u"/_cleanup.xws", info, err, errText)
                        : fs->GetInfo(u"/_xwdata_/_cleanup" + XwGetFileExt(*fs, u".xws"), info, err, errText);
    if (ok) {
        // The marker's modification time tells when the last cleanup ended. With 7 days, a marker
        // written 8 days ago is older than the cutoff and a cleanup is due.
        due = info.m_nModTime < cutoff;
        return true;
    }
    // Without a marker no cleanup is on record, so one is due. Other errors are returned with due
    // still false.
    if (err.m_kind == ZotErrNotFound) {
        due = true;
        return true;
    }
    return false;
}

// Goes through saved files, history and logs, then renews the marker that XwIsItTimeToCleanup
// reads. Failures are logged and the next step follows, except where the history branch returns
// early.
void XwCleanupRecycledHistoryLogFile(CSyncJob& job, int side)
{
    XwFileSys* fs = job.m_fs[side];
    const CJobOptions& o = job.Opt();
    ZotTermErr err;
    CStringW errText;
    job.fwProgress(95, u"Cleanup after Sync");
    if (o.m_bCleanupPrevVers) {
        XwJobLog(job, 3, u"Cleanup recycled files in " + fs->GetResolvedURL(kXwSavedRel));
        if (!XwDoCleanupRecycled(job, side, err, errText))
            job.fwLogComp(1, 10757, u"Cannot Recycle: " + errText + u"\n");
    }
    if (o.m_bCleanupPastVers) {
        ZOT::CZotAutoPtr<XwFileSys> local;
        XwFileSys* hfs = fs;
        CStringW folder = kXwHistoryRel;
        if (NoXwData(job, side)) {
            XwConnectInfo conn;
            conn.m_sUrl = u"file:///" + job.m_side[side].m_sXwDataUrl;
            // Returns before the marker is renewed, so the cleanup stays due and is tried again.
            if (!XwConnectAnyFS(conn, nullptr, local, err, errText)) {
                XwJobLog(job, 1, u"Cannot connect for cleanup: " + errText);
                return;
            }
            hfs = local;
            folder = u"/_history_";
        }
        XwJobLog(job, 3, u"Cleanup history files in " + hfs->GetResolvedURL(folder));
        ZOT::CZotList<CStringW> deleted;
        // The age is taken from the name stamp, which tells when the file was kept; its own
        // modification time tells when its content last changed. The list names what was deleted
        // even if the walk stopped early.
        XwCleanUpOldFilesCreTime(folder, job, hfs, o.m_nCleanupPastVersDays, true, deleted, errText);
        for (POSITION pos = deleted.GetHeadPosition(); pos;)
            XwJobLog(job, 2, u"Delete history " + deleted.GetNext(pos));
        if (local)
            local->Disconnect();
    }
    {
        XwJobLog(job, 3, u"Cleanup old logs in " + fs->GetResolvedURL(u"/_xwdata_"));
        ZOT::CZotList<CStringW> deleted;
        XwCleanUpLogsFS(fs, g_SynJobGlobalSettings.m_nCleanupIntervalDays, deleted, err, errText);
        for (POSITION pos = deleted.GetHeadPosition(); pos;)
            XwJobLog(job, 3, u"Delete log " + deleted.GetNext(pos));
    }
    // The marker is empty, as its modification time is all that counts. It is written even when a
    // step above logged a failure, so the next cleanup waits for the full interval.
    const bool stamped =
        NoXwData(job, side)
            ? XwWriteFileFromString(job.m_side[side].m_sXwDataUrl + u"/_cleanup.xws", CStringA(), err, errText)
            : XwUploadFileFromString(fs, u"/_xwdata_/_cleanup" + XwGetFileExt(*fs, u".xws"), CStringA(), err,
                                     errText);
    if (!stamped)
        job.fwLogComp(1, 10840, u"Cannot Upload Cleanup Marker: " + errText + u"\n");
}

bool XwDoCleanupRecycled(CSyncJob& job, int side, ZotTermErr& err, CStringW& errText)
{
    const uint32_t cutoff = XwCutoffTimeFromRetainDays(job.Opt().m_nCleanupPrevVersDays, 0);
    CSyncSideInfo& info = job.m_side[side];
    XwFileSys* fs = job.m_fs[side];
    // Held from the load to the save, so that no file can be recorded while the list is being
    // walked.
    XwCritSecLock lock(info.m_csRecycledDB);
    // After a failed load the walk still runs over the records of this phase, which are kept and
    // handed to the save.
    if (!XwLoadRecycledDB(job, side, err, errText))
        job.fwLogComp(1, 12702, u"Cannot Load Recycle DB: " + errText + u"\n");
    XwRecycledDB& db = info.m_recycledDB;
    ZOT::CZotAutoPtr<XwFileSys> local;
    for (auto& [key, rec] : db.m_items) {
        // Files kept in this phase stay, whatever the cutoff. Dirty makes sure that their records
        // are saved.
        if (rec.m_bNew) {
            db.m_bDirty = true;
            continue;
        }
        if (rec.m_bPurged || rec.m_tRecycled >= cutoff)
            continue;
        db.m_bDirty = true;
        // Marked before the deletion is tried, so the record leaves the database whether or not it
        // succeeds; a failure is just logged. Erasing the entry here would invalidate the loop's
        // iterator, so PutTic leaves it out instead.
        rec.m_bPurged = true;
        // Checked again although GetTic did so, because records made in this phase or by tracking
        // the folder did not pass through the parser.
        if (!XwIsSafeRecycledPath(rec.m_sPath)) {
            XwJobLog(job, 1, u"Recycled DB: dropped record with unusable path '" + rec.m_sPath + u"'");
            continue;
        }
        CStringW name;
        ZotTermErr e2;
        CStringW t2;
        if (DeleteSaved(job, side, fs, local, rec.m_sPath, name, e2, t2)) {
            job.fwLogComp(2, 12734, u"Deleted Recycled: " + name + u"\n");
            // The emptied folders are those of the saved area the file was in: on a
            // side without a state folder, the local one (connected by DeleteSaved).
            const CStringW folder = XwGetFolderPathOfIntFilePath(rec.m_sPath);
            // For "/a/b/c.txt" the folder is "/a/b", and the emptied folders are removed from
            // there upwards. A false result ends the cleanup before the save, with the database
            // still dirty.
            const bool kept = NoXwData(job, side)
                                  ? XwTryDeletingParentFoldersIn(local, u"/_saved_", folder, job, err, errText)
                                  : XwTryDeletingParentFolders(folder, fs, job, err, errText);
            if (!kept)
                return false;
        } else {
            job.fwLogComp(2, 12732, u"Deleting Recycled: " + name + u": " + t2 + u"\n");
        }
    }
    return XwSaveRecycledDB(job, side, err, errText);
}

// Walks depth-first and appends the address of each deleted item. A folder that cannot be listed,
// at whatever depth, ends the whole walk, while a file that cannot be deleted is logged and passed
// over.
bool XwCleanUpOldFilesCreTime(const CStringW& folder, CSyncJob& job, XwFileSys* fs, int days, bool byNameStamp,
                              ZOT::CZotList<CStringW>& deleted, CStringW& errText)
{
    const uint32_t cutoff = XwCutoffTimeFromRetainDays(days, 0);
    ZotTermErr err;
    ZOT::CZotList<CFileInfo> list;
    if (!fs->ListDir(folder, list, err, errText)) {
        errText = u"cleaning up files: " + errText;
        return false;
    }
    for (POSITION pos = list.GetHeadPosition(); pos;) {
        const CFileInfo& e = list.GetNext(pos);
        const CStringW path = folder + u"/" + e.m_sName;
        const CStringW address = fs->GetResolvedURL(path);
        // A link to a folder is not entered, so the cleanup does not reach files outside the area.
        if (e.m_bFolder && !e.m_bLink) {
            if (!XwCleanUpOldFilesCreTime(path, job, fs, days, byNameStamp, deleted, errText))
                return false;
            ZotTermErr e2;
            CStringW t2;
            // Tried after the folder's content has been gone through, and just for a folder
            // created before the cutoff. A failure is not logged.
            if (e.m_nCreTime < cutoff && fs->DeleteFolder(path, e2, t2))
                deleted.AddTail(address);
            continue;
        }
        if (!e.m_bFile)
            continue;
        bool old;
        if (byNameStamp) {
            const uint32_t t = NameStampTime(e.m_sName);
            // A name without a readable stamp gives 0 and is kept, since its age is unknown.
            old = t != 0 && t < cutoff;
        } else {
            // Both times must be old: a file copied here yesterday may carry a modification time
            // from years ago, and its creation time then keeps it.
            old = e.m_nModTime < cutoff && e.m_nCreTime < cutoff;
        }
        if (!old)
            continue;
        ZotTermErr e2;
        CStringW t2;
        if (fs->DeleteFile(path, e2, t2)) {
            deleted.AddTail(address);
        } else {
            CStringW line;
            line.Format(u"Deleting recycled file %s: %s", address.GetString(), t2.GetString());
            XwJobLog(job, 2, line);
        }
    }
    return true;
}

bool XwCleanUpLogsFS(XwFileSys* fs, int days, ZOT::CZotList<CStringW>& deleted, ZotTermErr& err,
                     CStringW& errText)
{
    {
        // The side's local mirror folder is cleaned first, so that this happens even when the
        // side's own folder cannot be listed below. Its errors are ignored.
        CStringW mirror;
        ZotTermErr e2;
        CStringW t2;
        if (XwGetMirrorStateFolderPath(fs->GetURL(CStringW()), mirror, e2, t2) && !mirror.IsEmpty()) {
            int remaining = 0;
            // The cleaner expects a stop flag; this one stays false, so the call is not
            // interrupted from here.
            const std::atomic<bool> stop{false};
            XwCleanUpLogs(mirror, days, 0, false, remaining, deleted, stop);
        }
    }
    const uint32_t logCutoff = XwCutoffTimeFromRetainDays(days, 0);
    const uint32_t tmpCutoff = XwCutoffTimeFromRetainDays(kTmpRetainDays, 0);
    ZOT::CZotList<CFileInfo> list;
    if (!fs->ListDir(u"/_xwdata_", list, err, errText)) {
        errText = u"cleaning up logs: " + errText;
        return false;
    }
    for (POSITION pos = list.GetHeadPosition(); pos;) {
        const CFileInfo& e = list.GetNext(pos);
        if (!e.m_bFile || e.m_bLink)
            continue;
        bool old = false;
        // Logs follow the given days, temporary files the fixed two. Names with other endings are
        // left alone, which is what spares the database and other state files in this folder.
        if (EndsWith(e.m_sName, u".log"))
            old = e.m_nModTime < logCutoff;
        else if (EndsWith(e.m_sName, u".tmp") || EndsWith(e.m_sName, u"._xwtmp"))
            old = e.m_nModTime < tmpCutoff;
        if (!old)
            continue;
        const CStringW path = u"/_xwdata_/" + e.m_sName;
        ZotTermErr e2;
        CStringW t2;
        // A file that cannot be deleted is passed over without a message and is met again by the
        // next cleanup.
        if (fs->DeleteFile(path, e2, t2))
            deleted.AddTail(fs->GetResolvedURL(path));
    }
    return true;
}
