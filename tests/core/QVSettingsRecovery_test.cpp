#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "QVSettingsPolicies_fixture.h"
#include "support/Peer.h"
#include "support/ScopedEnv.h"

using kvtest::ScopedEnv;

using RecoveryTest = kvtest::SettingsWithPoliciesTest;

TEST_F(RecoveryTest, NoFolderMeansNoBackup)
{
    RefreshOptions();
    CStringW err;
    EXPECT_TRUE(m_settings->StoreMasterPasswordInPasswordRecoveryStorage(u"secret", err));
    EXPECT_TRUE(err.IsEmpty());
}

TEST_F(RecoveryTest, PolicyFolderReceivesTheUsersBackup)
{
    KV_REQUIRE_PEER(openssl, "openssl");
    std::filesystem::create_directory(Path("recovery"));
    std::string out;
    ASSERT_EQ(kvtest::RunPeer({openssl, "genrsa", "-out", Path("key.pem"), "2048"}, "", out), 0);
    ASSERT_EQ(kvtest::RunPeer({openssl, "rsa", "-in", Path("key.pem"), "-noout", "-modulus"}, "", out), 0);
    std::string modulus;
    for (size_t i = 8; i + 1 < out.size() && out[i] != '\n'; i += 2)
        modulus += char(std::stoi(out.substr(i, 2), nullptr, 16));
    ASSERT_EQ(modulus.size(), 256u);
    WriteFile("recovery/pub.qvk", std::string("qvpr/pub/1\0", 11) + std::string("\x00\x01", 2) + modulus +
                                      std::string("\x03\x00", 2) + std::string("\x01\x00\x01", 3));

    SetPolicies("\"PasswordRecoveryStorage\": \"" + Path("recovery") + "\"");
    RefreshOptions();
    ScopedEnv user("USER", "corp\\j/doe");
    CStringW err;
    ASSERT_TRUE(m_settings->StoreMasterPasswordInPasswordRecoveryStorage(u"secret", err))
        << kvtest::Printable(err);

    std::string name;
    for (const auto& e : std::filesystem::directory_iterator(Path("recovery")))
        if (e.path().extension() == ".enp")
            name = e.path().filename().string();
    EXPECT_EQ(name.rfind("corp-j-doe_", 0), 0u) << name;
    WriteFile("cipher.bin", ReadFile("recovery/" + name).substr(16));
    std::string plain;
    ASSERT_EQ(kvtest::RunPeer({openssl, "pkeyutl", "-decrypt", "-inkey", Path("key.pem"), "-in", Path("cipher.bin")},
                              "", plain),
              0);
    EXPECT_EQ(plain.substr(24), "secretcorp\\j/doe");
}

TEST_F(RecoveryTest, MissingFolderIsReported)
{
    SetPolicies("\"PasswordRecoveryStorage\": \"" + Path("nowhere") + "\"");
    RefreshOptions();
    CStringW err;
    EXPECT_FALSE(m_settings->StoreMasterPasswordInPasswordRecoveryStorage(u"secret", err));
    EXPECT_EQ(err, CStringW(u"Master Password Backup: output folder does not exist"));
}
