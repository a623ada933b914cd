// A render under way: how much is done, the time left, and Cancel (also
// Escape and the close box). It runs the render on the work thread and
// closes itself when the render ends.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <string>

#include "platform/dialog.h"

class RenderProgressDlg final : public platform::Dialog {
public:
    // What a render reports as it goes, from its own thread.
    class Report {
    public:
        void Done(double fraction, std::chrono::duration<double> timeLeft, bool known);

    private:
        friend class RenderProgressDlg;
        std::atomic<int> permille_{0};
        std::atomic<int> secondsLeft_{-1};
    };

    // what: "7680 × 4320", shown with the progress.
    explicit RenderProgressDlg(std::string what);

    // Opens the window, runs work (which reports through the Report and
    // stops when the token says so) and closes the window again. Returns
    // whether the user stopped it.
    [[nodiscard]] bool Run(const std::function<void(platform::StopToken&, Report&)>& work);

protected:
    bool OnInitDialog() override;
    void OnCancel() override {}  // Cancel stops a render; it never just closes

private:
    void Show(const Report& report);

    std::string what_;
    std::string shown_;
};
