// The binary non-secret summary of a login, which the item data cache keeps
// so that list, matching and menu questions need neither the item file nor
// the master password; and the address score of login matching.
//
// Summary layout (little-endian): a 32-bit flags word (bit 0: protected),
// then records of tag (16 bits), length (signed 32 bits) and that many bytes.

#include "FFSettings.h"

#include "QvUrlParts.h"
#include "zot-string-util.h"
#include "zot-utf.h"

namespace {

enum SummaryTag : uint16_t {
    kTagIgnored = 0,
    kTagGotoUrl = 1,
    kTagMatchUrl = 2,
    kTagPriority = 3,
    kTagPrompt = 4,
    kTagPasscardId = 5,
    kTagBefore = 6,
    kTagAfter = 7,
    kTagIcon = 8,
    kTagHash = 9,
    kTagMostPopular = 10,
    kTagLast = 10,
};

constexpr int kFlagsSize = 4;
constexpr int kRecordHeaderSize = 6;

void PutU32(ZOT::CZotArray<unsigned char>& out, size_t& at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[at++] = static_cast<unsigned char>(v >> (8 * i));
}

uint32_t GetU32(const unsigned char* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

class CSummaryWriter
{
public:
    explicit CSummaryWriter(ZOT::CZotArray<unsigned char>& out) : m_out(out) {}

    void Flags(uint32_t flags)
    {
        Reserve(kFlagsSize);
        PutU32(m_out, m_at, flags);
    }
    void Bytes(uint16_t tag, const unsigned char* data, size_t n)
    {
        Reserve(kRecordHeaderSize + n);
        m_out[m_at++] = static_cast<unsigned char>(tag);
        m_out[m_at++] = static_cast<unsigned char>(tag >> 8);
        PutU32(m_out, m_at, static_cast<uint32_t>(n));
        for (size_t i = 0; i < n; ++i)
            m_out[m_at++] = data[i];
    }
    void Text(uint16_t tag, const CStringW& text)
    {
        const CStringA utf8 = QvUnicodeToUtf8(text);
        Bytes(tag, reinterpret_cast<const unsigned char*>(utf8.GetString()), size_t(utf8.GetLength()));
    }
    void Int(uint16_t tag, int32_t value)
    {
        unsigned char le[4];
        for (int i = 0; i < 4; ++i)
            le[i] = static_cast<unsigned char>(static_cast<uint32_t>(value) >> (8 * i));
        Bytes(tag, le, sizeof le);
    }
    void Finish() { m_out.SetCount(m_at); }

private:
    void Reserve(size_t n)
    {
        if (m_out.GetCount() < m_at + n)
            m_out.SetCount((m_at + n) * 2);
    }

    ZOT::CZotArray<unsigned char>& m_out;
    size_t m_at = 0;
};

CStringW JoinNames(const CPasscard::CNameList& names)
{
    return QvCombineIntoString(names, u'\n');
}

// Three characters of a scripts-count suffix: blanks around decimal digits,
// an empty text reading as 0; -1 when they are not such a number.
int ReadScriptsCount(const CStringW& digits)
{
    CStringW t = digits;
    t.TrimRight(u' ').TrimLeft(u' ');
    int n = 0;
    for (int i = 0; i < t.GetLength(); ++i) {
        if (t[i] < u'0' || t[i] > u'9')
            return -1;
        n = n * 10 + (t[i] - u'0');
    }
    return n;
}

} // namespace

bool CPasscard::StoreNonSecret(ZOT::CZotArray<unsigned char>& out) const
{
    CSummaryWriter w(out);
    w.Flags(m_bEncrypted ? 1u : 0u);
    if (!IsSafenote()) {
        CStringW match = m_sMatchURL;
        if (m_nScriptsCount >= 0) {
            ZOTASSERT(m_nScriptsCount<1000);
            match.AppendFormat(u"&[QvSc=%03d]", int(m_nScriptsCount));
        }
        if (m_nPriority > 0)
            match += u"&[QvDf]";
        w.Text(kTagMatchUrl, match);
        w.Text(kTagGotoUrl, m_sGotoURL);
        if (m_nPriority >= 2)
            w.Int(kTagPriority, m_nPriority);
        if (m_nMostPopular != 0)
            w.Int(kTagMostPopular, m_nMostPopular);
        if (!m_sPrompt.IsEmpty())
            w.Text(kTagPrompt, m_sPrompt);
        if (!m_sHash.IsEmpty())
            w.Text(kTagHash, m_sHash);
        if (m_aIcon.GetCount())
            w.Bytes(kTagIcon, m_aIcon.GetData(), m_aIcon.GetCount());
        if (!m_sPasscardID.IsEmpty())
            w.Text(kTagPasscardId, m_sPasscardID);
        if (!m_lsPasscardsAfter.IsEmpty())
            w.Text(kTagAfter, JoinNames(m_lsPasscardsAfter));
        if (!m_lsPasscardsBefore.IsEmpty())
            w.Text(kTagBefore, JoinNames(m_lsPasscardsBefore));
    }
    w.Finish();
    return true;
}

bool CPasscard::LoadNonSecret(const unsigned char* bytes, int count)
{
    if (m_bInMemory)
        return true;
    m_bLoaded = 0;
    if (!bytes || count < kFlagsSize)
        return false;
    const bool encrypted = (GetU32(bytes) & 1u) != 0;
    if (count == kFlagsSize) {
        m_bEncrypted = encrypted;
        m_bLoaded = 1;
        return true;
    }

    // Everything is read and checked before the login is touched, so a
    // refused summary leaves the login as it was.
    struct Values
    {
        bool seen = false;
        CStringW text;
        int32_t number = 0;
        const unsigned char* data = nullptr;
        int size = 0;
    } values[kTagLast + 1];

    int at = kFlagsSize;
    while (at < count) {
        if (count - at < kRecordHeaderSize)
            return false;
        const uint16_t tag = static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
        const int32_t length = static_cast<int32_t>(GetU32(bytes + at + 2));
        at += kRecordHeaderSize;
        // A length from outside is checked against what is left before use:
        // negative and oversized lengths refuse the summary.
        if (length < 0 || length > count - at)
            return false;
        const unsigned char* data = bytes + at;
        at += length;
        if (tag > kTagLast)
            continue;
        Values& v = values[tag];
        v.seen = true;
        switch (tag) {
        case kTagPriority:
        case kTagMostPopular:
            if (length != 4)
                return false;
            v.number = static_cast<int32_t>(GetU32(data));
            break;
        case kTagIcon:
            v.data = data;
            v.size = length;
            break;
        default: {
            CStringW err;
            v.text.Empty();
            if (length && !QvUtf8ToUnicode(reinterpret_cast<const char*>(data), length, v.text, err))
                return false;
            break;
        }
        }
    }
    if (!values[kTagMatchUrl].seen || !values[kTagGotoUrl].seen)
        return false;

    CStringW match = values[kTagMatchUrl].text;
    m_nPriority = 0;
    if (match.GetLength() >= 7 && match.Right(7) == u"&[QvDf]") {
        match.Truncate(match.GetLength() - 7);
        m_nPriority = 1;
    }
    // A summary without the suffix was written from a login without a count.
    m_nScriptsCount = -1;
    const int n = match.GetLength();
    if (n >= 11 && match.Mid(n - 11, 7) == u"&[QvSc=" && match[n - 1] == u']') {
        m_nScriptsCount = static_cast<int16_t>(ReadScriptsCount(match.Mid(n - 4, 3)));
        match.Truncate(n - 11);
    }
    m_sMatchURL = match;
    m_sGotoURL = values[kTagGotoUrl].text;
    m_bEncrypted = encrypted;
    if (values[kTagPrompt].seen)
        m_sPrompt = values[kTagPrompt].text;
    m_sHash.Empty();
    m_aIcon.RemoveAll();
    if (values[kTagHash].seen)
        m_sHash = values[kTagHash].text;
    if (values[kTagIcon].seen) {
        m_aIcon.SetCount(size_t(values[kTagIcon].size));
        for (int i = 0; i < values[kTagIcon].size; ++i)
            m_aIcon[size_t(i)] = values[kTagIcon].data[i];
    }
    ClearPasscardLinks();
    if (values[kTagPasscardId].seen)
        m_sPasscardID = values[kTagPasscardId].text;
    if (values[kTagAfter].seen) {
        CNameList names;
        QvSplitString(values[kTagAfter].text, 0, names, u'\n', true);
        SetPasscardsAfter(names);
    }
    if (values[kTagBefore].seen) {
        CNameList names;
        QvSplitString(values[kTagBefore].text, 0, names, u'\n', true);
        SetPasscardsBefore(names);
    }
    if (values[kTagPriority].seen)
        m_nPriority = values[kTagPriority].number < 0 ? 0 : values[kTagPriority].number;
    m_nMostPopular = values[kTagMostPopular].seen ? values[kTagMostPopular].number : 0;
    m_bLoaded = 1;
    return true;
}

// ---- address score ---------------------------------------------------------------------

namespace {

int CompareProgramUrls(const CStringW& nameA, const CStringW& windowA, const CStringW& nameB,
                       const CStringW& windowB)
{
    if (nameA.CompareNoCase(nameB) != 0)
        return 0;
    if (windowA.IsEmpty())
        return 21;
    if (windowB.IsEmpty())
        return 4;
    if (windowA.CompareNoCase(windowB) == 0)
        return 20;
    if (windowA == u"*" || windowA == u"**")
        return 20;
    CStringW core = windowA;
    bool leadingStar = false, trailingStar = false;
    if (core.GetLength() >= 2) {
        if (core[0] == u'*') {
            leadingStar = true;
            core.Delete(0, 1);
        }
        if (!core.IsEmpty() && core[core.GetLength() - 1] == u'*') {
            trailingStar = true;
            core.Truncate(core.GetLength() - 1);
        }
    }
    const int at = QvFindNoCase(windowB, core, 0, false);
    if (at < 0)
        return 4;
    if (at > 0 && !leadingStar)
        return 4;
    if (at + core.GetLength() < windowB.GetLength() && !trailingStar)
        return 4;
    return 20;
}

void RemoveTrailingSlash(CStringW& s)
{
    if (!s.IsEmpty() && s[s.GetLength() - 1] == u'/')
        s.Truncate(s.GetLength() - 1);
}

} // namespace

int QvCompareUrls(const CStringW& a, const CStringW& b)
{
    CStringW first = a, second = b;
    RemoveTrailingSlash(first);
    RemoveTrailingSlash(second);
    if (first.CompareNoCase(second) == 0)
        return 21;

    CStringW nameA, windowA, nameB, windowB;
    if (QvParseWin32Url(first, &nameA, nullptr, &windowA, nullptr) &&
        QvParseWin32Url(second, &nameB, nullptr, &windowB, nullptr))
        return CompareProgramUrls(nameA, windowA, nameB, windowB);

    CUrlParts partsA, partsB;
    signed char ipA = 0, ipB = 0;
    if (!QvParseUrl(first, partsA, ipA) || !QvParseUrl(second, partsB, ipB))
        return 0;
    if (partsA.m_nSchemeFamily == kUrlFamilyFile && partsB.m_nSchemeFamily == kUrlFamilyFile &&
        partsA.m_sPath.CompareNoCase(partsB.m_sPath) == 0)
        return 21;
    if (partsA.m_sHost.IsEmpty() || partsB.m_sHost.IsEmpty())
        return 0;
    if (partsA.m_sHost.CompareNoCase(partsB.m_sHost) != 0)
        return 1;
    if (partsA.m_nPort != partsB.m_nPort)
        return 4;
    if (partsA.m_sPath == partsB.m_sPath)
        return 20;
    int score = 5;
    const CStringW& pa = partsA.m_sPath;
    const CStringW& pb = partsB.m_sPath;
    for (int i = 0; i < pa.GetLength() && i < pb.GetLength() && pa[i] == pb[i] && score < 19; ++i) {
        if (pa[i] == u'/')
            ++score;
    }
    return score;
}
