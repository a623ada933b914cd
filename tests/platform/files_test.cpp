// File and memory services: what succeeds, what fails, and that a failure
// is reported rather than taken for success. Replacing a file must give
// the new content the file's place - its links, mode and owner - and must
// leave the old content whole whenever the new one is not complete.
#include "platform/files.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <tuple>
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
// its watchdog alarm instead of hanging the suite.

struct SaveRun {
    uid_t asUser = 0;                  // 0: as this process
    rlim_t sizeLimit = RLIM_INFINITY;  // RLIMIT_FSIZE for the save
    bool discard = false;              // end with DiscardFile instead of CloseHandle
};

struct Outcome {
    bool created = false, wrote = false, closed = false;
    bool hung = false;          // the watchdog fired: something blocked
    bool noOtherUser = false;  // the child could not become the other user
};

Outcome SaveInChild(const std::string& path, const std::string& data, const SaveRun& run) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(10);
        ::umask(027);
        if (run.asUser != 0 && (::setgroups(0, nullptr) != 0 || ::setgid(run.asUser) != 0 ||
                                ::setuid(run.asUser) != 0))
            ::_exit(64);
        if (run.sizeLimit != RLIM_INFINITY) {
            std::signal(SIGXFSZ, SIG_IGN);
            const struct rlimit limit { run.sizeLimit, run.sizeLimit };
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(65);
        }
        HANDLE file = Create(path);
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
    Outcome out;
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    if (WIFSIGNALED(status)) {
        out.hung = WTERMSIG(status) == SIGALRM;
        ADD_FAILURE() << "the save ended by signal " << WTERMSIG(status);
        return out;
    }
    const int code = WEXITSTATUS(status);
    out.noOtherUser = code == 64;
    EXPECT_TRUE(code < 8 || code == 64) << "the child could not set itself up (" << code << ")";
    out.created = code & 1;
    out.wrote = code & 2;
    out.closed = code & 4;
    return out;
}

class FilesTest : public testing::Test {
public:
    // Lets another user reach into the test folder (mkdtemp makes it 0700).
    void OpenToOthers() {
        fs::permissions(dir_.path(), fs::perms::others_exec, fs::perm_options::add);
    }

protected:
    void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }

    TempDir dir_;
};

// --- Replacing: the new content takes the file's place ------------------------------

struct Replacement {
    const char* name;
    bool needsRoot;  // to act as another user or give a file away
    // Prepares the folder; returns the name to save under and who saves.
    std::function<std::pair<std::string, uid_t>(FilesTest&, const TempDir&)> prepare;
    // Checks the folder afterwards; the saved content is kNew.
    std::function<void(const TempDir&)> check;
};

void PrintTo(const Replacement& r, std::ostream* os) { *os << r.name; }

class Replacing : public FilesTest, public testing::WithParamInterface<Replacement> {};

