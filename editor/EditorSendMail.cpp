// Sending items by e-mail: the sheet, the prepared copies and the
// per-sending folders that hold them.

#include "EditorSendMail.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "MacInterfaceFile.h"
#include "MacResourceManager.h"
#include "QVSendMail.h"
#include "QVSettingsInternal.h"
#include "QvFileNameList.h"
#include "QvPrompts.h"
#include "ui/Application.h"
#include "ui/Window.h"
#include "zot-fileinfo.h"
#include "zot-fileops.h"
#include "zot-localize.h"
#include "zot-path.h"
#include "zot-string-num.h"
#include "zot-trace.h"
#include "zot-utf.h"

using namespace platform::ui;

namespace {

CStringW g_sendMailInterfaceFolder;

void SendMailAssert(int line, const char16_t* expression)
{
    ZotAssertFailedLine("EditorSendMail", line, 0, expression, 0);
}

/** The localised text of id, or english when the table lacks it. */
CStringW MailText(unsigned id, const char16_t* english, const CStringW& a1 = CStringW(),
                  const CStringW& a2 = CStringW())
{
    return QvSettingsText(id, english, a1, a2);
}

std::string Utf8(const CStringW& text)
{
    const CStringA a = QvUnicodeToUtf8(text);
    return std::string(a.GetString(), size_t(a.GetLength()));
}

CStringW Wide(const std::string& utf8)
{
    return QvUtf8ToUnicode(CStringA(utf8.c_str()));
}

/** The part of a path after its last "/". */
CStringW OwnName(const CStringW& path)
{
    return path.Mid(path.ReverseFind(u'/') + 1);
}

// ---- per-sending folders ------------------------------------------------------------------------

constexpr char kMailFolderStem[] = "qvmail-";

struct CMailFolders
{
    std::mutex mutex;
    std::vector<CStringW> folders; // made by this process and not removed yet
    bool exitHookSet = false;
};

CMailFolders& MailFolders()
{
    // Never destroyed: the exit hook may run after static destructors.
    static CMailFolders* folders = new CMailFolders;
    return *folders;
}

void RemoveFolderTree(const CStringW& folder)
{
    ZotTermErr err;
    CStringW errText;
    if (!XwRecursiveDeleteFolder(folder, -1, true, err, errText))
        ZotTraceW(u"mail folder %s: %s", folder.GetString(), errText.GetString());
}

/** The process id a folder name "qvmail-<pid>-XXXXXX" carries; 0 for another name. */
pid_t MailFolderPid(const char* name)
{
    const size_t stem = sizeof(kMailFolderStem) - 1;
    if (strncmp(name, kMailFolderStem, stem) != 0)
        return 0;
    const char* digits = name + stem;
    char* end = nullptr;
    errno = 0;
    const long pid = strtol(digits, &end, 10);
    if (end == digits || *end != '-' || errno != 0 || pid <= 0 || pid > 0x3fffffff)
        return 0;
    return pid_t(pid);
}

// ---- preparing one copy -------------------------------------------------------------------------

/** The reason a restricted item is not sent (prepared, as the log's text). */
CStringW RestrictedReason(int32_t type, int32_t mode, const CQvObjectName& name)
{
    const CStringW typeName = QvSettingsTypeText(CQVSettings::GetQvTypeObjectIds(type, false, mode));
    CStringW reason;
    if (type == QVTYPE_IDENTITY)
        reason = MailText(2404, u"This %1 can only fill forms: it cannot be sent", typeName);
    else if (type == QVTYPE_SAFENOTE)
        reason = MailText(2405, u"You have no rights to send this %1", typeName);
    else
        reason = MailText(2403, u"This %1 can only be run: it cannot be sent", typeName);
    return MailText(2399, u"Cannot send '%1': %2", OwnName(name.m_sName), reason);
}

/** The failed load's answer: 3 cancels every item, 2 stops the asking. */
void NoteFailedLoad(HRESULT hr, bool& cancel, bool& ask)
{
    if (hr == 3)
        cancel = true;
    else if (hr == 2)
        ask = false;
}

template <class Item>
CStringW PrepareCopy(void* parent, Item& item, const CQvObjectName& copyName, const CStringW& password, bool& cancel,
                     bool& ask, bool& stored, bool restricted(const Item&))
{
    stored = false;
    CStringW errText;
    const HRESULT hr = g_Settings.UpdateQVObject(item, errText, parent, ask, CStringW(), copyName);
    if (hr != S_OK) {
        NoteFailedLoad(hr, cancel, ask);
        return errText.IsEmpty() ? CStringW(u"cannot open the item") : errText;
    }
    if (restricted(item))
        return RestrictedReason(copyName.m_Type, copyName.m_Mode, copyName);
    if (!password.IsEmpty()) {
        item.SetEncrypted(true);
        item.SetPassword(password);
    } else {
        item.SetEncrypted(false);
    }
    stored = g_Settings.StoreQVObject(item, errText);
    return stored ? CStringW() : errText;
}

bool PasscardRestricted(const CQVSettings::CQVPasscard& item)
{
    return item.m_bExecuteOnly != 0;
}

bool IdentityRestricted(const CQVSettings::CQVIdentity& item)
{
    return item.m_bReadOnly != 0;
}

} // namespace

