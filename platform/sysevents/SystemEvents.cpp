#include "sysevents/SystemEvents.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "paths/UserFolders.h"

namespace platform {

namespace {

constexpr const char kLoginItemsHeader[] = "kelvanor-login-items 1";
constexpr const char kLoginItemsName[] = "login-items";
constexpr std::size_t kMaxStoredFile = 1 << 20;   // bytes of either file we read
constexpr std::size_t kMaxLoginItems = 4096;
constexpr OSStatus kStatusIOErr = -36;

std::mutex& ServiceLock()
{
    static std::mutex lock;
    return lock;
}

std::string SystemText(int errorNumber)
{
    return std::strerror(errorNumber);
}

// Reads a whole file of at most kMaxStoredFile bytes; a missing file reads
// as empty with missing set.
bool ReadSmallFile(const std::string& path, std::string& content, bool& missing, std::string& error)
{
    content.clear();
    missing = false;
    // Non-blocking, so that a pipe in the file's place is refused instead of
    // waiting for a writer for ever; only a regular file is read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT) {
            missing = true;
            return true;
        }
        error = "cannot open " + path + ": " + SystemText(errno);
        return false;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = "not a regular file: " + path;
        ::close(fd);
        return false;
    }
    if (std::uint64_t(st.st_size) > kMaxStoredFile) {
        error = "file too large: " + path;
        ::close(fd);
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = "cannot read " + path + ": " + SystemText(errno);
            ::close(fd);
            return false;
        }
        if (n == 0)
            break;
        if (content.size() + std::size_t(n) > kMaxStoredFile) {
            error = "file too large: " + path;
            ::close(fd);
            return false;
        }
        content.append(buffer, std::size_t(n));
    }
    ::close(fd);
    return true;
}

// Replaces path with content through a temporary file in the same folder,
// flushed before the rename, so a reader sees the old file or the new one.
// This layer lies below the portable library and cannot use its helper.
bool WriteFileAtomically(const std::string& path, const std::string& content, mode_t mode, std::string& error)
{
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    if (!MakeFolders(folder, error))
        return false;
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        error = "cannot create temporary file beside " + path + ": " + SystemText(errno);
        return false;
    }
    bool ok = ::fchmod(fd, mode) == 0;
    std::size_t done = 0;
    while (ok && done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        done += std::size_t(n);
    }
    if (ok)
        ok = ::fsync(fd) == 0;
    const int savedErrno = errno;
    if (::close(fd) != 0 && ok)
        ok = false;
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0)
        ok = false;
    if (!ok) {
        error = "cannot write " + path + ": " + SystemText(errno ? errno : savedErrno);
        ::unlink(temp.c_str());
        return false;
    }
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

std::string EscapeLine(const std::string& text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == '%' || c == 0x7F) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        } else {
            out += ch;
        }
    }
    return out;
}

bool UnescapeLine(const std::string& text, std::string& out)
{
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size())
            return false;
        char* end = nullptr;
        const std::string digits = text.substr(i + 1, 2);
        const long value = std::strtol(digits.c_str(), &end, 16);
        if (end != digits.c_str() + 2 || value == 0)
            return false;
        out += char(value);
        i += 2;
    }
    return true;
}

bool SplitLines(const std::string& content, std::vector<std::string>& lines)
{
    std::size_t pos = 0;
    while (pos < content.size()) {
        std::size_t end = content.find('\n', pos);
        if (end == std::string::npos)
            end = content.size();
        lines.push_back(content.substr(pos, end - pos));
        pos = end + 1;
    }
    return true;
}

