#pragma once
// The questions the data model puts to the user (item password, master
// password, error boxes) and the clock it waits on, behind one service each.
// The programs install their own dialogs; without one every question is
// answered as cancelled. Tests install the scripted service and the manual
// clock below, so nothing waits and every answer is known in advance.

#include <cstdint>
#include <deque>
#include <vector>

#include "zot-string.h"

/** Message-box levels; QVB_ERROR is the error box. */
enum EnQvBoxLevel : int32_t
{
    QVB_INFO = 1,
    QVB_WARNING = 2,
    QVB_QUESTION = 3,
    QVB_ERROR = 4,
    QVB_SEVERE = 5,
};

/** Button sets of QvErrorBox. */
constexpr int32_t QV_MB_OK = 0;
constexpr int32_t QV_MB_RETRYCANCEL = 5;
/** Answers of QvErrorBox. */
constexpr int32_t QV_IDOK = 1;
constexpr int32_t QV_IDCANCEL = 2;
constexpr int32_t QV_IDRETRY = 4;

/** The dialogs of the program. */
class IQvPromptService
{
public:
    virtual ~IQvPromptService() = default;
    /** Asks for an item's password (master false) or the master password.
     *  @return 0 when confirmed (typed holds the text), 2 otherwise */
    virtual int GetPasswordModal(const CStringW& itemName, CStringW& typed, void* window, bool master) = 0;
    /** The master-password prompt with a message. @return 1 when confirmed;
     *  typed holds the text in every case */
    virtual int RequestMasterPassword(const CStringW& text, bool dialog, void* window, CStringW& typed) = 0;
    /** A modal message box. @return the answer (QV_IDCANCEL for cancel) */
    virtual int ErrorBox(int level, void* window, const CStringW& text, const CStringW* caption, int buttons) = 0;
};

/** Time and chance for the data model's waits. */
class IQvClock
{
public:
    virtual ~IQvClock() = default;
    /** Milliseconds, 32-bit, wrapping. */
    virtual uint32_t TickCount() = 0;
    /** Seconds since 1970. */
    virtual int64_t Now() = 0;
    virtual void SleepMs(uint32_t ms) = 0;
    /** A random number in 0..range-1 (0 for range 0). */
    virtual uint32_t Random(uint32_t range) = 0;
};

/** Installs a service (null: the default that cancels everything);
 *  returns the one installed before. Not owned. */
IQvPromptService* QvSetPromptService(IQvPromptService* service);
IQvPromptService& QvPromptService();
/** Installs a clock (null: the system clock); returns the one before. */
IQvClock* QvSetClock(IQvClock* clock);
IQvClock& QvClock();

/** The calls of the data model, through the installed service. */
int QVGetPasswordModal(const CStringW& itemName, CStringW& typed, void* window, bool master);
int QvRequestMasterPassword(const CStringW& text, bool flag1, bool flag2, bool flag3, bool dialog, void* window,
                            CStringW& typed);
/** A level below QVB_SEVERE while the thread holds a lock level is reported
 *  to the assertion routine first; the box is shown all the same. */
int QvErrorBox(int level, void* window, const CStringW& text, const CStringW* caption = nullptr,
               int buttons = QV_MB_OK);

/** A service that answers from a script and records what it was asked. */
class CQvScriptedPrompts : public IQvPromptService
{
public:
    struct Answer
    {
        int result = 2;
        CStringW typed;
    };
    struct Call
    {
        enum Kind { kPassword, kMasterPassword, kBox } kind = kPassword;
        CStringW text; // item name, prompt text or box text
        int level = 0;
        int buttons = 0;
    };

    /** Queued answers of the password prompts (both kinds), in order; an
     *  empty queue answers cancel (2). */
    void QueuePassword(int result, const CStringW& typed) { m_passwords.push_back({result, typed}); }
    /** Queued answers of the boxes; an empty queue answers QV_IDCANCEL. */
    void QueueBox(int result) { m_boxes.push_back(result); }

    int GetPasswordModal(const CStringW& itemName, CStringW& typed, void* window, bool master) override;
    int RequestMasterPassword(const CStringW& text, bool dialog, void* window, CStringW& typed) override;
    int ErrorBox(int level, void* window, const CStringW& text, const CStringW* caption, int buttons) override;

    std::vector<Call> m_calls;

private:
    std::deque<Answer> m_passwords;
    std::deque<int> m_boxes;
};

/** A clock that moves only when told; sleeping advances it. */
class CQvManualClock : public IQvClock
{
public:
    uint32_t TickCount() override { return m_tick; }
    int64_t Now() override { return m_now; }
    void SleepMs(uint32_t ms) override
    {
        m_tick += ms;
        m_now += ms / 1000;
        m_slept += ms;
    }
    uint32_t Random(uint32_t range) override { return range ? m_random % range : 0; }

    uint32_t m_tick = 1000;
    int64_t m_now = 1700000000;
    uint32_t m_random = 0;
    uint64_t m_slept = 0;
};

/** Installs a service and a clock for a scope and restores the previous ones. */
class CQvPromptScope
{
public:
    CQvPromptScope(IQvPromptService* service, IQvClock* clock)
        : m_prevService(QvSetPromptService(service)), m_prevClock(QvSetClock(clock))
    {
    }
    ~CQvPromptScope()
    {
        QvSetPromptService(m_prevService);
        QvSetClock(m_prevClock);
    }
    CQvPromptScope(const CQvPromptScope&) = delete;
    CQvPromptScope& operator=(const CQvPromptScope&) = delete;

private:
    IQvPromptService* m_prevService;
    IQvClock* m_prevClock;
};
