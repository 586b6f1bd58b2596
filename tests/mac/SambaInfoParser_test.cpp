#include "SambaInfoParser.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "NetworkAddition.h"
#include "support/Peer.h"
#include "support/ScratchDir.h"
#include "support/ZotPrint.h"
#include "zot-utf.h"

namespace {

using Str = platform::PlatformStringRef;

Str S(const std::string& text)
{
    return std::make_shared<const platform::PlatformString>(text);
}

std::string T(const Str& s)
{
    return s ? s->Utf8String() : "<nil>";
}

std::string Quoted(const Str& s)
{
    return s ? "\"" + T(s) + "\"" : "<nil>";
}

std::string Fixture(const std::string& name)
{
    std::ifstream in(kvtest::DataDir() + "/shares/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// One line per node: workgroups, hosts indented by two, shares by four.
std::string Describe(const SambaNetworkInfo& tree)
{
    std::string out;
    for (const auto& workgroup : tree.getWorkgroups()) {
        out += T(workgroup->getName()) + " " + T(workgroup->getDescription()) + "\n";
        for (const auto& host : workgroup->getHosts()) {
            out += "  " + T(host->getName()) + " " + T(host->getIPAddress()) + " " + Quoted(host->getDescription()) +
                   "\n";
            for (const auto& share : host->getShares())
                out += "    " + T(share->getName()) + " " + Quoted(share->getDescription()) + "\n";
        }
    }
    return out;
}

std::string Names(const std::vector<std::shared_ptr<SambaHost>>& hosts)
{
    std::string out;
    for (const auto& host : hosts)
        out += T(host->getName()) + ",";
    return out;
}

/**
 * A stand-in for the name-lookup tool in a scratch folder: it answers the
 * names listed in "answers" ("NAME ADDRESS" lines) as the real tool does,
 * fails like it for other names, and records the name it was asked for
 * (after a "--" it checks) in calls.log. The registry starts empty.
 */
class SambaInfoParserTest : public kvtest::ScratchDirTest
{
protected:
    void SetUp() override
    {
        ScratchDirTest::SetUp();
        WriteFile("nmblookup", "#!/bin/sh\n"
                               "dir=${0%/*}\n"
                               "[ \"$#\" = 2 ] && [ \"$1\" = \"--\" ] || exit 9\n"
                               "printf '%s\\n' \"$2\" >> \"$dir/calls.log\"\n"
                               "[ -f \"$dir/answers\" ] || : > \"$dir/answers\"\n"
                               "while read -r name address; do\n"
                               "  if [ \"$name\" = \"$2\" ]; then\n"
                               "    printf 'querying %s on 192.168.1.255\\n%s %s<00>\\n' \"$2\" \"$address\" \"$2\"; exit 0\n"
                               "  fi\n"
                               "done < \"$dir/answers\"\n"
                               "printf 'name_query failed to find name %s\\n' \"$2\"; exit 1\n");
        ASSERT_EQ(::chmod(Path("nmblookup").c_str(), 0755), 0);
        NetworkAddition::setToolFolder(Path("").c_str());
        GeneralNetworkInfo::getInstanse().clear();
    }
    void TearDown() override
    {
        NetworkAddition::setToolFolder(CStringA());
        GeneralNetworkInfo::getInstanse().clear();
        ScratchDirTest::TearDown();
    }
    std::string Calls() const { return ReadFile("calls.log"); }
    std::size_t Registered(const std::shared_ptr<SambaNetworkInfo>& tree) const
    {
        std::size_t n = 0;
        for (const auto& network : GeneralNetworkInfo::getInstanse().networks())
            n += network == tree;
        return n;
    }
};

TEST_F(SambaInfoParserTest, BuildsTheTreeFromABrowseList)
{
    WriteFile("answers", "FILESRV 192.168.1.10\nPRINTSRV 192.168.001.020\nNAS 192.168.1.30\nZERO 0.0.0.0\n"
                         "SELF 127.0.0.1\nOFFICE1 10.0.0.5\n");
    SambaInfoParser parser;
    EXPECT_FALSE(parser.isHasInfo());
    EXPECT_EQ(T(parser.getSmbInfo()->getName()), "Windows computers");
    ASSERT_TRUE(parser.parse(S(Fixture("smbtree-sample.txt"))));

    // GHOST is not found, ZERO has no usable address, SELF is this machine:
    // none is kept, and EMPTYGROUP, left without hosts, is dropped. A share
    // line of another host and the "$" shares are passed over; PRINTSRV,
    // directly followed by a host line, has no shares.
    EXPECT_EQ(Describe(*parser.getSmbInfo()), "WORKGROUP <WORKGROUP>\n"
                                              "  FILESRV 192.168.1.10 \"File server (Samba 4.17)\"\n"
                                              "    public \"Public files\"\n"
                                              "  PRINTSRV 192.168.1.20 <nil>\n"
                                              "  NAS 192.168.1.30 \"Network\u00a0storage\"\n"
                                              "    media \"Films and music\"\n"
                                              "    backup <nil>\n"
                                              "2024-01 <WORKGROUP>\n"
                                              "  OFFICE1 10.0.0.5 \"Office\"\n"
                                              "    docs \"Documents\"\n");
    EXPECT_EQ(Calls(), "FILESRV\nPRINTSRV\nNAS\nGHOST\nZERO\nSELF\nGHOST2\nOFFICE1\n");
    EXPECT_EQ(Names(parser.hosts()), "FILESRV,PRINTSRV,NAS,OFFICE1,");
    EXPECT_TRUE(parser.isHasInfo());
    EXPECT_EQ(Registered(parser.getSmbInfo()), 1u);
    const auto& server = parser.getSmbInfo()->getWorkgroups()[0]->getHosts()[0];
    EXPECT_EQ(server->getShares()[0]->getParent(), server);
    EXPECT_EQ(server->getParent(), nullptr);
}

TEST_F(SambaInfoParserTest, RefusesHostileNames)
{
    WriteFile("answers", "QUOTE\"D'HOST 192.168.5.1\n-d10 192.168.5.5\n..  192.168.5.6\nINVISIBLE 192.168.5.7\n");
    SambaInfoParser parser;
    ASSERT_TRUE(parser.parse(S(Fixture("smbtree-hostile.txt"))));
    // Quotes are only characters. Names that are no single path component,
    // hold a control character or are too long are passed over, and so is a
    // line too long to read; the names that came from the network reach the
    // lookup tool only after "--". The workgroup whose name holds a control
    // character still ends the block before it; its host is not looked up.
    EXPECT_EQ(Describe(*parser.getSmbInfo()), "WORK\"GROUP'S <WORKGROUP>\n"
                                              "  QUOTE\"D'HOST 192.168.5.1 \"Host with \"quotes\"\"\n"
                                              "    it's \"ok\" \"Quoted share\"\n"
                                              "  -d10 192.168.5.5 \"Option-like host\"\n");
    EXPECT_EQ(Calls(), "QUOTE\"D'HOST\n-d10\n");
}

TEST_F(SambaInfoParserTest, BoundsNamesSharesAndLookups)
{
    WriteFile("answers", "H 10.0.0.1\n");
    std::string text = "WG\n\t\\\\H\n";
    text += "\t\t\\\\H\\" + std::string(SambaInfoParser::kMaxNameLength, 'a') + "\tlongest\n";
    text += "\t\t\\\\H\\" + std::string(SambaInfoParser::kMaxNameLength + 1, 'b') + "\ttoo long\n";
    for (std::size_t i = 0; i < SambaInfoParser::kMaxSharesPerHost + 10; ++i)
        text += "\t\t\\\\H\\s" + std::to_string(i) + "\n";
    SambaInfoParser parser;
    parser.parse(S(text));
    ASSERT_EQ(parser.hosts().size(), 1u);
    const auto& shares = parser.hosts()[0]->getShares();
    ASSERT_EQ(shares.size(), SambaInfoParser::kMaxSharesPerHost);
    EXPECT_EQ(T(shares[0]->getName()), std::string(SambaInfoParser::kMaxNameLength, 'a'));
    EXPECT_EQ(T(shares[1]->getName()), "s0");

    // Every host line costs a child process: a flood of them is cut off.
    std::string flood = "WG\n";
    for (int i = 0; i < SambaInfoParser::kMaxHostLookups + 20; ++i)
        flood += "\t\\\\H" + std::to_string(i) + "\n";
    ASSERT_EQ(::unlink(Path("calls.log").c_str()), 0);
    parser.parse(S(flood));
    const std::string calls = Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), '\n'), SambaInfoParser::kMaxHostLookups);
}

