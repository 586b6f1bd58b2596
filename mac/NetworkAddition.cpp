#include "NetworkAddition.h"

#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>
#include <string>

#include "MacStringUtil.h"
#include "process/Spawn.h"
#include "zot-socket.h"
#include "zot-utf.h"

namespace {

CStringA& ToolFolder()
{
    static CStringA folder("/usr/bin");
    return folder;
}

/**
 * The tool's output as text. A zero byte would end the text early and hide
 * every line after it, so it becomes U+FFFD like any invalid sequence. When
 * the output was cut at the limit, the unfinished last line is dropped too:
 * half a line must not pass for a whole one.
 */
CStringW DecodeToolOutput(std::string bytes, bool truncated)
{
    if (truncated) {
        const std::size_t lastLineFeed = bytes.rfind('\n');
        bytes.resize(lastLineFeed == std::string::npos ? 0 : lastLineFeed + 1);
    }
    std::string clean;
    clean.reserve(bytes.size());
    for (char c : bytes) {
        if (c == '\0')
            clean += "\xEF\xBF\xBD";
        else
            clean += c;
    }
    return QvUtf8ToUnicode(CStringA(clean.c_str(), int(clean.size())));
}

/** Runs a tool; true when it ran to its end within the limits and exited
 *  with status 0. text receives what it wrote in every case. */
bool RunTool(const char* name, const std::vector<std::string>& arguments, std::size_t maxOutput,
             std::chrono::milliseconds timeLimit, CStringW& text)
{
    platform::SpawnOptions options;
    options.argv.push_back(NetworkAddition::toolPath(name).GetString());
    options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
    options.stderrMode = platform::StreamMode::Inherit;
    platform::CaptureResult result;
    std::string error;
    if (!platform::RunAndCapture(options, std::string(), maxOutput, timeLimit, result, error)) {
        text.Empty();
        return false;
    }
    text = DecodeToolOutput(std::move(result.output), result.truncated);
    return result.status.Succeeded() && !result.status.timedOut && !result.truncated;
}

} // namespace

CStringA NetworkAddition::toolPath(const char* name)
{
    CStringA path = ToolFolder();
    if (path.IsEmpty() || path[path.GetLength() - 1] != '/')
        path += '/';
    path += name;
    return path;
}

void NetworkAddition::setToolFolder(const CStringA& folder)
{
    ToolFolder() = folder.IsEmpty() ? CStringA("/usr/bin") : folder;
}

bool NetworkAddition::getRawSMBNetworkInfo(Str& output)
{
    CStringW text;
    const bool ok = RunTool(smbtreeToolName, {"-N"}, kMaxSmbtreeOutput, kSmbtreeTimeLimit, text);
    output = toNSString(text);
    return ok;
}

bool NetworkAddition::getIPAddressByHostName(const Str& hostName, Str& address)
{
    if (!hostName || hostName->Length() == 0)
        return false;
    // A zero byte would cut the name the tool sees short.
    const std::string name(hostName->Utf8String());
    if (name.size() != hostName->Length())
        return false;
    CStringW text;
    if (!RunTool(nmblookupToolName, {"--", name}, kMaxNmblookupOutput, kNmblookupTimeLimit, text))
        return false;
    CStringW found;
    if (!addressFromNmblookupOutput(text, found))
        return false;
    address = toNSString(found);
    return true;
}

bool NetworkAddition::addressFromNmblookupOutput(const CStringW& output, CStringW& address)
{
    std::vector<CStringW> pieces;
    int start = 0;
    for (;;) {
        const int end = output.Find(u'\n', start);
        if (end < 0) {
            pieces.push_back(output.Mid(start));
            break;
        }
        pieces.push_back(output.Mid(start, end - start));
        start = end + 1;
    }
    if (pieces.size() < 2)
        return false;
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
        CStringW canonical;
        if (isIpAddress(pieces[i]) && getRealStringIpAddress(pieces[i], canonical)) {
            address = canonical;
            return true;
        }
    }
    return false;
}

std::vector<CStringW> NetworkAddition::localHostAddresses()
{
    std::vector<CStringW> addresses;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return addresses;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr)
            continue;
        const int family = entry->ifa_addr->sa_family;
        if (family != AF_INET && family != AF_INET6)
            continue;
        const socklen_t size = family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
        char host[NI_MAXHOST];
        if (getnameinfo(entry->ifa_addr, size, host, sizeof(host), nullptr, 0, NI_NUMERICHOST) == 0)
            addresses.push_back(QvUtf8ToUnicode(host));
    }
    freeifaddrs(list);
    return addresses;
}

bool NetworkAddition::isLocalHostIPAddress(const Str& address)
{
    if (!address)
        return false;
    const CStringW text = toCString(address);
    for (const CStringW& local : localHostAddresses()) {
        if (local == text)
            return true;
    }
    return false;
}

NetworkAddition::Str NetworkAddition::getIPAddressFromRawData(const void* data, std::size_t length)
{
    if (!data || length < 8)
        return nullptr;
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    char text[16];
    std::snprintf(text, sizeof(text), "%d.%d.%d.%d", bytes[4], bytes[5], bytes[6], bytes[7]);
    return platform::PlatformString::WithUtf8String(text);
}
