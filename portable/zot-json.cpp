// The JSON value classes, the document, tree edits and path access. The
// reader and the writer live in zot-json-reader.cpp and zot-json-writer.cpp.

#include "zot-json.h"

#include <climits>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>

#include "zot-base.h"
#include "zot-utf.h"
#include "zot-trace.h"

using ZOT::CAutoPtrList;
using ZOT::CZotAutoPtr;

using CValue = CJSONDocument::CValue;
using CObjProp = CJSONDocument::CObjProp;

namespace {

// The caller passes its own __LINE__, because the macro would name this line if it stood here.
// Callers do not count on this call to stop them: each goes on to return a failure, discard a
// value or take a fallback.
void ReportMisuse(int line, const char16_t* expression)
{
    ZotAssertFailedLine(__FILE__, line, 0, expression, 0);
}

/** Code unit by code unit, zero units included. */
bool SameText(const CStringW& a, const CStringW& b)
{
    // The lengths are compared first, so memcmp never reads past the shorter text, and "a" differs
    // from "a" followed by a zero unit. The factor 2 is the byte size of one code unit.
    const int n = a.GetLength();
    return n == b.GetLength() && (n == 0 || std::memcmp(a.GetString(), b.GetString(), size_t(n) * 2) == 0);
}

// Drops every backslash, not just one that stands before a separator: a\.b becomes a.b. Text that
// has none is returned as it is.
CStringW WithoutBackslashes(const CStringW& text)
{
    if (text.Find(u'\\') < 0)
        return text;
    CStringW result = text;
    result.Remove(u'\\');
    return result;
}

// Only the opening bracket counts as a separator. The closing one is looked for by Find and Store
// themselves.
bool IsPathSeparator(char16_t c)
{
    return c == u'.' || c == u'/' || c == u'[';
}

bool IsAsciiDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

/**
 * The index of a bracketed path step: the leading decimal digits of text.
 * @return false when there is no digit or the number does not fit an int
 */
bool ReadIndex(const CStringW& text, int& index)
{
    // The range check runs after each digit, so value is at most INT_MAX before it is multiplied
    // and the long long cannot overflow. "12x" gives 12, "2147483647" is accepted and "2147483648"
    // is refused. index is written on success only.
    long long value = 0;
    int i = 0;
    for (; i < text.GetLength() && IsAsciiDigit(text[i]); ++i) {
        value = value * 10 + (text[i] - u'0');
        if (value > INT_MAX)
            return false;
    }
    if (i == 0)
        return false;
    index = int(value);
    return true;
}

/** A value that is stored nowhere is deleted; one that a container holds
 *  already (a caller's mistake) is left alone. */
void DiscardUnstored(CValue* value)
{
    // The parent pointer is the sign of ownership here: containers set it when they take a value
    // in, so a null parent means that nobody else will free the value.
    if (value && !value->GetParent())
        delete value;
}

/** The value of object v's first property called name; none for other kinds. */
CValue* PropertyValue(const CValue* v, const CStringW& name)
{
    if (!v->IsObject())
        return nullptr;
    CObjProp* prop = v->GetProp(name);
    return prop ? static_cast<CValue*>(prop->m_pValue) : nullptr;
}

// Resolves one step and calls itself with the rest of the path. For "a.b[2]", ParsePath cuts off
// "a", the next call gets "b[2]" and takes property b, and the last gets "[2]" and takes element
// 2. A step that finds nothing gives a plain null, while a malformed path is also reported as
// misuse. The result still belongs to the tree.
CValue* Find(const CValue* v, const CStringW& path)
{
    // The recursion can end here too: "a." leaves an empty rest, which yields the object a itself.
    if (path.IsEmpty())
        return const_cast<CValue*>(v);
    if (!v->IsObject() && !v->IsArray() && !v->IsNamedObject()) {
        ReportMisuse(__LINE__, u"FALSE");
        return nullptr;
    }
    CStringW first;
    const int p = CValue::ParsePath(path, first);
    // No separator is left, so path is the last name; first is empty in this case. A named object
    // answers only to "type".
    if (p < 0) {
        if (v->IsNamedObject())
            return path == u"type" ? v->GetTypeName() : nullptr;
        if (!v->IsObject())
            return nullptr;
        CValue* value = PropertyValue(v, path);
        // As a last step, a property that holds a named object yields its parameter list, not the
        // object. With "x.type" the step over x goes through the dot branch below, which keeps the
        // named object itself, so the type name can be reached.
        if (value && value->IsNamedObject())
            return value->GetParamList();
        return value;
    }
    const char16_t separator = path[p];
    if (separator == u'.') {
        // PropertyValue answers null unless v is an object, so arrays and named objects end the
        // search here without a report.
        CValue* child = PropertyValue(v, first);
        if (!child || !(child->IsObject() || child->IsNamedObject()))
            return nullptr;
        return Find(child, path.Mid(p + 1));
    }
    if (separator == u'[' && p > 0) {
        CValue* child = PropertyValue(v, first);
        if (!child || !(child->IsArray() || child->IsObject() || child->IsNamedObject()))
            return nullptr;
        // The bracket stays at the front of the rest, so that the next call sees a separator at
        // position 0 and takes the bracket branch below. "a[1]" continues as "[1]".
        return Find(child, path.Mid(p));
    }
    if (separator == u'[') {
        // The first closing bracket ends the step, even inside quotes, so a quoted name cannot
        // contain one.
        const int close = path.Find(u']', 1);
        if (close < 0) {
            ReportMisuse(__LINE__, u"nCloseBrPos>0");
            return nullptr;
        }
        if (close == 1) {
            ReportMisuse(__LINE__, u"nCloseBrPos > nSepPos+1");
            return nullptr;
        }
        const CStringW inner = path.Mid(1, close - 1);
        CValue* child = nullptr;
        // A leading digit makes the step an index, which only arrays have. Anything else has to be
        // a quoted name.
        if (IsAsciiDigit(inner[0])) {
            int index = 0;
            if (!v->IsArray() || !ReadIndex(inner, index))
                return nullptr;
            child = v->GetAt(index);
        } else {
            const int n = inner.GetLength();
            // Two quotes with nothing between them already take two units, so a usable quoted name
            // needs at least three.
            if (n <= 2) {
                ReportMisuse(__LINE__, u"(nCloseBrPos-(nSepPos+1)) > 2");
                return nullptr;
            }
            const char16_t quote = inner[0];
            if ((quote != u'"' && quote != u'\'') || inner[n - 1] != quote) {
                ReportMisuse(__LINE__, u"FALSE");
                return nullptr;
            }
            // The text between the quotes is itself resolved as a path from v, so ["a"] finds the
            // same value as a, and a separator inside the quotes needs a backslash to be part of
            // the name.
            child = Find(v, inner.Mid(1, n - 2));
        }
        if (!child)
            return nullptr;
        // After the bracket, a dot is dropped and an opening bracket is kept for the next call.
        // Any other text, as in "[0]a", is misuse.
        const CStringW rest = path.Mid(close + 1);
        if (rest.IsEmpty())
            return child;
        if (rest[0] == u'.')
            return Find(child, rest.Mid(1));
        if (rest[0] == u'[')
            return Find(child, rest);
        ReportMisuse(__LINE__, u"FALSE");
        return nullptr;
    }
    // A slash ends a step in ParsePath, but neither Find nor Store defines a step for it, so such
    // a path ends in the report. A slash that belongs to a name needs a backslash before it.
    ReportMisuse(__LINE__, u"FALSE");
    return nullptr;
}

/** Stores value at path below v; value keeps ownership until it is stored
 *  and frees it when the store fails. */
bool Store(CValue* v, const CStringW& path, CZotAutoPtr<CValue>& value)
{
    // Unlike Find, this creates missing containers on the way and replaces those of the wrong
    // kind. value is passed down by reference and detached only at the last step, so on any
    // failure the caller's pointer still owns it. Containers made before a later step fails stay
    // in the tree.
    if (!v->IsObject() && !v->IsArray()) {
        ReportMisuse(__LINE__, u"IsObject() || IsArray()");
        return false;
    }
    CStringW first;
    const int p = CValue::ParsePath(path, first);
    // An empty path also arrives here, and stores under the empty name. Find reads the same path
    // as v itself.
    if (p < 0) {
        if (!v->IsObject()) {
            ReportMisuse(__LINE__, u"FALSE");
            return false;
        }
        v->SetProp(path, value.Detach());
        return true;
    }
    const char16_t separator = path[p];
    if (separator == u'.' || (separator == u'[' && p > 0)) {
        if (!v->IsObject()) {
            ReportMisuse(__LINE__, u"FALSE");
            return false;
        }
        // The separator after the name decides what the property must hold: "a.b" needs an object
        // in a, "a[0]" an array.
        const bool wantObject = separator == u'.';
        CObjProp* prop = v->GetProp(first);
        CValue* child = prop ? static_cast<CValue*>(prop->m_pValue) : nullptr;
        // A property of the wrong kind is replaced, not refused: storing at "a.b" while a holds 5
        // discards the 5 and puts an object there.
        if (!child || (wantObject ? !child->IsObject() : !child->IsArray())) {
            CZotAutoPtr<CValue> fresh(wantObject ? static_cast<CValue*>(new CJSONDocument::CObj())
                                                 : static_cast<CValue*>(new CJSONDocument::CArr(false)));
            // The plain pointer is kept because fresh gives up ownership below, while the
            // recursion still needs the container.
            child = fresh;
            // Assigning straight to the property's value pointer sets no parent, so it is set
            // here. Without it the new container could not be taken out by Remove.
            fresh->SetParent(v);
            if (prop)
                prop->m_pValue = fresh;
            else
                v->SetProp(first, fresh.Detach());
        }
        return Store(child, wantObject ? path.Mid(p + 1) : path.Mid(p), value);
    }
    if (separator == u'[') {
        const int close = path.Find(u']', 1);
        if (close < 0) {
            ReportMisuse(__LINE__, u"nCloseBrPos>0");
            return false;
        }
        const CStringW inner = path.Mid(1, close - 1);
        int index = 0;
        // Digits too large for an int are refused. Text that does not start with a digit, empty
        // brackets included, is reported and then treated as slot 0.
        if (!ReadIndex(inner, index)) {
            if (!inner.IsEmpty() && IsAsciiDigit(inner[0])) {
                // Digits that do not fit an index name no slot.
                ReportMisuse(__LINE__, u"FALSE");
                return false;
            }
            ReportMisuse(__LINE__, u"bIsNum");
            index = 0;
        }
        if (!v->IsArray()) {
            ReportMisuse(__LINE__, u"FALSE");
            return false;
        }
        const CStringW rest = path.Mid(close + 1);
        if (rest.IsEmpty()) {
            // The slot may lie past the end, in which case SetAt fills the gap with empty slots.
            v->SetAt(index, value.Detach());
            return true;
        }
        // What follows the bracket fixes the kind of the element: "[0][1]" needs an array in slot
        // 0, "[0].a" an object.
        const bool wantArray = rest[0] == u'[';
        if (!wantArray && rest[0] != u'.') {
            ReportMisuse(__LINE__, u"FALSE");
            return false;
        }
        const CStringW below = wantArray ? rest : rest.Mid(1);
        // An element that is already a container of the wanted kind is kept,
        // as a property is, so that setting list[0].b keeps list[0].a.
        CValue* container = v->GetAt(index);
        // An empty slot, an index past the end and an element of the wrong kind are all handled
        // alike: a new container goes in, and SetAt frees what the slot held.
        if (!container || (wantArray ? !container->IsArray() : !container->IsObject())) {
            container = wantArray ? static_cast<CValue*>(new CJSONDocument::CArr(false))
                                  : static_cast<CValue*>(new CJSONDocument::CObj());
            container->SetParent(v);
            v->SetAt(index, container);
        }
        return Store(container, below, value);
    }
    ReportMisuse(__LINE__, u"FALSE");
    return false;
}

} // namespace

