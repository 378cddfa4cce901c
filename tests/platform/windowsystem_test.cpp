// The window system the game asks the toolkit for: GNOME on Wayland goes
// through XWayland, with Wayland second;
// a platform the player names, and every other desktop, are left alone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/window/windowsystem.h"

namespace {

using zplat::WindowSystemFacts;

struct Case {
    const char* pszWhat;
    WindowSystemFacts facts;
    const char* pszWant;
};

TEST(WindowSystemTest, PlatformsForEachSession) {
    // Named, GNOME, Wayland, X11.
    const Case cases[] = {
        {"GNOME on Wayland", {false, true, true, true}, "xcb;wayland"},
        {"GNOME on Wayland with no X server", {false, true, true, false}, "wayland"},
        {"a platform the player named", {true, true, true, true}, ""},
        {"GNOME on X11", {false, true, false, true}, ""},
        {"KDE on Wayland", {false, false, true, true}, ""},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(zplat::PlatformsFor(c.facts), c.pszWant) << c.pszWhat;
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

// The environment of a GNOME session on Wayland.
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