TEST_P(Replacing, GivesTheNewContentTheFilesPlace) {
    const Replacement& r = GetParam();
    if (r.needsRoot && ::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    const auto [path, user] = r.prepare(*this, dir_);
    SaveRun run;
    run.asUser = user;
    const Outcome out = SaveInChild(path, kNew, run);
    if (out.noOtherUser) GTEST_SKIP() << "this process may not become another user";
    EXPECT_TRUE(out.created && out.wrote && out.closed)
        << "created " << out.created << " wrote " << out.wrote << " closed " << out.closed;
    r.check(dir_);
}

const std::string kLongest = std::string(251, 'n') + ".bmp";  // 255 bytes, the most a name may have

const Replacement kReplacements[] = {
    {"NewName", false,
     [](FilesTest&, const TempDir& d) {
         return std::pair{d / "pic.bmp", uid_t{0}};
     },
     [](const TempDir& d) {
         EXPECT_EQ(d.list(), std::vector<std::string>{"pic.bmp"});
         EXPECT_EQ(Read(d / "pic.bmp"), kNew);
         EXPECT_EQ(Stat(d / "pic.bmp").st_mode & 07777, 0640u) << "as the umask (027) gives";
     }},
    {"ExistingFileKeepsItsMode", false,
     [](FilesTest&, const TempDir& d) {
         Put(d / "pic.bmp", kOld);
         fs::permissions(d / "pic.bmp", fs::perms(0604));
         return std::pair{d / "pic.bmp", uid_t{0}};
     },
     [](const TempDir& d) {
         EXPECT_EQ(d.list(), std::vector<std::string>{"pic.bmp"}) << "no temporary left";
         EXPECT_EQ(Read(d / "pic.bmp"), kNew);
         EXPECT_EQ(Stat(d / "pic.bmp").st_mode & 07777, 0604u);
     }},
    {"LongestNameNew", false,
     [](FilesTest&, const TempDir& d) {
         return std::pair{d / kLongest, uid_t{0}};
     },
     [](const TempDir& d) {
         EXPECT_EQ(d.list(), std::vector<std::string>{kLongest});
         EXPECT_EQ(Read(d / kLongest), kNew);
     }},
    {"LongestNameOverAFile", false,
     [](FilesTest&, const TempDir& d) {
         Put(d / kLongest, kOld);
         return std::pair{d / kLongest, uid_t{0}};
     },
     [](const TempDir& d) {
         EXPECT_EQ(d.list(), std::vector<std::string>{kLongest});
         EXPECT_EQ(Read(d / kLongest), kNew);
     }},
    {"HardLinkedFileStaysOneFile", false,
     [](FilesTest&, const TempDir& d) {
         Put(d / "pic.bmp", kOld);
         fs::create_hard_link(d / "pic.bmp", d / "other.bmp");
         return std::pair{d / "pic.bmp", uid_t{0}};
     },
     [](const TempDir& d) {
         EXPECT_EQ(d.list(), (std::vector<std::string>{"other.bmp", "pic.bmp"}));
         EXPECT_EQ(Read(d / "pic.bmp"), kNew);
         EXPECT_EQ(Read(d / "other.bmp"), kNew) << "the other name shows the new picture too";
         EXPECT_EQ(Stat(d / "pic.bmp").st_ino, Stat(d / "other.bmp").st_ino);
     }},
    {"SymlinkToAFile", false,
     [](FilesTest&, const TempDir& d) {
         Put(d / "real.bmp", kOld);
         fs::create_symlink("real.bmp", d / "link.bmp");
         return std::pair{d / "link.bmp", uid_t{0}};
     },
     [](const TempDir& d) {
         EXPECT_EQ(d.list(), (std::vector<std::string>{"link.bmp", "real.bmp"}));
         EXPECT_EQ(fs::read_symlink(d / "link.bmp"), "real.bmp") << "the link stays a link";
         EXPECT_EQ(Read(d / "real.bmp"), kNew);
     }},
    {"ChainOfSymlinks", false,
     [](FilesTest&, const TempDir& d) {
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
     [](FilesTest&, const TempDir& d) {
         fs::create_directory(d / "sub");
         fs::create_symlink("sub/made.bmp", d / "link.bmp");
         return std::pair{d / "link.bmp", uid_t{0}};
     },
     [](const TempDir& d) {
         EXPECT_EQ(fs::read_symlink(d / "link.bmp"), "sub/made.bmp") << "still a link";
         EXPECT_EQ(Read(d / "sub/made.bmp"), kNew);
     }},
    {"AnotherUsersFileKeepsItsOwner", true,
     [](FilesTest&, const TempDir& d) {
         Put(d / "pic.bmp", kOld);
         EXPECT_EQ(::chown((d / "pic.bmp").c_str(), kSomeone, kSomeone), 0);
         return std::pair{d / "pic.bmp", uid_t{0}};
     },
     [](const TempDir& d) {
         EXPECT_EQ(d.list(), std::vector<std::string>{"pic.bmp"});
         EXPECT_EQ(Read(d / "pic.bmp"), kNew);
         EXPECT_EQ(Stat(d / "pic.bmp").st_uid, kSomeone);
         EXPECT_EQ(Stat(d / "pic.bmp").st_gid, kSomeone);
         EXPECT_EQ(Stat(d / "pic.bmp").st_mode & 07777, 0644u);
     }},
    {"WritableFileInAFolderNotWritable", true,
     [](FilesTest& t, const TempDir& d) {
         t.OpenToOthers();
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
     [](FilesTest& t, const TempDir& d) {
         t.OpenToOthers();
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
    std::function<std::pair<std::string, uid_t>(FilesTest&, const TempDir&)> prepare;
};

struct Ending {
    const char* name;
    SaveRun run;  // asUser is taken from the place
};

class Incomplete : public FilesTest,
                   public testing::WithParamInterface<std::tuple<Place, Ending>> {};

TEST_P(Incomplete, LeavesTheFolderAsItWas) {
    const auto& [place, ending] = GetParam();
    if (place.needsRoot && ::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    const auto [path, user] = place.prepare(*this, dir_);
    const auto before = dir_.snapshot();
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
    EXPECT_EQ(dir_.snapshot(), before);
}

const Place kPlaces[] = {
    // Replaced through a temporary sibling.
    {"NewName", false,
     [](FilesTest&, const TempDir& d) {
         return std::pair{d / "pic.bmp", uid_t{0}};
     }},
    {"ExistingFile", false,
     [](FilesTest&, const TempDir& d) {
         Put(d / "pic.bmp", kOld);
         return std::pair{d / "pic.bmp", uid_t{0}};
     }},
    // Written in place.
    {"HardLinkedFile", false,
     [](FilesTest&, const TempDir& d) {
         Put(d / "pic.bmp", kOld);
         fs::create_hard_link(d / "pic.bmp", d / "other.bmp");
         return std::pair{d / "pic.bmp", uid_t{0}};
     }},
    {"FileInAFolderNotWritable", true,
     [](FilesTest& t, const TempDir& d) {
         t.OpenToOthers();
         fs::create_directory(d / "shut");
         Put(d / "shut/pic.bmp", kOld);
         EXPECT_EQ(::chown((d / "shut/pic.bmp").c_str(), kNobody, kNobody), 0);
         fs::permissions(d / "shut", fs::perms(0755));
         return std::pair{d / "shut/pic.bmp", kNobody};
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

// --- Names that are no place for a file -----------------------------------------------

TEST_F(FilesTest, CreateRefusesWhatIsNoFileAndLeavesItAlone) {
    ASSERT_EQ(::mkfifo((dir_ / "fifo.bmp").c_str(), 0644), 0);
    fs::create_directory(dir_ / "sub");
    fs::create_symlink("loop2.bmp", dir_ / "loop1.bmp");
    fs::create_symlink("loop1.bmp", dir_ / "loop2.bmp");
    fs::create_symlink("fifo.bmp", dir_ / "tofifo.bmp");
    const int sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = dir_ / "sock.bmp";
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socketPath.c_str());
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const auto before = dir_.snapshot();

    struct Case {
        const char* what;
        std::string path;
    };
    for (const Case& c : std::vector<Case>{
             {"a FIFO, which would wait for a reader forever", dir_ / "fifo.bmp"},
             {"a link to a FIFO", dir_ / "tofifo.bmp"},
             {"a socket", socketPath},
             {"links in a loop", dir_ / "loop1.bmp"},
             {"a missing folder", dir_ / "missing/x.bmp"},
             {"a folder", dir_ / "sub"},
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
    EXPECT_EQ(dir_.snapshot(), before);
    EXPECT_EQ(CreateFileA(nullptr, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr),
              INVALID_HANDLE_VALUE);
}

TEST_F(FilesTest, CreateFailsOnAFileThatMayNotBeWrittenAndLeavesIt) {
    const fs::path path = dir_.path() / "locked.bin";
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
    const fs::path path = dir_.path() / "out.bin";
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
    fs::create_symlink("/dev/full", dir_.path() / "full.bmp");
    for (const char* path : {"/dev/full", "full.bmp"}) {
        SCOPED_TRACE(path);
        HANDLE file = Create(path[0] == '/' ? path : dir_ / path);
        ASSERT_NE(file, INVALID_HANDLE_VALUE) << "a device is written directly";
        DWORD written = 99;
        EXPECT_EQ(WriteFile(file, "data", 4, &written, nullptr), 0);
        EXPECT_EQ(written, 0u);
        // A device has nothing to flush; closing it is no failure.
        EXPECT_NE(CloseHandle(file), 0);
    }
    EXPECT_TRUE(fs::is_symlink(dir_.path() / "full.bmp"));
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
