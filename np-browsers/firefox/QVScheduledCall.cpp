#include "QVScheduledCall.h"

#include <utility>

#include "QvComInterfaces.h"

CQVScheduledCall::CQVScheduledCall(std::string key, std::function<void()> handler, uint32_t intervalMs,
                                   std::weak_ptr<QVScheduledCallTable> table)
    : m_sKey(std::move(key)), m_handler(std::move(handler)), m_table(std::move(table))
{
    m_timer.Start(this, kTimerId, intervalMs);
}

CQVScheduledCall::~CQVScheduledCall()
{
    m_timer.Stop();
}

void CQVScheduledCall::OnTimer(uint64_t tickId)
{
    m_timer.Stop();
    CQvTimerRestart restart;
    bool fire = false;
    if (!m_timer.OnTimerEx(tickId, restart, fire)) {
        QV_ASSERT_REPORT(u"FALSE");
        return;
    }
    if (!fire)
        return; // held back: the timer service brings the tick again later
    restart.ResetTimerToRestart();

    // The handler may replace this call under its own key, which releases
    // the table's hold on it, or end the embed and the table with it; the
    // running call keeps itself alive until it has returned.
    const std::shared_ptr<CQVScheduledCall> self = weak_from_this().lock();
    if (m_handler)
        m_handler();
    if (std::shared_ptr<QVScheduledCallTable> table = m_table.lock())
        table->popScheduledCall(*this);
}

void QVScheduledCallTable::scheduleCallWithKey(const std::string& key, std::function<void()> handler)
{
    auto call = std::make_shared<CQVScheduledCall>(key, std::move(handler), 0, weak_from_this());
    std::shared_ptr<CQVScheduledCall> replaced;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        std::shared_ptr<CQVScheduledCall>& slot = m_calls[key];
        replaced = std::move(slot);
        slot = std::move(call);
    }
    // Released outside the lock: its end stops its timer.
}

std::shared_ptr<CQVScheduledCall> QVScheduledCallTable::popScheduledCallWithKey(const std::string& key)
{
    std::lock_guard<std::mutex> lock(m_lock);
    const auto it = m_calls.find(key);
    if (it == m_calls.end())
        return nullptr;
    std::shared_ptr<CQVScheduledCall> call = std::move(it->second);
    m_calls.erase(it);
    return call;
}

std::shared_ptr<CQVScheduledCall> QVScheduledCallTable::popScheduledCall(const CQVScheduledCall& call)
{
    std::lock_guard<std::mutex> lock(m_lock);
    const auto it = m_calls.find(call.key());
    if (it == m_calls.end() || it->second.get() != &call)
        return nullptr;
    std::shared_ptr<CQVScheduledCall> taken = std::move(it->second);
    m_calls.erase(it);
    return taken;
}

void QVScheduledCallTable::removeAll()
{
    std::map<std::string, std::shared_ptr<CQVScheduledCall>> calls;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        calls.swap(m_calls);
    }
}

bool QVScheduledCallTable::isPending(const std::string& key)
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_calls.count(key) != 0;
}