// ---- CValue: base answers ----------------------------------------------------

CValue::~CValue() = default;

// These defaults answer for a kind that lacks the feature. They return false and leave the output
// argument alone, so callers such as GetVal can try one kind after another.
bool CValue::GetString(CStringW&) const { return false; }
bool CValue::IsLiteral(const char16_t*) const { return false; }
bool CValue::IsQuoted() const { return false; }
bool CValue::GetQuotedString(CStringW&) const { return false; }
bool CValue::GetInt(int&) const { return false; }
bool CValue::GetInt(long long&) const { return false; }

bool CValue::GetBool(bool& b) const
{
    if (IsTrue()) {
        b = true;
        return true;
    }
    if (IsFalse()) {
        b = false;
        return true;
    }
    return false;
}

bool CValue::IsFloat() const { return false; }
bool CValue::GetFloat(double&) const { return false; }
bool CValue::GetPropList(const CAutoPtrList<CObjProp>*&) const { return false; }
bool CValue::GetPropList(CAutoPtrList<CObjProp>*&) { return false; }

// The caller has given the value away even though this kind cannot store it, so it is discarded
// here; otherwise it would leak.
void CValue::SetProp(const CStringW&, CValue* value)
{
    ReportMisuse(__LINE__, u"FALSE");
    DiscardUnstored(value);
}

