#include "GeneralNetworkEntity.h"

#include "MacStringUtil.h"

namespace {

const platform::PlatformStringRef& EmptyText()
{
    static const platform::PlatformStringRef empty = std::make_shared<const platform::PlatformString>("");
    return empty;
}

/** The field's value in the dictionary: the text of a string, else none. */
platform::PlatformStringRef TextField(const PListObject& dictionary, const char16_t* key)
{
    const CJSONDocument::CObjProp* prop = dictionary.GetProp(key);
    if (!prop || !prop->GetValue() || !prop->GetValue()->IsString())
        return nullptr;
    CStringW text;
    prop->GetValue()->GetString(text);
    return toNSString(text);
}

void StoreTextField(PListObject& dictionary, const char16_t* key, const platform::PlatformStringRef& value)
{
    if (!value)
        return;
    PListObjectPtr text(new CJSONDocument::CStr(toCString(value), false, true, u'"'));
    dictionary.SetProp(key, text.Detach());
}

} // namespace

// ---- GeneralNetworkEntity ----

GeneralNetworkEntity::GeneralNetworkEntity() : m_ipAddress(EmptyText()) {}

GeneralNetworkEntity::GeneralNetworkEntity(const Str& name) : m_name(name), m_ipAddress(EmptyText()) {}

GeneralNetworkEntity::~GeneralNetworkEntity() = default;

// The platform's strings never change once made, so keeping the caller's
// object is as good as a copy of its text.
void GeneralNetworkEntity::setName(const Str& name)
{
    m_name = name;
}

void GeneralNetworkEntity::setDescription(const Str& desc)
{
    m_desc = desc;
}

void GeneralNetworkEntity::setIPAddress(const Str& address)
{
    m_ipAddress = address;
}

void GeneralNetworkEntity::saveToPListSavableDictionary(PListObject& dictionary) const
{
    StoreTextField(dictionary, namePlistKey, m_name);
    StoreTextField(dictionary, descriptionPlistKey, m_desc);
    StoreTextField(dictionary, ipAddressPlistKey, m_ipAddress);
}

void GeneralNetworkEntity::loadFromPListSavableDictionary(const PListObject& dictionary)
{
    m_name = TextField(dictionary, namePlistKey);
    m_desc = TextField(dictionary, descriptionPlistKey);
    m_ipAddress = TextField(dictionary, ipAddressPlistKey);
}

// ---- SMB nodes ----

PListObjectPtr SambaShare::toPListSavableObject() const
{
    return SambaNetworkInfo::toPListSavableObjectEntity<SambaShare>(*this, nullptr, nullptr);
}

bool SambaShare::fromPListSavableObject(const PListObject* stored)
{
    return SambaNetworkInfo::fromPListSavableObject<SambaShare>(stored, *this, nullptr, nullptr);
}

void SambaHost::addShare(const std::shared_ptr<SambaShare>& share)
{
    if (!share)
        return;
    share->setParent(weak_from_this().lock());
    m_shares.push_back(share);
}

PListObjectPtr SambaHost::toPListSavableObject() const
{
    return SambaNetworkInfo::toPListSavableObjectEntity(*this, &m_shares, sharesPlistKey);
}

bool SambaHost::fromPListSavableObject(const PListObject* stored)
{
    return SambaNetworkInfo::fromPListSavableObject(stored, *this, &m_shares, sharesPlistKey);
}

SambaWorkgroup::SambaWorkgroup(const Str& name) : GeneralNetworkEntity(name)
{
    setDescription(std::make_shared<const platform::PlatformString>("<WORKGROUP>"));
}

void SambaWorkgroup::addHost(const std::shared_ptr<SambaHost>& host)
{
    if (host)
        m_hosts.push_back(host);
}

PListObjectPtr SambaWorkgroup::toPListSavableObject() const
{
    return SambaNetworkInfo::toPListSavableObjectEntity(*this, &m_hosts, hostsPlistKey);
}

bool SambaWorkgroup::fromPListSavableObject(const PListObject* stored)
{
    return SambaNetworkInfo::fromPListSavableObject(stored, *this, &m_hosts, hostsPlistKey);
}

void SambaNetworkInfo::addWorkgroup(const std::shared_ptr<SambaWorkgroup>& workgroup)
{
    if (workgroup)
        m_workgroups.push_back(workgroup);
}

PListObjectPtr SambaNetworkInfo::toPListSavableObject() const
{
    return toPListSavableObjectEntity(*this, &m_workgroups, workgroupsPlistKey);
}

bool SambaNetworkInfo::fromPListSavableObject(const PListObject* stored)
{
    return fromPListSavableObject(stored, *this, &m_workgroups, workgroupsPlistKey);
}

PListObjectPtr SambaNetworkInfo::NewEntityDictionary(const GeneralNetworkEntity& entity)
{
    PListObjectPtr dictionary(new CJSONDocument::CObj());
    entity.saveToPListSavableDictionary(*dictionary);
    return dictionary;
}

void SambaNetworkInfo::StoreChildArray(PListObject& dictionary, const char16_t* key, PListObjectPtr& array)
{
    dictionary.SetProp(key, array.Detach());
}

const ZOT::CAutoPtrList<CJSONDocument::CValue>* SambaNetworkInfo::ChildElements(const PListObject& dictionary,
                                                                                const char16_t* key)
{
    const CJSONDocument::CObjProp* prop = dictionary.GetProp(key);
    const ZOT::CAutoPtrList<CJSONDocument::CValue>* elements = nullptr;
    if (!prop || !prop->GetValue() || !prop->GetValue()->IsArray() || !prop->GetValue()->GetArray(elements))
        return nullptr;
    return elements;
}

// ---- Apple file-server nodes ----

void AFPHost::addShare(const std::shared_ptr<AFPShare>& share)
{
    if (!share)
        return;
    share->setParent(weak_from_this().lock());
    m_shares.push_back(share);
}

void AFPNetworkInfo::addHost(const std::shared_ptr<AFPHost>& host)
{
    if (host)
        m_hosts.push_back(host);
}
