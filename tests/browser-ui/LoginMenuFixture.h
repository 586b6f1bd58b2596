#pragma once
// A scratch data folder for the item nodes and the login menu, with a
// headless application on its own screen, a recording embedding object
// installed as the process's embed proxy, and a directory that gives one
// test window a browser window.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "MQVObject.h"
#include "QVBrowserConnection.h"
#include "QVPasscardsMenu.h"
#include "QvStringTable.h"
#include "support/RecordingEmbed.h"
#include "support/SettingsHub.h"
#include "ui/Application.h"
#include "ui/Realisation.h"
#include "zot-utf.h"

namespace kvtest {

/** Gives the test window its browser window and counts what its toolbar hears. */
struct TestToolbars : QVBrowserToolbarDirectory, QVBrowserToolbarRef
{
    QVBrowserToolbarRef* toolbarWithWindow(platform::ui::Window* w) override { return w == window ? this : nullptr; }
    QVBrowserToolbarRef* toolbarWithBrowserWindow(QvBrowserWindow* w) override { return w == &browser ? this : nullptr; }
    QvBrowserWindow* browserWindowForWindow(platform::ui::Window* w) override { return w == window ? &browser : nullptr; }
    void exitToolbar() override { ++exits; }
    void updateSelectedIdentity(const CQvObjectName* name) override { selected = name ? name->m_sName : u"(none)"; }

    platform::ui::Window* window = nullptr;
    QvBrowserWindow browser;
    int exits = 0;
    CStringW selected;
};

class LoginMenuTest : public SettingsHubTest
{
protected:
    void SetUp() override
    {
        SettingsHubTest::SetUp();
        if (HasFatalFailure())
            return;
        QvInitStringTable();
        platform::ui::Application::ResetShared();
        platform::ui::App().SetScreens({{platform::ui::Rect(0, 0, 1440, 900), platform::ui::Rect(0, 0, 1440, 878), 1}});
        m_window = std::make_unique<platform::ui::Window>(platform::ui::Rect(100, 100, 400, 300), 0);
        m_toolbars.window = m_window.get();
        QVBrowserConnection::setToolbarDirectory(&m_toolbars);
        QVBrowserConnection::installConnectorWindowSide();
        m_openerBefore = QVBrowserConnection::setOpener([this](const std::vector<std::string>& argv) { opened.push_back(argv); });
    }
    void TearDown() override
    {
        QvSetBrowserEmbedProxy(nullptr);
        QVBrowserConnection::setOpener(m_openerBefore);
        QVBrowserConnection::uninstallConnectorWindowSide();
        QVBrowserConnection::setToolbarDirectory(nullptr);
        m_window.reset();
        platform::ui::Application::ResetShared();
        SettingsHubTest::TearDown();
    }

    void UseEmbed() { QvSetBrowserEmbedProxy(&m_embed); }

    /** Creates files (a name ending in "/" a folder) under the data folder, then refreshes the data model. */
    void Make(std::initializer_list<const char*> names)
    {
        for (const char* name : names) {
            const std::string path = Path(std::string("data/") + name);
            if (path.back() == '/') {
                std::filesystem::create_directories(path);
                continue;
            }
            std::filesystem::create_directories(std::filesystem::path(path).parent_path());
            const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0600);
            ASSERT_GE(fd, 0) << path;
            ::close(fd);
        }
        Refresh();
    }
    bool OnDisk(const std::string& name) const
    {
        struct stat st;
        return ::lstat(Path("data/" + name).c_str(), &st) == 0;
    }
    /** Records uses in order, one second apart. */
    void Use(std::initializer_list<CQvObjectName> names)
    {
        for (const CQvObjectName& name : names) {
            m_clock.SleepMs(1000);
            g_Settings.UpdateObjectUsageInfo(name, true, false);
        }
    }

    /** "name[child,child],name" for a list of nodes. */
    static std::string Tree(const MQVObject::List& nodes)
    {
        std::string out;
        for (const auto& node : nodes) {
            if (!out.empty())
                out += ",";
            out += QvUnicodeToUtf8(node->name()).GetString();
            if (node->childsList())
                out += "[" + Tree(*node->childsList()) + "]";
        }
        return out;
    }
    /** The titles of a menu, a separator as "-", a disabled entry in parentheses as "!title". */
    static std::string Titles(const platform::ui::Menu& menu)
    {
        std::string out;
        for (const auto& item : menu.Items()) {
            if (!out.empty())
                out += "|";
            if (item->IsSeparatorItem())
                out += "-";
            else
                out += (item->IsEnabled() ? "" : "!") + item->Title();
        }
        return out;
    }

    RecordingEmbed m_embed;
    TestToolbars m_toolbars;
    std::unique_ptr<platform::ui::Window> m_window;
    std::vector<std::vector<std::string>> opened;

private:
    QVBrowserConnection::Opener m_openerBefore;
};

inline CQvObjectName Login(const char16_t* name)
{
    return CQvObjectName(name, QVTYPE_PASSCARD, QV_OBJ_MODE_DEF);
}

} // namespace kvtest
