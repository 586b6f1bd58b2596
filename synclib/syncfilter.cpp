/*
 * Decides whether a synchronisation job leaves an item out, from text conditions held in an
 * include mask and an exclude mask. CFileFilter::IsExcluded consults the include mask first and
 * then the exclude mask; each mask splits its entries at ";" and hands every piece to
 * CFileMask::DoesMatch. That method tries the fixed forms in order and takes whatever none of them
 * claims as a name or path pattern. Validity and outcome travel separately, so a condition that
 * cannot be evaluated is not mistaken for one that simply does not hold. The only shared state is
 * the clock pointer that supplies "now" for time conditions.
 */
#include "syncfilter.h"

#include <atomic>
#include <climits>

#include "syncjob.h"
#include "zot-fileinfo.h"
#include "zot-localize.h"
#include "zot-path.h"
#include "zot-string-num.h"
#include "zot-utf-norm.h"

namespace {

// Atomic, so a thread evaluating a filter can read the pointer while another sets it; null selects
// the system time.
std::atomic<CFileMask::NowFn> g_now{nullptr};

CTime Now()
{
    // Loaded once into a local, so the null test and the call use the same pointer even if
    // SetClock stores another in between.
    const CFileMask::NowFn now = g_now.load();
    return now ? now() : CTime::GetCurrentTime();
}

bool StartsWith(const CStringW& text, const char16_t* prefix)
{
    const CStringW p(prefix);
    return text.GetLength() >= p.GetLength() && text.Left(p.GetLength()) == p;
}

bool HasWildcard(const CStringW& text) { return text.Find(u'*') >= 0 || text.Find(u'?') >= 0; }

// Both texts are decomposed first, so an accented letter stored as one character matches the same
// letter stored as base letter plus accent.
bool WildMatch(const CStringW& text, const CStringW& pattern)
{
    return XwPathMatchSpec(DecomposeUnicode(text), DecomposeUnicode(pattern));
}

// The part after the last "/", or the whole path when there is none: "a/b.txt" gives "b.txt", and
// a path ending in "/" gives an empty name.
CStringW LastName(const CStringW& path)
{
    const int slash = path.ReverseFind(u'/');
    return slash < 0 ? path : path.Mid(slash + 1);
}

// The path equals the folder path or lies below it, ignoring letter case and
// one trailing "/" on either.
bool PathAtOrBelow(const CStringW& path, const CStringW& folder)
{
    int n = folder.GetLength();
    if (n && folder[n - 1] == u'/')
        --n;
    int m = path.GetLength();
    if (m && path[m - 1] == u'/')
        --m;
    // Only the first n characters are compared, with n and m already reduced by a trailing "/".
    if (m < n || path.Left(n).CompareNoCase(folder.Left(n)) != 0)
        return false;
    // The character after the common part must be a "/", so "/docs" covers "/docs/a" but not
    // "/docs-old", where path[5] is "-". When m is greater than n, index n lies inside the path.
    return m == n || path[n] == u'/';
}

enum class Op { Eq, Ne, Ge, Le, Lt, Gt };

// Reads an operator at the start of text (blanks before it skipped).
bool ReadOp(const CStringW& text, Op& op, CStringW& rest)
{
    CStringW t = text;
    t.TrimLeft();
    struct Sym
    {
        const char16_t* sym;
        Op op;
    };
    // The two-character operators stand before "<" and ">"; otherwise "<=5" would be read as "<"
    // with the value "=5".
    static const Sym kOps[] = {{u"!=", Op::Ne}, {u">=", Op::Ge}, {u"<=", Op::Le},
                               {u"=", Op::Eq},  {u"<", Op::Lt},  {u">", Op::Gt}};
    for (const Sym& s : kOps)
        if (StartsWith(t, s.sym)) {
            op = s.op;
            rest = t.Mid(CStringW(s.sym).GetLength());
            rest.Trim();
            return true;
        }
    return false;
}

bool CompareSize(int64_t size, Op op, int64_t value)
{
    switch (op) {
    case Op::Eq: return size == value;
    case Op::Ne: return size != value;
    case Op::Ge: return size >= value;
    case Op::Le: return size <= value;
    case Op::Lt: return size < value;
    case Op::Gt: return size > value;
    }
    return false;
}

bool CompareTime(int64_t t, Op op, int64_t day)
{
    switch (op) {
    // A date stands for a span of 86400 seconds, not one instant: a time 3600 seconds after day is
    // equal to it, and one exactly 86400 seconds after is not. Ne is the exact complement of Eq.
    case Op::Eq: return t >= day && t < day + 86400;
    case Op::Ne: return t < day || t >= day + 86400;
    case Op::Ge: return t >= day;
    case Op::Le: return t <= day + 86400;
    case Op::Lt: return t < day;
    case Op::Gt: return t > day;
    }
    return false;
}

enum class Quant { Any, All };

// With All the test must hold on both sides, with Any one is enough. For sizes 5 and 20 and the
// test "> 10", Any holds and All does not.
template <typename Test>
bool Quantify(Quant q, const CFileState& l, const CFileState& r, Test test)
{
    return q == Quant::All ? test(l) && test(r) : test(l) || test(r);
}

// "size ..." and "time ..." after their keyword (and an optional quantifier).
// recognised is false when the text is no such form (it is then a name
// pattern); the result is false for an invalid value.
bool SizeOrTime(bool isTime, Quant q, const CStringW& rest, bool bothSides, const CFileState& l,
                const CFileState& r, bool& recognised, bool& match)
{
    recognised = false;
    if (StartsWith(rest, u"[")) {
        // Set before the value is checked, so that a malformed range is reported as invalid and
        // the caller does not fall back to treating it as a name pattern.
        recognised = true;
        const CStringW inner = rest.Mid(1);
        // inner still carries the closing "]", so a length below 2 means the range is empty, as in
        // "[]".
        if (inner.GetLength() < 2 || inner[inner.GetLength() - 1] != u']' || !bothSides)
            return false;
        const CStringW range = inner.Left(inner.GetLength() - 1);
        CStringW errText;
        if (isTime) {
            CTime first, second;
            if (!XwFilterTimeRangeFromString(range, Now(), first, second, errText))
                return false;
            // The second date is moved on by 86400 seconds and then used as an exclusive bound, so
            // the whole of the last day lies in the range.
            const int64_t lo = first.GetTime(), hi = second.GetTime() + 86400;
            match = Quantify(q, l, r, [&](const CFileState& s) { return s.m_timeAccu >= lo && s.m_timeAccu < hi; });
        } else {
            // The size range takes in lo and leaves out hi.
            int64_t lo = 0, hi = 0;
            if (!StringToCountRange64(range, lo, hi, errText))
                return false;
            match = Quantify(q, l, r, [&](const CFileState& s) { return s.m_size.Get() >= lo && s.m_size.Get() < hi; });
        }
        return true;
    }
    Op op;
    CStringW value;
    // Without an operator the text is an ordinary name that happens to begin with the keyword,
    // such as "sizes.txt"; recognised stays false and the caller matches it as a pattern.
    if (!ReadOp(rest, op, value))
        return false;
    recognised = true;
    if (!bothSides)
        return false;
    if (isTime) {
        CTime day;
        if (!XwFilterTimeFromString(value, Now(), day))
            return false;
        match = Quantify(q, l, r, [&](const CFileState& s) { return CompareTime(s.m_timeAccu, op, day.GetTime()); });
    } else {
        const int64_t size = StringKMtoCount64(value);
        // INT64_MAX is taken as the mark of an unreadable size, so it makes the condition invalid
        // and no comparison is made.
        if (size == INT64_MAX)
            return false;
        match = Quantify(q, l, r, [&](const CFileState& s) { return CompareSize(s.m_size.Get(), op, size); });
    }
    return true;
}

// The state tests that hold on the left, or (both sides) on the right.
bool SideTest(const CStringW& cond, bool bothSides, const CFileState& l, const CFileState& r, bool& recognised)
{
    struct Test
    {
        const char16_t* word;
        bool (*holds)(const CFileState&);
    };
    // The whole condition must equal a word, letter case included; "isfolder*" is therefore left
    // to the later forms. The attribute tests ask for Exists() first, so attributes count only on
    // a side where the item is present.
    static const Test kTests[] = {
        {u"isfolder", [](const CFileState& s) { return s.IsFolder(); }},
        {u"<subfolder>", [](const CFileState& s) { return s.IsFolder(); }},
        {u"isfile", [](const CFileState& s) { return s.IsFile(); }},
        {u"issymlink", [](const CFileState& s) { return s.IsLink(); }},
        {u"any issymlink", [](const CFileState& s) { return s.IsLink(); }},
        {u"ishidden", [](const CFileState& s) { return s.Exists() && (s.m_attr & ZOT_FILE_ATTR_HIDDEN); }},
        {u"any ishidden", [](const CFileState& s) { return s.Exists() && (s.m_attr & ZOT_FILE_ATTR_HIDDEN); }},
        {u"issystem", [](const CFileState& s) { return s.Exists() && (s.m_attr & ZOT_FILE_ATTR_SYSTEM); }},
        {u"any issystem", [](const CFileState& s) { return s.Exists() && (s.m_attr & ZOT_FILE_ATTR_SYSTEM); }},
        {u"isreadonly", [](const CFileState& s) { return s.Exists() && (s.m_attr & ZOT_FILE_ATTR_READONLY); }},
        {u"any isreadonly", [](const CFileState& s) { return s.Exists() && (s.m_attr & ZOT_FILE_ATTR_READONLY); }},
    };
    for (const Test& t : kTests)
        if (cond == t.word) {
            recognised = true;
            // The right state is consulted only when both sides are known. The plain and the "any"
            // words behave alike: one side is enough.
            return t.holds(l) || (bothSides && t.holds(r));
        }
    recognised = false;
    return false;
}

} // namespace

