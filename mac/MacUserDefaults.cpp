/*
 * Keeps one program's settings as a JSON object in memory and carries it to and from a file. Load
 * fills the object, getters look values up through Find, and setters build a JSON value and hand
 * it to Put; the file changes only when Synchronize writes the whole object or RemoveDomain
 * deletes it. m_bWritable ties these together: Load clears it when existing content could not be
 * read or moved aside, and Synchronize then refuses to write. The root has to stay an object,
 * because Put and Remove use it without a null test.
 */
#include "MacUserDefaults.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "paths/UserFolders.h"
#include "zot-log.h"
#include "zot-path.h"
#include "zot-string-num.h"
#include "zot-utf.h"

using CValue = CJSONDocument::CValue;

namespace {

// Bounds the search for a free name, which ends after ".damaged-1000".
constexpr int kMaxAsideNames = 1000;
/** No program's defaults come near this size; a larger file is damaged. */
constexpr int64_t kMaxDefaultsFileBytes = 16 << 20;

// The caller owns the result; here it is attached as the document's root.
CValue* NewObject()
{
    return new CJSONDocument::CObj();
}

/** A number value from its decimal text (the JSON reader makes the value,
 *  so integers beyond 32 bits and fractions keep their full form). */
CValue* NewNumber(const char* text)
{
    // Owns whatever the parser made, so a result that is not a number is freed on the way out.
    // Text that gives no number becomes 0, so callers get a value in each case.
    ZOT::CZotAutoPtr<CValue> value;
    ZotTermErr err;
    CStringW errText;
    if (!JSONParse(CStringW(QvUtf8ToUnicode(text)), value, err, errText) || !value->IsNumber())
        return new CJSONDocument::CNum(0);
    return value.Detach();
}

// The two flags are the reverse of those in SetBool, which makes a bare true or false instead of a
// quoted string. The caller owns the result.
CValue* NewQuotedString(const CStringW& text)
{
    return new CJSONDocument::CStr(text, false, true, u'"');
}

/** mkdir that accepts an existing folder. */
bool MakeFolder(const CStringW& folder, ZotTermErr& err, CStringW& errText)
{
    if (::mkdir(XwPathUnicodeToUtf8(folder).GetString(), 0700) == 0 || errno == EEXIST)
        return true;
    // Taken before the formatting below, whose calls may change errno.
    const int saved = errno;
    errText.Format(u"Cannot create folder '%s': %s", folder.GetString(), GetSysErr(unsigned(saved), err).GetString());
    return false;
}

} // namespace

// ---- free helpers -----------------------------------------------------------

bool MacKeepDamagedFileAside(const CStringW& path, CStringW& asidePath, ZotTermErr& err, CStringW& errText)
{
    const CStringA path8 = XwPathUnicodeToUtf8(path);
    int saved = 0;
    // For "a.json" the names tried are "a.json.damaged", "a.json.damaged-2", "a.json.damaged-3"
    // and so on. Only a name already taken leads to the next round; another error would not be
    // cured by a new number.
    for (int n = 1; n <= kMaxAsideNames; ++n) {
        CStringW candidate = path + u".damaged";
        if (n > 1)
            candidate.AppendFormat(u"-%d", n);
        const CStringA candidate8 = XwPathUnicodeToUtf8(candidate);
        // Neither way replaces an existing name, so an earlier damaged copy
        // is never lost. A file system without the no-replace rename gets a
        // hard link, and the original name is dropped only afterwards.
        if (::renameat2(AT_FDCWD, path8.GetString(), AT_FDCWD, candidate8.GetString(), RENAME_NOREPLACE) == 0) {
            asidePath = candidate;
            return true;
        }
        saved = errno;
        if (saved == EEXIST)
            continue;
        // These two codes are how renameat2 reports that the no-replace flag or the call itself is
        // not supported. Anything else, such as a missing permission, ends the search.
        if (saved != EINVAL && saved != ENOSYS)
            break;
        // link fails with EEXIST when the name is taken, so this way keeps the same promise as the
        // rename.
        if (::link(path8.GetString(), candidate8.GetString()) == 0) {
            // If the original name cannot be dropped, the new link is removed again, so that the
            // file does not stay under two names. errno is saved first, because that second unlink
            // may change it.
            if (::unlink(path8.GetString()) != 0) {
                saved = errno;
                ::unlink(candidate8.GetString());
                break;
            }
            asidePath = candidate;
            return true;
        }
        saved = errno;
        if (saved != EEXIST)
            break;
    }
    errText.Format(u"Cannot keep damaged file '%s' aside: %s", path.GetString(),
                   GetSysErr(unsigned(saved), err).GetString());
    return false;
}

