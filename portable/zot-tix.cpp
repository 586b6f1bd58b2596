// TIX: the readable tagged text (see zot-tic.h).
#include "zot-tic.h"

#include <cstring>

#include "zot-format.h"
#include "zot-utf.h"

namespace {

long long Posn(const ZotStream& stream)
{
    return static_cast<long long>(stream.GetPosition());
}

CStringW Widen(const CStringA& bytes)
{
    return CStringW(bytes.GetString(), bytes.GetLength());
}

// Byte-exact: a token may hold zero bytes, which must not end a comparison.
bool Is(const CStringA& token, const CStringA& expected)
{
    return token.GetLength() == expected.GetLength() &&
           memcmp(token.GetString(), expected.GetString(), static_cast<size_t>(token.GetLength())) == 0;
}

// A format error: kind 6, the position, the message and the token it is about.
bool Fail(const ZotStream& stream, const char16_t* message, const CStringA& token, ZotTermErr& err,
          CStringW& text)
{
    text.Format(u"Posn %lld: %s", Posn(stream), message);
    text += Widen(token);
    err = ZotErrGeneral;
    return false;
}

// The end of the data where a value is due means the input was cut short;
// it must not look like the clean end of a sequence.
bool Truncated(const ZotStream& stream, ZotTermErr& err, CStringW& text)
{
    if (err != ZotErrEndOfStream)
        return false;
    const CStringW reason = text;
    text.Format(u"Posn %lld: unexpected end of data: %s", Posn(stream), reason.GetString());
    err = ZotErrGeneral;
    return false;
}

// A token that is part of a field or an object.
bool ValueToken(ZotStream& stream, CStringA& token, bool& quoted, ZotTermErr& err, CStringW& text)
{
    return XwGetTixToken(stream, token, quoted, err, text) || Truncated(stream, err, text);
}

bool ExpectEquals(ZotStream& stream, ZotTermErr& err, CStringW& text)
{
    CStringA token;
    bool quoted = false;
    if (!ValueToken(stream, token, quoted, err, text))
        return false;
    if (quoted || !Is(token, "="))
        return Fail(stream, u"expecting '=', getting: ", token, err, text);
    return true;
}

bool IsOctal(char ch)
{
    return ch >= '0' && ch <= '7';
}

CStringA Indent(int level)
{
    CStringA spaces;
    for (int i = 0; i < level; ++i)
        spaces += "  ";
    return spaces;
}

bool ReadQuoted(ZotStream& stream, CStringA& token, ZotTermErr& err, CStringW& text)
{
    auto next = [&](uint8_t& byte) {
        if (stream.GetChar(byte, err, text))
            return true;
        if (err == ZotErrEndOfStream)
            return Fail(stream, u"string terminated by end of data: ", token, err, text);
        return false;
    };
    for (;;) {
        uint8_t byte = 0;
        if (!next(byte))
            return false;
        if (byte == '"')
            return true;
        if (byte == '\n')
            return Fail(stream, u"string terminated by newline: ", token, err, text);
        if (byte == '\\') {
            if (!next(byte))
                return false;
            if (byte == 'n') {
                byte = '\n';
            } else if (byte >= '0' && byte <= '9') {
                unsigned value = byte - '0';
                for (;;) {
                    if (!next(byte))
                        return false;
                    if (byte == ';')
                        break;
                    if (byte < '0' || byte > '9')
                        return Fail(stream, u"bad num seq after backslash: ", token, err, text);
                    value = (value * 10 + (byte - '0')) % 256;
                }
                byte = static_cast<uint8_t>(value);
            } else if (byte != '\\' && byte != '"') {
                return Fail(stream, u"bad seq after backslash: ", token, err, text);
            }
        }
        token.AppendChar(static_cast<char>(byte));
        if (token.GetLength() > kTixMaxQuoted)
            return Fail(stream, u"string too long: ", token, err, text);
    }
}

bool ReadBare(ZotStream& stream, CStringA& token, ZotTermErr& err, CStringW& text)
{
    for (;;) {
        if (token.GetLength() > kTixMaxBare)
            return Fail(stream, u"token too long: ", token, err, text);
        uint8_t byte = 0;
        ZotTermErr readErr;
        CStringW readText;
        if (!stream.GetChar(byte, readErr, readText)) {
            // A bare token may end with the data.
            if (readErr == ZotErrEndOfStream)
                return true;
            err = readErr;
            text = readText;
            return false;
        }
        if (byte == ' ' || byte == '\n')
            return true;
        if (byte != '\r')
            token.AppendChar(static_cast<char>(byte));
    }
}

} // namespace

// ---- writing ----------------------------------------------------------------

bool PutTixUInt32No(ZotStream& stream, const char* name, int level, uint32_t value, ZotTermErr& err,
                    CStringW& text)
{
    CStringA line;
    if (name)
        line.Format("%s%s = 0%o\n", Indent(level).GetString(), name, static_cast<unsigned>(value));
    else
        line.Format("0%o ", static_cast<unsigned>(value));
    return stream.PutStr(line, err, text);
}

bool PutTixBool(ZotStream& stream, const char* name, int level, bool value, ZotTermErr& err, CStringW& text)
{
    CStringA line = Indent(level);
    line += name ? name : "";
    line += value ? " = Yes" : " = No";
    return stream.PutStr(line, err, text);
}

bool PutTixCStringA(ZotStream& stream, const char* name, int level, const CStringA& value, ZotTermErr& err,
                    CStringW& text)
{
    CStringA line = Indent(level);
    if (name) {
        line += name;
        line += " = ";
    }
    line += '"';
    for (int i = 0; i < value.GetLength(); ++i) {
        const uint8_t byte = static_cast<uint8_t>(value[i]);
        if (byte == '\\')
            line += "\\\\";
        else if (byte == '"')
            line += "\\\"";
        else if (byte == '\n')
            line += "\\n";
        else if (byte < 0x20 || byte >= 0x80)
            line.AppendFormat("\\%u;", static_cast<unsigned>(byte));
        else
            line += static_cast<char>(byte);
    }
    line += "\"\n";
    return stream.PutStr(line, err, text);
}

