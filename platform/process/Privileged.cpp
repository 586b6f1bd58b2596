/*
 * Refuses each request for administrator rights without starting anything, and gives tests a queue
 * of scripted answers that Authorize and Run share through Next; an empty queue falls back to the
 * same refusal.
 */
#include "process/Privileged.h"

namespace platform {

bool RefusingPrivilegedRunner::Authorize(const std::string&, bool& cancelled, std::string& error)
{
    cancelled = false;
    error = kPrivilegedRefused;
    return false;
}

bool RefusingPrivilegedRunner::Run(const PrivilegedRequest&, int& exitCode, std::string& error)
{
    exitCode = -1;
    error = kPrivilegedRefused;
    return false;
}

PrivilegedRunner& DefaultPrivilegedRunner()
{
    static RefusingPrivilegedRunner runner;
    return runner;
}

// Takes the oldest answer off the queue; when none is left, answer stays untouched and the result
// is false.
bool ScriptedPrivilegedRunner::Next(Answer& answer)
{
    if (m_answers.empty())
        return false;
    answer = m_answers.front();
    m_answers.pop_front();
    return true;
}

bool ScriptedPrivilegedRunner::Authorize(const std::string& prompt, bool& cancelled, std::string& error)
{
    // Recorded before the queue is looked at, so a prompt that ends up refused is kept as well.
    m_prompts.push_back(prompt);
    Answer answer;
    if (!Next(answer))
        return RefusingPrivilegedRunner().Authorize(prompt, cancelled, error);
    cancelled = answer.cancelled;
    // Written on failure only: a success leaves the caller's old text in error.
    if (!answer.ok)
        error = answer.error.empty() ? kPrivilegedRefused : answer.error;
    return answer.ok;
}

bool ScriptedPrivilegedRunner::Run(const PrivilegedRequest& request, int& exitCode, std::string& error)
{
    m_requests.push_back(request);
    Answer answer;
    if (!Next(answer))
        return RefusingPrivilegedRunner().Run(request, exitCode, error);
    exitCode = answer.ok ? answer.exitCode : -1;
    if (!answer.ok)
        error = answer.error.empty() ? kPrivilegedRefused : answer.error;
    return answer.ok;
}

} // namespace platform