CObjProp* CValue::GetProp(const CStringW&) const
{
    ReportMisuse(__LINE__, u"FALSE");
    return nullptr;
}

bool CValue::GetTypeName(CStringW&) const { return false; }

// The forms that return a pointer report misuse, while those with an output argument just answer
// false. Check the kind before calling a pointer form, as Find does.
CValue* CValue::GetTypeName() const
{
    ReportMisuse(__LINE__, u"FALSE");
    return nullptr;
}

bool CValue::GetParamList(const CAutoPtrList<CValue>*&) const { return false; }
bool CValue::GetParamList(CAutoPtrList<CValue>*&) { return false; }

CValue* CValue::GetParamList() const
{
    ReportMisuse(__LINE__, u"FALSE");
    return nullptr;
}

bool CValue::GetArray(const CAutoPtrList<CValue>*&) const { return false; }
bool CValue::GetArray(CAutoPtrList<CValue>*&) { return false; }

CValue* CValue::GetAt(int) const
{
    ReportMisuse(__LINE__, u"FALSE");
    return nullptr;
}

int CValue::GetCount() const
{
    ReportMisuse(__LINE__, u"FALSE");
    return 0;
}

void CValue::SetAt(int, CValue* value)
{
    ReportMisuse(__LINE__, u"FALSE");
    DiscardUnstored(value);
}

