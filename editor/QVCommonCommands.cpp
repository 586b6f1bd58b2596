// Item commands shared by the main window, its navigator and the
// command-line item run.

#include "QVCommonCommands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>

#include "QVMacSettings.h"
#include "QVNotification.h"
#include "QvGoFill.h"
#include "QvPreviewHtml.h"
#include "QvPrompts.h"
#include "paths/UserFolders.h"
#include "process/Spawn.h"
#include "zot-fileio.h"
#include "zot-fileops.h"
#include "zot-fileinfo.h"
#include "zot-localize.h"
#include "zot-path.h"
#include "zot-trace.h"
#include "zot-utf.h"

namespace {

QvGoFillFunction g_goFill = &QvGoFill;

void CommandsAssert(int line, const char16_t* expression)
{
    ZotAssertFailedLine("QVCommonCommands", line, 0, expression, 0);
}

/** The localised text of id, or english when the table lacks it; "%1" to
 *  "%3" are replaced by the arguments. */
CStringW Text(unsigned id, const char16_t* english, const CStringW& a1 = CStringW(), const CStringW& a2 = CStringW(),
              const CStringW& a3 = CStringW())
{
    if (CLocalizedString::IsLoadedString(id))
        return CLocalizedString(id, a1, a2, a3);
    CStringW text(english);
    text.Replace(u"%1", a1);
    text.Replace(u"%2", a2);
    text.Replace(u"%3", a3);
    return text;
}

CStringW TypeName(int32_t type, bool plural)
{
    const unsigned id = CQVSettings::GetQvTypeObjectIds(type, plural);
    static const struct
    {
        unsigned id;
        const char16_t* english;
    } kNames[] = {{3, u"Identity"}, {4, u"Identities"}, {5, u"Contact"},  {6, u"Contacts"},
                  {9, u"Safenote"}, {10, u"Safenotes"}, {11, u"Folder"},  {12, u"Folders"},
                  {13, u"File"},    {14, u"Files"},     {17, u"Login"},   {18, u"Logins"},
                  {19, u"Bookmark"}, {20, u"Bookmarks"}, {21, u"Searchcard"}, {22, u"Searchcards"}};
    for (const auto& name : kNames)
        if (name.id == id)
            return Text(id, name.english);
    return Text(id, u"");
}

CStringW DisplayPath(const CQvObjectName& name)
{
    return ZotGetPathDisplayStr(name.m_sName);
}

/** Writes all of text; false on any failure. */
bool WriteAll(int fd, const CStringA& text)
{
    const char* data = text.GetString();
    size_t left = size_t(text.GetLength());
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        left -= size_t(n);
    }
    return true;
}

/** Opens the file with the desktop's opener, without waiting for it. */
void OpenWithDesktop(const std::string& path)
{
    platform::SpawnOptions options;
    options.argv = {"xdg-open", path};
    options.stdoutMode = platform::StreamMode::Null;
    options.stderrMode = platform::StreamMode::Null;
    platform::ChildProcess child;
    std::string error;
    if (!platform::Spawn(options, child, error)) {
        ZotTraceW(u"CallPrintList: %s\n", CStringW(error.c_str()).GetString());
        return;
    }
    // Some openers stay in the foreground as long as the viewer runs.
    child.Detach();
}

} // namespace

// ---- deleting ----------------------------------------------------------------------------------

bool QvCmdDelete(const ZOT::CZotArray<CQvObjectName>& names, void* window)
{
    const size_t count = names.GetCount();
    if (count == 0)
        return false;
    CStringW question;
    question.Format(u"%u", unsigned(count));
    question = Text(91, u"Do you want to delete %1 %2:", question, TypeName(names[0].m_Type, false));
    for (size_t i = 0; i < count && i < 10; ++i)
        question += u"\n" + DisplayPath(names[i]);
    if (count > 10)
        question += u"...\n";
    question += u" ?";
    if (QvErrorBox(QVB_QUESTION, window, question, nullptr, QV_MB_OKCANCEL) != QV_IDOK)
        return false;

    CQvAutoSyncRemoteStorage scope(g_Settings.GetSyncState(), QV_SYNC_LEVEL_1);
    bool skipUnlink = false;
    for (size_t i = 0; i < count; ++i) {
        const CQvObjectName& name = names[i];
        CStringW errText;
        bool deleted = false;
        switch (name.m_Type) {
        case QVTYPE_IDENTITY:
            deleted = g_Settings.DeleteIdentity(name, errText);
            break;
        case QVTYPE_PASSCARD:
            deleted = g_Settings.DeletePasscardAndRemoveFromMultistepLogin(name, window, skipUnlink, errText);
            break;
        case QVTYPE_SAFENOTE:
            deleted = g_Settings.DeletePasscard(name, errText);
            break;
        case QVTYPE_FOLDER: {
            // A folder that could not be emptied keeps what is left, and
            // with it the records of its items.
            ZotTermErr err;
            deleted = XwRecursiveDeleteFolder(g_Settings.GetFullPath(name), -1, false, err, errText);
            break;
        }
        default:
            CommandsAssert(__LINE__, u"FALSE");
            break;
        }
        if (!deleted) {
            QvErrorBox(QVB_ERROR, window, Text(92, u"Error deleting %1 '%2':\n%3", TypeName(name.m_Type, false), DisplayPath(name), errText));
            return false;
        }
        g_Settings.ClearObjectUsageInfo(name);
    }
    g_Settings.SetKelvanorTimeStampAndSync();
    return true;
}

