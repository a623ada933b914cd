// The Windows file services of the save sequence: a save replaces a file
// only once every write is done, refusals come back as failures, and names
// are UTF-8 whatever the system's code page.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "platform/files.h"

using namespace platform;
namespace fs = std::filesystem;

namespace {

fs::path FromUtf8(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }

class Win32Files : public testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("quorbin-files-" + std::to_string(std::random_device{}()));
        ASSERT_TRUE(fs::create_directories(dir_));
    }
    void TearDown() override {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(dir_, ec))
            fs::permissions(entry.path(), fs::perms::owner_all, ec);
        fs::remove_all(dir_, ec);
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
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
    }

    fs::path dir_;
};

struct SaveCase {
    const char* name;
    bool existing;  // a file of the name is there before
    bool discard;   // ended with DiscardFile instead of CloseHandle
    const char* expected;  // what the name holds afterwards; nullptr: absent
};

class Win32Saves : public Win32Files, public testing::WithParamInterface<SaveCase> {};

TEST_P(Win32Saves, TheNameChangesOnlyWhenTheFileIsClosedWhole) {
    const SaveCase& c = GetParam();
    const fs::path target = dir_ / "pic.bmp";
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
                                         SaveCase{"DiscardLeavesANewNameAbsent", false, true, nullptr}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Win32Files, RefusalsFailAndLeaveWhatWasThere) {
    const fs::path readOnly = dir_ / "locked.bmp";
    Put(readOnly, "kept");
    fs::permissions(readOnly, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const fs::path folder = dir_ / "folder.bmp";
    fs::create_directory(folder);

    for (const fs::path& p : {readOnly, folder, dir_ / "missing" / "pic.bmp"}) {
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
    const fs::path target = dir_ / FromUtf8("Bild \xC3\xBC \xE2\x82\xAC.bmp");  // "Bild ü €.bmp"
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

}  // namespace