// ---- CValue: tree edits ------------------------------------------------------

void CValue::Remove()
{
    // The parent's list owns this value, so the call deletes the object it was made on; nothing
    // may touch it afterwards. A value without a parent is left as it is.
    if (m_pParent)
        m_pParent->RemoveChildNode(this);
}

void CValue::RemoveChildNode(CValue* child)
{
    CAutoPtrList<CValue>* elements = nullptr;
    CAutoPtrList<CObjProp>* props = nullptr;
    if (IsArray() && GetArray(elements)) {
        for (POSITION pos = elements->GetHeadPosition(); pos;) {
            // GetNext moves pos forward, so the current position has to be saved first for
            // RemoveAt.
            const POSITION at = pos;
            if (static_cast<CValue*>(elements->GetNext(pos)) == child) {
                // Removing an element moves all later ones down by one index.
                elements->RemoveAt(at);
                return;
            }
        }
    } else if (IsObject() && GetPropList(props)) {
        for (POSITION pos = props->GetHeadPosition(); pos;) {
            const POSITION at = pos;
            CObjProp* prop = props->GetNext(pos);
            if (static_cast<CValue*>(prop->m_pValue) == child) {
                // The whole property goes, name included, so no property with an empty value is
                // left behind.
                props->RemoveAt(at);
                return;
            }
        }
    }
    ReportMisuse(__LINE__, u"FALSE");
}

// ---- CValue: paths -----------------------------------------------------------

int CValue::ParsePath(const CStringW& path, CStringW& first)
{
    // Returns the position of the first separator that has no backslash before it, and puts the
    // text in front of it, without backslashes, in first. "a.b" gives 1 and "a", a\.b.c gives 4
    // and "a.b", and "[3]" gives 0 and an empty first. Without a separator the result is -1 and
    // first stays empty, so callers must use path itself.
    first.Empty();
    const int n = path.GetLength();
    if (n == 0)
        return -1;
    if (IsPathSeparator(path[0]))
        return 0;
    // Position 0 was dealt with above, so path[i - 1] always exists.
    for (int i = 1; i < n; ++i) {
        if (IsPathSeparator(path[i]) && path[i - 1] != u'\\') {
            first = WithoutBackslashes(path.Left(i));
            return i;
        }
    }
    return -1;
}

const CValue* CValue::FindValueByPath(const CStringW& path) const
{
    return Find(this, path);
}

CValue* CValue::FindValueByPath(const CStringW& path)
{
    return Find(this, path);
}

bool CValue::GetInt(const CStringW& path, int& n) const
{
    const CValue* value = FindValueByPath(path);
    return value && value->GetInt(n);
}

// GetInt with a path takes only a value that is already an int. This one goes through GetVal,
// which also converts fractions, booleans, null and text. GetStr and the text form of GetValue
// differ in the same way.
bool CValue::GetValue(const CStringW& path, int& n) const
{
    const CValue* value = FindValueByPath(path);
    return value && value->GetVal(n);
}

bool CValue::GetStr(const CStringW& path, CStringW& text) const
{
    const CValue* value = FindValueByPath(path);
    return value && value->GetString(text);
}

bool CValue::GetValue(const CStringW& path, CStringW& text) const
{
    const CValue* value = FindValueByPath(path);
    return value && value->GetVal(text);
}

bool CValue::GetBool(const CStringW& path, bool& b) const
{
    const CValue* value = FindValueByPath(path);
    return value && value->GetBool(b);
}

