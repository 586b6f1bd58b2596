#include "GeneralNetworkEntity.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/ScratchDir.h"
#include "support/ZotPrint.h"
#include "zot-utf.h"

namespace {

using Str = platform::PlatformStringRef;

Str S(const char* text)
{
    return platform::PlatformString::WithUtf8String(text);
}

// The text of a field, "<nil>" when it has none.
std::string T(const Str& s)
{
    return s ? s->Utf8String() : "<nil>";
}

PListObjectPtr Parse(const char16_t* json)
{
    PListObjectPtr root;
    ZotTermErr err{};
    CStringW errText;
    EXPECT_TRUE(JSONParse(CStringW(json), root, err, errText)) << QvUnicodeToUtf8(errText).GetString();
    return root;
}

// The text stored under key, "<absent>" without one.
std::string Field(const PListObject* dictionary, const char16_t* key)
{
    const CJSONDocument::CObjProp* prop = dictionary ? dictionary->GetProp(key) : nullptr;
    CStringW text;
    if (!prop || !prop->GetValue() || !prop->GetValue()->GetString(text))
        return "<absent>";
    return QvUnicodeToUtf8(text).GetString();
}

const PListObject* Child(const PListObject* dictionary, const char16_t* key, int index)
{
    const CJSONDocument::CObjProp* prop = dictionary->GetProp(key);
    return prop && prop->GetValue() ? prop->GetValue()->GetAt(index) : nullptr;
}

int ChildCount(const PListObject* dictionary, const char16_t* key)
{
    const CJSONDocument::CObjProp* prop = dictionary->GetProp(key);
    return prop && prop->GetValue() && prop->GetValue()->IsArray() ? prop->GetValue()->GetCount() : -1;
}

// WORKGROUP holding FILESRV (two shares) and NAS (none); a second workgroup
// made by plain construction (no description) with no hosts.
std::shared_ptr<SambaNetworkInfo> SampleTree()
{
    auto tree = std::make_shared<SambaNetworkInfo>(S("Windows computers"));
    auto workgroup = std::make_shared<SambaWorkgroup>(S("WORKGROUP"));
    auto server = std::make_shared<SambaHost>(S("FILESRV"));
    server->setDescription(S("File server \"main\""));
    server->setIPAddress(S("192.168.1.10"));
    auto pub = std::make_shared<SambaShare>(S("public"));
    pub->setDescription(S("Public files"));
    server->addShare(pub);
    server->addShare(std::make_shared<SambaShare>(S("backup")));
    auto nas = std::make_shared<SambaHost>(S("NAS"));
    nas->setIPAddress(S("192.168.1.30"));
    workgroup->addHost(server);
    workgroup->addHost(nas);
    tree->addWorkgroup(workgroup);
    auto other = std::make_shared<SambaWorkgroup>();
    other->setName(S("OTHER"));
    tree->addWorkgroup(other);
    return tree;
}

TEST(GeneralNetworkEntity, ConstructionAndLinks)
{
    auto plain = std::make_shared<GeneralNetworkEntity>();
    EXPECT_EQ(T(plain->getName()), "<nil>");
    EXPECT_EQ(T(plain->getDescription()), "<nil>");
    EXPECT_EQ(T(plain->getIPAddress()), "");
    EXPECT_EQ(plain->getParent(), nullptr);

    EXPECT_EQ(T(SambaWorkgroup(S("WG")).getDescription()), "<WORKGROUP>");
    EXPECT_EQ(T(SambaWorkgroup().getDescription()), "<nil>");
    EXPECT_EQ(T(SambaHost(S("H")).getDescription()), "<nil>");

    // Only adding a share sets a parent; the parent does not keep the host
    // alive.
    auto share = std::make_shared<SambaShare>(S("s"));
    {
        auto workgroup = std::make_shared<SambaWorkgroup>(S("WG"));
        auto host = std::make_shared<SambaHost>(S("H"));
        host->addShare(share);
        host->addShare(share);
        host->addShare(nullptr);
        workgroup->addHost(host);
        EXPECT_EQ(share->getParent(), host);
        EXPECT_EQ(host->getParent(), nullptr);
        EXPECT_EQ(host->getShares().size(), 2u) << "duplicates are kept, null is not";
    }
    EXPECT_EQ(share->getParent(), nullptr);

    auto afpHost = std::make_shared<AFPHost>(S("mac"));
    auto afpShare = std::make_shared<AFPShare>(S("Public"));
    afpHost->addShare(afpShare);
    afpHost->setIPAddress(S("10.0.0.2"));
    EXPECT_EQ(afpShare->getParent(), afpHost);
    AFPNetworkInfo afp(S(AFPNetworkName));
    afp.addHost(afpHost);
    EXPECT_EQ(afpHost->getParent(), nullptr);
    EXPECT_EQ(T(afp.getHosts()[0]->getIPAddress()), "10.0.0.2");
    afp.clear();
    EXPECT_TRUE(afp.getHosts().empty());
}

TEST(GeneralNetworkEntity, WritesThePropertyListLayout)
{
    auto tree = SampleTree();
    PListObjectPtr root = tree->toPListSavableObject();
    ASSERT_TRUE(root && root->IsObject());
    EXPECT_EQ(Field(root, namePlistKey), "Windows computers");
    EXPECT_EQ(Field(root, descriptionPlistKey), "<absent>");
    EXPECT_EQ(Field(root, ipAddressPlistKey), "") << "the empty address is written";
    ASSERT_EQ(ChildCount(root, workgroupsPlistKey), 2);
    EXPECT_EQ(ChildCount(root, hostsPlistKey), -1);

    const PListObject* workgroup = Child(root, workgroupsPlistKey, 0);
    EXPECT_EQ(Field(workgroup, descriptionPlistKey), "<WORKGROUP>");
    ASSERT_EQ(ChildCount(workgroup, hostsPlistKey), 2);
    const PListObject* other = Child(root, workgroupsPlistKey, 1);
    EXPECT_EQ(Field(other, descriptionPlistKey), "<absent>");
    EXPECT_EQ(ChildCount(other, hostsPlistKey), 0) << "an empty array is written";

    const PListObject* server = Child(workgroup, hostsPlistKey, 0);
    EXPECT_EQ(Field(server, namePlistKey), "FILESRV");
    EXPECT_EQ(Field(server, ipAddressPlistKey), "192.168.1.10");
    ASSERT_EQ(ChildCount(server, sharesPlistKey), 2);
    const PListObject* share = Child(server, sharesPlistKey, 0);
    EXPECT_EQ(Field(share, namePlistKey), "public");
    EXPECT_EQ(Field(share, descriptionPlistKey), "Public files");
    EXPECT_EQ(ChildCount(share, sharesPlistKey), -1) << "a share has no child array";
    EXPECT_EQ(ChildCount(Child(workgroup, hostsPlistKey, 1), sharesPlistKey), 0);
}

class GeneralNetworkEntityStore : public kvtest::ScratchDirTest
{
};

TEST_F(GeneralNetworkEntityStore, RoundTripsThroughAStoredFile)
{
    auto tree = SampleTree();
    CJSONDocument out;
    out.m_pRoot = tree->toPListSavableObject();
    CStringW err;
    ASSERT_TRUE(out.WriteToFile(WPath("shares.json"), err)) << QvUnicodeToUtf8(err).GetString();
    CJSONDocument in;
    ASSERT_TRUE(in.ReadFromFile(WPath("shares.json"), err)) << QvUnicodeToUtf8(err).GetString();

    SambaNetworkInfo back;
    ASSERT_TRUE(back.fromPListSavableObject(in.m_pRoot));
    EXPECT_EQ(T(back.getName()), "Windows computers");
    ASSERT_EQ(back.getWorkgroups().size(), 2u);
    const auto& workgroup = back.getWorkgroups()[0];
    EXPECT_EQ(T(workgroup->getDescription()), "<WORKGROUP>");
    EXPECT_EQ(T(back.getWorkgroups()[1]->getName()), "OTHER");
    EXPECT_EQ(T(back.getWorkgroups()[1]->getDescription()), "<nil>");
    ASSERT_EQ(workgroup->getHosts().size(), 2u);
    const auto& server = workgroup->getHosts()[0];
    EXPECT_EQ(T(server->getName()), "FILESRV");
    EXPECT_EQ(T(server->getDescription()), "File server \"main\"");
    EXPECT_EQ(T(server->getIPAddress()), "192.168.1.10");
    EXPECT_EQ(T(workgroup->getHosts()[1]->getName()), "NAS");
    ASSERT_EQ(server->getShares().size(), 2u);
    EXPECT_EQ(T(server->getShares()[0]->getName()), "public");
    EXPECT_EQ(T(server->getShares()[0]->getDescription()), "Public files");
    EXPECT_EQ(T(server->getShares()[1]->getName()), "backup");
    EXPECT_EQ(T(server->getShares()[1]->getDescription()), "<nil>");
    EXPECT_EQ(server->getShares()[0]->getParent(), nullptr) << "reading sets no parents";
}

TEST(GeneralNetworkEntity, ReadsStoredObjects)
{
    struct Case
    {
        const char* name;
        const char16_t* json;
        bool ok;
        const char* networkName;
        const char* address;
        const char* shape; // workgroup:host(shares) ...
    };
    const Case cases[] = {
        {"workgroups not an array", u"{name:'N', workgroups:'x'}", true, "N", "<nil>", ""},
        {"no fields", u"{}", true, "<nil>", "<nil>", ""},
        {"field of another kind", u"{name:5, ipAddress:['a']}", true, "<nil>", "<nil>", ""},
        {"not a dictionary", u"['a']", false, "before", "", ""},
        {"workgroup that does not read is left out",
         u"{workgroups:[{name:'A'}, {name:'B', hosts:[{name:'h', shares:[7]}]}, {name:'C'}]}", false, "<nil>",
         "<nil>", "A:"},
        {"children of another key ignored",
         u"{name:'N', ipAddress:'1.2.3.4', hosts:[{name:'x'}], workgroups:[{name:'A', shares:[{}]}]}", true, "N",
         "1.2.3.4", "A:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PListObjectPtr stored = Parse(c.json);
        // A tree with content beforehand: reading replaces it.
        SambaNetworkInfo tree(S("before"));
        tree.addWorkgroup(std::make_shared<SambaWorkgroup>(S("OLD")));
        EXPECT_EQ(tree.fromPListSavableObject(stored), c.ok);
        EXPECT_EQ(T(tree.getName()), c.networkName);
        EXPECT_EQ(T(tree.getIPAddress()), c.address);
        std::string shape;
        for (const auto& workgroup : tree.getWorkgroups()) {
            shape += T(workgroup->getName()) + ":";
            for (const auto& host : workgroup->getHosts())
                shape += T(host->getName()) + "(" + std::to_string(host->getShares().size()) + ")";
        }
        EXPECT_EQ(shape, c.shape);
    }

    SambaShare share;
    EXPECT_FALSE(share.fromPListSavableObject(nullptr));

    // A workgroup keeps the hosts read before the one that failed.
    SambaWorkgroup workgroup;
    PListObjectPtr stored = Parse(u"{name:'A', hosts:[{name:'h1'}, 'bad', {name:'h3'}]}");
    EXPECT_FALSE(workgroup.fromPListSavableObject(stored));
    ASSERT_EQ(workgroup.getHosts().size(), 1u);
    EXPECT_EQ(T(workgroup.getHosts()[0]->getName()), "h1");
    EXPECT_EQ(T(workgroup.getDescription()), "<nil>");
}

} // namespace
