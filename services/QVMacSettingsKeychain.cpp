// The keychain copy of the master password.

#include "QVMacSettings.h"

#include <unistd.h>

#include <cerrno>

#include "MacUserDefaults.h"
#include "keychain/Keychain.h"
#include "zot-error.h"
#include "zot-string-num.h"
#include "zot-utf.h"

namespace {

void SetError(CStringW* error, int errorNumber, const char16_t* fallback)
{
    if (error == nullptr)
        return;
    ZotTermErr err;
    const CStringW text = GetSysErr(static_cast<unsigned>(errorNumber), err);
    *error = text.IsEmpty() ? CStringW(fallback) : text;
}

} // namespace

platform::GenericPasswordKey QvMasterPasswordKeychainKey()
{
    return platform::GenericPasswordKey{"Kelvanor", "Master Password", ""};
}

bool QVMacSettings::readPasswordFromKeychain(CStringW& password, CStringW* error)
{
    std::string secret;
    int errorNumber = 0;
    if (!platform::FindGenericPassword(QvMasterPasswordKeychainKey(), secret, errorNumber)) {
        SetError(error, errorNumber, u"Failed to read password from keychain.");
        return false;
    }
    CStringW text;
    CStringW decodeError;
    if (!QvUtf8ToUnicode(secret.data(), static_cast<int>(secret.size()), text, decodeError)) {
        if (error != nullptr)
            *error = decodeError;
        return false;
    }
    password = text;
    return true;
}

bool QVMacSettings::writePasswordToKeychain(const CStringW& password, CStringW* error)
{
    // The menu-bar application must be able to read the copy: without it
    // the item is not made at all.
    if (::access(trayAppPath().c_str(), X_OK) != 0) {
        SetError(error, errno, u"Failed to write password to keychain.");
        return false;
    }
    const CStringA utf8 = QvUnicodeToUtf8(password);
    const std::string secret(utf8.GetString(), static_cast<std::size_t>(utf8.GetLength()));
    int errorNumber = 0;
    if (!platform::AddGenericPassword(QvMasterPasswordKeychainKey(), secret, errorNumber)) {
        SetError(error, errorNumber, u"Failed to write password to keychain.");
        return false;
    }
    return true;
}

bool QVMacSettings::removePasswordFromKeychain(CStringW* error)
{
    int errorNumber = 0;
    if (!platform::DeleteGenericPassword(QvMasterPasswordKeychainKey(), errorNumber)) {
        SetError(error, errorNumber, u"Failed to remove stored password from keychain.");
        return false;
    }
    return true;
}

bool QVMacSettings::isQVNeedUpdate(const CMacUserDefaults& defaults)
{
    if (!defaults.HasKey(u"QVVersion"))
        return true;
    return defaults.GetString(u"QVVersion", CStringW()) != QvUtf8ToUnicode(qvVersion().c_str());
}
