// Conversions of JSON values that only the page-script records and the
// browser connectors use.
#include "zot-json.h"

#include <cstdio>

bool CJSONDocument::CValue::GetVal(short& n) const
{
    int wide = 0;
    if (!GetVal(wide))
        return false;
    n = static_cast<short>(wide);
    return true;
}

bool CJSONDocument::CValue::GetVal(double& d) const
{
    if (IsNull()) {
        d = 0;
        return true;
    }
    if (IsNumber()) {
        long long n = 0;
        if (GetInt(n)) {
            d = double(n);
            return true;
        }
        return GetFloat(d);
    }
    CStringW text;
    if (IsString() && !IsLiteral(u"true") && !IsLiteral(u"false") && GetString(text)) {
        zot_json_detail::CCLocaleScope cLocale;
        float f = 0;
        const CStringA narrow(text);
        if (std::sscanf(narrow.GetString(), "%f", &f) != 1)
            return false;
        d = f;
        return true;
    }
    return false;
}

bool CJSONDocument::CValue::GetVal(bool& b) const
{
    if (IsTrue() || IsFalse()) {
        b = IsTrue();
        return true;
    }
    if (IsNull()) {
        b = false;
        return true;
    }
    if (IsNumber()) {
        double d = 0;
        long long n = 0;
        if (GetInt(n))
            b = n != 0;
        else if (GetFloat(d))
            b = d != 0;
        else
            return false;
        return true;
    }
    return false;
}

bool CJSONDocument::CValue::GetValue(const CStringW& path, short& n) const
{
    const CValue* v = FindValueByPath(path);
    return v && v->GetVal(n);
}

bool CJSONDocument::CValue::GetValue(const CStringW& path, double& d) const
{
    const CValue* v = FindValueByPath(path);
    return v && v->GetVal(d);
}

bool CJSONDocument::CValue::GetValue(const CStringW& path, bool& b) const
{
    const CValue* v = FindValueByPath(path);
    return v && v->GetVal(b);
}

bool CJSONDocument::CValue::GetArrayElementsList(const CStringW& path, ZOT::CAutoPtrList<CValue>*& list, bool create)
{
    CValue* arr = nullptr;
    if (!GetArray(path, arr, create) || !arr)
        return false;
    return arr->GetArray(list);
}

bool JSONParse(const char16_t* chars, int count, ZOT::CZotAutoPtr<CJSONDocument::CValue>& root, ZotTermErr& err,
               CStringW& errText)
{
    const CStringW text(chars, count > 0 ? count : 0);
    return JSONParse(text, root, err, errText);
}
