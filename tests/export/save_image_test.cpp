// The save sequence: the dialog request, the name with ".bmp", the screen
// restored, capture or not, the confirmation of an existing final name, and
// files read back by programs we did not write (Pillow, ImageMagick). What
// happens when the file cannot be written is the writer's own table
// (bmp_writer_test.cpp).
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "export/SaveBMP.h"
#include "export/SaveImage.h"
#include "platform/gdi.h"
#include "resources/Messages.h"
#include "tests/support/AddressSpace.h"
#include "tests/support/BmpFiles.h"
#include "tests/support/Pixels.h"
#include "tests/support/ScriptedPrompts.h"
#include "tests/support/TempDir.h"

using namespace platform;
namespace fs = std::filesystem;

namespace {

using testing_support::Bytes;
using Strings = std::vector<std::string>;

COLORREF PictureColor(int x, int y) { return RGB(40 * x + 20, 100 * y + 10, 230 - 50 * x); }
COLORREF OtherColor(int x, int y) { return RGB(255 - 30 * y, 17 * x, 60 + 45 * y); }

void Paint(Bitmap& b, COLORREF (*color)(int, int)) {
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x) b.Row(y)[x] = Bitmap::ToPixel(color(x, y));
}

// Stands in for the file dialog covering the drawing area: while the
// question is open the area is scribbled over, so only the restore step
// can bring the picture back. Answers come from the script.
class CoveringDialog final : public Prompts {
public:
    CoveringDialog(testing_support::ScriptedPrompts& script, Bitmap& area)
        : script_(script), area_(area) {
        previous_ = SetPrompts(this);
    }
    ~CoveringDialog() override { SetPrompts(previous_); }
    void Message(const std::string& text) override { script_.Message(text); }
    bool AskYesNo(const std::string& text) override { return script_.AskYesNo(text); }
    std::optional<std::string> SaveAs(const SaveAsRequest& request) override {
        area_.Fill(RGB(128, 128, 128));
        return script_.SaveAs(request);
    }

private:
    testing_support::ScriptedPrompts& script_;
    Bitmap& area_;
    Prompts* previous_ = nullptr;
};

class SaveImageTest : public testing::Test {
protected:
    static constexpr int kW = 7, kH = 5;

    void SetUp() override {
        ASSERT_FALSE(dir.path().empty());
        ASSERT_TRUE(mem.Create(areaDc, kW, kH));
        Paint(*mem.bitmap(), PictureColor);
        Paint(area, OtherColor);
    }

    static Bytes Read(const fs::path& path) { return testing_support::ReadAll(path); }
    // What a correct file of this picture holds, from the writer's own
    // in-memory encoder (itself checked against outside readers below).
    static Bytes Encoded(const Bitmap& picture) {
        Bitmap copy = picture;
        DC dc;
        BmpSaver saver;
        bmp::BitmapInfo info = saver.MakeBitmapInfo(&copy);
        return bmp::EncodeBmp(info, &copy, dc);
    }
    // Empty when got shows exactly the picture want.
    static std::string Differences(const Bitmap& got, const Bitmap& want) {
        if (got.width() != want.width() || got.height() != want.height()) return "another size";
        return testing_support::Diff(got,
                                     [&](int x, int y) { return testing_support::At(want, x, y); });
    }
    std::string Chosen(const std::string& name) const { return dir / name; }

    testing_support::TempDir dir;
    Bitmap area{kW, kH};
    DC areaDc{area};
    MemorySurface mem;
    testing_support::ScriptedPrompts script;
};

TEST_F(SaveImageTest, AsksOnceWithTheBmpFilterAndAppendsBmp) {
    script.AnswerSaveAs(Chosen("pic"));
    script.AnswerSaveAs(Chosen("pic.bmp"));
    SaveImage(areaDc, mem, false);
    SaveImage(areaDc, mem, false);

    ASSERT_EQ(script.saveRequests.size(), 2u);
    const SaveAsRequest& r = script.saveRequests[0];
    EXPECT_EQ(r.filter, "BMP files (*.bmp)|*.bmp||");
    EXPECT_TRUE(r.hideReadOnly);
    EXPECT_TRUE(r.confirmOverwrite);
    EXPECT_EQ(r.defaultExtension, "");
    EXPECT_EQ(r.initialName, "");
    EXPECT_TRUE(script.messages.empty());
    EXPECT_TRUE(script.questions.empty());

    EXPECT_EQ(Read(dir / "pic.bmp"), Encoded(*mem.bitmap()));
    EXPECT_TRUE(fs::exists(dir / "pic.bmp.bmp")) << "always appended, even after .bmp";
    EXPECT_FALSE(fs::exists(dir / "pic"));
}

