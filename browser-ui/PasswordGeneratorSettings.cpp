#include "PasswordGeneratorSettings.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "zot-fileio.h"

namespace {

constexpr std::size_t kMaxKeys = 256;

/** A cursor over the text that skips blanks and reads one element at a time. */
class PlistCursor
{
public:
    explicit PlistCursor(const std::string& text) : m_text(text) {}

    void SkipBlanks()
    {
        while (m_pos < m_text.size() && (m_text[m_pos] == ' ' || m_text[m_pos] == '\n' || m_text[m_pos] == '\r' ||
                                         m_text[m_pos] == '\t'))
            ++m_pos;
    }
    /** Skips the XML declaration, the document type and comments. */
    void SkipProlog()
    {
        for (;;) {
            SkipBlanks();
            if (Starts("<?"))
                SkipPast("?>");
            else if (Starts("<!--"))
                SkipPast("-->");
            else if (Starts("<!"))
                SkipPast(">");
            else
                return;
        }
    }
    bool Starts(const char* s) const { return m_text.compare(m_pos, std::char_traits<char>::length(s), s) == 0; }
    bool Take(const char* s)
    {
        SkipBlanks();
        if (!Starts(s))
            return false;
        m_pos += std::char_traits<char>::length(s);
        return true;
    }
    void SkipPast(const char* s)
    {
        const std::size_t at = m_text.find(s, m_pos);
        m_pos = at == std::string::npos ? m_text.size() : at + std::char_traits<char>::length(s);
    }
    /** The raw text up to the closing tag, which is taken too; false when it is missing. */
    bool TextUntil(const char* closing, std::string& out)
    {
        const std::size_t at = m_text.find(closing, m_pos);
        if (at == std::string::npos)
            return false;
        out = m_text.substr(m_pos, at - m_pos);
        m_pos = at + std::char_traits<char>::length(closing);
        return out.find('<') == std::string::npos;
    }
    bool AtEnd()
    {
        SkipBlanks();
        return m_pos >= m_text.size();
    }

private:
    const std::string& m_text;
    std::size_t m_pos = 0;
};

/** Decodes the five named entities and numeric references; false on any other "&". */
bool Unescape(const std::string& in, std::string& out)
{
    out.clear();
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '&') {
            out += in[i];
            continue;
        }
        const std::size_t semi = in.find(';', i);
        if (semi == std::string::npos || semi - i > 10)
            return false;
        const std::string name = in.substr(i + 1, semi - i - 1);
        if (name == "lt")
            out += '<';
        else if (name == "gt")
            out += '>';
        else if (name == "amp")
            out += '&';
        else if (name == "quot")
            out += '"';
        else if (name == "apos")
            out += '\'';
        else if (name.size() > 1 && name[0] == '#') {
            char* end = nullptr;
            const bool hex = name[1] == 'x';
            const unsigned long cp = std::strtoul(name.c_str() + (hex ? 2 : 1), &end, hex ? 16 : 10);
            if (*end != '\0' || cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
                return false;
            if (cp < 0x80) {
                out += char(cp);
            } else if (cp < 0x800) {
                out += char(0xC0 | (cp >> 6));
                out += char(0x80 | (cp & 0x3F));
            } else if (cp < 0x10000) {
                out += char(0xE0 | (cp >> 12));
                out += char(0x80 | ((cp >> 6) & 0x3F));
                out += char(0x80 | (cp & 0x3F));
            } else {
                out += char(0xF0 | (cp >> 18));
                out += char(0x80 | ((cp >> 12) & 0x3F));
                out += char(0x80 | ((cp >> 6) & 0x3F));
                out += char(0x80 | (cp & 0x3F));
            }
        } else {
            return false;
        }
        i = semi;
    }
    return true;
}

std::string Escape(const std::string& in)
{
    std::string out;
    for (char c : in) {
        switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        default: out += c; break;
        }
    }
    return out;
}

} // namespace

bool QVParseGeneratorSettings(const std::string& xml, QVGeneratorSettings& out)
{
    PlistCursor in(xml);
    in.SkipProlog();
    if (!in.Take("<plist"))
        return false;
    in.SkipPast(">");
    if (!in.Take("<dict>"))
        return false;
    QVGeneratorSettings result;
    while (!in.Take("</dict>")) {
        std::string rawKey, key, raw;
        if (!in.Take("<key>") || !in.TextUntil("</key>", rawKey) || !Unescape(rawKey, key) ||
            result.size() >= kMaxKeys)
            return false;
        if (in.Take("<integer>")) {
            if (!in.TextUntil("</integer>", raw) || raw.empty())
                return false;
            char* end = nullptr;
            errno = 0;
            const long long v = std::strtoll(raw.c_str(), &end, 10);
            if (*end != '\0' || errno == ERANGE)
                return false;
            // Out-of-range numbers are clamped by whoever applies them.
            result[key] = long(v < LONG_MIN ? LONG_MIN : v > LONG_MAX ? LONG_MAX : v);
        } else if (in.Take("<string/>")) {
            result[key] = std::string();
        } else if (in.Take("<string>")) {
            std::string text;
            if (!in.TextUntil("</string>", raw) || !Unescape(raw, text))
                return false;
            result[key] = text;
        } else if (in.Take("<true/>")) {
            result[key] = 1L;
        } else if (in.Take("<false/>")) {
            result[key] = 0L;
        } else {
            return false;
        }
    }
    if (!in.Take("</plist>") || !in.AtEnd())
        return false;
    out = std::move(result);
    return true;
}

std::string QVFormatGeneratorSettings(const QVGeneratorSettings& settings)
{
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                      "<plist version=\"1.0\">\n<dict>\n";
    for (const auto& [key, value] : settings) {
        out += "\t<key>" + Escape(key) + "</key>\n";
        if (const long* n = std::get_if<long>(&value))
            out += "\t<integer>" + std::to_string(*n) + "</integer>\n";
        else
            out += "\t<string>" + Escape(std::get<std::string>(value)) + "</string>\n";
    }
    out += "</dict>\n</plist>\n";
    return out;
}

bool QVReadGeneratorSettings(const CStringW& path, QVGeneratorSettings& out)
{
    CStringA data;
    ZotTermErr err;
    CStringW errText;
    if (!XwReadFileIntoString(path, kQVGeneratorSettingsMaxBytes + 1, data, err, errText) ||
        data.GetLength() > kQVGeneratorSettingsMaxBytes)
        return false;
    return QVParseGeneratorSettings(std::string(data.GetString(), std::size_t(data.GetLength())), out);
}

bool QVWriteGeneratorSettings(const CStringW& path, const QVGeneratorSettings& settings, ZotTermErr& err,
                              CStringW& errText)
{
    const std::string text = QVFormatGeneratorSettings(settings);
    CZotAtomicFile file;
    return file.Create(path, 0600, err, errText) && file.Write(text.data(), text.size(), err, errText) &&
           file.Commit(err, errText);
}
