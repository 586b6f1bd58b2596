// Crash reports from fixture files, and support tickets sent through the
// ticket window to the maker's site on 127.0.0.1 (https, test CA), which
// parses each upload; the archive is listed by python3's zipfile.

#include "QVCrashReporter.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "QVMacSettings.h"
#include "QVSettings.h"
#include "QvAfx.h"
#include "services/SitePeer.h"
#include "support/SettingsHub.h"

namespace {

class CrashReportTest : public kvtest::SettingsHubTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(SettingsHubTest::SetUp());
        m_reports = QVCrashReporter::crashReportFolder();
        std::filesystem::create_directories(m_reports);
    }
    void Report(const std::string& name, const std::string& text = "0 libsystem 0x1 start\n")
    {
        std::ofstream(m_reports + "/" + name) << text;
    }
    std::string m_reports;
};

TEST_F(CrashReportTest, FirstExaminationOffersNothingEver)
{
    QVCrashReporter reporter;
    Report("Kelvanor_2024-05-01-101010_host.crash");
    Report("firefox_2024-05-01-101010_host.crash", "0 qv-firefox-plugin 0x1 crash\n");
    QVCrashLogs logs;
    EXPECT_FALSE(reporter.checkNewCrashLogsAvailable(&logs));
    EXPECT_FALSE(reporter.checkNewCrashLogsAvailable(&logs)) << "old reports are never offered";
    EXPECT_TRUE(logs.empty());

    Report("Kelvanor_2024-05-02-101010_host.crash");
    Report("Kelvanor_2024-05-01-235959_host.crash");
    ASSERT_TRUE(reporter.checkNewCrashLogsAvailable(&logs));
    EXPECT_EQ(logs, (QVCrashLogs{{"Crash_RootDirectory", m_reports},
                                 {"LastSubmittedCrash_Kelvanor", "Kelvanor_2024-05-02-101010_host.crash"}}));
}