CStringW MacHomeFolder()
{
    return XwPathUtf8ToUnicode(platform::UserHomeFolder().c_str());
}

CStringW MacSettingsFolder()
{
    const std::string folder = platform::UserSettingsFolder();
    // Comes after the folder lookup, since the lookup is what may move an old folder and leave a
    // report to log.
    MacLogFolderMoves();
    return XwPathUtf8ToUnicode(folder.c_str());
}

void MacLogFolderMoves()
{
    for (const std::string& report : platform::TakeFolderMoveReports())
        g_lf.WriteDateLog(XwPathUtf8ToUnicode(report.c_str()) + u"\n");
}

// ---- CMacUserDefaults ---------------------------------------------------------

CMacUserDefaults::CMacUserDefaults(const CStringW& programId) : m_sProgramId(programId)
{
    // Gives Put and Remove an object to work on even when Load was never called.
    m_document.m_pRoot.Attach(NewObject());
}

CStringW CMacUserDefaults::GetFilePath() const
{
    // Tested before the id becomes part of a path, so an id holding "/" cannot lead out of the
    // defaults folder.
    if (!ZotIsSafePathName(m_sProgramId))
        return CStringW();
    const CStringW settings = MacSettingsFolder();
    if (settings.IsEmpty())
        return CStringW();
    return ZotConcatFilePath(ZotConcatFilePath(settings, u"defaults"), m_sProgramId + u".json");
}