// Capture saves what the area shows (and keeps it in the memory surface);
// without capture the memory surface is saved and then shown. Either way
// the area is restored after the dialog covered it.
TEST_F(SaveImageTest, CaptureSavesTheAreaOtherwiseTheMemorySurface) {
    for (bool capture : {true, false}) {
        SCOPED_TRACE(capture ? "capture" : "no capture");
        Paint(*mem.bitmap(), PictureColor);
        Paint(area, OtherColor);
        Bitmap expected(kW, kH);
        Paint(expected, capture ? OtherColor : PictureColor);

        CoveringDialog dialog(script, area);
        script.AnswerSaveAs(Chosen(capture ? "captured" : "kept"));
        SaveImage(areaDc, mem, capture);

        EXPECT_TRUE(script.messages.empty());
        EXPECT_EQ(Read(dir / (capture ? "captured.bmp" : "kept.bmp")), Encoded(expected));
        EXPECT_EQ(Differences(*mem.bitmap(), expected), "");
        EXPECT_EQ(Differences(area, expected), "") << "the area shows the picture again";
    }
}

TEST_F(SaveImageTest, CancelRestoresTheScreenAndWritesNothing) {
    CoveringDialog dialog(script, area);
    script.AnswerSaveAs(std::nullopt);
    SaveImage(areaDc, mem, false);
    EXPECT_TRUE(script.messages.empty());
    EXPECT_TRUE(script.questions.empty());
    EXPECT_TRUE(dir.List().empty());
    EXPECT_EQ(Differences(area, *mem.bitmap()), "");
}

// The dialog confirmed replacing "pic"; "pic.bmp" is another name and is
// asked about before it is replaced.
TEST_F(SaveImageTest, AnExistingFinalNameIsConfirmedFirst) {
    const fs::path final = dir / "pic.bmp";
    {
        std::ofstream(final, std::ios::binary) << "precious";
        script.AnswerSaveAs(Chosen("pic"));
        script.AnswerYesNo(false);
        SaveImage(areaDc, mem, false);
        ASSERT_EQ(script.questions.size(), 1u);
        EXPECT_EQ(script.questions[0], ReplaceQuestion(final.string()));
        EXPECT_TRUE(script.messages.empty());
        const Bytes kept = Read(final);
        EXPECT_EQ(std::string(kept.begin(), kept.end()), "precious");
    }
    {
        script.AnswerSaveAs(Chosen("pic"));
        script.AnswerYesNo(true);
        SaveImage(areaDc, mem, false);
        EXPECT_EQ(script.questions.size(), 2u);
        EXPECT_TRUE(script.messages.empty());
        EXPECT_EQ(Read(final), Encoded(*mem.bitmap()));
    }
}

// A surface never created: every step that needs it says so, nothing crashes.
TEST(SaveImage, AnUncreatedSurfaceIsReportedStepByStep) {
    testing_support::ScriptedPrompts script;
    Bitmap area(4, 4);
    DC areaDC(area);
    MemorySurface mem;
    script.AnswerSaveAs(std::nullopt);
    SaveImage(areaDC, mem, true);
    EXPECT_EQ(script.messages, (Strings{resources::messages::kBitmapInfoError,
                                        resources::messages::kScreenToMemoryFailed,
                                        resources::messages::kMemoryToScreenFailed}));
}

// --- At the memory limit --------------------------------------------------------
// A save in a child process whose address space is capped just above what
// it already uses: the picture's buffer cannot be had. The save says so,
// the old file stays, nothing is left beside it, and the process lives on.

using testing_support::AddressSpaceInUse;
using testing_support::kAddressSpaceIsTheSanitizers;