// ---- protecting ------------------------------------------------------------------------------------

void QvCmdSetProtectPasscard(const CQvObjectName& name, void* window, bool protect, const CStringW& password)
{
    if (name.m_Type != QVTYPE_PASSCARD && name.m_Type != QVTYPE_SAFENOTE)
        CommandsAssert(__LINE__, u"name.m_Type == QVTYPE_PASSCARD || name.m_Type == QVTYPE_SAFENOTE");
    if (name.m_sName.IsEmpty())
        return;
    CQVSettings::CQVPasscard item;
    CStringW errText;
    if (g_Settings.UpdatePasscard(item, errText, window, 0, true, false, name, CStringW(), false) != S_OK)
        return;
    if (!item.IsOpen())
        return;
    if (protect) {
        if (!item.m_bEncrypted) {
            if (item.GetBlocking() != 0) {
                QvErrorBox(QVB_ERROR, window, Text(1864, u"Blocking Passcards cannot be password-protected"),
                           Text(1865, u"Password-protecting Passcard"));
                return;
            }
            item.SetEncrypted(true);
            item.SetPassword(password);
        }
    } else if (item.m_bEncrypted) {
        item.CPasscard::SetEncrypted(0);
    }
    if (!item.StorePasscard(false, errText))
        QvErrorBox(QVB_ERROR, window, errText);
}

void QvCmdSetProtectIdentity(const CQvObjectName& name, void* window, bool protect, const CStringW& password)
{
    if (name.m_Type != QVTYPE_IDENTITY)
        CommandsAssert(__LINE__, u"name.m_Type == QVTYPE_IDENTITY");
    if (name.m_sName.IsEmpty())
        return;
    CQVSettings::CQVIdentity item;
    CStringW errText;
    if (g_Settings.UpdateIdentity(item, errText, window, true, name, false, false, CStringW(), false) != S_OK)
        return;
    if (!item.IsOpen())
        return;
    if (protect) {
        if (!item.m_bEncrypted) {
            item.SetEncrypted(true);
            item.SetPassword(password);
        }
    } else if (item.m_bEncrypted) {
        item.CIdentity::SetEncrypted(false);
    }
    if (!item.StoreIdentity(false, errText))
        QvErrorBox(QVB_ERROR, window, errText);
}

// ---- running ------------------------------------------------------------------------------------------

void QvDoGoFillCommand(void*, bool fill, bool submit, bool newWindow, const CQvObjectName& name, void* parent,
                       CStringW& tempPath)
{
    g_goFill(nullptr, fill, submit, newWindow ? 1 : 0, parent, name, CStringW(), true, tempPath);
}

void QvDoGoFillCommand(bool submit, void* window, const ZOT::CZotArray<CQvObjectName>& names,
                       std::vector<CStringW>* tempPaths)
{
    // The window's Go Fill over several logins runs each of them. A run may
    // leave a temporary login behind; its path goes to the caller, which
    // deletes it, or it would stay on disk for good.
    for (size_t i = 0; i < names.GetCount(); ++i) {
        CStringW tempPath;
        QvDoGoFillCommand(nullptr, true, submit, false, names[i], window, tempPath);
        if (tempPaths && !tempPath.IsEmpty())
            tempPaths->push_back(tempPath);
    }
}

QvGoFillFunction QvSetGoFillFunction(QvGoFillFunction function)
{
    const QvGoFillFunction before = g_goFill;
    g_goFill = function ? function : &QvGoFill;
    return before;
}

// ---- folders and names ------------------------------------------------------------------------------------

bool MacQvCreateNewFolder(const CStringW& baseFolder, CStringW& name, CStringW& errText)
{
    if (baseFolder.IsEmpty()) {
        errText = u"Base folder name is empty";
        return false;
    }
    CStringW path = ZotConcatFilePath(baseFolder, name);
    const CStringW base = name;
    for (int i = 1; ZotIsFolder(path); ++i) {
        name.Format(u"%s (%i)", base.GetString(), i);
        path = ZotConcatFilePath(baseFolder, name);
    }
    ZotTermErr err;
    CStringW createErr;
    // Owner-only like the data folder that holds it.
    if (!XwCreateFolderPath(path, 0x800001C0, err, createErr)) {
        errText = Text(32, u"Error creating new folder: %1", path);
        return false;
    }
    QVMacSettings::sharedInstance().settingsChanged();
    QVNotification::SharedInstance().NotifySettingsChanged(kQVSettingsChangedFolderAdded);
    return true;
}

