#include "QvCsvImport.h"

#include <map>
#include <string>
#include <utility>

#include "QVSettings.h"
#include "QvComInterfaces.h"
#include "QvUrlParts.h"
#include "zot-fileinfo.h"
#include "zot-fileops.h"
#include "zot-path.h"
#include "zot-string-util.h"
#include "zot-textstream.h"

namespace {

/** Folders made for imported rows: 0755 as a Unix set. */
constexpr uint32_t kImportFolderAttrs = 0x800001EDu;
/** The longest item name, in UTF-8 bytes: below the file system's 255 with
 *  room for a " (n)" suffix and the extension. */
constexpr int kMaxImportNameUtf8 = 230;

std::function<bool(void*)>& ImportHook()
{
    static std::function<bool(void*)> hook;
    return hook;
}

enum EnRole : int
{
    eRoleName,
    eRoleUrl,
    eRoleUser,
    eRolePassword,
    eRoleFolder,
    eRoleFolderPath,
    eRoleNote,
    eRoleCount,
};

struct RoleName
{
    const char16_t* header;
    EnRole role;
};

const RoleName kRoleNames[] = {
    {u"name", eRoleName},          {u"account", eRoleName},         {u"title", eRoleName},
    {u"url", eRoleUrl},            {u"web site", eRoleUrl},         {u"address", eRoleUrl},
    {u"url/location", eRoleUrl},   {u"username", eRoleUser},        {u"login", eRoleUser},
    {u"login name", eRoleUser},    {u"user", eRoleUser},            {u"password", eRolePassword},
    {u"pwd", eRolePassword},       {u"grouping", eRoleFolder},      {u"group", eRoleFolder},
    {u"folder", eRoleFolder},      {u"password groups", eRoleFolder}, {u"path", eRoleFolderPath},
    {u"group tree", eRoleFolderPath}, {u"extra", eRoleNote},        {u"note", eRoleNote},
    {u"notes", eRoleNote},         {u"comments", eRoleNote},
};

int RoleOfHeader(const CStringW& header)
{
    CStringW lower(header);
    lower.MakeLower();
    for (const auto& row : kRoleNames)
        if (lower == row.header)
            return row.role;
    return -1;
}

/**
 * Makes name a valid file name; a name that the file system would hide or
 * take for "." or ".." gets "_" in front. False when nothing valid is left.
 */
bool MakeSafeName(CStringW& name, int maxUtf8)
{
    CStringW trimmed(name);
    trimmed.TrimLeft();
    if (!trimmed.IsEmpty() && trimmed[0] == u'.')
        name = CStringW(u"_") + trimmed;
    return ZotMakeValidFileName(name, maxUtf8) && ZotIsSafePathName(name);
}

/** Cuts name so that name, folder and destination stay below 1014 characters. */
void CutName(CStringW& name, const CStringW& folder, const CStringW& dest)
{
    const int others = folder.GetLength() + dest.GetLength();
    if (name.GetLength() + others >= 1014) {
        const int keep = 1013 - others;
        name = keep > 0 ? name.Left(keep) : CStringW();
    }
}

bool IsExistingItem(const CStringW& dest, const CQvObjectName& name)
{
    CQvObjectName stored;
    return g_Settings.DoesFileExist(dest, name) || g_Settings.LookupObject(name, stored);
}

/** The name itself when no item has it, else the first free "name (n)". */
CQvObjectName FreeName(const CStringW& dest, const CQvObjectName& name)
{
    if (!IsExistingItem(dest, name))
        return name;
    CQvObjectName candidate = name;
    for (int n = 1;; ++n) {
        candidate.m_sName.Format(u"%s (%d)", name.m_sName.GetString(), n);
        if (!IsExistingItem(dest, candidate))
            return candidate;
    }
}

bool OpenForKind(CZotInputTextFile& file, const CStringW& path, EnCSVType kind, CStringW& error)
{
    return file.OpenTextFile(path, kind == eCSV1PasswordText ? ZotTextEncodings::enUtf8 : ZotTextEncodings::enAuto,
                             error);
}

bool ReadRecord(CZotInputTextFile& file, EnCSVType kind, ZOT::CZotArray<CStringW>& cells)
{
    return kind == eCSV1PasswordText ? ReadParse1PasswordLine(file, cells) : ReadParseNISLine(file, cells);
}

} // namespace

// ---- the import log ----------------------------------------------------------------------------

