#pragma once
// Passwords kept in the user's keychain as generic-password items, each named
// by three texts: the item name, the item kind and the user name. The texts
// and the password are stored as their UTF-8 bytes.
//
// The keychain is the platform's (the kernel user keyring, or an in-memory
// store where the kernel refuses it). It has no per-application access
// lists: an item is readable by processes of the same user only, and the
// application paths an item is added with are not recorded. One name holds
// at most one item, so adding an item that exists already fails.
//
// Failures of check, add, modify and delete are written to the system log
// (syslog, and the library's trace) with the platform's error number as the
// status; passwords never are.

#include <string>
#include <vector>

#include "keychain/Keychain.h"
#include "strings/PlatformString.h"

/** Names one stored item; what a keychain search hands back. */
struct ZotKeychainItemRef
{
    platform::GenericPasswordKey key;
};

/** Class operations only; there is nothing to construct. */
class ZotKeychain
{
public:
    ZotKeychain() = delete;

    using Text = platform::PlatformStringRef;

    /** Yes when an item with the three names exists. */
    static bool checkForExistanceOfKeychainItem(const Text& itemName, const Text& itemKind, const Text& userName);

    /**
     * Creates the item. An empty password answers no without a log line.
     * @param appPaths the applications meant to read the item without
     *        asking, or null for the calling one; kept for the caller's sake
     *        only (see above)
     * @return yes when the item was created; no when it exists already or
     *         the keychain refused it
     */
    static bool addKeychainItem(const Text& itemName, const Text& itemKind, const Text& userName,
                                const Text& password, const std::vector<Text>* appPaths);

    /** Replaces the item's password. @return no when there is no such item or the keychain refused. */
    static bool modifyKeychainItem(const Text& itemName, const Text& itemKind, const Text& userName,
                                   const Text& newPassword);

    /** Deletes the item. @return yes also when there is none; no when a deletion failed. */
    static bool deleteKeychainItem(const Text& itemName, const Text& itemKind, const Text& userName);

    /** The item's password, or null when there is no such item (or it is not UTF-8). */
    static Text getPasswordFromKeychainItem(const Text& itemName, const Text& itemKind, const Text& userName);

    /** The password of a found item, or null. */
    static Text getPasswordFromSecKeychainItemRef(const ZotKeychainItemRef& item);

    /**
     * The system's online-account member name and its password (the generic
     * password of service "iTools" for that account). Linux has no such
     * system account: the member name comes from the source set below, none
     * by default. @return yes when both were found; otherwise the outputs
     * are untouched
     */
    static bool getMobileMeAccountFromKeychain(Text& memberName, Text& password);

    /** Where the online-account member name comes from; null: none. */
    using MemberNameSource = Text (*)();
    static void setOnlineAccountMemberSource(MemberNameSource source);
};
