#include "keychain/Keychain.h"

#include <linux/keyctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <random>
#include <utility>

namespace platform {

namespace {

// Permission bits of a key (not exported by the kernel's uapi headers).
constexpr unsigned kPosAll = 0x3f000000;
constexpr unsigned kUsrView = 0x00010000;
constexpr unsigned kUsrRead = 0x00020000;
constexpr unsigned kUsrWrite = 0x00040000;
constexpr unsigned kUsrSearch = 0x00080000;
constexpr unsigned kUsrSetattr = 0x00200000;
// The user keyring is reached by possession only when a session keyring
// links it, so the owning user needs the same rights; group and others none.
constexpr unsigned kItemPerm = kPosAll | kUsrView | kUsrRead | kUsrWrite | kUsrSearch | kUsrSetattr;

// Limits of the kernel's "user" key type (also: no empty payload), enforced for both stores so that
// an item accepted by one is accepted by the other.
constexpr std::size_t kMaxDescription = 4095;
constexpr std::size_t kMaxSecret = 32767;

const char kGenericPrefix[] = "kelvanor:gen:";
const char kInternetPrefix[] = "kelvanor:inet:";

void Wipe(std::string& text)
{
    if (!text.empty())
        explicit_bzero(text.data(), text.size());
    text.clear();
}

void Wipe(std::vector<char>& buffer)
{
    if (!buffer.empty())
        explicit_bzero(buffer.data(), buffer.size());
    buffer.clear();
}

void Escape(const std::string& field, std::string& out)
{
    for (char c : field) {
        if (c == '\\' || c == ':') {
            out += '\\';
            out += c;
        } else if (c == '\0') {
            // Descriptions are C strings to the kernel.
            out += "\\0";
        } else {
            out += c;
        }
    }
}

/** Splits an escaped description tail into its fields. */
std::vector<std::string> SplitFields(const std::string& text)
{
    std::vector<std::string> fields(1);
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\\' && i + 1 < text.size()) {
            char next = text[++i];
            fields.back() += next == '0' ? '\0' : next;
        } else if (c == ':') {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

// ---- kernel user keyring ------------------------------------------------

long KeyCtl(int operation, unsigned long a2, unsigned long a3 = 0, unsigned long a4 = 0, unsigned long a5 = 0)
{
    return syscall(SYS_keyctl, operation, a2, a3, a4, a5);
}

/** @return the key's serial, or -1 with errno (ENOENT when none) */
long KernelSearch(const std::string& description)
{
    long id = KeyCtl(KEYCTL_SEARCH, static_cast<unsigned long>(KEY_SPEC_USER_KEYRING),
                     reinterpret_cast<unsigned long>("user"), reinterpret_cast<unsigned long>(description.c_str()), 0);
    // A key that was just invalidated, revoked or has expired can still be
    // found for a moment before the kernel collects it: it is gone all the same.
    if (id < 0 && (errno == ENOKEY || errno == EKEYREVOKED || errno == EKEYEXPIRED))
        errno = ENOENT;
    return id;
}

/** Reads a key's payload whole; the buffer is wiped on every path. */
bool KernelRead(long id, std::vector<char>& payload, int& errorNumber)
{
    payload.assign(256, '\0');
    for (;;) {
        long size = KeyCtl(KEYCTL_READ, static_cast<unsigned long>(id), reinterpret_cast<unsigned long>(payload.data()),
                           payload.size());
        if (size < 0) {
            errorNumber = (errno == EKEYREVOKED || errno == EKEYEXPIRED || errno == ENOKEY) ? ENOENT : errno;
            Wipe(payload);
            return false;
        }
        if (static_cast<std::size_t>(size) <= payload.size()) {
            payload.resize(static_cast<std::size_t>(size));
            return true;
        }
        // The payload grew past the buffer (or was larger from the start).
        Wipe(payload);
        payload.assign(static_cast<std::size_t>(size), '\0');
    }
}

bool KernelRemove(long id, int& errorNumber)
{
    if (KeyCtl(KEYCTL_INVALIDATE, static_cast<unsigned long>(id)) == 0)
        return true;
    // Kernels before 3.5 cannot invalidate; unlinking drops the last reference.
    if (errno == EOPNOTSUPP || errno == EINVAL) {
        if (KeyCtl(KEYCTL_UNLINK, static_cast<unsigned long>(id), static_cast<unsigned long>(KEY_SPEC_USER_KEYRING)) == 0)
            return true;
    }
    errorNumber = errno;
    return false;
}

bool KernelAdd(const std::string& description, const std::string& secret, int& errorNumber)
{
    if (KernelSearch(description) >= 0) {
        errorNumber = EEXIST;
        return false;
    }
    if (errno != ENOENT) {
        errorNumber = errno;
        return false;
    }
    // add_key would replace an item of the same name; the search above keeps
    // "add" from overwriting.
    long id = syscall(SYS_add_key, "user", description.c_str(), secret.data(), secret.size(),
                      KEY_SPEC_USER_KEYRING);
    if (id < 0) {
        errorNumber = errno;
        return false;
    }
    if (KeyCtl(KEYCTL_SETPERM, static_cast<unsigned long>(id), kItemPerm) != 0) {
        errorNumber = errno;
        int ignored = 0;
        KernelRemove(id, ignored);
        return false;
    }
    return true;
}

bool KernelFind(const std::string& description, std::string& secret, int& errorNumber)
{
    long id = KernelSearch(description);
    if (id < 0) {
        errorNumber = errno;
        return false;
    }
    std::vector<char> payload;
    if (!KernelRead(id, payload, errorNumber))
        return false;
    Wipe(secret);
    secret.assign(payload.begin(), payload.end());
    Wipe(payload);
    return true;
}

bool KernelUpdate(const std::string& description, const std::string& secret, int& errorNumber)
{
    long id = KernelSearch(description);
    if (id < 0) {
        errorNumber = errno;
        return false;
    }
    // KEYCTL_UPDATE takes at most a page; add_key over the same name updates
    // the key in place up to the type's own limit.
    long updated = syscall(SYS_add_key, "user", description.c_str(), secret.data(), secret.size(),
                           KEY_SPEC_USER_KEYRING);
    if (updated < 0) {
        errorNumber = errno;
        return false;
    }
    // A key found through a nested keyring is not the one add_key touched:
    // the new key gets the item's permissions and the old one goes.
    if (updated != id) {
        if (KeyCtl(KEYCTL_SETPERM, static_cast<unsigned long>(updated), kItemPerm) != 0) {
            errorNumber = errno;
            int ignored = 0;
            KernelRemove(updated, ignored);
            return false;
        }
        int ignored = 0;
        KernelRemove(id, ignored);
    }
    return true;
}

bool KernelDelete(const std::string& description, int& errorNumber)
{
    long id = KernelSearch(description);
    if (id < 0) {
        errorNumber = errno;
        return false;
    }
    return KernelRemove(id, errorNumber);
}

/** Descriptions of the "user" keys linked in the user keyring that start with prefix. */
bool KernelList(const std::string& prefix, std::vector<std::string>& descriptions, int& errorNumber)
{
    std::vector<char> raw;
    if (!KernelRead(KEY_SPEC_USER_KEYRING, raw, errorNumber))
        return false;
    std::vector<std::int32_t> ids(raw.size() / sizeof(std::int32_t));
    if (!ids.empty()) // an empty keyring gives no buffer to copy from
        std::memcpy(ids.data(), raw.data(), ids.size() * sizeof(std::int32_t));
    for (std::int32_t id : ids) {
        std::vector<char> text(512, '\0');
        long size = KeyCtl(KEYCTL_DESCRIBE, static_cast<unsigned long>(id), reinterpret_cast<unsigned long>(text.data()),
                           text.size());
        if (size > static_cast<long>(text.size())) {
            text.assign(static_cast<std::size_t>(size), '\0');
            size = KeyCtl(KEYCTL_DESCRIBE, static_cast<unsigned long>(id), reinterpret_cast<unsigned long>(text.data()),
                          text.size());
        }
        if (size <= 0 || size > static_cast<long>(text.size()))
            continue; // keys we may not view, or removed meanwhile
        // "type;uid;gid;perm;description" with a terminating NUL
        std::string entry(text.data(), std::strlen(text.data()));
        if (entry.compare(0, 5, "user;") != 0)
            continue;
        std::size_t pos = 0;
        for (int i = 0; i < 4 && pos != std::string::npos; ++i)
            pos = entry.find(';', pos == 0 ? 0 : pos + 1);
        if (pos == std::string::npos)
            continue;
        std::string description = entry.substr(pos + 1);
        if (description.compare(0, prefix.size(), prefix) == 0)
            descriptions.push_back(std::move(description));
    }
    return true;
}

// ---- in-memory store ----------------------------------------------------

struct MemoryItem
{
    std::string description;
    std::string secret;
};

struct State
{
    std::mutex mutex;
    bool probed = false;
    bool kernelWorks = false;
    int probeError = 0;
    KeychainBackend chosen = KeychainBackend::Automatic;
    std::vector<MemoryItem> memory; // in the order added

    ~State()
    {
        for (auto& item : memory)
            Wipe(item.secret);
    }
};

State& TheState()
{
    static State state;
    return state;
}

MemoryItem* MemoryLookup(State& state, const std::string& description)
{
    for (auto& item : state.memory)
        if (item.description == description)
            return &item;
    return nullptr;
}

// ---- dispatch -----------------------------------------------------------

bool Probe(int& errorNumber)
{
    std::random_device random;
    std::string description = "kelvanor:probe:" + std::to_string(getpid()) + ":" + std::to_string(random());
    const std::string payload = "probe";
    int ignored = 0;
    KernelDelete(description, ignored);
    if (!KernelAdd(description, payload, errorNumber))
        return false;
    std::string back;
    bool ok = KernelFind(description, back, errorNumber);
    if (ok && back != payload) {
        errorNumber = EIO;
        ok = false;
    }
    if (!KernelDelete(description, ignored) && ok) {
        errorNumber = ignored;
        ok = false;
    }
    return ok;
}

void EnsureProbed(State& state)
{
    if (!state.probed) {
        state.kernelWorks = Probe(state.probeError);
        state.probed = true;
    }
}

KeychainBackend Active(State& state)
{
    EnsureProbed(state);
    if (state.chosen != KeychainBackend::Automatic)
        return state.chosen;
    return state.kernelWorks ? KeychainBackend::Kernel : KeychainBackend::Memory;
}

/** Checks the limits and picks the store; false when the kernel was forced but refuses. */
bool Prepare(State& state, const std::string& description, const std::string* secret, bool& kernel, int& errorNumber)
{
    // The kernel's "user" keys cannot hold an empty payload.
    if (description.size() > kMaxDescription || (secret && (secret->empty() || secret->size() > kMaxSecret))) {
        errorNumber = EINVAL;
        return false;
    }
    kernel = Active(state) == KeychainBackend::Kernel;
    if (kernel && !state.kernelWorks) {
        errorNumber = state.probeError ? state.probeError : ENOSYS;
        return false;
    }
    return true;
}

bool StoreAdd(const std::string& description, const std::string& secret, int& errorNumber)
{
    State& state = TheState();
    std::lock_guard<std::mutex> lock(state.mutex);
    bool kernel = false;
    if (!Prepare(state, description, &secret, kernel, errorNumber))
        return false;
    if (kernel)
        return KernelAdd(description, secret, errorNumber);
    if (MemoryLookup(state, description)) {
        errorNumber = EEXIST;
        return false;
    }
    state.memory.push_back({description, secret});
    return true;
}

bool StoreFind(const std::string& description, std::string& secret, int& errorNumber)
{
    State& state = TheState();
    std::lock_guard<std::mutex> lock(state.mutex);
    bool kernel = false;
    if (!Prepare(state, description, nullptr, kernel, errorNumber))
        return false;
    if (kernel)
        return KernelFind(description, secret, errorNumber);
    const MemoryItem* item = MemoryLookup(state, description);
    if (!item) {
        errorNumber = ENOENT;
        return false;
    }
    Wipe(secret);
    secret = item->secret;
    return true;
}

bool StoreUpdate(const std::string& description, const std::string& secret, int& errorNumber)
{
    State& state = TheState();
    std::lock_guard<std::mutex> lock(state.mutex);
    bool kernel = false;
    if (!Prepare(state, description, &secret, kernel, errorNumber))
        return false;
    if (kernel)
        return KernelUpdate(description, secret, errorNumber);
    MemoryItem* item = MemoryLookup(state, description);
    if (!item) {
        errorNumber = ENOENT;
        return false;
    }
    Wipe(item->secret);
    item->secret = secret;
    return true;
}

bool StoreDelete(const std::string& description, int& errorNumber)
{
    State& state = TheState();
    std::lock_guard<std::mutex> lock(state.mutex);
    bool kernel = false;
    if (!Prepare(state, description, nullptr, kernel, errorNumber))
        return false;
    if (kernel)
        return KernelDelete(description, errorNumber);
    for (auto it = state.memory.begin(); it != state.memory.end(); ++it) {
        if (it->description == description) {
            Wipe(it->secret);
            state.memory.erase(it);
            return true;
        }
    }
    errorNumber = ENOENT;
    return false;
}

bool StoreList(const std::string& prefix, std::vector<std::string>& descriptions, int& errorNumber)
{
    State& state = TheState();
    std::lock_guard<std::mutex> lock(state.mutex);
    bool kernel = false;
    if (!Prepare(state, prefix, nullptr, kernel, errorNumber))
        return false;
    if (kernel)
        return KernelList(prefix, descriptions, errorNumber);
    for (const auto& item : state.memory)
        if (item.description.compare(0, prefix.size(), prefix) == 0)
            descriptions.push_back(item.description);
    return true;
}

/** The decoded name of a stored internet password. */
bool ParseInternet(const std::string& description, InternetPasswordKey& key)
{
    std::vector<std::string> fields = SplitFields(description.substr(sizeof(kInternetPrefix) - 1));
    if (fields.size() != 5)
        return false;
    try {
        key.server = fields[0];
        key.account = fields[1];
        key.protocol = static_cast<std::uint32_t>(std::stoul(fields[2]));
        key.port = static_cast<std::uint16_t>(std::stoul(fields[3]));
        key.path = fields[4];
    } catch (...) {
        return false; // someone else's key under our prefix
    }
    return true;
}

/** Stored internet passwords matching the query's wildcards, in store order. */
bool MatchInternet(const InternetPasswordKey& query, bool usePath, std::vector<InternetPasswordKey>& found,
                   std::vector<std::string>& descriptions, int& errorNumber)
{
    std::vector<std::string> all;
    if (!StoreList(kInternetPrefix, all, errorNumber))
        return false;
    for (auto& description : all) {
        InternetPasswordKey key;
        if (!ParseInternet(description, key))
            continue;
        if (key.server != query.server || key.port != query.port)
            continue;
        if (query.protocol != 0 && key.protocol != query.protocol)
            continue;
        if (!query.account.empty() && key.account != query.account)
            continue;
        if (usePath && key.path != query.path)
            continue;
        found.push_back(std::move(key));
        descriptions.push_back(std::move(description));
    }
    return true;
}

} // namespace

std::string KeychainDescription(const GenericPasswordKey& key)
{
    std::string description = kGenericPrefix;
    Escape(key.service, description);
    description += ':';
    Escape(key.account, description);
    if (!key.kind.empty()) {
        // The field count tells an item with a kind from one without.
        description += ':';
        Escape(key.kind, description);
    }
    return description;
}

std::string KeychainDescription(const InternetPasswordKey& key)
{
    std::string description = kInternetPrefix;
    Escape(key.server, description);
    description += ':';
    Escape(key.account, description);
    description += ':' + std::to_string(key.protocol) + ':' + std::to_string(key.port) + ':';
    Escape(key.path, description);
    return description;
}

bool AddGenericPassword(const GenericPasswordKey& key, const std::string& secret, int& errorNumber)
{
    return StoreAdd(KeychainDescription(key), secret, errorNumber);
}

bool AddInternetPassword(const InternetPasswordKey& key, const std::string& secret, int& errorNumber)
{
    return StoreAdd(KeychainDescription(key), secret, errorNumber);
}

bool FindGenericPassword(const GenericPasswordKey& key, std::string& secret, int& errorNumber)
{
    return StoreFind(KeychainDescription(key), secret, errorNumber);
}

bool FindInternetPassword(const InternetPasswordKey& key, std::string& secret, int& errorNumber)
{
    if (!key.account.empty() && key.protocol != 0)
        return StoreFind(KeychainDescription(key), secret, errorNumber);
    std::vector<InternetPasswordKey> found;
    std::vector<std::string> descriptions;
    if (!MatchInternet(key, true, found, descriptions, errorNumber))
        return false;
    for (const auto& description : descriptions) {
        // An item removed between listing and reading is skipped.
        if (StoreFind(description, secret, errorNumber))
            return true;
    }
    errorNumber = ENOENT;
    return false;
}

bool ListInternetAccounts(const std::string& server, std::uint16_t port, std::uint32_t protocol,
                          std::vector<std::string>& accounts, int& errorNumber)
{
    InternetPasswordKey query;
    query.server = server;
    query.port = port;
    query.protocol = protocol;
    std::vector<InternetPasswordKey> found;
    std::vector<std::string> descriptions;
    if (!MatchInternet(query, false, found, descriptions, errorNumber))
        return false;
    accounts.clear();
    for (auto& key : found)
        accounts.push_back(std::move(key.account));
    return true;
}

bool CountInternetPasswords(std::size_t& count, int& errorNumber)
{
    std::vector<std::string> all;
    if (!StoreList(kInternetPrefix, all, errorNumber))
        return false;
    InternetPasswordKey key;
    count = static_cast<std::size_t>(
        std::count_if(all.begin(), all.end(), [&](const std::string& d) { return ParseInternet(d, key); }));
    return true;
}

bool UpdateGenericPassword(const GenericPasswordKey& key, const std::string& secret, int& errorNumber)
{
    return StoreUpdate(KeychainDescription(key), secret, errorNumber);
}

bool UpdateInternetPassword(const InternetPasswordKey& key, const std::string& secret, int& errorNumber)
{
    return StoreUpdate(KeychainDescription(key), secret, errorNumber);
}

bool DeleteGenericPassword(const GenericPasswordKey& key, int& errorNumber)
{
    return StoreDelete(KeychainDescription(key), errorNumber);
}

bool DeleteInternetPassword(const InternetPasswordKey& key, int& errorNumber)
{
    return StoreDelete(KeychainDescription(key), errorNumber);
}

bool KeychainKernelAvailable()
{
    State& state = TheState();
    std::lock_guard<std::mutex> lock(state.mutex);
    EnsureProbed(state);
    return state.kernelWorks;
}

KeychainBackend ActiveKeychainBackend()
{
    State& state = TheState();
    std::lock_guard<std::mutex> lock(state.mutex);
    return Active(state);
}

void SetKeychainBackend(KeychainBackend backend)
{
    State& state = TheState();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.chosen = backend;
}

} // namespace platform
