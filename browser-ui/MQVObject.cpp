#include "MQVObject.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "FrameManager.h"
#include "QvPasscardMatch.h"
#include "MacResourceManager.h"
#include "QVBrowserConnection.h"
#include "QVMacSettings.h"
#include "QVSettings.h"
#include "QvBrowserWindow.h"
#include "QvPasscardIcon.h"
#include "ui/Application.h"
#include "ui/Graphics.h"
#include "zot-localize.h"
#include "zot-path.h"
#include "zot-utf.h"

using platform::ui::Image;
using platform::ui::Window;

namespace {

constexpr unsigned kHomeTitle = 2027;
constexpr unsigned kImageLogins = 213;
constexpr unsigned kImageBookmarks = 217;
constexpr unsigned kImageFolder = 855;

std::string U8(const CStringW& text)
{
    return QvUnicodeToUtf8(text).GetString();
}

/** a joined with b by one "/"; b alone when a is empty. */
CStringW JoinName(const CStringW& a, const CStringW& b)
{
    return a.IsEmpty() ? b : ZotConcatFilePath(a, b);
}

/** The part of a path before its last "/" (empty without one). */
CStringW ParentOf(const CStringW& path)
{
    const int slash = path.ReverseFind(u'/');
    return slash < 0 ? CStringW() : path.Left(slash);
}

/**
 * Whether title may name a folder of its own directly in parentDir: a plain
 * file name as the data model accepts it, and the joined path still inside
 * the data folder.
 */
bool IsFolderTitleAllowed(const CStringW& title, const CStringW& parentDir, CStringW& target)
{
    CStringW checked = title;
    if (title.IsEmpty() || !ZotNormalizeFileName(checked, 0, false) || !ZotIsSafePathName(title))
        return false;
    target = ZotConcatFilePath(parentDir, title);
    const CStringW root = g_Settings.GetRootUserDataDir();
    return !root.IsEmpty() && ZotIsSubPath(root, target) && ParentOf(target) == parentDir;
}

bool Exists(const CStringW& path)
{
    struct stat st;
    return ::lstat(U8(path).c_str(), &st) == 0;
}

/** Rewrites the names of the node's descendants from the old prefix to the new one. */
void RenameSubtree(MQVObject& node, const CStringW& oldName, const CStringW& newName)
{
    if (!node.childsList())
        return;
    for (const std::shared_ptr<MQVObject>& child : *node.childsList()) {
        CStringW& name = child->object()->m_sName;
        if (name.GetLength() > oldName.GetLength() && name.Left(oldName.GetLength()) == oldName &&
            name[oldName.GetLength()] == u'/')
            name = newName + name.Mid(oldName.GetLength());
        RenameSubtree(*child, oldName, newName);
    }
}

/** Whether a folder holds, at any depth, a login or a bookmark. */
bool HoldsLoginsOrBookmarks(const CStringW& path)
{
    return !g_Settings.IsFolderRecursiveEmpty(path, QVTYPE_PASSCARD, QV_OBJ_MODE_DEF) ||
           !g_Settings.IsFolderRecursiveEmpty(path, QVTYPE_PASSCARD, QV_OBJ_MODE_BOOKMARK);
}

QvEmbedRequest BaseRequest(const CQvObjectName& name)
{
    return {{kQvEmbedObjectFullName, name.m_sName},
            {kQvEmbedObjectType, int64_t(uint32_t(name.m_Type))},
            {kQvEmbedObjectMode, int64_t(uint32_t(name.m_Mode))}};
}

} // namespace

// ---- names and icon ---------------------------------------------------------------------

CStringW MQVObject::title() const
{
    if (m_rootObject)
        return CLocalizedString(kHomeTitle);
    return m_objectName.GetItemName();
}

CStringW MQVObject::fullPath() const
{
    if (m_rootObject)
        return g_Settings.GetRootUserDataDir();
    return g_Settings.GetFullPathWExt(m_objectName);
}

