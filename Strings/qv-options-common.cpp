#include "qv-options-common.h"

#include <cstdlib>

#include "zot-base.h"
#include "zot-utf.h"

namespace {

// Only ASCII blanks are trimmed: the line is UTF-8, and cutting a byte such
// as 0xA0 (the tail of "à") would break the character it belongs to.
bool IsBlankByte(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return u < 0x80 && IsWCharSpace(char16_t(u));
}

CStringA TrimBlanks(const char* begin, const char* end)
{
    while (begin < end && IsBlankByte(*begin))
        ++begin;
    while (end > begin && IsBlankByte(end[-1]))
        --end;
    return CStringA(begin, int(end - begin));
}

// Only a line feed ends a line of the file; a carriage return inside a text
// reads back as it was.
bool HasLineBreak(const CStringA& text)
{
    return text.Find('\n') >= 0;
}

// The section a header names: a single blank is the unnamed section.
CStringA SectionKey(const CStringA& section)
{
    CStringA key = CQvDataOptions::GetNormalizedSectionName(section);
    if (key == " ")
        key.Empty();
    return key;
}

} // namespace

CStringA CQvDataOptions::GetNormalizedSectionName(const CStringA& name)
{
    const char* begin = name.GetString();
    const char* end = begin + name.GetLength();
    while (begin < end && *begin == '[')
        ++begin;
    while (end > begin && end[-1] == ']')
        --end;
    return CStringA(begin, int(end - begin));
}

bool CQvDataOptions::SetValue(const CStringA& section, const CStringA& name, const CStringA& value,
                              EnOptionType type, bool keep)
{
    if (HasLineBreak(section) || HasLineBreak(name) || HasLineBreak(value))
        return false;
    const CStringA trimmed = TrimBlanks(name.GetString(), name.GetString() + name.GetLength());
    if (trimmed.IsEmpty() || name.Find('=') >= 0 || trimmed[0] == '[' || trimmed[0] == '*')
        return false;

    CValueInfo& info = m_sections[SectionKey(section)][name];
    if (info.m_type != enNoType && type < info.m_type)
        return true;
    info.m_sValue = value;
    info.m_type = type;
    info.m_bKeep = keep;
    return true;
}

bool CQvDataOptions::SetValue(const CStringA& section, const CStringA& name, int value, EnOptionType type,
                              bool keep)
{
    CStringA text;
    text.Format("%d", value);
    return SetValue(section, name, text, type, keep);
}

bool CQvDataOptions::GetValue(const CStringA& section, const CStringA& name, CStringA& value, EnOptionType* type,
                              bool* keep) const
{
    const CSectionMap::CPair* sec = m_sections.Lookup(SectionKey(section));
    if (!sec)
        return false;
    const CValueMap::CPair* val = sec->m_value.Lookup(name);
    if (!val)
        return false;
    value = val->m_value.m_sValue;
    if (type)
        *type = val->m_value.m_type;
    if (keep)
        *keep = val->m_value.m_bKeep;
    return true;
}

bool CQvDataOptions::RemoveSection(const CStringA& section)
{
    return m_sections.RemoveKey(SectionKey(section));
}

bool CQvDataOptions::GetValue(const CStringA& section, const CStringA& name, CStringW& value, EnOptionType* type,
                              bool* keep) const
{
    CStringA utf8;
    if (!GetValue(section, name, utf8, type, keep))
        return false;
    value = QvUtf8ToUnicode(utf8);
    return true;
}

bool CQvDataOptions::GetValue(const CStringA& section, const CStringA& name, uint32_t& value) const
{
    CStringA text;
    if (!GetValue(section, name, text))
        return false;
    value = static_cast<uint32_t>(std::strtoul(text.GetString(), nullptr, 10));
    return true;
}

void CQvDataOptions::GetSections(ZOT::CZotArray<CStringA>& names) const
{
    names.RemoveAll();
    if (m_sections.Lookup(CStringA()))
        names.Add(CStringA());
    for (POSITION pos = m_sections.GetStartPosition(); pos;) {
        const CStringA& key = m_sections.GetNextKey(pos);
        if (!key.IsEmpty())
            names.Add(key);
    }
}