TEST_F(CrashReportTest, KindsAndTheirConnectors)
{
    QVCrashReporter reporter;
    EXPECT_FALSE(reporter.checkNewCrashLogsAvailable(nullptr)); // the first examination
    struct Case
    {
        const char* name;
        const char* text;
        const char* key; // null: not offered
    };
    const Case cases[] = {
        {"KelvanorIcon_2024-06-01.crash", "", "LastSubmittedCrash_TrayIcon"},
        {"firefox_2024-06-01.crash", "Thread 0:\n12  libQV-Firefox-Plugin.so  0x1f\n", "LastSubmittedCrash_Firefox"},
        {"firefox_2024-06-02.crash", "Binary: qv-firefox-plugin\n0  libxul.so 0x1\n", nullptr},
        {"firefox_2024-06-03.crash", "3 qv-firefox-plugin (MacUILogger)\n", nullptr},
        {"Safari_2024-06-01.crash", "0 qv-safari-plugin 0x1\n", "LastSubmittedCrash_Safari"},
        {"kelvanor_2024-06-01.crash", "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Report(c.name, c.text);
        QVCrashLogs logs;
        EXPECT_EQ(reporter.checkNewCrashLogsAvailable(&logs), c.key != nullptr);
        if (c.key != nullptr) {
            EXPECT_EQ(logs.count("LastSubmittedCrash_Kelvanor"), 0u) << "KelvanorIcon_ is not a Kelvanor_ report";
            EXPECT_EQ(logs[c.key], c.name);
        }
        std::filesystem::remove(m_reports + "/" + c.name);
    }
}

TEST(QVCrashReporterAnswers, OnlyHttpsOnTheSupportHostOpens)
{
    const std::string host = "www.kelvanor.example";
    struct Case
    {
        const char* answer;
        const char* opened;
    };
    const Case cases[] = {
        {"http://www.kelvanor.example/php/rtss/t?id=7", "https://www.kelvanor.example/php/rtss/t?id=7"},
        {"https://WWW.Kelvanor.example/a\n", "https://WWW.Kelvanor.example/a"},
        {"http://www.kelvanor.example", "https://www.kelvanor.example"},
        {"http://evil.example/?www.kelvanor.example", ""},
        {"http://www.kelvanor.example@evil.example/", ""},
        {"http://www.kelvanor.example.evil.example/", ""},
        {"http://www.kelvanor.example:8080/", ""},
        {"javascript:alert(1)", ""},
        {"file:///etc/passwd", ""},
        {"http://www.kelvanor.example/a b", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        EXPECT_EQ(QVCrashReporter::openableAnswer(c.answer, host), c.opened);
    }
}

TEST(QVCrashReporterAnswers, FollowUpFileNameOnlyFromAPlainName)
{
    struct Case
    {
        const char* answer;
        const char* name;
    };
    const Case cases[] = {
        {"https://h/dumps/d-17.zip", "d-17.txt"}, {"registry.json", "registry.txt"}, {"../../x", "x.txt"},
        {"..", ""}, {".", ""}, {"", ""}, {"https://h/", "h.txt"}, {"a/\x01.zip", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        EXPECT_EQ(QVCrashReporter::followUpName(c.answer), c.name);
    }
}

// ---- tickets against the site ------------------------------------------------------------

class TicketTest : public CrashReportTest
{
protected:
    void SetUp() override
    {
        KV_REQUIRE_PEER(python, "python3");
        KV_REQUIRE_PEER(openssl, "openssl");
        KV_REQUIRE_PEER(zip, "zip");
        KV_REQUIRE_PEER(xdgopen, "xdg-open");
        ASSERT_NO_FATAL_FAILURE(CrashReportTest::SetUp());
        m_site = kvtest::SitePeer::Shared();
        ASSERT_NE(m_site, nullptr) << "the site did not start";
        m_site->Reset();
        m_reporter = std::make_shared<QVCrashReporter>();
        m_reporter->setSupportHost(m_site->Host());
        m_reporter->setTicketReadyHandler([](SupportTicket* ticket) {
            ticket->performOnWindow([ticket] { ticket->onSend(); });
        });
        // A desktop-less environment whose browser records what it opens.
        WriteFile("browser.sh", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"" + Path("opened") + "\"\n");
        ::chmod(Path("browser.sh").c_str(), 0755);
        m_env.Set("BROWSER", Path("browser.sh").c_str());
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION",
                                 "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID", "XDG_SESSION_DESKTOP"})
            m_env.Set(name, nullptr);
        m_lang = g_sLangCode.Get();
    }
    void TearDown() override
    {
        g_sLangCode.Set(m_lang);
        CrashReportTest::TearDown();
    }
    std::string Opened()
    {
        // xdg-open hands the address on without waiting for it.
        for (int i = 0; i < 300 && !std::filesystem::exists(Path("opened")); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream in(Path("opened"));
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::string Archive() const { return QVMacSettings::userAppDataPath() + "/" + QVCrashReporter::kArchiveName; }

    kvtest::SitePeer* m_site = nullptr;
    std::shared_ptr<QVCrashReporter> m_reporter;
    CStringW m_lang;
};

TEST_F(TicketTest, PlainTicketGoesOnceWithTheLanguageAndOpensTheAnswerAsHttps)
{
    g_sLangCode.Set(u"de");
    const std::string sync = QVMacSettings::defaultProfilePath() + "/_xwdata_";
    std::filesystem::create_directories(sync);
    std::ofstream(sync + "/qvo-sync-old.log") << "old";
    std::filesystem::last_write_time(sync + "/qvo-sync-old.log",
                                     std::filesystem::file_time_type::clock::now() - std::chrono::hours(2));
    std::ofstream(sync + "/qvo-sync-new.log") << "new";
    std::ofstream(QVMacSettings::userAppDataPath() + "/KelvanorUI.log") << "ui";
    m_site->Write("answers.txt", "http://" + m_site->Host() + "/php/rtss/done?t=1\n");

    m_reporter->sendBugReportWithParentWindow(nullptr, QVCrashReporter::kPlainTicket, nullptr);
    EXPECT_FALSE(m_reporter->showingTicketNow());

    const std::vector<std::string> log = m_site->Log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("\"path\": \"/php/rtss/main/?lang=de&log_attached=yes\""), std::string::npos) << log[0];
    EXPECT_NE(log[0].find("\"filename\": \"qvMacSupportTicket.zip\""), std::string::npos) << log[0];
    EXPECT_NE(log[0].find("\"text\": \"" + QVMacSettings::qvVersion() + "\""), std::string::npos) << log[0];
    EXPECT_EQ(Opened(), "https://" + m_site->Host() + "/php/rtss/done?t=1&ver=" + QVMacSettings::qvVersion() + "\n");

    // The archive in its order; the version text is UTF-16.
    const std::string script = "import sys, zipfile\n"
                               "z = zipfile.ZipFile(sys.argv[1])\n"
                               "print(' '.join(z.namelist()))\n"
                               "print(z.read('qvInfo.txt').decode('utf-16').splitlines()[0])\n";
    std::string out;
    ASSERT_EQ(kvtest::RunPeer({kvtest::FindPeer("python3"), "-c", script, Archive()}, "", out), 0) << out;
    const std::string firstLine =
        QvUnicodeToUtf8(g_Settings.GetVersionString(u"")).GetString();
    EXPECT_EQ(out, "SystemInfo.log qvInfo.txt KelvanorUI.log qvo-sync-new.log\n" +
                       firstLine.substr(0, firstLine.find_first_of("\r\n")) + "\n");
}

TEST_F(TicketTest, CrashTicketSendsTheReportsThenTheFollowUp)
{
    QVCrashReporter().checkNewCrashLogsAvailable(nullptr); // the first examination
    std::ofstream(QVMacSettings::userAppDataPath() + "/registry.json") << "{\"keep\": true}";
    std::ofstream(QVMacSettings::userAppDataPath() + "/x.txt") << "mine";
    struct Case
    {
        const char* name;
        std::string answer; // of the first upload
        const char* followUpName; // null: no second upload
    };
    const Case cases[] = {
        {"path out of the folder", "../../x", "x.txt"},
        {"a file of ours", "registry.json", "registry.txt"},
        {"other host", "http://other.example/dumps/d.zip", "d.txt"},
        {"no text", "", nullptr},
    };
    int day = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_site->Reset();
        std::filesystem::remove(Path("opened"));
        const std::string report = "Kelvanor_2024-07-" + std::to_string(day++) + ".crash";
        Report(report);
        QVCrashLogs logs;
        ASSERT_TRUE(m_reporter->checkNewCrashLogsAvailable(&logs));
        m_site->Write("answers.txt", c.answer + "\njavascript:alert(1)\n");

        m_reporter->sendBugReportWithParentWindow(nullptr, QVCrashReporter::kCrashTicket, &logs);

        const std::vector<std::string> log = m_site->Log();
        ASSERT_EQ(log.size(), c.followUpName ? 2u : 1u);
        EXPECT_NE(log[0].find("\"path\": \"/php/error-qv-mac.php\""), std::string::npos) << log[0];
        if (c.followUpName) {
            EXPECT_NE(log[1].find("\"path\": \"/php/rtss/main/?lang="), std::string::npos) << log[1];
            EXPECT_NE(log[1].find(std::string("\"filename\": \"") + c.followUpName + "\""), std::string::npos)
                << log[1];
            EXPECT_NE(log[1].find("\"text\": \"dump-file-size:"), std::string::npos) << log[1];
            EXPECT_FALSE(std::filesystem::exists(Archive())) << "the sent archive is removed";
        }
        EXPECT_FALSE(m_reporter->checkNewCrashLogsAvailable(nullptr)) << "a sent report is not offered again";
        EXPECT_FALSE(std::filesystem::exists(Path("opened"))) << "nothing but the support host opens";
    }
    std::ifstream registry(QVMacSettings::userAppDataPath() + "/registry.json");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(registry), {}), "{\"keep\": true}");
    std::ifstream mine(QVMacSettings::userAppDataPath() + "/x.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(mine), {}), "mine");
    EXPECT_FALSE(std::filesystem::exists(QVMacSettings::userAppDataPath() + "/registry.txt"));
}