void CFileMask::SetClock(NowFn now) { g_now.store(now); }

CFileMask& CFileMask::operator=(const CFileMask& other)
{
    if (this != &other) {
        m_entries.RemoveAll();
        m_entries.AddTailList(other.m_entries);
    }
    return *this;
}

bool CFileMask::DoesMatch(const CStringW& condition, const CStringW& path, bool bothSides, const CFileState& stateL,
                          const CFileState& stateR, bool& match)
{
    // Cleared first because the invalid returns below leave match untouched.
    match = false;
    const CStringW& c = condition;
    if (StartsWith(c, u"/")) {
        // Without a wildcard the condition names a folder or file and also covers what lies below
        // it; with one, the whole path has to fit the pattern.
        match = HasWildcard(c) ? WildMatch(path, c) : PathAtOrBelow(path, c);
        return true;
    }
    if (StartsWith(c, u"path ")) {
        match = WildMatch(path, c.Mid(5));
        return true;
    }
    if (StartsWith(c, u"name ")) {
        match = WildMatch(LastName(path), c.Mid(5));
        return true;
    }
    bool recognised = false;
    const bool side = SideTest(c, bothSides, stateL, stateR, recognised);
    if (recognised) {
        match = side;
        return true;
    }
    const bool exL = stateL.Exists(), exR = stateR.Exists();
    // Comparing the sides needs both of them, so with only one known these words are invalid, not
    // false.
    if (c == u"existboth" || c == u"existany" || c == u"existone") {
        if (!bothSides)
            return false;
        match = c == u"existboth" ? exL && exR : c == u"existany" ? exL || exR : exL != exR;
        return true;
    }
    struct Form
    {
        const char16_t* prefix;
        bool isTime;
        Quant quant;
    };
    static const Form kForms[] = {
        {u"any size", false, Quant::Any}, {u"all size", false, Quant::All}, {u"size", false, Quant::Any},
        {u"any time", true, Quant::Any},  {u"all time", true, Quant::All},  {u"time", true, Quant::Any},
    };
    for (const Form& f : kForms) {
        if (!StartsWith(c, f.prefix))
            continue;
        const bool ok = SizeOrTime(f.isTime, f.quant, c.Mid(CStringW(f.prefix).GetLength()), bothSides, stateL,
                                   stateR, recognised, match);
        if (recognised)
            return ok;
        // No prefix in the table begins another, so once one has fitted the rest cannot, and the
        // text goes on to the pattern match.
        break;
    }
    // Anything else is a name pattern, or a path pattern when it holds "/".
    match = c.Find(u'/') >= 0 ? WildMatch(path, c) : WildMatch(LastName(path), c);
    return true;
}

