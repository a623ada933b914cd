// While a handler draws (it reports progress), the pointer shows the
// program is busy; when the handler returns, the cursor the window had
// comes back. Real button clicks under the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <optional>
#include <vector>

#include "platform/dialog.h"
#include "platform/qt/QtAccess.h"

using namespace platform;

namespace {

constexpr int kDraw = 3;
constexpr int kBar = 30;

DialogTemplate DrawingTemplate() {
    DialogTemplate t;
    t.caption = "Drawing";
    t.cx = 200;
    t.cy = 60;
    t.controls = {
        {kDraw, ControlKind::PushButton, "&Draw", 140, 7, 50, 14, 0, nullptr},
        {kBar, ControlKind::ProgressBar, "", 7, 30, 180, 9, style::kBorder, nullptr},
    };
    return t;
}

// What the user would see at one moment of the handler.
struct Seen {
    std::optional<Qt::CursorShape> override;  // the application-wide cursor, if any
    int bar;                                  // what the bar shows
};

Seen Look(const Dialog& dlg) {
    const QCursor* c = QApplication::overrideCursor();
    auto* bar = qobject_cast<QProgressBar*>(qt::ControlOf(dlg, kBar));
    return {c ? std::optional<Qt::CursorShape>(c->shape()) : std::nullopt, bar ? bar->value() : -1};
}

// The Draw handler sets the bar through `positions`, looking after each;
// optionally it ends the window afterwards, as a handler may.
class DrawingDlg : public Dialog {
public:
    DrawingDlg(std::vector<int> positions, bool endsWindow)
        : Dialog(DrawingTemplate()), positions_(std::move(positions)), endsWindow_(endsWindow) {}

    std::vector<Seen> seen;

protected:
    bool OnInitDialog() override {
        SetProgressRange(kBar, 0, 100);
        return true;
    }
    bool OnCommand(int id) override {
        if (id != kDraw) return false;
        seen.push_back(Look(*this));
        for (int p : positions_) {
            SetProgressPos(kBar, p);
            seen.push_back(Look(*this));
        }
        if (endsWindow_) EndDialog(1);
        return true;
    }

private:
    std::vector<int> positions_;
    bool endsWindow_;
};

struct BusyCase {
    const char* name;
    std::vector<int> positions;
    bool endsWindow;
};

class BusyCursor : public testing::TestWithParam<BusyCase> {};

TEST_P(BusyCursor, ShowsWhileTheHandlerReportsProgressAndGoesWhenItReturns) {
    const BusyCase& c = GetParam();
    DrawingDlg dlg(c.positions, c.endsWindow);
    dlg.Open();
    dlg.SetCursor(Cursor::Cross);  // the window's own cursor, kept across the draw
    QWidget* window = qt::WindowOf(dlg);
    ASSERT_NE(window, nullptr);

    QTest::mouseClick(qt::ControlOf(dlg, kDraw), Qt::LeftButton);

    ASSERT_EQ(dlg.seen.size(), c.positions.size() + 1);
    EXPECT_EQ(dlg.seen[0].override, std::nullopt) << "busy before anything was drawn";
    for (std::size_t i = 1; i < dlg.seen.size(); ++i)
        EXPECT_EQ(dlg.seen[i].override, Qt::WaitCursor) << "after position " << c.positions[i - 1];
    // The first position of a draw is on the bar at once.
    if (!c.positions.empty()) {
        EXPECT_EQ(dlg.seen[1].bar, c.positions[0]);
    }

    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the busy cursor outlived the handler";
    if (!c.endsWindow) {
        EXPECT_EQ(window->cursor().shape(), Qt::CrossCursor);
        // The next draw is busy again.
        dlg.seen.clear();
        QTest::mouseClick(qt::ControlOf(dlg, kDraw), Qt::LeftButton);
        if (!c.positions.empty()) {
            EXPECT_EQ(dlg.seen.at(1).override, Qt::WaitCursor);
        }
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
    dlg.Close();
}

INSTANTIATE_TEST_SUITE_P(Handlers, BusyCursor,
                         testing::Values(BusyCase{"Draw", {0, 1, 2, 99}, false},
                                         BusyCase{"DrawFromMidway", {40, 41}, false},
                                         // The position the bar already holds still means a draw.
                                         BusyCase{"SamePosition", {0}, false},
                                         BusyCase{"NoProgress", {}, false},
                                         BusyCase{"EndsTheWindow", {10, 20}, true}),
                         [](const testing::TestParamInfo<BusyCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