TEST_F(SambaInfoParserTest, ParsesAgainClearsAndTakesATree)
{
    WriteFile("answers", "A1 10.0.0.1\nA2 10.0.0.2\nB1 10.0.0.3\n");
    SambaInfoParser parser;
    const auto tree = parser.getSmbInfo();
    parser.parse(S("WG\n\t\\\\A1\n\t\\\\A2\n"));
    parser.parse(S("WG\n\t\\\\B1\n"));
    EXPECT_EQ(parser.getSmbInfo(), tree) << "one tree, refilled in place";
    EXPECT_EQ(Describe(*tree), "WG <WORKGROUP>\n  B1 10.0.0.3 <nil>\n");
    EXPECT_EQ(Names(parser.hosts()), "A1,A2,B1,");
    EXPECT_EQ(Registered(tree), 2u);

    // Text without a workgroup line gives an empty tree, registered again.
    EXPECT_TRUE(parser.parse(S(Fixture("smbtree-no-netbios.txt"))));
    EXPECT_TRUE(tree->getWorkgroups().empty());
    EXPECT_TRUE(parser.isHasInfo());
    EXPECT_EQ(Registered(tree), 3u);
    EXPECT_TRUE(parser.parse(nullptr));
    EXPECT_EQ(Registered(tree), 4u);

    parser.clear();
    EXPECT_FALSE(parser.isHasInfo());
    EXPECT_TRUE(parser.hosts().empty());
    EXPECT_EQ(parser.getSmbInfo(), tree);

    // A tree of its own: the flat list follows it in tree order.
    auto other = std::make_shared<SambaNetworkInfo>(S("stored"));
    for (const char* group : {"G1", "G2"}) {
        auto workgroup = std::make_shared<SambaWorkgroup>(S(group));
        for (const char* host : {"x", "y"})
            workgroup->addHost(std::make_shared<SambaHost>(S(std::string(group) + host)));
        other->addWorkgroup(workgroup);
    }
    parser.setSmbInfo(other);
    EXPECT_EQ(parser.getSmbInfo(), other);
    EXPECT_EQ(Names(parser.hosts()), "G1x,G1y,G2x,G2y,");
    EXPECT_TRUE(parser.isHasInfo());
    EXPECT_EQ(Registered(other), 1u);

    parser.setSmbInfo(nullptr);
    ASSERT_TRUE(parser.getSmbInfo());
    EXPECT_TRUE(parser.hosts().empty());
    EXPECT_TRUE(parser.parse(S("WG\n\t\\\\A1\n")));
}