bool CValue::GetObj(const CStringW& path, const CValue*& obj) const
{
    const CValue* value = FindValueByPath(path);
    if (!value || !value->IsObject())
        return false;
    obj = value;
    return true;
}

// With create set, a missing value or one of another kind is replaced by a new empty object. obj
// is written on success only, and what it points to stays owned by the tree.
bool CValue::GetObj(const CStringW& path, CValue*& obj, bool create)
{
    CValue* value = FindValueByPath(path);
    if (value && value->IsObject()) {
        obj = value;
        return true;
    }
    if (!create)
        return false;
    CValue* fresh = new CObj();
    // A container that cannot be stored is deleted by SetValue, so it is
    // never handed out.
    if (!SetValue(path, fresh))
        return false;
    obj = fresh;
    return true;
}

bool CValue::GetObjectPropList(const CStringW& path, CAutoPtrList<CObjProp>*& list, bool create)
{
    CValue* obj = nullptr;
    // The order matters: obj is still null unless GetObj succeeded.
    return GetObj(path, obj, create) && obj->GetPropList(list);
}

bool CValue::GetArray(const CStringW& path, const CValue*& arr) const
{
    const CValue* value = FindValueByPath(path);
    if (!value || !value->IsArray())
        return false;
    arr = value;
    return true;
}

bool CValue::GetArray(const CStringW& path, CValue*& arr, bool create)
{
    CValue* value = FindValueByPath(path);
    if (value && value->IsArray()) {
        arr = value;
        return true;
    }
    if (!create)
        return false;
    CValue* fresh = new CArr(false);
    if (!SetValue(path, fresh))
        return false;
    arr = fresh;
    return true;
}

bool CValue::GetArrayElementsList(const CStringW& path, const CAutoPtrList<CValue>*& list) const
{
    const CValue* arr = nullptr;
    return GetArray(path, arr) && arr->GetArray(list);
}

// Leaves an empty array at path. An array already there is emptied and reused, so pointers to it
// stay valid but pointers to its elements do not. The result is null if a new array could not be
// stored.
CValue* CValue::GetNewArray(const CStringW& path)
{
    CValue* value = FindValueByPath(path);
    CAutoPtrList<CValue>* elements = nullptr;
    if (value && value->IsArray() && value->GetArray(elements)) {
        elements->RemoveAll();
        return value;
    }
    CValue* fresh = new CArr(false);
    return SetValue(path, fresh) ? fresh : nullptr;
}

// Takes ownership of value at once. After a false result it has been deleted, so the caller must
// neither use nor delete it.
bool CValue::SetValue(const CStringW& path, CValue* value)
{
    CZotAutoPtr<CValue> owned(value);
    return Store(this, path, owned);
}

bool CValue::SetString(const CStringW& path, const CStringW& text, bool quoted, char16_t quote)
{
    return SetValue(path, new CStr(text, false, quoted, quote));
}

bool CValue::SetInt(const CStringW& path, int n)
{
    return SetValue(path, new CNum(n));
}

bool CValue::RemoveValue(const CStringW& path)
{
    CValue* value = FindValueByPath(path);
    if (!value)
        return false;
    value->Remove();
    return true;
}

// ---- CValue: conversions -----------------------------------------------------

bool CValue::GetVal(int& n) const
{
    // Each attempt reads into a local, so n keeps its old value if nothing fits. Text is tried
    // last because a CStr always has text to give: a word that also answers as a boolean or null
    // would otherwise be parsed as a number.
    int i = 0;
    if (GetInt(i)) {
        n = i;
        return true;
    }
    double d = 0;
    if (GetFloat(d)) {
        const double t = std::trunc(d);
        // The range is checked before the cast because converting a double that does not fit an
        // int is undefined. Written as a negation, the test also refuses NaN, which fails every
        // comparison. 3.9 becomes 3, -3.9 becomes -3, and 3e9 is refused.
        if (!(t >= double(INT_MIN) && t <= double(INT_MAX)))
            return false;
        n = int(t);
        return true;
    }
    bool b = false;
    if (GetBool(b)) {
        n = b ? 1 : 0;
        return true;
    }
    if (IsNull()) {
        n = 0;
        return true;
    }
    CStringW text;
    if (GetString(text)) {
        n = zot_wtoi(text.GetString());
        return true;
    }
    return false;
}