// The object specifier of every login item's properties, as the list event
// carries it: property "pALL" of every "logi".
bool IsAllLoginItemProperties(const AEDesc& specifier)
{
    AEDesc want, form, seld, from;
    if (specifier.descriptorType != typeObjectSpecifier || GetKeyDesc(specifier, keyAEDesiredClass, want) ||
        GetKeyDesc(specifier, keyAEKeyForm, form) || GetKeyDesc(specifier, keyAEKeyData, seld) ||
        GetKeyDesc(specifier, keyAEContainer, from))
        return false;
    if (want.data != MakeValueDesc(typeType, cProperty).data ||
        form.data != MakeValueDesc(typeEnumerated, formPropertyID).data || seld.descriptorType != typeType ||
        seld.data != MakeValueDesc(typeType, pAllProperties).data)
        return false;
    AEDesc innerWant, innerForm, innerSeld, innerFrom;
    if (from.descriptorType != typeObjectSpecifier || GetKeyDesc(from, keyAEDesiredClass, innerWant) ||
        GetKeyDesc(from, keyAEKeyForm, innerForm) || GetKeyDesc(from, keyAEKeyData, innerSeld) ||
        GetKeyDesc(from, keyAEContainer, innerFrom))
        return false;
    return innerWant.data == MakeValueDesc(typeType, cLoginItem).data &&
           innerForm.data == MakeValueDesc(typeEnumerated, formAbsolutePosition).data &&
           innerSeld.descriptorType == typeAbsoluteOrdinal &&
           innerSeld.data == MakeValueDesc(typeAbsoluteOrdinal, kAEAll).data && innerFrom.descriptorType == typeNull;
}

} // namespace

SystemEvents& SystemEvents::Instance()
{
    static SystemEvents service;
    return service;
}

OSStatus SystemEvents::FindProcess(ProcessSerialNumber& psn) const
{
    std::lock_guard<std::mutex> guard(ServiceLock());
    if (!m_running)
        return kStatusProcessNotFound;
    psn.highLongOfPSN = 0;
    psn.lowLongOfPSN = m_serial;
    return kStatusNoErr;
}

OSStatus SystemEvents::Launch(ProcessSerialNumber& psn)
{
    std::lock_guard<std::mutex> guard(ServiceLock());
    if (!m_running) {
        m_running = true;
        ++m_launches;
        m_serial += 1;
    }
    psn.highLongOfPSN = 0;
    psn.lowLongOfPSN = m_serial;
    return kStatusNoErr;
}

OSStatus SystemEvents::Send(const AppleEvent& event, AEDesc& reply, long timeoutTicks)
{
    (void)timeoutTicks; // the service answers at once
    reply = AEDesc();
    std::lock_guard<std::mutex> guard(ServiceLock());
    if (m_recording)
        m_sent.push_back(event);
    ProcessSerialNumber psn;
    psn.lowLongOfPSN = m_serial;
    if (!m_running || event.target.descriptorType != typeProcessSerialNumber ||
        event.target.data != MakeValueDesc(typeProcessSerialNumber, psn).data)
        return kStatusProcessNotFound;
    Handle(event, reply);
    return kStatusNoErr;
}

void SystemEvents::Handle(const AppleEvent& event, AEDesc& reply)
{
    reply = MakeRecord();
    OSStatus status = kStatusEventNotHandled;
    if (event.eventClass == kCoreEventClass) {
        if (event.eventID == kAEGetData)
            status = HandleGetData(event, reply);
        else if (event.eventID == kAECreateElement)
            status = HandleCreate(event);
        else if (event.eventID == kAEDelete)
            status = HandleDelete(event);
    }
    if (status != kStatusNoErr)
        PutKeyDesc(reply, keyErrorNumber, MakeValueDesc(typeSInt16, std::int16_t(status)));
}

OSStatus SystemEvents::HandleGetData(const AppleEvent& event, AEDesc& reply)
{
    AEDesc specifier;
    if (GetKeyDesc(event.parameters, keyDirectObject, specifier) != kStatusNoErr || !IsAllLoginItemProperties(specifier))
        return kStatusEventNotHandled;
    std::vector<StoredLoginItem> items;
    std::string error;
    if (!ReadLoginItems(items, error))
        return kStatusIOErr;
    AEDesc list = MakeList();
    for (const StoredLoginItem& item : items) {
        AEDesc record = MakeRecord();
        PutKeyDesc(record, propPath, MakeDesc(typeUTF8Text, item.path.data(), item.path.size()));
        PutKeyDesc(record, propHidden, MakeValueDesc(typeBoolean, std::uint8_t(item.hidden ? 1 : 0)));
        PutListItem(list, record);
    }
    PutKeyDesc(reply, keyDirectObject, list);
    return kStatusNoErr;
}

