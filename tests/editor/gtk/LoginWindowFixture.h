#pragma once
// The main window with its own login and safenote editors on the GTK
// realisation, the programs' pictures numbered as the module's start sets
// them up (a button without its picture has no size), and a login "site"
// ("ann", "Secret-word-7") the case makes when it needs one.

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "EditorWindowFixture.h"
#include "MacResources.h"
#include "PasscardViewPane.h"
#include "MacSettingsStore.h"
#include "zot-path.h"
#include "zot-ui-image.h"

namespace kvtest::editor {

class LoginWindowTest : public EditorWindowTest
{
protected:
    void SetUp() override
    {
        EditorWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        CEditor::SetDocumentPaneMaker({});
        const CStringW folder = XwPathUtf8ToUnicode(KV_SOURCE_DIR "/data/resources");
        MacSetResourcesFolder(folder);
        CZotUIResourceManager::GetResourceManager()->SetResourcesBundle(folder);
        CZotUIResourceManager::GetResourceManager()->SetImageIDTranslator(&MakeMacResource);
    }
    void TearDown() override
    {
        g_pSharedData->SetMasterPassword(CStringW());
        EditorWindowTest::TearDown();
        if (m_bPolicies)
            GetSafeRegData().SetPolicyFile(kSafeRegPolicyFile, 0);
        CZotUIResourceManager::GetResourceManager()->SetImageIDTranslator(nullptr);
        CZotUIResourceManager::GetResourceManager()->SetResourcesBundle(CStringW());
        MacSetResourcesFolder(CStringW());
    }

    /** The login "site"; encrypted under masterPassword, which the session then holds, when one is given. */
    void MakeLogin(const CStringW& masterPassword = CStringW(), const CStringW& note = CStringW())
    {
        if (!masterPassword.IsEmpty())
            g_pSharedData->SetMasterPassword(masterPassword);
        CStringW err;
        ASSERT_TRUE(g_Settings.CreateNewPasscard(CQvObjectName(u"site", QVTYPE_PASSCARD, 0x100),
                                                 g_Settings.GetRootUserDataDir(), u"https://example.org/login", u"ann",
                                                 u"Secret-word-7", note, false, false, masterPassword, err))
            << Utf8Of(err);
        g_Settings.SetKelvanorTimeStamp();
        g_Settings.EnsureUptodate();
    }
    /** The machine's policy key holds these JSON members ("\"EditorPwdFieldsRequireMP\": 1"). */
    void SetPolicies(const std::string& members)
    {
        const std::string path = Utf8Of(g_Settings.GetRootUserDataDir()) + "/../policies.json";
        std::ofstream(path) << "{\"HKEY_LOCAL_MACHINE\": {\"Software\": {\"Tandrel Systems\": {\"Kelvanor\": "
                               "{\"Policies\": {" +
                                   members + "}}}}}}";
        ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
        GetSafeRegData().SetPolicyFile(XwPathUtf8ToUnicode(path.c_str()), uint32_t(::geteuid()));
        m_bPolicies = true;
        g_Settings.SetKelvanorTimeStamp();
        g_Settings.EnsureUptodate();
    }
    CQvPasscardViewPane& Logins() { return *static_cast<CQvPasscardViewPane*>(m_editor->LoginEditor()); }
    CQvPasscardViewPane::CPasscardFieldInfo& Row(const char16_t* name)
    {
        return *Logins().FindPasscardFieldInfo(MakeFieldId(name, 0));
    }

private:
    bool m_bPolicies = false;
};

} // namespace kvtest::editor
