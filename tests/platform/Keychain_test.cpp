/*
 * Runs the same password-store tests against two backends, the kernel user keyring and a store in
 * memory. The fixture selects the backend, gives each test a service name of its own and deletes
 * what was added through its Add helpers, because items in the kernel keyring are visible to other
 * programs of the user. Further tests check the kernel key's permissions with direct keyctl calls,
 * the text under which an item is stored, and the automatic choice of backend.
 */
#include "keychain/Keychain.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <linux/keyctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

using platform::GenericPasswordKey;
using platform::InternetPasswordKey;
using platform::KeychainBackend;

namespace {

using namespace std::string_literals;

// The process id and a random number keep runs apart, both those going on at once and earlier ones
// that left items behind.
std::string UniqueService()
{
    std::random_device random;
    return "kvtest-" + std::to_string(getpid()) + "-" + std::to_string(random());
}

// The parameter is the backend under test. Tests should store items through Add, since TearDown
// only knows the keys recorded there.
class KeychainTest : public ::testing::TestWithParam<KeychainBackend>
{
protected:
    void SetUp() override
    {
        // Only the kernel variant can be skipped. TearDown still runs after a skip, but both key
        // lists are empty then.
        if (GetParam() == KeychainBackend::Kernel && !platform::KeychainKernelAvailable())
            GTEST_SKIP() << "the kernel user keyring is not available here (refused by the kernel or the container)";
        platform::SetKeychainBackend(GetParam());
        service = UniqueService();
    }

    void TearDown() override
    {
        int error = 0;
        // Results are ignored, as many tests have deleted their items already or had the add
        // refused. What counts is the lookup afterwards, which must find none of the generic
        // items.
        for (const auto& key : generic)
            platform::DeleteGenericPassword(key, error);
        for (const auto& key : internet)
            platform::DeleteInternetPassword(key, error);
        for (const auto& key : generic) {
            std::string secret;
            EXPECT_FALSE(platform::FindGenericPassword(key, secret, error)) << "left behind: " << key.account;
        }
        // Comes last: the deletes and lookups above must still go to the backend under test. The
        // choice outlives the fixture, so it has to be put back for the tests that follow.
        platform::SetKeychainBackend(KeychainBackend::Automatic);
    }

    /** Adds and remembers the item for clean-up. */
    bool Add(const GenericPasswordKey& key, const std::string& secret, int& error)
    {
        // Recorded before the add, so an item that was stored although the call reported a failure
        // is still removed.
        generic.push_back(key);
        return platform::AddGenericPassword(key, secret, error);
    }

    bool Add(const InternetPasswordKey& key, const std::string& secret, int& error)
    {
        internet.push_back(key);
        return platform::AddInternetPassword(key, secret, error);
    }