std::shared_ptr<Image> MQVObject::iconImage()
{
    if (m_iconImage)
        return m_iconImage;
    std::shared_ptr<Image> image;
    ZOT::CZotArray<unsigned char> stored;
    if (m_objectName.m_Type == QVTYPE_PASSCARD && g_Settings.GetPasscardIcon(m_objectName, stored) &&
        !stored.IsEmpty()) {
        if (auto bitmap = QvConvertPasscardIconToHICON(stored))
            image = std::make_shared<Image>(bitmap->width, bitmap->height, bitmap->rgba);
    }
    if (!image) {
        const unsigned id = m_childsList                                 ? kImageFolder
                            : m_objectName.m_Mode == QV_OBJ_MODE_BOOKMARK ? kImageBookmarks
                                                                          : kImageLogins;
        if (CZotUIImage* shared = MacResourceManager::sharedInstance().getImage(id); shared && shared->GetImage())
            image = std::make_shared<Image>(*shared->GetImage()); // sized below: a copy, not the shared image
    }
    if (!image)
        image = std::make_shared<Image>();
    image->SetSize({16, 16});
    m_iconImage = image;
    return m_iconImage;
}

void MQVObject::addChild(std::shared_ptr<MQVObject> child)
{
    if (!m_childsList)
        m_childsList = List{};
    m_childsList->insert(m_childsList->begin(), std::move(child));
}

// ---- trees --------------------------------------------------------------------------------

MQVObject::List MQVObject::foldersListWithRoot(bool withRoot)
{
    if (!withRoot)
        return objectListWithObject(nullptr, true, true, QV_OBJ_MODE_FILTER_ALL);
    auto root = std::make_shared<MQVObject>();
    root->setRootObject(true);
    objectListWithObject(root.get(), true, true, QV_OBJ_MODE_FILTER_ALL);
    return {root};
}

MQVObject::List MQVObject::objectListWithObject(MQVObject* parent, bool foldersOnly, bool emptyFolders,
                                                int32_t mode)
{
    const CStringW parentName = parent ? parent->name() : CStringW();
    QVMacSettings::sharedInstance().ensureUptodate(true);
    CQvObjectNameArray folders, items;
    g_Settings.LoadFolderList(parentName, folders);
    if (!foldersOnly)
        g_Settings.LoadObjectList(QVTYPE_PASSCARD, mode, parentName, items);

    List result;
    result.reserve(folders.GetCount() + items.GetCount());
    for (size_t i = 0; i < folders.GetCount(); ++i) {
        const CStringW path = JoinName(parentName, folders[i].m_sName);
        bool listed = emptyFolders;
        if (!listed) {
            if (mode == QV_OBJ_MODE_DEF || mode == QV_OBJ_MODE_BOOKMARK)
                listed = !g_Settings.IsFolderRecursiveEmpty(path, QVTYPE_PASSCARD, mode);
            else
                listed = HoldsLoginsOrBookmarks(path);
        }
        if (!listed)
            continue;
        auto node = std::make_shared<MQVObject>(CQvObjectName(path, folders[i].m_Type, folders[i].m_Mode));
        objectListWithObject(node.get(), foldersOnly, emptyFolders, mode);
        result.push_back(std::move(node));
    }
    for (size_t i = 0; i < items.GetCount(); ++i) {
        if ((items[i].m_Mode & ~1) == QV_OBJ_MODE_BLOCKED_OLD)
            continue;
        result.push_back(std::make_shared<MQVObject>(
            CQvObjectName(JoinName(parentName, items[i].m_sName), items[i].m_Type, items[i].m_Mode)));
    }
    if (parent)
        parent->setChildsList(result);
    return result;
}

// ---- folder operations ----------------------------------------------------------------------

