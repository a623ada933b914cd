// The save sequence on Windows: names from the system's save-as dialog are
// UTF-8, and the question before replacing the final name must come for
// every name, whatever characters it has.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "export/SaveImage.h"
#include "platform/gdi.h"
#include "tests/support/ScriptedPrompts.h"

namespace fs = std::filesystem;

namespace {

// A path built straight from a char string on Windows is read in the active code page, so the
// bytes go through char8_t to be taken as UTF-8.
fs::path FromUtf8(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }

struct ReplaceCase {
    const char* name;
    const char* chosen;  // UTF-8, as the dialog gives it
    bool replace;        // the answer to the question
};

class SaveOverExisting : public testing::TestWithParam<ReplaceCase> {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("quorbin-save-" + std::to_string(std::random_device{}()));
        // create_directories returns false for a directory that already exists, so a clash of
        // random suffixes stops the test here.
        ASSERT_TRUE(fs::create_directories(dir));
    }
    void TearDown() override {
        // With an error_code, a failed removal is ignored instead of throwing out of the teardown.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    static std::string Utf8(const fs::path& p) {
        const auto u8 = p.u8string();
        return std::string(u8.begin(), u8.end());
    }
    // A file that can't be opened reads as an empty string, which fails both content checks in the
    // test.
    static std::string Read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    fs::path dir;
};

TEST_P(SaveOverExisting, AsksBeforeReplacingTheFinalNameAndKeepsTheFileOnNo) {
    const ReplaceCase& c = GetParam();
    const fs::path chosen = dir / FromUtf8(c.chosen);
    // The dialog's answer has no extension: for "pic" the existing file is "pic.bmp", so only a
    // check on the final name can find it.
    const fs::path final = dir / FromUtf8(std::string(c.chosen) + ".bmp");
    // The temporary stream closes at the end of this statement, so "old" is on disk before
    // SaveImage runs.
    std::ofstream(final, std::ios::binary) << "old";

    testing_support::ScriptedPrompts prompts;
    prompts.AnswerSaveAs(Utf8(chosen));
    prompts.AnswerYesNo(c.replace);
    platform::Bitmap screen(5, 3);
    platform::DC area(screen);
    platform::MemorySurface mem;
    ASSERT_TRUE(mem.Create(area, 5, 3));
    SaveImage(area, mem, false);

    ASSERT_EQ(prompts.questions.size(), 1u) << "no question before replacing " << c.chosen;
    EXPECT_TRUE(prompts.messages.empty());
    const std::string now = Read(final);
    if (c.replace) {
        // A BMP file begins with the bytes "BM", so they show that "old" was replaced.
        EXPECT_EQ(now.substr(0, 2), "BM");
    } else {
        EXPECT_EQ(now, "old");
    }
}

// The escaped bytes spell "Bild ü €" in UTF-8. Case names stay plain letters and digits because
// gtest accepts only alphanumerics and underscores there.
INSTANTIATE_TEST_SUITE_P(Win32, SaveOverExisting,
                         testing::Values(ReplaceCase{"AsciiNo", "pic", false},
                                         ReplaceCase{"AsciiYes", "pic", true},
                                         ReplaceCase{"Utf8No", "Bild \xC3\xBC \xE2\x82\xAC", false},
                                         ReplaceCase{"Utf8Yes", "Bild \xC3\xBC \xE2\x82\xAC", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