// ---- per-sending folders ------------------------------------------------------------------------

bool QvCreateMailFolder(CStringW& folder, CStringW& errText)
{
    ZotTermErr err;
    CStringW temp;
    if (!XwGetTempFolderPath(CStringW(), temp, err, errText))
        return false;
    std::string pattern = Utf8(temp) + "/" + kMailFolderStem + std::to_string(int(getpid())) + "-XXXXXX";
    // mkdtemp makes the folder exclusively, readable by its owner only.
    if (::mkdtemp(pattern.data()) == nullptr) {
        const int code = errno;
        errText = CStringW(u"cannot create a folder for the mail's files in ") + temp + u": " +
                  Wide(strerror(code));
        return false;
    }
    folder = Wide(pattern);
    CMailFolders& all = MailFolders();
    std::lock_guard<std::mutex> guard(all.mutex);
    all.folders.push_back(folder);
    if (!all.exitHookSet) {
        all.exitHookSet = true;
        std::atexit(&QvRemoveMailFoldersOfProcess);
    }
    return true;
}

void QvRemoveMailFolder(const CStringW& folder)
{
    if (folder.IsEmpty())
        return;
    RemoveFolderTree(folder);
    CMailFolders& all = MailFolders();
    std::lock_guard<std::mutex> guard(all.mutex);
    for (auto it = all.folders.begin(); it != all.folders.end(); ++it) {
        if (*it == folder) {
            all.folders.erase(it);
            break;
        }
    }
}

void QvRemoveMailFoldersOfProcess()
{
    std::vector<CStringW> folders;
    {
        CMailFolders& all = MailFolders();
        std::lock_guard<std::mutex> guard(all.mutex);
        folders.swap(all.folders);
    }
    for (const CStringW& folder : folders)
        RemoveFolderTree(folder);
}

void QvRemoveDeadMailFolders()
{
    ZotTermErr err;
    CStringW temp, errText;
    if (!XwGetTempFolderPath(CStringW(), temp, err, errText))
        return;
    const std::string temp8 = Utf8(temp);
    DIR* dir = ::opendir(temp8.c_str());
    if (dir == nullptr)
        return;
    std::vector<std::string> dead;
    const uid_t uid = ::geteuid();
    while (const dirent* entry = ::readdir(dir)) {
        const pid_t pid = MailFolderPid(entry->d_name);
        if (pid <= 0 || pid == ::getpid())
            continue;
        // Alive, or alive under an identity we may not signal: keep it.
        if (::kill(pid, 0) == 0 || errno != ESRCH)
            continue;
        const std::string path = temp8 + "/" + entry->d_name;
        struct stat st;
        if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid)
            dead.push_back(path);
    }
    ::closedir(dir);
    for (const std::string& path : dead)
        RemoveFolderTree(Wide(path));
}

// ---- preparing the copies -----------------------------------------------------------------------