TEST_F(SaveImageTest, MemoryThatCannotBeHadIsAMessageAndTheOldFileStays) {
    if (kAddressSpaceIsTheSanitizers) GTEST_SKIP() << "the sanitizers need the address space";
    const fs::path final = dir / "pic.bmp";
    std::ofstream(final, std::ios::binary) << "precious";
    const auto before = dir.Snapshot();
    MemorySurface mem;
    ASSERT_TRUE(mem.Create(areaDc, 361, 349));  // the pixel buffer takes 587 KiB

    const pid_t pid = ::fork();
    if (pid == 0) {
        script.AnswerSaveAs(Chosen("pic"));
        script.AnswerYesNo(true);
        script.messages.reserve(16);
        const struct rlimit limit { AddressSpaceInUse() + 256 * 1024, RLIM_INFINITY };
        if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(3);
        SaveImage(areaDc, mem, false);
        bool told = false;
        for (const std::string& m : script.messages)
            told = told || m == bmp::kGlobalAllocFailed || m == bmp::kNoMemoryToSave;
        ::_exit(told && script.savedPaths.empty() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "the save ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "no message about the memory, or success reported";
    EXPECT_EQ(dir.Snapshot(), before);
}

// --- Read back by programs no one here wrote ---------------------------------

struct Reader {
    const char* name;
    const char* probe;  // succeeds when the reader is installed
    // Prints "width height\n" then the pixels as raw 8-bit RGB, top row first.
    std::string (*command)(const std::string& path);
};

std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::string PillowCommand(const std::string& path) {
    return "/usr/bin/python3 -c 'import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
           "sys.stdout.write(\"%d %d\\n\" % im.size); sys.stdout.flush(); "
           "sys.stdout.buffer.write(im.convert(\"RGB\").tobytes())' " +
           Quote(path);
}

std::string MagickCommand(const std::string& path) {
    return "identify -format '%w %h\\n' " + Quote(path) + " && convert " + Quote(path) +
           " -depth 8 rgb:-";
}

const Reader kReaders[] = {
    {"Pillow", "/usr/bin/python3 -c 'import PIL' >/dev/null 2>&1", PillowCommand},
    {"ImageMagick", "command -v convert >/dev/null 2>&1 && command -v identify >/dev/null 2>&1",
     MagickCommand},
};

bool RunReader(const std::string& command, Bytes* out) {
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return false;
    char chunk[65536];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0)
        out->insert(out->end(), chunk, chunk + n);
    return pclose(pipe) == 0;
}

void PrintTo(const Reader& r, std::ostream* os) { *os << r.name; }

class ReadBack : public SaveImageTest, public testing::WithParamInterface<Reader> {};

TEST_P(ReadBack, EveryPixelAsSaved) {
    const Reader& reader = GetParam();
    if (std::system(reader.probe) != 0)
        GTEST_SKIP() << reader.name << " is not installed (the README's test command installs it)";

    struct Size {
        int width, height;
    };
    // A small lopsided picture, and the Julius/Mandelbrot window's whole
    // surface, column 360 and row 348 included.
    for (const Size size : {Size{kW, kH}, Size{361, 349}}) {
        SCOPED_TRACE(testing::Message() << size.width << " x " << size.height);
        MemorySurface mem;
        ASSERT_TRUE(mem.Create(areaDc, size.width, size.height));
        Bitmap& picture = *mem.bitmap();
        for (int y = 0; y < size.height; ++y)
            for (int x = 0; x < size.width; ++x)
                picture.Row(y)[x] =
                    Bitmap::ToPixel(RGB((x * 7 + y) & 255, (y * 5) & 255, (x * 3 + 90) & 255));
        picture.Row(0)[size.width - 1] = Bitmap::ToPixel(RGB(255, 0, 0));
        picture.Row(size.height - 1)[0] = Bitmap::ToPixel(RGB(0, 0, 255));

        const std::string chosen = Chosen(std::string(reader.name) + std::to_string(size.width));
        script.AnswerSaveAs(chosen);
        SaveImage(areaDc, mem, false);
        ASSERT_TRUE(script.messages.empty());

        Bytes out;
        ASSERT_TRUE(RunReader(reader.command(chosen + ".bmp"), &out))
            << reader.name << " could not read it";
        const auto newline = std::find(out.begin(), out.end(), '\n');
        ASSERT_NE(newline, out.end());
        EXPECT_EQ(std::string(out.begin(), newline),
                  std::to_string(size.width) + " " + std::to_string(size.height));
        const Bytes rgb(newline + 1, out.end());
        ASSERT_EQ(rgb.size(), std::size_t(size.width) * size.height * 3);
        int wrong = 0;
        for (int y = 0; y < size.height; ++y)
            for (int x = 0; x < size.width; ++x) {
                const COLORREF c = Bitmap::ToColor(picture.Row(y)[x]);
                const std::uint8_t* p = &rgb[(std::size_t(y) * size.width + x) * 3];
                if (RGB(p[0], p[1], p[2]) != c && ++wrong <= 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << ": read " << int(p[0]) << ","
                                  << int(p[1]) << "," << int(p[2]) << " saved " << GetRValue(c)
                                  << "," << GetGValue(c) << "," << GetBValue(c);
            }
        EXPECT_EQ(wrong, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Readers, ReadBack, testing::ValuesIn(kReaders),
                         [](const testing::TestParamInfo<Reader>& info) {
                             return info.param.name;
                         });

}  // namespace