CImportLog::~CImportLog()
{
    if (!m_pParams || m_nOperation < 0 || m_nOperation >= eImportOperationCount)
        return;
    m_pParams->m_aItemCount[m_nOperation] = m_nItemCount;
    m_pParams->m_aResult[m_nOperation] = m_nResult;
}

void CImportLog::AddLine(const CStringW& text, bool endOfLine)
{
    if (text.IsEmpty() || !m_pParams || m_nOperation < 0 || m_nOperation >= eImportOperationCount)
        return;
    CStringW& log = m_pParams->m_aLog[m_nOperation];
    log += text;
    if (endOfLine && text[text.GetLength() - 1] != u'\n')
        log += u"\r\n";
}

// ---- the command and the conversion ----------------------------------------------------------

void QvSetImportHook(std::function<bool(void*)> hook)
{
    ImportHook() = std::move(hook);
}

bool DoImport(void* window)
{
    return ImportHook() ? ImportHook()(window) : false;
}

int DoImportConversion(CImpParams* params)
{
    if (params->IsImportCancelled()) {
        QV_ASSERT_REPORT(u"!params->IsImportCancelled()");
        return -1;
    }
    int conflict = 6;
    for (int type = eImport1PasswordText; type < eImportOperationCount; ++type) {
        if (params->IsImportCancelled())
            break;
        if (params->m_mapSubfolders.find(type) == params->m_mapSubfolders.end())
            continue;
        params->SetProgress(type, 0);
        bool result = false;
        if (type == eImport1PasswordText)
            result = QvImport1PasswordCSVfile(params, conflict);
        else
            QV_ASSERT_REPORT(u"FALSE");
        if (params->IsImportCancelled())
            break;
        params->SetProgress(type, 100);
        params->SetStatus(type, result);
    }
    if (!params->IsImportCancelled())
        params->Finish();
    return 1;
}

bool QvImport1PasswordCSVfile(CImpParams* params, int& conflict)
{
    if (!params)
        return false;
    CImportLog log(params, eImport1PasswordText);
    CStringW path;
    if (!params->GetOpenFileName(u"txt", CStringW(), 0x801, u"Text files", u"Choose file for import", path)) {
        log.AddLine(u"Cannot open file");
        log.m_nResult = CImpParams::eImportFailed;
        return false;
    }
    CStringW errText;
    if (!CSVParseSave(params, path, eCSV1PasswordText, conflict, errText, log)) {
        log.m_nResult = params->IsImportCancelled() ? CImpParams::eImportCancelled : CImpParams::eImportFailed;
        return false;
    }
    return true;
}

CStringW QvImportSafeFolder(const CStringW& folder)
{
    CStringW text(folder);
    XwConvertToSlash(text, false);
    ZOT::CZotArray<CStringW> parts;
    QvSplitString(text, 0, parts, u'/', false);
    CStringW result;
    for (size_t i = 0; i < parts.GetCount(); ++i) {
        CStringW part = parts[i];
        if (part.IsEmpty() || part == u"." || part == u"..")
            continue;
        if (!MakeSafeName(part, kMaxImportNameUtf8))
            continue;
        result = result.IsEmpty() ? part : result + u"/" + part;
    }
    return result;
}

