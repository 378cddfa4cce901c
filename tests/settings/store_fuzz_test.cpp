// The store's reader and writer over mutated store files (bit flips, cuts,
// inserted bytes, long lines, mixed line ends, both encodings): never a crash
// or a hang; a file that reads is written back with every foreign line as it
// was; one that does not is kept aside whole. Seeded and bounded in time; a
// failure prints its seed, and ZUMPLING_STORE_FUZZ_SEED replays it (every case,
// without the time bound).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <random>

#include "platform/registry/format.h"
#include "store_support.h"
#include "support/utf16.h"

using namespace ztest;
namespace rf = zplat::regfmt;

namespace {

const char* const kKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Zumpling";

const std::string kSeeds[] = {
    "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Zumpling]\n\"MovingTypeStardard\"=dword:00000010\n"
    "\"MovingTypeMoving\"=dword:00000200\n",
    "Windows Registry Editor Version "
    "5.00\r\n\r\n[HKEY_CURRENT_USER\\Other]\r\n\"A\"=hex:01,02,\\\r\n"
    "  03\r\n@=\"x\"\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Zumpling]\r\n\"Gone\"=-\r\n"
    "\"MovingTypeBigMoving\"=DWORD:80000001\r\n; note \\\r\n\"MovingTypeContinuing\"=dword:7\r\n",
    U16("Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Zumpling]\r\n"
        "\"MovingTypeMoving\"=dword:00000003\r\n\"S\"=\"\\\"q\\\"\"\r\n"),
    "\xEF\xBB\xBF; "
    "first\nREGEDIT4\n[hkey_local_machine\\software\\zumpling]\n\"movingtypemoving\"=dword:1\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Zumpling]\n\"MovingTypeMoving\"=dword:2",
};

std::string Mutate(std::string s, std::mt19937& rng) {
    auto pick = [&](size_t n) {
        return n ? std::uniform_int_distribution<size_t>(0, n - 1)(rng) : 0;
    };
    const int nSteps = 1 + static_cast<int>(pick(4));
    for (int step = 0; step < nSteps; ++step) {
        switch (pick(8)) {
        case 0: // a bit flip
            if (!s.empty())
                s[pick(s.size())] ^= static_cast<char>(1 << pick(8));
            break;
        case 1: // cut
            s.resize(pick(s.size() + 1));
            break;
        case 2: { // bytes inserted
            std::string bytes;
            for (size_t n = 1 + pick(8); n; --n)
                bytes +=
                    static_cast<char>(pick(4) ? " \t\r\n\\\"[]=;:,@-0aF"[pick(17)] : pick(256));
            s.insert(pick(s.size() + 1), bytes);
            break;
        }
        case 3: // a long line, once in a while past the largest store
            s.insert(pick(s.size() + 1),
                     std::string(pick(100) ? 300 + pick(4000) : rf::kMaxSize, 'x') + "\n");
            break;
        case 4: { // line ends swapped
            const size_t at = s.find('\n', pick(s.size() + 1));
            if (at != std::string::npos) {
                if (at > 0 && s[at - 1] == '\r')
                    s.erase(at - 1, 1);
                else
                    s.insert(at, "\r");
            }
            break;
        }
        case 5: // into UTF-16, or out of it
            if (s.starts_with("\xFF\xFE")) {
                std::string narrow;
                for (size_t i = 2; i < s.size(); i += 2)
                    narrow += s[i];
                s = narrow;
            } else {
                s = U16(s);
            }
            break;
        case 6: { // a line repeated
            const size_t a = s.rfind('\n', pick(s.size() + 1));
            const size_t b = s.find('\n', a == std::string::npos ? 0 : a + 1);
            if (a != std::string::npos && b != std::string::npos)
                s.insert(b + 1, s.substr(a + 1, b - a));
            break;
        }
        default: // a section line
            s.insert(s.find('\n', pick(s.size() + 1)) == std::string::npos
                         ? s.size()
                         : s.find('\n', pick(s.size())) + 1,
                     pick(2) ? "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Zumpling]\n" : "[x]\n");
            break;
        }
    }
    return s;
}

bool SameNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The lines of a document, as its own bytes: hex data continued with a
// backslash is one line.
std::vector<std::string> Lines(const rf::Document& doc) {
    std::vector<std::string> lines;
    rf::ForEach(doc, [&](const rf::Entry& e) {
        lines.push_back(doc.bytes.substr(e.nBegin, e.nEnd - e.nBegin));
    });
    return lines;
}

// The lines the game does not own: all but the four it edits.
std::vector<std::string> Foreign(const rf::Document& doc) {
    std::vector<std::pair<size_t, size_t>> owned(4, {0, 0});
    rf::ForEach(doc, [&](const rf::Entry& e) {
        for (int i = 0; i < 4; ++i)
            if (e.kind == rf::Kind::Value && SameNoCase(e.key, kKey) &&
                SameNoCase(e.name, kNames[i]))
                owned[i] = {e.nBegin, e.nEnd};
    });
    std::vector<std::string> lines;
    rf::ForEach(doc, [&](const rf::Entry& e) {
        if (std::find(owned.begin(), owned.end(), std::pair{e.nBegin, e.nEnd}) == owned.end())
            lines.push_back(doc.bytes.substr(e.nBegin, e.nEnd - e.nBegin));
    });
    return lines;
}

// Each foreign line is in the new file, in order; the last one may have
// gained a line end.
bool KeptInOrder(const std::vector<std::string>& foreign, const std::vector<std::string>& out) {
    size_t j = 0;
    for (const std::string& line : foreign) {
        while (j < out.size() && !out[j].starts_with(line))
            ++j;
        if (j == out.size())
            return false;
        if (out[j] != line && &line != &foreign.back())
            return false;
        ++j;
    }
    return true;
}

std::string Hex(const std::string& s) {
    std::string h;
    char b[4];
    for (unsigned char c : s.substr(0, 400)) {
        std::snprintf(b, sizeof b, "%02x", c);
        h += b;
    }
    return h;
}

} // namespace

