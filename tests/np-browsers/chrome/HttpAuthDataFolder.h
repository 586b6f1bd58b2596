#pragma once
// A fresh data folder for the authentication window's display tests: the
// per-user run-time folder and keychain kept in a scratch folder, no master
// password, and the logins a test stores; the window's item-password prompt
// and save bar replaced by stand-ins that record what they were asked.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "MacSharedMemory.h"
#include "QVHttpAuthWindowController.h"
#include "QVSettings.h"
#include "QvAutoSave.h"
#include "QvSharedData.h"
#include "bus/DistributedBus.h"
#include "keychain/Keychain.h"
#include "zot-json.h"
#include "zot-utf.h"

namespace kvtest {

class HttpAuthDataFolder
{
public:
    HttpAuthDataFolder()
    {
        char pattern[] = "/tmp/kv-auth-window-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) {
            ADD_FAILURE() << "cannot make a scratch folder";
            return;
        }
        m_root = pattern;
        platform::SetRuntimeFolderForTest(m_root);
        platform::SetKeychainBackend(platform::KeychainBackend::Memory);
        ForgetSession();
        const std::string data = m_root + "/data";
        ::mkdir(data.c_str(), 0700);
        m_folder = QvUtf8ToUnicode(data.c_str());
        CStringW err;
        EXPECT_TRUE(g_Settings.SetRootUserDataDir(m_folder, err));
        QvBumpLogoffCounter();
        g_Settings.GetObjectDataCache().Clear(false);
        Refresh();
        QvHttpAuthServices().showAutosave = [this](const CSavePassDlgData& data) { offers.push_back(data); };
        QvHttpAuthServices().askItemPassword = [](const CQvObjectName&, CStringW&) { return false; };
    }
    ~HttpAuthDataFolder()
    {
        QvHttpAuthServices() = QVHttpAuthServices();
        ForgetSession();
        platform::SetRuntimeFolderForTest("");
        std::error_code ignored;
        if (!m_root.empty())
            std::filesystem::remove_all(m_root, ignored);
    }

    /** Stores a basic-authentication login and makes it the current one. */
    void AddCurrentLogin(const CStringW& name, const CStringW& address, const CStringW& user, const CStringW& password)
    {
        const CQvObjectName item(name, QVTYPE_PASSCARD, QV_OBJ_MODE_DEF);
        CStringW err;
        EXPECT_TRUE(g_Settings.CreateNewPasscard(item, m_folder, address, user, password, CStringW(), false, true,
                                                 CStringW(), err))
            << QvUnicodeToUtf8(err).GetString();
        Refresh();
        g_Settings.SetCurrentName(item);
    }

    std::vector<CSavePassDlgData> offers;

private:
    static void Refresh()
    {
        g_Settings.SetKelvanorTimeStamp();
        g_Settings.EnsureUptodate();
    }
    static void ForgetSession()
    {
        g_pSharedData->SetMasterPassword(CStringW());
        g_pSharedData->SetCurrentPassword(CStringW());
        g_pSharedData->m_bUserDataMissing = 0;
    }

    std::string m_root;
    CStringW m_folder;
};

/** The window for a request from the active tab, loaded as the host loads it. */
inline std::unique_ptr<QVHttpAuthWindowController> LoadAuthWindow(const char* url, const char* realm)
{
    const CStringW details = QvUtf8ToUnicode(
        (std::string(R"({"tabId":7,"type":"main_frame","url":")") + url + R"(","realm":")" + realm + "\"}").c_str());
    ZOT::CZotAutoPtr<CJSONDocument::CValue> root;
    ZotTermErr err;
    CStringW errText;
    if (!JSONParse(details, root, err, errText) || !root)
        return nullptr;
    return QVHttpAuthWindowController::controllerWithDetails(*root);
}

} // namespace kvtest
