// Helpers of the store tests: a private store folder, the file's bytes, a save
// as the panel makes it, and the store's log lines.
#pragma once

#include <QLoggingCategory>
#include <QtGlobal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/registry/format.h"
#include "platform/registry/registry.h"
#include "settings/regkeymanager.h"

namespace ztest {

namespace fs = std::filesystem;

inline const char* const kNames[4] = {"MovingTypeStardard", "MovingTypeContinuing",
                                      "MovingTypeMoving", "MovingTypeBigMoving"};

// The game's key, as the file names it.
inline const char* const kStoreKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Zumpling";

inline std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The four values in the file at path, 0 for one that is missing, and 0xDEAD
// for each when the file does not parse.
inline std::vector<DWORD> FileFour(const std::string& path) {
    const zplat::regfmt::ParseResult parsed = zplat::regfmt::Parse(Slurp(path));
    std::vector<DWORD> v;
    for (const char* name : kNames)
        v.push_back(parsed.doc
                        ? zplat::regfmt::AsDword(zplat::regfmt::Find(*parsed.doc, kStoreKey, name))
                              .value_or(0)
                        : 0xDEADu);
    return v;
}

inline void Spill(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// The game's four writes in one save that never lowers a stored number.
inline void SaveFour(const DWORD (&values)[4]) {
    zplat::RegistryBatch batch(zplat::RegistryBatch::kKeepLarger);
    CRegkeyManager regmgr;
    for (int i = 0; i < 4; ++i)
        regmgr.Write(kNames[i], values[i]);
}

// Points the store at a fresh folder for as long as it lives.
class StoreDir {
public:
    StoreDir() {
        char tmpl[] = "/tmp/zumpling-store-XXXXXX";
        m_dir = ::mkdtemp(tmpl);
        ::setenv("XDG_CONFIG_HOME", m_dir.c_str(), 1);
    }
    ~StoreDir() {
        ::unsetenv("XDG_CONFIG_HOME");
        fs::remove_all(m_dir);
    }
    const std::string& Root() const { return m_dir; }
    std::string Folder() const { return m_dir + "/Zumpling"; }
    std::string File() const { return Folder() + "/registry.reg"; }
    // Names in the store's folder, sorted.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(Folder(), ec))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::string m_dir;
};

// Collects what is logged under zumpling.* while alive.
class LogCapture {
public:
    LogCapture() {
        s_pCurrent = this;
        m_old = qInstallMessageHandler(&LogCapture::Handle);
    }
    ~LogCapture() {
        qInstallMessageHandler(m_old);
        s_pCurrent = nullptr;
    }
    std::string Text() const {
        std::string s;
        for (const std::string& l : m_lines)
            s += l + "\n";
        return s;
    }
    bool Has(const std::string& part) const { return Text().find(part) != std::string::npos; }
    std::vector<std::string> m_lines;

private:
    static void Handle(QtMsgType type, const QMessageLogContext& ctx, const QString& msg) {
        if (s_pCurrent && ctx.category && std::string(ctx.category).starts_with("zumpling.") &&
            type >= QtWarningMsg)
            s_pCurrent->m_lines.push_back(std::string(ctx.category) + ": " + msg.toStdString());
    }
    static inline LogCapture* s_pCurrent = nullptr;
    QtMessageHandler m_old = nullptr;
};

} // namespace ztest
