#pragma once
// Helpers shared by the JSON tests and the JSON fuzz target (no gtest here).
//
// JsonCanonical renders a tree as one line that two trees share exactly when
// they read back equal: undefined values, empty slots and the literal null
// are all "n" (the writer writes each as null); a bare word true, false or
// null is the literal, whatever its flag (the writer writes it bare); texts
// are their UTF-16 units in hexadecimal; floats are "%.17g". A python3
// script can produce the same line for a standard JSON document.

#include "zot-json.h"
#include "zot-stream.h"
#include "zot-textstream.h"

#include <cstdio>
#include <string>

namespace kvtest {

inline std::string JsonHexUnits(const CStringW& text)
{
    std::string out;
    char unit[8];
    for (int i = 0; i < text.GetLength(); ++i) {
        std::snprintf(unit, sizeof unit, "%04X", unsigned(text[i]));
        out += unit;
    }
    return out;
}

/** A text in double quotes, units outside printable ASCII (and the quote and
 *  backslash) as \uXXXX: the readable form for test tables. */
inline std::string JsonQuotedUnits(const CStringW& text)
{
    std::string out = "\"";
    char unit[8];
    for (int i = 0; i < text.GetLength(); ++i) {
        const char16_t c = text[i];
        if (c >= 32 && c < 127 && c != u'"' && c != u'\\') {
            out += char(c);
        } else {
            std::snprintf(unit, sizeof unit, "\\u%04X", unsigned(c));
            out += unit;
        }
    }
    return out + "\"";
}

/** readable: texts as JsonQuotedUnits instead of "s" and hexadecimal. */
inline std::string JsonCanonical(const CJSONDocument::CValue* v, bool readable = false)
{
    const auto textOf = [readable](const CStringW& t) { return readable ? JsonQuotedUnits(t) : JsonHexUnits(t); };
    if (!v)
        return "n";
    std::string out = v->IsValueInBrackets() ? "B" : "";
    if (v->IsUndefined())
        return out + "n";
    CStringW text;
    if (v->IsString()) {
        v->GetString(text);
        if (!v->IsQuoted() && (text == u"true" || text == u"false" || text == u"null"))
            return out + (text == u"true" ? "t" : text == u"false" ? "f" : "n");
        return out + (readable ? "" : "s") + textOf(text);
    }
    if (v->IsNumber()) {
        double d = 0;
        long long n = 0;
        char number[64];
        if (v->GetFloat(d))
            std::snprintf(number, sizeof number, "d%.17g", d);
        else if (v->GetInt(n))
            std::snprintf(number, sizeof number, "i%lld", n);
        else
            return out + "?";
        return out + number;
    }
    if (v->IsArray() || v->IsNamedObject()) {
        const ZOT::CAutoPtrList<CJSONDocument::CValue>* elements = nullptr;
        bool parentheses = false;
        if (v->IsArray()) {
            v->GetArray(elements);
            parentheses = static_cast<const CJSONDocument::CArr*>(v)->HasParentheses();
        } else {
            static_cast<const CJSONDocument::CNamedObj*>(v)->GetName(text);
            out += "N" + textOf(text);
            parentheses = true;
            if (!v->GetParamList(elements))
                return out + "()";
        }
        out += parentheses ? "(" : "[";
        for (POSITION pos = elements->GetHeadPosition(); pos;) {
            if (pos != elements->GetHeadPosition())
                out += ",";
            out += JsonCanonical(elements->GetNext(pos), readable);
        }
        return out + (parentheses ? ")" : "]");
    }
    if (v->IsObject()) {
        const ZOT::CAutoPtrList<CJSONDocument::CObjProp>* props = nullptr;
        v->GetPropList(props);
        out += "{";
        for (POSITION pos = props->GetHeadPosition(); pos;) {
            if (pos != props->GetHeadPosition())
                out += ",";
            const CJSONDocument::CObjProp* prop = props->GetNext(pos);
            out += textOf(prop->GetName()) + ":" + JsonCanonical(prop->GetValue(), readable);
        }
        return out + "}";
    }
    return out + "?";
}

/** The same line from python3 for documents on stdin (one per line of
 *  input when lines is set), integers beyond 64 bits as floats. */
inline const char* JsonPythonCanonicalScript()
{
    return R"PY(
import json, sys
sys.setrecursionlimit(20000)

class Obj(list):
    pass

def units(s):
    b = s.encode('utf-16-le', 'surrogatepass')
    return ''.join('%04X' % (b[i] | (b[i + 1] << 8)) for i in range(0, len(b), 2))

def canon(v):
    if v is None: return 'n'
    if v is True: return 't'
    if v is False: return 'f'
    if isinstance(v, int):
        if -2**63 <= v < 2**63: return 'i%d' % v
        return 'd%.17g' % float(v)
    if isinstance(v, float): return 'd%.17g' % v
    if isinstance(v, str): return 's' + units(v)
    if isinstance(v, Obj): return '{' + ','.join(units(k) + ':' + canon(x) for k, x in v) + '}'
    return '[' + ','.join(canon(x) for x in v) + ']'

data = sys.stdin.buffer.read().decode('utf-8')
docs = data.split('\x00') if '\x00' in data else [data]
for d in docs:
    print(canon(json.loads(d, object_pairs_hook=Obj)))
)PY";
}

/** The tree as UTF-8 bytes through the document writer (no byte-order mark). */
inline bool JsonWriteUtf8(const CJSONDocument::CValue* root, std::string& bytes, CStringW& err,
                          const char* newLine = "\r\n")
{
    CZotMemoryStream stream;
    stream.OpenMemToWrite(4096);
    CZotStringWriterEncoder writer(&stream, ZotTextEncodings::enUtf8);
    writer.UseByteOrderMarker(false);
    writer.SetNewLineSequence(newLine);
    if (!root) {
        err = u"empty root";
        return false;
    }
    if (!root->Write(writer, 0, err))
        return false;
    const uint8_t* data = stream.GetData();
    bytes.assign(reinterpret_cast<const char*>(data), size_t(stream.GetLength()));
    return true;
}

} // namespace kvtest
