#pragma once
// The tree of network entities that share discovery builds: a network holds
// workgroups, a workgroup holds hosts, a host holds shares (SMB); the Apple
// file-server tree has the same shape without workgroups. Nodes are shared,
// reference-counted objects (made with std::make_shared): the parser's flat
// host list and the registry of networks hold the same objects as the trees.
//
// The SMB nodes also have a property-list form. The library's JSON value tree
// stands for the platform's property-list objects: a dictionary is a JSON
// object, an array a JSON array, a text a quoted JSON string. Such a tree can
// be written and read back with CJSONDocument when it has to be stored.

#include <cstddef>
#include <memory>
#include <vector>

#include "strings/PlatformString.h"
#include "zot-json.h"
#include "zot-ptr.h"

/** A property-list object (dictionary, array or text). */
using PListObject = CJSONDocument::CValue;
/** The sole owner of a property-list object. */
using PListObjectPtr = ZOT::CZotAutoPtr<CJSONDocument::CValue>;

// Keys of the property-list form.
inline constexpr const char16_t* workgroupsPlistKey = u"workgroups";
inline constexpr const char16_t* hostsPlistKey = u"hosts";
inline constexpr const char16_t* sharesPlistKey = u"shares";
inline constexpr const char16_t* namePlistKey = u"name";
inline constexpr const char16_t* descriptionPlistKey = u"description";
inline constexpr const char16_t* ipAddressPlistKey = u"ipAddress";

/** The title of the Apple file-server tree. */
inline constexpr const char* AFPNetworkName = "Apple computers";

/**
 * The base of every node. The name and the description may be absent (null);
 * the address is the empty text from construction until one is set. The
 * parent is a back reference that does not keep the parent alive: it reads
 * as null once the parent is gone.
 */
class GeneralNetworkEntity : public std::enable_shared_from_this<GeneralNetworkEntity>
{
public:
    using Str = platform::PlatformStringRef;

    /** No name, no description, the empty address. */
    GeneralNetworkEntity();
    /** The same with a name. */
    explicit GeneralNetworkEntity(const Str& name);
    virtual ~GeneralNetworkEntity();
    GeneralNetworkEntity(const GeneralNetworkEntity&) = delete;
    GeneralNetworkEntity& operator=(const GeneralNetworkEntity&) = delete;

    Str getName() const { return m_name; }
    void setName(const Str& name);
    Str getDescription() const { return m_desc; }
    void setDescription(const Str& desc);
    Str getIPAddress() const { return m_ipAddress; }
    void setIPAddress(const Str& address);
    /** The containing node, or null (never set, or no longer alive). */
    std::shared_ptr<GeneralNetworkEntity> getParent() const { return m_parent.lock(); }
    void setParent(const std::shared_ptr<GeneralNetworkEntity>& parent) { m_parent = parent; }

    // ---- property-list fields, shared by every node ----

    /** Writes "name", "description" and "ipAddress" into the dictionary, each
     *  only when the field has a value. */
    void saveToPListSavableDictionary(PListObject& dictionary) const;
    /**
     * Sets the three fields from the dictionary. A key that is absent, or
     * whose value is not a text, leaves its field with no value (the address
     * too).
     */
    void loadFromPListSavableDictionary(const PListObject& dictionary);

private:
    Str m_name;
    Str m_desc;
    Str m_ipAddress;
    std::weak_ptr<GeneralNetworkEntity> m_parent;
};

/** The nodes that have a property-list form. */
class ConvertableToPlist
{
public:
    virtual ~ConvertableToPlist() = default;
    /** The node as a dictionary: its fields and, for a container, the array
     *  of its children's dictionaries (written also when empty). */
    virtual PListObjectPtr toPListSavableObject() const = 0;
    /**
     * Replaces the node's fields and children with what stored holds.
     * @return false when stored, or a child dictionary at any level, is not a
     *         dictionary; the children read before that one stay
     */
    virtual bool fromPListSavableObject(const PListObject* stored) = 0;
};

class SambaShare : public GeneralNetworkEntity, public ConvertableToPlist
{
public:
    using GeneralNetworkEntity::GeneralNetworkEntity;
    PListObjectPtr toPListSavableObject() const override;
    bool fromPListSavableObject(const PListObject* stored) override;
};

class SambaHost : public GeneralNetworkEntity, public ConvertableToPlist
{
public:
    using GeneralNetworkEntity::GeneralNetworkEntity;
    /** Appends the share and makes this host its parent. A null share is
     *  ignored. */
    void addShare(const std::shared_ptr<SambaShare>& share);
    const std::vector<std::shared_ptr<SambaShare>>& getShares() const { return m_shares; }
    PListObjectPtr toPListSavableObject() const override;
    bool fromPListSavableObject(const PListObject* stored) override;

private:
    std::vector<std::shared_ptr<SambaShare>> m_shares;
};

class SambaWorkgroup : public GeneralNetworkEntity, public ConvertableToPlist
{
public:
    /** No name and no description. */
    SambaWorkgroup() = default;
    /** The description is "<WORKGROUP>". */
    explicit SambaWorkgroup(const Str& name);
    /** Appends the host; the host's parent is not set. A null host is
     *  ignored. */
    void addHost(const std::shared_ptr<SambaHost>& host);
    const std::vector<std::shared_ptr<SambaHost>>& getHosts() const { return m_hosts; }
    PListObjectPtr toPListSavableObject() const override;
    bool fromPListSavableObject(const PListObject* stored) override;

private:
    std::vector<std::shared_ptr<SambaHost>> m_hosts;
};

