#include "render/SavePicture.h"

#include <filesystem>
#include <new>
#include <string>
#include <system_error>

#include "export/SaveImage.h"
#include "koch/KochScaled.h"
#include "platform/prompts.h"
#include "render/RenderProgressDlg.h"
#include "render/RenderSizeDlg.h"
#include "resources/Messages.h"

namespace messages = resources::messages;

namespace {

using platform::Report;

bool ExistsAsFile(const std::string& name) {
    std::error_code ec;
    const std::filesystem::path path(std::u8string(name.begin(), name.end()));
    const auto status = std::filesystem::symlink_status(path, ec);
    return !ec && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

std::string Size(int width, int height) { return std::to_string(width) + " \u00D7 " + std::to_string(height); }

}  // namespace

std::optional<std::string> AskPngName() {
    platform::SaveAsRequest request;
    request.filter = "PNG files (*.png)|*.png||";
    request.hideReadOnly = true;
    request.confirmOverwrite = true;
    const std::optional<std::string> chosen = platform::CurrentPrompts().SaveAs(request);
    if (!chosen) return std::nullopt;
    const std::string name = *chosen + ".png";
    // The dialog asked about the name as chosen, not about this one.
    if (ExistsAsFile(name) && !platform::CurrentPrompts().AskYesNo(ReplaceQuestion(name))) return std::nullopt;
    return name;
}

void ReportPng(png::PngStatus status) {
    switch (status) {
        case png::PngStatus::Ok:
        case png::PngStatus::Cancelled: return;
        case png::PngStatus::BadSize: Report(messages::kPngBadSize); return;
        case png::PngStatus::OutOfMemory: Report(messages::kPngOutOfMemory); return;
        case png::PngStatus::CreateFailed: Report(messages::kPngCreateFailed); return;
        case png::PngStatus::WriteFailed:
        case png::PngStatus::CloseFailed: Report(messages::kPngWriteFailed); return;
        case png::PngStatus::EncoderFailed: Report(messages::kPngEncoderFailed); return;
        case png::PngStatus::TooDeep: Report(messages::kPngTooDeep); return;
    }
}

void SavePictureAsPng(const platform::Bitmap& picture) {
    const std::optional<std::string> name = AskPngName();
    if (!name) return;
    ReportPng(png::SavePng(name->c_str(), picture));
}

void RenderViewToPng(const escape::LargeRenderSpec& view) {
    RenderSizeDlg size(RenderSizeDlg::Kind::Pixels, escape::kPictureWidth, escape::kPictureHeight);
    if (size.DoModal() != platform::IDOK) return;
    const std::optional<std::string> name = AskPngName();
    if (!name) return;
    escape::LargeRenderSpec job = view;
    job.width = size.width;
    job.height = size.height;
    // At the window's own size it is the window's surface, edge and all.
    job.surfaceEdge = job.width == escape::kPictureWidth && job.height == escape::kPictureHeight;
    ReportPng(RenderViewToFile(*name, job));
}

png::PngStatus RenderViewToFile(const std::string& name, const escape::LargeRenderSpec& job) {
    png::PngStatus status = png::PngStatus::Cancelled;
    RenderProgressDlg progress(Size(job.width, job.height));
    (void)progress.Run([&](platform::StopToken& token, RenderProgressDlg::Report& report) {
        escape::RenderControl control;
        control.cancel = &token.Flag();
        control.progress = [&](const escape::RenderProgress& p) {
            report.Done(p.fraction, p.timeLeft.value_or(std::chrono::duration<double>{}), p.timeLeft.has_value());
        };
        status = png::SaveRenderPng(name.c_str(), job, control);
    });
    return status;
}

void RenderSnowflakeToPng(const koch::SnowflakeInputs& in, platform::COLORREF background) {
    RenderSizeDlg size(RenderSizeDlg::Kind::Scale, koch::kAreaWidth, koch::kAreaHeight);
    if (size.DoModal() != platform::IDOK) return;
    const std::optional<std::string> name = AskPngName();
    if (!name) return;
    const int scale = size.scale;
    png::PngStatus status = png::PngStatus::Cancelled;
    RenderProgressDlg progress(Size(koch::ScaledAreaWidth(scale), koch::ScaledAreaHeight(scale)));
    const bool stopped = progress.Run([&](platform::StopToken& token, RenderProgressDlg::Report& report) {
        // The drawing follows the described bar's positions.
        struct Bar final : platform::Progress {
            explicit Bar(RenderProgressDlg::Report& r) : report(r) {}
            void SetPos(int position) override { report.Done(position / 100.0, {}, false); }
            RenderProgressDlg::Report& report;
        } bar(report);
        std::unique_ptr<platform::Bitmap> picture;
        try {
            picture = std::make_unique<platform::Bitmap>(koch::ScaledAreaWidth(scale), koch::ScaledAreaHeight(scale));
        } catch (const std::bad_alloc&) {
            status = png::PngStatus::OutOfMemory;
            return;
        }
        picture->Fill(background);
        koch::SnowflakeInputs settings = in;
        if (koch::DrawSnowflakeScaled(settings, scale, *picture, bar) != koch::ScaledStatus::Ok) {
            status = png::PngStatus::OutOfMemory;
            return;
        }
        // The figure takes under a second even at 8x; a stop asked for
        // meanwhile still keeps the file from being written.
        status = token.StopRequested() ? png::PngStatus::Cancelled : png::SavePng(name->c_str(), *picture);
    });
    if (!stopped) ReportPng(status);
}
