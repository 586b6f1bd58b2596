// The menu-bar program's command line and its menu hot key, in private
// settings folders.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "IconAppDelegate.h"
#include "MacUserDefaults.h"
#include "QVMacSettings.h"
#include "QvAgentInstall.h"
#include "ui/HotKey.h"

namespace {

TEST(IconAppDelegate, BatchModeNeedsTheOptionAndALogin)
{
    struct Case
    {
        std::vector<std::string> args;
        bool batch, overrideLocks;
    };
    // The option is matched by its beginning: "--syncQVOsomething" starts a batch run just as
    // "--syncQVO" does, while "--syncQV" is too short. An option without a login after it leaves
    // batch false, and of these rows the ovrLocks one alone sets overrideLocks.
    const Case cases[] = {
        {{"kelvanor-tray"}, false, false},
        {{"kelvanor-tray", "--syncQVO"}, false, false},
        {{"kelvanor-tray", "--syncQVO", "joe"}, true, false},
        {{"kelvanor-tray", "--syncQVOsomething", "joe"}, true, false},
        {{"kelvanor-tray", "--syncQVOovrLocks", "joe"}, true, true},
        {{"kelvanor-tray", "--syncQV", "joe"}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.size() > 1 ? c.args[1] : "");
        const TrayCommandLine cl = QvParseTrayCommandLine(c.args);
        EXPECT_EQ(cl.batch, c.batch);
        EXPECT_EQ(cl.overrideLocks, c.overrideLocks);
        // The login is compared for batch runs; the other rows make no claim about it.
        if (c.batch) {
            EXPECT_EQ(cl.login, "joe");
        }
    }
}

TEST(IconAppDelegate, TheHotKeyFollowsTheStoredShortcut)
{
    // mkdtemp writes the real name over the X's, so this must be a writable array; afterwards
    // pattern is the folder given to XDG_CONFIG_HOME and removed at the end.
    char pattern[] = "/tmp/kv-tray-keys-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    // Copied at once, since the setenv below may invalidate the pointer that getenv returned.
    const std::string savedValue = saved != nullptr ? saved : "";
    setenv("XDG_CONFIG_HOME", pattern, 1);
    {
        const unsigned short code = static_cast<unsigned short>(platform::ui::HotKeyCodeForName("k"));
        const platform::ui::ModifierFlags mods = platform::ui::kControlKeyMask | platform::ui::kAlternateKeyMask;
        IconAppDelegate delegate({"kelvanor-tray"});
        {
            // This object is synchronized and gone before setupMenuHotKey runs, so the hot key
            // comes from what was stored.
            CMacUserDefaults defaults(kQvTrayDefaultsId);
            QVMacSettings::setMenuShortcutCode(defaults, code, mods, true);
            ZotTermErr err;
            CStringW text;
            ASSERT_TRUE(defaults.Synchronize(err, text));
        }
        delegate.setupMenuHotKey();
        EXPECT_NE(delegate.menuHotKey(), 0);
        EXPECT_TRUE(platform::ui::FireHotKey(code, mods));
        // Set up again: the old registration is replaced, not doubled.
        delegate.setupMenuHotKey();
        EXPECT_NE(delegate.menuHotKey(), 0);
        {
            CMacUserDefaults defaults(kQvTrayDefaultsId);
            QVMacSettings::setMenuShortcutCode(defaults, code, mods, false);
            ZotTermErr err;
            CStringW text;
            ASSERT_TRUE(defaults.Synchronize(err, text));
        }
        // With the shortcut stored as disabled, setting up again must also drop the earlier
        // registration: the handle goes to 0 and firing the same key finds nothing.
        delegate.setupMenuHotKey();
        EXPECT_EQ(delegate.menuHotKey(), 0);
        EXPECT_FALSE(platform::ui::FireHotKey(code, mods));
    }
    if (saved != nullptr)
        setenv("XDG_CONFIG_HOME", savedValue.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
    std::filesystem::remove_all(pattern);
}

} // namespace