bool CFileMask::IsIncluded(const CStringW& path, bool bothSides, const CFileState& stateL, const CFileState& stateR,
                           CStringW& text, bool& included) const
{
    included = false;
    bool result = false;
    for (POSITION pos = m_entries.GetHeadPosition(); pos;) {
        const CStringW& entry = m_entries.GetNext(pos);
        if (entry.IsEmpty())
            continue;
        // Both flags start true and are only ever cleared, so an entry holding nothing but
        // separators matches every item.
        bool valid = true, matched = true;
        int start = 0;
        // The bound includes the length itself, so text ending in ";" yields one last empty piece,
        // which is skipped. For "a;b" the pieces start at 0 and 2, and start then becomes 4, which
        // ends the loop.
        while (start <= entry.GetLength()) {
            int semi = entry.Find(u';', start);
            if (semi < 0)
                semi = entry.GetLength();
            CStringW cond = entry.Mid(start, semi - start);
            start = semi + 1;
            cond.Trim();
            if (cond.IsEmpty())
                continue;
            bool holds = false;
            if (!DoesMatch(cond, path, bothSides, stateL, stateR, holds)) {
                // An invalid condition does not end the entry: the later ones are still evaluated,
                // and one that does not hold stops the loop below.
                valid = false;
                continue;
            }
            if (!holds) {
                matched = false;
                break;
            }
        }
        // Overwritten by each non-empty entry, so an earlier invalid entry leaves no trace once a
        // later one is examined.
        result = valid;
        if (valid && matched) {
            included = true;
            text = entry;
            break;
        }
    }
    return result;
}

