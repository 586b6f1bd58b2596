#pragma once
// The block every program of the user sees in common (CSharedDataMain) and
// the extension area behind it (CSharedDataExt), at fixed byte offsets in the
// shared segment (MacSharedMemory.h), and the operations on them.
//
// The layout is packed, little-endian, text in UTF-16 units ending in a unit
// 0: five separately built programs share it without any serialisation, so
// no field may move. Passwords are kept scrambled with QvSimpleGarbleW (which
// hides them from a casual look at the memory; it is not protection).
//
// Every read or write of a field takes g_SharedDataMutex (level 2): the
// members of CSharedDataMain take it alone, the Qv* functions below (the
// settings object's part) take the double lock, g_csLocalDataAccess first.
// When the shared-data lock cannot be taken, an operation reports that to
// the assertion routine and leaves the block alone (a read gives empty).

#include <cstddef>
#include <cstdint>
#include <functional>

#include "MacSharedMemory.h"
#include "zot-string.h"

/** Entries of the generated-password history. */
constexpr int MAX_GEN_PASSWORD_NUM = 8;
/** Units kept of a password in a slot (a unit 0 follows). */
constexpr int QV_SHARED_PASSWORD_MAX = 50;
/** Units kept of a generated password (a unit 0 follows). */
constexpr int QV_SHARED_GEN_PASSWORD_MAX = 511;
/** Units kept of the current item's name and of the go-fill address. */
constexpr int QV_SHARED_PATH_MAX = 4095;

#pragma pack(push, 1)

class CSharedDataMain
{
public:
    uint32_t m_dwDataTimeStamp;                     // 0
    uint32_t m_dwDataTimeStampZero;                 // 4
    char16_t m_szMasterPassword[51];                // 8
    char16_t m_szCurrentPassword[51];               // 110
    uint32_t m_dwLogoffCounter;                     // 212
    uint32_t m_dwLogoffCounterZero;                 // 216
    int32_t m_nLastActivityTime;                    // 220
    uint8_t m_abReserved1[270];                     // 224
    int8_t m_bGoFillFill;                           // 494
    int8_t m_bGoFillSubmit;                         // 495
    uint8_t m_abReserved2[1024];                    // 496
    int8_t m_bUserDataMissing;                      // 1520
    uint8_t m_abReserved3[294];                     // 1521
    char16_t m_aszGenPasswords[MAX_GEN_PASSWORD_NUM][512]; // 1815
    int8_t m_bSyncBusy;                             // 10007

    /** Stores password (cut to 50 units, scrambled); empty clears the slot. */
    void SetMasterPassword(const CStringW& password);
    /** The clear master password; empty when none is held. */
    CStringW GetMasterPassword() const;
    void SetCurrentPassword(const CStringW& password);
    CStringW GetCurrentPassword() const;
    /** Each out value is 1 when its slot is empty, else 0. */
    void ArePasswordsEmpty(signed char& masterEmpty, signed char& currentEmpty) const;

    /** Puts a generated password (cut to 511 units) in front of the
     *  history; the oldest of the eight entries is lost. */
    void AddGenPassword(const CStringW& password);
    /** Entry index (0 = newest) in clear; empty when never filled. An index
     *  outside 0..7 is reported ("nIx >= 0", "nIx < MAX_GEN_PASSWORD_NUM")
     *  and gives empty. */
    CStringW GetGenPassword(int nIx) const;
    /** Zeroes the whole history. */
    void ClearGenPasswords();
};

class CSharedDataExt
{
public:
    /** Counts the go-fill requests of every program of the user, so that a
     *  request made again for the same login and address is told from the
     *  earlier one; 0 only before the first. Taken from reserved bytes. */
    uint32_t m_dwGoFillGeneration;                   // 0
    uint8_t m_abReserved[4];                         // 4
    int32_t m_nCurrentMode;                          // 8
    int32_t m_nCurrentType;                          // 12
    char16_t m_szCurrentName[QV_SHARED_PATH_MAX + 1]; // 16
    char16_t m_szGoFillUrl[QV_SHARED_PATH_MAX + 1];   // 8208
    int8_t m_bGoFillMultiStep;                       // 16400
};

