#pragma once
// Network operations of the workspace: the raw picture of the Windows (SMB)
// network as the SMB browsing tool prints it, a host's IPv4 address from the
// NetBIOS name-lookup tool, whether an address is one of this machine's, and
// the dotted text of a raw IPv4 socket address.
//
// The tools are Samba's "smbtree" and "nmblookup" from the system's packages.
// They run from an argument vector (never a shell); a name that came from the
// network is passed after "--", so it can never be read as an option. Their
// output is bounded: a tool that writes more than the limit, or that runs
// longer than its time limit, counts as failed.

#include <chrono>
#include <cstddef>
#include <vector>

#include "strings/PlatformString.h"
#include "zot-string.h"

/** Class methods only; there is nothing to construct. */
class NetworkAddition
{
public:
    using Str = platform::PlatformStringRef;

    NetworkAddition() = delete;

    static constexpr const char* smbtreeToolName = "smbtree";
    static constexpr const char* nmblookupToolName = "nmblookup";

    /** Most bytes of output kept from each tool. */
    static constexpr std::size_t kMaxSmbtreeOutput = 4u << 20;
    static constexpr std::size_t kMaxNmblookupOutput = 64u << 10;
    /** A browse of a large network is slow; a name lookup is quick. */
    static constexpr std::chrono::seconds kSmbtreeTimeLimit{600};
    static constexpr std::chrono::seconds kNmblookupTimeLimit{60};

    /**
     * Runs "smbtree -N" (no password is asked for) and hands back its
     * standard output decoded as UTF-8 (an invalid sequence or a zero byte
     * becomes U+FFFD). Output beyond the limit is dropped back to the last
     * whole line.
     * @return true when the tool ended with status 0 within its limits;
     *         output is set in every case (empty when the tool could not be
     *         started)
     */
    static bool getRawSMBNetworkInfo(Str& output);

    /**
     * Runs "nmblookup -- <hostName>" and takes the first line of its output
     * that begins with a dotted IPv4 address (see addressFromNmblookupOutput).
     * @return false, address unchanged, for an empty name, a tool that could
     *         not be started, ended with a non-zero status or beyond its
     *         limits, or output without such a line
     */
    static bool getIPAddressByHostName(const Str& hostName, Str& address);

    /**
     * The address of the name-lookup tool's output: the output split at line
     * feeds (fewer than two pieces give none), the pieces but the last
     * examined in order, the first one that begins with a dotted IPv4
     * address taken, in canonical dotted form.
     */
    static bool addressFromNmblookupOutput(const CStringW& output, CStringW& address);

    /** Whether the text equals, character for character, one of this
     *  machine's IPv4 or IPv6 address texts (localHostAddresses). */
    static bool isLocalHostIPAddress(const Str& address);

    /** The numeric texts of the addresses of this machine's network
     *  interfaces (IPv6 link-local ones with "%" and the interface). */
    static std::vector<CStringW> localHostAddresses();

    /**
     * The four address bytes (offsets 4 to 7) of an IPv4 socket address in
     * the BSD layout (length, family, port, address), as "%d.%d.%d.%d". The
     * family byte is not examined. Null for data shorter than 8 bytes.
     */
    static Str getIPAddressFromRawData(const void* data, std::size_t length);

    /** The file of the tool: "/usr/bin/<name>", or in the folder given to
     *  setToolFolder. */
    static CStringA toolPath(const char* name);
    /** Takes the tools from another folder (tests); empty restores
     *  "/usr/bin". */
    static void setToolFolder(const CStringA& folder);
};