std::shared_ptr<MQVObject> MQVObject::addFolder(const CStringW& title)
{
    const auto taken = [this](const CStringW& candidate) {
        if (!m_childsList)
            return false;
        return std::any_of(m_childsList->begin(), m_childsList->end(),
                           [&](const std::shared_ptr<MQVObject>& child) { return child->title() == candidate; });
    };
    CStringW chosen = title;
    for (int n = 1; taken(chosen); ++n)
        chosen.Format(u"%s (%i)", title.GetString(), n);

    const CStringW parentDir = fullPath();
    CStringW target;
    if (!IsFolderTitleAllowed(chosen, parentDir, target))
        return nullptr;
    if (::mkdir(U8(target).c_str(), 0700) != 0)
        return nullptr;
    auto node = std::make_shared<MQVObject>(
        CQvObjectName(m_rootObject ? chosen : JoinName(name(), chosen), QVTYPE_FOLDER, QV_OBJ_MODE_DEF));
    addChild(node);
    return node;
}

bool MQVObject::validateRename(const CStringW& newTitle) const
{
    if (m_rootObject)
        return false;
    if (newTitle == title())
        return true;
    CStringW target;
    return IsFolderTitleAllowed(newTitle, ParentOf(fullPath()), target) && !Exists(target);
}

bool MQVObject::rename(const CStringW& newTitle)
{
    if (m_rootObject || newTitle == title())
        return false;
    const CStringW from = fullPath();
    CStringW target;
    if (!IsFolderTitleAllowed(newTitle, ParentOf(from), target))
        return false;
    // Never over an existing entry: a rename that replaced an empty folder
    // would merge two folders the user sees apart.
    if (::renameat2(AT_FDCWD, U8(from).c_str(), AT_FDCWD, U8(target).c_str(), RENAME_NOREPLACE) != 0)
        return false;
    const CStringW oldName = name();
    const CStringW parentName = ParentOf(oldName);
    m_objectName.m_sName = JoinName(parentName, newTitle);
    RenameSubtree(*this, oldName, m_objectName.m_sName);
    m_iconImage.reset();
    return true;
}

bool MQVObject::deleteFolder(const std::shared_ptr<MQVObject>& child)
{
    if (!child || child->rootObject() || child->name().IsEmpty())
        return false;
    const CStringW path = child->fullPath();
    const CStringW root = g_Settings.GetRootUserDataDir();
    if (root.IsEmpty() || !ZotIsSubPath(root, path) || ZotIsSubPath(path, root))
        return false;
    // remove_all removes a symbolic link itself and never descends through it.
    std::error_code error;
    std::filesystem::remove_all(std::filesystem::path(U8(path)), error);
    if (error)
        return false;
    if (m_childsList)
        std::erase(*m_childsList, child);
    return true;
}

// ---- running ----------------------------------------------------------------------------------

void MQVObject::runPasscardInWindow(Window* window, bool goFill, bool submit, bool newWindow)
{
    QVBrowserEmbedProtocol* embed = QVBrowserConnection::browserEmbedProxy();
    if (embed == nullptr)
        return;
    QvEmbedRequest request = BaseRequest(m_objectName);
    request[kQvEmbedGoFill] = goFill;
    request[kQvEmbedSubmit] = submit;
    request[kQvEmbedOpenNewWindow] = newWindow;
    request[kQvEmbedBrowserWindow] = QVBrowserConnection::browserWindowValue(window);
    embed->runPasscard(request, false);
}

void MQVObject::runPasscardInWindow(Window* window, platform::ui::ModifierFlags flags)
{
    const int32_t type = m_objectName.m_Type, mode = m_objectName.m_Mode;
    if (type == QVTYPE_PASSCARD) {
        const bool submit = mode == QV_OBJ_MODE_DEF && !(flags & platform::ui::kCommandKeyMask);
        runPasscardInWindow(window, true, submit, g_Settings.GetToolbarOpensNewWindow() != 0);
    } else if (type == QVTYPE_IDENTITY && mode != QV_OBJ_MODE_CONTACT) {
        runIdentitiesInWindow(window, false, nullptr);
    } else if (type == QVTYPE_IDENTITY || type == QVTYPE_SAFENOTE) {
        QVBrowserConnection::openWithMainApplication(g_Settings.GetFullPathWExt(m_objectName));
    }
}