void MacQvFillUniqueList(int32_t type, int32_t mode, CQvNameSet& used, const CStringW& suffix,
                         const CStringW* secondSuffix)
{
    QvFillUniquePasscardsList(used, &suffix, secondSuffix, type, mode);
}

CStringW MacQvMakeGloballyUniqueName(int32_t type, int32_t mode, const CStringW& baseName, const CStringW& suffix)
{
    CQvNameSet used(17);
    MacQvFillUniqueList(type, mode, used, suffix);
    return QvMakeGloballyUniquePasscardName(baseName, &suffix, nullptr, &suffix, 0, nullptr, 0, used);
}

// ---- cloning ------------------------------------------------------------------------------------------------

bool QvCmdClone(CQvObjectName& name, void* window)
{
    if (name.m_sName.IsEmpty())
        return false;
    CQvAutoSyncRemoteStorage scope(g_Settings.GetSyncState(), QV_SYNC_LEVEL_1);
    const CStringW own =
        MacQvMakeGloballyUniqueName(name.m_Type, name.m_Mode, name.GetItemName(), Text(859, u" Copy "));
    CStringW folder;
    name.GetItemDir(folder);
    const CQvObjectName clone(folder.IsEmpty() ? own : ZotConcatFilePath(folder, own), name.m_Type, name.m_Mode);
    CStringW errText;
    bool cloned = false;
    switch (name.m_Type) {
    case QVTYPE_IDENTITY:
        cloned = g_Settings.CloneIdentity(name, clone, true, errText);
        break;
    case QVTYPE_PASSCARD: {
        cloned = g_Settings.ClonePasscard(name, clone, true, errText);
        CQvObjectNameArray before, after;
        if (cloned && g_Settings.GetMultiStepLoginInfo(clone, nullptr, nullptr, &before, &after)) {
            bool cancelled = false;
            g_Settings.InsertPasscardIntoMultistepLogin(clone, before, after, window, cancelled);
        }
        break;
    }
    case QVTYPE_SAFENOTE:
        cloned = g_Settings.ClonePasscard(name, clone, true, errText);
        break;
    default:
        CommandsAssert(__LINE__, u"FALSE");
        break;
    }
    if (!cloned) {
        QvErrorBox(QVB_ERROR, window, errText);
        return false;
    }
    name = clone;
    QVMacSettings::sharedInstance().settingsChanged();
    return true;
}

// ---- printing -------------------------------------------------------------------------------------------------

void CallPrintList(void* window, int32_t type, bool, int)
{
    CStringW title;
    title.Format(u"Kelvanor %s", TypeName(type, true).GetString());
    CStringW body;
    signed char askPasswords = 1;
    CPreviewHtmlInfo info;
    info.m_nType = type;
    info.m_sTitle = title;
    info.m_nPhonePrefixMode = 2;
    info.m_nColumns = 1;
    info.m_nAddressMode = 0;
    info.m_nFieldLimit = 0;
    info.m_nLinesPerPage = -1;
    info.m_pAskPasswords = &askPasswords;
    info.m_pOutput = &body;
    if (QvCreatePreviewHtml(window, info) != 0)
        return;

    const std::string desktop = platform::UserDesktopFolder();
    if (desktop.empty())
        return;
    // A desktop folder is not a given here as it is where the list was first
    // printed: a fresh home has none until someone makes it. Make it, the
    // user's alone, rather than print nothing; its parent must be there.
    if (::mkdir(desktop.c_str(), 0700) != 0 && errno != EEXIST)
        return;
    const time_t now = time_t(QvClock().Now());
    struct tm local {};
    char stamp[32] = {};
    if (!localtime_r(&now, &local) || std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H-%M-%S", &local) == 0)
        return;
    const std::string path = desktop + "/" + std::string(XwPathUnicodeToUtf8(title).GetString()) + " " + stamp +
                             ".html";

    // The page holds every password in clear: owner-only, and never written
    // through a link or into a file someone else made.
    const int fd = XwCreateExclusiveFileNamed(CStringA(path.c_str()), 0600);
    if (fd < 0)
        return;
    static const char kHead[] = "<html>\n<head>\n<title></title>\n<style type=\"text/css\">\n<!--\n.caption { "
                                "background-color:#EEE;font-size:x-large;}\n.subcaption "
                                "{background-color:#DFF;}\n-->\n</style>\n</head>\n<body>\n";
    static const char kTail[] = "</body>\n</html>\n";
    const bool written =
        WriteAll(fd, CStringA(kHead)) && WriteAll(fd, QvUnicodeToUtf8(body)) && WriteAll(fd, CStringA(kTail));
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        // A part of the page is of no use to anyone, and holds passwords.
        ::unlink(path.c_str());
        return;
    }
    OpenWithDesktop(path);
}
