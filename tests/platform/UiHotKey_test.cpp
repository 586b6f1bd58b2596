// Hot-key registrations without a display: tests fire them as a release of
// the keys would; with a backend, each registration is grabbed and a
// refused grab fails the registration.

#include "ui/HotKey.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>

using namespace platform::ui;

namespace {

/** A backend that grants grabs except those of refused keys, and records them. */
struct RecordingBackend : HotKeyBackend
{
    // Keyed by key and modifiers together, so an ungrab removes an entry only when it names the
    // same combination as the grab.
    std::set<std::pair<unsigned short, ModifierFlags>> held;
    // A key listed here is refused under whatever modifiers it is asked for.
    std::set<unsigned short> refused;
    bool Grab(unsigned short keyCode, ModifierFlags modifiers, std::string& error) override
    {
        // A refusal records nothing, and its text is what the caller of RegisterHotKey gets back
        // as the error.
        if (refused.count(keyCode) != 0) {
            error = "held elsewhere";
            return false;
        }
        held.insert({keyCode, modifiers});
        return true;
    }
    void Ungrab(unsigned short keyCode, ModifierFlags modifiers) override { held.erase({keyCode, modifiers}); }
};

constexpr unsigned short kKeyK = 40;
constexpr unsigned short kKeyJ = 38;
constexpr ModifierFlags kCtrlAlt = kControlKeyMask | kAlternateKeyMask;

TEST(UiHotKey, AHeadlessRegistrationFiresOnlyForItsCombinationUntilUnregistered)
{
    // Registrations and the backend are shared by the whole process, so this test depends on no
    // backend being set by an earlier one.
    ASSERT_EQ(GetHotKeyBackend(), nullptr);
    int fired = 0;
    std::string error;
    // The numeric-pad flag is dropped on registration, so the plain combination in the first row
    // below still fires. Ids are above zero; zero means failure.
    const long id = RegisterHotKey(kKeyK, kCtrlAlt | kNumericPadKeyMask, [&] { ++fired; }, error);
    ASSERT_GT(id, 0) << error;

    struct Case
    {
        unsigned short key;
        ModifierFlags flags;
        bool fires;
    };
    // Two of the six rows fire, which gives the count of 2 at the end. Caps Lock is not dropped as
    // the function flag is, so it makes a different combination.
    const Case cases[] = {
        {kKeyK, kCtrlAlt, true},
        {kKeyK, kCtrlAlt | kFunctionKeyMask, true}, // flags a hot key cannot carry are dropped
        {kKeyK, kControlKeyMask, false},
        {kKeyK, kCtrlAlt | kShiftKeyMask, false},
        {kKeyK, kCtrlAlt | kCapsLockKeyMask, false},
        {kKeyJ, kCtrlAlt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.key) + "/" + std::to_string(c.flags));
        // Comparing counts checks that the handler really ran once, apart from what FireHotKey
        // returns.
        const int before = fired;
        EXPECT_EQ(FireHotKey(c.key, c.flags), c.fires);
        EXPECT_EQ(fired - before, c.fires ? 1 : 0);
    }

    // The first registration also carried the numeric-pad flag, so duplicates are judged after
    // such flags are dropped.
    EXPECT_EQ(RegisterHotKey(kKeyK, kCtrlAlt, [] {}, error), 0) << "the same combination twice";
    EXPECT_FALSE(error.empty());
    // J is still free here, so the empty handler is the reason for the refusal.
    EXPECT_EQ(RegisterHotKey(kKeyJ, kCtrlAlt, HotKeyHandler(), error), 0) << "no handler";

    EXPECT_TRUE(UnregisterHotKey(id));
    EXPECT_FALSE(UnregisterHotKey(id));
    EXPECT_FALSE(FireHotKey(kKeyK, kCtrlAlt));
    EXPECT_EQ(fired, 2);
}

TEST(UiHotKey, AHandlerMayUnregisterItself)
{
    std::string error;
    long id = 0;
    int fired = 0;
    // The handler captures id by reference because its value is known only once RegisterHotKey has
    // returned. FireHotKey must cope with the registration going away while its handler is
    // running.
    id = RegisterHotKey(kKeyK, kCommandKeyMask, [&] { ++fired; UnregisterHotKey(id); }, error);
    ASSERT_GT(id, 0);
    EXPECT_TRUE(FireHotKey(kKeyK, kCommandKeyMask));
    EXPECT_FALSE(FireHotKey(kKeyK, kCommandKeyMask));
    EXPECT_EQ(fired, 1);
}

TEST(UiHotKey, ABackendGrabsEachRegistrationAndARefusalFailsIt)
{
    std::string error;
    // Registered before there is a backend, to show that SetHotKeyBackend grabs what already
    // exists.
    const long early = RegisterHotKey(kKeyK, kCtrlAlt, [] {}, error);
    ASSERT_GT(early, 0);
    RecordingBackend backend;
    backend.refused = {kKeyJ};
    SetHotKeyBackend(&backend);
    EXPECT_EQ(backend.held, (std::set<std::pair<unsigned short, ModifierFlags>>{{kKeyK, kCtrlAlt}}))
        << "what was registered before is grabbed by the new backend";

    EXPECT_EQ(RegisterHotKey(kKeyJ, kShiftKeyMask, [] {}, error), 0);
    EXPECT_EQ(error, "held elsewhere");
    const long space = RegisterHotKey(49, kControlKeyMask, [] {}, error);
    ASSERT_GT(space, 0);
    EXPECT_EQ(backend.held.count({49, kControlKeyMask}), 1u);
    EXPECT_TRUE(UnregisterHotKey(space));
    EXPECT_TRUE(UnregisterHotKey(early));
    EXPECT_TRUE(backend.held.empty());
    // The backend is a local object, so the global pointer must be cleared before it goes out of
    // scope.
    SetHotKeyBackend(nullptr);
}

TEST(UiHotKey, KeyCodesAndX11NamesMatch)
{
    const std::tuple<unsigned short, const char*> cases[] = {
        {0, "a"}, {40, "k"}, {29, "0"}, {49, "space"}, {36, "Return"}, {122, "F1"}, {111, "F12"}, {126, "Up"}};
    for (const auto& [code, name] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(HotKeyNameForCode(code), name);
        EXPECT_EQ(HotKeyCodeForName(name), code);
    }
    // Unknown codes give an empty name and unknown names give -1, since 0 is a real code ("a").
    // Names are matched by case: "k" is known, "K" is not.
    EXPECT_EQ(HotKeyNameForCode(10), "");
    EXPECT_EQ(HotKeyCodeForName("K"), -1);
}

} // namespace
