// The window system the game asks the toolkit for: GNOME on Wayland goes
// through XWayland unless the compositor places dialogs itself and the
// toolkit says which windows are dialogs, the other platform always second;
// a platform the player names, and every other desktop, are left alone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/window/windowsystem.h"

namespace {

using zplat::WindowSystemFacts;

int g_nAsked = 0;
bool Offers() {
    ++g_nAsked;
    return true;
}
bool DoesNotOffer() {
    ++g_nAsked;
    return false;
}

struct Case {
    const char* pszWhat;
    WindowSystemFacts facts;
    bool bOffers;
    const char* pszWant;
    bool bAsks; // whether the compositor is asked at all
};

TEST(WindowSystemTest, PlatformsForEachSession) {
    // Named, GNOME, Wayland, X11, Qt major and minor.
    const Case cases[] = {
        {"GNOME on Wayland, Qt 6.4", {false, true, true, true, 6, 4}, true, "xcb;wayland", false},
        {"GNOME on Wayland, Qt 6.8, mutter 48",
         {false, true, true, true, 6, 8},
         true,
         "wayland;xcb",
         true},
        {"GNOME on Wayland, Qt 6.8, no dialog placement",
         {false, true, true, true, 6, 8},
         false,
         "xcb;wayland",
         true},
        {"GNOME on Wayland, Qt 7", {false, true, true, true, 7, 0}, true, "wayland;xcb", true},
        {"GNOME on Wayland with no X server",
         {false, true, true, false, 6, 4},
         false,
         "wayland",
         false},
        {"a platform the player named", {true, true, true, true, 6, 8}, true, "", false},
        {"GNOME on X11", {false, true, false, true, 6, 8}, true, "", false},
        {"KDE on Wayland", {false, false, true, true, 6, 8}, true, "", false},
    };
    for (const Case& c : cases) {
        g_nAsked = 0;
        EXPECT_STREQ(zplat::PlatformsFor(c.facts, c.bOffers ? Offers : DoesNotOffer), c.pszWant)
            << c.pszWhat;
        EXPECT_EQ(g_nAsked > 0, c.bAsks) << c.pszWhat;
    }
}

struct Args {
    explicit Args(std::vector<std::string> words) : m_words(std::move(words)) {
        for (std::string& w : m_words)
            m_ptrs.push_back(w.data());
        m_ptrs.push_back(nullptr);
        argc = static_cast<int>(m_words.size());
        argv = m_ptrs.data();
    }
    std::vector<std::string> Now() const { return {argv, argv + argc}; }
    int argc;
    char** argv;

private:
    std::vector<std::string> m_words;
    std::vector<char*> m_ptrs;
};

// The environment of a GNOME session on Wayland whose compositor is not
// there (so that on any Qt the answer is to go through X11 first).
void GnomeOnWayland() {
    ::unsetenv("QT_QPA_PLATFORM");
    ::unsetenv("WAYLAND_SOCKET");
    ::setenv("XDG_CURRENT_DESKTOP", "ubuntu:GNOME", 1);
    ::setenv("WAYLAND_DISPLAY", "zumpling-test-no-such-display", 1);
    ::setenv("DISPLAY", ":9999", 1);
}

TEST(WindowSystemTest, ArgvGainsThePlatformsBehindTheProgramName) {
    GnomeOnWayland();
    Args args({"zumpling", "-style", "fusion"});
    zplat::ChooseWindowSystem(args.argc, args.argv);
    EXPECT_EQ(args.Now(), (std::vector<std::string>{"zumpling", "-platform", "xcb;wayland",
                                                    "-style", "fusion"}));
    EXPECT_EQ(args.argv[args.argc], nullptr);
    EXPECT_STREQ(zplat::ChosenPlatforms(), "xcb;wayland");
}

TEST(WindowSystemTest, APlatformThePlayerNamedStands) {
    for (const char* pszOption : {"-platform", "--platform"}) {
        GnomeOnWayland();
        Args args({"zumpling", pszOption, "wayland"});
        zplat::ChooseWindowSystem(args.argc, args.argv);
        EXPECT_EQ(args.Now(), (std::vector<std::string>{"zumpling", pszOption, "wayland"}));
    }
    GnomeOnWayland();
    ::setenv("QT_QPA_PLATFORM", "wayland", 1);
    Args args({"zumpling"});
    zplat::ChooseWindowSystem(args.argc, args.argv);
    EXPECT_EQ(args.Now(), std::vector<std::string>{"zumpling"});
    ::unsetenv("QT_QPA_PLATFORM");
}

} // namespace