bool CValue::GetVal(CStringW& text) const
{
    if (GetString(text))
        return true;
    // The 64-bit form is asked, so 5000000000 is written in full, although GetInt with an int
    // would refuse it.
    long long i = 0;
    if (GetInt(i)) {
        // The longest 64-bit value, -9223372036854775808, takes 20 units, so 32 leave room for the
        // terminator.
        char16_t buffer[32];
        text = zot_ltow(i, buffer, 32, 10);
        return true;
    }
    double d = 0;
    if (GetFloat(d)) {
        // Numbers in settings are plain decimal whatever the user's locale.
        const zot_json_detail::CCLocaleScope cLocale;
        // cLocale has to live until Format is done; under a locale with a decimal comma, 0.5 could
        // come out as 0,500000 and not 0.500000. The format keeps six decimals, so smaller
        // fractions are rounded away.
        text.Format(u"%f", d);
        return true;
    }
    return false;
}

// ---- value classes -----------------------------------------------------------

CJSONDocument::CNull::~CNull() = default;
CJSONDocument::CStr::~CStr() = default;
CJSONDocument::CNum::~CNum() = default;
namespace {

/**
 * Takes the values a container holds out of it and pushes them on a stack
 * linked through their parent pointers (a value out of the tree has no
 * parent to keep). The container is left holding empty slots only.
 */
void DetachChildren(CValue& container, CValue*& stack) noexcept
{
    // The parent pointer serves as the link to the next stack entry, so no memory is allocated and
    // the work can run inside a noexcept destructor. Empty slots are skipped.
    const auto push = [&stack](CValue* child) {
        if (!child)
            return;
        child->SetParent(stack);
        stack = child;
    };
    CAutoPtrList<CObjProp>* props = nullptr;
    CAutoPtrList<CValue>* elements = nullptr;
    if (container.GetPropList(props) && props) {
        for (POSITION pos = props->GetHeadPosition(); pos;) {
            CObjProp* prop = props->GetNext(pos);
            if (prop)
                push(prop->m_pValue.Detach());
        }
    } else if ((container.GetArray(elements) || container.GetParamList(elements)) && elements) {
        // Detach has to act on the slot in the list itself. If the slot kept its pointer, the
        // container's own destructor would delete the value a second time.
        for (POSITION pos = elements->GetHeadPosition(); pos;)
            push(elements->GetNext(pos).Detach());
    }
}

/**
 * Deletes everything below a container without recursion, so that a tree
 * nested a million levels deep (built through the API; the reader refuses
 * such text) is freed without exhausting the stack. Each value deleted here
 * has had its own children taken out first, so its destructor finds nothing
 * left to free.
 */
void FreeChildren(CValue& container) noexcept
{
    // For {"a":[1,2]} the array is pushed first. It is popped, its two numbers are pushed, and it
    // is deleted empty; then the numbers follow. However deep the tree is, the call depth stays
    // the same.
    CValue* stack = nullptr;
    DetachChildren(container, stack);
    while (stack) {
        CValue* value = stack;
        // The link to the next entry must be read before the parent is cleared, or the rest of the
        // stack would be lost.
        stack = value->GetParent();
        value->SetParent(nullptr);
        // This must come before the delete. The value's destructor calls FreeChildren again, and
        // only an emptied container keeps that call from descending further.
        DetachChildren(*value, stack);
        delete value;
    }
}

} // namespace

// Each container class makes this call in its own destructor, because FreeChildren relies on
// virtual calls. By the time ~CValue runs, the object answers as a plain CValue, whose GetPropList
// and GetArray return false, and nothing would be found.
CJSONDocument::CObj::~CObj()
{
    FreeChildren(*this);
}

CJSONDocument::CArr::~CArr()
{
    FreeChildren(*this);
}

// The parameters are taken out of the list and freed here. The emptied list is not on the stack;
// it goes with the member that owns it.
CJSONDocument::CNamedObj::~CNamedObj()
{
    FreeChildren(*this);
}

bool CJSONDocument::CStr::GetString(CStringW& text) const
{
    text = m_sText;
    return true;
}

bool CJSONDocument::CStr::IsLiteral(const char16_t* word) const
{
    // A quoted "true" is text and not the word true, so quoted strings match no literal. The
    // comparison below is exact, case included.
    if (m_bQuoted || !m_bLiteral || !word)
        return false;
    const size_t n = zot_strlen(word);
    return size_t(m_sText.GetLength()) == n && std::memcmp(m_sText.GetString(), word, n * 2) == 0;
}

bool CJSONDocument::CStr::GetQuotedString(CStringW& text) const
{
    if (!m_bQuoted || m_bLiteral)
        return false;
    text = m_sText;
    return true;
}

