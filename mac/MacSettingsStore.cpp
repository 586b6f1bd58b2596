#include "MacSettingsStore.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "MacUserDefaults.h"
#include "zot-base.h"
#include "zot-log.h"
#include "zot-path.h"
#include "zot-string-num.h"

using CValue = CJSONDocument::CValue;

namespace {

/** A policy file larger than this is not read. */
constexpr size_t kMaxPolicyBytes = 4u << 20;
/** No settings store comes near this size; a larger file is damaged. */
constexpr int64_t kMaxSettingsFileBytes = 64 << 20;

bool StartsWithNoCase(const CStringW& text, const CStringW& prefix)
{
    const int n = prefix.GetLength();
    if (n > text.GetLength())
        return false;
    for (int i = 0; i < n; ++i) {
        if (WCharToLower(text[i]) != WCharToLower(prefix[i]))
            return false;
    }
    return true;
}

/** The components of a JSON path of this store: the names between dots. */
ZOT::CZotArray<CStringW> SplitJsonPath(const CStringW& jsonPath)
{
    ZOT::CZotArray<CStringW> parts;
    int start = 0;
    for (int dot; (dot = jsonPath.Find(u'.', start)) >= 0; start = dot + 1)
        parts.Add(jsonPath.Mid(start, dot - start));
    parts.Add(jsonPath.Mid(start));
    return parts;
}

/** The value of an object's first property called name, or null. Names
 *  are matched exactly. */
CValue* Child(const CValue* object, const CStringW& name)
{
    const ZOT::CAutoPtrList<CJSONDocument::CObjProp>* props = nullptr;
    if (!object || !object->IsObject() || !object->GetPropList(props))
        return nullptr;
    for (POSITION pos = props->GetHeadPosition(); pos;) {
        const CJSONDocument::CObjProp* prop = props->GetNext(pos);
        if (prop->GetName() == name)
            return prop->GetValue();
    }
    return nullptr;
}

/** Stores value as object's property name: an existing property keeps its
 *  place, a new one goes to the end. Takes ownership of value. */
void PutChild(CValue* object, const CStringW& name, CValue* value)
{
    ZOT::CZotAutoPtr<CValue> owned(value);
    ZOT::CAutoPtrList<CJSONDocument::CObjProp>* props = nullptr;
    if (!object->GetPropList(props))
        return;
    owned->SetParent(object);
    for (POSITION pos = props->GetHeadPosition(); pos;) {
        CJSONDocument::CObjProp* prop = props->GetNext(pos);
        if (prop->GetName() == name) {
            prop->m_pValue = owned;
            return;
        }
    }
    ZOT::CZotAutoPtr<CJSONDocument::CObjProp> prop(new CJSONDocument::CObjProp(name, owned.Detach()));
    props->AddTail(prop);
}

/**
 * Reads the policy document from an open descriptor after checking what it
 * is: a regular file of the required owner that group and others cannot
 * write. The checks are made on the descriptor that is read, so the file
 * cannot be swapped in between.
 */
bool ReadPolicyFile(int fd, uint32_t requiredOwner, CJSONDocument& document, CStringW& why)
{
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        ZotTermErr kind;
        why = GetSysErr(unsigned(errno), kind);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        why = u"not a regular file";
        return false;
    }
    if (uint32_t(st.st_uid) != requiredOwner) {
        why.Format(u"owned by user %u, not by %u", unsigned(st.st_uid), unsigned(requiredOwner));
        return false;
    }
    if (st.st_mode & (S_IWGRP | S_IWOTH)) {
        why = u"writable by group or others";
        return false;
    }
    if (size_t(st.st_size) > kMaxPolicyBytes) {
        why = u"larger than 4 MiB";
        return false;
    }
    CStringA bytes;
    char buffer[8192];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            ZotTermErr kind;
            why = GetSysErr(unsigned(errno), kind);
            return false;
        }
        if (got == 0)
            break;
        if (size_t(bytes.GetLength()) + size_t(got) > kMaxPolicyBytes) {
            why = u"larger than 4 MiB";
            return false;
        }
        bytes.Append(buffer, int(got));
    }
    // A byte-order mark is no part of the text.
    if (bytes.GetLength() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xEF &&
        static_cast<unsigned char>(bytes[1]) == 0xBB && static_cast<unsigned char>(bytes[2]) == 0xBF)
        bytes.Delete(0, 3);
    ZOT::CZotAutoPtr<CValue> root;
    ZotTermErr kind;
    if (!JSONParseUtf8(bytes, root, kind, why))
        return false;
    if (!root->IsObject()) {
        why = u"the top-level value is not an object";
        return false;
    }
    document.m_pRoot.Free();
    document.m_pRoot = root;
    return true;
}

} // namespace