OSStatus SystemEvents::HandleCreate(const AppleEvent& event)
{
    AEDesc objectClass, properties, location;
    if (GetKeyDesc(event.parameters, keyAEObjectClass, objectClass) ||
        GetKeyDesc(event.parameters, keyAEPropData, properties) ||
        GetKeyDesc(event.parameters, keyAEInsertHere, location))
        return kStatusParamErr;
    if (objectClass.descriptorType != typeType || objectClass.data != MakeValueDesc(typeType, cLoginItem).data)
        return kStatusEventNotHandled;
    AEDesc position;
    if (location.descriptorType != typeInsertionLoc || GetKeyDesc(location, keyAEPosition, position) ||
        position.data != MakeValueDesc(typeEnumerated, kAEEnd).data)
        return kStatusEventNotHandled;

    AEDesc pathDesc, path;
    if (GetKeyDesc(properties, propPath, pathDesc) || CoerceDesc(pathDesc, typeUTF8Text, path))
        return kStatusParamErr;
    if (path.data.empty() || path.data[0] != '/' || path.data.find('\0') != std::string::npos)
        return kStatusParamErr;
    StoredLoginItem item;
    item.path = path.data;
    AEDesc hiddenDesc, hidden;
    if (GetKeyDesc(properties, propHidden, hiddenDesc) == kStatusNoErr) {
        if (CoerceDesc(hiddenDesc, typeBoolean, hidden))
            return kStatusWrongDataType;
        item.hidden = hidden.data[0] != 0;
    }

    std::vector<StoredLoginItem> items;
    std::string error;
    if (!ReadLoginItems(items, error))
        return kStatusIOErr;
    if (items.size() >= kMaxLoginItems)
        return kStatusParamErr;
    items.push_back(item);
    return WriteLoginItems(items, error) ? kStatusNoErr : kStatusIOErr;
}

OSStatus SystemEvents::HandleDelete(const AppleEvent& event)
{
    AEDesc specifier, want, form, seld;
    if (GetKeyDesc(event.parameters, keyDirectObject, specifier) || specifier.descriptorType != typeObjectSpecifier ||
        GetKeyDesc(specifier, keyAEDesiredClass, want) || GetKeyDesc(specifier, keyAEKeyForm, form) ||
        GetKeyDesc(specifier, keyAEKeyData, seld))
        return kStatusEventNotHandled;
    if (want.data != MakeValueDesc(typeType, cLoginItem).data ||
        form.data != MakeValueDesc(typeEnumerated, formAbsolutePosition).data)
        return kStatusEventNotHandled;
    AEDesc position;
    if (CoerceDesc(seld, typeSInt32, position))
        return kStatusWrongDataType;
    std::int32_t index = 0;
    std::memcpy(&index, position.data.data(), sizeof index);

    std::vector<StoredLoginItem> items;
    std::string error;
    if (!ReadLoginItems(items, error))
        return kStatusIOErr;
    if (index < 1 || std::size_t(index) > items.size())
        return kStatusIllegalIndex;
    items.erase(items.begin() + (index - 1));
    return WriteLoginItems(items, error) ? kStatusNoErr : kStatusIOErr;
}

std::string SystemEvents::LoginItemsFile() const
{
    const std::string folder = m_loginItemsFolder.empty() ? UserSettingsFolder() : m_loginItemsFolder;
    return folder + "/" + kLoginItemsName;
}

std::string SystemEvents::FavoritesFile() const
{
    if (!m_favoritesFile.empty())
        return m_favoritesFile;
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const std::string base = config && config[0] == '/' ? std::string(config) : UserHomeFolder() + "/.config";
    return base + "/gtk-3.0/bookmarks";
}

bool SystemEvents::ReadLoginItems(std::vector<StoredLoginItem>& items, std::string& error) const
{
    items.clear();
    const std::string path = LoginItemsFile();
    std::string content;
    bool missing = false;
    if (!ReadSmallFile(path, content, missing, error))
        return false;
    if (missing)
        return true;
    std::vector<std::string> lines;
    SplitLines(content, lines);
    if (lines.empty() || lines[0] != kLoginItemsHeader || content.back() != '\n') {
        error = "damaged login-item list: " + path;
        return false;
    }
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        StoredLoginItem item;
        if (line.size() < 3 || (line[0] != '0' && line[0] != '1') || line[1] != ' ' ||
            !UnescapeLine(line.substr(2), item.path) || item.path[0] != '/' || items.size() >= kMaxLoginItems) {
            error = "damaged login-item list: " + path;
            items.clear();
            return false;
        }
        item.hidden = line[0] == '1';
        items.push_back(item);
    }
    return true;
}

