#pragma once
// A scratch data folder under the settings hub, with helpers that write
// logins, safenotes and identities as another program would, and a
// desktop-less environment whose browser records what it was asked to open.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "FFIdentity.h"
#include "QVSettings.h"
#include "QvStringTable.h"
#include "support/SettingsHub.h"
#include "support/ZotPrint.h"
#include "zot-path.h"

namespace kvtest {

class TrayDataTest : public SettingsHubTest
{
protected:
    static void SetUpTestSuite() { QvInitStringTable(); }
    void SetUp() override
    {
        SettingsHubTest::SetUp();
        g_Settings.ClearGoFillGlobal();
    }
    void TearDown() override
    {
        g_Settings.ClearGoFillGlobal();
        SettingsHubTest::TearDown();
    }

    /** A login with one field value; blocking as CPasscard::SetBlocking takes it. */
    CQvObjectName WriteLogin(const CStringW& name, const CStringW& address, int blocking = 0)
    {
        CPasscard pc;
        pc.m_sMatchURL = pc.m_sGotoURL = address;
        pc.AddField(u"user", u"alice", QvFieldText, 0);
        if (blocking != 0)
            pc.SetBlocking(blocking);
        return Store(CQvObjectName(name, QVTYPE_PASSCARD, QV_OBJ_MODE_DEF), pc);
    }
    CQvObjectName WriteSafenote(const CStringW& name, const CStringW& text)
    {
        CPasscard note;
        note.SetSafenote(text);
        return Store(CQvObjectName(name, QVTYPE_SAFENOTE, QV_OBJ_MODE_DEF), note);
    }
    /** An identity of the United States template with its first name set. */
    CQvObjectName WriteIdentity(const CStringW& name, const CStringW& firstName)
    {
        CStringW err;
        EXPECT_TRUE(CIdentity::InitIntellect(err)) << Printable(err);
        CQVSettings::CQVIdentity id;
        const CQvObjectName nm(name, QVTYPE_IDENTITY, QV_OBJ_MODE_DEF);
        id.SetName(nm, m_folder);
        id.SetCountry(u"United States");
        EXPECT_TRUE(id.LoadIntellectFromResources(true, err)) << Printable(err);
        CIdentityField* first = nullptr;
        EXPECT_TRUE(id.m_FieldSet.LookupStandard(u"First Name", first) && first);
        if (first)
            first->SetFieldValue(u"", firstName, false);
        EXPECT_TRUE(id.StoreIdentity(false, err)) << Printable(err);
        return nm;
    }

    /** Makes BROWSER the recording script and hides every desktop. */
    void RecordingBrowser()
    {
        const std::string opened = Path("opened");
        std::ofstream(Path("browser.sh")) << "#!/bin/sh\nprintf '%s\\n' \"$#\" > \"" << opened
                                          << "\"\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> \"" << opened
                                          << "\"; done\n";
        ASSERT_EQ(::chmod(Path("browser.sh").c_str(), 0755), 0);
        m_env.Set("BROWSER", Path("browser.sh").c_str());
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION",
                                 "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID", "XDG_SESSION_DESKTOP"})
            m_env.Set(name, nullptr);
    }
    /** The argument count and the arguments the browser was started with. */
    std::vector<std::string> Opened() const
    {
        std::ifstream in(Path("opened"));
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    static CStringW GoFillAddress()
    {
        signed char fill = 0, submit = 0, multiStep = 0;
        CStringW url;
        g_Settings.GetGoFillGlobal(fill, submit, multiStep, url);
        return url;
    }

private:
    CQvObjectName Store(const CQvObjectName& name, const CPasscard& item)
    {
        CStringW err;
        EXPECT_TRUE(item.StorePasscard(ZotConcatFilePath(m_folder, name.m_sName + QvGetFileExt(name)), 0, err))
            << Printable(err);
        return name;
    }
};

} // namespace kvtest
