// Saving the Julius/Mandelbrot picture (361 x 349, 513 KiB): the encoder
// alone, and the whole writer into a new name, over an existing file
// (replaced through a temporary sibling) and over a hard-linked file
// (written in place). The file cases include the flush to the disk, so
// their figures depend on the file system under the temporary folder.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "export/SaveBMP.h"
#include "platform/gdi.h"
#include "platform/prompts.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 361, kHeight = 349;

// Counts messages instead of showing them: a benchmark must not block,
// and any message means the save failed.
class CountingPrompts final : public platform::Prompts {
public:
    CountingPrompts() { previous_ = platform::SetPrompts(this); }
    ~CountingPrompts() override { platform::SetPrompts(previous_); }
    void Message(const std::string&) override { ++messages; }
    bool AskYesNo(const std::string&) override { return false; }
    std::optional<std::string> SaveAs(const platform::SaveAsRequest&) override { return {}; }
    int messages = 0;

private:
    platform::Prompts* previous_ = nullptr;
};

platform::Bitmap Picture() {
    platform::Bitmap b(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            b.Row(y)[x] = platform::Bitmap::ToPixel(platform::RGB(x & 255, y & 255, (x ^ y) & 255));
    return b;
}

class Folder {
public:
    Folder() {
        std::string pattern = (fs::temp_directory_path() / "quorbin-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~Folder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

void BM_EncodeBmp(benchmark::State& state) {
    platform::Bitmap bitmap = Picture();
    platform::DC dc;
    BmpSaver saver;
    bmp::BitmapInfo info = saver.MakeBitmapInfo(&bitmap);
    std::size_t bytes = 0;
    for (auto _ : state) {
        const auto file = bmp::EncodeBmp(info, &bitmap, dc);
        bytes = file.size();
        benchmark::DoNotOptimize(file.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_EncodeBmp)->Unit(benchmark::kMicrosecond);

enum class Over { NewName, ExistingFile, HardLinkedFile };

void BM_WriteBmpFile(benchmark::State& state) {
    const auto over = static_cast<Over>(state.range(0));
    CountingPrompts prompts;
    Folder folder;
    if (folder.path().empty()) {
        state.SkipWithError("no temporary folder");
        return;
    }
    platform::Bitmap bitmap = Picture();
    platform::DC dc;
    BmpSaver saver;
    bmp::BitmapInfo info = saver.MakeBitmapInfo(&bitmap);
    const fs::path target = folder.path() / "pic.bmp";
    if (over != Over::NewName) std::ofstream(target, std::ios::binary) << "an older picture";
    if (over == Over::HardLinkedFile) fs::create_hard_link(target, folder.path() / "other.bmp");

    std::int64_t bytes = 0;
    for (auto _ : state) {
        if (over == Over::NewName) {
            state.PauseTiming();
            fs::remove(target);
            state.ResumeTiming();
        }
        if (!saver.WriteBmpFile(target.c_str(), info, &bitmap, dc)) {
            state.SkipWithError("the save failed");
            break;
        }
        bytes += 54 + 46 * kHeight * 32;
    }
    if (prompts.messages != 0) state.SkipWithError("the save failed");
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_WriteBmpFile)
    ->ArgName("over")
    ->Arg(static_cast<int>(Over::NewName))
    ->Arg(static_cast<int>(Over::ExistingFile))
    ->Arg(static_cast<int>(Over::HardLinkedFile))
    ->Unit(benchmark::kMillisecond);

}  // namespace
