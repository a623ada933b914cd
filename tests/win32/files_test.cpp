// The Windows file services of the save sequence: a save replaces a file
// only once every write is done, refusals come back as failures, names are
// UTF-8 whatever the system's code page - and the promises of the POSIX
// services hold: every system call failing in turn leaves the old file,
// replacing keeps links, attributes and security, any name the file system
// takes can be saved, and a save ended half-way is cleared up later.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "platform/files.h"
#include "platform/win32/Win32FileAccess.h"

using namespace platform;
namespace fs = std::filesystem;

namespace {

fs::path FromUtf8(const std::string& text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

class Win32Files : public testing::Test {
protected:
    void SetUp() override {
        dir =
            fs::temp_directory_path() / ("quorbin-files-" + std::to_string(std::random_device{}()));
        ASSERT_TRUE(fs::create_directories(dir));
    }
    void TearDown() override {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(dir, ec))
            fs::permissions(entry.path(), fs::perms::owner_all, ec);
        fs::remove_all(dir, ec);
    }

    // The path as the program gives it: UTF-8.
    std::string Utf8(const fs::path& p) const {
        const auto u8 = p.u8string();
        return std::string(u8.begin(), u8.end());
    }
    static std::string Read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static void Put(const fs::path& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    static HANDLE Create(const std::string& path) {
        return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    static bool Write(HANDLE h, const std::string& text) {
        DWORD written = 0;
        return WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) != 0 &&
               written == text.size();
    }
    std::size_t Entries() const {
        return static_cast<std::size_t>(
            std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
    }

    fs::path dir;
};

struct SaveCase {
    const char* name;
    bool existing;         // a file of the name is there before
    bool discard;          // ended with DiscardFile instead of CloseHandle
    const char* expected;  // what the name holds afterwards; nullptr: absent
};

class Win32Saves : public Win32Files, public testing::WithParamInterface<SaveCase> {};

TEST_P(Win32Saves, TheNameChangesOnlyWhenTheFileIsClosedWhole) {
    const SaveCase& c = GetParam();
    const fs::path target = dir / "pic.bmp";
    if (c.existing) Put(target, "old");
    HANDLE h = Create(Utf8(target));
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(Write(h, "new bytes"));
    // Until the close, the name keeps what it held.
    EXPECT_EQ(fs::exists(target), c.existing);
    if (c.existing) {
        EXPECT_EQ(Read(target), "old");
    }
    EXPECT_NE(c.discard ? DiscardFile(h) : CloseHandle(h), 0);
    if (c.expected) {
        EXPECT_EQ(Read(target), c.expected);
    } else {
        EXPECT_FALSE(fs::exists(target));
    }
    // No sibling left behind.
    EXPECT_EQ(Entries(), c.expected ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Win32, Win32Saves,
                         testing::Values(SaveCase{"NewName", false, false, "new bytes"},
                                         SaveCase{"Replace", true, false, "new bytes"},
                                         SaveCase{"DiscardKeepsTheOldFile", true, true, "old"},
                                         SaveCase{"DiscardLeavesANewNameAbsent", false, true,
                                                  nullptr}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Win32Files, RefusalsFailAndLeaveWhatWasThere) {
    const fs::path readOnly = dir / "locked.bmp";
    Put(readOnly, "kept");
    fs::permissions(readOnly,
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const fs::path folder = dir / "folder.bmp";
    fs::create_directory(folder);

    for (const fs::path& p : {readOnly, folder, dir / "missing" / "pic.bmp"}) {
        HANDLE h = Create(Utf8(p));
        EXPECT_EQ(h, INVALID_HANDLE_VALUE) << p;
        if (h != INVALID_HANDLE_VALUE) DiscardFile(h);
    }
    EXPECT_EQ(Read(readOnly), "kept");
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(Entries(), 2u);
    EXPECT_EQ(Create(""), INVALID_HANDLE_VALUE);
    EXPECT_EQ(CloseHandle(INVALID_HANDLE_VALUE), 0);
    EXPECT_EQ(WriteFile(INVALID_HANDLE_VALUE, "x", 1, nullptr, nullptr), 0);
}

TEST_F(Win32Files, Utf8NamesMakeTheFileTheUserNamed) {
    const fs::path target = dir / FromUtf8("Bild \xC3\xBC \xE2\x82\xAC.bmp");  // "Bild ü €.bmp"
    HANDLE h = Create(Utf8(target));
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(Write(h, "pixels"));
    ASSERT_NE(CloseHandle(h), 0);
    EXPECT_EQ(Read(target), "pixels");
}

TEST_F(Win32Files, BlocksAreFixedZeroFilledOnAskingAndNonsenseSizesRefused) {
    auto* zeroed = static_cast<unsigned char*>(LocalAlloc(LPTR, 64));
    ASSERT_NE(zeroed, nullptr);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(zeroed[i], 0) << i;
    EXPECT_EQ(LocalFree(zeroed), nullptr);

    void* block = GlobalAlloc(GMEM_FIXED, 1000);
    ASSERT_NE(block, nullptr);
    std::memset(block, 0xAB, 1000);  // writable memory, not a handle
    EXPECT_EQ(GlobalFree(block), nullptr);

    EXPECT_EQ(GlobalAlloc(GMEM_FIXED, std::size_t{1} << 40), nullptr);
    EXPECT_NE(GlobalAlloc(GMEM_FIXED, 0), nullptr);  // a zero-sized block is still a block
}

// --- Every system call of a save failing in turn ----------------------------------
// As on Linux (tests/platform/files_test.cpp): each path's calls are
// recorded on a save that goes through, then each fails in turn. Up to the
// save's last sync every failure fails the save and leaves the folder as it
// was; after it the save stands and a later save clears what is left.

namespace w32 = platform::win32;

// The system's error codes for a failing device, a full disk, a file too large.
constexpr int kErrorWriteFault = 29;
constexpr int kErrorDiskFull = 112;
constexpr int kErrorFileTooLarge = 223;

const std::string kOld = "the picture saved yesterday, longer than the new one";
const std::string kNew = std::string("today's picture ") + std::string(3000, '#');

struct Call {
    FileCall call;
    FileRole role;
};

// Records every call, fails one, cuts writes, or ends the process at one.
struct Script {
    std::vector<Call> calls;
    int failAt = -1;
    int error = 0;
    int killAt = -1;
    std::size_t most = SIZE_MAX;
};

FileFault Scripted(FileCall call, FileRole role, void* context) {
    auto* script = static_cast<Script*>(context);
    const int index = static_cast<int>(script->calls.size());
    script->calls.push_back({call, role});
    if (index == script->killAt) w32::KillThisProcess();
    FileFault fault;
    fault.most = script->most;
    if (index == script->failAt) fault.error = script->error;
    return fault;
}

// Create, two writes, close: whether the save went through.
bool Save(const std::string& path, const std::string& data, Script* script = nullptr) {
    const FileCallHook previous = script ? SetFileCallHook(Scripted, script) : nullptr;
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    const std::size_t half = data.size() / 2;
    DWORD n = 0;
    bool wrote = WriteFile(h, data.data(), static_cast<DWORD>(half), &n, nullptr) != 0;
    wrote = WriteFile(h, data.data() + half, static_cast<DWORD>(data.size() - half), &n, nullptr) !=
                0 &&
            wrote;
    const bool closed = CloseHandle(h) != 0;
    if (script) SetFileCallHook(previous, nullptr);
    return h != INVALID_HANDLE_VALUE && wrote && closed;
}

std::string Utf8Of(const fs::path& p) {
    const auto u8 = p.u8string();
    return std::string(u8.begin(), u8.end());
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every name in the folder with its attributes and bytes.
std::map<std::string, std::string> Snapshot(const fs::path& dir) {
    std::map<std::string, std::string> all;
    for (const std::string& name : w32::NamesIn(Utf8Of(dir))) {
        const fs::path p = dir / FromUtf8(name);
        all[name] = std::to_string(w32::FileAttributesOf(Utf8Of(p))) + ": " + ReadFile(p);
    }
    return all;
}

// The last call whose failure still undoes the save.
std::size_t Commit(const std::vector<Call>& calls) {
    std::size_t last = 0;
    for (std::size_t i = 0; i < calls.size(); ++i)
        if (calls[i].call == FileCall::Sync || calls[i].role == FileRole::Folder) last = i;
    return last;
}

// A later save in the folder, which clears what earlier ones left.
void SaveLaterIn(const fs::path& dir) {
    HANDLE h = CreateFileA(Utf8Of(dir / "later.bmp").c_str(), GENERIC_WRITE, 0, nullptr,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) DiscardFile(h);
}

struct Place {
    const char* name;
    // Prepares the folder; returns the name saved to.
    std::function<fs::path(const fs::path&)> prepare;
};

void PrintTo(const Place& p, std::ostream* os) { *os << p.name; }

void Put(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

const Place kPlaces[] = {
    // Into a temporary renamed to the name.
    {"NewName", [](const fs::path& d) { return d / "pic.bmp"; }},
    // Written in place, with a backup.
    {"ExistingFile",
     [](const fs::path& d) {
         Put(d / "pic.bmp", kOld);
         return d / "pic.bmp";
     }},
    {"HardLinkedFile",
     [](const fs::path& d) {
         Put(d / "pic.bmp", kOld);
         EXPECT_TRUE(w32::LinkFile(Utf8Of(d / "pic.bmp"), Utf8Of(d / "other.bmp")));
         return d / "pic.bmp";
     }},
};

class Win32EveryCallFailing : public Win32Files,
                              public testing::WithParamInterface<std::tuple<Place, int>> {};

TEST_P(Win32EveryCallFailing, FailsTheSaveAndLeavesTheFolderUntilTheSaveIsDone) {
    const auto& [place, error] = GetParam();
    Script record;
    {
        const fs::path scratch = dir / "scratch";
        fs::create_directory(scratch);
        ASSERT_TRUE(Save(Utf8Of(place.prepare(scratch)), kNew, &record));
        fs::remove_all(scratch);
    }
    const std::size_t commit = Commit(record.calls);
    for (std::size_t i = 0; i < record.calls.size(); ++i) {
        SCOPED_TRACE("call " + std::to_string(i) + " of " + std::to_string(record.calls.size()) +
                     ", " + FileCallName(record.calls[i].call) + " " +
                     FileRoleName(record.calls[i].role));
        const fs::path run = dir / ("run" + std::to_string(i));
        fs::create_directory(run);
        const fs::path target = place.prepare(run);
        const auto before = Snapshot(run);
        Script fail;
        fail.failAt = static_cast<int>(i);
        fail.error = error;
        const bool saved = Save(Utf8Of(target), kNew, &fail);
        if (i <= commit) {
            EXPECT_FALSE(saved) << "a failure reported as success";
        }
        if (!saved) {
            EXPECT_EQ(Snapshot(run), before);
            continue;
        }
        EXPECT_EQ(ReadFile(target), kNew);
        SaveLaterIn(run);
        std::vector<std::string> expected, left;
        for (const auto& [name, what] : before) expected.push_back(name);
        if (!before.count("pic.bmp")) expected.push_back("pic.bmp");
        std::sort(expected.begin(), expected.end());
        for (const auto& [name, what] : Snapshot(run)) left.push_back(name);
        EXPECT_EQ(left, expected) << "a sibling stayed after a later save";
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, Win32EveryCallFailing,
                         testing::Combine(testing::ValuesIn(kPlaces),
                                          testing::Values(kErrorWriteFault, kErrorDiskFull,
                                                          kErrorFileTooLarge)),
                         [](const auto& info) {
                             const int error = std::get<1>(info.param);
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    (error == kErrorWriteFault ? "WriteFault"
                                     : error == kErrorDiskFull ? "DiskFull"
                                                               : "FileTooLarge");
                         });

// What a power loss would cost: the new name must be synced with its
// folder before the save is done, and the backup of a file written in
// place must be on the disk before the file is touched and gone from it
// before the save is done.
TEST_F(Win32Files, SyncsComeBeforeWhatDependsOnThem) {
    for (const Place& place : kPlaces) {
        SCOPED_TRACE(place.name);
        const fs::path run = dir / place.name;
        fs::create_directory(run);
        Script record;
        ASSERT_TRUE(Save(Utf8Of(place.prepare(run)), kNew, &record));
        const std::vector<Call>& calls = record.calls;
        auto first = [&](FileCall call, FileRole role) {
            for (std::size_t i = 0; i < calls.size(); ++i)
                if (calls[i].call == call && calls[i].role == role) return i;
            return calls.size();
        };
        auto last = [&](FileCall call, FileRole role) {
            for (std::size_t i = calls.size(); i-- > 0;)
                if (calls[i].call == call && calls[i].role == role) return i;
            return calls.size();
        };
        const std::size_t folderSynced = last(FileCall::Sync, FileRole::Folder);
        ASSERT_LT(folderSynced, calls.size()) << "the folder is never synced";
        if (const std::size_t renamed = last(FileCall::Rename, FileRole::Temporary);
            renamed < calls.size()) {
            EXPECT_LT(last(FileCall::Sync, FileRole::Temporary), renamed);
            EXPECT_GT(folderSynced, renamed) << "the new name is not synced";
        }
        if (const std::size_t written = first(FileCall::Write, FileRole::Target);
            written < calls.size()) {
            EXPECT_LT(first(FileCall::Sync, FileRole::Backup), written);
            EXPECT_LT(first(FileCall::Sync, FileRole::Folder), written);
            EXPECT_GT(folderSynced, last(FileCall::Unlink, FileRole::Backup));
            EXPECT_GT(last(FileCall::Unlink, FileRole::Backup),
                      last(FileCall::Sync, FileRole::Target));
        }
    }
}

// --- What replacing keeps ----------------------------------------------------------

TEST_F(Win32Files, ReplacingKeepsLinksAttributesAndSecurity) {
    const fs::path pic = dir / "pic.bmp";
    Put(pic, kOld);
    ASSERT_TRUE(w32::LinkFile(Utf8Of(pic), Utf8Of(dir / "other.bmp")));
    const std::uint32_t attributes = w32::kAttributeHidden | w32::kAttributeArchive;
    const bool attributesKept = w32::SetFileAttributesOf(Utf8Of(pic), attributes) &&
                                w32::FileAttributesOf(Utf8Of(pic)) == attributes;
    // Only the owner may read and write: what a 0600 file is under Wine.
    std::string security = w32::SecurityOf(Utf8Of(pic));
    const std::string owner = security.substr(0, security.find("D:"));
    ASSERT_FALSE(owner.empty()) << security;
    const bool securityKept =
        w32::SetSecurityOf(Utf8Of(pic), owner + "D:P(A;;FA;;;" + owner.substr(2) + ")");
    security = w32::SecurityOf(Utf8Of(pic));

    ASSERT_TRUE(Save(Utf8Of(pic), kNew));
    EXPECT_EQ(ReadFile(pic), kNew);
    EXPECT_EQ(ReadFile(dir / "other.bmp"), kNew) << "the other name shows the new picture too";
    if (attributesKept) {
        EXPECT_EQ(w32::FileAttributesOf(Utf8Of(pic)), attributes);
    }
    if (securityKept) {
        EXPECT_EQ(w32::SecurityOf(Utf8Of(pic)), security);
    }
    EXPECT_EQ(w32::NamesIn(Utf8Of(dir)), (std::vector<std::string>{"other.bmp", "pic.bmp"}));
}

// --- Names -------------------------------------------------------------------------

TEST_F(Win32Files, EveryNameTheFileSystemTakesCanBeSaved) {
    for (const std::size_t length : {246u, 250u, 255u}) {
        const std::string name = std::string(length - 4, 'n') + ".bmp";
        SCOPED_TRACE(length);
        const fs::path target = dir / name;
        ASSERT_TRUE(Save(Utf8Of(target), kOld)) << "a new name";
        ASSERT_TRUE(Save(Utf8Of(target), kNew)) << "over the file";
        EXPECT_EQ(ReadFile(target), kNew);
        EXPECT_EQ(w32::NamesIn(Utf8Of(dir)), std::vector<std::string>{name});
        fs::remove(target);
    }
}

// Windows names are 16-bit units, not always UTF-16: a name with an
// unpaired surrogate comes from the system and goes back to it unchanged
// (the system's own converters would put U+FFFD in its place).
TEST_F(Win32Files, NamesWithUnpairedSurrogatesComeBackUnitForUnit) {
    struct Case {
        const char* what;
        std::u16string wide;
        std::string utf8;
    };
    const Case cases[] = {
        {"plain", u"pic.bmp", "pic.bmp"},
        {"accented", u"Bild \u00FC \u20AC", "Bild \xC3\xBC \xE2\x82\xAC"},
        {"a pair: one character beyond 16 bits", u"\U0001F600", "\xF0\x9F\x98\x80"},
        {"a high surrogate alone", u"pic-\xD800.bmp", "pic-\xED\xA0\x80.bmp"},
        {"a low surrogate alone", u"\xDC00z", "\xED\xB0\x80z"},
        {"two highs", u"\xD800\xD800", "\xED\xA0\x80\xED\xA0\x80"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(w32::Utf8Of(c.wide), c.utf8);
        EXPECT_EQ(w32::WideOf(c.utf8), c.wide);
    }
    // Bytes that are no text at all still make a name, never a crash.
    EXPECT_EQ(w32::WideOf("a\xFF"
                          "b"),
              u"a\xFFFD"
              "b");

    // Where the file system takes such a name (Windows does; Wine keeps
    // names as UTF-8 on a Unix one and refuses it), the save names it.
    const std::string name = "pic-\xED\xA0\x80.bmp";
    if (!Save(Utf8Of(dir) + "\\" + name, kNew)) {
        RecordProperty("unpaired_surrogate_names", "refused by the file system");
        return;
    }
    EXPECT_EQ(w32::NamesIn(Utf8Of(dir)), std::vector<std::string>{name});
}

// --- Ended half-way -----------------------------------------------------------------
// A child process (this program again) saves and is ended at a chosen call,
// as by a kill: its siblings stay; a later save in the folder removes them
// and puts a backup's old bytes back over the file they came from.

constexpr char kKillVariable[] = "QUORBIN_KILLED_SAVE";

TEST(Win32Child, SaveEndedAtACall) {
    const char* order = std::getenv(kKillVariable);
    if (!order) GTEST_SKIP() << "run by the tests below";
    // path|call|most
    const std::string text = order;
    const auto a = text.find('|'), b = text.rfind('|');
    Script script;
    script.killAt = std::atoi(text.substr(a + 1, b - a - 1).c_str());
    script.most = static_cast<std::size_t>(std::atoll(text.substr(b + 1).c_str()));
    Save(text.substr(0, a), kNew, &script);
    FAIL() << "the save was not ended";
}

int NthCall(const std::vector<Call>& calls, FileCall call, FileRole role, int nth) {
    for (std::size_t i = 0; i < calls.size(); ++i)
        if (calls[i].call == call && calls[i].role == role && nth-- == 0)
            return static_cast<int>(i);
    ADD_FAILURE() << "no such call";
    return -1;
}

void EndSaveAt(const fs::path& folder, const std::function<fs::path(const fs::path&)>& prepare,
               FileCall call, FileRole role, int nth, std::size_t most) {
    Script record;
    record.most = most;
    const fs::path scratch = folder.parent_path() / (folder.filename().string() + "-scratch");
    fs::create_directories(scratch);
    ASSERT_TRUE(Save(Utf8Of(prepare(scratch)), kNew, &record));
    fs::create_directories(folder);
    const fs::path target = prepare(folder);
    const std::string order = Utf8Of(target) + "|" +
                              std::to_string(NthCall(record.calls, call, role, nth)) + "|" +
                              std::to_string(most);
    EXPECT_EQ(
        w32::RunThisProgram("--gtest_filter=Win32Child.SaveEndedAtACall", kKillVariable, order), 9);
}

std::vector<std::string> Leftovers(const fs::path& folder) {
    std::vector<std::string> found;
    for (const std::string& name : w32::NamesIn(Utf8Of(folder)))
        if (name.rfind(".quorbin-", 0) == 0) found.push_back(name.substr(name.size() - 4));
    return found;
}

TEST_F(Win32Files, ALaterSaveRemovesStaleSiblingsAndPutsBackupsBack) {
    const fs::path torn = dir / "torn", fresh = dir / "fresh";
    // Written over in place, ended half-way: torn, with its backup beside it.
    EndSaveAt(
        torn,
        [](const fs::path& d) {
            Put(d / "pic.bmp", kOld);
            EXPECT_TRUE(w32::LinkFile(Utf8Of(d / "pic.bmp"), Utf8Of(d / "other.bmp")));
            return d / "pic.bmp";
        },
        FileCall::Write, FileRole::Target, 1, 8);
    ASSERT_NE(ReadFile(torn / "pic.bmp"), kOld);
    ASSERT_EQ(Leftovers(torn), std::vector<std::string>{".bak"});
    // A new name, ended before its temporary was renamed.
    EndSaveAt(
        fresh, [](const fs::path& d) { return d / "pic.bmp"; }, FileCall::Sync, FileRole::Temporary,
        0, SIZE_MAX);
    ASSERT_EQ(Leftovers(fresh), std::vector<std::string>{".tmp"});
    // One still open elsewhere is in use and stays.
    Put(fresh / ".quorbin-InUse1.tmp", "in use");
    std::ofstream held(fresh / ".quorbin-InUse1.tmp", std::ios::app);

    SaveLaterIn(torn);
    SaveLaterIn(fresh);
    EXPECT_EQ(ReadFile(torn / "pic.bmp"), kOld) << "the old bytes are back";
    EXPECT_EQ(ReadFile(torn / "other.bmp"), kOld);
    EXPECT_EQ(w32::NamesIn(Utf8Of(torn)), (std::vector<std::string>{"other.bmp", "pic.bmp"}));
    EXPECT_EQ(w32::NamesIn(Utf8Of(fresh)), std::vector<std::string>{".quorbin-InUse1.tmp"});
}

}  // namespace
