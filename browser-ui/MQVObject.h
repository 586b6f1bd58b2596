#pragma once
// The window-side node of one stored item or one folder of the data folder:
// what menus, lists and outline views show, with the folder operations of
// the folder chooser and the running of its item in a browser window. A
// node's name is always its full path relative to the data folder; the
// root node (the data folder itself) has an empty name.
//
// Also the process's two shared lists of the connectors: every login by
// name (KelvanorPasswords), and the sorted identities with the current
// identity the toolbar shows (KelvanorIdentities).
//
// Main thread only.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QvComInterfaces.h"
#include "QvObjectName.h"
#include "ui/Event.h"
#include "zot-string.h"

namespace platform::ui {
class Image;
class Window;
}

/** Orders names unit by unit (the keys of the shared lists). */
struct MQVNameLess
{
    bool operator()(const CStringW& a, const CStringW& b) const { return a.Compare(b) < 0; }
};

class MQVObject : public std::enable_shared_from_this<MQVObject>
{
public:
    using List = std::vector<std::shared_ptr<MQVObject>>;
    /** Identity group name -> instance name, for filling an identity. */
    using FillingInstances = std::map<CStringW, CStringW, MQVNameLess>;

    /** A fresh node: empty name, type 0, mode 0x100. */
    MQVObject() : m_objectName(CStringW(), QVTYPE_NONE, QV_OBJ_MODE_DEF) {}
    explicit MQVObject(const CQvObjectName& name) : m_objectName(name) {}
    static std::shared_ptr<MQVObject> initWithCQvObjectName(const CQvObjectName& name)
    {
        return std::make_shared<MQVObject>(name);
    }

    CQvObjectName* object() { return &m_objectName; }
    const CQvObjectName& objectName() const { return m_objectName; }
    CStringW name() const { return m_objectName.m_sName; }
    /** "Home" for the root; else the name's last component. */
    CStringW title() const;
    /** The data folder for the root; else the item's file (a folder has no extension). */
    CStringW fullPath() const;
    /** The 16 x 16 icon, made on first request and kept. */
    std::shared_ptr<platform::ui::Image> iconImage();

    bool rootObject() const { return m_rootObject; }
    void setRootObject(bool root) { m_rootObject = root; }
    /** The children of a folder node; none for a leaf or a folder not built. */
    const std::optional<List>& childsList() const { return m_childsList; }
    void setChildsList(std::optional<List> list) { m_childsList = std::move(list); }
    /** Inserts the child first, making the list when there is none. */
    void addChild(std::shared_ptr<MQVObject> child);

    // ---- trees ----

    /** With root: one root node whose children are every folder (empty ones too); else those folders. */
    static List foldersListWithRoot(bool withRoot);
    static List objectListWithObject(MQVObject* parent, bool foldersOnly, bool emptyFolders)
    {
        return objectListWithObject(parent, foldersOnly, emptyFolders, QV_OBJ_MODE_FILTER_ALL);
    }
    /**
     * The folders (those holding logins of the mode, unless emptyFolders)
     * and then, unless foldersOnly, the logins of the mode directly under
     * parent (null: the data folder), each folder with its subtree built.
     * Blocked-site items never become nodes. A given parent receives the
     * list as its children.
     */
    static List objectListWithObject(MQVObject* parent, bool foldersOnly, bool emptyFolders, int32_t mode);

    // ---- folder operations (false or null: nothing changed) ----

    /** Creates the folder T, or "T (n)" for the first n free among the children; the new child node. */
    std::shared_ptr<MQVObject> addFolder(const CStringW& title);
    /**
     * Whether the folder may take the title: never for the root; always for
     * its own title; otherwise only a plain file name (as ZotNormalizeFileName
     * accepts it, so never one holding "/" or beginning with ".") that is
     * free in the same parent folder.
     */
    bool validateRename(const CStringW& title) const;
    /** Moves the folder to the title within its parent; the whole subtree takes the new names. */
    bool rename(const CStringW& title);
    /** Removes the child's folder with everything in it, never following a symbolic link. */
    bool deleteFolder(const std::shared_ptr<MQVObject>& child);

    // ---- running (the window null: none) ----

    void runPasscardInWindow(platform::ui::Window* window, bool goFill, bool submit, bool newWindow);
    /** Runs the item as chosen from a menu with the modifier flags of the choosing event. */
    void runPasscardInWindow(platform::ui::Window* window, platform::ui::ModifierFlags flags);
    void runFormInWindow(platform::ui::Window* window, bool submit, bool fillNonEmptyFields);
    void runIdentitiesInWindow(platform::ui::Window* window, bool fillNonEmptyFields,
                               const FillingInstances* fillingInstances);

    /** The identity order: negative, zero or positive. */
    int compare(const MQVObject& other) const;

private:
    CQvObjectName m_objectName;
    std::shared_ptr<platform::ui::Image> m_iconImage;
    bool m_rootObject = false;
    std::optional<List> m_childsList;
};

/** Every login of the data folder by name. */
class KelvanorPasswords
{
public:
    static KelvanorPasswords& sharedInstance();
    /** Rebuilds the map from every item of type 2. */
    void updatePasscards();
    /** Re-reads, then the names (in no particular order). */
    std::vector<CStringW> passwordTitles();
    const std::map<CStringW, std::shared_ptr<MQVObject>, MQVNameLess>& passcardDictionary() const { return m_passcards; }
    /** Tells the toolbar of the tab's window its matching logins and/or identity. */
    void matchBarUpdate(IWebBrowserApp* browser, bool passcards, bool identities);

private:
    KelvanorPasswords() { updatePasscards(); }
    std::map<CStringW, std::shared_ptr<MQVObject>, MQVNameLess> m_passcards;
};

/** The user's identities (contacts left out) in display order, with the current identity. */
class KelvanorIdentities
{
public:
    static KelvanorIdentities& sharedInstance();
    void updateIdentities();
    /** Re-reads, then the names in display order. */
    const std::vector<CStringW>& identitiesTitles();
    /** The node of the current identity; null when none is set or its item went. */
    std::shared_ptr<MQVObject> currentIdentity() const;
    /** The node at the index of the display order; null outside it. */
    std::shared_ptr<MQVObject> identityWithIndex(long index) const;
    /** Sets the current identity (empty: none) and tells every window's toolbar. */
    void setCurrentIdentity(const CStringW& title);
    const std::optional<CStringW>& currentIdentityTitle() const { return m_currentIdentityTitle; }
    const std::vector<CStringW>& sortedIdentities() const { return m_sortedIdentities; }

    /** Forgets everything, as a fresh process would have it (tests). */
    void resetForTest();

private:
    KelvanorIdentities() { updateIdentities(); }
    std::map<CStringW, std::shared_ptr<MQVObject>, MQVNameLess> m_identities;
    std::optional<CStringW> m_currentIdentityTitle;
    std::vector<CStringW> m_sortedIdentities;
};