TEST(StoreFuzz, MutatedStoreFilesReadWriteAndKeepAside) {
    const char* env = std::getenv("ZUMPLING_STORE_FUZZ_SEED");
    const unsigned seed =
        env ? static_cast<unsigned>(std::strtoul(env, nullptr, 10)) : std::random_device{}();
    std::mt19937 rng(seed);
    StoreDir store;
    fs::create_directories(store.Folder());
    const LogCapture quiet; // the store's warnings about each bad file
    // A replay runs every case, however slow the machine, so that it reaches
    // the one that failed.
    const auto until = env ? std::chrono::steady_clock::time_point::max()
                           : std::chrono::steady_clock::now() + std::chrono::seconds(4);
    int nCases = 0, nRead = 0, nAside = 0;
    for (; nCases < 20000 && std::chrono::steady_clock::now() < until; ++nCases) {
        const std::string input = Mutate(kSeeds[nCases % std::size(kSeeds)], rng);
        SCOPED_TRACE("seed " + std::to_string(seed) + ", case " + std::to_string(nCases) + ": " +
                     Hex(input));
        rf::ParseResult parsed = rf::Parse(input);
        // Room for the game's lines and its key, two bytes a character in UTF-16:
        // a store that would grow past the largest one is not saved.
        const bool bRoom = input.size() + 1024 < rf::kMaxSize;
        if (parsed.doc) {
            ++nRead;
            ASSERT_EQ(rf::Format(*parsed.doc), input) << "read and formatted unchanged";
            const std::vector<std::string> foreign = Foreign(*parsed.doc);
            for (int i = 0; i < 4; ++i)
                rf::SetDwords(*parsed.doc, kKey,
                              {{kNames[i], static_cast<DWORD>(i * 1000 + nCases)}});
            const rf::ParseResult again = rf::Parse(rf::Format(*parsed.doc));
            if (bRoom) {
                ASSERT_TRUE(again.doc) << again.why;
                for (int i = 0; i < 4; ++i)
                    ASSERT_EQ(rf::Find(*again.doc, kKey, kNames[i]),
                              static_cast<DWORD>(i * 1000 + nCases));
            }
            ASSERT_TRUE(KeptInOrder(foreign, Lines(*parsed.doc))) << "a foreign line changed";
        }
        // Through the file now and then, and for every file that does not read.
        if (!parsed.doc || nCases % 16 == 0) {
            Spill(store.File(), input);
            CRegkeyManager::CreateKey();
            if (!parsed.doc) {
                ASSERT_EQ(Slurp(store.File()), input)
                    << "the key creation rewrote a file it cannot read";
            }
            SaveFour({1, 2, 3, 4});
            const rf::ParseResult saved = rf::Parse(Slurp(store.File()));
            ASSERT_TRUE(saved.doc) << saved.why;
            for (int i = 0; i < 4 && (bRoom || !parsed.doc); ++i)
                ASSERT_GE(rf::Find(*saved.doc, kKey, kNames[i]).value_or(0),
                          static_cast<DWORD>(i + 1));
            for (const std::string& name : store.Names())
                if (name.starts_with("registry.reg.unreadable-")) {
                    ++nAside;
                    const std::string path = store.Folder() + "/" + name;
                    ASSERT_FALSE(parsed.doc) << "a file that reads was kept aside";
                    ASSERT_EQ(Slurp(path), input) << "kept aside changed";
                    fs::remove(path);
                } else {
                    ASSERT_EQ(name, "registry.reg");
                }
        }
    }
    std::cout << "seed " << seed << ": " << nCases << " files, " << nRead << " read, " << nAside
              << " kept aside\n";
    EXPECT_GT(nRead, nCases / 10);
    EXPECT_GT(nAside, 0);
}
