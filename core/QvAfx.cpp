/*
 * Sets up the C library's locales and tracing, loads a localisation together with the reading
 * direction, keeps the interface language's code behind a mutex, gives each thread its own array
 * of 64-bit slots, and shortens paths for display. The slots hang on one pthread key: a slot
 * access goes through Slot, which checks the index and has AttachThread allocate the array on a
 * thread's first use. The array is freed by DetachThread or, when a thread ends, by the key's
 * destructor function.
 */
#include "QvAfx.h"

#include <clocale>
#include <new>

#include "QvLongVersion.h"
#include "zot-localize.h"
#include "zot-trace.h"
#include "zot-ui-element.h"

CQvLangCode g_sLangCode;
CZotTls qvtls(QVTIX__COUNT);

// ---- start-up and localisation ---------------------------------------------------

void QvInitModuleMin(void* /*module*/, bool tracing)
{
    // Multibyte conversions of the C library read UTF-8 whatever the
    // environment says; dates and times follow the user's locale.
    std::setlocale(LC_CTYPE, "C.UTF-8");
    if (!std::setlocale(LC_TIME, ""))
        std::setlocale(LC_TIME, "C");
    if (tracing) {
        g_nZotTraceFlags |= 1;
        QvGetSystemInfo();
    }
}

bool QvLoadLocalizedStrings(const CStringW& language, const CStringW& folder, bool overrides, CStringW& errText)
{
    if (!CLocalizedString::LoadLocalizedStrings(language, folder, false, u"2.1.1", overrides, errText))
        return false;
    // A failed load returns before this, so the layout direction stays as it was.
    CZotUIElementBase::SetDefaultRTLLayout(CLocalizedString::IsRTLLanguage());
    return true;
}

CStringW CQvLangCode::Get() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sCode;
}

void CQvLangCode::Set(const CStringW& code)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sCode = code;
}

void CQvLangCode::SetFromLanguage(const CStringW& language)
{
    // The length test comes first, so index 2 lies inside the string. "de" is too short and
    // "deu-x" has no "-" third, so both give an empty code. Set takes the mutex itself, and the
    // mutex is not recursive, so it must not be held here.
    Set(language.GetLength() > 3 && language[2] == u'-' ? language.Left(2) : CStringW());
}

bool CQvLangCode::IsEmpty() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sCode.IsEmpty();
}

// ---- thread-local slots -------------------------------------------------------------

namespace {

void FreeSlots(void* slots)
{
    delete[] static_cast<uint64_t*>(slots);
}

} // namespace

CZotTls::CZotTls(int slots) : m_nSlots(slots)
{
    const int rc = pthread_key_create(&m_key, FreeSlots);
    if (rc != 0) {
        ZotAssertFailedLine(__FILE__, __LINE__, rc, u"pthread_key_create", 0);
        return;
    }
    // AttachThread refuses an object that is not valid, so the flag must be set before the call.
    m_bIsValid = true;
    AttachThread(slots);
}

CZotTls::~CZotTls()
{
    if (!m_bIsValid)
        return;
    // pthread_key_delete runs no destructor functions, so the calling thread's array has to be
    // freed while the key still exists.
    DetachThread();
    m_bIsValid = false;
    const int rc = pthread_key_delete(m_key);
    if (rc != 0)
        ZotAssertFailedLine(__FILE__, __LINE__, rc, u"pthread_key_delete", 0);
}

// The slot count matters only for a thread without an array; an existing array is returned
// whatever its size.
uint64_t* CZotTls::AttachThread(int slots)
{
    if (!m_bIsValid) {
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"m_bIsValid", 0);
        return nullptr;
    }
    auto* array = static_cast<uint64_t*>(pthread_getspecific(m_key));
    if (array)
        return array;
    array = new (std::nothrow) uint64_t[size_t(slots > 0 ? slots : 0)]();
    if (!array) {
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"pArray", 0);
        return nullptr;
    }
    const int rc = pthread_setspecific(m_key, array);
    if (rc != 0) {
        ZotAssertFailedLine(__FILE__, __LINE__, rc, u"pthread_setspecific", 0);
        delete[] array;
        return nullptr;
    }
    return array;
}

void CZotTls::DetachThread()
{
    if (!m_bIsValid) {
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"m_bIsValid", 0);
        return;
    }
    delete[] static_cast<uint64_t*>(pthread_getspecific(m_key));
    // Clearing the value keeps the key's destructor from freeing the array again at thread end,
    // and lets the next access start from zeros.
    const int rc = pthread_setspecific(m_key, nullptr);
    if (rc != 0)
        ZotAssertFailedLine(__FILE__, __LINE__, rc, u"pthread_setspecific", 0);
}

bool CZotTls::IsAllocated()
{
    if (!m_bIsValid) {
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"m_bIsValid", 0);
        return false;
    }
    return pthread_getspecific(m_key) != nullptr;
}

uint64_t* CZotTls::Slot(int index)
{
    if (index < 0 || index >= m_nSlots) {
        ZotAssertFailedLine(__FILE__, __LINE__, index, u"index >= 0 && index < m_nSlots", 0);
        return nullptr;
    }
    uint64_t* array = AttachThread(m_nSlots);
    return array ? array + index : nullptr;
}

uint64_t CZotTls::GetValue(int index)
{
    const uint64_t* slot = Slot(index);
    return slot ? *slot : 0;
}

void CZotTls::SetValue(int index, uint64_t value)
{
    if (uint64_t* slot = Slot(index))
        *slot = value;
}

uint64_t CZotTls::IncrementValue(int index)
{
    uint64_t* slot = Slot(index);
    return slot ? ++*slot : 0;
}

uint64_t CZotTls::DecrementValue(int index)
{
    uint64_t* slot = Slot(index);
    return slot ? --*slot : 0;
}

// ---- display text ---------------------------------------------------------------------

CStringW QvGetPathShorterDisplayText(const CStringW& path, int limit)
{
    if (path.GetLength() < limit)
        return path;
    const int n = limit < 3 ? 3 : limit;
    const CStringW endOnly = CStringW(u"...") + path.Right(n - 3);

    const int first = path.FindOneOf(u"\\/");
    if (first < 0)
        return endOnly;
    const int lastBackslash = path.ReverseFind(u'\\');
    const int lastSlash = path.ReverseFind(u'/');
    const int last = lastBackslash > lastSlash ? lastBackslash : lastSlash;
    if (last == first)
        return endOnly;

    const CStringW head = path.Left(first);
    const CStringW tail = path.Mid(last + 1);
    const CStringW middle = path.Mid(first + 1, last - first - 1);
    // The joined result has exactly n characters. With "Logins/Work/Mail/Server" and limit 22,
    // head and tail take 6 each, so room is 22 - 4 - 12 = 6 and the middle gives its last 5:
    // "Logins\.../Mail\Server".
    const int room = n - 4 - head.GetLength() - tail.GetLength();
    if (room <= 4)
        return endOnly;
    return head + u"\\" + u"..." + middle.Right(room - 1) + u"\\" + tail;
}