// The installed tools against whatever network this machine is on: whatever
// the browse finds, the kept hosts have a usable address.
TEST(SambaInfoParser, ReadsTheRealBrowse)
{
    KV_REQUIRE_PEER(smbtree, "smbtree");
    KV_REQUIRE_PEER(nmblookup, "nmblookup");
    Str output;
    NetworkAddition::getRawSMBNetworkInfo(output);
    SambaInfoParser parser;
    EXPECT_TRUE(parser.parse(output));
    EXPECT_TRUE(parser.isHasInfo());
    for (const auto& host : parser.hosts()) {
        SCOPED_TRACE(T(host->getName()));
        EXPECT_NE(T(host->getIPAddress()), "");
        EXPECT_NE(T(host->getIPAddress()), "0.0.0.0");
    }
    GeneralNetworkInfo::getInstanse().clear();
}

TEST(SambaInfoParser, ClassifiesLines)
{
    struct Case
    {
        const char16_t* line;
        bool workgroup, host, share;
    };
    const Case cases[] = {
        {u"WORKGROUP", true, false, false},
        {u"WORK GROUP ", true, false, false},
        {u"2024-01", true, false, false},
        {u"-----", true, false, false},
        {u"\u00c9QUIPE", true, false, false},
        {u"\u00e9quipe", false, false, false},
        {u"Workgroup", false, false, false},
        {u"", false, false, false},
        {u"\tWORKGROUP", false, false, false},
        {u"\t\\\\HOST", false, true, false},
        {u"\t\\\\host  comment", false, true, false},
        {u"\t\t\\\\HOST\\share", false, false, true},
        {u"\t\\HOST", false, false, false},
        {u"\\\\HOST", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QvUnicodeToUtf8(c.line).GetString());
        EXPECT_EQ(SambaInfoParser::testWorkgroup(c.line), c.workgroup);
        EXPECT_EQ(SambaInfoParser::testHost(c.line), c.host);
        EXPECT_EQ(SambaInfoParser::testShare(c.line), c.share);
    }
}

