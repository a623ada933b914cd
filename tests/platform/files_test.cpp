// File and memory services: what succeeds, what fails, and that a failure
// is reported rather than taken for success. Replacing a file must give
// the new content the file's place - its links, mode and owner - and must
// leave the old content whole whenever the new one is not complete.
#include "platform/files.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <new>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "tests/support/BmpFiles.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"

using namespace platform;
namespace fs = std::filesystem;

namespace {

using testing_support::TempDir;

constexpr uid_t kNobody = 65534;  // the unprivileged user the owner cases save as
constexpr uid_t kSomeone = 4321;  // a user who owns a file and is not saving it

const std::string kOld = "the picture saved yesterday, longer than the new one";
const std::string kNew = "today's picture";

std::string Read(const fs::path& path) {
    const testing_support::Bytes b = testing_support::ReadAll(path);
    return {b.begin(), b.end()};
}

void Put(const fs::path& path, const std::string& text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
}

struct stat Stat(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info;
}

HANDLE Create(const std::string& path) {
    return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// --- One save in a child process ------------------------------------------------
// A child can become another user and take a file-size limit without either
// reaching the test, and a save that would block forever ends the child by
// its watchdog alarm instead of hanging the suite. Through the file layer's
// system-call hook the child can also fail any one call, shorten writes,
// slow every call down, report each call as it comes, or die at one.

struct SaveRun {
    uid_t asUser = 0;                  // 0: as this process
    rlim_t sizeLimit = RLIM_INFINITY;  // RLIMIT_FSIZE for the save
    bool discard = false;              // end with DiscardFile instead of CloseHandle
    int failAt = -1;                   // the index of the system call that fails...
    int failError = 0;                 // ...with this errno
    std::size_t mostPerWrite = SIZE_MAX;
    unsigned slowMicros = 0;  // every call waits this long first
    // At this call every process of the save is killed at once, as the
    // machine going down would stop it.
    int killAt = -1;
    int callsFd = -1;  // every call is written here as it comes: call, role
    // The save may start no process (its user is at the process limit).
    bool noSpareProcess = false;
    // The file system has no atomic exchange (nor RENAME_NOREPLACE): the
    // first rename fails as such a system fails it.
    bool noExchange = false;
};

struct Outcome {
    bool created = false, wrote = false, closed = false;
    bool killed = false;       // by SIGKILL: by its own hook or the test
    bool hung = false;         // the watchdog fired: something blocked
    bool noOtherUser = false;  // the child could not become the other user
    bool limitUnbound = false;  // noSpareProcess asked, but the limit does not bind this user
    bool Saved() const { return created && wrote && closed; }
};

// The count of calls so far is shared with any process the save itself
// starts, so that the calls are numbered across all of them.
struct CallCount {
    int index = 0;
    bool renamed = false;
    pid_t save = 0;  // the process the save began in
};

struct ChildHook {
    SaveRun run;
    CallCount* count = nullptr;
};
ChildHook childHook;

FileFault ChildCall(FileCall call, FileRole role, void*) {
    const int index = childHook.count->index++;
    const SaveRun& run = childHook.run;
    if (run.callsFd >= 0) {
        const unsigned char record[2] = {static_cast<unsigned char>(call),
                                         static_cast<unsigned char>(role)};
        if (::write(run.callsFd, record, sizeof record) != sizeof record) ::_exit(66);
    }
    if (index == run.killAt) {
        if (::getpid() != childHook.count->save) ::kill(childHook.count->save, SIGKILL);
        ::raise(SIGKILL);
    }
    if (run.slowMicros) ::usleep(run.slowMicros);
    FileFault fault;
    fault.most = run.mostPerWrite;
    if (run.noExchange && call == FileCall::Rename && !std::exchange(childHook.count->renamed, true))
        fault.error = EINVAL;
    if (index == run.failAt) fault.error = run.failError;
    return fault;
}

pid_t StartSave(const std::string& path, const std::string& data, const SaveRun& run) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    ::alarm(10);
    ::umask(027);
    std::string name = path;
    if (run.asUser != 0) {
        // The other user may not pass through the folders above the test's
        // (a build under a private folder): the child goes into it while it
        // still can, and saves by the bare name.
        const std::filesystem::path where(path);
        if (::chdir(where.parent_path().c_str()) != 0) ::_exit(69);
        name = where.filename().string();
        if (::setgroups(0, nullptr) != 0 || ::setgid(run.asUser) != 0 || ::setuid(run.asUser) != 0) ::_exit(64);
    }
    if (run.sizeLimit != RLIM_INFINITY) {
        std::signal(SIGXFSZ, SIG_IGN);
        const struct rlimit limit { run.sizeLimit, run.sizeLimit };
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(65);
    }
    if (run.noSpareProcess) {
        const struct rlimit none {};
        if (::setrlimit(RLIMIT_NPROC, &none) != 0) ::_exit(65);
        const pid_t probe = ::fork();
        if (probe == 0) ::_exit(0);
        if (probe > 0) {
            ::waitpid(probe, nullptr, 0);
            ::_exit(68);
        }
    }
    childHook.run = run;
    void* shared =
        ::mmap(nullptr, sizeof(CallCount), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) ::_exit(67);
    childHook.count = new (shared) CallCount;
    childHook.count->save = ::getpid();
    SetFileCallHook(ChildCall, nullptr);
    HANDLE file = Create(name);
    const bool created = file != INVALID_HANDLE_VALUE;
    // Two writes, as the writer makes several.
    const std::size_t half = data.size() / 2;
    DWORD n = 0;
    bool wrote = WriteFile(file, data.data(), static_cast<DWORD>(half), &n, nullptr) != 0;
    wrote = WriteFile(file, data.data() + half, static_cast<DWORD>(data.size() - half), &n,
                      nullptr) != 0 &&
            wrote;
    const bool closed = (run.discard ? DiscardFile(file) : CloseHandle(file)) != 0;
    ::_exit((created ? 1 : 0) | (wrote ? 2 : 0) | (closed ? 4 : 0));
}

Outcome WaitSave(pid_t pid, bool mayBeKilled = false) {
    Outcome out;
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    if (WIFSIGNALED(status)) {
        out.killed = WTERMSIG(status) == SIGKILL;
        out.hung = WTERMSIG(status) == SIGALRM;
        if (!(out.killed && mayBeKilled))
            ADD_FAILURE() << "the save ended by signal " << WTERMSIG(status);
        return out;
    }
    const int code = WEXITSTATUS(status);
    out.noOtherUser = code == 64;
    out.limitUnbound = code == 68;
    EXPECT_TRUE(code < 8 || code == 64 || code == 68)
        << "the child could not set itself up (" << code << ")";
    out.created = code & 1;
    out.wrote = code & 2;
    out.closed = code & 4;
    return out;
}

Outcome SaveInChild(const std::string& path, const std::string& data, const SaveRun& run) {
    return WaitSave(StartSave(path, data, run), run.killAt >= 0);
}

// Lets another user reach into the test folder (mkdtemp makes it 0700).
void OpenToOthers(const TempDir& d) {
    fs::permissions(d.path(), fs::perms::others_exec, fs::perm_options::add);
}

class FilesTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(dir.path().empty()); }

    TempDir dir;
};

