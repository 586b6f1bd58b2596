#pragma once
// The discovery services: the registry of the network trees that have been
// built, the reader of the SMB browsing tool's output that builds the SMB
// tree, and the Apple file-server service (which looks for nothing; its tree
// is filled only by whoever sets it).
//
// The services are singletons made on first use; like the trees, they are
// unsynchronised and meant for one thread at a time.

#include <cstddef>
#include <memory>
#include <vector>

#include "GeneralNetworkEntity.h"
#include "strings/PlatformString.h"
#include "zot-string.h"

/** The process-wide list of network roots. */
class GeneralNetworkInfo
{
public:
    static GeneralNetworkInfo& getInstanse();

    /** Appends the root (the same root may be listed more than once); null
     *  is ignored. */
    void addNetwork(const std::shared_ptr<GeneralNetworkEntity>& network);
    const std::vector<std::shared_ptr<GeneralNetworkEntity>>& networks() const { return m_networks; }
    void clear() { m_networks.clear(); }

private:
    std::vector<std::shared_ptr<GeneralNetworkEntity>> m_networks;
};

// Line prefixes of the browsing tool's output.
inline constexpr const char16_t* workgroupPrefixParser = u"\t";
inline constexpr const char16_t* hostPrefixParser = u"\t\\\\";
inline constexpr const char16_t* sharePrefixParser = u"\t\t\\\\";

/**
 * Builds the SMB tree from the output of the browsing tool:
 *
 *   WORKGROUP                      a line without lower-case letters
 *   TAB \\HOST  description        a host; its address from the lookup tool
 *   TAB TAB \\HOST\SHARE  TAB desc a share of that host ("$" shares skipped)
 *
 * A host is kept only when the lookup gives it an address that is neither
 * "0.0.0.0" nor one of this machine's; a workgroup only when it kept a host.
 * Everything else is passed over. Names from the network are checked before
 * use: a host or share name must be a single path component (not empty, ".",
 * "..", no "/" or "\", no control character) and not longer than
 * kMaxNameLength, so it can become part of an address or a mount point.
 */
class SambaInfoParser
{
public:
    /** Longest name of a workgroup, host or share, in UTF-16 units. */
    static constexpr int kMaxNameLength = 255;
    /** Longest line read, in UTF-16 units; longer ones are passed over. */
    static constexpr int kMaxLineLength = 4096;
    /** Most host lookups (one child process each) of one parse. */
    static constexpr int kMaxHostLookups = 512;
    /** Most shares kept of one host. */
    static constexpr std::size_t kMaxSharesPerHost = 1024;

    static SambaInfoParser& getInstanse();

    /** An empty tree named "Windows computers", no information, no hosts.
     *  Public for tests; the program uses the singleton. */
    SambaInfoParser();

    /**
     * Empties the tree and refills it from the text (see above), appends the
     * tree to the registry and sets hasInfo. Never fails: an output without
     * workgroup lines gives an empty tree. The hosts kept are also appended
     * to the flat host list, which a parse does not empty.
     */
    bool parse(const platform::PlatformStringRef& text);

    std::shared_ptr<SambaNetworkInfo> getSmbInfo() const { return m_smbInfo; }
    /**
     * Makes tree the parser's tree (a null tree: a new empty one), replaces
     * the flat host list by the hosts of its workgroups in tree order,
     * appends it to the registry and sets hasInfo.
     */
    void setSmbInfo(const std::shared_ptr<SambaNetworkInfo>& tree);
    bool isHasInfo() const { return m_hasInfo; }
    /** Resets hasInfo and empties the flat host list; the tree stays. */
    void clear();
    const std::vector<std::shared_ptr<SambaHost>>& hosts() const { return m_hostEntries; }

    /** A tab or a Unicode space separator: what separates a host name from
     *  its description and is trimmed around descriptions and share names. */
    static bool isWhiteSpace(char16_t c);
    /** Not empty, does not begin with a tab, and has no lower-case letter. */
    static bool testWorkgroup(const CStringW& line);
    static bool testHost(const CStringW& line);
    static bool testShare(const CStringW& line);

private:
    /** Reads the host line at index and the share lines after it, up to
     *  blockEnd; keeps the host when it qualifies. */
    void ReadHost(const std::vector<CStringW>& lines, std::size_t index, std::size_t blockEnd,
                  SambaWorkgroup& workgroup, int& lookups);

    std::shared_ptr<SambaNetworkInfo> m_smbInfo;
    bool m_hasInfo = false;
    std::vector<std::shared_ptr<SambaHost>> m_hostEntries;
};

/** The Apple file-server service: it looks for no server. */
class AFPDiscoveryService
{
public:
    static AFPDiscoveryService& getInstanse();

    /** An empty tree named AFPNetworkName. */
    AFPDiscoveryService();

    /** Does nothing; the tree is left as it is. */
    void search() {}
    /** Whether the tree holds at least one host. */
    bool isHasInfo() const { return m_networkInfo && !m_networkInfo->getHosts().empty(); }
    /** Removes every host of the tree. */
    void clear()
    {
        if (m_networkInfo)
            m_networkInfo->clear();
    }
    std::shared_ptr<AFPNetworkInfo> networkInfo() const { return m_networkInfo; }
    void setNetworkInfo(const std::shared_ptr<AFPNetworkInfo>& tree) { m_networkInfo = tree; }

private:
    std::shared_ptr<AFPNetworkInfo> m_networkInfo;
};
