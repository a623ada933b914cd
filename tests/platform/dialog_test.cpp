// The dialog layer under the offscreen platform, driven by real Qt events.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QProgressBar>
#include <QTest>
#include <QWindow>

#include <vector>

#include "platform/dialog.h"
#include "platform/qt/QtAccess.h"
#include "tests/support/ScriptedPrompts.h"
#include "tests/support/PaintCounter.h"

using namespace platform;

namespace {

constexpr int kAct = 3;
constexpr int kIntA = 10, kNum = 11, kIntB = 12, kCheck = 13;
constexpr int kDisabledArea = 20, kEnabledArea = 21;
constexpr int kBar = 30;

DialogTemplate testTemplate() {
    DialogTemplate t;
    t.caption = "Layer test";
    t.cx = 324;
    t.cy = 292;
    t.controls = {
        {kAct, ControlKind::PushButton, "&Act", 267, 7, 50, 14, style::DefaultButton, nullptr},
        {kDisabledArea, ControlKind::Edit, "", 7, 7, 242, 216,
         style::DrawingArea | style::Border | style::Disabled | style::ReadOnly, nullptr},
        {kIntA, ControlKind::Edit, "", 267, 87, 50, 15, style::Border, nullptr},
        {kNum, ControlKind::Edit, "", 267, 118, 50, 15, style::Border, nullptr},
        {kIntB, ControlKind::Edit, "", 267, 146, 50, 15, style::Border, nullptr},
        {kCheck, ControlKind::CheckBox, "On/Off", 267, 165, 50, 10, 0, nullptr},
        {IDC_STATIC, ControlKind::Label, "Label", 267, 180, 50, 10, 0, nullptr},
        {kBar, ControlKind::ProgressBar, "", 7, 232, 310, 13, style::Border, nullptr},
        {kEnabledArea, ControlKind::Edit, "", 7, 250, 60, 30,
         style::DrawingArea | style::Border | style::ReadOnly, nullptr},
    };
    return t;
}

struct MouseCall {
    int kind;
    unsigned flags;
    int x, y;
};

class TestDlg : public Dialog {
public:
    explicit TestDlg(bool handleCancel = false)
        : Dialog(testTemplate()), handleCancel_(handleCancel) {}

    std::int32_t a = 0, b = 0;
    double number = 0;
    int check = 0;
    std::vector<int> commands;
    std::vector<MouseCall> mouse;
    int paints = 0;
    COLORREF pixelAtPaint = CLR_INVALID;

protected:
    bool OnInitDialog() override {
        UpdateData(false);
        return true;
    }
    void DoDataExchange(DataExchange& dx) override {
        dx.Int(kIntA, a);
        dx.Number(kNum, number);
        dx.Int(kIntB, b);
        dx.Check(kCheck, check);
    }
    bool OnCommand(int id) override {
        commands.push_back(id);
        return id == kAct || (id == IDCANCEL && handleCancel_);
    }
    void OnPaint() override {
        ++paints;
        DC* dc = GetAreaDC(kDisabledArea);
        pixelAtPaint = dc->GetPixel(5, 5);  // what the paint starts from
        dc->SetPixel(0, 0, RGB(1, 2, 3));
    }
    void OnMouseMove(unsigned f, POINT p) override { mouse.push_back({0, f, p.x, p.y}); }
    void OnLButtonDown(unsigned f, POINT p) override { mouse.push_back({1, f, p.x, p.y}); }
    void OnLButtonUp(unsigned f, POINT p) override { mouse.push_back({2, f, p.x, p.y}); }

private:
    bool handleCancel_;
};

QWindow* windowHandle(Dialog& d) { return qt::windowOf(d)->windowHandle(); }

void typeInto(Dialog& d, int id, const char* text) {
    static_cast<QLineEdit*>(qt::controlOf(d, id))->setText(QString::fromUtf8(text));
}

}  // namespace

