#include "QVWebScriptObject.h"

QVWebScriptObject::QVWebScriptObject(JSCallbackFunc callback) : m_callback(CJSCallback::Create(callback)) {}

QvScriptValue QVWebScriptObject::CallWebScriptMethod(const CStringW& method, const std::vector<QvScriptValue>& args)
{
    if (!m_callback)
        return QvScriptValue();
    std::vector<CJSVariant> records(args.size() + 1);
    records[0].SetNSString(method);
    for (size_t i = 0; i < args.size(); ++i)
        if (args[i].kind == QvScriptValue::kText)
            records[i + 1].SetNSString(args[i].text);
    CJSVariant result;
    const bool answered = m_callback->Call(int(records.size()), records.data(), &result);
    for (CJSVariant& record : records)
        record.Free();
    // The result is the add-on's: its text is copied, never freed here.
    if (answered && result.GetType() == CJSVariant::enSTR)
        return QvScriptValue::Text(result.GetCString());
    return QvScriptValue();
}
