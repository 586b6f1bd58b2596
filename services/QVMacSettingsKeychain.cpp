// The keychain copy of the master password and the online account's
// credentials.

#include "QVMacSettings.h"

#include <unistd.h>

#include <cerrno>

#include "MacUserDefaults.h"
#include "QVSettings.h"
#include "keychain/Keychain.h"
#include "zot-error.h"
#include "zot-trace.h"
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

// ---- the online account's credentials ----

namespace {

CQvObjectName OnlineAccountItemName()
{
    return CQvObjectName(g_Settings.GetRemoteStoragePasscardName(), QVTYPE_PASSCARD, QV_OBJ_MODE_DEF);
}

constexpr const char16_t* kUnparsableAccount = u"Unable to parse Kelvanor Online Account login info";

} // namespace

bool QVMacSettings::QVOAccountWithMasterPassword(const CStringW& masterPassword, CStringW* login,
                                                 CStringW* password, CStringW* error)
{
    CStringW user, secret;
    auto handOut = [&] {
        if (login != nullptr)
            *login = user;
        if (password != nullptr)
            *password = secret;
    };
    const CQvObjectName name = OnlineAccountItemName();
    if (name.m_sName.IsEmpty()) {
        handOut();
        return false;
    }
    CStringW errText;
    bool ok = false;
    {
        CLockingPtr<CQVSettings::CQVPasscard> ptr("QVOAccountWithMasterPassword");
        if (!g_Settings.GetPasscard(ptr, errText, name, false, masterPassword, true) || ptr.IsNull()) {
            if (errText.IsEmpty())
                errText = u"Cannot open the online account's login";
        } else if (!ptr.Get()->IsOpen()) {
            // The file loads without its secret part when the password is
            // wrong: that is no account with an empty password.
            errText = u"The password does not open the Kelvanor Online Account login";
        } else if (!ptr.Get()->Filling(u"username", 0, QvFieldText, user) ||
                   !ptr.Get()->Filling(u"password", 0, QvFieldPassword, secret)) {
            errText = kUnparsableAccount;
        } else {
            ok = true;
        }
    }
    handOut();
    if (!ok && error != nullptr)
        *error = errText;
    return ok;
}

namespace {

/** After a change of the account's item: tells the other programs and takes
 *  the change in at once; a failure hands its text out when asked. */
bool AccountChanged(bool done, const CStringW& errText, CStringW* error)
{
    if (!done) {
        if (error != nullptr)
            *error = errText;
        return false;
    }
    QVMacSettings& settings = QVMacSettings::sharedInstance();
    settings.settingsChanged();
    settings.ensureUptodate(true);
    return true;
}

} // namespace

bool QVMacSettings::setQVOAccountWithMasterPassword(const CStringW& masterPassword, const CStringW& login,
                                                    const CStringW& password, CStringW* error)
{
    CStringW errText;
    const bool done = g_Settings.CreateQVOPasscard(login, masterPassword, password, errText);
    return AccountChanged(done, errText, error);
}

bool QVMacSettings::resetQVOAccount(CStringW* error)
{
    CStringW errText;
    const bool done = QvResetSyncSettings(errText);
    return AccountChanged(done, errText, error);
}

bool QvProtectQVOWithNewMasterPassword(const CStringW& newPassword)
{
    if (newPassword.IsEmpty())
        return false;
    CStringW errText;
    CQVSettings::CQVPasscard copy;
    {
        CLockingPtr<CQVSettings::CQVPasscard> ptr("ProtectQVO");
        if (!g_Settings.GetPasscard(ptr, errText, OnlineAccountItemName(), false, CStringW(), true) ||
            ptr.IsNull() || !ptr.Get()->IsOpen())
            return false;
        // The cached item changes only through the store below, so a
        // failed write leaves it as the file still is.
        copy = *ptr.Get();
    }
    copy.SetEncrypted(true);
    copy.SetDefaultCipherType();
    copy.SetPassword(newPassword);
    if (!copy.StorePasscard(false, errText)) {
        ZotTraceW(u"QMS: cannot protect the online account's login: %s", errText.GetString());
        return false;
    }
    return true;
}