TEST(DialogUnits, ConvertWithBaseUnitsSixByThirteenRoundingHalfAwayFromZero) {
    struct Case { int dlu, px_x, px_y; };
    const Case cases[] = {{0, 0, 0}, {1, 2, 2}, {-1, -2, -2}, {4, 6, 7}, {7, 11, 11},
                          {8, 12, 13}, {242, 363, 393}, {216, 324, 351}, {-7, -11, -11}};
    for (const Case& c : cases) {
        EXPECT_EQ(DluToPxX(c.dlu), c.px_x) << c.dlu;
        EXPECT_EQ(DluToPxY(c.dlu), c.px_y) << c.dlu;
    }
}

TEST(DialogUnits, BorderedAreaHasItsClientAtTwelveTwelve) {
    ControlTemplate area{1000, ControlKind::Edit, "", 7, 7, 242, 216, style::Border, nullptr};
    const RECT client = ControlClientRectPx(area);
    EXPECT_EQ(client.left, 12);
    EXPECT_EQ(client.top, 12);
    EXPECT_EQ(client.right - client.left, 361);
    EXPECT_EQ(client.bottom - client.top, 349);

    TestDlg dlg;
    dlg.Open();
    const Bitmap* store = qt::storeOf(dlg, kDisabledArea);
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->width(), 361);
    EXPECT_EQ(store->height(), 349);
    const QWidget* widget = qt::controlOf(dlg, kDisabledArea);
    EXPECT_EQ(widget->geometry(), QRect(11, 11, 363, 351));
    EXPECT_EQ(qt::windowOf(dlg)->size(), QSize(486, 475));
}

TEST(DataExchange, ReadStopsAtTheFirstFieldThatDoesNotParse) {
    testing_support::ScriptedPrompts prompts;
    TestDlg dlg;
    dlg.Open();
    dlg.a = 1;
    dlg.number = 2.5;
    dlg.b = 3;
    dlg.UpdateData(false);
    EXPECT_EQ(dlg.GetDlgItemText(kNum), "2.5");

    typeInto(dlg, kIntA, "40");
    typeInto(dlg, kNum, "junk");
    typeInto(dlg, kIntB, "50");
    EXPECT_FALSE(dlg.UpdateData(true));
    EXPECT_EQ(dlg.a, 40);      // before the bad field: read
    EXPECT_EQ(dlg.number, 2.5);
    EXPECT_EQ(dlg.b, 3);       // after it: untouched
    EXPECT_EQ(prompts.messages, std::vector<std::string>{kEnterNumber});

    typeInto(dlg, kNum, "-0.25");
    EXPECT_TRUE(dlg.UpdateData(true));
    EXPECT_EQ(dlg.number, -0.25);
    EXPECT_EQ(dlg.b, 50);
}

TEST(Routing, ButtonsEscapeEnterAndTheCloseBox) {
    testing_support::ScriptedPrompts prompts;
    {
        TestDlg dlg;
        dlg.Open();
        QTest::mouseClick(qt::controlOf(dlg, kAct), Qt::LeftButton);
        EXPECT_EQ(dlg.commands, std::vector<int>{kAct});
        EXPECT_TRUE(dlg.isOpen());
        QTest::keyClick(qt::windowOf(dlg), Qt::Key_Escape);
        EXPECT_FALSE(dlg.isOpen());
        EXPECT_EQ(dlg.result(), IDCANCEL);
    }
    {
        TestDlg dlg;
        dlg.Open();
        qt::windowOf(dlg)->close();  // the close box
        EXPECT_EQ(dlg.commands, std::vector<int>{IDCANCEL});
        EXPECT_FALSE(dlg.isOpen());
    }
    {
        // A window that handles id 2 itself stays open on Escape and close.
        TestDlg dlg(/*handleCancel=*/true);
        dlg.Open();
        QTest::keyClick(qt::windowOf(dlg), Qt::Key_Escape);
        qt::windowOf(dlg)->close();
        EXPECT_EQ(dlg.commands, (std::vector<int>{IDCANCEL, IDCANCEL}));
        EXPECT_TRUE(dlg.isOpen());
    }
    {
        // Enter is the default accept: it closes only when the fields parse.
        TestDlg dlg;
        dlg.Open();
        typeInto(dlg, kIntA, "abc");
        QTest::keyClick(qt::controlOf(dlg, kIntB), Qt::Key_Return);
        EXPECT_TRUE(dlg.isOpen());
        EXPECT_EQ(prompts.messages.back(), kEnterInteger);
        typeInto(dlg, kIntA, "8");
        QTest::keyClick(qt::controlOf(dlg, kIntB), Qt::Key_Return);
        EXPECT_FALSE(dlg.isOpen());
        EXPECT_EQ(dlg.result(), IDOK);
        EXPECT_EQ(dlg.a, 8);
    }
}

