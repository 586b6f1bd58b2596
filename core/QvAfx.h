#pragma once
// Module-wide services of the data model that every program links: the
// module's start-up (C library locales and tracing), loading a localisation
// together with the toolkit's reading direction, the code of the loaded
// interface language, the module's thread-local slots, and the shortening of
// long item paths for display.

#include <cstdint>
#include <mutex>

#include <pthread.h>

#include "zot-string.h"

// ---- start-up and localisation ---------------------------------------------------

/**
 * The minimal start-up of the module in each program: the character-type
 * locale becomes "C.UTF-8"; the time locale follows the environment
 * (setlocale(LC_TIME, "")), or "C" when the environment names none that is
 * installed. With tracing, bit 0 of g_nZotTraceFlags is set and the system
 * information gathered. The module handle is not used.
 */
void QvInitModuleMin(void* module, bool tracing);

/**
 * Loads the localisation of language from folder for the system's version
 * "2.1.1"; on success the toolkit's default layout becomes right to left
 * exactly when the loaded language is written right to left.
 * @param overrides also read the ".custom" override files
 * @return false with errText filled by the loader
 */
bool QvLoadLocalizedStrings(const CStringW& language, const CStringW& folder, bool overrides, CStringW& errText);

/**
 * The two-letter code of the loaded interface language ("de"), empty when
 * none is loaded; "en" and empty both mean English. Written by the code that
 * loads a localisation and read from any thread, so every access takes a
 * small lock.
 */
class CQvLangCode
{
public:
    CStringW Get() const;
    void Set(const CStringW& code);
    /** Sets the code of a language name: its first two characters when the
     *  name is longer than three characters with "-" third ("de-german"
     *  gives "de"), else empty. */
    void SetFromLanguage(const CStringW& language);
    bool IsEmpty() const;

private:
    mutable std::mutex m_mutex;
    CStringW m_sCode;
};
extern CQvLangCode g_sLangCode;

// ---- thread-local slots -------------------------------------------------------------

/**
 * A fixed number of 64-bit slots per thread, zero when a thread first
 * touches them. A thread's slots are freed when it ends. A slot operation
 * on an object that is not valid, an index outside the slots or a slot
 * array that cannot be allocated is reported to the assertion routine; the
 * reads then give 0 and the writes do nothing.
 */
class CZotTls
{
public:
    /** Creates the key and attaches the calling thread. */
    explicit CZotTls(int slots);
    /** Detaches the calling thread, then deletes the key. */
    ~CZotTls();
    CZotTls(const CZotTls&) = delete;
    CZotTls& operator=(const CZotTls&) = delete;

    /** The calling thread's slots, allocated zero-filled when it has none;
     *  null when they cannot be had. */
    uint64_t* AttachThread(int slots);
    /** Frees the calling thread's slots. */
    void DetachThread();
    bool IsAllocated();
    uint64_t GetValue(int index);
    void SetValue(int index, uint64_t value);
    /** Adds or subtracts one and gives the new value. */
    uint64_t IncrementValue(int index);
    uint64_t DecrementValue(int index);

private:
    uint64_t* Slot(int index);

    pthread_key_t m_key{};
    int m_nSlots;
    bool m_bIsValid = false;
};

/** The module's slots: 0 the thread's lock-level record, 1 its registry of
 *  frame sets, 18 its timer-block count. */
enum EnQvTlsIndex : int
{
    QVTIX_LOCKLEVEL = 0,
    QVTIX_FRAMESETS = 1,
    QVTIX_BLOCKTIMERS = 18,
    QVTIX__COUNT = 22,
};
extern CZotTls qvtls;

// ---- display text ---------------------------------------------------------------------

/**
 * A path cut to at most limit characters (at least 3) for display: "..."
 * and the path's end, or the first and last parts around "..." and the end
 * of the middle, joined with backslashes. A path shorter than the limit is
 * returned as it is.
 */
CStringW QvGetPathShorterDisplayText(const CStringW& path, int limit);
