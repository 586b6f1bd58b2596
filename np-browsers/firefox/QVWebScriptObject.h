#pragma once
// The script object over one add-on function: the page model's entry point
// into the page script of a Firefox tab or frame (and the prompt bar's into
// the browser's authentication prompt). A call goes synchronously into the
// add-on with the method name and the text arguments as records, and answers
// the add-on's text.

#include <vector>

#include "JSVariant.h"
#include "QvPageSeams.h"

class QVWebScriptObject : public CZotReferenceCountingT<QVWebScriptObject, IQvScriptObject>
{
public:
    /** A script object over the function; over a null function every call answers nothing. */
    explicit QVWebScriptObject(JSCallbackFunc callback);
    /** Gives up the callback object; the function stays live. */
    ~QVWebScriptObject() override = default;

    /**
     * Calls the add-on with the name and one record per argument: a text as
     * a string record, anything else as an undefined record. Answers the
     * text of a string result when the add-on answered true; otherwise
     * nothing (also when the function was revoked, the call comes from
     * another thread, or there is no callback).
     */
    QvScriptValue CallWebScriptMethod(const CStringW& method, const std::vector<QvScriptValue>& args) override;

    CJSCallback* callback() const { return m_callback; }

private:
    CRefCountingPtr<CJSCallback> m_callback;
};