CStringW CFileMask::Str() const
{
    CStringW s;
    bool first = true;
    // first is cleared in the loop's step, so the separator precedes each entry but the first,
    // empty entries included.
    for (POSITION pos = m_entries.GetHeadPosition(); pos; first = false) {
        if (!first)
            s += u'|';
        s += m_entries.GetNext(pos);
    }
    return s;
}

bool CFileMask::AddTailIfNotFound(const CStringW& entry)
{
    for (POSITION pos = m_entries.GetHeadPosition(); pos;)
        if (m_entries.GetNext(pos) == entry)
            return false;
    m_entries.AddTail(entry);
    return true;
}

CFileFilter& CFileFilter::operator=(const CFileFilter& other)
{
    // Assigning a mask to itself must be skipped in CFileMask too, as its RemoveAll would empty
    // the source before the copy; here the check just saves that work.
    if (this != &other) {
        m_include = other.m_include;
        m_exclude = other.m_exclude;
    }
    return *this;
}

CFileFilter& CFileFilter::operator+=(const CFileFilter& other)
{
    // Adding a filter to itself leaves it unchanged and does not double its entries.
    if (this != &other) {
        m_include.m_entries.AddTailList(other.m_include.m_entries);
        m_exclude.m_entries.AddTailList(other.m_exclude.m_entries);
    }
    return *this;
}

bool CFileFilter::IsExcluded(const CStringW& path, bool bothSides, const CFileState& stateL,
                             const CFileState& stateR, CStringW& text) const
{
    const auto& includes = m_include.m_entries;
    if (!includes.IsEmpty()) {
        // True only if each include entry starts with "/"; a single name pattern or empty entry
        // switches the whole mask to the other rule below.
        bool allPaths = true;
        for (POSITION pos = includes.GetHeadPosition(); pos && allPaths;) {
            const CStringW& e = includes.GetNext(pos);
            allPaths = !e.IsEmpty() && e[0] == u'/';
        }
        bool checkMask;
        if (allPaths) {
            bool related = false;
            for (POSITION pos = includes.GetHeadPosition(); pos && !related;) {
                CStringW folder = includes.GetNext(pos);
                if (folder.Right(2) == u"/*")
                    folder = folder.Left(folder.GetLength() - 2);
                else if (folder.Right(1) == u"/")
                    folder = folder.Left(folder.GetLength() - 1);
                // The folders leading to an included folder must be scanned.
                related = PathAtOrBelow(path, folder) || (!path.IsEmpty() && PathAtOrBelow(folder, path));
            }
            checkMask = !related;
        } else {
            // Name patterns never exclude a folder, so the scan still enters it.
            checkMask = bothSides && !stateL.IsFolder() && !stateR.IsFolder();
        }
        if (checkMask) {
            CStringW entry;
            bool included = false;
            // Both results are needed: false from IsIncluded means the last entry examined was
            // invalid, and then the include mask excludes nothing.
            if (m_include.IsIncluded(path, bothSides, stateL, stateR, entry, included) && !included) {
                text = CLocalizedString(u"IDS_Sync_NotIncluded", u"not included: no match ") +
                       sShortenWithDots(m_include.Str(), 40);
                return true;
            }
        }
    }
    CStringW entry;
    bool included = false;
    // Reached also by items the include mask accepted, so an exclude entry wins over an include
    // entry.
    if (m_exclude.IsIncluded(path, bothSides, stateL, stateR, entry, included) && included) {
        text = CLocalizedString(u"IDS_Sync_ExcludedMatch", u"excluded: match ") + entry;
        return true;
    }
    return false;
}

CStringW CFileFilter::Str() const
{
    CStringW s;
    if (!m_include.m_entries.IsEmpty())
        s += CLocalizedString(u"IDS_Sync_Include", u"Include") + u" " + m_include.Str() + u" ";
    if (!m_exclude.m_entries.IsEmpty())
        s += CLocalizedString(u"IDS_Sync_Exclude", u"Exclude") + u" " + m_exclude.Str() + u" ";
    return s;
}

CStringW sShortenWithDots(const CStringW& text, int n)
{
    return text.GetLength() <= n ? text : text.Left(n) + u"...";
}

void XwComputeEffectiveFilters(CSyncJob& job, const CFileFilter* extra, CFileFilter& effective)
{
    // Overwrites what effective held and works on a copy, so adding extra does not alter the job's
    // own filter. extra must not point to effective, as this assignment would replace its entries
    // before they are added.
    effective = job.Opt().m_filter;
    if (extra)
        effective += *extra;
    job.fwLogWG(3, job.JobExcludeOpts() + effective.Str() + u"\n");
}