/** The root of the SMB tree. */
class SambaNetworkInfo : public GeneralNetworkEntity, public ConvertableToPlist
{
public:
    using GeneralNetworkEntity::GeneralNetworkEntity;
    /** Appends the workgroup (null is ignored); its parent is not set. */
    void addWorkgroup(const std::shared_ptr<SambaWorkgroup>& workgroup);
    const std::vector<std::shared_ptr<SambaWorkgroup>>& getWorkgroups() const { return m_workgroups; }
    /** Empties the workgroup list; the workgroups themselves live on where
     *  others hold them. */
    void clear() { m_workgroups.clear(); }
    PListObjectPtr toPListSavableObject() const override;
    bool fromPListSavableObject(const PListObject* stored) override;

    /**
     * A dictionary of the entity's fields; with a child list and a key, also
     * the array of the children's dictionaries under that key, in list order.
     */
    template <class Child>
    static PListObjectPtr toPListSavableObjectEntity(const GeneralNetworkEntity& entity,
                                                     const std::vector<std::shared_ptr<Child>>* childArray,
                                                     const char16_t* childrenKeyName);
    /**
     * Fills the entity from a stored dictionary. The child list (when given)
     * is emptied first; then, when the key holds an array, each element is
     * read into a new Child made by its plain constructor and appended. The
     * first element that does not read stops the reading with false. A key
     * that is absent or holds no array gives no children and is no error.
     * @return false when stored is not a dictionary or a child fails
     */
    template <class Child>
    static bool fromPListSavableObject(const PListObject* stored, GeneralNetworkEntity& entity,
                                       std::vector<std::shared_ptr<Child>>* childArray,
                                       const char16_t* childrenKeyName);

private:
    /** A new dictionary holding the entity's own fields. */
    static PListObjectPtr NewEntityDictionary(const GeneralNetworkEntity& entity);
    /** Stores array (owned) under key in dictionary. */
    static void StoreChildArray(PListObject& dictionary, const char16_t* key, PListObjectPtr& array);
    /** The elements of the array under key, or null when the key is absent
     *  or holds something else. */
    static const ZOT::CAutoPtrList<CJSONDocument::CValue>* ChildElements(const PListObject& dictionary,
                                                                         const char16_t* key);

    std::vector<std::shared_ptr<SambaWorkgroup>> m_workgroups;
};

// ---- the Apple file-server tree ----

class AFPShare : public GeneralNetworkEntity
{
public:
    using GeneralNetworkEntity::GeneralNetworkEntity;
};

class AFPHost : public GeneralNetworkEntity
{
public:
    using GeneralNetworkEntity::GeneralNetworkEntity;
    /** Appends the share and makes this host its parent (null is ignored). */
    void addShare(const std::shared_ptr<AFPShare>& share);
    const std::vector<std::shared_ptr<AFPShare>>& getShares() const { return m_shares; }

private:
    std::vector<std::shared_ptr<AFPShare>> m_shares;
};

/** The root of the Apple file-server tree. */
class AFPNetworkInfo : public GeneralNetworkEntity
{
public:
    using GeneralNetworkEntity::GeneralNetworkEntity;
    /** Appends the host (null is ignored); its parent is not set. */
    void addHost(const std::shared_ptr<AFPHost>& host);
    const std::vector<std::shared_ptr<AFPHost>>& getHosts() const { return m_hosts; }
    void clear() { m_hosts.clear(); }

private:
    std::vector<std::shared_ptr<AFPHost>> m_hosts;
};

// ---- templates of SambaNetworkInfo ----

template <class Child>
PListObjectPtr SambaNetworkInfo::toPListSavableObjectEntity(const GeneralNetworkEntity& entity,
                                                            const std::vector<std::shared_ptr<Child>>* childArray,
                                                            const char16_t* childrenKeyName)
{
    PListObjectPtr dictionary = NewEntityDictionary(entity);
    if (childArray && childrenKeyName) {
        PListObjectPtr array(new CJSONDocument::CArr(false));
        for (const std::shared_ptr<Child>& child : *childArray) {
            PListObjectPtr element = child->toPListSavableObject();
            array->SetAt(array->GetCount(), element.Detach());
        }
        StoreChildArray(*dictionary, childrenKeyName, array);
    }
    return dictionary;
}

template <class Child>
bool SambaNetworkInfo::fromPListSavableObject(const PListObject* stored, GeneralNetworkEntity& entity,
                                              std::vector<std::shared_ptr<Child>>* childArray,
                                              const char16_t* childrenKeyName)
{
    if (childArray)
        childArray->clear();
    if (!stored || !stored->IsObject())
        return false;
    entity.loadFromPListSavableDictionary(*stored);
    if (!childArray || !childrenKeyName)
        return true;
    const ZOT::CAutoPtrList<CJSONDocument::CValue>* elements = ChildElements(*stored, childrenKeyName);
    if (!elements)
        return true;
    for (POSITION pos = elements->GetHeadPosition(); pos;) {
        const CJSONDocument::CValue* element = elements->GetNext(pos);
        std::shared_ptr<Child> child = std::make_shared<Child>();
        if (!child->fromPListSavableObject(element))
            return false;
        childArray->push_back(child);
    }
    return true;
}