CStringW PrepareFileToEmail(void* parent, CQVSettings::CQVPasscard& item, const CQvObjectName& copyName,
                            const CStringW& password, bool& cancel, bool& ask, bool& stored)
{
    return PrepareCopy(parent, item, copyName, password, cancel, ask, stored, &PasscardRestricted);
}

CStringW PrepareFileToEmail(void* parent, CQVSettings::CQVIdentity& item, const CQvObjectName& copyName,
                            const CStringW& password, bool& cancel, bool& ask, bool& stored)
{
    return PrepareCopy(parent, item, copyName, password, cancel, ask, stored, &IdentityRestricted);
}

bool PrepareFilesToEmail(const ZOT::CZotArray<CQvObjectName>& names, const CStringW& password, CStringW& folder,
                         ZOT::CZotArray<CStringW>& paths, CStringW& errText)
{
    folder.Empty();
    paths.RemoveAll();
    // The session keeps at most this many characters of a password; a longer
    // one would protect the copies with a password no one could type back.
    if (password.GetLength() > kQvMaxItemPasswordLength) {
        errText = MailText(735, u"Please enter no more than %1 characters", QvIntToString(kQvMaxItemPasswordLength));
        return false;
    }
    if (!QvCreateMailFolder(folder, errText))
        return false;

    bool cancel = false;
    bool ask = true;
    for (size_t i = 0; i < names.GetSize() && !cancel; ++i) {
        const CQvObjectName& name = names[i];
        if (name.m_Type != QVTYPE_IDENTITY && name.m_Type != QVTYPE_PASSCARD && name.m_Type != QVTYPE_SAFENOTE)
            continue;
        const CStringW ext = CQVSettings::GetFileExt(name);
        const CStringW copyPath = QvGetUniqueFileName(folder, OwnName(name.m_sName) + ext, false, nullptr, nullptr,
                                                      nullptr);
        ZotTermErr err;
        CStringW copyErr;
        if (!QvCopyFile(QvGetWritablePath(g_Settings.GetFullPathWExt(name)), copyPath, false, false, false, false,
                        err, copyErr)) {
            ZotTraceW(u"mail: %s", copyErr.GetString());
            continue;
        }
        const CQvObjectName copyName(copyPath.Left(copyPath.GetLength() - ext.GetLength()), name.m_Type, name.m_Mode);
        bool stored = false;
        CStringW why;
        if (name.m_Type == QVTYPE_IDENTITY) {
            CQVSettings::CQVIdentity item;
            why = PrepareFileToEmail(nullptr, item, copyName, password, cancel, ask, stored);
        } else {
            CQVSettings::CQVPasscard item;
            why = PrepareFileToEmail(nullptr, item, copyName, password, cancel, ask, stored);
        }
        if (stored) {
            paths.Add(copyPath);
        } else {
            // Left out without a message, as the user chose the items and
            // the mail still goes with the others; the log says why.
            ZotTraceW(u"mail: %s: %s", OwnName(copyPath).GetString(), why.GetString());
            XwDeleteFileNoRc(copyPath);
        }
    }
    if (cancel) {
        QvRemoveMailFolder(folder);
        folder.Empty();
        paths.RemoveAll();
        return false;
    }
    return true;
}

// ---- the sheet ----------------------------------------------------------------------------------

/** Hears the sheet's closing, which ends its modal run as Cancel. */
class EditorSendMail::WindowWatcher : public WindowDelegate
{
public:
    explicit WindowWatcher(EditorSendMail& owner) : m_owner(owner) {}
    void WindowNotification(const std::string& name, Window& window) override
    {
        if (name == kWindowWillCloseNotification && App().ModalWindow() == &window)
            m_owner.EndModal(0);
    }

private:
    EditorSendMail& m_owner;
};

void EditorSendMail::setInterfaceFolder(const CStringW& folder)
{
    g_sendMailInterfaceFolder = folder;
}

EditorSendMail::EditorSendMail() : m_watcher(std::make_unique<WindowWatcher>(*this))
{
    SetAction("onSend:", [this](Responder*) { onSend(); });
    SetAction("onCancel:", [this](Responder*) { onCancel(); });
    SetAction("toggleSendUnencrypted:", [this](Responder*) { toggleSendUnencrypted(); });
    SetHandler("controlTextDidChange:", [this](const Args&) {
        controlTextDidChange();
        return std::intptr_t(0);
    });
}