// --- Replacing: the new content takes the file's place ------------------------------

struct Replacement {
    const char* name;
    bool needsRoot;  // to act as another user or give a file away
    // Prepares the folder; returns the name to save under and who saves.
    std::function<std::pair<std::string, uid_t>(const TempDir&)> prepare;
    // Checks the folder afterwards; the saved content is kNew.
    std::function<void(const TempDir&)> check;
};

void PrintTo(const Replacement& r, std::ostream* os) { *os << r.name; }

class Replacing : public FilesTest, public testing::WithParamInterface<Replacement> {};

TEST_P(Replacing, GivesTheNewContentTheFilesPlace) {
    const Replacement& r = GetParam();
    if (r.needsRoot && ::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    const auto [path, user] = r.prepare(dir);
    SaveRun run;
    run.asUser = user;
    const Outcome out = SaveInChild(path, kNew, run);
    if (out.noOtherUser) GTEST_SKIP() << "this process may not become another user";
    EXPECT_TRUE(out.created && out.wrote && out.closed)
        << "created " << out.created << " wrote " << out.wrote << " closed " << out.closed;
    r.check(dir);
}

const std::string kLongest = std::string(251, 'n') + ".bmp";  // 255 bytes, the most a name may have

const Replacement kReplacements[] = {
    {"NewName", false,
     [](const TempDir& d) {
         return std::pair{d / "pic.bmp", uid_t{0}};
     },
     [](const TempDir& d) {
         EXPECT_EQ(d.List(), std::vector<std::string>{"pic.bmp"});
         EXPECT_EQ(Read(d / "pic.bmp"), kNew);
         EXPECT_EQ(Stat(d / "pic.bmp").st_mode & 07777, 0640u) << "as the umask (027) gives";
     }},
    {"ExistingFileKeepsItsMode", false,
     [](const TempDir& d) {
         Put(d / "pic.bmp", kOld);
         fs::permissions(d / "pic.bmp", fs::perms(0604));
         return std::pair{d / "pic.bmp", uid_t{0}};
     },
     [](const TempDir& d) {
         EXPECT_EQ(d.List(), std::vector<std::string>{"pic.bmp"}) << "no temporary left";
         EXPECT_EQ(Read(d / "pic.bmp"), kNew);
         EXPECT_EQ(Stat(d / "pic.bmp").st_mode & 07777, 0604u);
     }},
    {"LongestNameNew", false,
     [](const TempDir& d) {
         return std::pair{d / kLongest, uid_t{0}};
     },
     [](const TempDir& d) {
         EXPECT_EQ(d.List(), std::vector<std::string>{kLongest});
         EXPECT_EQ(Read(d / kLongest), kNew);
     }},
    {"LongestNameOverAFile", false,
     [](const TempDir& d) {
         Put(d / kLongest, kOld);
         return std::pair{d / kLongest, uid_t{0}};
     },
     [](const TempDir& d) {
         EXPECT_EQ(d.List(), std::vector<std::string>{kLongest});
         EXPECT_EQ(Read(d / kLongest), kNew);
     }},
    {"HardLinkedFileStaysOneFile", false,
     [](const TempDir& d) {
         Put(d / "pic.bmp", kOld);
         fs::create_hard_link(d / "pic.bmp", d / "other.bmp");
         return std::pair{d / "pic.bmp", uid_t{0}};
     },
     [](const TempDir& d) {
         EXPECT_EQ(d.List(), (std::vector<std::string>{"other.bmp", "pic.bmp"}));
         EXPECT_EQ(Read(d / "pic.bmp"), kNew);
         EXPECT_EQ(Read(d / "other.bmp"), kNew) << "the other name shows the new picture too";
         EXPECT_EQ(Stat(d / "pic.bmp").st_ino, Stat(d / "other.bmp").st_ino);
     }},
    {"SymlinkToAFile", false,
     [](const TempDir& d) {
         Put(d / "real.bmp", kOld);
         fs::create_symlink("real.bmp", d / "link.bmp");
         return std::pair{d / "link.bmp", uid_t{0}};
     },
     [](const TempDir& d) {
         EXPECT_EQ(d.List(), (std::vector<std::string>{"link.bmp", "real.bmp"}));
         EXPECT_EQ(fs::read_symlink(d / "link.bmp"), "real.bmp") << "the link stays a link";
         EXPECT_EQ(Read(d / "real.bmp"), kNew);
     }},
    {"ChainOfSymlinks", false,
     [](const TempDir& d) {
         fs::create_directory(d / "sub");
         Put(d / "sub/real.bmp", kOld);
         fs::create_symlink("real.bmp", d / "sub/b.bmp");
         fs::create_symlink("sub/b.bmp", d / "a.bmp");
         return std::pair{d / "a.bmp", uid_t{0}};
     },
     [](const TempDir& d) {
         EXPECT_TRUE(fs::is_symlink(d / "a.bmp"));
         EXPECT_TRUE(fs::is_symlink(d / "sub/b.bmp"));
         EXPECT_EQ(Read(d / "sub/real.bmp"), kNew);
         EXPECT_EQ(std::distance(fs::directory_iterator(d / "sub"), fs::directory_iterator()), 2);
     }},
    {"DanglingSymlinkCreatesItsTarget", false,
     [](const TempDir& d) {
         fs::create_directory(d / "sub");
         fs::create_symlink("sub/made.bmp", d / "link.bmp");
         return std::pair{d / "link.bmp", uid_t{0}};
     },
     [](const TempDir& d) {
         EXPECT_EQ(fs::read_symlink(d / "link.bmp"), "sub/made.bmp") << "still a link";
         EXPECT_EQ(Read(d / "sub/made.bmp"), kNew);
     }},
    {"AnotherUsersFileKeepsItsOwner", true,
     [](const TempDir& d) {
         Put(d / "pic.bmp", kOld);
         EXPECT_EQ(::chown((d / "pic.bmp").c_str(), kSomeone, kSomeone), 0);
         return std::pair{d / "pic.bmp", uid_t{0}};
     },
     [](const TempDir& d) {
         EXPECT_EQ(d.List(), std::vector<std::string>{"pic.bmp"});
         EXPECT_EQ(Read(d / "pic.bmp"), kNew);
         EXPECT_EQ(Stat(d / "pic.bmp").st_uid, kSomeone);
         EXPECT_EQ(Stat(d / "pic.bmp").st_gid, kSomeone);
         EXPECT_EQ(Stat(d / "pic.bmp").st_mode & 07777, 0644u);
     }},
    {"WritableFileInAFolderNotWritable", true,
     [](const TempDir& d) {
         OpenToOthers(d);
         fs::create_directory(d / "shut");
         Put(d / "shut/pic.bmp", kOld);
         EXPECT_EQ(::chown((d / "shut/pic.bmp").c_str(), kNobody, kNobody), 0);
         fs::permissions(d / "shut", fs::perms(0755));
         return std::pair{d / "shut/pic.bmp", kNobody};
     },
     [](const TempDir& d) {
         EXPECT_EQ(Read(d / "shut/pic.bmp"), kNew);
         EXPECT_EQ(Stat(d / "shut/pic.bmp").st_uid, kNobody);
     }},
    {"OthersWritableFileInAStickyFolder", true,
     [](const TempDir& d) {
         OpenToOthers(d);
         fs::create_directory(d / "shared");
         fs::permissions(d / "shared", fs::perms(01777));
         Put(d / "shared/pic.bmp", kOld);
         EXPECT_EQ(::chown((d / "shared/pic.bmp").c_str(), kSomeone, kSomeone), 0);
         fs::permissions(d / "shared/pic.bmp", fs::perms(0666));
         return std::pair{d / "shared/pic.bmp", kNobody};
     },
     [](const TempDir& d) {
         EXPECT_EQ(Read(d / "shared/pic.bmp"), kNew);
         EXPECT_EQ(Stat(d / "shared/pic.bmp").st_uid, kSomeone) << "still the other user's";
         EXPECT_EQ(std::distance(fs::directory_iterator(d / "shared"), fs::directory_iterator()),
                   1);
     }},
};

INSTANTIATE_TEST_SUITE_P(Targets, Replacing, testing::ValuesIn(kReplacements),
                         [](const auto& info) { return std::string(info.param.name); });

// --- A save that does not complete changes nothing ------------------------------------

struct Place {
    const char* name;
    bool needsRoot;
    // Prepares the folder; returns the name to save under and who saves.
    std::function<std::pair<std::string, uid_t>(const TempDir&)> prepare;
    bool noExchange = false;  // as on a file system without an atomic exchange
};

void PrintTo(const Place& p, std::ostream* os) { *os << p.name; }

struct Ending {
    const char* name;
    SaveRun run;  // asUser is taken from the place
};

void PrintTo(const Ending& e, std::ostream* os) { *os << e.name; }

class Incomplete : public FilesTest,
                   public testing::WithParamInterface<std::tuple<Place, Ending>> {};

TEST_P(Incomplete, LeavesTheFolderAsItWas) {
    const auto& [place, ending] = GetParam();
    if (place.needsRoot && ::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    const auto [path, user] = place.prepare(dir);
    const auto before = dir.Snapshot();
    SaveRun run = ending.run;
    run.asUser = user;
    // Longer than the size limit, so the limit cuts it off.
    const Outcome out = SaveInChild(path, kNew + std::string(200, '!'), run);
    if (out.noOtherUser) GTEST_SKIP() << "this process may not become another user";
    EXPECT_TRUE(out.created);
    if (ending.run.discard)
        EXPECT_TRUE(out.wrote && out.closed) << "a discard is no failure";
    else
        EXPECT_FALSE(out.wrote && out.closed) << "the failure was reported by a write or the close";
    EXPECT_EQ(dir.Snapshot(), before);
}

const Place kPlaces[] = {
    // Replaced through a temporary sibling.
    {"NewName", false,
     [](const TempDir& d) {
         return std::pair{d / "pic.bmp", uid_t{0}};
     }},
    {"ExistingFile", false,
     [](const TempDir& d) {
         Put(d / "pic.bmp", kOld);
         return std::pair{d / "pic.bmp", uid_t{0}};
     }},
    // Written in place.
    {"HardLinkedFile", false,
     [](const TempDir& d) {
         Put(d / "pic.bmp", kOld);
         fs::create_hard_link(d / "pic.bmp", d / "other.bmp");
         return std::pair{d / "pic.bmp", uid_t{0}};
     }},
    {"ExistingFileWithoutExchange", false,
     [](const TempDir& d) {
         Put(d / "pic.bmp", kOld);
         return std::pair{d / "pic.bmp", uid_t{0}};
     },
     true},
    {"FileInAFolderNotWritable", true,
     [](const TempDir& d) {
         OpenToOthers(d);
         fs::create_directory(d / "shut");
         Put(d / "shut/pic.bmp", kOld);
         EXPECT_EQ(::chown((d / "shut/pic.bmp").c_str(), kNobody, kNobody), 0);
         fs::permissions(d / "shut", fs::perms(0755));
         return std::pair{d / "shut/pic.bmp", kNobody};
     }},
    {"OthersFileInAStickyFolder", true,
     [](const TempDir& d) {
         OpenToOthers(d);
         fs::create_directory(d / "shared");
         fs::permissions(d / "shared", fs::perms(01777));
         Put(d / "shared/pic.bmp", kOld);
         EXPECT_EQ(::chown((d / "shared/pic.bmp").c_str(), kSomeone, kSomeone), 0);
         fs::permissions(d / "shared/pic.bmp", fs::perms(0666));
         return std::pair{d / "shared/pic.bmp", kNobody};
     }},
};

const Ending kEndings[] = {
    {"FileSizeLimit", SaveRun{0, 8, false}},
    {"Discarded", SaveRun{0, RLIM_INFINITY, true}},
};

INSTANTIATE_TEST_SUITE_P(Saves, Incomplete,
                         testing::Combine(testing::ValuesIn(kPlaces), testing::ValuesIn(kEndings)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).name;
                         });

// --- Every system call of a save failing in turn ------------------------------------
// Each path's calls are recorded on a save that goes through; then the save
// is made again once for every one of them, with that call failing. Up to
// the save's last sync (the new bytes and the folder holding their name)
// every failure must fail the save and leave the folder exactly as it was:
// the old bytes (or no file) under the name, same inode, same mode, no
// sibling. The calls after it only close what is done and remove the old
// file's bytes: the save stands, and a later save clears what is left.

struct Call {
    FileCall call;
    FileRole role;
};

std::string Describe(const Call& c) {
    return std::string(FileCallName(c.call)) + " " + FileRoleName(c.role);
}

// A save that goes through, its calls recorded.
std::vector<Call> RecordCalls(const Place& place, const std::string& data) {
    TempDir d;
    const auto [path, user] = place.prepare(d);
    int pipeFds[2];
    EXPECT_EQ(::pipe(pipeFds), 0);
    SaveRun run;
    run.asUser = user;
    run.callsFd = pipeFds[1];
    run.noExchange = place.noExchange;
    const pid_t pid = StartSave(path, data, run);
    ::close(pipeFds[1]);
    std::vector<Call> calls;
    unsigned char record[2];
    while (::read(pipeFds[0], record, sizeof record) == sizeof record)
        calls.push_back({static_cast<FileCall>(record[0]), static_cast<FileRole>(record[1])});
    ::close(pipeFds[0]);
    EXPECT_TRUE(WaitSave(pid).Saved()) << "the save to record failed";
    return calls;
}

// The last call whose failure still undoes the save.
std::size_t Commit(const std::vector<Call>& calls) {
    std::size_t last = 0;
    for (std::size_t i = 0; i < calls.size(); ++i)
        if (calls[i].call == FileCall::Sync || calls[i].role == FileRole::Folder) last = i;
    return last;
}

// A later save in the folder of path, by the same user: it clears the
// siblings that earlier saves left.
void SaveLaterBeside(const std::string& path, uid_t user) {
    SaveRun run;
    run.asUser = user;
    run.discard = true;
    const fs::path later = fs::path(path).parent_path() / "later.bmp";
    SaveInChild(later, "x", run);  // a folder that takes no new name refuses it, after clearing
}

const std::string kNewPicture = kNew + std::string(3000, '#');

class EveryCallFailing : public FilesTest,
                         public testing::WithParamInterface<std::tuple<Place, int>> {};

TEST_P(EveryCallFailing, FailsTheSaveAndLeavesTheFolderUntilTheSaveIsDone) {
    const auto& [place, error] = GetParam();
    if (place.needsRoot && ::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    const std::vector<Call> calls = RecordCalls(place, kNewPicture);
    ASSERT_FALSE(calls.empty());
    const std::size_t commit = Commit(calls);
    for (std::size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE("call " + std::to_string(i) + " of " + std::to_string(calls.size()) + ", " +
                     Describe(calls[i]) + ", fails with " + std::strerror(error));
        TempDir d;
        const auto [path, user] = place.prepare(d);
        const auto before = d.Snapshot();
        SaveRun run;
        run.asUser = user;
        run.failAt = static_cast<int>(i);
        run.failError = error;
        run.noExchange = place.noExchange;
        const Outcome out = SaveInChild(path, kNewPicture, run);
        if (out.noOtherUser) GTEST_SKIP() << "this process may not become another user";
        if (i <= commit) {
            EXPECT_FALSE(out.Saved()) << "a failure reported as success";
        }
        if (!out.Saved()) {
            EXPECT_EQ(d.Snapshot(), before);
            continue;
        }
        EXPECT_EQ(Read(path), kNewPicture);
        SaveLaterBeside(path, user);
        auto names = before;
        names.emplace(fs::path(path).lexically_relative(d.path()).string(), "");
        std::vector<std::string> expected, left;
        for (const auto& [name, what] : names) expected.push_back(name);
        for (const auto& [name, what] : d.Snapshot()) left.push_back(name);
        EXPECT_EQ(left, expected) << "a sibling stayed after a later save";
    }
}

// Each path: a new name and an existing file go through a temporary; a
// hard-linked file and another user's file in a sticky folder are written
// in place with a backup; a file in a folder that takes no new name is
// written in place with its old bytes in memory only.
INSTANTIATE_TEST_SUITE_P(Paths, EveryCallFailing,
                         testing::Combine(testing::ValuesIn(kPlaces),
                                          testing::Values(EIO, ENOSPC, EFBIG)),
                         [](const auto& info) {
                             const int error = std::get<1>(info.param);
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    (error == EIO      ? "EIO"
                                     : error == ENOSPC ? "ENOSPC"
                                                       : "EFBIG");
                         });

// What a power loss would cost: the new name swapped in must be synced
// with its folder before the save is done, and the backup of a file
// written in place must be on the disk, named, before the file is touched,
// and gone from the disk before the save is done.
TEST_F(FilesTest, SyncsComeBeforeWhatDependsOnThem) {
    for (const Place& place : kPlaces) {
        if (place.needsRoot) continue;
        SCOPED_TRACE(place.name);
        const std::vector<Call> calls = RecordCalls(place, kNewPicture);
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
            EXPECT_GT(folderSynced, renamed) << "the name swapped in is not synced";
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

// --- Killed at any moment --------------------------------------------------------
// A save slowed down in every system call, with writes cut into small
// pieces, is killed from outside once it has made a random number of calls
// and a random part of the next wait. Whatever the moment, once every
// process of the save has ended the name holds the old file or the new one
// whole, and a later save in the folder leaves the old file or the new one
// under the name and nothing else.

class KilledSave : public FilesTest, public testing::WithParamInterface<Place> {};

TEST_P(KilledSave, LeavesTheOldFileOrTheNewOneWhole) {
    const Place& place = GetParam();
    if (place.needsRoot && ::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    std::string picture(64 * 1024, '\0');
    for (std::size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<char>('a' + i % 23);
    constexpr std::size_t kPiece = 4096;
    constexpr unsigned kSlow = 150;
    std::size_t callCount = 0;
    {
        // The calls of a save with writes in pieces, to pick moments from.
        TempDir d;
        const auto [path, user] = place.prepare(d);
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        SaveRun run;
        run.asUser = user;
        run.callsFd = pipeFds[1];
        run.mostPerWrite = kPiece;
        run.noExchange = place.noExchange;
        const pid_t pid = StartSave(path, picture, run);
        ::close(pipeFds[1]);
        unsigned char record[2];
        while (::read(pipeFds[0], record, sizeof record) == sizeof record) ++callCount;
        ::close(pipeFds[0]);
        const Outcome out = WaitSave(pid);
        if (out.noOtherUser) GTEST_SKIP() << "this process may not become another user";
        ASSERT_TRUE(out.Saved());
    }
    // QUORBIN_KILL_SEED repeats the moments of a failed run.
    const char* seedText = std::getenv("QUORBIN_KILL_SEED");
    const unsigned seed = seedText ? static_cast<unsigned>(std::strtoul(seedText, nullptr, 10))
                                   : std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    int oldSeen = 0, newSeen = 0;
    constexpr int kRuns = 40;
    for (int r = 0; r < kRuns; ++r) {
        TempDir d;
        const auto [path, user] = place.prepare(d);
        const auto before = d.Snapshot();
        const bool existed = fs::exists(path);
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        SaveRun run;
        run.asUser = user;
        run.callsFd = pipeFds[1];
        run.mostPerWrite = kPiece;
        run.slowMicros = kSlow;
        run.noExchange = place.noExchange;
        const pid_t pid = StartSave(path, picture, run);
        ::close(pipeFds[1]);
        // Spread over the whole save: each run takes a random moment in its
        // own stretch of calls; the last lets the save end first.
        const std::size_t stretch = std::max<std::size_t>(1, callCount / kRuns);
        const std::size_t calls =
            r + 1 == kRuns ? callCount + 1 : r * callCount / kRuns + random() % stretch;
        unsigned char record[2];
        for (std::size_t c = 0; c < calls && ::read(pipeFds[0], record, 2) == 2; ++c) {
        }
        ::usleep(random() % (2 * kSlow));
        ::kill(pid, SIGKILL);
        WaitSave(pid, /*mayBeKilled=*/true);
        // Every process of the save holds the pipe: at its end, all are done.
        while (::read(pipeFds[0], record, 2) > 0) {
        }
        ::close(pipeFds[0]);
        SCOPED_TRACE("killed after " + std::to_string(calls) + " calls of " +
                     std::to_string(callCount));

        const bool isOld = existed ? fs::exists(path) && Read(path) == kOld : !fs::exists(path);
        const bool isNew = fs::exists(path) && Read(path) == picture;
        EXPECT_TRUE(isOld || isNew) << "a torn file";

        SaveLaterBeside(path, user);
        const bool oldAfter = existed ? fs::exists(path) && Read(path) == kOld : !fs::exists(path);
        const bool newAfter = fs::exists(path) && Read(path) == picture;
        EXPECT_TRUE(oldAfter || newAfter) << "torn after a later save";
        oldSeen += oldAfter;
        newSeen += newAfter;
        const auto after = d.Snapshot();
        std::vector<std::string> namesBefore, namesAfter;
        for (const auto& [name, what] : before) namesBefore.push_back(name);
        for (const auto& [name, what] : after) namesAfter.push_back(name);
        if (!existed) std::erase(namesAfter, fs::path(path).lexically_relative(d.path()).string());
        EXPECT_EQ(namesAfter, namesBefore) << "a sibling stayed";
    }
    // Killed before it wrote anything, and after it was done.
    EXPECT_GT(oldSeen, 0);
    EXPECT_GT(newSeen, 0);
    RecordProperty("old", oldSeen);
    RecordProperty("new", newSeen);
}

INSTANTIATE_TEST_SUITE_P(Paths, KilledSave, testing::ValuesIn(kPlaces),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Siblings left behind ---------------------------------------------------------

// The index of the nth (from 0) call of this kind in a recorded save.
int NthCall(const std::vector<Call>& calls, FileCall call, FileRole role, int nth) {
    for (std::size_t i = 0; i < calls.size(); ++i)
        if (calls[i].call == call && calls[i].role == role && nth-- == 0)
            return static_cast<int>(i);
    ADD_FAILURE() << "no such call: " << Describe({call, role});
    return -1;
}

// Where the system gives the save no process to write from, the save
// writes over the file itself: it still goes through, and a failing write
// still puts the old bytes back.
TEST_F(FilesTest, WithNoProcessToSpareAFileIsStillWrittenInPlace) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    const Place& place = kPlaces[4];  // in place, the old bytes in memory only
    const std::vector<Call> calls = RecordCalls(place, kNewPicture);
    for (const int failAt : {-1, NthCall(calls, FileCall::Write, FileRole::Target, 0)}) {
        SCOPED_TRACE(failAt < 0 ? "goes through" : "the write fails");
        TempDir d;
        const auto [path, user] = place.prepare(d);
        const auto before = d.Snapshot();
        SaveRun run;
        run.asUser = user;
        run.noSpareProcess = true;
        run.failAt = failAt;
        run.failError = EIO;
        const Outcome out = SaveInChild(path, kNewPicture, run);
        if (out.noOtherUser) GTEST_SKIP() << "this process may not become another user";
        if (out.limitUnbound) GTEST_SKIP() << "the process limit does not bind this user";
        EXPECT_EQ(out.Saved(), failAt < 0);
        if (failAt < 0)
            EXPECT_EQ(Read(path), kNewPicture);
        else
            EXPECT_EQ(d.Snapshot(), before);
    }
}

// Stops a save of name in folder at the nth call of that kind, all its
// processes killed there as by a power loss. prepare
// sets the folder up; it is run on a scratch folder first, whose save
// goes through, to learn the calls.
void KillSaveAt(const fs::path& folder, const std::string& name,
                const std::function<void(const fs::path&)>& prepare, FileCall call, FileRole role,
                int nth, std::size_t mostPerWrite) {
    TempDir scratch;
    prepare(scratch.path());
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    SaveRun run;
    run.callsFd = pipeFds[1];
    run.mostPerWrite = mostPerWrite;
    const pid_t pid = StartSave(scratch / name, kNewPicture, run);
    ::close(pipeFds[1]);
    std::vector<Call> calls;
    unsigned char record[2];
    while (::read(pipeFds[0], record, sizeof record) == sizeof record)
        calls.push_back({static_cast<FileCall>(record[0]), static_cast<FileRole>(record[1])});
    ::close(pipeFds[0]);
    ASSERT_TRUE(WaitSave(pid).Saved());

    fs::create_directories(folder);
    prepare(folder);
    SaveRun kill;
    kill.mostPerWrite = mostPerWrite;
    kill.killAt = NthCall(calls, call, role, nth);
    EXPECT_TRUE(SaveInChild(folder / name, kNewPicture, kill).killed);
}

std::vector<std::string> Leftovers(const fs::path& folder) {
    std::vector<std::string> found;
    for (const std::string& name : testing_support::Listing(folder))
        if (name.starts_with(".quorbin-")) found.push_back(name.substr(name.size() - 4));
    return found;
}

TEST_F(FilesTest, ALaterSaveRemovesOnlyOurStaleSiblingsAndPutsBackupsBack) {
    const fs::path torn = dir.path() / "torn", half = dir.path() / "half",
                   swap = dir.path() / "swap";
    // A hard-linked file killed half-way through being written over: torn,
    // with a whole backup beside it.
    KillSaveAt(
        torn, "pic.bmp",
        [](const fs::path& d) {
            Put(d / "pic.bmp", kOld);
            fs::create_hard_link(d / "pic.bmp", d / "link.bmp");
        },
        FileCall::Write, FileRole::Target, 1, 8);
    ASSERT_NE(Read(torn / "pic.bmp"), kOld);
    ASSERT_NE(Read(torn / "pic.bmp"), kNewPicture);
    ASSERT_EQ(Leftovers(torn), std::vector<std::string>{".bak"});
    // Another, killed while its backup was being made: the file untouched.
    KillSaveAt(
        half, "pic.bmp",
        [](const fs::path& d) {
            Put(d / "pic.bmp", kOld);
            fs::create_hard_link(d / "pic.bmp", d / "link.bmp");
        },
        FileCall::Write, FileRole::Backup, 2, 8);
    ASSERT_EQ(Leftovers(half), std::vector<std::string>{".bak"});
    // A replacement through a temporary, killed before the swap.
    KillSaveAt(
        swap, "pic.bmp", [](const fs::path& d) { Put(d / "pic.bmp", kOld); }, FileCall::Sync,
        FileRole::Temporary, 0, SIZE_MAX);
    ASSERT_EQ(Leftovers(swap), std::vector<std::string>{".tmp"});

    // Beside the last, what is not ours to remove: in use (locked by a
    // save still running), not our pattern, another user's. And what an
    // earlier version left, which is.
    Put(swap / ".quorbin-InUse1.tmp", "in use");
    const int held = ::open((swap / ".quorbin-InUse1.tmp").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    std::vector<std::string> kept = {".quorbin-InUse1.tmp", ".quorbin-abc.tmp",
                                     ".quorbin-abcdef.txt", "quorbin-abcdef.tmp"};
    for (const std::string& name : kept)
        if (name != kept[0]) Put(swap / name, "someone's");
    if (::geteuid() == 0) {
        Put(swap / ".quorbin-others.tmp", "another user's");
        ASSERT_EQ(::chown((swap / ".quorbin-others.tmp").c_str(), kSomeone, kSomeone), 0);
        kept.push_back(".quorbin-others.tmp");
    }
    Put(swap / ".quorbin-AbC123", "an earlier version's");

    for (const fs::path& folder : {torn, half, swap}) SaveLaterBeside(folder / "pic.bmp", 0);
    ::close(held);

    for (const fs::path& folder : {torn, half}) {
        SCOPED_TRACE(folder.filename().string());
        EXPECT_EQ(Read(folder / "pic.bmp"), kOld) << "the old bytes are back";
        EXPECT_EQ(Stat(folder / "pic.bmp").st_ino, Stat(folder / "link.bmp").st_ino);
        EXPECT_EQ(testing_support::Listing(folder),
                  (std::vector<std::string>{"link.bmp", "pic.bmp"}));
    }
    EXPECT_EQ(Read(swap / "pic.bmp"), kOld);
    std::vector<std::string> expected = kept;
    expected.push_back("pic.bmp");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(testing_support::Listing(swap), expected);
}

// --- What the save sequence asks of names ------------------------------------------

TEST_F(FilesTest, NameTakenByAnythingButAFolder) {
    Put(dir / "file", "x");
    fs::create_directory(dir / "folder");
    fs::create_symlink("nowhere", dir / "dangling");
    fs::create_symlink("folder", dir / "to-folder");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
    // A name that is not UTF-8 is a name like any other.
    Put(dir / "caf\xE9", "x");
    struct Case {
        const char* name;
        bool taken;
    };
    for (const Case& c : {Case{"file", true}, Case{"folder", false}, Case{"dangling", true},
                          Case{"to-folder", true}, Case{"fifo", true}, Case{"missing", false},
                          Case{"caf\xE9", true}, Case{"caf\xC3\xA9", false}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NameTaken((dir / c.name).c_str()), c.taken);
    }
    EXPECT_FALSE(NameTaken(""));
    EXPECT_FALSE(NameTaken(nullptr));
}

TEST_F(FilesTest, SystemFoldersAreToldFromFoldersForPictures) {
    fs::create_directory(dir / "pictures");
    fs::create_symlink("/proc/self", dir / "to-proc");
    struct Case {
        std::string path;
        bool system;
    };
    for (const Case& c : {Case{"/proc", true}, Case{"/proc/self/fd", true}, Case{"/sys", true},
                          Case{"/sys/kernel", true}, Case{"/dev", true}, Case{"/dev/pts", true},
                          Case{dir / "to-proc", true}, Case{"/", false}, Case{"/tmp", false},
                          Case{dir / "pictures", false}, Case{dir / "missing", false}}) {
        SCOPED_TRACE(c.path);
        if (!fs::exists(c.path) && c.system) continue;
        EXPECT_EQ(IsSystemFolder(c.path.c_str()), c.system);
    }
}

// --- Names that are no place for a file -----------------------------------------------

TEST_F(FilesTest, CreateRefusesWhatIsNoFileAndLeavesItAlone) {
    ASSERT_EQ(::mkfifo((dir / "fifo.bmp").c_str(), 0644), 0);
    fs::create_directory(dir / "sub");
    fs::create_symlink("loop2.bmp", dir / "loop1.bmp");
    fs::create_symlink("loop1.bmp", dir / "loop2.bmp");
    fs::create_symlink("fifo.bmp", dir / "tofifo.bmp");
    const int sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = dir / "sock.bmp";
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socketPath.c_str());
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const auto before = dir.Snapshot();

    struct Case {
        const char* what;
        std::string path;
    };
    for (const Case& c : std::vector<Case>{
             {"a FIFO, which would wait for a reader forever", dir / "fifo.bmp"},
             {"a link to a FIFO", dir / "tofifo.bmp"},
             {"a socket", socketPath},
             {"links in a loop", dir / "loop1.bmp"},
             {"a missing folder", dir / "missing/x.bmp"},
             {"a folder", dir / "sub"},
             {"an empty name", ""},
         }) {
        SCOPED_TRACE(c.what);
        // More than a pipe holds, as a picture is: a FIFO opened for writing
        // would block on it.
        const Outcome out = SaveInChild(c.path, std::string(600000, 'p'), SaveRun{});
        EXPECT_FALSE(out.hung);
        EXPECT_FALSE(out.created);
        EXPECT_FALSE(out.wrote);
        EXPECT_FALSE(out.closed);
    }
    ::close(sock);
    EXPECT_EQ(dir.Snapshot(), before);
    EXPECT_EQ(CreateFileA(nullptr, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr),
              INVALID_HANDLE_VALUE);
}

TEST_F(FilesTest, CreateFailsOnAFileThatMayNotBeWrittenAndLeavesIt) {
    const fs::path path = dir.path() / "locked.bin";
    Put(path, kOld);
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // Permissions do not stop root; the immutable attribute does.
    if (geteuid() == 0 && !testing_support::SetImmutable(path, true))
        GTEST_SKIP() << "running as root where the file system cannot make a file immutable";
    EXPECT_EQ(Create(path.string()), INVALID_HANDLE_VALUE);
    EXPECT_EQ(Read(path), kOld);
}

// --- Plain writing --------------------------------------------------------------------

TEST_F(FilesTest, WritesLargeDataInPiecesAndReportsWhatWasWritten) {
    const fs::path path = dir.path() / "out.bin";
    std::vector<std::uint8_t> data(600000);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);

    HANDLE file = Create(path.string());
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 12345;
    EXPECT_NE(WriteFile(file, data.data(), 3, &written, nullptr), 0);
    EXPECT_EQ(written, 3u);
    EXPECT_NE(
        WriteFile(file, data.data() + 3, static_cast<DWORD>(data.size() - 3), &written, nullptr),
        0);
    EXPECT_EQ(written, data.size() - 3);
    EXPECT_FALSE(fs::exists(path)) << "nothing takes the name before the close";
    EXPECT_NE(CloseHandle(file), 0);

    const std::string back = Read(path);
    ASSERT_EQ(back.size(), data.size());
    EXPECT_EQ(0, std::memcmp(back.data(), data.data(), data.size()));
}

TEST_F(FilesTest, AFullDiskFailsTheWriteNotTheClose) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    fs::create_symlink("/dev/full", dir.path() / "full.bmp");
    for (const char* path : {"/dev/full", "full.bmp"}) {
        SCOPED_TRACE(path);
        HANDLE file = Create(path[0] == '/' ? path : dir / path);
        ASSERT_NE(file, INVALID_HANDLE_VALUE) << "a device is written directly";
        DWORD written = 99;
        EXPECT_EQ(WriteFile(file, "data", 4, &written, nullptr), 0);
        EXPECT_EQ(written, 0u);
        // A device has nothing to flush; closing it is no failure.
        EXPECT_NE(CloseHandle(file), 0);
    }
    EXPECT_TRUE(fs::is_symlink(dir.path() / "full.bmp"));
}

TEST(Files, HandlesNotFromCreateFileFail) {
    // 2 would be descriptor 1, standard output, were handles not checked.
    for (HANDLE h :
         {INVALID_HANDLE_VALUE, static_cast<HANDLE>(nullptr), reinterpret_cast<HANDLE>(2)}) {
        DWORD written = 99;
        EXPECT_EQ(WriteFile(h, "x", 1, &written, nullptr), 0);
        EXPECT_EQ(written, 0u);
        EXPECT_EQ(CloseHandle(h), 0);
        EXPECT_EQ(DiscardFile(h), 0);
    }
}

TEST(Memory, BlocksAreUsableAndAbsurdSizesAreRefused) {
    auto* block = static_cast<std::uint8_t*>(GlobalAlloc(GMEM_FIXED, 1 << 20));
    ASSERT_NE(block, nullptr);
    block[0] = 1;
    block[(1 << 20) - 1] = 2;
    EXPECT_EQ(GlobalFree(block), nullptr);

    void* empty = GlobalAlloc(GMEM_FIXED, 0);
    EXPECT_NE(empty, nullptr) << "a zero-sized block is still a block";
    GlobalFree(empty);
    for (std::size_t absurd : {SIZE_MAX, SIZE_MAX / 2, std::size_t{1} << 40}) {
        EXPECT_EQ(GlobalAlloc(GMEM_FIXED, absurd), nullptr);
        EXPECT_EQ(LocalAlloc(LPTR, absurd), nullptr);
    }
}

TEST(Memory, LocalBlocksAreZeroFilled) {
    // Dirty some memory of the same size first so a fresh block is not
    // zero by luck.
    constexpr std::size_t kSize = 4096 + 40;
    for (int i = 0; i < 4; ++i) {
        void* dirty = GlobalAlloc(GMEM_FIXED, kSize);
        ASSERT_NE(dirty, nullptr);
        std::memset(dirty, 0xFF, kSize);
        GlobalFree(dirty);
    }
    auto* block = static_cast<std::uint8_t*>(LocalAlloc(LPTR, kSize));
    ASSERT_NE(block, nullptr);
    for (std::size_t i = 0; i < kSize; ++i) ASSERT_EQ(block[i], 0) << "byte " << i;
    EXPECT_EQ(LocalFree(block), nullptr);
}

}  // namespace