bool SystemEvents::WriteLoginItems(const std::vector<StoredLoginItem>& items, std::string& error) const
{
    std::string content = std::string(kLoginItemsHeader) + "\n";
    for (const StoredLoginItem& item : items)
        content += std::string(item.hidden ? "1 " : "0 ") + EscapeLine(item.path) + "\n";
    return WriteFileAtomically(LoginItemsFile(), content, 0600, error);
}

namespace {

/** The favourite place of one bookmarks line; false for a line that names no file place. */
bool ParseFavoriteLine(std::string line, FavoriteItem& item)
{
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    const std::size_t space = line.find(' ');
    item.url = FileURL::FromText(line.substr(0, space));
    std::string path;
    if (!item.url.Path(path))
        return false;
    if (space != std::string::npos && space + 1 < line.size()) {
        item.name = line.substr(space + 1);
    } else {
        // Without a label the file managers show the item's own name.
        const std::size_t slash = path.rfind('/');
        item.name = path == "/" ? path : path.substr(slash + 1);
    }
    return true;
}

} // namespace

bool SystemEvents::ReadFavorites(std::vector<FavoriteItem>& items, std::string& error) const
{
    items.clear();
    std::string content;
    bool missing = false;
    if (!ReadSmallFile(FavoritesFile(), content, missing, error))
        return false;
    std::vector<std::string> lines;
    SplitLines(content, lines);
    for (const std::string& line : lines) {
        FavoriteItem item;
        if (ParseFavoriteLine(line, item))
            items.push_back(item);
    }
    return true;
}

bool SystemEvents::RemoveFavorites(const std::function<bool(const FavoriteItem&)>& remove, std::size_t& removed,
                                   std::string& error) const
{
    removed = 0;
    std::string file = FavoritesFile();
    // As when appending: a linked bookmarks file is rewritten where it lies.
    char resolved[PATH_MAX];
    struct stat st;
    if (::lstat(file.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && ::realpath(file.c_str(), resolved))
        file = resolved;
    std::string content;
    bool missing = false;
    if (!ReadSmallFile(file, content, missing, error))
        return false;
    std::vector<std::string> lines;
    SplitLines(content, lines);
    std::string kept;
    for (const std::string& line : lines) {
        FavoriteItem item;
        if (ParseFavoriteLine(line, item) && remove(item)) {
            ++removed;
            continue;
        }
        kept += line + "\n";
    }
    if (removed == 0)
        return true;
    const mode_t mode = ::stat(file.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
    return WriteFileAtomically(file, kept, mode, error);
}

bool SystemEvents::AppendFavorite(const FavoriteItem& item, std::string& error) const
{
    std::string file = FavoritesFile();
    // A bookmarks file that links elsewhere (a shared dotfile) is rewritten
    // where it really lies, so the link stays.
    char resolved[PATH_MAX];
    struct stat st;
    if (::lstat(file.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && ::realpath(file.c_str(), resolved))
        file = resolved;
    std::string content;
    bool missing = false;
    if (!ReadSmallFile(file, content, missing, error))
        return false;
    if (!content.empty() && content.back() != '\n')
        content += '\n';
    std::string name = item.name;
    for (char& c : name) {
        if (c == '\n' || c == '\r')
            c = ' ';
    }
    // The desktop writes folders without the final "/".
    std::string url = item.url.Text();
    while (url.size() > sizeof "file:///" - 1 && url.back() == '/')
        url.pop_back();
    content += url;
    if (!name.empty())
        content += " " + name;
    content += '\n';
    struct stat target;
    const mode_t mode = !missing && ::stat(file.c_str(), &target) == 0 ? (target.st_mode & 07777) : 0644;
    return WriteFileAtomically(file, content, mode, error);
}

bool SystemEvents::RunLaunchAgentLoader(const std::vector<std::string>& argv, std::string& error)
{
    LoaderForTest loader;
    {
        std::lock_guard<std::mutex> guard(ServiceLock());
        if (m_recording)
            m_loaderCalls.push_back(argv);
        loader = m_loader;
    }
    if (loader)
        return loader(argv, error);
    error = kLaunchAgentLoaderMissing;
    return false;
}

void SystemEvents::SetLoginItemsFolderForTest(const std::string& folder)
{
    std::lock_guard<std::mutex> guard(ServiceLock());
    m_loginItemsFolder = folder;
}

void SystemEvents::SetFavoritesFileForTest(const std::string& file)
{
    std::lock_guard<std::mutex> guard(ServiceLock());
    m_favoritesFile = file;
}

} // namespace platform
