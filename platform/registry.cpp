#include "platform/registry.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

struct RegKey {
    std::string path; // e.g. HKEY_LOCAL_MACHINE\SOFTWARE\Zumpling
};

namespace {

RegKey g_hklm{"HKEY_LOCAL_MACHINE"};

// A store larger than this is not ours: it is not read, and the next write
// replaces it.
constexpr size_t kMaxStoreSize = 64 * 1024;
constexpr const char* kHeader = "REGEDIT4";

struct Value {
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The file as lines. Entries that span several lines (hex data continued with a
// backslash) are joined into one logical line; lines the store cannot read are
// dropped at the next write, everything else is written back as it was read.
struct Store {
    std::vector<std::string> lines;

    static std::optional<Store> Parse(const std::string& text) {
        if (text.size() > kMaxStoreSize || text.find('\0') != std::string::npos)
            return std::nullopt;
        Store store;
        std::string_view rest(text);
        if (rest.starts_with("\xEF\xBB\xBF"))
            rest.remove_prefix(3);
        std::string logical;
        bool bHeader = false;
        while (!rest.empty()) {
            size_t n = rest.find('\n');
            std::string_view line = rest.substr(0, n);
            rest = (n == std::string_view::npos) ? std::string_view() : rest.substr(n + 1);
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            if (!bHeader) {
                if (line.empty())
                    continue;
                if (line != kHeader && line != "Windows Registry Editor Version 5.00")
                    return std::nullopt;
                bHeader = true;
                continue;
            }
            logical += line;
            if (!logical.empty() && logical.back() == '\\' && !rest.empty()) {
                logical.pop_back();
                // Continuation lines are indented.
                while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t'))
                    rest.remove_prefix(1);
                continue;
            }
            if (IsWellFormed(logical))
                store.lines.push_back(logical);
            logical.clear();
        }
        if (!bHeader)
            return text.find_first_not_of(" \t\r\n") == std::string::npos ? std::optional(store)
                                                                           : std::nullopt;
        return store;
    }

    std::string Text() const {
        std::string s = std::string(kHeader) + "\n";
        for (const std::string& line : lines)
            s += line + "\n";
        return s;
    }

    static bool IsSection(std::string_view line) {
        return line.size() >= 2 && line.front() == '[' && line.back() == ']';
    }

    static bool IsWellFormed(std::string_view line) {
        if (line.empty() || line.front() == ';' || IsSection(line))
            return true;
        std::string name;
        Value value;
        return ParseValue(line, name, value);
    }

    // "name"=dword:0000002a, "name"="text" or "name"=hex:01,02 (also hex(n):).
    static bool ParseValue(std::string_view line, std::string& name, Value& value) {
        size_t i = 0;
        if (line.empty() || line[0] != '"')
            return false;
        name.clear();
        for (i = 1; i < line.size() && line[i] != '"'; ++i) {
            if (line[i] == '\\' && i + 1 < line.size())
                ++i;
            name += line[i];
        }
        if (i >= line.size() || i + 1 >= line.size() || line[i + 1] != '=')
            return false;
        std::string_view data = line.substr(i + 2);
        value = {};
        if (data.starts_with("dword:")) {
            data.remove_prefix(6);
            if (data.empty() || data.size() > 8)
                return false;
            DWORD v = 0;
            for (char c : data) {
                const int d = HexDigit(c);
                if (d < 0)
                    return false;
                v = (v << 4) | static_cast<DWORD>(d);
            }
            value.type = REG_DWORD;
            for (int k = 0; k < 4; ++k)
                value.data.push_back(static_cast<BYTE>(v >> (8 * k)));
            return true;
        }
        if (data.starts_with("\"")) {
            if (data.size() < 2 || data.back() != '"')
                return false;
            value.type = REG_SZ;
            for (size_t k = 1; k + 1 < data.size(); ++k) {
                if (data[k] == '\\' && k + 2 < data.size())
                    ++k;
                value.data.push_back(static_cast<BYTE>(data[k]));
            }
            value.data.push_back(0);
            return true;
        }
        if (data.starts_with("hex")) {
            value.type = REG_BINARY;
            data.remove_prefix(3);
            if (data.starts_with("(")) {
                const size_t close = data.find("):");
                if (close == std::string_view::npos)
                    return false;
                DWORD t = 0;
                for (char c : data.substr(1, close - 1)) {
                    const int d = HexDigit(c);
                    if (d < 0)
                        return false;
                    t = (t << 4) | static_cast<DWORD>(d);
                }
                value.type = t;
                data.remove_prefix(close + 1);
            }
            if (!data.starts_with(":"))
                return false;
            data.remove_prefix(1);
            while (!data.empty()) {
                while (!data.empty() && (data.front() == ' ' || data.front() == ','))
                    data.remove_prefix(1);
                if (data.empty())
                    break;
                if (data.size() < 2 || HexDigit(data[0]) < 0 || HexDigit(data[1]) < 0)
                    return false;
                value.data.push_back(static_cast<BYTE>(HexDigit(data[0]) * 16 + HexDigit(data[1])));
                data.remove_prefix(2);
            }
            return true;
        }
        return false;
    }

    // Index of the section header of the key, or -1.
    int FindSection(std::string_view keyPath) const {
        for (size_t i = 0; i < lines.size(); ++i) {
            std::string_view l = lines[i];
            if (IsSection(l) && EqualsNoCase(l.substr(1, l.size() - 2), keyPath))
                return static_cast<int>(i);
        }
        return -1;
    }

    bool KeyExists(std::string_view keyPath) const {
        if (FindSection(keyPath) >= 0)
            return true;
        // A key exists when one of its subkeys does.
        const std::string prefix = std::string(keyPath) + "\\";
        for (const std::string& l : lines)
            if (IsSection(l) && l.size() - 2 > prefix.size() &&
                EqualsNoCase(std::string_view(l).substr(1, prefix.size()), prefix))
                return true;
        return false;
    }

    int AddSection(std::string_view keyPath) {
        if (!lines.empty() && !lines.back().empty())
            lines.emplace_back();
        std::string header(1, '[');
        header.append(keyPath).push_back(']');
        lines.push_back(std::move(header));
        return static_cast<int>(lines.size()) - 1;
    }

    std::optional<Value> Get(std::string_view keyPath, std::string_view name) const {
        const int s = FindSection(keyPath);
        if (s < 0)
            return std::nullopt;
        for (size_t i = static_cast<size_t>(s) + 1; i < lines.size() && !IsSection(lines[i]); ++i) {
            std::string n;
            Value v;
            if (ParseValue(lines[i], n, v) && EqualsNoCase(n, name))
                return v;
        }
        return std::nullopt;
    }

    void SetDword(std::string_view keyPath, std::string_view name, DWORD value) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "dword:%08x", static_cast<unsigned>(value));
        std::string escaped;
        for (char c : name) {
            if (c == '"' || c == '\\')
                escaped += '\\';
            escaped += c;
        }
        const std::string line = "\"" + escaped + "\"=" + buf;
        int s = FindSection(keyPath);
        if (s < 0)
            s = AddSection(keyPath);
        size_t last = static_cast<size_t>(s);
        for (size_t i = static_cast<size_t>(s) + 1; i < lines.size() && !IsSection(lines[i]); ++i) {
            std::string n;
            Value v;
            if (ParseValue(lines[i], n, v)) {
                if (EqualsNoCase(n, name)) {
                    lines[i] = line;
                    return;
                }
                last = i;
            }
        }
        lines.insert(lines.begin() + static_cast<long>(last) + 1, line);
    }
};

enum class LoadResult { Ok, Missing, Unreadable };

LoadResult Load(Store& store) {
    const std::string path = zplat::RegistryFilePath();
    store = {};
    if (path.empty())
        return LoadResult::Unreadable;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? LoadResult::Missing : LoadResult::Unreadable;
    std::string text;
    char buf[8192];
    bool bTooBig = false;
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buf, static_cast<size_t>(n));
        if (text.size() > kMaxStoreSize) {
            bTooBig = true;
            break;
        }
    }
    ::close(fd);
    if (bTooBig)
        return LoadResult::Unreadable;
    std::optional<Store> parsed = Store::Parse(text);
    if (!parsed)
        return LoadResult::Unreadable;
    store = std::move(*parsed);
    return LoadResult::Ok;
}

