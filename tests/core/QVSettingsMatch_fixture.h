#pragma once
// A fresh data folder for g_Settings per test case, with helpers that write
// logins, bookmarks, query items and blocked-site items as another program
// would (straight to their files).

#include "QVSettingsFolder_fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "support/ZotPrint.h"
#include "zot-path.h"

namespace kvtest {

class QVSettingsMatchTest : public QVSettingsFolderTest
{
protected:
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

};

} // namespace kvtest