bool CJSONDocument::CNum::GetInt(int& n) const
{
    // An undefined number is only reported; the checks below still run on it.
    if (IsUndefined())
        ReportMisuse(__LINE__, u"!IsUndefined()");
    // A number beyond 32 bits has no 32-bit value: its low bits would be a
    // different number.
    if (m_bFloat || m_nValue64 != (long long)m_nValue)
        return false;
    n = m_nValue;
    return true;
}

bool CJSONDocument::CNum::GetInt(long long& n) const
{
    if (IsUndefined())
        ReportMisuse(__LINE__, u"!IsUndefined()");
    if (m_bFloat)
        return false;
    // Unlike the int form, this accepts every integer the class holds: 4294967297 is returned
    // here, while the int form refuses it because its low 32 bits would read as 1.
    n = m_nValue64;
    return true;
}

bool CJSONDocument::CNum::IsFloat() const
{
    return m_bFloat;
}

bool CJSONDocument::CNum::GetFloat(double& d) const
{
    if (IsUndefined())
        ReportMisuse(__LINE__, u"!IsUndefined()");
    // An integer is not widened to a double, so a caller that wants any number has to try GetInt
    // as well, as GetVal does.
    if (!m_bFloat)
        return false;
    d = m_dValue;
    return true;
}

// ---- objects -----------------------------------------------------------------

CObjProp::CObjProp(const CStringW& name, CValue* value)
    : m_pName(new CStr(name, false, true, u'"')), m_pValue(value)
{
}

CObjProp::~CObjProp() = default;

CStringW CObjProp::GetName() const
{
    return m_pName ? m_pName->GetText() : CStringW();
}

bool CJSONDocument::CObj::GetPropList(const CAutoPtrList<CObjProp>*& list) const
{
    list = &m_props;
    return true;
}

bool CJSONDocument::CObj::GetPropList(CAutoPtrList<CObjProp>*& list)
{
    list = &m_props;
    return true;
}

// Takes ownership of value, with null stored as a CNull. An existing property keeps its place in
// the list and only its value is replaced; a new name goes to the end. If a name occurs twice,
// only the first is changed, the same one GetProp finds.
void CJSONDocument::CObj::SetProp(const CStringW& name, CValue* value)
{
    const CStringW key = WithoutBackslashes(name);
    // The local owner covers the search below. When the property already holds this very value, it
    // has to be detached, or leaving the function would delete a value that the tree still uses.
    CZotAutoPtr<CValue> owned(value ? value : new CNull());
    owned->SetParent(this);
    for (POSITION pos = m_props.GetHeadPosition(); pos;) {
        CObjProp* prop = m_props.GetNext(pos);
        if (prop->m_pName && SameText(prop->m_pName->GetText(), key)) {
            // Storing the value a property holds already changes nothing.
            if (static_cast<CValue*>(prop->m_pValue) == static_cast<CValue*>(owned))
                owned.Detach();
            else
                prop->m_pValue = owned;
            return;
        }
    }
    CZotAutoPtr<CObjProp> prop(new CObjProp(key, owned.Detach()));
    m_props.AddTail(prop);
}

CObjProp* CJSONDocument::CObj::GetProp(const CStringW& name) const
{
    // SetProp strips backslashes from the name before storing it, so the same must happen here for
    // an escaped name such as a\.b to be found again.
    const CStringW key = WithoutBackslashes(name);
    for (POSITION pos = m_props.GetHeadPosition(); pos;) {
        CObjProp* prop = m_props.GetNext(pos);
        if (prop->m_pName && SameText(prop->m_pName->GetText(), key))
            return prop;
    }
    return nullptr;
}

// ---- arrays ------------------------------------------------------------------

bool CJSONDocument::CArr::GetArray(const CAutoPtrList<CValue>*& list) const
{
    list = &m_elems;
    return true;
}

bool CJSONDocument::CArr::GetArray(CAutoPtrList<CValue>*& list)
{
    list = &m_elems;
    return true;
}

// Null means either that the index is out of range or that the slot is empty; compare with
// GetCount to tell them apart.
CValue* CJSONDocument::CArr::GetAt(int index) const
{
    if (index < 0)
        return nullptr;
    const POSITION pos = m_elems.FindIndex(size_t(index));
    return pos ? static_cast<CValue*>(m_elems.GetAt(pos)) : nullptr;
}

int CJSONDocument::CArr::GetCount() const
{
    const size_t n = m_elems.GetCount();
    return n > size_t(INT_MAX) ? INT_MAX : int(n);
}

