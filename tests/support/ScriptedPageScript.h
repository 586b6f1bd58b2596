#pragma once
// A page script for tests, driven by a JSON exchange fixture: each step
// names the function the page model is expected to call next, optionally
// the record (the first argument, compared as JSON) or the exact text
// arguments, and then what the script does: answer at once ("answer": a
// text, a number, or an object or array sent as its JSON text) and/or send
// a follow-up message later ("message": {"name": ..., "data": ...}), as the
// script of the waiting-free connectors does. Every call is recorded, and a
// call that does not match its step is reported in Errors().
//
//   {"steps": [
//     {"call": "HaveForms", "answer": "3"},
//     {"call": "FillFormsInWindow", "record": {"m_bSubmit": 1},
//      "message": {"name": "FillFormsInWindow_CallDll", "data": {"phase": "Phase1_CheckURLs"}}}
//   ]}

#include <string>
#include <vector>

#include "QvPageSeams.h"

namespace kvtest {

class ScriptedPageScript : public CZotReferenceCountingT<ScriptedPageScript, IQvScriptObject>
{
public:
    struct Call
    {
        CStringW method;
        std::vector<QvScriptValue> args;
    };
    struct Message
    {
        CStringW name;
        CStringW data;
    };

    ScriptedPageScript();
    ~ScriptedPageScript() override;

    /** Reads the exchange; false with error set when it is no valid exchange. */
    bool Load(const CStringW& json, std::string* error = nullptr);
    /** The same from a fixture under tests/data. */
    bool LoadFile(const std::string& fixture, std::string* error = nullptr);

    QvScriptValue CallWebScriptMethod(const CStringW& method, const std::vector<QvScriptValue>& args) override;

    const std::vector<Call>& Calls() const { return m_calls; }
    /** The follow-up messages sent so far and not yet taken, oldest first. */
    std::vector<Message> TakeMessages();
    /** Every mismatch between the calls and the exchange. */
    const std::vector<std::string>& Errors() const { return m_errors; }
    /** Every step of the exchange was called. */
    bool Finished() const;

private:
    struct Step;
    std::vector<Step> m_steps;
    size_t m_nNext = 0;
    std::vector<Call> m_calls;
    std::vector<Message> m_messages;
    std::vector<std::string> m_errors;
};

/** Whether two JSON texts hold the same value (object members in any order). */
bool JsonTextsEqual(const CStringW& a, const CStringW& b);

} // namespace kvtest