void MQVObject::runFormInWindow(Window* window, bool submit, bool fillNonEmptyFields)
{
    if (!QVBrowserConnection::isConnector())
        return;
    g_Settings.UpdateObjectUsageInfo(m_objectName, true, true);
    QVBrowserEmbedProtocol* embed = QVBrowserConnection::browserEmbedProxy();
    if (embed == nullptr)
        return;
    QvEmbedRequest request = BaseRequest(m_objectName);
    request[kQvEmbedSubmit] = submit;
    request[kQvEmbedFillNonEmptyFields] = fillNonEmptyFields;
    request[kQvEmbedBrowserWindow] = QVBrowserConnection::browserWindowValue(window);
    embed->runForm(request);
}

void MQVObject::runIdentitiesInWindow(Window* window, bool fillNonEmptyFields,
                                      const FillingInstances* fillingInstances)
{
    // The two applications have no browser to fill.
    if (!QVBrowserConnection::isConnector())
        return;
    g_Settings.UpdateObjectUsageInfo(m_objectName, true, true);
    QVBrowserEmbedProtocol* embed = QVBrowserConnection::browserEmbedProxy();
    if (embed == nullptr)
        return;
    QvDictionary instances;
    if (fillingInstances)
        for (const auto& [group, instance] : *fillingInstances)
            instances[U8(group)] = instance;
    QvEmbedRequest request = BaseRequest(m_objectName);
    request[kQvEmbedFillingInstances] = instances;
    request[kQvEmbedFillNonEmptyFields] = fillNonEmptyFields;
    request[kQvEmbedBrowserWindow] = QVBrowserConnection::browserWindowValue(window);
    embed->runIdentity(request);
}

// ---- identity order -----------------------------------------------------------------------------

namespace {

std::vector<CStringW> Components(const CStringW& name)
{
    std::vector<CStringW> parts;
    int start = 0;
    for (int i = 0; i <= name.GetLength(); ++i)
        if (i == name.GetLength() || name[i] == u'/') {
            parts.push_back(name.Mid(start, i - start));
            start = i + 1;
        }
    return parts;
}

CStringW JoinFirst(const std::vector<CStringW>& parts, size_t count)
{
    CStringW joined;
    for (size_t i = 0; i < count; ++i)
        joined = i == 0 ? parts[i] : joined + u"/" + parts[i];
    return joined;
}

int Sign(int n)
{
    return (n > 0) - (n < 0);
}

} // namespace

int MQVObject::compare(const MQVObject& other) const
{
    const std::vector<CStringW> mine = Components(name()), theirs = Components(other.name());
    if (mine.size() == theirs.size()) {
        const bool myFolder = m_objectName.m_Type == QVTYPE_FOLDER;
        const bool theirFolder = other.m_objectName.m_Type == QVTYPE_FOLDER;
        if (myFolder != theirFolder)
            return myFolder ? 1 : -1;
        return Sign(name().WordCompareNoCase(other.name()));
    }
    const size_t n = std::min(mine.size(), theirs.size());
    const int prefix = JoinFirst(mine, n - 1).WordCompareNoCase(JoinFirst(theirs, n - 1));
    if (prefix != 0)
        return Sign(prefix);
    return mine.size() < theirs.size() ? -1 : 1;
}

// ---- the shared lists -------------------------------------------------------------------------

KelvanorPasswords& KelvanorPasswords::sharedInstance()
{
    static KelvanorPasswords* shared = new KelvanorPasswords; // lives until the process ends
    return *shared;
}

void KelvanorPasswords::updatePasscards()
{
    QVMacSettings::sharedInstance().ensureUptodate(false);
    CQvObjectNameArray names;
    g_Settings.LoadList(QVTYPE_PASSCARD, QV_OBJ_MODE_FILTER_ALL, names);
    m_passcards.clear();
    for (size_t i = 0; i < names.GetCount(); ++i)
        m_passcards[names[i].m_sName] = std::make_shared<MQVObject>(names[i]);
}

