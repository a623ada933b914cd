#include "render/RenderProgressDlg.h"

#include <cmath>
#include <cstdio>

#include "resources/CommandTemplates.h"

using namespace platform;
namespace ids = resources::ids;

void RenderProgressDlg::Report::Done(double fraction, std::chrono::duration<double> timeLeft, bool known) {
    permille_.store(static_cast<int>(std::lround(std::fmin(std::fmax(fraction, 0.0), 1.0) * 1000)),
                    std::memory_order_relaxed);
    secondsLeft_.store(known ? static_cast<int>(std::ceil(timeLeft.count())) : -1, std::memory_order_relaxed);
}

RenderProgressDlg::RenderProgressDlg(std::string what)
    : Dialog(resources::RenderProgressTemplate()), what_(std::move(what)) {}

bool RenderProgressDlg::OnInitDialog() {
    SetProgressRange(ids::kRenderProgressBar, 0, 100);
    SetDlgItemText(ids::kRenderProgressText, "Rendering " + what_ + "...");
    return true;
}

void RenderProgressDlg::Show(const Report& report) {
    const int permille = report.permille_.load(std::memory_order_relaxed);
    const int seconds = report.secondsLeft_.load(std::memory_order_relaxed);
    char line[160];
    if (seconds < 0) {
        std::snprintf(line, sizeof line, "Rendering %s: %d %%", what_.c_str(), permille / 10);
    } else if (seconds < 120) {
        std::snprintf(line, sizeof line, "Rendering %s: %d %%, about %d s left", what_.c_str(), permille / 10,
                      seconds);
    } else {
        std::snprintf(line, sizeof line, "Rendering %s: %d %%, about %d min left", what_.c_str(), permille / 10,
                      (seconds + 59) / 60);
    }
    SetProgressPos(ids::kRenderProgressBar, permille / 10);
    if (line == shown_) return;
    shown_ = line;
    SetDlgItemText(ids::kRenderProgressText, shown_);
}

bool RenderProgressDlg::Run(const std::function<void(StopToken&, Report&)>& work) {
    Report report;
    Open();
    StopOptions options;
    options.cancelButton = true;
    options.tick = [&] { Show(report); };
    const WorkEnd end =
        RunStoppable(ids::kRenderProgressBar, [&](StopToken& token) { work(token, report); }, options);
    Close();
    return end == WorkEnd::Stopped;
}
