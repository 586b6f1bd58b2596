#pragma once
// Password items of the current user: generic passwords named by a service
// and an account, and internet passwords named by server, account, protocol,
// port and path. Secrets are bytes (any value, NUL included).
//
// Items live in the Linux kernel's user keyring as "user" keys whose
// description encodes the item's name fields ("kelvanor:gen:..." and
// "kelvanor:inet:..."), readable by their possessor and by the same user only.
// When the kernel refuses the keyring (containers often do), the items live
// in an in-memory store of this process instead and vanish with it. Items are
// never written to a file.
//
// There are no per-application access lists: any process running as the same
// user can read these items. That is the user keyring's own model; callers
// that name trusted applications have those names ignored.
//
// Errors: false with a system error number -- ENOENT when no item matches,
// EEXIST when an added item exists already, EINVAL for an empty secret or a
// name (encoded, over 4095 bytes) or secret (over 32767 bytes) beyond the
// keyring's limits, otherwise the kernel's error.
// All functions are safe to call from several threads.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

/** Names a generic password. `kind` is an optional third name field. */
struct GenericPasswordKey
{
    std::string service;
    std::string account;
    std::string kind; // empty: the item has no kind
};

/** Names an internet password. */
struct InternetPasswordKey
{
    std::string server;
    std::string account;
    std::uint32_t protocol = 0; // four-character code, 0 for none
    std::uint16_t port = 0;
    std::string path;
};

/** Where the items live. */
enum class KeychainBackend
{
    Automatic, // the kernel keyring when the first-use probe finds it works
    Kernel,
    Memory
};

/** Builds a four-character protocol code ("htpx") as a number. */
constexpr std::uint32_t KeychainFourCC(const char (&code)[5])
{
    return (std::uint32_t(std::uint8_t(code[0])) << 24) | (std::uint32_t(std::uint8_t(code[1])) << 16)
        | (std::uint32_t(std::uint8_t(code[2])) << 8) | std::uint32_t(std::uint8_t(code[3]));
}

/**
 * Adds an item. @return false with EEXIST when one with the same name exists
 * (it is left unchanged).
 */
bool AddGenericPassword(const GenericPasswordKey& key, const std::string& secret, int& errorNumber);
bool AddInternetPassword(const InternetPasswordKey& key, const std::string& secret, int& errorNumber);

/**
 * Reads an item's secret. On failure secret is left as it was.
 * For internet passwords an empty account matches any account and protocol 0
 * any protocol; among several matches the first in store order is read
 * (the order added in memory; the keyring's own order in the kernel).
 */
bool FindGenericPassword(const GenericPasswordKey& key, std::string& secret, int& errorNumber);
bool FindInternetPassword(const InternetPasswordKey& key, std::string& secret, int& errorNumber);

/**
 * The accounts of the internet passwords stored for a server and port with a
 * protocol (0: any protocol), in store order (see above); path ignored.
 * @return false only when the store cannot be read (no items is success)
 */
bool ListInternetAccounts(const std::string& server, std::uint16_t port, std::uint32_t protocol,
                          std::vector<std::string>& accounts, int& errorNumber);

/**
 * How many internet passwords are stored, for every server (items carry no
 * authentication type here, so none is told apart).
 * @return false only when the store cannot be read
 */
bool CountInternetPasswords(std::size_t& count, int& errorNumber);

/** Replaces an existing item's secret. @return false with ENOENT when none. */
bool UpdateGenericPassword(const GenericPasswordKey& key, const std::string& secret, int& errorNumber);
bool UpdateInternetPassword(const InternetPasswordKey& key, const std::string& secret, int& errorNumber);

/** Removes an item (its exact name). @return false with ENOENT when none. */
bool DeleteGenericPassword(const GenericPasswordKey& key, int& errorNumber);
bool DeleteInternetPassword(const InternetPasswordKey& key, int& errorNumber);

/**
 * True when the kernel user keyring accepts, returns and removes a key. The
 * probe runs once per process; its answer is kept.
 */
bool KeychainKernelAvailable();

/** The store in use: Kernel or Memory (never Automatic). */
KeychainBackend ActiveKeychainBackend();

/**
 * Chooses the store for the rest of the process (tests). Automatic goes back
 * to the probe's choice. Kernel when the probe failed makes every call fail
 * with the probe's error. The in-memory store keeps its items across switches.
 */
void SetKeychainBackend(KeychainBackend backend);

/** The description under which an item is stored (exposed for tests). */
std::string KeychainDescription(const GenericPasswordKey& key);
std::string KeychainDescription(const InternetPasswordKey& key);

} // namespace platform