// White space is the tab and Unicode's space separators, as python3 knows them.
TEST(SambaInfoParser, WhiteSpaceMatchesUnicode)
{
    std::string expected;
    ASSERT_EQ(kvtest::RunPython("import unicodedata\n"
                                "print(' '.join('%04X' % c for c in range(0x10000)\n"
                                "      if c == 9 or unicodedata.category(chr(c)) == 'Zs'))\n",
                                "", expected),
              0);
    std::string ours;
    for (unsigned c = 0; c < 0x10000; ++c) {
        if (SambaInfoParser::isWhiteSpace(char16_t(c))) {
            char hex[8];
            std::snprintf(hex, sizeof(hex), "%s%04X", ours.empty() ? "" : " ", c);
            ours += hex;
        }
    }
    EXPECT_EQ(ours + "\n", expected);
}

TEST(SambaInfoParser, RegistryAndAppleService)
{
    GeneralNetworkInfo& registry = GeneralNetworkInfo::getInstanse();
    EXPECT_EQ(&registry, &GeneralNetworkInfo::getInstanse());
    registry.clear();
    auto network = std::make_shared<AFPNetworkInfo>(S("n"));
    registry.addNetwork(network);
    registry.addNetwork(network);
    registry.addNetwork(nullptr);
    EXPECT_EQ(registry.networks().size(), 2u);
    registry.clear();
    EXPECT_TRUE(registry.networks().empty());

    EXPECT_EQ(&SambaInfoParser::getInstanse(), &SambaInfoParser::getInstanse());
    AFPDiscoveryService& service = AFPDiscoveryService::getInstanse();
    EXPECT_EQ(&service, &AFPDiscoveryService::getInstanse());
    const auto original = service.networkInfo();
    EXPECT_EQ(T(original->getName()), "Apple computers");

    auto tree = std::make_shared<AFPNetworkInfo>(S(AFPNetworkName));
    service.setNetworkInfo(tree);
    service.search();
    EXPECT_FALSE(service.isHasInfo());
    tree->addHost(std::make_shared<AFPHost>(S("mac")));
    service.search();
    EXPECT_TRUE(service.isHasInfo());
    EXPECT_EQ(service.networkInfo()->getHosts().size(), 1u) << "search leaves the tree alone";
    service.clear();
    EXPECT_FALSE(service.isHasInfo());
    EXPECT_EQ(service.networkInfo(), tree);
    service.setNetworkInfo(nullptr);
    EXPECT_FALSE(service.isHasInfo());
    service.clear();
    service.setNetworkInfo(original);
}

} // namespace
