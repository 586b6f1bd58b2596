#include "NetworkAddition.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "support/Peer.h"
#include "support/ScratchDir.h"
#include "support/ZotPrint.h"
#include "zot-utf.h"

namespace {

using Str = platform::PlatformStringRef;

Str S(const char* text)
{
    return platform::PlatformString::WithUtf8String(text);
}

std::string T(const Str& s)
{
    return s ? std::string(s->Utf8String(), s->Length()) : "<nil>";
}

std::string Fixture(const std::string& name)
{
    std::ifstream in(kvtest::DataDir() + "/shares/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

/**
 * Stand-ins for the two tools in a scratch folder. Each records the
 * arguments it was given (one line per call, separated by "|") in calls.log.
 * The lookup tool answers the names listed in "answers" ("NAME ADDRESS"
 * lines) as the real one does, and fails like it for any other name; the
 * browsing tool prints the file "smbtree.out" and exits with the status in
 * "smbtree.rc".
 */
class NetworkAdditionTools : public kvtest::ScratchDirTest
{
protected:
    void SetUp() override
    {
        ScratchDirTest::SetUp();
        WriteTool("nmblookup", "dir=${0%/*}\n"
                               "n=$#; printf '%s' \"$1\" >> \"$dir/calls.log\"; shift\n"
                               "for a; do printf '|%s' \"$a\" >> \"$dir/calls.log\"; done; echo >> \"$dir/calls.log\"\n"
                               "[ \"$n\" = 2 ] || exit 9\n"
                               "[ -f \"$dir/answers\" ] || : > \"$dir/answers\"\n"
                               "while read -r name address; do\n"
                               "  if [ \"$name\" = \"$1\" ]; then\n"
                               "    printf 'querying %s on 192.168.1.255\\n%s %s<00>\\n' \"$1\" \"$address\" \"$1\"; exit 0\n"
                               "  fi\n"
                               "done < \"$dir/answers\"\n"
                               "printf 'name_query failed to find name %s\\n' \"$1\"; exit 1\n");
        WriteTool("smbtree", "dir=${0%/*}\n"
                             "printf '%s' \"$1\" >> \"$dir/calls.log\"; shift\n"
                             "for a; do printf '|%s' \"$a\" >> \"$dir/calls.log\"; done; echo >> \"$dir/calls.log\"\n"
                             "cat \"$dir/smbtree.out\"; exit $(cat \"$dir/smbtree.rc\")\n");
        NetworkAddition::setToolFolder(Path("").c_str());
    }
    void TearDown() override
    {
        NetworkAddition::setToolFolder(CStringA());
        ScratchDirTest::TearDown();
    }
    void WriteTool(const std::string& name, const std::string& body)
    {
        WriteFile(name, "#!/bin/sh\n" + body);
        ASSERT_EQ(::chmod(Path(name).c_str(), 0755), 0);
    }
    void SetSmbtree(const std::string& output, int status)
    {
        WriteFile("smbtree.out", output);
        WriteFile("smbtree.rc", std::to_string(status));
    }
    std::string Calls() const { return ReadFile("calls.log"); }
};

TEST_F(NetworkAdditionTools, RawSmbPictureIsTheToolsOutput)
{
    struct Case
    {
        const char* name;
        std::string output;
        int status;
        bool ok;
        std::string text;
    };
    const std::string sample = Fixture("smbtree-sample.txt");
    const std::string noNetbios = Fixture("smbtree-no-netbios.txt");
    const Case cases[] = {
        {"browse list", sample, 0, true, sample},
        {"failure keeps the text", noNetbios, 1, false, noNetbios},
        {"invalid UTF-8 and zero byte", std::string("A\xff" "B\0C\n", 6), 0, true, "A\xEF\xBF\xBD" "B\xEF\xBF\xBD" "C\n"},
        {"empty", "", 0, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetSmbtree(c.output, c.status);
        Str output;
        EXPECT_EQ(NetworkAddition::getRawSMBNetworkInfo(output), c.ok);
        EXPECT_EQ(T(output), c.text);
    }
    EXPECT_EQ(Calls(), "-N\n-N\n-N\n-N\n");
}

TEST_F(NetworkAdditionTools, RawSmbPictureBeyondTheLimitFails)
{
    // Lines of 15 bytes: the limit falls inside one, which is dropped.
    const std::string line = "\t\\\\HOST0123456\n";
    std::string output;
    while (output.size() <= NetworkAddition::kMaxSmbtreeOutput + 100)
        output += line;
    SetSmbtree(output, 0);
    Str text;
    EXPECT_FALSE(NetworkAddition::getRawSMBNetworkInfo(text));
    ASSERT_TRUE(text);
    EXPECT_LE(text->Length(), NetworkAddition::kMaxSmbtreeOutput);
    EXPECT_EQ(text->Length() % line.size(), 0u);
    EXPECT_EQ(text->Utf8String()[text->Length() - 1], '\n');
}

TEST_F(NetworkAdditionTools, MissingToolFails)
{
    NetworkAddition::setToolFolder(Path("nowhere").c_str());
    Str output = S("stale");
    EXPECT_FALSE(NetworkAddition::getRawSMBNetworkInfo(output));
    EXPECT_EQ(T(output), "");
    Str address = S("stale");
    EXPECT_FALSE(NetworkAddition::getIPAddressByHostName(S("FILESRV"), address));
    EXPECT_EQ(T(address), "stale");
}

TEST_F(NetworkAdditionTools, AddressByHostName)
{
    WriteFile("answers", "FILESRV 192.168.001.010\n-d10 10.0.0.7\nPADDED 10.1.2.3x\n");
    struct Case
    {
        const char* host;
        bool ok;
        const char* address;
    };
    const Case cases[] = {
        {"FILESRV", true, "192.168.1.10"},
        // A name that looks like an option is still a name.
        {"-d10", true, "10.0.0.7"},
        {"PADDED", true, "10.1.2.3"},
        {"GHOST", false, "unchanged"},
        {"", false, "unchanged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        Str address = S("unchanged");
        EXPECT_EQ(NetworkAddition::getIPAddressByHostName(S(c.host), address), c.ok);
        EXPECT_EQ(T(address), c.address);
    }
    Str address;
    EXPECT_FALSE(NetworkAddition::getIPAddressByHostName(nullptr, address));
    EXPECT_EQ(Calls(), "--|FILESRV\n--|-d10\n--|PADDED\n--|GHOST\n") << "the empty name is never looked up";
}

TEST(NetworkAddition, AddressFromLookupOutput)
{
    struct Case
    {
        const char* name;
        std::string output;
        bool ok;
        const char* address;
    };
    const Case cases[] = {
        {"answer after the query line", "querying FOO on 192.168.1.255\n192.168.1.5 FOO<00>\n", true, "192.168.1.5"},
        {"first of several", "10.0.0.1 FOO<00>\n10.0.0.2 FOO<00>\n", true, "10.0.0.1"},
        {"leading zeros", "010.000.000.001 FOO<00>\n", true, "10.0.0.1"},
        {"out of range skipped", "256.1.1.1 FOO<00>\n10.0.0.3 FOO<00>\n", true, "10.0.0.3"},
        {"real failure", Fixture("nmblookup-not-found.txt"), false, ""},
        {"one piece only", "192.168.1.5 FOO<00>", false, ""},
        {"the last piece is not examined", "x\n192.168.1.5", false, ""},
        {"three numbers", "1.2.3\n", false, ""},
        {"empty", "", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CStringW address;
        EXPECT_EQ(NetworkAddition::addressFromNmblookupOutput(QvUtf8ToUnicode(c.output.c_str()), address), c.ok);
        EXPECT_EQ(address, QvUtf8ToUnicode(c.address));
    }
}

TEST(NetworkAddition, LocalHostAddresses)
{
    const std::vector<CStringW> addresses = NetworkAddition::localHostAddresses();
    ASSERT_FALSE(addresses.empty());
    for (const CStringW& address : addresses)
        EXPECT_TRUE(NetworkAddition::isLocalHostIPAddress(S(QvUnicodeToUtf8(address).GetString())));
    // The loopback interface is always there.
    EXPECT_TRUE(NetworkAddition::isLocalHostIPAddress(S("127.0.0.1")));
    // Character for character: another spelling of the same address is not it.
    EXPECT_FALSE(NetworkAddition::isLocalHostIPAddress(S("127.000.000.001")));
    EXPECT_FALSE(NetworkAddition::isLocalHostIPAddress(S("192.0.2.1")));
    EXPECT_FALSE(NetworkAddition::isLocalHostIPAddress(S("")));
    EXPECT_FALSE(NetworkAddition::isLocalHostIPAddress(nullptr));
}

TEST(NetworkAddition, AddressFromRawData)
{
    struct Case
    {
        unsigned char bytes[8];
        std::size_t length;
        const char* text;
    };
    const Case cases[] = {
        {{16, 2, 0, 80, 192, 168, 1, 5}, 8, "192.168.1.5"},
        {{16, 30, 0, 0, 255, 255, 255, 255}, 8, "255.255.255.255"}, // family not examined
        {{0, 0, 0, 0, 0, 0, 0, 0}, 8, "0.0.0.0"},
        {{16, 2, 0, 80, 192, 168, 1, 5}, 7, "<nil>"},
        {{0}, 0, "<nil>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(T(NetworkAddition::getIPAddressFromRawData(c.bytes, c.length)), c.text);
    }
    // This system's own socket address keeps the address at the same place.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(445);
    ASSERT_EQ(inet_pton(AF_INET, "172.16.254.3", &address.sin_addr), 1);
    EXPECT_EQ(T(NetworkAddition::getIPAddressFromRawData(&address, sizeof(address))), "172.16.254.3");
    EXPECT_EQ(T(NetworkAddition::getIPAddressFromRawData(nullptr, 8)), "<nil>");
}

TEST(NetworkAddition, ToolPath)
{
    EXPECT_EQ(NetworkAddition::toolPath("smbtree"), "/usr/bin/smbtree");
    NetworkAddition::setToolFolder("/opt/tools/");
    EXPECT_EQ(NetworkAddition::toolPath("nmblookup"), "/opt/tools/nmblookup");
    NetworkAddition::setToolFolder(CStringA());
    EXPECT_EQ(NetworkAddition::toolPath("nmblookup"), "/usr/bin/nmblookup");
}

// The installed tools, against whatever network this machine is on.
TEST(NetworkAddition, RealTools)
{
    KV_REQUIRE_PEER(smbtree, "smbtree");
    KV_REQUIRE_PEER(nmblookup, "nmblookup");
    Str output;
    const bool ok = NetworkAddition::getRawSMBNetworkInfo(output);
    ASSERT_TRUE(output);
    if (!ok) {
        EXPECT_GT(output->Length(), 0u) << "a failing browse says why";
    }

    // An option-like name is looked up as a name: the real tool then fails
    // to find it rather than taking it as an option.
    Str address = S("unchanged");
    EXPECT_FALSE(NetworkAddition::getIPAddressByHostName(S("--kv-no-such-host"), address));
    EXPECT_EQ(T(address), "unchanged");
}

} // namespace