bool CMacUserDefaults::Load(ZotTermErr& err, CStringW& errText)
{
    // Starting over drops values that were set but not yet synchronized. It also lifts a write
    // block left by an earlier Load, so a file that has become readable can be used again.
    m_document.m_pRoot.Free();
    m_document.m_pRoot.Attach(NewObject());
    m_bWritable = true;
    const CStringW path = GetFilePath();
    if (path.IsEmpty()) {
        err = ZotErrGeneral;
        errText.Format(u"No defaults file for program '%s'", m_sProgramId.GetString());
        m_bWritable = false;
        return false;
    }

    // Only a regular file is read: a pipe or a device there could block
    // the program's start for good.
    const CStringA path8 = XwPathUnicodeToUtf8(path);
    struct stat st;
    // stat follows symbolic links, so a link to a regular file is accepted. A failing stat is not
    // judged here; the open further down finds out the reason.
    if (::stat(path8.GetString(), &st) == 0 && !S_ISREG(st.st_mode)) {
        m_bWritable = false;
        err = ZotErrGeneral;
        errText.Format(u"Defaults file '%s' is not a regular file", path.GetString());
        return false;
    }
    // Parsed into a document of its own, so a failed read leaves the empty defaults in m_document
    // untouched.
    CJSONDocument read;
    CStringW readErr;
    bool tooLarge = false;
    if (read.ReadFromFile(path, kMaxDefaultsFileBytes, tooLarge, readErr) && read.m_pRoot &&
        read.m_pRoot->IsObject()) {
        m_document = read;
        return true;
    }

    // Only a regular file that opens is damaged content; anything else
    // (missing, unreadable, a folder) is not ours to move.
    const int fd = ::open(path8.GetString(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    // O_NONBLOCK above matters if a pipe took the file's place after the stat: opening it for
    // reading would otherwise wait for a writer.
    if (fd < 0) {
        const int saved = errno;
        // A missing file is the normal first start: empty defaults, success, and writing stays
        // allowed.
        if (saved == ENOENT)
            return true;
        // The content exists but was never seen, so a later Synchronize must not replace it.
        m_bWritable = false;
        errText.Format(u"Cannot open file '%s' for read: %s", path.GetString(),
                       GetSysErr(unsigned(saved), err).GetString());
        return false;
    }
    // Asks about the opened descriptor, not the path, so the answer holds for the very file that
    // was opened.
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    if (!regular) {
        m_bWritable = false;
        err = ZotErrGeneral;
        errText.Format(u"Defaults file '%s' is not a regular file", path.GetString());
        return false;
    }

    // A file holding [1, 2] parses but has the wrong top level, so the reason for the report is
    // supplied here.
    if (read.m_pRoot && !read.m_pRoot->IsObject())
        readErr = u"the top-level value is not an object";
    CStringW aside;
    CStringW asideErr;
    // When the rename fails, the damaged file still has its own name, and blocking writes keeps
    // Synchronize from destroying it.
    if (!MacKeepDamagedFileAside(path, aside, err, asideErr)) {
        m_bWritable = false;
        errText = asideErr + u"; " + readErr;
        return false;
    }
    // The original name is free now and m_bWritable is still true, so the next Synchronize creates
    // a fresh file. The false result only carries the report.
    err = ZotErrGeneral;
    errText.Format(u"Damaged defaults file '%s' kept as '%s': %s", path.GetString(), aside.GetString(),
                   readErr.GetString());
    return false;
}

// Walks the properties in order and returns the first exact match, or null. The value still
// belongs to the document, so the pointer must not be kept across a Put, Remove, Load or
// RemoveDomain.
const CValue* CMacUserDefaults::Find(const CStringW& key) const
{
    const ZOT::CAutoPtrList<CJSONDocument::CObjProp>* props = nullptr;
    if (!m_document.m_pRoot || !m_document.m_pRoot->GetPropList(props))
        return nullptr;
    for (POSITION pos = props->GetHeadPosition(); pos;) {
        const CJSONDocument::CObjProp* prop = props->GetNext(pos);
        if (prop->GetName() == key)
            return prop->GetValue();
    }
    return nullptr;
}

void CMacUserDefaults::Put(const CStringW& key, CValue* value)
{
    // Put owns the value from here on, so it is freed even when the root yields no property list;
    // callers must not delete it.
    ZOT::CZotAutoPtr<CValue> owned(value);
    ZOT::CAutoPtrList<CJSONDocument::CObjProp>* props = nullptr;
    if (!m_document.m_pRoot->GetPropList(props))
        return;
    owned->SetParent(m_document.m_pRoot);
    // Names are matched exactly (the object's own setter drops backslashes).
    for (POSITION pos = props->GetHeadPosition(); pos;) {
        CJSONDocument::CObjProp* prop = props->GetNext(pos);
        if (prop->GetName() == key) {
            prop->m_pValue = owned;
            return;
        }
    }
    // The key was not there, so it goes to the end. Detach passes the value to the new property,
    // otherwise owned would free it as well.
    ZOT::CZotAutoPtr<CJSONDocument::CObjProp> prop(new CJSONDocument::CObjProp(key, owned.Detach()));
    props->AddTail(prop);
}

bool CMacUserDefaults::HasKey(const CStringW& key) const
{
    return Find(key) != nullptr;
}

// A stored true or false wins; an integer is the second choice, so 2 gives true and 0 gives false.
// Other kinds give the default.
bool CMacUserDefaults::GetBool(const CStringW& key, bool defaultValue) const
{
    const CValue* value = Find(key);
    bool b = false;
    long long n = 0;
    if (value && value->GetBool(b))
        return b;
    if (value && value->GetInt(n))
        return n != 0;
    return defaultValue;
}

int64_t CMacUserDefaults::GetInteger(const CStringW& key, int64_t defaultValue) const
{
    const CValue* value = Find(key);
    long long n = 0;
    return value && value->GetInt(n) ? int64_t(n) : defaultValue;
}

double CMacUserDefaults::GetDouble(const CStringW& key, double defaultValue) const
{
    const CValue* value = Find(key);
    double d = 0;
    long long n = 0;
    if (value && value->GetFloat(d))
        return d;
    // Whole numbers are accepted too. Beyond 2^53 the conversion rounds: 9007199254740993 comes
    // back as 9007199254740992.
    if (value && value->GetInt(n))
        return double(n);
    return defaultValue;
}

CStringW CMacUserDefaults::GetString(const CStringW& key, const CStringW& defaultValue) const
{
    const CValue* value = Find(key);
    CStringW text;
    // Literals are booleans and null here, not strings.
    if (value && value->IsString() && !value->IsTrue() && !value->IsFalse() && !value->IsNull() &&
        value->GetString(text))
        return text;
    return defaultValue;
}

bool CMacUserDefaults::GetStringList(const CStringW& key, ZOT::CZotArray<CStringW>& list) const
{
    const CValue* value = Find(key);
    const ZOT::CAutoPtrList<CValue>* elements = nullptr;
    if (!value || !value->GetArray(elements))
        return false;
    // Collected aside first: in ["a", 5] the second element fails after "a" was added, and the
    // caller's list must not show that. An empty array succeeds and empties the list.
    ZOT::CZotArray<CStringW> result;
    for (POSITION pos = elements->GetHeadPosition(); pos;) {
        const CValue* element = elements->GetNext(pos);
        CStringW text;
        if (!element || !element->GetQuotedString(text))
            return false;
        result.Add(text);
    }
    list = result;
    return true;
}

void CMacUserDefaults::SetBool(const CStringW& key, bool value)
{
    Put(key, new CJSONDocument::CStr(value ? u"true" : u"false", true, false, u'"'));
}

void CMacUserDefaults::SetInteger(const CStringW& key, int64_t value)
{
    // The longest text, "-9223372036854775808", has 20 characters, so 32 bytes leave room for the
    // closing zero.
    char text[32];
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
    Put(key, NewNumber(text));
}

bool CMacUserDefaults::SetDouble(const CStringW& key, double value)
{
    if (!std::isfinite(value))
        return false;
    // The shortest text that reads back as the same double, in any locale.
    char text[64];
    // to_chars writes no closing zero, so one byte is held back for it. A value such as 3.0
    // becomes "3", which reads as an integer; GetDouble's second attempt covers that.
    const auto result = std::to_chars(text, text + sizeof text - 1, value);
    *result.ptr = 0;
    Put(key, NewNumber(text));
    return true;
}

void CMacUserDefaults::SetString(const CStringW& key, const CStringW& value)
{
    Put(key, NewQuotedString(value));
}

void CMacUserDefaults::SetStringList(const CStringW& key, const ZOT::CZotArray<CStringW>& list)
{
    // Holds the array while it is being filled and gives it up to Put at the end. An empty list is
    // stored as an empty array, so the key exists afterwards.
    ZOT::CZotAutoPtr<CValue> array(new CJSONDocument::CArr(false));
    for (size_t i = 0; i < list.GetCount(); ++i)
        array->SetAt(int(i), NewQuotedString(list[i]));
    Put(key, array.Detach());
}

void CMacUserDefaults::Remove(const CStringW& key)
{
    ZOT::CAutoPtrList<CJSONDocument::CObjProp>* props = nullptr;
    if (!m_document.m_pRoot->GetPropList(props))
        return;
    for (POSITION pos = props->GetHeadPosition(); pos;) {
        // GetNext moves pos on to the following entry, so the position of the entry being tested
        // is kept for RemoveAt.
        const POSITION at = pos;
        if (props->GetNext(pos)->GetName() == key) {
            props->RemoveAt(at);
            return;
        }
    }
}

// The checks come before any folder is made, so a refused write leaves the disk as it was.
bool CMacUserDefaults::Synchronize(ZotTermErr& err, CStringW& errText)
{
    const CStringW path = GetFilePath();
    if (path.IsEmpty()) {
        err = ZotErrGeneral;
        errText.Format(u"No defaults file for program '%s'", m_sProgramId.GetString());
        return false;
    }
    if (!m_bWritable) {
        err = ZotErrGeneral;
        errText.Format(u"Defaults file '%s' was not read; it is not overwritten", path.GetString());
        return false;
    }
    const CStringW settings = MacSettingsFolder();
    std::string why;
    // The settings folder has to exist first, because MakeFolder below adds a single level and
    // fails when the parent is missing.
    if (!platform::MakeFolders(XwPathUnicodeToUtf8(settings).GetString(), why)) {
        err = ZotErrGeneral;
        errText = XwPathUtf8ToUnicode(why.c_str());
        return false;
    }
    if (!MakeFolder(ZotConcatFilePath(settings, u"defaults"), err, errText))
        return false;
    // The writer reports through errText alone, so the error code is set here.
    if (!m_document.WriteToFile(path, errText)) {
        err = ZotErrGeneral;
        return false;
    }
    return true;
}

bool CMacUserDefaults::RemoveDomain(ZotTermErr& err, CStringW& errText)
{
    // The values in memory are forgotten before the file is touched, so they are gone even if the
    // removal fails.
    m_document.m_pRoot.Free();
    m_document.m_pRoot.Attach(NewObject());
    const CStringW path = GetFilePath();
    // Without a path there is no file to remove, which counts as success.
    if (path.IsEmpty())
        return true;
    if (::unlink(XwPathUnicodeToUtf8(path).GetString()) != 0 && errno != ENOENT) {
        const int saved = errno;
        errText.Format(u"Cannot remove file '%s': %s", path.GetString(), GetSysErr(unsigned(saved), err).GetString());
        return false;
    }
    // With the file gone there is no unread content left to protect, so Synchronize may write
    // again even after a failed Load.
    m_bWritable = true;
    return true;
}
