// The .bmp writer: header values over sizes and depths, the bytes of a
// small picture, and the message sequence of every failing step - a failed
// save that leaves the folder, and any old file in it, exactly as it was.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "export/SaveBMP.h"
#include "platform/files.h"
#include "platform/gdi.h"
#include "tests/support/BmpFiles.h"
#include "tests/support/ScriptedPrompts.h"
#include "tests/support/TempDir.h"

using namespace platform;
namespace fs = std::filesystem;

namespace {

using testing_support::Bytes;
using testing_support::Le16;
using testing_support::Le32;

Bytes HeaderBytes(const bmp::BitmapInfo& info) {
    const auto file = bmp::FileHeaderBytes(info.Header());
    Bytes b(file.begin(), file.end());
    const Bytes record = bmp::InfoRecordBytes(info);
    b.insert(b.end(), record.begin(), record.end());
    return b;
}

BITMAP Description(int width, int height, int planes, int bitsPerPixel) {
    return BITMAP{0,
                  width,
                  height,
                  width * 4,
                  static_cast<std::uint16_t>(planes),
                  static_cast<std::uint16_t>(bitsPerPixel),
                  0};
}

// The header values the writer must put into the file, read back from the
// bytes at their offsets.
TEST(BmpHeader, FieldsOverSizesAndDepths) {
    struct Case {
        const char* what;
        int width, height, planes, bitsPerPixel;
        std::uint32_t sizeImage, clrUsed;
    };
    const std::vector<Case> cases = {
        {"Julius/Mandelbrot picture", 361, 349, 1, 32, 46 * 349 * 32, 0},
        {"Koch picture", 316, 245, 1, 32, 40 * 245 * 32, 0},
        {"depth 24", 361, 349, 1, 24, 46 * 349 * 24, 0},
        {"depth 8", 361, 349, 1, 8, 46 * 349 * 8, 256},
        {"15 bits, one plane: d = 16", 361, 349, 1, 15, 46 * 349 * 16, 65536},
        {"4 planes of 2 bits: d = 8", 361, 349, 4, 2, 46 * 349 * 8, 256},
        {"3 bits round up to 4", 5, 3, 1, 3, 1 * 3 * 4, 16},
        {"depth 1", 361, 349, 1, 1, 46 * 349 * 1, 2},
        {"odd small width", 5, 3, 1, 32, 1 * 3 * 32, 0},
        // Widths that are whole eights: (w + 7) / 8 rounds nothing up here.
        {"width a multiple of 8", 360, 348, 1, 32, 45 * 348 * 32, 0},
        {"width 8", 8, 2, 1, 24, 1 * 2 * 24, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bmp::BitmapInfo info(
            bmp::InfoHeaderFor(Description(c.width, c.height, c.planes, c.bitsPerPixel)));
        ASSERT_FALSE(info.empty());
        EXPECT_EQ(info.size(), 40 + 4 * std::size_t{c.clrUsed});
        const Bytes b = HeaderBytes(info);
        ASSERT_EQ(b.size(), 14 + 40 + 4 * std::size_t{c.clrUsed});
        const std::uint32_t offBits = 14 + 40 + 4 * c.clrUsed;

        EXPECT_EQ(b[0], 'B');
        EXPECT_EQ(b[1], 'M');
        EXPECT_EQ(Le32(b, 2), offBits + c.sizeImage) << "bfSize";
        EXPECT_EQ(Le16(b, 6), 0u) << "bfReserved1";
        EXPECT_EQ(Le16(b, 8), 0u) << "bfReserved2";
        EXPECT_EQ(Le32(b, 10), offBits) << "bfOffBits";
        EXPECT_EQ(Le32(b, 14), 40u) << "biSize";
        EXPECT_EQ(Le32(b, 18), static_cast<std::uint32_t>(c.width)) << "biWidth";
        EXPECT_EQ(Le32(b, 22), static_cast<std::uint32_t>(c.height)) << "biHeight";
        EXPECT_EQ(Le16(b, 26), static_cast<std::uint32_t>(c.planes)) << "biPlanes";
        EXPECT_EQ(Le16(b, 28), static_cast<std::uint32_t>(c.bitsPerPixel))
            << "biBitCount, not rounded";
        EXPECT_EQ(Le32(b, 30), 0u) << "biCompression";
        EXPECT_EQ(Le32(b, 34), c.sizeImage) << "biSizeImage";
        EXPECT_EQ(Le32(b, 38), 0u) << "biXPelsPerMeter";
        EXPECT_EQ(Le32(b, 42), 0u) << "biYPelsPerMeter";
        EXPECT_EQ(Le32(b, 46), c.clrUsed) << "biClrUsed";
        EXPECT_EQ(Le32(b, 50), 0u) << "biClrImportant";
        for (std::size_t i = 54; i < b.size(); ++i)
            ASSERT_EQ(b[i], 0) << "an unfilled colour table";
    }
}

TEST(BmpHeader, ASizeBeyondTheFieldIsRefused) {
    const BITMAPINFOHEADER h = bmp::InfoHeaderFor(Description(100000, 100000, 1, 32));
    EXPECT_EQ(h.biSizeImage, bmp::kUnrepresentableSize);
    EXPECT_FALSE(bmp::PixelBufferSize(h).has_value());
    EXPECT_EQ(bmp::PixelBufferSize(bmp::InfoHeaderFor(Description(361, 349, 1, 32))),
              std::size_t{46 * 349 * 32});
}

// 5 x 3 with a distinct colour in every pixel (red and blue running
// opposite ways, each row its own green) so swapped channels, flipped rows
// and bad padding all show.
constexpr int kW = 5, kH = 3;
COLORREF FixtureColor(int x, int y) { return RGB(40 * x + 20, 100 * y + 10, 230 - 50 * x); }

Bitmap MakeFixture() {
    Bitmap b(kW, kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) b.Row(y)[x] = Bitmap::ToPixel(FixtureColor(x, y));
    return b;
}

TEST(EncodeBmp, PixelDataIsBottomUpBgrxThenZeros) {
    Bitmap bitmap = MakeFixture();
    DC dc;
    BmpSaver saver;
    testing_support::ScriptedPrompts prompts;
    bmp::BitmapInfo info = saver.MakeBitmapInfo(&bitmap);
    const Bytes file = bmp::EncodeBmp(info, &bitmap, dc);
    const std::size_t reserved = 1 * kH * 32;  // ((5 + 7) / 8) x 3 x 32
    ASSERT_EQ(file.size(), 54 + reserved);
    EXPECT_EQ(Le32(file, 2), file.size());

    for (int k = 0; k < kH; ++k)
        for (int x = 0; x < kW; ++x) {
            const COLORREF c = FixtureColor(x, kH - 1 - k);
            const std::size_t at = 54 + k * kW * 4 + x * 4;
            SCOPED_TRACE(testing::Message() << "scan line " << k << " pixel " << x);
            EXPECT_EQ(file[at + 0], GetBValue(c));
            EXPECT_EQ(file[at + 1], GetGValue(c));
            EXPECT_EQ(file[at + 2], GetRValue(c));
            EXPECT_EQ(file[at + 3], 0);
        }
    for (std::size_t i = 54 + kW * kH * 4; i < file.size(); ++i)
        EXPECT_EQ(file[i], 0) << "after the last scan line";
    EXPECT_TRUE(prompts.messages.empty());
}

// Depth 1 reserves less than its padded scan lines at width 361; the
// conversion keeps to the reservation and the table gets its two colours.
TEST(EncodeBmp, DepthOneStaysInsideItsReservation) {
    Bitmap bitmap(361, 349);
    bitmap.Fill(RGB(255, 255, 255));
    DC dc;
    bmp::BitmapInfo info(bmp::InfoHeaderFor(Description(361, 349, 1, 1)));
    const Bytes file = bmp::EncodeBmp(info, &bitmap, dc);
    ASSERT_EQ(file.size(), 54 + 8 + 46u * 349);
    EXPECT_EQ(Le32(file, 10), 62u);
    EXPECT_EQ(Le32(file, 54), 0u);           // black
    EXPECT_EQ(Le32(file, 58), 0x00FFFFFFu);  // white
    EXPECT_EQ(file[62], 0xFF);
    EXPECT_EQ(file[62 + 45], 0x80);  // 361 = 45 bytes and one bit
}

using Strings = std::vector<std::string>;

// A file that cannot be created: every step after it fails in turn.
const Strings kNoFile = {bmp::kCreateFileFailed, bmp::kWriteFileFailed, bmp::kWriteFileFailed,
                         bmp::kWriteFileFailed, bmp::kCloseHandleFailed};

class WriteBmpFileTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(dir.path().empty()); }

