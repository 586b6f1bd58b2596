#pragma once
// The state files of a job: for each side, the state of every item as the
// last synchronisation left it, in a gzip-compressed TIC text; where those
// files live (in the side's "_xwdata_" folder, and always first in a local
// mirror folder), how they are read back into the tree, written and put in
// place, and when a mirror left by an unfinished save continues it.
//
// A state file comes from a synchronised folder, so it is outside input: the
// reader checks every name before it becomes a path, bounds lengths, counts
// and depth by the bytes present, and fails with kind 6 on anything else.

#include <cstdint>

#include "synctypes.h"
#include "zot-error.h"
#include "zot-fileinfo.h"
#include "zot-string.h"

class CSyncJob;
class ZotStream;

/** The state file below a synchronised folder, and its names in the mirror. */
inline constexpr const char16_t* kXwStateFileRel = u"/_xwdata_/_file_state_v4._xw";
inline constexpr const char16_t* kXwStateFileName = u"/_file_state_v4._xw";
inline constexpr const char16_t* kXwStateInfoName = u"/_file_state_v4.xwi";
/** Levels of folders below the synchronised folder a state file may hold. */
constexpr int kXwStateMaxDepth = 31;
/** No real state file comes near this size: one past it is refused rather
 *  than copied or read without end. */
constexpr int64_t kXwMaxStateFileBytes = int64_t(1) << 30;
/** A mirror older than this (seconds) is never taken as a continuation. */
constexpr uint32_t kXwMirrorMaxAgeSecs = 10800;

// ---- the records -------------------------------------------------------------------

/** The head record of a state file: the format figures and the writer stamp. */
struct CXwStateTail
{
    uint16_t m_a = 9, m_b = 9, m_c = 16, m_1 = 4, m_2 = 1;
    CStringA m_sWriter;

    bool PutTic(ZotStream& s, ZotTermErr& err, CStringW& text) const;
    bool GetTic(ZotStream& s, ZotTermErr& err, CStringW& text);
};

/** Size record "[h=..|l=..|]" under tag. */
bool XwPutTicFSize(ZotStream& s, char tag, uint16_t hi, uint32_t lo, ZotTermErr& err, CStringW& text);
/** Reads a size record (tag consumed); h and l in any order, others skipped. */
bool XwGetTicFSize(ZotStream& s, char tag, uint16_t& hi, uint32_t& lo, ZotTermErr& err, CStringW& text);
/** Time record "[t=..|]". */
bool XwPutTicFTime(ZotStream& s, char tag, CFTime time, ZotTermErr& err, CStringW& text);
/** Reads a time record; the older h/l count of 100 ns since 1601 is taken
 *  when no t was given. */
bool XwGetTicFTime(ZotStream& s, char tag, CFTime& time, ZotTermErr& err, CStringW& text);
/** Generation list "[a{=n|[y=..|]|...}]". */
bool XwPutTicGenList(ZotStream& s, char tag, const CGenerationTagList& list, ZotTermErr& err, CStringW& text);
/** Reads a generation list, also in its older "l" block form. */
bool XwGetTicGenList(ZotStream& s, char tag, CGenerationTagList& list, ZotTermErr& err, CStringW& text);
/** Digest record "[s:..:<hex or ()>|]". */
bool XwPutTicDigest(ZotStream& s, char tag, const CBinBlob16& digest, ZotTermErr& err, CStringW& text);
bool XwGetTicDigest(ZotStream& s, char tag, CBinBlob16& digest, ZotTermErr& err, CStringW& text);

/** "()" for an all-zero digest, else 32 upper-case hexadecimal digits. */
CStringA XwDigestStrA(const CBinBlob16& digest);
/** 32 hexadecimal digits (either case) or "()"; false with
 *  "cannot scan hex str: " + the text. */
bool XwDigestFromStr(const CStringA& text, CBinBlob16& digest, CStringW& errText);