#pragma pack(pop)

static_assert(sizeof(CSharedDataMain) == kSharedDataExtOffset, "the main block is 10,008 bytes");
static_assert(offsetof(CSharedDataMain, m_szMasterPassword) == 8);
static_assert(offsetof(CSharedDataMain, m_szCurrentPassword) == 110);
static_assert(offsetof(CSharedDataMain, m_dwLogoffCounter) == 212);
static_assert(offsetof(CSharedDataMain, m_nLastActivityTime) == 220);
static_assert(offsetof(CSharedDataMain, m_bGoFillFill) == 494);
static_assert(offsetof(CSharedDataMain, m_bUserDataMissing) == 1520);
static_assert(offsetof(CSharedDataMain, m_aszGenPasswords) == 1815);
static_assert(offsetof(CSharedDataMain, m_bSyncBusy) == 10007);
static_assert(offsetof(CSharedDataExt, m_nCurrentMode) == 8);
static_assert(offsetof(CSharedDataExt, m_szCurrentName) == 16);
static_assert(offsetof(CSharedDataExt, m_szGoFillUrl) == 8208);
static_assert(offsetof(CSharedDataExt, m_bGoFillMultiStep) == 16400);
static_assert(kSharedDataExtOffset + sizeof(CSharedDataExt) <= kSharedMemorySize);

// ---- the settings object's operations on the block (double lock) --------------------

/** Whether either password slot holds a password: the system's test for
 *  being logged on. */
bool QvHasCachedPasswords();

/**
 * The block's part of accepting a typed password. An empty password, or the
 * master password already held (exact comparison), changes nothing. Else
 * classify(password) decides: 2 (it opens the protected items) stores it as
 * the master password, any other result as the current password.
 * @return true when a slot was written; storedAsMaster tells which. The
 *         caller then saves to the keychain, bumps the data time stamp and
 *         announces the log-on change.
 */
bool QvAddCachedPassword(const CStringW& password, const std::function<int(const CStringW&)>& classify,
                         bool& storedAsMaster);

/** Records a go-fill request (URL cut to 4,095 units) and traces
 *  "SGF: gf=%d sb=%d u=%s". A new request also moves the shared request
 *  generation on (skipping 0), under the same lock; an update of the
 *  request in place keeps it. */
void QvSetGoFillGlobal(signed char fill, signed char submit, signed char multiStep, const CStringW& url,
                       bool newRequest = false);
/** The shared request generation; 0 when the block cannot be reached. */
uint32_t QvGetGoFillGeneration();
void QvClearGoFillGlobal();
void QvGetGoFillGlobal(signed char& fill, signed char& submit, signed char& multiStep, CStringW& url);

/** The current item (name cut to 4,095 units). */
void QvSetCurrentName(int32_t type, int32_t mode, const CStringW& name);
/** Reads the current item; clear then zeroes its first name unit, mode and type. */
void QvGetCurrentName(int32_t& type, int32_t& mode, CStringW& name, bool clear);

/** Adds one (wrapping) to the data time stamp and zeroes the word after it.
 *  @return the new value */
uint32_t QvBumpDataTimeStamp();
/** The data time stamp; a 0 found is replaced by 1 (and the word after it
 *  zeroed) and 1 is returned. */
uint32_t QvReadDataTimeStamp();
/** The same pair for the log-off counter. */
uint32_t QvBumpLogoffCounter();
uint32_t QvReadLogoffCounter();

int32_t QvGetLastActivityTime();
void QvSetLastActivityTime(int32_t seconds);
signed char QvGetSyncBusy();
void QvSetSyncBusy(signed char busy);