    // A save that must go through: no message, exactly the encoded bytes.
    void ExpectGoodSave(const std::string& path, Bitmap& picture) {
        prompts.messages.clear();
        BmpSaver saver;
        bmp::BitmapInfo info = saver.MakeBitmapInfo(&picture);
        EXPECT_TRUE(saver.WriteBmpFile(path.c_str(), info, &picture, dc));
        EXPECT_EQ(prompts.messages, Strings{});
        EXPECT_EQ(testing_support::ReadAll(path), bmp::EncodeBmp(info, &picture, dc));
    }

    testing_support::TempDir dir;
    Bitmap bitmap = MakeFixture();
    DC dc;
    testing_support::ScriptedPrompts prompts;
};

TEST_F(WriteBmpFileTest, WritesTheEncodedBytesUnderANewNameAndOverAnOldFile) {
    ExpectGoodSave(dir / "pic.bmp", bitmap);
    Bitmap other(kW + 2, kH + 1);
    other.Fill(RGB(1, 2, 3));
    ExpectGoodSave(dir / "pic.bmp", other);
    EXPECT_EQ(dir.List(), Strings{"pic.bmp"}) << "nothing else left behind";
}

// Every failing step names itself, in order, and the sequence goes on; and
// whatever failed, the folder is exactly as it was: an old file under the
// name stays whole, a new name gets no file. Afterwards a save works as if
// nothing had happened.
enum class Record { Good, Undescribable, Absurd, OtherBitmaps };
enum class Target { NewName, OldFile, HardLinkedFile, MissingFolder, Folder, Fifo, FullDisk };