/** One item's record (CFileState::PutTicState). */
bool XwPutTicState(ZotStream& s, const CFileState& state, const CStringW& name, const CGenerationTagList& gens,
                   const CSyncExtraNodeInfo& extra, ZotTermErr& err, CStringW& text);
/**
 * Reads one item's record, "[" included (CFileState::GetTicState): fields in
 * any order, unknown ones skipped, older fields understood; the kind, size
 * and attributes are settled at "]". The high four kind bits of state stay.
 */
bool XwGetTicState(ZotStream& s, CFileState& state, CStringW& name, CGenerationTagList& gens,
                   CSyncExtraNodeInfo& extra, ZotTermErr& err, CStringW& text);

// ---- the file content ----------------------------------------------------------------

/** Writes "^", the tail with the job's writer stamp and the subtree of node
 *  as stored on side. */
bool XwPutStateTic(CSyncJob& job, int side, SyncTreeNode* node, const CStringW& folder, ZotStream& s,
                   ZotTermErr& err, CStringW& text);
bool XwPutStateTicLevel(ZotStream& s, int side, SyncTreeNode* node, bool isTop, ZotTermErr& err, CStringW& text);
/**
 * Parses a state stream into the tree below node, on side. "<" first is
 * the old format ("cannot read old V3 state file format"), any other first
 * byte than "^" is "bad 1st char of state file: %c" (both kind 6).
 */
bool XwGetStateTic(ZotStream& s, CSyncJob& job, int side, SyncTreeNode* node, bool keepAccuTimes,
                   CXwStateTail& tail, ZotTermErr& err, CStringW& text);
bool XwGetStateTicLevel(ZotStream& s, CSyncJob& job, int side, SyncTreeNode* node, int level, bool keepAccuTimes,
                        uint32_t maxAge, ZotTermErr& err, CStringW& text);

// ---- where the files live --------------------------------------------------------------

/** The mirror folder of a synchronised folder's address; false with
 *  "haldro mirror folder root not defined" (kind 6) without a local data folder. */
bool XwGetMirrorStateFolderPath(const CStringW& address, CStringW& folder, ZotTermErr& err, CStringW& errText);
/** The folder of all mirror folders, or empty without a local data folder. */
CStringW XwGetMirrorRootStateFolderPath();

/** Whether name is one of the engine's temporary transfer files; false with
 *  "bad name" or "bad suffix". */
bool XwIsOurMd5TmpFileName(const CStringW& name, CStringW& errText);

// ---- reading and saving ------------------------------------------------------------------

/**
 * Reads side's state file of folder (empty: the side's root) into the tree.
 * A missing state file is no failure. readCounter counts the files read.
 * @return false on failure, or when the job is to stop
 */
bool XwReadStateFile(CSyncJob& job, int side, const CStringW& folder, int& readCounter, ZotTermErr& err,
                     CStringW& errText);
/**
 * Writes side's state of node's subtree (node's path is folder) into the
 * mirror folder and puts it in place on the side. On failure the mirror
 * stays for the next run's continuation.
 */
bool XwSaveStateFileInFolder(CSyncJob& job, int side, SyncTreeNode* node, const CStringW& folder, ZotTermErr& err,
                             CStringW& errText);
/**
 * Whether a mirror state file left by an unfinished save may stand in for
 * the side's state file: the side file is unchanged since the mirror was
 * written, and the mirror is less than kXwMirrorMaxAgeSecs old. A mirror
 * that may not is deleted. Always succeeds.
 */
bool XwIsTempStateFileGoodContinuation(CSyncJob& job, int side, const CStringW& sidePath, const CStringW& displayPath,
                                       const CStringW& mirrorPath, const CStringW& folder, bool& good,
                                       ZotTermErr& err, CStringW& errText);

/** Called (when set) once a save has written its mirror files, before they
 *  are put in place; the test program stops there to be killed. */
extern void (*g_pXwStateMirrorWrittenHook)(const CStringW& mirrorPath);