// Takes ownership of value; null leaves an empty slot. With two elements, storing at 5 adds empty
// slots 2, 3 and 4 and then the value, so the count becomes 6.
void CJSONDocument::CArr::SetAt(int index, CValue* value)
{
    if (index < 0) {
        // No slot lies before the first one.
        ReportMisuse(__LINE__, u"nIndex>=0");
        DiscardUnstored(value);
        return;
    }
    const POSITION pos = m_elems.FindIndex(size_t(index));
    if (pos) {
        CZotAutoPtr<CValue>& slot = m_elems.GetAt(pos);
        // Without this test, storing the value a slot already holds would free it and then attach
        // the deleted pointer.
        if (static_cast<CValue*>(slot) == value)
            return;
        slot.Free();
        slot.Attach(value);
    } else {
        CZotAutoPtr<CValue> empty;
        // The loop stops when the count equals index, so the AddTail that follows lands exactly on
        // that slot.
        while (m_elems.GetCount() < size_t(index))
            m_elems.AddTail(empty);
        CZotAutoPtr<CValue> owned(value);
        m_elems.AddTail(owned);
    }
    if (value)
        value->SetParent(this);
}

// ---- constructor-style values ------------------------------------------------

bool CJSONDocument::CNamedObj::GetParamList(const CAutoPtrList<CValue>*& list) const
{
    // Without a parameter list this answers false and leaves list unset, so callers must check the
    // result before using it.
    return m_pParams && m_pParams->GetArray(list);
}

bool CJSONDocument::CNamedObj::GetParamList(CAutoPtrList<CValue>*& list)
{
    return m_pParams && m_pParams->GetArray(list);
}

CValue* CJSONDocument::CNamedObj::GetAt(int index) const
{
    return m_pParams ? m_pParams->GetAt(index) : nullptr;
}

void CJSONDocument::CNamedObj::SetAt(int index, CValue* value)
{
    // The parameter list is made on first use. Its parent is the named object and the list is the
    // parent of each parameter, so going up from a parameter takes two steps.
    if (!m_pParams) {
        m_pParams.Attach(new CArr(true));
        m_pParams->SetParent(this);
    }
    m_pParams->SetAt(index, value);
}

// Succeeds even when there is no name, and then gives an empty text.
bool CJSONDocument::CNamedObj::GetName(CStringW& name) const
{
    name = m_pName ? m_pName->GetText() : CStringW();
    return true;
}

// ---- document ----------------------------------------------------------------

CJSONDocument::~CJSONDocument() = default;

CJSONDocument& CJSONDocument::operator=(CJSONDocument& other)
{
    m_pRoot = other.m_pRoot;
    return *this;
}

// ---- numbers in the C locale -------------------------------------------------

namespace zot_json_detail {

namespace {

locale_t CLocale()
{
    // Created once, on first use, and shared by all callers for the life of the program, so nobody
    // may free it. newlocale can fail, which is why the callers test for null.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return c;
}

} // namespace

CCLocaleScope::CCLocaleScope() noexcept
{
    const locale_t c = CLocale();
    // uselocale changes the calling thread only, so the scope must end on the thread it began on,
    // and nested scopes must end in reverse order. If the C locale could not be made, m_pPrevious
    // stays null and the destructor restores nothing.
    m_pPrevious = c ? uselocale(c) : nullptr;
}

CCLocaleScope::~CCLocaleScope()
{
    if (m_pPrevious)
        uselocale(static_cast<locale_t>(m_pPrevious));
}

double StrToDoubleC(const char* text)
{
    const locale_t c = CLocale();
    // In a locale with a decimal comma, plain strtod would stop at the point and read "1.5" as 1.
    // It serves only as the fallback when there is no C locale. The end position is not reported,
    // so text without a number gives 0 just as "0" does.
    return c ? strtod_l(text, nullptr, c) : std::strtod(text, nullptr);
}

} // namespace zot_json_detail

// ---- member names ------------------------------------------------------------

CStringW _GetLastIdentifier(const CStringW& text)
{
    // An arrow is looked for only when there is no dot: "a.b" and "p->b" both give "b". Text with
    // neither comes back whole, and text that ends in a dot gives an empty result.
    const int dot = text.ReverseFind(u'.');
    if (dot >= 0)
        return text.Mid(dot + 1);
    const int arrow = text.ReverseFind(u'>');
    if (arrow >= 0)
        return text.Mid(arrow + 1);
    return text;
}

// Follows the same rules for byte strings; a change to one of the two functions has to be made in
// the other as well.
CStringA _GetLastIdentifierA(const CStringA& text)
{
    const int dot = text.ReverseFind('.');
    if (dot >= 0)
        return text.Mid(dot + 1);
    const int arrow = text.ReverseFind('>');
    if (arrow >= 0)
        return text.Mid(arrow + 1);
    return text;
}
