#pragma once
// A connector script object for tests: it records every call (method name
// and arguments) and answers through a handler the test sets.

#include <functional>
#include <utility>
#include <vector>

#include "QvPageSeams.h"

namespace kvtest {

class RecordingScript : public CZotReferenceCountingT<RecordingScript, IQvScriptObject>
{
public:
    struct Call
    {
        CStringW method;
        std::vector<QvScriptValue> args;
    };
    using Handler = std::function<QvScriptValue(const CStringW&, const std::vector<QvScriptValue>&)>;

    explicit RecordingScript(Handler handler = {}) : m_handler(std::move(handler)) {}

    QvScriptValue CallWebScriptMethod(const CStringW& method, const std::vector<QvScriptValue>& args) override
    {
        m_calls.push_back({method, args});
        return m_handler ? m_handler(method, args) : QvScriptValue();
    }

    void SetHandler(Handler handler) { m_handler = std::move(handler); }
    /** Every call so far, oldest first. */
    const std::vector<Call>& Calls() const { return m_calls; }
    void ClearCalls() { m_calls.clear(); }
    /** The address and target of each "Navigate" call, oldest first. */
    std::vector<std::pair<CStringW, CStringW>> Navigations() const
    {
        std::vector<std::pair<CStringW, CStringW>> out;
        for (const Call& call : m_calls)
            if (call.method == u"Navigate" && call.args.size() == 2)
                out.push_back({call.args[0].text, call.args[1].text});
        return out;
    }

private:
    Handler m_handler;
    std::vector<Call> m_calls;
};

} // namespace kvtest
