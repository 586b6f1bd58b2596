#include "MacKeychainItems.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "support/AssertCapture.h"
#include "support/ZotPrint.h"

using platform::KeychainBackend;
using Text = ZotKeychain::Text;

namespace {

Text T(const std::string& s)
{
    return std::make_shared<const platform::PlatformString>(s);
}

std::string S(const Text& t)
{
    return t ? std::string(t->Utf8String(), t->Length()) : std::string("<none>");
}

std::u16string U16(const std::string& ascii)
{
    return std::u16string(ascii.begin(), ascii.end());
}

class MacKeychainItems : public ::testing::TestWithParam<KeychainBackend>
{
protected:
    void SetUp() override
    {
        if (GetParam() == KeychainBackend::Kernel && !platform::KeychainKernelAvailable())
            GTEST_SKIP() << "the kernel user keyring is not available here (refused by the kernel or the container)";
        platform::SetKeychainBackend(GetParam());
        std::random_device random;
        prefix = "kvtest-items-" + std::to_string(getpid()) + "-" + std::to_string(random()) + "-";
    }

    void TearDown() override
    {
        int error = 0;
        for (const auto& key : made)
            platform::DeleteGenericPassword(key, error);
        for (const auto& key : made) {
            std::string secret;
            EXPECT_FALSE(platform::FindGenericPassword(key, secret, error)) << "left behind: " << key.service;
        }
        ZotKeychain::setOnlineAccountMemberSource(nullptr);
        platform::SetKeychainBackend(KeychainBackend::Automatic);
    }

    /** The item's name, unique to this run, remembered for clean-up. */
    Text Name(const std::string& name, const std::string& kind = "", const std::string& user = "")
    {
        platform::GenericPasswordKey key;
        key.service = prefix + name;
        key.kind = kind;
        key.account = user;
        made.push_back(key);
        return T(key.service);
    }