// ---- CSafeRegData -------------------------------------------------------------

CSafeRegData::CSafeRegData()
{
    SetPolicyFile(kSafeRegPolicyFile, 0);
}

CSafeRegData::~CSafeRegData() = default;

CSafeRegData& GetSafeRegData()
{
    static CSafeRegData data;
    return data;
}

bool CSafeRegData::IsPolicyPath(const CStringW& path)
{
    const int end = path.Find(u'\\');
    const CStringW first = end < 0 ? path : path.Left(end);
    const CStringW policyRoot(kSafeRegPolicyRoot);
    return first.GetLength() == policyRoot.GetLength() && StartsWithNoCase(first, policyRoot);
}

void CSafeRegData::SetPolicyFile(const CStringW& path, uint32_t requiredOwner)
{
    m_sPolicyPath = path;
    m_policies.m_pRoot.Free();
    m_sPolicyReport.Empty();
    const int fd = ::open(XwPathUnicodeToUtf8(path).GetString(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return; // no policies set
        ZotTermErr kind;
        m_sPolicyReport.Format(u"Administrator policies in '%s' ignored: %s", path.GetString(),
                               GetSysErr(unsigned(errno), kind).GetString());
    } else {
        CStringW why;
        if (!ReadPolicyFile(fd, requiredOwner, m_policies, why))
            m_sPolicyReport.Format(u"Administrator policies in '%s' ignored: %s", path.GetString(), why.GetString());
        ::close(fd);
    }
    if (!m_sPolicyReport.IsEmpty())
        g_lf.WriteDateLog(m_sPolicyReport + u"\n");
}

void CSafeRegData::Clear()
{
    m_bLoaded = false;
    m_files.RemoveAll();
    m_documents.RemoveAll();
}

bool CSafeRegData::AddFileForKey(const CStringW& filePath, const CStringW& rootName, CStringW& err)
{
    if (IsPolicyPath(rootName)) {
        err.Format(u"The administrator's policies are read only from '%s'", m_sPolicyPath.GetString());
        return false;
    }
    // Only a regular file is read: a pipe or a device there could block
    // the program's start for good.
    struct stat st;
    if (::stat(XwPathUnicodeToUtf8(filePath).GetString(), &st) == 0 && !S_ISREG(st.st_mode)) {
        err.Format(u"Settings file '%s' is not a regular file", filePath.GetString());
        return false;
    }
    CJSONDocument document;
    CStringW readErr;
    bool tooLarge = false;
    if (document.ReadFromFile(filePath, kMaxSettingsFileBytes, tooLarge, readErr) && document.m_pRoot &&
        document.m_pRoot->IsObject()) {
        m_documents[rootName] = document;
        m_files.SetAt(rootName, filePath);
        m_bLoaded = true;
        return true;
    }

    // A file that cannot be opened as a regular file (missing, unreadable)
    // registers nothing; only content that opens but does not parse is
    // damage, which is set aside so that it does not block later writes.
    const int fd = ::open(XwPathUnicodeToUtf8(filePath).GetString(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    const bool regular = fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (fd >= 0)
        ::close(fd);
    if (!regular) {
        err = readErr.IsEmpty() ? CStringW(u"not a regular file: ") + filePath : readErr;
        return false;
    }
    if (document.m_pRoot && !document.m_pRoot->IsObject())
        readErr = u"the top-level value is not an object";
    CStringW aside;
    CStringW asideErr;
    ZotTermErr kind;
    if (!MacKeepDamagedFileAside(filePath, aside, kind, asideErr)) {
        err = asideErr + u"; " + readErr;
        return false;
    }
    err.Format(u"Damaged settings file '%s' kept as '%s' and replaced by empty settings: %s", filePath.GetString(),
               aside.GetString(), readErr.GetString());
    g_lf.WriteDateLog(err + u"\n");
    CJSONDocument empty;
    empty.m_pRoot.Attach(new CJSONDocument::CObj());
    m_documents[rootName] = empty;
    m_files.SetAt(rootName, filePath);
    m_bLoaded = true;
    return false;
}

CStringW CSafeRegData::GetRootKey(const CStringW& path) const
{
    for (POSITION pos = m_documents.GetStartPosition(); pos;) {
        const CStringW& name = m_documents.GetNextKey(pos);
        if (!name.IsEmpty() && StartsWithNoCase(path, name))
            return name;
    }
    return CStringW();
}

CJSONDocument* CSafeRegData::GetDocumentForKey(const CStringW& rootName)
{
    auto* pair = m_documents.Lookup(rootName);
    if (!pair)
        pair = m_documents.Lookup(CStringW());
    return pair ? &pair->m_value : nullptr;
}

const CJSONDocument* CSafeRegData::GetDocumentForKey(const CStringW& rootName) const
{
    const auto* pair = m_documents.Lookup(rootName);
    if (!pair)
        pair = m_documents.Lookup(CStringW());
    return pair ? &pair->m_value : nullptr;
}

CValue* CSafeRegData::GetRootForKey(const CStringW& rootName)
{
    CJSONDocument* document = GetDocumentForKey(rootName);
    return document ? static_cast<CValue*>(document->m_pRoot) : nullptr;
}

CStringW CSafeRegData::NormalizeKeyPath(const CStringW& path)
{
    CStringW json = path;
    json.Replace(u'\\', u'.');
    return json;
}

const CValue* CSafeRegData::Find(const CStringW& path) const
{
    const CValue* node = nullptr;
    CStringW jsonPath;
    if (IsPolicyPath(path)) {
        // Never the user's file, whatever is registered. The root name is
        // matched without regard to case, so the policy file's own spelling
        // is the one looked up.
        node = m_policies.m_pRoot;
        const CStringW policyRoot(kSafeRegPolicyRoot);
        jsonPath = NormalizeKeyPath(policyRoot + path.Mid(policyRoot.GetLength()));
    } else if (m_bLoaded) {
        const CJSONDocument* document = GetDocumentForKey(GetRootKey(path));
        node = document ? static_cast<const CValue*>(document->m_pRoot) : nullptr;
        jsonPath = NormalizeKeyPath(path);
    }
    if (!node)
        return nullptr;
    const ZOT::CZotArray<CStringW> parts = SplitJsonPath(jsonPath);
    for (size_t i = 0; i < parts.GetCount() && node; ++i)
        node = Child(node, parts[i]);
    return node;
}

bool CSafeRegData::GetString(const CStringW& path, CStringW& value) const
{
    const CValue* found = Find(path);
    return found && found->IsString() && found->GetString(value);
}

bool CSafeRegData::GetInt(const CStringW& path, int32_t& value) const
{
    const CValue* found = Find(path);
    int n = 0;
    if (!found || !found->IsNumber() || !found->GetInt(n))
        return false;
    value = n;
    return true;
}

bool CSafeRegData::IsObjectExist(const CStringW& path) const
{
    return Find(path) != nullptr;
}

bool CSafeRegData::Store(const CStringW& path, CValue* value, CStringW& err)
{
    ZOT::CZotAutoPtr<CValue> owned(value);
    if (IsPolicyPath(path)) {
        err.Format(u"CSafeRegData: The administrator's policies are read-only '%s'", path.GetString());
        return false;
    }
    if (!m_bLoaded)
        return false;
    const CStringW root = GetRootKey(path);
    CValue* node = GetRootForKey(root);
    if (!node)
        return false;
    const ZOT::CZotArray<CStringW> parts = SplitJsonPath(NormalizeKeyPath(path));
    const size_t last = parts.GetCount() - 1;
    // A key at the end would take every value below it along: refused
    // before anything changes (the objects on the way all exist then).
    if (const CValue* existing = Find(path); existing && existing->IsObject()) {
        err.Format(u"CSafeRegData: '%s' is a registry key, not a value", path.GetString());
        return false;
    }
    for (size_t i = 0; i < last; ++i) {
        CValue* child = Child(node, parts[i]);
        if (!child || !child->IsObject()) {
            child = new CJSONDocument::CObj();
            PutChild(node, parts[i], child);
        }
        node = child;
    }
    PutChild(node, parts[last], owned.Detach());
    return FlushKey(root, err);
}

bool CSafeRegData::SetString(const CStringW& path, const CStringW& value, CStringW& err)
{
    // Always quoted: the file stays plain JSON that any reader takes, and a
    // word such as true or null stays a string.
    return Store(path, new CJSONDocument::CStr(value, false, true, u'"'), err);
}

bool CSafeRegData::SetInt(const CStringW& path, int32_t value, CStringW& err)
{
    return Store(path, new CJSONDocument::CNum(value), err);
}

bool CSafeRegData::FlushKey(const CStringW& rootName, CStringW& err)
{
    const CJSONDocument* document = GetDocumentForKey(rootName);
    const auto* file = m_files.Lookup(rootName);
    if (!file)
        file = m_files.Lookup(CStringW());
    if (!document || !file) {
        err.Format(u"CSafeRegData: No file for registry root '%s'", rootName.GetString());
        return false;
    }
    return document->WriteToFile(file->m_value, err);
}

// ---- CSafeRegKey --------------------------------------------------------------

CSafeRegKey::~CSafeRegKey()
{
    Close();
}

bool CSafeRegKey::CheckName(const CStringW& path)
{
    const int n = path.GetLength();
    if (n == 0 || path[0] == u'\\' || path[n - 1] == u'\\')
        return false;
    return path.Find(u"\\\\") < 0;
}

bool CSafeRegKey::CombinePath(const CStringW& base, const CStringW& sub, CStringW& combined, CStringW& err)
{
    if (!CheckName(base)) {
        err.Format(u"CSafeRegKey: Registry key is invalid '%s'", base.GetString());
        return false;
    }
    CStringW result = base;
    if (!sub.IsEmpty()) {
        result.AppendFormat(u"\\%s", sub.GetString());
        if (!CheckName(result)) {
            err.Format(u"CSafeRegKey: Registry key is invalid '%s'", result.GetString());
            return false;
        }
    }
    combined = result;
    return true;
}

bool CSafeRegKey::DoesKeyExist(const CStringW& path)
{
    return GetSafeRegData().IsObjectExist(path);
}

bool CSafeRegKey::Create(const char16_t* root, const char16_t* subKey, CStringW& err, uint32_t)
{
    CStringW combined;
    if (!CombinePath(CStringW(root), CStringW(subKey), combined, err))
        return false;
    m_sKeyPath = combined;
    return true;
}

bool CSafeRegKey::Create(const CSafeRegKey& parent, const char16_t* subKey, CStringW& err, uint32_t)
{
    if (!parent) {
        err.Format(u"Create: No parent for registry key '%s'", subKey ? subKey : u"");
        return false;
    }
    // Copied first: parent may be this key.
    const CStringW parentPath = parent.m_sKeyPath;
    return Create(parentPath.GetString(), subKey, err, kSafeRegAccessReadWrite);
}

bool CSafeRegKey::Open(const char16_t* root, const char16_t* subKey, CStringW& err, uint32_t)
{
    CStringW combined;
    if (!CombinePath(CStringW(root), CStringW(subKey), combined, err))
        return false;
    if (!DoesKeyExist(combined)) {
        err.Format(u"CSafeRegKey::Open: Registry key does not exist '%s'", combined.GetString());
        return false;
    }
    m_sKeyPath = combined;
    return true;
}

bool CSafeRegKey::SetValue(const CStringW& value, const char16_t* name, CStringW& err)
{
    CStringW path;
    if (!CombinePath(m_sKeyPath, CStringW(name), path, err))
        return false;
    return GetSafeRegData().SetString(path, value, err);
}

bool CSafeRegKey::SetValue(uint32_t value, const char16_t* name, CStringW& err)
{
    CStringW path;
    if (!CombinePath(m_sKeyPath, CStringW(name), path, err))
        return false;
    return GetSafeRegData().SetInt(path, int32_t(value), err);
}

void CSafeRegKey::SetValueSilent(uint32_t value, const char16_t* name)
{
    CStringW ignored;
    SetValue(value, name, ignored);
}

bool CSafeRegKey::GetValue(CStringW& value, const char16_t* name, CStringW& err) const
{
    CStringW path;
    if (!CombinePath(m_sKeyPath, CStringW(name), path, err))
        return false;
    if (!DoesKeyExist(path)) {
        err.Format(u"CSafeRegKey::GetValue: Registry value does not exist '%s'", path.GetString());
        return false;
    }
    return GetSafeRegData().GetString(path, value);
}

bool CSafeRegKey::GetValue(uint32_t& value, const char16_t* name, CStringW& err) const
{
    CStringW path;
    if (!CombinePath(m_sKeyPath, CStringW(name), path, err))
        return false;
    if (!DoesKeyExist(path)) {
        err.Format(u"CSafeRegKey::GetValue: Registry value does not exist '%s'", path.GetString());
        return false;
    }
    int32_t n = 0;
    if (!GetSafeRegData().GetInt(path, n))
        return false;
    value = uint32_t(n);
    return true;
}

// ---- free functions -----------------------------------------------------------

CStringW MacSettingsStoreFilePath()
{
    const CStringW folder = MacSettingsFolder();
    return folder.IsEmpty() ? folder : ZotConcatFilePath(folder, u"registry.json");
}

bool QvAddRegistryFileForKey(const CStringW& filePath, const char16_t* rootName, CStringW& err)
{
    return GetSafeRegData().AddFileForKey(filePath, CStringW(rootName), err);
}

void QvSetKeyValueSilent(const CStringW& value, const char16_t* root, const char16_t* subKey, const char16_t* name)
{
    CSafeRegKey key;
    CStringW ignored;
    if (key.Create(root, subKey, ignored, kSafeRegAccessReadWrite))
        key.SetValue(value, name, ignored);
}

void QvSetKeyValueSilent(uint32_t value, const char16_t* root, const char16_t* subKey, const char16_t* name)
{
    CSafeRegKey key;
    CStringW ignored;
    if (key.Create(root, subKey, ignored, kSafeRegAccessReadWrite))
        key.SetValue(value, name, ignored);
}

void QvGetKeyValueSilent(CStringW& value, const char16_t* root, const char16_t* subKey, const char16_t* name)
{
    CSafeRegKey key;
    CStringW ignored;
    if (key.Open(root, subKey, ignored, kSafeRegAccessRead))
        key.GetValue(value, name, ignored);
}

bool QvGetKelvanorKey(CSafeRegKey& key, CStringW& err)
{
    CStringW why;
    if (key.Create(u"HKEY_CURRENT_USER", u"Software\\Tandrel Systems\\Kelvanor", why, kSafeRegAccessReadWrite))
        return true;
    err = CStringW(u"Kelvanor cannot create registry keys that are necessary for its work:\n") + why;
    return false;
}
