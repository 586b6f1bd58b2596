// The site icon fetched from nginx on 127.0.0.1, over plain HTTP and over
// TLS with a test CA: a small icon reaches the saved login unchanged, a
// large one is redrawn at 48 x 48, a body without end is dropped at the cap,
// and a server that answers nothing, or too slowly, is dropped at the
// time-out.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "NotificationBarFixture.h"
#include "QvPasscardIcon.h"
#include "image/Image.h"
#include "portable/zot-http_test.h"
#include "support/Daemon.h"
#include "support/Peer.h"
#include "zot-ssl.h"

namespace kvtest {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

/** A picture whose every pixel differs from its neighbours, so a redraw or a loss shows. */
platform::Bitmap Pattern(int width, int height)
{
    platform::Bitmap b;
    b.width = width;
    b.height = height;
    // Four bytes per pixel, row after row without padding. The cast comes first so that the
    // product is computed in std::size_t.
    b.rgba.resize(std::size_t(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &b.rgba[(std::size_t(y) * width + x) * 4];
            // The values wrap at 256, which is harmless: x = 20 gives 260, stored as 4, and
            // neighbours still differ by 13. Pixel (1, 2) becomes 13, 58, 21, 255.
            p[0] = std::uint8_t(x * 13);
            p[1] = std::uint8_t(y * 29);
            p[2] = std::uint8_t((x + y) * 7);
            p[3] = 255;
        }
    return b;
}

// Runs one nginx with a plain and a TLS server over the same folder, so a test can ask for the
// same path both ways and expect the same outcome. The icon time-out is a setting shared beyond
// the fixture, so it is saved in SetUp and put back in TearDown.
class SiteIconTest : public NotificationBarSaveTest
{
protected:
    void SetUp() override
    {
        NotificationBarSaveTest::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        const std::string nginx = FindPeer("nginx"), openssl = FindPeer("openssl");
        if (nginx.empty() || openssl.empty())
            FAIL() << "nginx or openssl is missing: scripts/setup installs both";
        // nginx may read as nobody: let it through to the served folder only.
        ::chmod(m_root.c_str(), 0755);
        // The umask can narrow the mode of a new folder, so the chmod that follows sets it
        // outright.
        std::filesystem::create_directories(Path("www"));
        ::chmod(Path("www").c_str(), 0755);
        std::string out;
        // With sh -c, the argument after the script becomes $0, so the script sees m_root as $1
        // and the openssl path as $2.
        ASSERT_EQ(RunPeer({"/bin/sh", "-c", kvhttp::kPkiScript, "sh", m_root, openssl}, "", out), 0);
        ZotTermErr err;
        CStringW text;
        // The https addresses use a certificate from the test CA, so its root has to be known
        // before the first download.
        ASSERT_TRUE(OpenSSL_AddTestRootCertificates(QvUtf8ToUnicode(Path("ca.pem").c_str()), err, text));
        Serve("icon16.png", Pattern(16, 16));
        Serve("wide.png", Pattern(64, 32));
        // A body larger than the cap: announced (a plain file) and unannounced
        // (the substitution filter sends it in chunks without a length).
        std::filesystem::resize_file(WriteEmpty("www/big.png"), 64 << 20);
        // The files are all zero bytes, so the filter never finds its 'x' and the body passes
        // unchanged. Having the filter on the location is enough to take the length away.
        std::filesystem::resize_file(WriteEmpty("www/endless/big.png"), 64 << 20);
        // 1 MiB at the 200 bytes per second set below takes about 5200 seconds, some 87 minutes,
        // far past any time-out used here.
        std::filesystem::resize_file(WriteEmpty("www/slow/big.png"), 1 << 20);

        m_port = kvhttp::FreePort();
        m_tlsPort = kvhttp::FreePort();
        // Both servers get the same text. As root appends the whole request path, /slow/big.png is
        // read from www/slow/big.png.
        const std::string locations = "    root " + Path("www") + ";\n" +
                                      "    location /endless/ { sub_filter_types *; sub_filter 'x' 'y'; }\n" +
                                      "    location /slow/ { limit_rate 200; }\n";
        // The logs, the pid file and every temporary folder are placed under m_root, so nginx does
        // not need the system's own folders, which an ordinary user may be unable to write.
        const std::string conf =
            "worker_processes 1;\nerror_log " + Path("nginx-error.log") + ";\npid " + Path("nginx.pid") +
            ";\nevents { worker_connections 64; }\nhttp {\n  access_log off;\n  types { image/png png; }\n" +
            "  client_body_temp_path " + Path("body") + ";\n  proxy_temp_path " + Path("proxy") + ";\n" +
            "  fastcgi_temp_path " + Path("fcgi") + ";\n  uwsgi_temp_path " + Path("uwsgi") + ";\n" +
            "  scgi_temp_path " + Path("scgi") + ";\n" + "  server {\n    listen 127.0.0.1:" + std::to_string(m_port) +
            ";\n" + locations + "  }\n  server {\n    listen 127.0.0.1:" + std::to_string(m_tlsPort) +
            " ssl;\n    ssl_certificate " + Path("leaf.pem") + ";\n    ssl_certificate_key " + Path("leaf.key") +
            ";\n" + locations + "  }\n}\n";
        std::ofstream(Path("nginx.conf")) << conf;
        // In the foreground and without a master, the process started here is the server itself,
        // and stopping it leaves no worker behind.
        ASSERT_TRUE(m_nginx.Start({nginx, "-p", m_root, "-c", Path("nginx.conf"), "-g",
                                   "daemon off; master_process off;"},
                                  {m_port, m_tlsPort}, Path("nginx.out")));
        m_timeoutBefore = SNBAutosave::siteIconTimeout();
    }
    void TearDown() override
    {
        SNBAutosave::siteIconTimeout() = m_timeoutBefore;
        // nginx works from files under m_root, so it is stopped before the base class takes down
        // its part.
        m_nginx.Stop();
        NotificationBarSaveTest::TearDown();
    }
    std::string WriteEmpty(const std::string& name)
    {
        std::filesystem::create_directories(std::filesystem::path(Path(name)).parent_path());
        // resize_file fails on a missing file, so an empty one has to exist first.
        std::ofstream(Path(name)).flush();
        return Path(name);
    }
    void Serve(const std::string& name, const platform::Bitmap& image)
    {
        std::vector<std::uint8_t> png;
        std::string error;
        // A failed encoding ends Serve only. SetUp continues, but the test is already marked as
        // failed.
        ASSERT_TRUE(platform::EncodePng(image, png, error)) << error;
        std::ofstream(Path("www/" + name), std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                                                    std::streamsize(png.size()));
    }
    CStringW Url(bool tls, const std::string& path) const
    {
        return QvUtf8ToUnicode(((tls ? "https://127.0.0.1:" + std::to_string(m_tlsPort)
                                     : "http://127.0.0.1:" + std::to_string(m_port)) +
                                path)
                                   .c_str());
    }
    /** Shows the save bar for a page whose icon is at url, waits for the icon and saves; the stored picture. */
    std::optional<platform::Bitmap> SaveWithIcon(const CStringW& url, const char* name)
    {
        m_data.m_sPageIconUrl = url;
        m_data.m_nKind = 1;
        SNBAutosave::showWithData(&m_data, &m_toolbars.browser);
        auto bar = SafariNotificationBar::barForBrowserId(u"t1");
        if (!bar)
            return std::nullopt;
        auto delegate = std::dynamic_pointer_cast<SNBAutosave>(bar->getWindow()->viewDelegate());
        // The download runs beside the bar and delivers through the run loop, so the loop is
        // turned for up to 200 times 50 ms, ten seconds. Saving earlier could store the login
        // before its icon has arrived.
        for (int i = 0; i < 200 && !delegate->favIconImage(); ++i)
            Pump(milliseconds(50));
        // An expectation, not an assertion: gtest's ASSERT macros return without a value, which
        // this function cannot do.
        EXPECT_TRUE(delegate->favIconImage()) << "the icon reached the bar on the main thread";
        SafariPasscardSaveWindow& w = SaveWindow(bar);
        w.nameCombo->SetStringValue(name);
        w.saveButton->PerformClick();
        CPasscard saved;
        if (!Load(QvUtf8ToUnicode(name), saved))
            return std::nullopt;
        const auto& icon = saved.GetIcon();
        // An empty result covers three cases alike: no bar, a login that cannot be loaded, and a
        // login stored without an icon.
        if (icon.IsEmpty())
            return std::nullopt;
        return QvConvertPasscardIconToHICON(icon.GetData(), std::size_t(icon.GetCount()));
    }

    Daemon m_nginx;
    int m_port = 0, m_tlsPort = 0;
    milliseconds m_timeoutBefore{0};
};

TEST_F(SiteIconTest, ASmallIconIsStoredUnchangedAndALargeOneAt48)
{
    LogOn();
    struct Case { bool tls; const char* path; const char* name; int side; };
    // The wide picture is 64 x 32, yet 48 is expected for both sides: the stored icon is square
    // whatever the shape of the source.
    const Case cases[] = {{false, "/icon16.png", "Plain small", 16}, {true, "/icon16.png", "Secure small", 16},
                          {false, "/wide.png", "Plain wide", 48}, {true, "/wide.png", "Secure wide", 48}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<platform::Bitmap> stored = SaveWithIcon(Url(c.tls, c.path), c.name);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->width, c.side);
        EXPECT_EQ(stored->height, c.side);
        if (c.side == 16) {
            EXPECT_EQ(stored->rgba, Pattern(16, 16).rgba) << "every pixel as served";
        }
        // The after-save bar still stands over t1, and the next round shows a new save bar for the
        // same tab.
        if (auto after = SafariNotificationBar::barForBrowserId(u"t1"))
            after->getWindow()->close();
    }
}

TEST_F(SiteIconTest, ABodyPastTheCapIsDroppedWhetherAnnouncedOrNot)
{
    for (bool tls : {false, true})
        for (const char* path : {"/big.png", "/endless/big.png"}) {
            SCOPED_TRACE(std::string(tls ? "https " : "http ") + path);
            platform::Bitmap image;
            CStringW why;
            const auto start = Clock::now();
            // The time-out of 30 seconds is longer than the 20 allowed below, so a download that
            // ended only by timing out would fail the test.
            EXPECT_FALSE(QvDownloadSiteIcon(Url(tls, path), std::chrono::seconds(30), kSiteIconMaxBytes, image, why));
            EXPECT_TRUE(why == u"icon larger than allowed" || why == u"no icon in the answer") << Printable(why);
            // A refused body must leave no half-read picture behind: the width keeps its initial
            // 0.
            EXPECT_EQ(image.width, 0);
            EXPECT_LT(Clock::now() - start, std::chrono::seconds(20)) << "stopped at the cap, not at the end";
        }
}

TEST_F(SiteIconTest, AServerThatStallsIsDroppedAtTheTimeOut)
{
    // Accepts connections (the kernel does, from the backlog) and never answers.
    const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, which lets the kernel pick a free one. getsockname then reads it back for
    // the address.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // Without listen a connection would be refused at once, and the lower bound on the time taken
    // would fail.
    ASSERT_EQ(::listen(silent, 4), 0);
    socklen_t len = sizeof addr;
    ::getsockname(silent, reinterpret_cast<sockaddr*>(&addr), &len);
    const CStringW silentUrl = QvUtf8ToUnicode(("http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/x.png").c_str());

    SNBAutosave::siteIconTimeout() = milliseconds(1000);
    // The slow addresses do send bytes all the time, about 200 in the first second. A limit on
    // silence alone would not stop them, so the time-out has to cover the whole download.
    for (const CStringW& url : {silentUrl, Url(false, "/slow/big.png"), Url(true, "/slow/big.png")}) {
        SCOPED_TRACE(Printable(url));
        platform::Bitmap image;
        CStringW why;
        const auto start = Clock::now();
        EXPECT_FALSE(QvDownloadSiteIcon(url, SNBAutosave::siteIconTimeout(), kSiteIconMaxBytes, image, why));
        const auto took = Clock::now() - start;
        // The lower bound shows that the download really waited and did not fail early. It leaves
        // 100 ms for differences between clocks and timers.
        EXPECT_GE(took, milliseconds(900));
        EXPECT_LT(took, std::chrono::seconds(6)) << "dropped at the time-out, not when the body ends (> 80 minutes)";
    }

    // Through the bar: nothing arrives, and the bar goes on without an icon.
    m_data.m_sPageIconUrl = silentUrl;
    m_data.m_nKind = 1;
    SNBAutosave::showWithData(&m_data, &m_toolbars.browser);
    auto bar = SafariNotificationBar::barForBrowserId(u"t1");
    ASSERT_TRUE(bar);
    auto delegate = std::dynamic_pointer_cast<SNBAutosave>(bar->getWindow()->viewDelegate());
    // Longer than the 1000 ms time-out, so the download has been given up by the time the icon is
    // looked for.
    Pump(milliseconds(1500));
    EXPECT_FALSE(delegate->favIconImage());
    ::close(silent);
}

} // namespace
} // namespace kvtest