    std::string prefix;
    std::vector<platform::GenericPasswordKey> made;
};

TEST_P(MacKeychainItems, RoundTrips)
{
    struct Case
    {
        const char* what;
        std::string name;
        std::string kind;
        std::string user;
        std::string password;
        std::string changed;
    };
    const Case cases[] = {
        {"plain", "site", "web form", "alice", "pw1", "pw2"},
        {"non-ASCII names", "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac", "\xce\xba\xce\xb9\xce\xbd\xce\xb4",
         "J\xc3\xbcrgen", "p\xc3\xa4ss", "\xf0\x9f\x94\x91"},
        {"empty kind and user", "bare", "", "", "x", "y"},
        {"separators in names", "a:b\\c", "k:1", "u:2", "colon:pw", "other:pw"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Text name = Name(c.name, c.kind, c.user);
        const Text kind = T(c.kind);
        const Text user = T(c.user);
        EXPECT_FALSE(ZotKeychain::checkForExistanceOfKeychainItem(name, kind, user));
        ASSERT_TRUE(ZotKeychain::addKeychainItem(name, kind, user, T(c.password), nullptr));
        EXPECT_TRUE(ZotKeychain::checkForExistanceOfKeychainItem(name, kind, user));
        EXPECT_EQ(S(ZotKeychain::getPasswordFromKeychainItem(name, kind, user)), c.password);

        ZotKeychainItemRef ref;
        ref.key.service = S(name);
        ref.key.kind = c.kind;
        ref.key.account = c.user;
        EXPECT_EQ(S(ZotKeychain::getPasswordFromSecKeychainItemRef(ref)), c.password);

        EXPECT_TRUE(ZotKeychain::modifyKeychainItem(name, kind, user, T(c.changed)));
        EXPECT_EQ(S(ZotKeychain::getPasswordFromKeychainItem(name, kind, user)), c.changed);

        EXPECT_TRUE(ZotKeychain::deleteKeychainItem(name, kind, user));
        EXPECT_FALSE(ZotKeychain::checkForExistanceOfKeychainItem(name, kind, user));
        EXPECT_EQ(ZotKeychain::getPasswordFromKeychainItem(name, kind, user), nullptr);
    }
}

// All three names identify an item: items that differ in one of them are
// separate, and a composed and a decomposed spelling are different names.
TEST_P(MacKeychainItems, ThreeNamesIdentify)
{
    const Text name = Name("shared", "kind", "user");
    Name("shared", "other kind", "user");
    Name("shared", "kind", "other user");
    Name("shared", "kind", "u\xcc\x88");
    const Text kind = T("kind");
    ASSERT_TRUE(ZotKeychain::addKeychainItem(name, kind, T("user"), T("first"), nullptr));
    ASSERT_TRUE(ZotKeychain::addKeychainItem(name, T("other kind"), T("user"), T("second"), nullptr));
    ASSERT_TRUE(ZotKeychain::addKeychainItem(name, kind, T("other user"), T("third"), nullptr));

    struct Case
    {
        std::string kind;
        std::string user;
        std::string password; // "<none>": no item
    };
    const Case cases[] = {
        {"kind", "user", "first"},
        {"other kind", "user", "second"},
        {"kind", "other user", "third"},
        {"Kind", "user", "<none>"},
        {"kind", "u\xcc\x88", "<none>"},
        {"kind", "", "<none>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind + "/" + c.user);
        EXPECT_EQ(S(ZotKeychain::getPasswordFromKeychainItem(name, T(c.kind), T(c.user))), c.password);
        EXPECT_EQ(ZotKeychain::checkForExistanceOfKeychainItem(name, T(c.kind), T(c.user)), c.password != "<none>");
    }

    // Deleting one leaves the others.
    EXPECT_TRUE(ZotKeychain::deleteKeychainItem(name, T("other kind"), T("user")));
    EXPECT_EQ(S(ZotKeychain::getPasswordFromKeychainItem(name, kind, T("user"))), "first");
    EXPECT_EQ(S(ZotKeychain::getPasswordFromKeychainItem(name, kind, T("other user"))), "third");
}

TEST_P(MacKeychainItems, FailuresAnswerAndLog)
{
    const Text kind = T("k");
    const Text user = T("u");

    struct Case
    {
        const char* what;
        bool (*run)(const Text& name, const Text& kind, const Text& user);
        bool answer;
        const char* logged; // null: nothing logged
    };
    const Case cases[] = {
        {"add with an empty password",
         [](const Text& n, const Text& k, const Text& u) { return ZotKeychain::addKeychainItem(n, k, u, T(""), nullptr); },
         false, nullptr},
        {"add with no password object",
         [](const Text& n, const Text& k, const Text& u) { return ZotKeychain::addKeychainItem(n, k, u, nullptr, nullptr); },
         false, nullptr},
        {"modify a missing item",
         [](const Text& n, const Text& k, const Text& u) { return ZotKeychain::modifyKeychainItem(n, k, u, T("new")); },
         false, "Error modifying item: 2"},
        {"delete a missing item",
         [](const Text& n, const Text& k, const Text& u) { return ZotKeychain::deleteKeychainItem(n, k, u); }, true,
         nullptr},
        {"check a missing item",
         [](const Text& n, const Text& k, const Text& u) { return ZotKeychain::checkForExistanceOfKeychainItem(n, k, u); },
         false, nullptr},
        {"read a missing item",
         [](const Text& n, const Text& k, const Text& u) {
             return ZotKeychain::getPasswordFromKeychainItem(n, k, u) != nullptr;
         },
         false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Text name = Name("missing");
        kvtest::AssertCapture capture;
        EXPECT_EQ(c.run(name, kind, user), c.answer);
        if (c.logged) {
            EXPECT_NE(capture.Seen().find(U16(c.logged)), std::u16string::npos) << kvtest::Printable(capture.Seen().c_str(), int(capture.Seen().size()));
        } else {
            EXPECT_EQ(capture.Traced(), 0u);
        }
        EXPECT_FALSE(ZotKeychain::checkForExistanceOfKeychainItem(name, kind, user));
    }
}

// One name holds one item: a second add is refused and logged, the stored
// password stays, and the log never shows a password.
TEST_P(MacKeychainItems, SecondAddRefused)
{
    const Text name = Name("twice", "k", "u");
    kvtest::AssertCapture capture;
    ASSERT_TRUE(ZotKeychain::addKeychainItem(name, T("k"), T("u"), T("original-secret"), nullptr));
    EXPECT_FALSE(ZotKeychain::addKeychainItem(name, T("k"), T("u"), T("replacement-secret"), nullptr));
    EXPECT_NE(capture.Seen().find(u"Error creating new item: 17\n"), std::u16string::npos);
    EXPECT_EQ(S(ZotKeychain::getPasswordFromKeychainItem(name, T("k"), T("u"))), "original-secret");
    EXPECT_EQ(capture.Seen().find(u"secret"), std::u16string::npos);

    EXPECT_TRUE(ZotKeychain::deleteKeychainItem(name, T("k"), T("u")));
    EXPECT_TRUE(ZotKeychain::deleteKeychainItem(name, T("k"), T("u")));
}

// Application paths are accepted whatever they are; the item is created.
TEST_P(MacKeychainItems, ApplicationPathsAccepted)
{
    const std::vector<Text> none;
    const std::vector<Text> paths = {T("/usr/bin/env"), T("/no/such/application"), nullptr};
    struct Case
    {
        const char* what;
        const std::vector<Text>* paths;
    };
    const Case cases[] = {{"no list", nullptr}, {"empty list", &none}, {"paths, one missing", &paths}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Text name = Name(c.what, "", "u");
        EXPECT_TRUE(ZotKeychain::addKeychainItem(name, T(""), T("u"), T("pw"), c.paths));
        EXPECT_EQ(S(ZotKeychain::getPasswordFromKeychainItem(name, T(""), T("u"))), "pw");
    }
}

// A stored secret that is not UTF-8 reads as no password.
TEST_P(MacKeychainItems, NonUtf8SecretReadsAsNone)
{
    const Text name = Name("binary", "k", "u");
    platform::GenericPasswordKey key;
    key.service = S(name);
    key.kind = "k";
    key.account = "u";
    int error = 0;
    ASSERT_TRUE(platform::AddGenericPassword(key, std::string("\xff\xfe", 2), error)) << error;
    EXPECT_TRUE(ZotKeychain::checkForExistanceOfKeychainItem(name, T("k"), T("u")));
    EXPECT_EQ(ZotKeychain::getPasswordFromKeychainItem(name, T("k"), T("u")), nullptr);
}

std::string g_member;

Text MemberFromTest()
{
    return g_member.empty() ? nullptr : T(g_member);
}

TEST_P(MacKeychainItems, OnlineAccount)
{
    g_member = prefix + "member@example.com";
    platform::GenericPasswordKey key;
    key.service = "iTools";
    key.account = g_member;
    made.push_back(key);
    int error = 0;

    Text member = T("untouched");
    Text password = T("untouched");
    // No member name: no, outputs untouched.
    EXPECT_FALSE(ZotKeychain::getMobileMeAccountFromKeychain(member, password));
    ZotKeychain::setOnlineAccountMemberSource(&MemberFromTest);
    // A member name but no item.
    EXPECT_FALSE(ZotKeychain::getMobileMeAccountFromKeychain(member, password));
    EXPECT_EQ(S(member), "untouched");
    EXPECT_EQ(S(password), "untouched");

    ASSERT_TRUE(platform::AddGenericPassword(key, "cloud-pw", error)) << error;
    EXPECT_TRUE(ZotKeychain::getMobileMeAccountFromKeychain(member, password));
    EXPECT_EQ(S(member), g_member);
    EXPECT_EQ(S(password), "cloud-pw");
}

INSTANTIATE_TEST_SUITE_P(Backends, MacKeychainItems,
                         ::testing::Values(KeychainBackend::Memory, KeychainBackend::Kernel),
                         [](const ::testing::TestParamInfo<KeychainBackend>& info) {
                             return info.param == KeychainBackend::Memory ? std::string("Memory")
                                                                          : std::string("Kernel");
                         });

} // namespace
