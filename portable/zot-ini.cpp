#include "zot-ini.h"

#include <cerrno>

#include "zot-fileio.h"

namespace {

bool HasLineBreak(const CStringW& text)
{
    return text.FindOneOf(u"\r\n") >= 0;
}

bool IsTrimmed(const CStringW& text)
{
    CStringW trimmed(text);
    trimmed.Trim();
    return trimmed.GetLength() == text.GetLength();
}

} // namespace

// ---- sections and pairs -----------------------------------------------------------

POSITION CZotIniFile::CSection::FindKey(const CStringW& key) const
{
    for (POSITION pos = m_pairs.GetHeadPosition(); pos;) {
        const POSITION current = pos;
        if (m_pairs.GetNext(pos).m_key.CompareNoCase(key) == 0)
            return current;
    }
    return nullptr;
}

CZotIniFile::CSection::CPair* CZotIniFile::CSection::GetPair(const CStringW& key)
{
    POSITION pos = FindKey(key);
    if (!pos) {
        CPair pair;
        pair.m_key = key;
        pos = m_pairs.AddTail(pair);
    }
    return &m_pairs.GetAt(pos);
}

// ---- the file ---------------------------------------------------------------------

CZotIniFile::CZotIniFile(const CStringW& path) : m_path(path) {}

CZotIniFile::~CZotIniFile()
{
    Store();
}

POSITION CZotIniFile::FindSection(const CStringW& name) const
{
    for (POSITION pos = m_sections.GetHeadPosition(); pos;) {
        const POSITION current = pos;
        if (m_sections.GetNext(pos).m_name.CompareNoCase(name) == 0)
            return current;
    }
    return nullptr;
}

CZotIniFile::CSection* CZotIniFile::GetSection(const CStringW& name)
{
    POSITION pos = FindSection(name);
    if (!pos) {
        CSection section;
        section.m_name = name;
        pos = m_sections.AddTail(section);
    }
    return &m_sections.GetAt(pos);
}

void CZotIniFile::Load()
{
    if (m_bLoaded)
        return;
    m_bLoaded = true;
    m_bModified = false;
    m_bReadIncomplete = false;
    m_sections.RemoveAll();

    CZotInputTextFile file;
    CStringW error;
    if (!file.OpenTextFile(m_path, m_encoding, error)) {
        // A missing file is an empty one; any other failure hides content
        // that a later store must not overwrite.
        m_bReadIncomplete = file.GetStdErrorCode() != ENOENT;
        return;
    }

    CSection* current = nullptr;
    CStringW line;
    while (file.ReadLine(line, error)) {
        line.TrimLeft();
        if (line.IsEmpty() || line[0] == u';')
            continue;
        if (line[0] == u'[') {
            line.TrimRight();
            const int n = line.GetLength();
            if (n < 2 || line[n - 1] != u']')
                continue;
            CStringW name = line.Mid(1, n - 2);
            name.Trim();
            current = GetSection(name);
            continue;
        }
        const int equals = line.Find(u'=');
        if (equals < 0)
            continue;
        CStringW key = line.Left(equals);
        key.Trim();
        CStringW value = line.Mid(equals + 1);
        value.TrimLeft();
        if (!current)
            current = GetSection(CStringW());
        current->GetPair(key)->m_value = value;
    }
    if (!file.EndOfFile() || file.HitBadData())
        m_bReadIncomplete = true;
    m_encoding = file.GetEncoding();
}

bool CZotIniFile::HaveSection(const CStringW& section)
{
    Load();
    return FindSection(section) != nullptr;
}

bool CZotIniFile::GetValue(const CStringW& section, const CStringW& key, CStringW& value)
{
    Load();
    const POSITION sectionPos = FindSection(section);
    if (!sectionPos)
        return false;
    const CSection& found = m_sections.GetAt(sectionPos);
    const POSITION pairPos = found.FindKey(key);
    if (!pairPos)
        return false;
    value = found.m_pairs.GetAt(pairPos).m_value;
    return true;
}

bool CZotIniFile::SetValue(const CStringW& section, const CStringW& key, const CStringW& value)
{
    if (HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value) || !IsTrimmed(section) ||
        !IsTrimmed(key) || key.Find(u'=') >= 0 || (!key.IsEmpty() && (key[0] == u'[' || key[0] == u';')) ||
        (!value.IsEmpty() && IsWCharSpace(value[0])))
        return false;
    Load();
    GetSection(section)->GetPair(key)->m_value = value;
    m_bModified = true;
    return true;
}

bool CZotIniFile::Store(CStringW& error)
{
    if (!m_bModified)
        return true;
    if (m_bReadIncomplete) {
        error.Format(u"Can not write file '%s'\nReason: it could not be read whole", m_path.GetString());
        return false;
    }

    CZotStringWriterEncoder::Encoding encoding = m_encoding;
    if (encoding == CZotStringWriterEncoder::enAuto)
        encoding = CZotStringWriterEncoder::enUtf8; // the detector reads it back by its mark
    else if (encoding == CZotStringWriterEncoder::enWideChar)
        encoding = CZotStringWriterEncoder::enUtf16;
    CZotAtomicTextFile file(m_path, encoding);
    file.UseByteOrderMarker(!m_bNoBOM);
    for (POSITION pos = m_sections.GetHeadPosition(); pos;) {
        const CSection& section = m_sections.GetNext(pos);
        if (!file.WriteLine(u"[" + section.m_name + u"]", error))
            return false;
        for (POSITION pairPos = section.m_pairs.GetHeadPosition(); pairPos;) {
            const CSection::CPair& pair = section.m_pairs.GetNext(pairPos);
            if (!file.WriteLine(pair.m_key + u"=" + pair.m_value, error))
                return false;
        }
    }
    ZotTermErr err;
    if (!file.Commit(ZOT_NEW_FILE_MODE, err, error))
        return false;
    m_bModified = false;
    return true;
}

void CZotIniFile::Store()
{
    CStringW ignored;
    Store(ignored);
}
