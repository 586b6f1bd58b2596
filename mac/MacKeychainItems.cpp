#include "MacKeychainItems.h"

#include <syslog.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "zot-string.h"
#include "zot-trace.h"
#include "zot-utf.h"

namespace {

std::atomic<ZotKeychain::MemberNameSource> g_memberSource{nullptr};

std::string Utf8(const ZotKeychain::Text& text)
{
    return text ? std::string(text->Utf8String(), text->Length()) : std::string();
}

platform::GenericPasswordKey KeyOf(const ZotKeychain::Text& itemName, const ZotKeychain::Text& itemKind,
                                   const ZotKeychain::Text& userName)
{
    platform::GenericPasswordKey key;
    key.service = Utf8(itemName);
    key.kind = Utf8(itemKind);
    key.account = Utf8(userName);
    return key;
}

void Wipe(std::string& secret)
{
    volatile char* p = secret.data();
    for (size_t i = 0; i < secret.size(); ++i)
        p[i] = 0;
    secret.clear();
}

/** Writes a keychain failure (a fixed pattern and a status) to the system log. */
void LogStatus(const char* pattern, long status)
{
    char line[128];
    std::snprintf(line, sizeof line, pattern, status);
    syslog(LOG_USER | LOG_NOTICE, "%s", line);
    const CStringW text(line);
    ZotTraceW(u"%s", static_cast<const char16_t*>(text));
}

/** The secret as text: null unless it is UTF-8. */
ZotKeychain::Text PasswordText(const std::string& secret)
{
    CStringW decoded;
    CStringW errText;
    if (!QvUtf8ToUnicode(secret.data(), int(secret.size()), decoded, errText))
        return nullptr;
    // The text object keeps its own copy; the secret may hold a zero byte,
    // which the object keeps as part of the text.
    return std::make_shared<const platform::PlatformString>(secret);
}

} // namespace

bool ZotKeychain::checkForExistanceOfKeychainItem(const Text& itemName, const Text& itemKind, const Text& userName)
{
    std::string secret;
    int errorNumber = 0;
    const bool found = platform::FindGenericPassword(KeyOf(itemName, itemKind, userName), secret, errorNumber);
    Wipe(secret);
    if (!found && errorNumber != ENOENT)
        LogStatus("status %ld from SecKeychainSearchCreateFromAttributes\n", errorNumber);
    return found;
}

bool ZotKeychain::addKeychainItem(const Text& itemName, const Text& itemKind, const Text& userName,
                                  const Text& password, const std::vector<Text>* /*appPaths*/)
{
    // The keychain here has no access lists: the item is readable by this
    // user's processes, whichever applications the caller names.
    std::string secret = Utf8(password);
    if (secret.empty())
        return false;
    int errorNumber = 0;
    const bool added = platform::AddGenericPassword(KeyOf(itemName, itemKind, userName), secret, errorNumber);
    Wipe(secret);
    if (!added)
        LogStatus("Error creating new item: %ld\n", errorNumber);
    return added;
}

bool ZotKeychain::modifyKeychainItem(const Text& itemName, const Text& itemKind, const Text& userName,
                                     const Text& newPassword)
{
    std::string secret = Utf8(newPassword);
    int errorNumber = 0;
    bool changed = false;
    if (secret.empty()) {
        // The keyring holds no empty secret; an item cannot be emptied.
        errorNumber = EINVAL;
    } else {
        changed = platform::UpdateGenericPassword(KeyOf(itemName, itemKind, userName), secret, errorNumber);
    }
    Wipe(secret);
    if (!changed)
        LogStatus("Error modifying item: %ld", errorNumber);
    return changed;
}

bool ZotKeychain::deleteKeychainItem(const Text& itemName, const Text& itemKind, const Text& userName)
{
    int errorNumber = 0;
    if (platform::DeleteGenericPassword(KeyOf(itemName, itemKind, userName), errorNumber))
        return true;
    if (errorNumber == ENOENT)
        return true; // nothing matched: nothing to delete
    LogStatus("Error deleting item: %ld\n", errorNumber);
    return false;
}

ZotKeychain::Text ZotKeychain::getPasswordFromKeychainItem(const Text& itemName, const Text& itemKind,
                                                           const Text& userName)
{
    ZotKeychainItemRef item;
    item.key = KeyOf(itemName, itemKind, userName);
    return getPasswordFromSecKeychainItemRef(item);
}

ZotKeychain::Text ZotKeychain::getPasswordFromSecKeychainItemRef(const ZotKeychainItemRef& item)
{
    std::string secret;
    int errorNumber = 0;
    if (!platform::FindGenericPassword(item.key, secret, errorNumber))
        return nullptr;
    Text text = PasswordText(secret);
    Wipe(secret);
    return text;
}

bool ZotKeychain::getMobileMeAccountFromKeychain(Text& memberName, Text& password)
{
    const MemberNameSource source = g_memberSource.load();
    const Text member = source ? source() : nullptr;
    if (!member)
        return false;
    platform::GenericPasswordKey key;
    key.service = "iTools";
    key.account = Utf8(member);
    std::string secret;
    int errorNumber = 0;
    if (!platform::FindGenericPassword(key, secret, errorNumber))
        return false;
    Text text = PasswordText(secret);
    Wipe(secret);
    if (!text)
        return false;
    memberName = member;
    password = text;
    return true;
}

void ZotKeychain::setOnlineAccountMemberSource(MemberNameSource source)
{
    g_memberSource.store(source);
}