TEST_F(TicketTest, CrashTicketListsTheReportFirst)
{
    QVCrashReporter().checkNewCrashLogsAvailable(nullptr);
    Report("Kelvanor_2024-08-01.crash");
    Report("firefox_2024-08-01.crash", "7 qv-firefox-plugin 0x2\n");
    QVCrashLogs logs;
    ASSERT_TRUE(m_reporter->checkNewCrashLogsAvailable(&logs));
    m_site->Write("answers.txt", "");
    m_reporter->setTicketReadyHandler([](SupportTicket* ticket) {
        ticket->performOnWindow([ticket] { ticket->onCancel(); });
    });
    m_reporter->sendBugReportWithParentWindow(nullptr, QVCrashReporter::kCrashTicket, &logs);
    EXPECT_TRUE(m_site->Log().empty()) << "a cancelled ticket sends nothing";
    std::string out;
    ASSERT_EQ(kvtest::RunPeer({kvtest::FindPeer("python3"), "-c",
                               "import sys, zipfile\nprint(' '.join(zipfile.ZipFile(sys.argv[1]).namelist()))",
                               Archive()},
                              "", out),
              0);
    EXPECT_EQ(out, "Kelvanor_2024-08-01.crash firefox_2024-08-01.crash SystemInfo.log qvInfo.txt\n");
}

} // namespace