bool MakeDirs(const std::string& dir) {
    if (dir.empty())
        return false;
    struct stat st{};
    if (::stat(dir.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    const size_t slash = dir.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !MakeDirs(dir.substr(0, slash)))
        return false;
    return ::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

bool WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Writes the store beside the old file, makes it durable, then renames it over
// the old one: readers see the old file or the new one, never a mix.
bool Save(const Store& store) {
    const std::string path = zplat::RegistryFilePath();
    const size_t slash = path.find_last_of('/');
    if (path.empty() || slash == std::string::npos)
        return false;
    const std::string dir = path.substr(0, slash);
    if (!MakeDirs(dir)) {
        TRACE("registry: cannot create %s\n", dir.c_str());
        return false;
    }
    std::string tmp = path + ".XXXXXX";
    const int fd = ::mkstemp(tmp.data());
    if (fd < 0) {
        TRACE("registry: cannot write in %s\n", dir.c_str());
        return false;
    }
    ::fchmod(fd, 0600);
    const bool bOk = WriteAll(fd, store.Text()) && ::fsync(fd) == 0;
    if (::close(fd) != 0 || !bOk || ::rename(tmp.c_str(), path.c_str()) != 0) {
        TRACE("registry: cannot replace %s\n", path.c_str());
        ::unlink(tmp.c_str());
        return false;
    }
    const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

std::string Join(HKEY hKey, const char* pszSubKey) {
    std::string path = hKey->path;
    if (pszSubKey && *pszSubKey) {
        std::string sub = pszSubKey;
        while (!sub.empty() && sub.back() == '\\')
            sub.pop_back();
        if (!sub.empty())
            path += "\\" + sub;
    }
    return path;
}

} // namespace

const HKEY HKEY_LOCAL_MACHINE = &g_hklm;

namespace zplat {
std::string RegistryFilePath() {
    std::string base;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        std::string h = (home && home[0] == '/') ? home : "";
        if (h.empty())
            if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/')
                h = pw->pw_dir;
        if (h.empty())
            return {};
        base = h + "/.config";
    }
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    return base + "/Zumpling/registry.reg";
}
} // namespace zplat

LSTATUS RegOpenKeyA(HKEY hKey, const char* pszSubKey, HKEY* phkResult) {
    if (!hKey || !phkResult)
        return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    const std::string path = Join(hKey, pszSubKey);
    if (path != g_hklm.path) {
        Store store;
        if (Load(store) != LoadResult::Ok || !store.KeyExists(path))
            return ERROR_FILE_NOT_FOUND;
    }
    *phkResult = new RegKey{path};
    return ERROR_SUCCESS;
}

LSTATUS RegCreateKeyA(HKEY hKey, const char* pszSubKey, HKEY* phkResult) {
    if (!hKey || !phkResult)
        return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    const std::string path = Join(hKey, pszSubKey);
    Store store;
    // An unreadable store is replaced by a fresh one.
    Load(store);
    if (path != g_hklm.path && !store.KeyExists(path)) {
        store.AddSection(path);
        if (!Save(store))
            return ERROR_ACCESS_DENIED;
    }
    *phkResult = new RegKey{path};
    return ERROR_SUCCESS;
}

LSTATUS RegQueryValueExA(HKEY hKey, const char* pszValueName, DWORD* pReserved, DWORD* pdwType,
                         BYTE* pData, DWORD* pcbData) {
    (void)pReserved;
    if (!hKey || (pData && !pcbData))
        return ERROR_INVALID_PARAMETER;
    Store store;
    if (Load(store) != LoadResult::Ok)
        return ERROR_FILE_NOT_FOUND;
    const std::optional<Value> v = store.Get(hKey->path, pszValueName ? pszValueName : "");
    if (!v)
        return ERROR_FILE_NOT_FOUND;
    if (pdwType)
        *pdwType = v->type;
    const DWORD nSize = static_cast<DWORD>(v->data.size());
    LSTATUS result = ERROR_SUCCESS;
    if (pData) {
        if (*pcbData < nSize)
            result = ERROR_MORE_DATA;
        else if (nSize)
            std::memcpy(pData, v->data.data(), nSize);
    }
    if (pcbData)
        *pcbData = nSize;
    return result;
}

LSTATUS RegSetValueExA(HKEY hKey, const char* pszValueName, DWORD dwReserved, DWORD dwType,
                       const BYTE* pData, DWORD cbData) {
    (void)dwReserved;
    // The game stores 32-bit numbers only.
    if (!hKey || !pData || dwType != REG_DWORD || cbData != 4)
        return ERROR_INVALID_PARAMETER;
    Store store;
    Load(store);
    DWORD value = 0;
    std::memcpy(&value, pData, 4);
    store.SetDword(hKey->path, pszValueName ? pszValueName : "", value);
    return Save(store) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

LSTATUS RegCloseKey(HKEY hKey) {
    if (!hKey)
        return ERROR_INVALID_HANDLE;
    if (hKey != HKEY_LOCAL_MACHINE)
        delete hKey;
    return ERROR_SUCCESS;
}
