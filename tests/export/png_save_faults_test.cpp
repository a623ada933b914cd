// PNG saves that fail on the way: a full disk, a name that refuses its new
// file at the end. Each is reported, and the folder is left exactly as it
// was. And a program no one here wrote (Pillow) reads a render back.
// POSIX only: the faults are set up with POSIX calls.
#ifndef _WIN32

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "escape/LargeRender.h"
#include "export/SavePNG.h"
#include "platform/gdi.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"

namespace png {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

platform::Bitmap Noise(int width, int height) {
    platform::Bitmap b(width, height);
    std::mt19937 random(7);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) b.Row(y)[x] = platform::Bitmap::ToPixel(random() & 0xFFFFFF);
    return b;
}

escape::LargeRenderSpec Render(int width, int height) {
    escape::LargeRenderSpec job;
    job.fractal = escape::Fractal::Julia;
    job.width = width;
    job.height = height;
    return job;
}

// Runs a save in a child process that may write at most `limit` bytes to
// a file (the disk is full beyond them); its status, or -1 when the child
// did not end by itself.
int SaveWithRoomFor(rlim_t limit, const std::function<PngStatus()>& save) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(30);  // a save that hangs ends the child rather than the suite
        std::signal(SIGXFSZ, SIG_IGN);
        const struct rlimit room {limit, limit};
        if (::setrlimit(RLIMIT_FSIZE, &room) != 0) ::_exit(100);
        ::_exit(static_cast<int>(save()));
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

class PngFaults : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir.path().empty());
        std::ofstream(dir / "old.png", std::ios::binary) << "yesterday's picture";
    }

    TempDir dir;
};

TEST_F(PngFaults, AFullDiskFailsTheWriteAndLeavesTheFolderAsItWas) {
    // One thread in the child: the parent's worker threads do not come along.
    escape::RenderControl oneThread;
    oneThread.threads = 1;
    const platform::Bitmap noise = Noise(361, 349);
    struct Save {
        const char* name;
        std::function<PngStatus(const std::string&)> run;
    };
    const Save saves[] = {
        {"Bitmap", [&](const std::string& path) { return SavePng(path.c_str(), noise); }},
        {"Render", [&](const std::string& path) { return SaveRenderPng(path.c_str(), Render(1200, 900), oneThread); }},
    };
    for (const Save& save : saves)
        for (const char* name : {"old.png", "new.png"}) {
            const auto before = dir.Snapshot();
            const std::string path = dir / name;
            EXPECT_EQ(SaveWithRoomFor(4096, [&] { return save.run(path); }), static_cast<int>(PngStatus::WriteFailed))
                << save.name << " as " << name;
            EXPECT_EQ(dir.Snapshot(), before) << save.name << " as " << name;
        }
}

TEST_F(PngFaults, ADeviceThatTakesNothingFailsTheWrite) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    fs::create_symlink("/dev/full", dir.path() / "full.png");
    EXPECT_EQ(SavePng((dir / "full.png").c_str(), Noise(50, 50)), PngStatus::WriteFailed);
    EXPECT_EQ(SaveRenderPng((dir / "full.png").c_str(), Render(500, 500)), PngStatus::WriteFailed);
    EXPECT_TRUE(fs::is_symlink(dir.path() / "full.png"));
}

TEST_F(PngFaults, ANameThatRefusesTheFinishedFileKeepsTheOldOne) {
    const fs::path old = dir.path() / "old.png";
    if (!testing_support::SetImmutable(old, true) || !testing_support::SetImmutable(old, false))
        GTEST_SKIP() << "this file system or process cannot make a file immutable";
    const auto before = dir.Snapshot();
    // The old file is locked while the render runs, after the save has
    // begun: the new file is complete but cannot take its place.
    escape::RenderControl control;
    control.progress = [&](const escape::RenderProgress& p) {
        if (p.fraction > 0.2) testing_support::SetImmutable(old, true);
    };
    EXPECT_EQ(SaveRenderPng(old.c_str(), Render(1500, 1500), control), PngStatus::CloseFailed);
    EXPECT_TRUE(testing_support::SetImmutable(old, false));
    EXPECT_EQ(dir.Snapshot(), before) << "the old file as it was, no temporary file";
}

// --- Read back by Pillow ---------------------------------------------------------------

TEST_F(PngFaults, PillowReadsARenderAsTheRendererMadeIt) {
    if (std::system("/usr/bin/python3 -c 'import PIL' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "Pillow is not installed (the README's test command installs it)";
    escape::LargeRenderSpec job = Render(1001, 643);
    job.fractal = escape::Fractal::Mandelbrot;
    job.iter = 300;
    job.surfaceEdge = true;
    const std::string path = dir / "render.png";
    ASSERT_EQ(SaveRenderPng(path.c_str(), job), PngStatus::Ok);

    class Whole final : public escape::BandSink {
    public:
        bool Begin(int w, int h) override {
            width = w;
            rgb.reserve(static_cast<std::size_t>(w) * h * 3);
            return true;
        }
        bool Rows(int, int rows, const std::uint32_t* pixels, std::size_t stride) override {
            for (int r = 0; r < rows; ++r)
                for (int x = 0; x < width; ++x) {
                    const std::uint32_t p = pixels[r * stride + x];
                    rgb.push_back(static_cast<char>(p >> 16));
                    rgb.push_back(static_cast<char>(p >> 8));
                    rgb.push_back(static_cast<char>(p));
                }
            return true;
        }
        int width = 0;
        std::string rgb;
    } whole;
    ASSERT_EQ(escape::RenderLarge(job, whole), escape::RenderStatus::Ok);

    const std::string command =
        "/usr/bin/python3 -c 'import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
        "sys.stdout.write(\"%d %d %s\\n\" % (im.size + (im.mode,))); sys.stdout.flush(); "
        "sys.stdout.buffer.write(im.tobytes())' '" + path + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char chunk[65536];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) out.append(chunk, n);
    ASSERT_EQ(::pclose(pipe), 0);
    const std::size_t newline = out.find('\n');
    ASSERT_NE(newline, std::string::npos);
    EXPECT_EQ(out.substr(0, newline), "1002 644 RGB");
    EXPECT_TRUE(out.compare(newline + 1, std::string::npos, whole.rgb) == 0) << "the pixels differ";
}

}  // namespace
}  // namespace png

#endif  // _WIN32