std::vector<CStringW> KelvanorPasswords::passwordTitles()
{
    updatePasscards();
    std::vector<CStringW> titles;
    titles.reserve(m_passcards.size());
    for (const auto& entry : m_passcards)
        titles.push_back(entry.first);
    return titles;
}

void KelvanorPasswords::matchBarUpdate(IWebBrowserApp* browser, bool passcards, bool identities)
{
    QVBrowserToolbarDirectory* directory = QVBrowserConnection::toolbarDirectory();
    QvBrowserWindow* window = QvGetWndFromWB(browser);
    if (window == nullptr || directory == nullptr)
        return;
    QVBrowserToolbarRef* toolbar = directory->toolbarWithBrowserWindow(window);
    if (toolbar == nullptr)
        return;
    if (passcards) {
        CPasscardMatchList list;
        CRefCountingPtr<CFrameSet> frameSet;
        if (QvFindCreateFrameSet(browser, frameSet) && frameSet)
            frameSet->GetMatchingPasscards(list, g_Settings.GetOrderByUrlMatch() != 0);
        toolbar->updateWithMatchPasscards(list);
    }
    if (identities)
        toolbar->updateMatchingIdentity();
}

KelvanorIdentities& KelvanorIdentities::sharedInstance()
{
    static KelvanorIdentities* shared = new KelvanorIdentities; // lives until the process ends
    return *shared;
}

void KelvanorIdentities::updateIdentities()
{
    QVMacSettings::sharedInstance().ensureUptodate(true);
    CQvObjectNameArray names;
    g_Settings.LoadList(QVTYPE_IDENTITY, QV_OBJ_MODE_FILTER_ALL, names);
    m_identities.clear();
    for (size_t i = 0; i < names.GetCount(); ++i)
        if (names[i].m_Mode != QV_OBJ_MODE_CONTACT)
            m_identities[names[i].m_sName] = std::make_shared<MQVObject>(names[i]);
    m_sortedIdentities.clear();
    for (const auto& entry : m_identities)
        m_sortedIdentities.push_back(entry.first);
    std::stable_sort(m_sortedIdentities.begin(), m_sortedIdentities.end(), [this](const CStringW& a, const CStringW& b) {
        return m_identities.at(a)->compare(*m_identities.at(b)) < 0;
    });
    if (!m_currentIdentityTitle && !m_sortedIdentities.empty()) {
        CQvObjectName top;
        if (g_Settings.GetTopMRUObject(QVTYPE_IDENTITY, QV_OBJ_MODE_DEF, top) && m_identities.count(top.m_sName))
            m_currentIdentityTitle = top.m_sName;
        else
            m_currentIdentityTitle = m_sortedIdentities.front();
    }
}

const std::vector<CStringW>& KelvanorIdentities::identitiesTitles()
{
    updateIdentities();
    return m_sortedIdentities;
}

std::shared_ptr<MQVObject> KelvanorIdentities::currentIdentity() const
{
    if (!m_currentIdentityTitle)
        return nullptr;
    auto found = m_identities.find(*m_currentIdentityTitle);
    return found == m_identities.end() ? nullptr : found->second;
}

std::shared_ptr<MQVObject> KelvanorIdentities::identityWithIndex(long index) const
{
    if (index < 0 || index >= long(m_sortedIdentities.size()))
        return nullptr;
    return m_identities.at(m_sortedIdentities[size_t(index)]);
}

void KelvanorIdentities::setCurrentIdentity(const CStringW& title)
{
    if (title.IsEmpty())
        m_currentIdentityTitle.reset();
    else
        m_currentIdentityTitle = title;
    std::shared_ptr<MQVObject> chosen = currentIdentity();
    for (Window* window : platform::ui::App().Windows())
        if (QVBrowserToolbarRef* toolbar = QVBrowserConnection::toolbarWithWindow(window))
            toolbar->updateSelectedIdentity(chosen ? chosen->object() : nullptr);
}

void KelvanorIdentities::resetForTest()
{
    m_currentIdentityTitle.reset();
    updateIdentities();
}
