// File and memory services: what succeeds, what fails, and that a failure
// is reported rather than taken for success.
#include "platform/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include "tests/support/Files.h"

using namespace platform;
namespace fs = std::filesystem;

namespace {

using testing_support::SetImmutable;


class FilesTest : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "quorbin-files-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        for (const auto& entry : fs::recursive_directory_iterator(dir_, ec))
            if (entry.is_regular_file() && !entry.is_symlink()) SetImmutable(entry.path(), false);
        fs::remove_all(dir_, ec);
    }

    static HANDLE Create(const std::string& path) {
        return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    static std::string Read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static void Put(const fs::path& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }

    fs::path dir_;
};

TEST_F(FilesTest, CreatesWritesAndClosesAFile) {
    const fs::path path = dir_ / "out.bin";
    std::vector<std::uint8_t> data(200000);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);

    const mode_t previous = umask(027);
    HANDLE file = Create(path.string());
    umask(previous);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 12345;
    EXPECT_NE(WriteFile(file, data.data(), 3, &written, nullptr), 0);
    EXPECT_EQ(written, 3u);
    EXPECT_NE(
        WriteFile(file, data.data() + 3, static_cast<DWORD>(data.size() - 3), &written, nullptr),
        0);
    EXPECT_EQ(written, data.size() - 3);
    EXPECT_NE(CloseHandle(file), 0);

    const std::string back = Read(path);
    ASSERT_EQ(back.size(), data.size());
    EXPECT_EQ(0, std::memcmp(back.data(), data.data(), data.size()));
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(FilesTest, AlwaysCreateReplacesAnExistingFile) {
    const fs::path path = dir_ / "old.bin";
    Put(path, "a much longer earlier content");
    HANDLE file = Create(path.string());
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    EXPECT_NE(WriteFile(file, "new", 3, &written, nullptr), 0);
    EXPECT_NE(CloseHandle(file), 0);
    EXPECT_EQ(Read(path), "new");
}

TEST_F(FilesTest, CreateFailsWhereNoFileCanBeMade) {
    fs::create_directory(dir_ / "sub");
    struct Case {
        const char* what;
        std::string path;
    };
    for (const Case& c : std::vector<Case>{
             {"a missing directory", (dir_ / "missing" / "x.bmp").string()},
             {"a directory", (dir_ / "sub").string()},
             {"an empty name", ""},
         }) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Create(c.path), INVALID_HANDLE_VALUE);
    }
    EXPECT_EQ(CreateFileA(nullptr, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_TRUE(fs::is_empty(dir_ / "sub"));
}

TEST_F(FilesTest, CreateFailsOnAFileThatMayNotBeWrittenAndLeavesIt) {
    const fs::path path = dir_ / "locked.bin";
    Put(path, "keep");
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // Permissions do not stop root; the immutable attribute does.
    if (geteuid() == 0 && !SetImmutable(path, true))
        GTEST_SKIP() << "running as root where the file system cannot make a file immutable";
    EXPECT_EQ(Create(path.string()), INVALID_HANDLE_VALUE);
    EXPECT_EQ(Read(path), "keep");
}

TEST_F(FilesTest, AWriteThatFailsHalfWayLeavesThePreviousFileWhole) {
    // A file-size limit makes the disk "full" for this process alone.
    const fs::path path = dir_ / "picture.bmp";
    Put(path, "the picture saved yesterday");
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 8;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);

    HANDLE file = Create(path.string());
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    const std::string data(64, 'x');
    DWORD written = 0;
    const BOOL wrote = WriteFile(file, data.data(), static_cast<DWORD>(data.size()), &written, nullptr);
    CloseHandle(file);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(wrote, 0);
    EXPECT_EQ(Read(path), "the picture saved yesterday");
    // Nothing half-written stays behind, under any name.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"picture.bmp"});
}

TEST_F(FilesTest, AFullDiskFailsTheWriteNotTheClose) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    HANDLE file = Create("/dev/full");
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 99;
    EXPECT_EQ(WriteFile(file, "data", 4, &written, nullptr), 0);
    EXPECT_EQ(written, 0u);
    // A device has nothing to flush; closing it is no failure.
    EXPECT_NE(CloseHandle(file), 0);
}

TEST(Files, InvalidHandlesFail) {
    DWORD written = 99;
    EXPECT_EQ(WriteFile(INVALID_HANDLE_VALUE, "x", 1, &written, nullptr), 0);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(WriteFile(nullptr, "x", 1, &written, nullptr), 0);
    EXPECT_EQ(CloseHandle(INVALID_HANDLE_VALUE), 0);
    EXPECT_EQ(CloseHandle(nullptr), 0);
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
