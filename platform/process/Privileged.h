#pragma once
// Running a tool with administrator rights. This system carries out file
// operations with the user's own rights only: the runner every program gets
// refuses every request, and nothing here ever calls sudo, pkexec or the
// like. Tests script the runner to walk the callers' other paths.

#include <deque>
#include <string>
#include <vector>

namespace platform {

/** One request to run a tool with administrator rights. */
struct PrivilegedRequest
{
    std::string prompt;                  // text the user would be shown
    std::string tool;                    // absolute path of the tool
    std::vector<std::string> arguments;  // after the tool's name, options ended by "--" where the tool allows
};

/** The text of a refused request. */
inline constexpr const char* kPrivilegedRefused = "refused";

class PrivilegedRunner
{
public:
    virtual ~PrivilegedRunner() = default;

    /**
     * Obtains the right to run tools as administrator, asking the user with
     * prompt.
     * @return false with error set when the right is not given; cancelled
     *         says whether the user declined (callers then stop asking).
     */
    virtual bool Authorize(const std::string& prompt, bool& cancelled, std::string& error) = 0;

    /**
     * Runs the tool as administrator and waits for it.
     * @return false with error set when it could not run; otherwise
     *         exitCode holds the tool's exit status (-1 when a signal ended it).
     */
    virtual bool Run(const PrivilegedRequest& request, int& exitCode, std::string& error) = 0;
};

/** Refuses every request with "refused". */
class RefusingPrivilegedRunner : public PrivilegedRunner
{
public:
    bool Authorize(const std::string& prompt, bool& cancelled, std::string& error) override;
    bool Run(const PrivilegedRequest& request, int& exitCode, std::string& error) override;
};

/** The runner the system uses: a RefusingPrivilegedRunner. */
PrivilegedRunner& DefaultPrivilegedRunner();

/**
 * A runner for tests: answers Authorize and Run from one queue, in order,
 * and records what it was asked. With the queue empty it refuses like the
 * default runner.
 */
class ScriptedPrivilegedRunner : public PrivilegedRunner
{
public:
    struct Answer
    {
        bool ok = false;
        bool cancelled = false; // Authorize only
        int exitCode = 0;       // Run only
        std::string error;      // when !ok
    };

    void Push(const Answer& answer) { m_answers.push_back(answer); }
    std::size_t Pending() const { return m_answers.size(); }
    /** Prompts given to Authorize, in order. */
    const std::vector<std::string>& Prompts() const { return m_prompts; }
    /** Requests given to Run, in order. */
    const std::vector<PrivilegedRequest>& Requests() const { return m_requests; }

    bool Authorize(const std::string& prompt, bool& cancelled, std::string& error) override;
    bool Run(const PrivilegedRequest& request, int& exitCode, std::string& error) override;

private:
    bool Next(Answer& answer);

    std::deque<Answer> m_answers;
    std::vector<std::string> m_prompts;
    std::vector<PrivilegedRequest> m_requests;
};

} // namespace platform
