// The best-score store on disk: values survive the process, bad files read as
// 0 and are replaced by a valid one, and an unwritable folder changes nothing.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/registry.h"
#include "settings/regkeymanager.h"

namespace fs = std::filesystem;

namespace {

class StoreTest : public testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/zumpling-store-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
        setenv("XDG_CONFIG_HOME", m_dir.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("XDG_CONFIG_HOME");
        fs::remove_all(m_dir);
    }
    std::string File() const { return m_dir + "/Zumpling/registry.reg"; }
    void Put(const std::string& text) const {
        fs::create_directories(m_dir + "/Zumpling");
        std::ofstream(File(), std::ios::binary) << text;
    }
    std::string Get() const {
        std::ifstream in(File(), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // What a fresh process reads for the name, through its exit status.
    int ReadInChild(const char* name) const {
        const pid_t pid = fork();
        if (pid == 0) {
            CRegkeyManager regmgr;
            _exit(static_cast<int>(regmgr.Read(name) & 0xFF));
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string m_dir;
};

const std::string kHeader = "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Zumpling]\n";

} // namespace

TEST_F(StoreTest, KeyCreatedAtStartAndValuesSurviveTheProcess) {
    CRegkeyManager regmgr;
    EXPECT_EQ(regmgr.Read("MovingTypeStardard"), 0u) << "no store yet";
    CRegkeyManager::CreateKey();
    EXPECT_EQ(Get(), "REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Zumpling]\n");

    regmgr.Write("MovingTypeStardard", 0);
    regmgr.Write("MovingTypeContinuing", 42);
    regmgr.Write("MovingTypeMoving", 0x12345678);
    EXPECT_EQ(ReadInChild("MovingTypeContinuing"), 42);
    EXPECT_EQ(regmgr.Read("MovingTypeMoving"), 0x12345678u);
    EXPECT_NE(Get().find("\"MovingTypeStardard\"=dword:00000000\n"), std::string::npos);
    EXPECT_NE(Get().find("\"MovingTypeMoving\"=dword:12345678\n"), std::string::npos);

    // Rewritten in place, not added twice.
    regmgr.Write("MovingTypeContinuing", 43);
    EXPECT_EQ(regmgr.Read("MovingTypeContinuing"), 43u);
    const std::string text = Get();
    EXPECT_EQ(text.find("MovingTypeContinuing"), text.rfind("MovingTypeContinuing"));
    // Nothing but the store is left in the folder.
    int files = 0;
    for (const auto& e : fs::directory_iterator(m_dir + "/Zumpling")) {
        (void)e;
        ++files;
    }
    EXPECT_EQ(files, 1);
}

TEST_F(StoreTest, BadFilesReadAsZeroAndTheNextWriteLeavesAValidFile) {
    const std::string big(70 * 1024, 'x');
    struct Case {
        const char* what;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"truncated value", kHeader + "\"MovingTypeMoving\"=dword:000"},
        {"truncated header", "REGED"},
        {"garbled", "this is not a store\n\"MovingTypeMoving\"=dword:00000007\n"},
        {"binary", std::string("REGEDIT4\n\0\x01\x02\xff", 13) + kHeader.substr(9) +
                       "\"MovingTypeMoving\"=dword:00000007\n"},
        {"oversized", kHeader + "\"MovingTypeMoving\"=dword:00000007\n;" + big + "\n"},
        {"a string", kHeader + "\"MovingTypeMoving\"=\"7\"\n"},
        {"two bytes", kHeader + "\"MovingTypeMoving\"=hex(4):07,00\n"},
        {"eight bytes", kHeader + "\"MovingTypeMoving\"=hex(4):07,00,00,00,00,00,00,00\n"},
        {"binary value", kHeader + "\"MovingTypeMoving\"=hex:07,00,00,00\n"},
        {"bad hex", kHeader + "\"MovingTypeMoving\"=dword:0000zz07\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Put(c.text);
        CRegkeyManager::CreateKey();
        CRegkeyManager regmgr;
        EXPECT_EQ(regmgr.Read("MovingTypeMoving"), 0u);
        regmgr.Write("MovingTypeMoving", 9);
        EXPECT_EQ(regmgr.Read("MovingTypeMoving"), 9u);
        EXPECT_EQ(Get().rfind("REGEDIT4\n", 0), 0u);
        EXPECT_LT(Get().size(), 1024u);
    }
}

TEST_F(StoreTest, UnknownKeysAndValuesAreKept) {
    const std::string other = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other]\n\"Name\"=\"text\"\n";
    Put("REGEDIT4\n\n" + other + "\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Zumpling]\n"
        "\"Colour\"=hex:01,02,\\\n  03\n\"MovingTypeBigMoving\"=dword:00000005\n"
        "; a note\n");
    CRegkeyManager regmgr;
    EXPECT_EQ(regmgr.Read("movingtypebigmoving"), 5u) << "names compare without case";
    regmgr.Write("MovingTypeMoving", 3);
    const std::string text = Get();
    EXPECT_NE(text.find(other), std::string::npos) << text;
    EXPECT_NE(text.find("\"Colour\"=hex:01,02,03"), std::string::npos) << text;
    EXPECT_NE(text.find("; a note"), std::string::npos) << text;
    EXPECT_EQ(regmgr.Read("MovingTypeBigMoving"), 5u);
    EXPECT_EQ(regmgr.Read("MovingTypeMoving"), 3u);
}

TEST_F(StoreTest, AnUnwritableFolderLosesTheWriteSilently) {
    // A plain file where the store's folder should be: nothing can be created
    // there, whoever runs the test.
    std::ofstream(m_dir + "/Zumpling") << "not a folder";
    CRegkeyManager::CreateKey();
    CRegkeyManager regmgr;
    regmgr.Write("MovingTypeStardard", 7);
    EXPECT_EQ(regmgr.Read("MovingTypeStardard"), 0u);
    EXPECT_TRUE(fs::is_regular_file(m_dir + "/Zumpling"));
}

TEST(StorePathTest, FollowsXdgConfigHomeOnlyWhenAbsolute) {
    setenv("HOME", "/home/player", 1);
    struct Case {
        const char* xdg;
        const char* path;
    } cases[] = {
        {"/tmp/cfg", "/tmp/cfg/Zumpling/registry.reg"},
        {"/tmp/cfg/", "/tmp/cfg/Zumpling/registry.reg"},
        {"", "/home/player/.config/Zumpling/registry.reg"},
        {"relative/cfg", "/home/player/.config/Zumpling/registry.reg"},
        {nullptr, "/home/player/.config/Zumpling/registry.reg"},
    };
    for (const Case& c : cases) {
        if (c.xdg)
            setenv("XDG_CONFIG_HOME", c.xdg, 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        EXPECT_EQ(zplat::RegistryFilePath(), c.path) << (c.xdg ? c.xdg : "(unset)");
    }
    unsetenv("XDG_CONFIG_HOME");
}
