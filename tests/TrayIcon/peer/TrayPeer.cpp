// kelvanor-tray for tests against the scripted account service: the same
// program, which first trusts the test CA named by KV_TEST_CA and takes the
// administrator's policies from the file named by KV_TEST_POLICIES.

#include <unistd.h>

#include <cstdlib>

#include "MacSettingsStore.h"
#include "QVSettings.h"
#include "TrayMain.h"
#include "qv-options-common.h"
#include "zot-ssl.h"
#include "zot-utf.h"

int main(int argc, char** argv)
{
    return QvTrayMain(argc, argv, [] {
        if (const char* policies = std::getenv("KV_TEST_POLICIES")) {
            GetSafeRegData().SetPolicyFile(QvUtf8ToUnicode(CStringA(policies)), uint32_t(::geteuid()));
            CSafeRegKey policyKey;
            CStringW err;
            const bool open = policyKey.Open(kSafeRegPolicyRoot, u"Software\\Tandrel Systems\\Kelvanor\\Policies",
                                             err, kSafeRegAccessRead);
            CQvDataOptions options;
            g_Settings.DoUpdateOptions(options, nullptr, nullptr, open ? &policyKey : nullptr, nullptr);
        }
        if (const char* ca = std::getenv("KV_TEST_CA")) {
            ZotTermErr err;
            CStringW text;
            OpenSSL_AddTestRootCertificates(QvUtf8ToUnicode(CStringA(ca)), err, text);
        }
    });
}