TEST(Mouse, DisabledControlsPassEventsToTheWindowEnabledOnesKeepThem) {
    TestDlg dlg;
    dlg.Open();
    QWindow* win = windowHandle(dlg);
    ASSERT_NE(win, nullptr);
    // Over the disabled area: the window gets all three, in its client coordinates.
    QTest::mouseMove(win, QPoint(100, 80));
    QTest::mousePress(win, Qt::LeftButton, {}, QPoint(100, 80));
    QTest::mouseMove(win, QPoint(150, 90));
    QTest::mouseRelease(win, Qt::LeftButton, {}, QPoint(150, 90));
    ASSERT_GE(dlg.mouse.size(), 4u);
    const MouseCall& press = dlg.mouse[dlg.mouse.size() - 3];
    EXPECT_EQ(press.kind, 1);
    EXPECT_EQ(press.x, 100);
    EXPECT_EQ(press.y, 80);
    EXPECT_EQ(press.flags & MK_LBUTTON, MK_LBUTTON);
    const MouseCall& drag = dlg.mouse[dlg.mouse.size() - 2];
    EXPECT_EQ(drag.kind, 0);
    EXPECT_EQ(drag.x, 150);
    EXPECT_EQ(drag.y, 90);
    EXPECT_EQ(dlg.mouse.back().kind, 2);

    // Over the enabled area nothing reaches the window.
    const QRect enabled = qt::controlOf(dlg, kEnabledArea)->geometry();
    dlg.mouse.clear();
    QTest::mouseMove(win, enabled.center());
    QTest::mousePress(win, Qt::LeftButton, {}, enabled.center());
    QTest::mouseRelease(win, Qt::LeftButton, {}, enabled.center());
    EXPECT_TRUE(dlg.mouse.empty());
}

TEST(Paint, BackgroundsAreRestoredThenOnPaintRuns) {
    TestDlg dlg;
    dlg.Open();
    const int afterShow = dlg.paints;
    EXPECT_GE(afterShow, 1);  // showing the window paints it
    DC* dc = dlg.GetAreaDC(kDisabledArea);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(dlg.GetAreaDC(kIntA), nullptr);
    dc->SetPixel(5, 5, RGB(255, 0, 0));  // something drawn outside a paint, a rubber band say
    dlg.invalidate();
    EXPECT_EQ(dlg.paints, afterShow + 1);
    EXPECT_EQ(dlg.pixelAtPaint, Dialog::kAreaBackground);
    EXPECT_EQ(dc->GetPixel(0, 0), RGB(1, 2, 3));
    EXPECT_EQ(qt::storeOf(dlg, kDisabledArea)->row(5)[5],
              Bitmap::toPixel(Dialog::kAreaBackground));
}

using testing_support::PaintCounter;

TEST(Progress, AChangedPositionRepaintsTheBarAtOnce) {
    TestDlg dlg;
    dlg.Open();
    QWidget* bar = qt::controlOf(dlg, kBar);
    PaintCounter counter;
    bar->installEventFilter(&counter);
    QTest::qWait(20);  // past the repaint pacing interval
    counter.paints = 0;
    dlg.progressBar(kBar).SetPos(42);  // no event processing in between
    EXPECT_EQ(static_cast<QProgressBar*>(bar)->value(), 42);
    EXPECT_EQ(dlg.GetProgressPos(kBar), 42);
    EXPECT_GE(counter.paints, 1);
}