void CQvDataOptions::GetSectionValuesNames(const CStringA& section, ZOT::CZotArray<CStringA>& names) const
{
    names.RemoveAll();
    const CSectionMap::CPair* sec = m_sections.Lookup(SectionKey(section));
    if (!sec)
        return;
    for (POSITION pos = sec->m_value.GetStartPosition(); pos;)
        names.Add(sec->m_value.GetNextKey(pos));
}

bool CQvDataOptions::ParseOptionsFile(const CStringA& data, CQvDataOptions& options, CQvErrorInfo& error)
{
    return ParseOptionsFile(reinterpret_cast<const uint8_t*>(data.GetString()), size_t(data.GetLength()), options,
                            error);
}

bool CQvDataOptions::ParseOptionsFile(const uint8_t* data, size_t size, CQvDataOptions& options,
                                      CQvErrorInfo& error)
{
    const char* p = reinterpret_cast<const char*>(data);
    const char* const end = p + size;
    CStringA section;
    int lineNumber = 0;
    const char* message = nullptr;

    while (p < end) {
        const char* lineEnd = p;
        while (lineEnd < end && *lineEnd != '\n')
            ++lineEnd;
        const char* next = lineEnd < end ? lineEnd + 1 : end;
        const char* textEnd = lineEnd;
        // Carriage returns in front of the line feed belong to the line end.
        if (lineEnd < end)
            while (textEnd > p && textEnd[-1] == '\r')
                --textEnd;
        ++lineNumber;
        const CStringA line = TrimBlanks(p, textEnd);
        p = next;

        if (line.IsEmpty() || line[0] == '*')
            continue;
        if (line[0] == '[') {
            if (line.GetLength() < 2) {
                message = "Wrong format (line %d): section name is too short";
                break;
            }
            if (line[line.GetLength() - 1] != ']') {
                message = "Wrong format (line %d): section name without closing bracket";
                break;
            }
            section = line.Mid(1, line.GetLength() - 2);
            continue;
        }
        const int eq = line.Find('=');
        if (eq < 0) {
            message = "Wrong format (line %d): there is no '=' symbol";
            break;
        }
        const CStringA name = TrimBlanks(line.GetString(), line.GetString() + eq);
        if (name.IsEmpty()) {
            message = "Wrong format (line %d): value name is empty";
            break;
        }
        const CStringA value = TrimBlanks(line.GetString() + eq + 1, line.GetString() + line.GetLength());
        options.SetValue(section, name, value, enTypeDefault, true);
    }

    if (!message)
        return true;
    CStringA text;
    text.Format(message, lineNumber);
    error.m_nReserved = 0;
    error.m_sMessage = QvUtf8ToUnicode(text);
    error.m_errType = ZotErrGeneral;
    options.SetIncomplete(true);
    return false;
}

void CQvDataOptions::MakeOptionsFile(const CQvDataOptions& options, CStringA& data)
{
    data.Empty();
    auto writeSection = [&data](const CStringA& name, const CValueMap& values) {
        bool headerWritten = false;
        for (POSITION pos = values.GetStartPosition(); pos;) {
            const CValueMap::CPair* pair = values.GetNext(pos);
            if (pair->m_value.m_type != enTypeDefault || !pair->m_value.m_bKeep)
                continue;
            if (!headerWritten) {
                if (!data.IsEmpty())
                    data += "\r\n";
                data += "[";
                data += name.IsEmpty() ? CStringA(" ") : name;
                data += "]\r\n";
                headerWritten = true;
            }
            data += pair->m_key;
            data += "=";
            data += pair->m_value.m_sValue;
            data += "\r\n";
        }
    };

    const CSectionMap& sections = options.m_sections;
    if (const CSectionMap::CPair* unnamed = sections.Lookup(CStringA()))
        writeSection(unnamed->m_key, unnamed->m_value);
    for (POSITION pos = sections.GetStartPosition(); pos;) {
        const CSectionMap::CPair* pair = sections.GetNext(pos);
        if (!pair->m_key.IsEmpty())
            writeSection(pair->m_key, pair->m_value);
    }
}