EditorSendMail::~EditorSendMail()
{
    if (m_objects.window)
        m_objects.window->SetDelegate(nullptr);
    if (textPassword)
        textPassword->SetDelegate(nullptr);
    if (textConfirmPassword)
        textConfirmPassword->SetDelegate(nullptr);
}

bool EditorSendMail::HasOutlet(const std::string& name) const
{
    static const char* const kNames[] = {"header",        "unencrypted",          "labelPassword",
                                         "textPassword",  "labelConfirmPassword", "textConfirmPassword",
                                         "buttonSend",    "buttonCancel"};
    for (const char* known : kNames)
        if (name == known)
            return true;
    return false;
}

void EditorSendMail::SetOutlet(const std::string& name, const InterfaceObject& object)
{
    auto field = [&] { return std::dynamic_pointer_cast<TextField>(object.view); };
    auto button = [&] { return std::dynamic_pointer_cast<Button>(object.view); };
    if (name == "header")
        header = field();
    else if (name == "unencrypted")
        unencrypted = button();
    else if (name == "labelPassword")
        labelPassword = field();
    else if (name == "textPassword")
        textPassword = field();
    else if (name == "labelConfirmPassword")
        labelConfirmPassword = field();
    else if (name == "textConfirmPassword")
        textConfirmPassword = field();
    else if (name == "buttonSend")
        buttonSend = button();
    else if (name == "buttonCancel")
        buttonCancel = button();
}

bool EditorSendMail::loadWindow(ZotTermErr& err, CStringW& errText)
{
    const CStringW folder = g_sendMailInterfaceFolder.IsEmpty() ? MacInterfaceFolder() : g_sendMailInterfaceFolder;
    if (!MacLoadLocalizedInterface(folder, u"SendByMail", this, m_objects, err, errText))
        return false;
    if (!m_objects.window || !header || !unencrypted || !labelPassword || !textPassword || !labelConfirmPassword ||
        !textConfirmPassword || !buttonSend || !buttonCancel) {
        err = ZotErrGeneral;
        errText = u"SendByMail: the window or one of its controls is missing";
        return false;
    }
    textPassword->SetDelegate(this);
    textConfirmPassword->SetDelegate(this);
    // A screen reader names each password field by the label beside it.
    textPassword->SetAccessibilityLabel(labelPassword->StringValue());
    textConfirmPassword->SetAccessibilityLabel(labelConfirmPassword->StringValue());
    m_objects.window->SetTitle(Utf8(MailText(27604, u"Send by E-mail")));
    m_objects.window->SetDelegate(m_watcher.get());
    return true;
}

CStringW EditorSendMail::getPassword() const
{
    return textPassword ? Wide(textPassword->StringValue()) : CStringW();
}

void EditorSendMail::awakeFromNib()
{
    if (pObjectsList == nullptr) {
        SendMailAssert(__LINE__, u"pObjectsList != NULL");
        return;
    }
    if (header) {
        CStringW text;
        if (pObjectsList->GetSize() == 1) {
            const CQvObjectName& name = (*pObjectsList)[0];
            const CStringW typeName =
                QvSettingsTypeText(CQVSettings::GetQvTypeObjectIds(name.m_Type, false, name.m_Mode));
            text = MailText(2387, u"Send %1 '%2'", typeName, ZotGetPathDisplayStr(OwnName(name.m_sName)));
        } else {
            text = MailText(2388, u"Send %1 Kelvanor files", QvIntToString(pObjectsList->GetSize()));
        }
        header->SetStringValue(Utf8(text));
    }
    if (m_objects.window && textPassword)
        m_objects.window->SetInitialFirstResponder(textPassword.get());
    controlTextDidChange();
}

void EditorSendMail::controlTextDidChange()
{
    if (!buttonSend)
        return;
    const bool plain = unencrypted && unencrypted->State() == kOnState;
    const std::string password = textPassword ? textPassword->StringValue() : std::string();
    const std::string confirm = textConfirmPassword ? textConfirmPassword->StringValue() : std::string();
    buttonSend->SetEnabled(plain || (!password.empty() && password == confirm));
}

