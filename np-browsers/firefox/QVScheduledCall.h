#pragma once
// Calls that a browser-embed object schedules under a key for the next turn
// of the scheduling thread's run loop. A newer call under the same key
// replaces one still pending, so a repeated request runs once, as its latest
// form. The table of pending calls belongs to the embed object; ending the
// table (the embed's end) stops every call still pending.
//
// A call runs on the run loop of the thread that scheduled it and must be
// scheduled, replaced and released there; the table's lock only keeps a
// firing call and a new request from tearing the table.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "QvTimer.h"

class QVScheduledCallTable;

/** One scheduled call: a one-shot timer, its key and its handler. */
class CQVScheduledCall : public CQvTimerObject, public std::enable_shared_from_this<CQVScheduledCall>
{
public:
    /** The id the call's timer ticks with. */
    static constexpr uint64_t kTimerId = 1024;

    /**
     * Starts the timer: the handler runs intervalMs from now (0: on the
     * run loop's next turn) unless the call is released first.
     */
    CQVScheduledCall(std::string key, std::function<void()> handler, uint32_t intervalMs,
                     std::weak_ptr<QVScheduledCallTable> table);
    /** Stops the timer: a call released before its tick never runs. */
    ~CQVScheduledCall() override;
    CQVScheduledCall(const CQVScheduledCall&) = delete;
    CQVScheduledCall& operator=(const CQVScheduledCall&) = delete;

    /**
     * Runs the handler when the timer service lets the tick through, then
     * takes the call out of its table, unless the handler has put a newer
     * call there in its place. The call stays alive until this returns,
     * even when the handler replaced it.
     */
    void OnTimer(uint64_t tickId) override;

    const std::string& key() const { return m_sKey; }

private:
    CQvTimer m_timer;
    const std::string m_sKey;
    const std::function<void()> m_handler;
    const std::weak_ptr<QVScheduledCallTable> m_table;
};

/** The pending calls of one embed object, at most one per key. */
class QVScheduledCallTable : public std::enable_shared_from_this<QVScheduledCallTable>
{
public:
    /** Stores a new call with interval 0 under key, releasing (and so stopping) one pending there. */
    void scheduleCallWithKey(const std::string& key, std::function<void()> handler);
    /** Takes the key's call out of the table; null when none is pending. */
    std::shared_ptr<CQVScheduledCall> popScheduledCallWithKey(const std::string& key);
    /** Takes call out of the table only when it is still the one stored under its key. */
    std::shared_ptr<CQVScheduledCall> popScheduledCall(const CQVScheduledCall& call);
    /** Releases every pending call; none of them runs. */
    void removeAll();
    bool isPending(const std::string& key);

private:
    std::mutex m_lock;
    std::map<std::string, std::shared_ptr<CQVScheduledCall>> m_calls;
};

/**
 * What an embed object holds: its table, which every call it schedules
 * refers to weakly, so a call that fires after the embed has gone finds
 * nothing to take itself out of. Ending the holder releases the pending calls.
 */
class QVScheduledCalls
{
public:
    QVScheduledCalls() : m_table(std::make_shared<QVScheduledCallTable>()) {}
    ~QVScheduledCalls() { m_table->removeAll(); }
    QVScheduledCalls(const QVScheduledCalls&) = delete;
    QVScheduledCalls& operator=(const QVScheduledCalls&) = delete;

    QVScheduledCallTable& table() const { return *m_table; }
    void scheduleCallWithKey(const std::string& key, std::function<void()> handler)
    {
        m_table->scheduleCallWithKey(key, std::move(handler));
    }
    std::shared_ptr<CQVScheduledCall> popScheduledCallWithKey(const std::string& key)
    {
        return m_table->popScheduledCallWithKey(key);
    }

private:
    std::shared_ptr<QVScheduledCallTable> m_table;
};