bool CSVParseSave(CImpParams* params, const CStringW& path, EnCSVType kind, int& conflict, CStringW& errText,
                  CImportLog& log)
{
    if (kind != eCSV1PasswordText && kind != eCSVComma) {
        QV_ASSERT_REPORT(u"FALSE");
        return false;
    }
    if (kind == eCSV1PasswordText)
        params->SetProgress(eImport1PasswordText, 30);
    CZotInputTextFile file;
    CStringW openErr;
    if (!OpenForKind(file, path, kind, openErr)) {
        errText = openErr;
        log.AddLine(CStringW(u"Cannot open file: ") + openErr);
        return false;
    }

    // The header names the columns; the rightmost column of a role wins.
    ZOT::CZotArray<CStringW> cells;
    int columns[eRoleCount];
    for (int& c : columns)
        c = -1;
    bool known = false;
    if (ReadRecord(file, kind, cells)) {
        for (size_t i = 0; i < cells.GetCount(); ++i) {
            const int role = RoleOfHeader(cells[i]);
            if (role >= 0) {
                columns[role] = static_cast<int>(i);
                known = true;
            }
        }
    }
    if (!known) {
        errText = file.HitBadData() ? CStringW(u"Cannot read file: ") + ZotGetPathDisplayStr(path)
                                    : CStringW(u"Incompatible file format");
        log.AddLine(errText);
        return false;
    }
    if (kind == eCSV1PasswordText)
        params->SetProgress(eImport1PasswordText, 50);

    const CStringW& dest = params->m_sDestFolder;
    auto sub = params->m_mapSubfolders.find(eImport1PasswordText);
    const CStringW subfolder = sub == params->m_mapSubfolders.end() ? CStringW() : QvImportSafeFolder(sub->second);
    // Names used in this import, without case, with the count of their uses.
    std::map<std::u16string, int> used;

    for (;;) {
        if (!ReadRecord(file, kind, cells)) {
            if (file.HitBadData()) {
                errText = CStringW(u"Cannot read file: ") + ZotGetPathDisplayStr(path);
                log.AddLine(errText);
                return false;
            }
            return true;
        }
        if (params->IsImportCancelled())
            return false;
        if (cells.IsEmpty())
            continue;
        CStringW values[eRoleCount];
        for (int role = 0; role < eRoleCount; ++role)
            if (columns[role] >= 0 && static_cast<size_t>(columns[role]) < cells.GetCount())
                values[role] = cells[columns[role]];

        // The row's folder, made safe before it touches the file system.
        CStringW folder = QvImportSafeFolder(values[eRoleFolder]);
        const CStringW folderPath = QvImportSafeFolder(values[eRoleFolderPath]);
        if (!folderPath.IsEmpty())
            folder = folder.IsEmpty() ? folderPath : folderPath + u"/" + folder;

        ZotTermErr err;
        CStringW folderErr;
        CStringW base = dest;
        if (!subfolder.IsEmpty() && !ZotConcatFilePathChecked(dest, subfolder, base, err, folderErr)) {
            log.AddLine(CStringW(u"Cannot create folder: ") + folderErr);
            continue;
        }
        if (!ZotIsFolder(base) && !XwCreateFolderPath(base, kImportFolderAttrs, err, folderErr))
            log.AddLine(folderErr);
        CStringW itemFolder = subfolder;
        if (!folder.IsEmpty()) {
            CStringW target;
            if (!ZotConcatFilePathChecked(base, folder, target, err, folderErr)) {
                log.AddLine(CStringW(u"Cannot create folder: ") + folderErr);
                continue;
            }
            if (!ZotIsFolder(target) && !XwCreateFolderPath(target, kImportFolderAttrs, err, folderErr))
                log.AddLine(folderErr);
            itemFolder = subfolder.IsEmpty() ? folder : subfolder + u"/" + folder;
        }

        // The kind of item.
        const CStringW& url = values[eRoleUrl];
        const CStringW& user = values[eRoleUser];
        const CStringW& password = values[eRolePassword];
        const CStringW& note = values[eRoleNote];
        int32_t type = QVTYPE_PASSCARD;
        int32_t mode = QV_OBJ_MODE_DEF;
        bool bookmark = false;
        if (!url.IsEmpty() || !user.IsEmpty() || !password.IsEmpty()) {
            bookmark = user.IsEmpty() && password.IsEmpty();
            mode = bookmark ? QV_OBJ_MODE_BOOKMARK : QV_OBJ_MODE_DEF;
        } else if (!note.IsEmpty()) {
            type = QVTYPE_SAFENOTE;
        } else {
            continue;
        }

        // Its name.
        CStringW name = values[eRoleName];
        const char16_t* fallback = nullptr;
        if (type == QVTYPE_PASSCARD) {
            if (name.IsEmpty() && !url.IsEmpty()) {
                name = QvDomainFromUrl(url, false, true, true, false);
                if (name == u"(unparseable)")
                    name.Empty();
            }
            fallback = bookmark ? u"bookmark" : u"passcard";
        } else {
            if (name.IsEmpty()) {
                const int lf = note.Find(u'\n');
                name = lf < 0 ? note : note.Left(lf);
            }
            fallback = u"safenote";
        }
        CutName(name, itemFolder, dest);
        if (name.IsEmpty() || !MakeSafeName(name, kMaxImportNameUtf8))
            name = fallback;
        CStringW key(name);
        key.MakeLower();
        int& count = used[std::u16string(key.GetString(), key.GetLength())];
        if (count > 0) {
            CStringW numbered;
            numbered.Format(u"%s (%d)", name.GetString(), count);
            name = numbered;
        }
        ++count;

        const CStringW address = type == QVTYPE_PASSCARD && url.IsEmpty() ? CStringW(u"http://") : url;
        CQvObjectName itemName = params->GetNewObjectName(name, itemFolder, dest, type, mode, conflict);
        if (itemName.m_sName.IsEmpty())
            continue;
        // An item already in the data folder is never overwritten by a row.
        itemName = FreeName(dest, itemName);

        CStringW createErr;
        const bool created =
            type == QVTYPE_PASSCARD
                ? g_Settings.CreateNewPasscard(itemName, dest, address, user, password, note, bookmark, false,
                                               params->m_sItemPassword, createErr)
                : g_Settings.CreateNewSafenote(itemName, dest, note, params->m_sItemPassword, createErr);
        if (created)
            ++log.m_nItemCount;
        else
            log.AddLine(CStringW(u"Cannot create passcard ") +
                        ZotGetPathDisplayStr(ZotConcatFilePath(dest, itemName.m_sName)));
    }
}

