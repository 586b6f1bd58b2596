#pragma once
// A fresh data folder for g_Settings per test case, with helpers that write
// logins, bookmarks, query items and blocked-site items as another program
// would (straight to their files).

#include "QVSettings.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "MacSharedMemory.h"
#include "QvPrompts.h"
#include "QvSharedData.h"
#include "bus/DistributedBus.h"
#include "keychain/Keychain.h"
#include "support/ScratchDir.h"
#include "support/ZotPrint.h"
#include "zot-path.h"

namespace kvtest {

class QVSettingsMatchTest : public ScratchDirTest
{
protected:
    void SetUp() override
    {
        ScratchDirTest::SetUp();
        ASSERT_EQ(::chmod(m_root.c_str(), 0700), 0);
        platform::SetRuntimeFolderForTest(m_root);
        platform::SetKeychainBackend(platform::KeychainBackend::Memory);
        m_scope = std::make_unique<CQvPromptScope>(&m_prompts, &m_clock);
        g_pSharedData->SetMasterPassword(CStringW());
        g_pSharedData->SetCurrentPassword(CStringW());
        g_pSharedData->m_bUserDataMissing = 0;
        ::mkdir(Path("data").c_str(), 0700);
        m_folder = WPath("data");
        CStringW err;
        ASSERT_TRUE(g_Settings.SetRootUserDataDir(m_folder, err));
        // A new folder: forget the cached items and summaries of the last one.
        QvBumpLogoffCounter();
        g_Settings.GetObjectDataCache().Clear(false);
        Refresh();
    }
    void TearDown() override
    {
        m_scope.reset();
        platform::SetRuntimeFolderForTest("");
        ScratchDirTest::TearDown();
    }

    /** What another program does after changing the data folder. */
    static void Refresh()
    {
        g_Settings.SetKelvanorTimeStamp();
        g_Settings.EnsureUptodate();
    }

    static CPasscard Login(const CStringW& address)
    {
        CPasscard pc;
        pc.m_sMatchURL = address;
        pc.m_sGotoURL = address;
        pc.AddField(u"user", u"alice", QvFieldText, 0);
        pc.AddField(u"pass", u"secret", QvFieldPassword, 0);
        return pc;
    }
    static CPasscard Bookmark(const CStringW& address)
    {
        CPasscard pc;
        pc.m_sMatchURL = u"{Bookmark}";
        pc.m_sGotoURL = address;
        return pc;
    }

    /** Writes the item's file under its name (the extension from the mode). */
    CQvObjectName Write(const CStringW& name, const CPasscard& item, int32_t mode = QV_OBJ_MODE_DEF)
    {
        const CQvObjectName nm(name, QVTYPE_PASSCARD, mode);
        const CStringW path = ZotConcatFilePath(m_folder, name + QvGetFileExt(nm));
        const int slash = path.ReverseFind(u'/');
        ::mkdir(Printable(path.Left(slash)).c_str(), 0700);
        CStringW err;
        EXPECT_TRUE(item.StorePasscard(path, 0, err)) << Printable(err);
        return nm;
    }
    CStringW FilePath(const CQvObjectName& name) const
    {
        return ZotConcatFilePath(m_folder, name.m_sName + QvGetFileExt(name));
    }

    CStringW m_folder;
    CQvScriptedPrompts m_prompts;
    CQvManualClock m_clock;
    std::unique_ptr<CQvPromptScope> m_scope;
};

} // namespace kvtest
