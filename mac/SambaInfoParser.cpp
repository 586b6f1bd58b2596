#include "SambaInfoParser.h"

#include <string>

#include "MacStringUtil.h"
#include "NetworkAddition.h"
#include "XWAddition.h"

namespace {

const char* const kSmbNetworkName = "Windows computers";

bool StartsWith(const CStringW& text, const char16_t* prefix)
{
    const int n = int(std::char_traits<char16_t>::length(prefix));
    return text.GetLength() >= n && std::char_traits<char16_t>::compare(text.GetString(), prefix, n) == 0;
}

bool StartsWith(const CStringW& text, const CStringW& prefix)
{
    return StartsWith(text, prefix.GetString());
}

CStringW TrimWhiteSpace(const CStringW& text)
{
    int first = 0;
    int last = text.GetLength();
    while (first < last && SambaInfoParser::isWhiteSpace(text[first]))
        ++first;
    while (last > first && SambaInfoParser::isWhiteSpace(text[last - 1]))
        --last;
    return text.Mid(first, last - first);
}

bool IsControl(char16_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

bool HasControl(const CStringW& text)
{
    for (int i = 0; i < text.GetLength(); ++i) {
        if (IsControl(text[i]))
            return true;
    }
    return false;
}

/**
 * Host and share names end up in addresses ("smb://host/share") and in mount
 * points, so a name read from the network must be one harmless path
 * component.
 */
bool IsUsableName(const CStringW& name)
{
    if (name.IsEmpty() || name.GetLength() > SambaInfoParser::kMaxNameLength)
        return false;
    if (name == u"." || name == u"..")
        return false;
    for (int i = 0; i < name.GetLength(); ++i) {
        const char16_t c = name[i];
        if (c == u'/' || c == u'\\' || IsControl(c))
            return false;
    }
    return true;
}

platform::PlatformStringRef Text(const char* utf8)
{
    return platform::PlatformString::WithUtf8String(utf8);
}

} // namespace

// ---- GeneralNetworkInfo ----

GeneralNetworkInfo& GeneralNetworkInfo::getInstanse()
{
    static GeneralNetworkInfo instance;
    return instance;
}

void GeneralNetworkInfo::addNetwork(const std::shared_ptr<GeneralNetworkEntity>& network)
{
    if (network)
        m_networks.push_back(network);
}

// ---- SambaInfoParser ----

SambaInfoParser& SambaInfoParser::getInstanse()
{
    static SambaInfoParser instance;
    return instance;
}

SambaInfoParser::SambaInfoParser() : m_smbInfo(std::make_shared<SambaNetworkInfo>(Text(kSmbNetworkName))) {}

bool SambaInfoParser::isWhiteSpace(char16_t c)
{
    // The tab and the space separators (general category Zs).
    return c == u'\t' || c == 0x0020 || c == 0x00A0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

bool SambaInfoParser::testWorkgroup(const CStringW& line)
{
    if (line.IsEmpty() || StartsWith(line, workgroupPrefixParser))
        return false;
    CStringW upper = line;
    upper.MakeUpper();
    return upper == line;
}

bool SambaInfoParser::testHost(const CStringW& line)
{
    return StartsWith(line, hostPrefixParser);
}

bool SambaInfoParser::testShare(const CStringW& line)
{
    return StartsWith(line, sharePrefixParser);
}

bool SambaInfoParser::parse(const platform::PlatformStringRef& text)
{
    m_hasInfo = false;
    m_smbInfo->clear();

    std::vector<CStringW> lines;
    for (const platform::PlatformStringRef& piece : XWAddition::separateByLines(text))
        lines.push_back(toCString(piece));

    std::vector<std::size_t> blockStarts;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (testWorkgroup(lines[i]))
            blockStarts.push_back(i);
    }

    int lookups = 0;
    for (std::size_t b = 0; b < blockStarts.size(); ++b) {
        const std::size_t start = blockStarts[b];
        const std::size_t end = b + 1 < blockStarts.size() ? blockStarts[b + 1] : lines.size();
        const CStringW& name = lines[start];
        // A workgroup line that cannot be a name still ends the block before
        // it, so that its hosts are never counted into another workgroup.
        if (name.GetLength() > kMaxNameLength || HasControl(name))
            continue;
        auto workgroup = std::make_shared<SambaWorkgroup>(toNSString(name));
        for (std::size_t i = start; i < end; ++i) {
            if (testHost(lines[i]))
                ReadHost(lines, i, end, *workgroup, lookups);
        }
        if (!workgroup->getHosts().empty())
            m_smbInfo->addWorkgroup(workgroup);
    }

    GeneralNetworkInfo::getInstanse().addNetwork(m_smbInfo);
    m_hasInfo = true;
    return true;
}

void SambaInfoParser::ReadHost(const std::vector<CStringW>& lines, std::size_t index, std::size_t blockEnd,
                               SambaWorkgroup& workgroup, int& lookups)
{
    const CStringW& line = lines[index];
    if (line.GetLength() > kMaxLineLength)
        return;
    const CStringW rest = line.Mid(3);
    int space = 0;
    while (space < rest.GetLength() && !isWhiteSpace(rest[space]))
        ++space;
    const CStringW name = rest.Left(space);
    if (!IsUsableName(name) || lookups >= kMaxHostLookups)
        return;

    auto host = std::make_shared<SambaHost>(toNSString(name));
    if (space < rest.GetLength())
        host->setDescription(toNSString(TrimWhiteSpace(rest.Mid(space))));
    ++lookups;
    platform::PlatformStringRef address;
    if (NetworkAddition::getIPAddressByHostName(host->getName(), address))
        host->setIPAddress(address);

    // The host's own share lines: "\\host" followed by the backslash before
    // the share name. Requiring that backslash keeps the shares of a host
    // whose name merely begins with this one ("\\hostile\x") out.
    CStringW prefix(sharePrefixParser);
    prefix += name;
    prefix += u'\\';
    for (std::size_t i = index + 1; i < blockEnd && !testHost(lines[i]); ++i) {
        const CStringW& shareLine = lines[i];
        if (shareLine.GetLength() > kMaxLineLength || !StartsWith(shareLine, prefix))
            continue;
        const CStringW tail = shareLine.Mid(prefix.GetLength());
        const int tab = tail.Find(u'\t');
        // A line without the tab before the description is a share without
        // one.
        const CStringW shareName = TrimWhiteSpace(tab < 0 ? tail : tail.Left(tab));
        if (shareName.IsEmpty() || shareName[shareName.GetLength() - 1] == u'$' || !IsUsableName(shareName))
            continue;
        if (host->getShares().size() >= kMaxSharesPerHost)
            break;
        auto share = std::make_shared<SambaShare>(toNSString(shareName));
        if (tab >= 0)
            share->setDescription(toNSString(TrimWhiteSpace(tail.Mid(tab))));
        host->addShare(share);
    }

    const CStringW hostAddress = toCString(host->getIPAddress());
    if (hostAddress.IsEmpty() || hostAddress == u"0.0.0.0" || NetworkAddition::isLocalHostIPAddress(host->getIPAddress()))
        return;
    workgroup.addHost(host);
    m_hostEntries.push_back(host);
}

void SambaInfoParser::setSmbInfo(const std::shared_ptr<SambaNetworkInfo>& tree)
{
    m_smbInfo = tree ? tree : std::make_shared<SambaNetworkInfo>(Text(kSmbNetworkName));
    m_hostEntries.clear();
    for (const std::shared_ptr<SambaWorkgroup>& workgroup : m_smbInfo->getWorkgroups()) {
        for (const std::shared_ptr<SambaHost>& host : workgroup->getHosts())
            m_hostEntries.push_back(host);
    }
    GeneralNetworkInfo::getInstanse().addNetwork(m_smbInfo);
    m_hasInfo = true;
}

void SambaInfoParser::clear()
{
    m_hasInfo = false;
    m_hostEntries.clear();
}

// ---- AFPDiscoveryService ----

AFPDiscoveryService& AFPDiscoveryService::getInstanse()
{
    static AFPDiscoveryService instance;
    return instance;
}

AFPDiscoveryService::AFPDiscoveryService() : m_networkInfo(std::make_shared<AFPNetworkInfo>(Text(AFPNetworkName))) {}
