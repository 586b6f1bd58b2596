/*
 * Plays back an exchange written in JSON: loading turns its steps into a list, and each script
 * method call takes the next step, is checked against it and returns its answer. Differences do
 * not stop the run but gather as error texts, while a step's message is queued until it is taken.
 * Records are compared as parsed values and arguments as exact text, both by way of the small JSON
 * helpers at the top. Judging a run takes the error list as well as the test that the steps are
 * used up.
 */
#include "support/ScriptedPageScript.h"

#include <cstdio>
#include <fstream>
#include <iterator>

#include "support/Peer.h"
#include "zot-json.h"
#include "zot-utf.h"

namespace kvtest {

namespace {

using CValue = CJSONDocument::CValue;

std::string Narrow(const CStringW& text)
{
    return QvUnicodeToUtf8(text).GetString();
}

bool Parse(const CStringW& text, ZOT::CZotAutoPtr<CValue>& root)
{
    ZotTermErr err;
    CStringW errText;
    return JSONParse(text, root, err, errText) && root;
}

enum class Kind { kNull, kTrue, kFalse, kString, kNumber, kArray, kObject, kOther };

Kind KindOf(const CValue* v)
{
    // A missing value counts as null, so the comparing and writing functions below accept a null
    // pointer.
    if (!v || v->IsNull() || v->IsUndefined())
        return Kind::kNull;
    if (v->IsTrue())
        return Kind::kTrue;
    if (v->IsFalse())
        return Kind::kFalse;
    if (v->IsString())
        return Kind::kString;
    if (v->IsNumber())
        return Kind::kNumber;
    if (v->IsArray())
        return Kind::kArray;
    if (v->IsObject())
        return Kind::kObject;
    return Kind::kOther;
}

double NumberOf(const CValue* v)
{
    long long n = 0;
    // The integer form is tried first, but both forms end as doubles, so 1 and 1.0 compare equal.
    if (v->GetInt(n))
        return double(n);
    double d = 0;
    v->GetFloat(d);
    return d;
}

bool Equal(const CValue* a, const CValue* b)
{
    const Kind k = KindOf(a);
    if (k != KindOf(b))
        return false;
    switch (k) {
    case Kind::kString: {
        CStringW x, y;
        a->GetString(x);
        b->GetString(y);
        return x == y;
    }
    case Kind::kNumber:
        return NumberOf(a) == NumberOf(b);
    case Kind::kArray: {
        if (a->GetCount() != b->GetCount())
            return false;
        for (int i = 0; i < a->GetCount(); ++i)
            if (!Equal(a->GetAt(i), b->GetAt(i)))
                return false;
        return true;
    }
    case Kind::kObject: {
        const ZOT::CAutoPtrList<CJSONDocument::CObjProp>* pa = nullptr;
        const ZOT::CAutoPtrList<CJSONDocument::CObjProp>* pb = nullptr;
        a->GetPropList(pa);
        b->GetPropList(pb);
        if (!pa || !pb || pa->GetCount() != pb->GetCount())
            return false;
        // Members are looked up by name, so their order plays no part: {"a":1,"b":2} equals
        // {"b":2,"a":1}. Arrays, by contrast, are compared position by position.
        for (POSITION pos = pa->GetHeadPosition(); pos;) {
            const CJSONDocument::CObjProp* prop = pa->GetNext(pos);
            const CJSONDocument::CObjProp* other = b->GetProp(prop->GetName());
            if (!other || !Equal(prop->GetValue(), other->GetValue()))
                return false;
        }
        return true;
    }
    // Null, true and false carry nothing beyond their kind, which has already matched.
    default:
        return true;
    }
}

void Escape(const CStringW& text, CStringW& out)
{
    out += u'"';
    out += JSONEscapeStr(text);
    out += u'"';
}

/** The value as compact JSON text. */
void Write(const CValue* v, CStringW& out)
{
    switch (KindOf(v)) {
    case Kind::kNull:
        out += u"null";
        return;
    case Kind::kTrue:
        out += u"true";
        return;
    case Kind::kFalse:
        out += u"false";
        return;
    case Kind::kString: {
        CStringW s;
        v->GetString(s);
        Escape(s, out);
        return;
    }
    case Kind::kNumber: {
        long long n = 0;
        char text[40];
        // Integers keep their plain digits. For the rest, 17 significant digits let a double read
        // back to the same value, at the price of 0.1 coming out as 0.10000000000000001.
        if (v->GetInt(n))
            std::snprintf(text, sizeof text, "%lld", n);
        else
            std::snprintf(text, sizeof text, "%.17g", NumberOf(v));
        out += CStringW(text);
        return;
    }
    case Kind::kArray:
        out += u'[';
        for (int i = 0; i < v->GetCount(); ++i) {
            if (i)
                out += u',';
            Write(v->GetAt(i), out);
        }
        out += u']';
        return;
    case Kind::kObject: {
        const ZOT::CAutoPtrList<CJSONDocument::CObjProp>* props = nullptr;
        v->GetPropList(props);
        out += u'{';
        bool first = true;
        for (POSITION pos = props ? props->GetHeadPosition() : nullptr; pos;) {
            const CJSONDocument::CObjProp* prop = props->GetNext(pos);
            if (!first)
                out += u',';
            first = false;
            Escape(prop->GetName(), out);
            out += u':';
            Write(prop->GetValue(), out);
        }
        out += u'}';
        return;
    }
    default:
        out += u"null";
    }
}

// A string gives its bare characters, other values their JSON text: "abc" becomes abc and [1, 2]
// becomes [1,2]. The string "5" and the number 5 therefore give the same text.
CStringW TextOf(const CValue* v)
{
    CStringW out;
    if (KindOf(v) == Kind::kString)
        v->GetString(out);
    else
        Write(v, out);
    return out;
}

} // namespace

// One expected call, its texts prepared at load time. The flags tell an absent key, which is not
// checked, from an empty value: "args": [] demands a call without arguments.
struct ScriptedPageScript::Step
{
    CStringW call;
    bool hasRecord = false;
    CStringW record; // compact JSON
    bool hasArgs = false;
    std::vector<CStringW> args;
    QvScriptValue answer;
    bool hasMessage = false;
    Message message;
};

// Both are defaulted here, where Step is complete, because a vector cannot destroy elements of an
// incomplete type.
ScriptedPageScript::ScriptedPageScript() = default;
ScriptedPageScript::~ScriptedPageScript() = default;

bool ScriptedPageScript::Load(const CStringW& json, std::string* error)
{
    auto fail = [&](const std::string& why) {
        if (error)
            *error = why;
        return false;
    };
    ZOT::CZotAutoPtr<CValue> root;
    if (!Parse(json, root))
        return fail("the exchange is no JSON");
    const CValue* steps = root->FindValueByPath(u"steps");
    if (!steps || !steps->IsArray())
        return fail("the exchange has no \"steps\" array");
    // Steps gather in a local list and the members change only once the last one has passed, so a
    // failed load leaves the earlier exchange and its position in place. Calls, errors and
    // messages gathered before are kept even by a successful load.
    std::vector<Step> loaded;
    for (int i = 0; i < steps->GetCount(); ++i) {
        const CValue* s = steps->GetAt(i);
        Step step;
        if (!s || !s->IsObject() || !s->GetStr(u"call", step.call) || step.call.IsEmpty())
            return fail("step " + std::to_string(i) + " names no \"call\"");
        if (const CValue* r = s->FindValueByPath(u"record")) {
            step.hasRecord = true;
            Write(r, step.record);
        }
        if (const CValue* a = s->FindValueByPath(u"args")) {
            if (!a->IsArray())
                return fail("step " + std::to_string(i) + ": \"args\" is no array");
            step.hasArgs = true;
            for (int j = 0; j < a->GetCount(); ++j)
                step.args.push_back(TextOf(a->GetAt(j)));
        }
        if (const CValue* a = s->FindValueByPath(u"answer")) {
            // An array or object is answered as its JSON text. Null, true and false leave the
            // answer default-constructed, as in a step without the key.
            switch (KindOf(a)) {
            case Kind::kString:
                step.answer = QvScriptValue::Text(TextOf(a));
                break;
            case Kind::kNumber:
                step.answer = QvScriptValue::Number(NumberOf(a));
                break;
            case Kind::kArray:
            case Kind::kObject:
                step.answer = QvScriptValue::Text(TextOf(a));
                break;
            default:
                break;
            }
        }
        if (const CValue* m = s->FindValueByPath(u"message")) {
            step.hasMessage = true;
            if (!m->IsObject() || !m->GetStr(u"name", step.message.name))
                return fail("step " + std::to_string(i) + ": a \"message\" needs a \"name\"");
            if (const CValue* d = m->FindValueByPath(u"data"))
                step.message.data = TextOf(d);
        }
        loaded.push_back(std::move(step));
    }
    m_steps = std::move(loaded);
    m_nNext = 0;
    return true;
}

bool ScriptedPageScript::LoadFile(const std::string& fixture, std::string* error)
{
    std::ifstream in(DataDir() + "/" + fixture, std::ios::binary);
    if (!in) {
        if (error)
            *error = "cannot open " + fixture;
        return false;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return Load(QvUtf8ToUnicode(text.c_str()), error);
}

QvScriptValue ScriptedPageScript::CallWebScriptMethod(const CStringW& method, const std::vector<QvScriptValue>& args)
{
    // Stored before the checks, so a call that fails them is kept too, and the numbers in the
    // error texts start at 1.
    m_calls.push_back({method, args});
    const std::string where = "call " + std::to_string(m_calls.size()) + " (" + Narrow(method) + ")";
    if (m_nNext >= m_steps.size()) {
        m_errors.push_back(where + ": no step left in the exchange");
        return {};
    }
    // The step is used up even when its name does not match, so the next call is held against the
    // following step. On such a mismatch neither its answer nor its message is given out.
    const Step& step = m_steps[m_nNext++];
    if (step.call != method) {
        m_errors.push_back(where + ": expected " + Narrow(step.call));
        return {};
    }
    if (step.hasRecord) {
        const CStringW given = args.empty() ? CStringW() : args[0].text;
        // The record is the first argument and must be text; comparing it as JSON makes spacing
        // and member order irrelevant. A difference is noted, yet the step still answers.
        if (args.empty() || args[0].kind != QvScriptValue::kText || !JsonTextsEqual(given, step.record))
            m_errors.push_back(where + ": record " + Narrow(given) + " differs from " + Narrow(step.record));
    }
    if (step.hasArgs) {
        bool same = step.args.size() == args.size();
        // Each argument must be text: against an expected 5 the text "5" passes, while a number
        // value 5 does not.
        for (size_t i = 0; same && i < args.size(); ++i)
            same = args[i].kind == QvScriptValue::kText && args[i].text == step.args[i];
        if (!same)
            m_errors.push_back(where + ": the arguments differ from the exchange's");
    }
    if (step.hasMessage)
        m_messages.push_back(step.message);
    return step.answer;
}

bool ScriptedPageScript::Finished() const
{
    // Counts steps used, not steps matched, so this can be true after a run that gathered errors.
    return m_nNext == m_steps.size();
}

std::vector<ScriptedPageScript::Message> ScriptedPageScript::TakeMessages()
{
    std::vector<Message> out;
    // Swapping with an empty list hands each message out once and leaves the queue ready for later
    // steps.
    out.swap(m_messages);
    return out;
}

bool JsonTextsEqual(const CStringW& a, const CStringW& b)
{
    ZOT::CZotAutoPtr<CValue> x, y;
    // Text that does not parse equals nothing, not even an identical text.
    return Parse(a, x) && Parse(b, y) && Equal(x, y);
}

} // namespace kvtest