bool PutTixCString(ZotStream& stream, const char* name, int level, const CStringW& value, ZotTermErr& err,
                   CStringW& text)
{
    return PutTixCStringA(stream, name, level, QvUnicodeToUtf8(value), err, text);
}

// ---- reading ----------------------------------------------------------------

bool XwGetTixToken(ZotStream& stream, CStringA& token, bool& quoted, ZotTermErr& err, CStringW& text)
{
    token.Empty();
    quoted = false;
    uint8_t byte = 0;
    for (;;) {
        if (!stream.GetChar(byte, err, text))
            return false;
        if (byte == ' ' || byte == '\r' || byte == '\n')
            continue;
        if (byte != '#')
            break;
        while (byte != '\n') {
            if (!stream.GetChar(byte, err, text))
                return false;
        }
    }
    if (byte == '"') {
        quoted = true;
        return ReadQuoted(stream, token, err, text);
    }
    token.AppendChar(static_cast<char>(byte));
    return ReadBare(stream, token, err, text);
}

bool GetTixFieldName(ZotStream& stream, const char* objectName, CStringA& field, bool& end, ZotTermErr& err,
                     CStringW& text)
{
    bool quoted = false;
    if (!ValueToken(stream, field, quoted, err, text))
        return false;
    if (quoted)
        return Fail(stream, u"string where field name expected: ", field, err, text);
    CStringA closing("</");
    closing += objectName ? objectName : "";
    closing += ">";
    end = Is(field, closing);
    return true;
}

bool GetTixObjPrefix(ZotStream& stream, const char* name, ZotTermErr& err, CStringW& text)
{
    CStringA token;
    bool quoted = false;
    if (!ValueToken(stream, token, quoted, err, text))
        return false;
    if (!quoted && Is(token, "=") && !ValueToken(stream, token, quoted, err, text))
        return false;
    CStringA expected("<");
    expected += name ? name : "";
    expected += ">";
    if (quoted || !Is(token, expected)) {
        text.Format(u"Posn %lld: Bad object prefix '%S', '%S' expected", Posn(stream), token.GetString(),
                    expected.GetString());
        err = ZotErrGeneral;
        return false;
    }
    return true;
}

bool GetTixUInt32No(ZotStream& stream, uint32_t& value, ZotTermErr& err, CStringW& text)
{
    CStringA token;
    bool quoted = false;
    if (!ExpectEquals(stream, err, text) || !ValueToken(stream, token, quoted, err, text))
        return false;
    if (quoted)
        return Fail(stream, u"string where number expected: ", token, err, text);
    uint32_t read = 0;
    for (int i = 0; i < token.GetLength(); ++i) {
        if (!IsOctal(token[i]))
            return Fail(stream, u"bad Tix UInt32 octal number: ", token, err, text);
        read = read * 8 + static_cast<uint32_t>(token[i] - '0');
    }
    value = read;
    return true;
}

bool GetTixBool(ZotStream& stream, const char* name, bool& value, ZotTermErr& err, CStringW& text)
{
    CStringA token;
    bool quoted = false;
    if (!ExpectEquals(stream, err, text) || !ValueToken(stream, token, quoted, err, text))
        return false;
    if (quoted)
        return Fail(stream, u"string where bool expected: ", token, err, text);
    if (Is(token, "T") || Is(token, "Yes")) {
        value = true;
    } else if (Is(token, "F") || Is(token, "No")) {
        value = false;
    } else {
        text.Format(u"Posn %lld: Name %S = Bool: bad value %S", Posn(stream), name ? name : "", token.GetString());
        err = ZotErrGeneral;
        return false;
    }
    return true;
}

bool GetTixCStringA(ZotStream& stream, CStringA& value, ZotTermErr& err, CStringW& text)
{
    CStringA token;
    bool quoted = false;
    if (!ExpectEquals(stream, err, text) || !ValueToken(stream, token, quoted, err, text))
        return false;
    if (!quoted)
        return Fail(stream, u"got non-string token where string expected: ", token, err, text);
    value = token;
    return true;
}

bool GetTixCString(ZotStream& stream, CStringW& value, ZotTermErr& err, CStringW& text)
{
    CStringA bytes;
    if (!GetTixCStringA(stream, bytes, err, text))
        return false;
    CStringW decodeError;
    if (!QvUtf8ToUnicode(bytes, value, decodeError)) {
        text.Format(u"Posn %lld: %s", Posn(stream), decodeError.GetString());
        err = ZotErrGeneral;
        return false;
    }
    return true;
}

bool GetTixSkip(ZotStream& stream, const char* name, ZotTermErr& err, CStringW& text)
{
    (void)name;
    CStringA token;
    bool quoted = false;
    if (!ValueToken(stream, token, quoted, err, text))
        return false;
    if (!Is(token, "="))
        return Fail(stream, u"expected '=' when skipping, got ", token, err, text);
    if (!ValueToken(stream, token, quoted, err, text))
        return false;
    // Only a bare "<Name>" opens an object: a quoted text that happens to
    // start with "<" is a plain value and must not swallow what follows.
    if (quoted || token.IsEmpty() || token[0] != '<')
        return true;
    CStringA closing("</");
    closing += token.Mid(1);
    for (;;) {
        if (!ValueToken(stream, token, quoted, err, text))
            return false;
        if (!quoted && Is(token, closing))
            return true;
    }
}