    // Set in SetUp and used as the service, or as part of the server name, in the items of each
    // test.
    std::string service;
    std::vector<GenericPasswordKey> generic;
    std::vector<InternetPasswordKey> internet;
};

TEST_P(KeychainTest, GenericLifecycle)
{
    struct Case
    {
        const char* what;
        std::string account;
        std::string kind;
        std::string secret;
        std::string newSecret;
    };
    // The s suffix keeps embedded NULs: "a\0b"s has 3 bytes and the binary secret has 6, where a
    // plain literal would end at the first NUL. The last row updates to 32767 bytes, the longest
    // secret accepted; LimitsAreRefusedByBothStores tries one more.
    const Case cases[] = {
        {"plain", "Master Password", "", "s3cret", "changed"},
        {"separators", "a:b\\c::\\", "k:i\\nd", "x", "y"},
        {"non-ASCII", "J\xC3\xBCrgen \xE6\x97\xA5\xE6\x9C\xAC", "\xF0\x9F\x94\x91", "p\xC3\xA4ss", "\xE2\x82\xAC"},
        {"NUL in names", "a\0b"s, "\0"s, "1", "2"},
        {"binary secret", "bin", "", "\0\x01\xFF\0x\0"s, "\0"s},
        {"long secret", "long", "", std::string(20000, '\xA5'), std::string(32767, '\0')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GenericPasswordKey key{service, c.account, c.kind};
        int error = 0;
        ASSERT_TRUE(Add(key, c.secret, error)) << strerror(error);

        // Filled beforehand, so the comparison shows that Find replaces the string and does not
        // append to it.
        std::string secret = "previous";
        ASSERT_TRUE(platform::FindGenericPassword(key, secret, error)) << strerror(error);
        EXPECT_EQ(secret, c.secret);

        // Calls the library directly, as the key is already recorded. Adding never overwrites: a
        // second add gives EEXIST, and changing a secret takes an update.
        EXPECT_FALSE(platform::AddGenericPassword(key, "other", error));
        EXPECT_EQ(error, EEXIST);
        ASSERT_TRUE(platform::FindGenericPassword(key, secret, error));
        EXPECT_EQ(secret, c.secret) << "a refused add changed the item";

        ASSERT_TRUE(platform::UpdateGenericPassword(key, c.newSecret, error)) << strerror(error);
        ASSERT_TRUE(platform::FindGenericPassword(key, secret, error));
        EXPECT_EQ(secret, c.newSecret);

        ASSERT_TRUE(platform::DeleteGenericPassword(key, error)) << strerror(error);
        // A failed lookup must leave the caller's string alone. Delete and update of a missing
        // item fail with ENOENT too, so an update never creates one.
        secret = "untouched";
        EXPECT_FALSE(platform::FindGenericPassword(key, secret, error));
        EXPECT_EQ(error, ENOENT);
        EXPECT_EQ(secret, "untouched");
        EXPECT_FALSE(platform::DeleteGenericPassword(key, error));
        EXPECT_EQ(error, ENOENT);
        EXPECT_FALSE(platform::UpdateGenericPassword(key, "x", error));
        EXPECT_EQ(error, ENOENT);
    }
}

// Names that would collide if fields were joined without escaping, or if an
// item without a kind could be read as one with a kind.
TEST_P(KeychainTest, GenericNamesStayDistinct)
{
    const std::string other = service + "-other";
    // Joined without escaping, {service + ":x", "y"} and {service, "x:y"} would both read
    // service:x:y, and "acct:kind" would look like account "acct" with kind "kind". The last two
    // rows differ in a real NUL against a backslash and a zero, which would meet if NUL were
    // written as \0 and the backslash were not doubled.
    const GenericPasswordKey keys[] = {
        {service, "alice", ""},
        {service, "bob", ""},
        {other, "alice", ""},
        {service + ":x", "y", ""},
        {service, "x:y", ""},
        {service + "\\", "z", ""},
        {service, "\\:z", ""},
        {service, "acct:kind", ""},
        {service, "acct", "kind"},
        {service, "acct", ""},
        {service, "n\0"s, ""},
        {service, "n\\0", ""},
    };
    int error = 0;
    // Everything is stored before anything is read, so a collision shows as a refused add here or
    // as a wrong number in a secret below.
    for (std::size_t i = 0; i < std::size(keys); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(Add(keys[i], "secret-" + std::to_string(i), error)) << strerror(error);
    }
    for (std::size_t i = 0; i < std::size(keys); ++i) {
        SCOPED_TRACE(i);
        std::string secret;
        ASSERT_TRUE(platform::FindGenericPassword(keys[i], secret, error));
        EXPECT_EQ(secret, "secret-" + std::to_string(i));
    }
    // Removing one leaves its neighbours.
    ASSERT_TRUE(platform::DeleteGenericPassword(keys[8], error));
    std::string secret;
    EXPECT_FALSE(platform::FindGenericPassword(keys[8], secret, error));
    // Rows 7, 8 and 9 are "acct:kind", "acct" with a kind, and "acct" without one. The indexes are
    // fixed, so new rows belong at the end of the table.
    ASSERT_TRUE(platform::FindGenericPassword(keys[9], secret, error));
    EXPECT_EQ(secret, "secret-9");
    ASSERT_TRUE(platform::FindGenericPassword(keys[7], secret, error));
    EXPECT_EQ(secret, "secret-7");
}

TEST_P(KeychainTest, InternetPasswords)
{
    const std::uint32_t http = platform::KeychainFourCC("htpx");
    const std::uint32_t https = platform::KeychainFourCC("htsx");
    const std::string server = service + ".proxy.example";
    const InternetPasswordKey items[] = {
        {server, "carol", http, 8080, ""},
        {server, "dave", https, 8080, ""},
        {server, "erin", http, 3128, ""},
        {server, "fay:x", http, 8080, "/a:b"},
    };
    int error = 0;
    // Counted before the adds, because the total may include items that this test did not create.
    std::size_t before = 0;
    ASSERT_TRUE(platform::CountInternetPasswords(before, error)) << strerror(error);
    for (std::size_t i = 0; i < std::size(items); ++i)
        ASSERT_TRUE(Add(items[i], "pw-" + std::to_string(i), error)) << strerror(error);
    // The count spans every server; the kernel keyring is shared with other
    // programs of the user, so only this process's store gives an exact figure.
    std::size_t after = 0;
    ASSERT_TRUE(platform::CountInternetPasswords(after, error)) << strerror(error);
    if (GetParam() == platform::KeychainBackend::Memory)
        EXPECT_EQ(after, before + std::size(items));
    else
        EXPECT_GE(after, std::size(items));

    struct Case
    {
        const char* what;
        InternetPasswordKey query;
        bool found;
        std::string secret;
    };
    // An empty account or a protocol of 0 matches anything, while server, port and path must be
    // equal: "/a" does not find "/a:b". Each query that should succeed fits exactly one item, so
    // the result does not depend on the order in which the store is searched.
    const Case cases[] = {
        {"exact", {server, "carol", http, 8080, ""}, true, "pw-0"},
        {"exact with path", {server, "fay:x", http, 8080, "/a:b"}, true, "pw-3"},
        {"any account", {server, "", https, 8080, ""}, true, "pw-1"},
        {"any protocol", {server, "erin", 0, 3128, ""}, true, "pw-2"},
        {"other port", {server, "carol", http, 3128, ""}, false, ""},
        {"other protocol", {server, "carol", https, 8080, ""}, false, ""},
        {"other path", {server, "fay:x", http, 8080, "/a"}, false, ""},
        {"other server", {server + "x", "", 0, 8080, ""}, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string secret = "untouched";
        EXPECT_EQ(platform::FindInternetPassword(c.query, secret, error), c.found);
        // As with generic items, a miss leaves the string as it was.
        EXPECT_EQ(secret, c.found ? c.secret : "untouched");
        if (!c.found) {
            EXPECT_EQ(error, ENOENT);
        }
    }

    std::vector<std::string> accounts;
    ASSERT_TRUE(platform::ListInternetAccounts(server, 8080, http, accounts, error));
    // Sorted first, so the test does not rely on the order in which the store lists accounts.
    // "fay:x" appears although its item has a path: the listing goes by server, port and protocol
    // only.
    std::sort(accounts.begin(), accounts.end());
    EXPECT_EQ(accounts, (std::vector<std::string>{"carol", "fay:x"}));
    ASSERT_TRUE(platform::ListInternetAccounts(server, 8080, 0, accounts, error));
    // Protocol 0 takes in both protocols, giving carol, dave and fay:x; erin is on port 3128.
    EXPECT_EQ(accounts.size(), 3u);
    // Finding nothing is a success with an empty list, not an ENOENT. The three names from the
    // previous call must be gone.
    ASSERT_TRUE(platform::ListInternetAccounts(server, 1, 0, accounts, error));
    EXPECT_TRUE(accounts.empty());

    ASSERT_TRUE(platform::UpdateInternetPassword(items[0], "new", error));
    std::string secret;
    ASSERT_TRUE(platform::FindInternetPassword(items[0], secret, error));
    EXPECT_EQ(secret, "new");
    ASSERT_TRUE(platform::DeleteInternetPassword(items[0], error));
    EXPECT_FALSE(platform::FindInternetPassword(items[0], secret, error));
    EXPECT_EQ(error, ENOENT);
}

TEST_P(KeychainTest, LimitsAreRefusedByBothStores)
{
    int error = 0;
    struct Case
    {
        const char* what;
        GenericPasswordKey key;
        std::string secret;
    };
    // 32768 bytes is one more than a "user" key of the kernel can hold, and the kernel takes no
    // empty payload either. The memory store has to refuse the same input, so that code tested on
    // one backend behaves alike on the other.
    const Case cases[] = {
        {"secret too long", {service, "big", ""}, std::string(32768, 'x')},
        {"name too long", {service, std::string(5000, 'a'), ""}, "x"},
        {"empty secret", {service, "empty", ""}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Add records the key even when it is refused, so TearDown also checks that nothing was
        // left under it.
        EXPECT_FALSE(Add(c.key, c.secret, error));
        EXPECT_EQ(error, EINVAL);
        std::string secret;
        EXPECT_FALSE(platform::FindGenericPassword(c.key, secret, error));
    }
    GenericPasswordKey key{service, "kept", ""};
    ASSERT_TRUE(Add(key, "old", error));
    // Updates obey the same limit, and a refused one must keep the old secret.
    EXPECT_FALSE(platform::UpdateGenericPassword(key, "", error));
    EXPECT_EQ(error, EINVAL);
    std::string secret;
    ASSERT_TRUE(platform::FindGenericPassword(key, secret, error));
    EXPECT_EQ(secret, "old");
}

TEST_P(KeychainTest, NothingIsWrittenToFiles)
{
    char templ[] = "/tmp/kvkeychainXXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    const std::string dir = templ;
    // Places where a program would usually put its files. All of them, and the current folder, are
    // pointed at one empty folder, so a file written to any of them shows up there.
    const char* names[] = {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "TMPDIR"};
    std::vector<std::pair<std::string, std::string>> saved;
    for (const char* name : names) {
        const char* value = getenv(name);
        // An unset variable is saved as an empty string, which the loop further down turns back
        // into unsetenv.
        saved.emplace_back(name, value ? value : "");
        setenv(name, dir.c_str(), 1);
    }
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);

    GenericPasswordKey key{service, "files", ""};
    int error = 0;
    std::string secret;
    // EXPECT and not ASSERT: a return at this point would leave the changed environment and
    // current folder to the tests that follow.
    EXPECT_TRUE(Add(key, "never-on-disk", error));
    EXPECT_TRUE(platform::UpdateGenericPassword(key, "still-never", error));
    EXPECT_TRUE(platform::FindGenericPassword(key, secret, error));

    EXPECT_EQ(chdir(cwd), 0);
    for (const auto& [name, value] : saved) {
        if (value.empty())
            unsetenv(name.c_str());
        else
            setenv(name.c_str(), value.c_str(), 1);
    }
    std::vector<std::string> entries;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                entries.push_back(e->d_name);
        closedir(d);
    }
    // The streamed part is evaluated only when the check fails, so front() is not called on an
    // empty vector.
    EXPECT_TRUE(entries.empty()) << entries.front();
    // rmdir removes only an empty folder, so after a failure the unexpected files stay there to be
    // looked at.
    rmdir(dir.c_str());
}

// Each TEST_P body of the fixture runs once per value. The last argument only supplies the name; a
// further backend would need a name of its own here, as everything but Kernel is called Memory.
INSTANTIATE_TEST_SUITE_P(Backends, KeychainTest,
                         ::testing::Values(KeychainBackend::Kernel, KeychainBackend::Memory),
                         [](const auto& info) { return info.param == KeychainBackend::Kernel ? "Kernel" : "Memory"; });

// The kernel's view of a stored item: a "user" key that only its possessor
// and its user may reach.
class KeychainKernelTest : public KeychainTest
{
};

TEST_P(KeychainKernelTest, KeysArePrivateToTheUser)
{
    GenericPasswordKey key{service, "perm", ""};
    int error = 0;
    ASSERT_TRUE(Add(key, "p", error));
    // The description is the name under which the kernel keeps the key, so the item can be found
    // without going through the library's own lookup.
    const std::string description = platform::KeychainDescription(key);
    // The final 0 means that the key found is not linked into another keyring.
    long id = syscall(SYS_keyctl, KEYCTL_SEARCH, KEY_SPEC_USER_KEYRING, "user", description.c_str(), 0);
    ASSERT_GE(id, 0) << strerror(errno);
    // Zero-filled and passed as one byte shorter, so the text ends with a NUL in any case.
    char text[8192] = {};
    ASSERT_GT(syscall(SYS_keyctl, KEYCTL_DESCRIBE, id, text, sizeof text - 1), 0);
    // "type;uid;gid;perm;description"
    std::string entry = text;
    std::vector<std::string> parts;
    std::size_t start = 0;
    // Only four fields are split off. The rest is taken whole as the description, which may
    // contain a semicolon itself.
    for (int i = 0; i < 4; ++i) {
        std::size_t end = entry.find(';', start);
        parts.push_back(entry.substr(start, end - start));
        start = end + 1;
    }
    EXPECT_EQ(parts[0], "user");
    EXPECT_EQ(std::stoul(parts[1]), getuid());
    // One byte each, from the top: possessor, user, group, others. The mask 0xffff therefore
    // covers group and others, and 0x00020000 is the user's read bit; 3f3f0000, for example,
    // passes both checks.
    unsigned long perm = std::stoul(parts[3], nullptr, 16);
    EXPECT_EQ(perm & 0xffffu, 0u) << "group or others may reach the key: " << parts[3];
    EXPECT_NE(perm & 0x00020000u, 0u) << "the user cannot read its own key";
    EXPECT_EQ(entry.substr(start), description);
}

// A derived fixture is a suite of its own and needs its own instantiation. Only the kernel is
// listed, as the memory store has no key to describe.
INSTANTIATE_TEST_SUITE_P(Backends, KeychainKernelTest, ::testing::Values(KeychainBackend::Kernel),
                         [](const auto&) { return "Kernel"; });

TEST(KeychainDescription, EncodesEveryField)
{
    struct Case
    {
        GenericPasswordKey key;
        const char* expected;
    };
    // Fields are joined with colons, and a colon or backslash inside a field gets a backslash in
    // front: a:b becomes a\:b. NUL is written as \0. An empty kind is left out together with its
    // colon, so it differs from a kind that is present.
    const Case cases[] = {
        {{"Kelvanor", "Master Password", ""}, "kelvanor:gen:Kelvanor:Master Password"},
        {{"a:b", "c\\d", ""}, "kelvanor:gen:a\\:b:c\\\\d"},
        {{"s", "a", "kind"}, "kelvanor:gen:s:a:kind"},
        {{"s", "a\0"s, ""}, "kelvanor:gen:s:a\\0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(platform::KeychainDescription(c.key), c.expected);
    }
    InternetPasswordKey key{"host", "u:1", platform::KeychainFourCC("htpx"), 8080, "/p"};
    // Protocol and port are written in decimal. "htpx" is packed with the first letter in the top
    // byte: 68 74 70 78 in hex is 1752461432.
    EXPECT_EQ(platform::KeychainDescription(key), "kelvanor:inet:host:u\\:1:1752461432:8080:/p");
}

TEST(KeychainBackendChoice, ForcedAndAutomatic)
{
    platform::SetKeychainBackend(KeychainBackend::Memory);
    EXPECT_EQ(platform::ActiveKeychainBackend(), KeychainBackend::Memory);
    // Also undoes the forced choice above, so later tests start from the automatic one.
    platform::SetKeychainBackend(KeychainBackend::Automatic);
    EXPECT_EQ(platform::ActiveKeychainBackend(),
              platform::KeychainKernelAvailable() ? KeychainBackend::Kernel : KeychainBackend::Memory);
}

} // namespace
