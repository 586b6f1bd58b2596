#include "QvPrompts.h"

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include "QvLock.h"
#include "zot-trace.h"

namespace {

/** No dialogs: every question is cancelled. */
class CQvNoPrompts : public IQvPromptService
{
public:
    int GetPasswordModal(const CStringW&, CStringW& typed, void*, bool) override
    {
        typed.Empty();
        return 2;
    }
    int RequestMasterPassword(const CStringW&, bool, void*, CStringW& typed) override
    {
        typed.Empty();
        return 2;
    }
    int ErrorBox(int, void*, const CStringW&, const CStringW*, int) override { return QV_IDCANCEL; }
};

class CQvSystemClock : public IQvClock
{
public:
    uint32_t TickCount() override { return GetTickCount(); }
    int64_t Now() override
    {
        return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    }
    void SleepMs(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
    uint32_t Random(uint32_t range) override
    {
        if (range == 0)
            return 0;
        thread_local std::mt19937 gen{std::random_device{}()};
        return std::uniform_int_distribution<uint32_t>(0, range - 1)(gen);
    }
};

CQvNoPrompts g_noPrompts;
CQvSystemClock g_systemClock;
std::atomic<IQvPromptService*> g_pPrompts{nullptr};
std::atomic<IQvClock*> g_pClock{nullptr};

} // namespace

IQvPromptService* QvSetPromptService(IQvPromptService* service)
{
    return g_pPrompts.exchange(service);
}

IQvPromptService& QvPromptService()
{
    IQvPromptService* p = g_pPrompts.load();
    return p ? *p : g_noPrompts;
}

IQvClock* QvSetClock(IQvClock* clock)
{
    return g_pClock.exchange(clock);
}

IQvClock& QvClock()
{
    IQvClock* p = g_pClock.load();
    return p ? *p : g_systemClock;
}

int QVGetPasswordModal(const CStringW& itemName, CStringW& typed, void* window, bool master)
{
    return QvPromptService().GetPasswordModal(itemName, typed, window, master);
}

int QvRequestMasterPassword(const CStringW& text, bool, bool, bool, bool dialog, void* window, CStringW& typed)
{
    return QvPromptService().RequestMasterPassword(text, dialog, window, typed);
}

int QvErrorBox(int level, void* window, const CStringW& text, const CStringW* caption, int buttons)
{
    if (!(level >= QVB_SEVERE || QvGetLockLevel() == QV_LOCK_LEVEL__NULL))
        ZotAssertFailedLine("QvErrorBox", __LINE__, 0, u"level >= QVB_SEVERE || QvGetLockLevel() == QV_LOCK_LEVEL__NULL",
                            0);
    return QvPromptService().ErrorBox(level, window, text, caption, buttons);
}

int CQvScriptedPrompts::GetPasswordModal(const CStringW& itemName, CStringW& typed, void*, bool master)
{
    Call call;
    call.kind = master ? Call::kMasterPassword : Call::kPassword;
    call.text = itemName;
    m_calls.push_back(call);
    if (m_passwords.empty()) {
        typed.Empty();
        return 2;
    }
    Answer a = m_passwords.front();
    m_passwords.pop_front();
    typed = a.typed;
    return a.result;
}

int CQvScriptedPrompts::RequestMasterPassword(const CStringW& text, bool, void*, CStringW& typed)
{
    Call call;
    call.kind = Call::kMasterPassword;
    call.text = text;
    m_calls.push_back(call);
    if (m_passwords.empty()) {
        typed.Empty();
        return 2;
    }
    Answer a = m_passwords.front();
    m_passwords.pop_front();
    typed = a.typed;
    return a.result;
}

int CQvScriptedPrompts::ErrorBox(int level, void*, const CStringW& text, const CStringW*, int buttons)
{
    Call call;
    call.kind = Call::kBox;
    call.text = text;
    call.level = level;
    call.buttons = buttons;
    m_calls.push_back(call);
    if (m_boxes.empty())
        return QV_IDCANCEL;
    int r = m_boxes.front();
    m_boxes.pop_front();
    return r;
}