void EditorSendMail::toggleSendUnencrypted()
{
    const bool plain = unencrypted && unencrypted->State() == kOnState;
    for (const auto& field : {labelPassword, textPassword, labelConfirmPassword, textConfirmPassword}) {
        if (!field)
            continue;
        field->SetEnabled(!plain);
        if (plain && field->IsEditable())
            field->SetStringValue(std::string());
    }
    if (!plain && textPassword && m_objects.window)
        m_objects.window->MakeFirstResponder(textPassword.get());
    controlTextDidChange();
}

void EditorSendMail::onSend()
{
    if (buttonSend && !buttonSend->IsEnabled())
        return;
    const CStringW password = getPassword();
    if (password.GetLength() > kQvMaxItemPasswordLength) {
        QvErrorBox(QVB_ERROR, window(),
                   MailText(735, u"Please enter no more than %1 characters",
                            QvIntToString(kQvMaxItemPasswordLength)));
        if (m_objects.window && textPassword)
            m_objects.window->MakeFirstResponder(textPassword.get());
        return;
    }
    EndModal(1);
}

void EditorSendMail::onCancel()
{
    EndModal(0);
}

void EditorSendMail::EndModal(long code)
{
    if (window() != nullptr && App().ModalWindow() == window())
        App().StopModalWithCode(code);
}

void EditorSendMail::DoModalSendFiles(void*, int fileIndex)
{
    if (fileIndex == 0)
        return;
    ZOT::CZotList<CQvObjectName> read;
    QvGetObjectListFromFile(fileIndex, read);
    ZOT::CZotArray<CQvObjectName> list;
    for (auto pos = read.GetHeadPosition(); pos;)
        list.Add(read.GetNext(pos));
    QvRemoveDeadMailFolders();

    long answer = 0;
    CStringW password;
    {
        EditorSendMail controller;
        ZotTermErr err;
        CStringW errText;
        if (!controller.loadWindow(err, errText)) {
            ZotTraceW(u"send by mail: %s", errText.GetString());
            return;
        }
        controller.setObjectList(&list);
        controller.awakeFromNib();
        Application& app = App();
        Window& sheet = *controller.window();
        Window* parent = app.MainWindow();
        if (parent != nullptr && parent->IsVisible()) {
            app.BeginSheet(sheet, *parent, [](long) {});
            answer = app.RunModalForWindow(sheet);
            app.EndSheet(sheet);
        } else {
            sheet.Center();
            sheet.MakeKeyAndOrderFront();
            answer = app.RunModalForWindow(sheet);
        }
        sheet.OrderOut();
        if (answer == 1)
            password = controller.unencrypted && controller.unencrypted->State() == kOnState
                           ? CStringW()
                           : controller.getPassword();
    }
    if (answer != 1)
        return;

    CStringW folder, errText;
    ZOT::CZotArray<CStringW> paths;
    if (!PrepareFilesToEmail(list, password, folder, paths, errText)) {
        if (!errText.IsEmpty())
            QvErrorBox(QVB_ERROR, App().MainWindow(), errText);
        return;
    }
    QVSendMail mail;
    mail.setBody(MailText(2393, u"To open the attached files, download Kelvanor from https://www.kelvanor.example"));
    if (paths.GetSize() == 1)
        mail.setSubject(MailText(2394, u"Kelvanor file '%1' is attached", OwnName(paths[0])));
    else
        mail.setSubject(MailText(2395, u"Kelvanor files (%1) are attached", QvIntToString(paths.GetSize())));
    for (size_t i = 0; i < paths.GetSize(); ++i)
        mail.addAttachment(paths[i]);
    CStringW mailErr;
    if (!mail.sendMessage(mailErr)) {
        // Nothing will read the copies now: they go at once.
        QvRemoveMailFolder(folder);
        QvErrorBox(QVB_ERROR, App().MainWindow(), mailErr);
    }
    list.RemoveAll();
}