// ---- the record readers ----------------------------------------------------------------------

bool ReadParse1PasswordLine(CZotStringReaderDecoder& file, ZOT::CZotArray<CStringW>& cells)
{
    cells.RemoveAll();
    CStringW error;
    char16_t ch = 0;
    if (!file.ReadChar(ch, error))
        return false;
    CStringW cell;
    bool quoted = false;
    bool content = false;
    // The last character closed quotes: a quote now is the second of a
    // doubled quote, even at the start of the cell ("""a" is "a).
    bool justClosed = false;
    for (;;) {
        const bool afterClose = justClosed;
        justClosed = false;
        if (!quoted && ch == u'\t') {
            cells.Add(cell);
            cell.Empty();
            content = false;
        } else if (!quoted && ch == u'\n') {
            cells.Add(cell);
            return true;
        } else if (ch == u'"') {
            if (quoted) {
                quoted = false;
                justClosed = true;
            } else if (!content && !afterClose) {
                quoted = true;
            } else {
                cell += ch;
                content = true;
                quoted = true;
            }
        } else {
            cell += ch;
            content = true;
        }
        if (!file.ReadChar(ch, error))
            break;
    }
    if (content)
        cells.Add(cell);
    return true;
}

namespace {

/** Whether every run of quotes in text has an even length. */
bool QuotesInPairs(const CStringW& text)
{
    int run = 0;
    for (int i = 0; i <= text.GetLength(); ++i) {
        if (i < text.GetLength() && text[i] == u'"') {
            ++run;
            continue;
        }
        if (run % 2 != 0)
            return false;
        run = 0;
    }
    return true;
}

/** Cells of a line whose quotes were all doubled inside one outer pair. */
void CutDoubledQuoteLine(const CStringW& inner, ZOT::CZotArray<CStringW>& cells)
{
    const int length = inner.GetLength();
    int pos = 0;
    for (;;) {
        if (pos + 1 < length && inner[pos] == u'"' && inner[pos + 1] == u'"') {
            const int close = inner.Find(u"\"\"", pos + 2);
            if (close < 0)
                return;
            cells.Add(inner.Mid(pos + 2, close - pos - 2));
            pos = close + 2;
            const int comma = inner.Find(u',', pos);
            if (comma < 0)
                return;
            pos = comma + 1;
            continue;
        }
        const int comma = inner.Find(u',', pos);
        if (comma < 0) {
            cells.Add(inner.Mid(pos));
            return;
        }
        cells.Add(inner.Mid(pos, comma - pos));
        pos = comma + 1;
    }
}

} // namespace

bool ReadParseNISLine(CZotStringReaderDecoder& file, ZOT::CZotArray<CStringW>& cells)
{
    cells.RemoveAll();
    CStringW line;
    CStringW error;
    if (!file.ReadLine(line, error))
        return false;
    const int length = line.GetLength();
    if (length == 0)
        return true;
    if (length >= 2 && line[0] == u'"' && line[length - 1] == u'"') {
        const CStringW inner = line.Mid(1, length - 2);
        if (QuotesInPairs(inner)) {
            CutDoubledQuoteLine(inner, cells);
            return true;
        }
    }
    CStringW cell;
    bool quoted = false;
    for (int i = 0; i < length; ++i) {
        const char16_t ch = line[i];
        if (!quoted && ch == u',') {
            cells.Add(cell);
            cell.Empty();
        } else if (ch == u'"') {
            if (quoted && i + 1 < length && line[i + 1] == u'"') {
                cell += ch;
                ++i;
            } else {
                quoted = !quoted;
            }
        } else {
            cell += ch;
        }
    }
    if (!cell.IsEmpty())
        cells.Add(cell);
    return true;
}