struct WriteFault {
    const char* name;
    Record record;
    Target target;
    Strings messages;
    rlim_t sizeLimit = RLIM_INFINITY;  // RLIMIT_FSIZE while writing: a disk that fills up
};

void PrintTo(const WriteFault& f, std::ostream* os) { *os << f.name; }

class WriteBmpFileFault : public WriteBmpFileTest, public testing::WithParamInterface<WriteFault> {
protected:
    // Sets the target up; nothing when this system cannot.
    std::optional<std::string> Prepare(Target target) {
        const std::string name = dir / "pic.bmp";
        switch (target) {
            case Target::NewName: return name;
            case Target::OldFile: {
                std::ofstream(name, std::ios::binary) << "an older picture";
                return name;
            }
            case Target::HardLinkedFile:
                std::ofstream(name, std::ios::binary) << "an older picture";
                fs::create_hard_link(name, dir / "other.bmp");
                return name;
            case Target::MissingFolder: return dir / "missing/pic.bmp";
            case Target::Folder:
                fs::create_directory(name);
                std::ofstream(fs::path(name) / "inside") << "keep";
                return name;
            case Target::Fifo:
                if (::mkfifo(name.c_str(), 0644) != 0) return std::nullopt;
                return name;
            case Target::FullDisk:
                if (!fs::exists("/dev/full")) return std::nullopt;
                fs::create_symlink("/dev/full", name);
                return name;
        }
        return std::nullopt;
    }

    bmp::BitmapInfo Info(BmpSaver& saver, Record record) {
        switch (record) {
            case Record::Good: return saver.MakeBitmapInfo(&bitmap);
            case Record::Undescribable: return saver.MakeBitmapInfo(nullptr);
            case Record::Absurd:
                return bmp::BitmapInfo(bmp::InfoHeaderFor(Description(100000, 100000, 1, 32)));
            case Record::OtherBitmaps:
                return bmp::BitmapInfo(bmp::InfoHeaderFor(Description(kW + 1, kH, 1, 32)));
        }
        return {};
    }
};

TEST_P(WriteBmpFileFault, NamesEachFailedStepAndLeavesTheFolderAsItWas) {
    const WriteFault& f = GetParam();
    const std::optional<std::string> path = Prepare(f.target);
    if (!path) GTEST_SKIP() << "this system cannot set the target up (no /dev/full, no FIFOs)";
    const auto before = dir.Snapshot();

    BmpSaver saver;
    bmp::BitmapInfo info = Info(saver, f.record);
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    if (f.sizeLimit != RLIM_INFINITY) {
        struct rlimit limit = old;
        limit.rlim_cur = f.sizeLimit;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    const bool saved = saver.WriteBmpFile(path->c_str(), info, &bitmap, dc);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(prompts.messages, f.messages);
    EXPECT_FALSE(saved) << "a failure reported as success";
    EXPECT_EQ(dir.Snapshot(), before);
    ExpectGoodSave(dir / "later.bmp", bitmap);
}

const Strings kNoDescription = {bmp::kInfoMistake,     bmp::kGlobalAllocFailed,
                                bmp::kGetDIBitsFailed, bmp::kWriteFileFailed,
                                bmp::kWriteFileFailed, bmp::kWriteFileFailed};
const Strings kAbsurdSize = {bmp::kGlobalAllocFailed, bmp::kGetDIBitsFailed,
                             bmp::kWriteFileFailed};
const Strings kOtherBitmaps = {bmp::kGetDIBitsFailed};
// 100 bytes take both headers (54) but not the 96 bytes of pixels.
constexpr rlim_t kRoomForTheHeaders = 100;

INSTANTIATE_TEST_SUITE_P(
    Steps, WriteBmpFileFault,
    testing::Values(
        WriteFault{"MissingFolder", Record::Good, Target::MissingFolder, kNoFile},
        WriteFault{"FolderAsName", Record::Good, Target::Folder, kNoFile},
        WriteFault{"Fifo", Record::Good, Target::Fifo, kNoFile},
        WriteFault{"FullDisk", Record::Good, Target::FullDisk,
                   {bmp::kWriteFileFailed, bmp::kWriteFileFailed, bmp::kWriteFileFailed}},
        WriteFault{"FileSizeLimit", Record::Good, Target::NewName, {bmp::kWriteFileFailed},
                   kRoomForTheHeaders},
        WriteFault{"FileSizeLimitOverAnOldFile", Record::Good, Target::OldFile,
                   {bmp::kWriteFileFailed}, kRoomForTheHeaders},
        // Written in place, the bytes are stored at the close, which fails.
        WriteFault{"FileSizeLimitOverAHardLinkedFile", Record::Good, Target::HardLinkedFile,
                   {bmp::kCloseHandleFailed}, kRoomForTheHeaders},
        WriteFault{"NoDescription", Record::Undescribable, Target::NewName, kNoDescription},
        WriteFault{"NoDescriptionOverAnOldFile", Record::Undescribable, Target::OldFile,
                   kNoDescription},
        WriteFault{"AbsurdSize", Record::Absurd, Target::NewName, kAbsurdSize},
        WriteFault{"AbsurdSizeOverAnOldFile", Record::Absurd, Target::OldFile, kAbsurdSize},
        WriteFault{"RecordOfAnotherBitmap", Record::OtherBitmaps, Target::NewName,
                   kOtherBitmaps},
        WriteFault{"RecordOfAnotherBitmapOverAnOldFile", Record::OtherBitmaps, Target::OldFile,
                   kOtherBitmaps}),
    [](const testing::TestParamInfo<WriteFault>& info) { return std::string(info.param.name); });

// The one failure that costs the old file: written over in place, the new
// bytes fail half-way and so does every try to put the old ones back. The
// user is told where the old bytes are kept, and the next save in the
// folder puts them back.
FileFault FailWritesOverTheFile(FileCall call, FileRole role, void* context) {
    auto* writes = static_cast<int*>(context);
    FileFault fault;
    fault.most = 10;  // the old bytes are torn by the first pieces of the new
    if (call == FileCall::Write && role == FileRole::Target && ++*writes > 2) fault.error = EIO;
    return fault;
}

TEST_F(WriteBmpFileTest, OldBytesThatCannotBePutBackAreNamedAndPutBackLater) {
    const std::string old = "an older picture, hard-linked";
    std::ofstream(dir / "pic.bmp", std::ios::binary) << old;
    fs::create_hard_link(dir / "pic.bmp", dir / "other.bmp");

    BmpSaver saver;
    bmp::BitmapInfo info = saver.MakeBitmapInfo(&bitmap);
    int writes = 0;
    const FileCallHook previous = SetFileCallHook(FailWritesOverTheFile, &writes);
    const bool saved = saver.WriteBmpFile((dir / "pic.bmp").c_str(), info, &bitmap, dc);
    SetFileCallHook(previous, nullptr);

    EXPECT_FALSE(saved);
    std::string backup;
    for (const std::string& name : dir.List())
        if (name.starts_with(".quorbin-")) backup = dir / name;
    ASSERT_FALSE(backup.empty()) << "no backup kept";
    EXPECT_EQ(prompts.messages, (Strings{bmp::kCloseHandleFailed,
                                          bmp::OldContentKeptMessage(dir / "pic.bmp", backup)}));
    const Bytes torn = testing_support::ReadAll(dir / "pic.bmp");
    EXPECT_NE(std::string(torn.begin(), torn.end()), old);

    ExpectGoodSave(dir / "later.bmp", bitmap);
    const Bytes back = testing_support::ReadAll(dir / "other.bmp");
    EXPECT_EQ(std::string(back.begin(), back.end()), old);
    EXPECT_EQ(dir.List(), (Strings{"later.bmp", "other.bmp", "pic.bmp"}));
}

}  // namespace
