// The dialog layer under the offscreen platform, driven by real Qt events.
#include <gtest/gtest.h>

#include <QApplication>
#include <QExposeEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "platform/dialog.h"
#include "platform/qt/QtAccess.h"
#include "platform/qt/QtPrompts.h"
#include "tests/support/ScriptedPrompts.h"
#include "tests/support/FakePaceClock.h"
#include "tests/support/PaintCounter.h"

using namespace platform;

namespace {

// Ids 1 and 2 stay unused here because they are IDOK and IDCANCEL, which Enter, Escape and the
// close box send. A control with either id could not be told from those keys in the recorded
// commands.
constexpr int kAct = 3, kOther = 4;
constexpr int kIntA = 10, kNum = 11, kIntB = 12, kCheck = 13;
// The two areas differ in style::kDisabled, and the mouse tests rest on that: input over the first
// goes to the window, input over the second stays with the control.
constexpr int kDisabledArea = 20, kEnabledArea = 21;
constexpr int kBar = 30;

// Positions and sizes are in dialog units, while the tests work in pixels, so moving a control can
// break them. The disabled area covers pixels 11 to 373 across and 11 to 361 down, which is why
// points such as (100, 80) and (150, 90) fall on it.
DialogTemplate TestTemplate() {
    DialogTemplate t;
    t.caption = "Layer test";
    t.cx = 324;
    t.cy = 292;
    t.controls = {
        {kAct, ControlKind::PushButton, "&Act", 267, 7, 50, 14, style::kDefaultButton, nullptr},
        {kOther, ControlKind::PushButton, "&Other", 267, 25, 50, 14, style::kDefaultButton, nullptr},
        {kDisabledArea, ControlKind::Edit, "", 7, 7, 242, 216,
         style::kDrawingArea | style::kBorder | style::kDisabled | style::kReadOnly, nullptr},
        {kIntA, ControlKind::Edit, "", 267, 87, 50, 15, style::kBorder, nullptr},
        {kNum, ControlKind::Edit, "", 267, 118, 50, 15, style::kBorder, nullptr},
        {kIntB, ControlKind::Edit, "", 267, 146, 50, 15, style::kBorder, nullptr},
        {kCheck, ControlKind::CheckBox, "On/Off", 267, 165, 50, 10, 0, nullptr},
        {IDC_STATIC, ControlKind::Label, "Label", 267, 180, 50, 10, 0, nullptr},
        {kBar, ControlKind::ProgressBar, "", 7, 232, 310, 13, style::kBorder, nullptr},
        {kEnabledArea, ControlKind::Edit, "", 7, 250, 60, 30,
         style::kDrawingArea | style::kBorder | style::kReadOnly, nullptr},
    };
    return t;
}

// One recorded mouse handler call: kind is 0 for a move, 1 for a left press and 2 for a left
// release, with the position as the window received it.
struct MouseCall {
    int kind;
    unsigned flags;
    int x, y;
};

// Records what the dialog layer calls, so that a test can send real input and then compare the
// lists and counters. The exchanged values are public so that a test can set them before
// UpdateData(false) and read them after UpdateData(true).
class TestDlg : public Dialog {
public:
    // With handleCancel set, OnCommand reports IDCANCEL as handled, which keeps the window open on
    // Escape and close.
    explicit TestDlg(bool handleCancel = false)
        : Dialog(TestTemplate()), handleCancel_(handleCancel) {}

    std::int32_t a = 0, b = 0;
    double number = 0;
    int check = 0;
    std::vector<int> commands;
    std::vector<MouseCall> mouse;
    int paints = 0;
    // Starts as CLR_INVALID so that a test comparing it with the background colour fails if
    // OnPaint never ran.
    COLORREF pixelAtPaint = CLR_INVALID;
    std::function<void()> onAct;  // runs inside the Act button's handler

protected:
    bool OnInitDialog() override {
        // Fills the fields from the zeroed members, so a freshly opened dialog already holds text
        // that parses. The tests that press Enter without typing anything need this, or the
        // default accept would refuse to close.
        UpdateData(false);
        return true;
    }
    // The order matters: reading stops at the first field that fails, so a bad kNum leaves a
    // already read and b untouched. Reordering these calls changes what the exchange test must
    // expect.
    void DoDataExchange(DataExchange& dx) override {
        dx.Int(kIntA, a);
        dx.Number(kNum, number);
        dx.Int(kIntB, b);
        dx.Check(kCheck, check);
    }
    bool OnCommand(int id) override {
        // Recorded before anything else, so the list also holds commands left to the default
        // handling, and holds kAct already while onAct is running a nested loop.
        commands.push_back(id);
        if (id == kAct && onAct) onAct();
        // Returning false hands the command back to the dialog layer, whose default closes the
        // window for IDCANCEL, and for IDOK once the fields have been read.
        return id == kAct || id == kOther || (id == IDCANCEL && handleCancel_);
    }
    void OnPaint() override {
        ++paints;
        DC* dc = GetAreaDC(kDisabledArea);
        // The pixel is read before this handler draws, and the mark goes to another pixel, (0, 0).
        // The first shows that the background was restored before the paint, the second that the
        // drawing was kept afterwards.
        pixelAtPaint = dc->GetPixel(5, 5);  // what the paint starts from
        dc->SetPixel(0, 0, RGB(1, 2, 3));
    }
    void OnMouseMove(unsigned f, POINT p) override { mouse.push_back({0, f, p.x, p.y}); }
    void OnLButtonDown(unsigned f, POINT p) override { mouse.push_back({1, f, p.x, p.y}); }
    void OnLButtonUp(unsigned f, POINT p) override { mouse.push_back({2, f, p.x, p.y}); }

private:
    bool handleCancel_;
};

// Input sent to this handle goes through Qt's window-level routing, so modal blocking and the
// search for the control under the pointer take part. Input sent straight to a widget skips that
// search. Call it after Open, since a widget has no handle until its native window exists.
QWindow* WindowHandle(Dialog& d) { return qt::WindowOf(d)->windowHandle(); }

// Replaces the whole text of a field without sending keys. The cast is unchecked, so id must name
// a text field, not a drawing area or a button.
void TypeInto(Dialog& d, int id, const char* text) {
    static_cast<QLineEdit*>(qt::ControlOf(d, id))->setText(QString::fromUtf8(text));
}

}  // namespace

TEST(DialogUnits, ConvertWithBaseUnitsSixByThirteenRoundingHalfAwayFromZero) {
    struct Case { int dlu, pxX, pxY; };
    // Across is dlu * 6 / 4 and down is dlu * 13 / 8. For 7 that is 10.5, giving 11, and 11.375,
    // giving 11; for 242 down it is 393.25, giving 393. The -1 case fixes the direction of
    // rounding: -1.5 must become -2, where adding a half and flooring would give -1.
    const Case cases[] = {{0, 0, 0}, {1, 2, 2}, {-1, -2, -2}, {4, 6, 7}, {7, 11, 11},
                          {8, 12, 13}, {242, 363, 393}, {216, 324, 351}, {-7, -11, -11}};
    for (const Case& c : cases) {
        EXPECT_EQ(DluToPxX(c.dlu), c.pxX) << c.dlu;
        EXPECT_EQ(DluToPxY(c.dlu), c.pxY) << c.dlu;
    }
}

TEST(DialogUnits, BorderedAreaHasItsClientAtTwelveTwelve) {
    ControlTemplate area{1000, ControlKind::Edit, "", 7, 7, 242, 216, style::kBorder, nullptr};
    // The position 7, 7 converts to 11, 11 and the size to 363 by 351. A border of one pixel on
    // each side then leaves a client at 12, 12 of 361 by 349.
    const RECT client = ControlClientRectPx(area);
    EXPECT_EQ(client.left, 12);
    EXPECT_EQ(client.top, 12);
    EXPECT_EQ(client.right - client.left, 361);
    EXPECT_EQ(client.bottom - client.top, 349);

    TestDlg dlg;
    dlg.Open();
    const Bitmap* store = qt::StoreOf(dlg, kDisabledArea);
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->width(), 361);
    EXPECT_EQ(store->height(), 349);
    const QWidget* widget = qt::ControlOf(dlg, kDisabledArea);
    // The widget's geometry includes the border, while the store above covers only the client,
    // hence the difference of two pixels each way.
    EXPECT_EQ(widget->geometry(), QRect(11, 11, 363, 351));
    // The template's 324 by 292 units give 486 and 474.5, which rounds up to 475.
    EXPECT_EQ(qt::WindowOf(dlg)->size(), QSize(486, 475));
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

    TypeInto(dlg, kIntA, "40");
    TypeInto(dlg, kNum, "junk");
    TypeInto(dlg, kIntB, "50");
    // A failed read is not rolled back: a keeps its new 40 although the call returns false.
    EXPECT_FALSE(dlg.UpdateData(true));
    EXPECT_EQ(dlg.a, 40);      // before the bad field: read
    EXPECT_EQ(dlg.number, 2.5);
    EXPECT_EQ(dlg.b, 3);       // after it: untouched
    // A single message also shows that the read stopped, since the fields after the bad one were
    // not reported on.
    EXPECT_EQ(prompts.messages, std::vector<std::string>{kEnterNumber});

    // Only the bad field is typed again. The 50 is still in its field from before, so this second
    // read is what brings it into b.
    TypeInto(dlg, kNum, "-0.25");
    EXPECT_TRUE(dlg.UpdateData(true));
    EXPECT_EQ(dlg.number, -0.25);
    EXPECT_EQ(dlg.b, 50);
}

TEST(Routing, ButtonsEscapeEnterAndTheCloseBox) {
    testing_support::ScriptedPrompts prompts;
    {
        TestDlg dlg;
        dlg.Open();
        QTest::mouseClick(qt::ControlOf(dlg, kAct), Qt::LeftButton);
        EXPECT_EQ(dlg.commands, std::vector<int>{kAct});
        EXPECT_TRUE(dlg.IsOpen());
        QTest::keyClick(qt::WindowOf(dlg), Qt::Key_Escape);
        EXPECT_FALSE(dlg.IsOpen());
        EXPECT_EQ(dlg.result(), IDCANCEL);
    }
    {
        TestDlg dlg;
        dlg.Open();
        qt::WindowOf(dlg)->close();  // the close box
        EXPECT_EQ(dlg.commands, std::vector<int>{IDCANCEL});
        EXPECT_FALSE(dlg.IsOpen());
    }
    {
        // A window that handles id 2 itself stays open on Escape and close.
        TestDlg dlg(/*handleCancel=*/true);
        dlg.Open();
        QTest::keyClick(qt::WindowOf(dlg), Qt::Key_Escape);
        qt::WindowOf(dlg)->close();
        EXPECT_EQ(dlg.commands, (std::vector<int>{IDCANCEL, IDCANCEL}));
        EXPECT_TRUE(dlg.IsOpen());
    }
    {
        // Enter is the default accept: it closes only when the fields parse.
        TestDlg dlg;
        dlg.Open();
        TypeInto(dlg, kIntA, "abc");
        // The key goes to a field other than the bad one, so the refusal comes from reading all
        // the fields, not from checking the one with the focus.
        QTest::keyClick(qt::ControlOf(dlg, kIntB), Qt::Key_Return);
        EXPECT_TRUE(dlg.IsOpen());
        // The scripted prompts are shared by all the blocks of this test, so only the latest
        // message is looked at.
        EXPECT_EQ(prompts.messages.back(), kEnterInteger);
        TypeInto(dlg, kIntA, "8");
        QTest::keyClick(qt::ControlOf(dlg, kIntB), Qt::Key_Return);
        EXPECT_FALSE(dlg.IsOpen());
        EXPECT_EQ(dlg.result(), IDOK);
        EXPECT_EQ(dlg.a, 8);
    }
}

TEST(Routing, EnterPressesTheFocusedPushButtonAndOtherwiseSendsId1) {
    testing_support::ScriptedPrompts prompts;
    struct Case {
        const char* focus;
        int control;
        bool sentToWindow;  // the key reaches the window rather than the control
        int command;
        bool staysOpen;
    };
    const Case cases[] = {
        {"the first push button", kAct, false, kAct, true},
        {"another push button", kOther, false, kOther, true},
        {"another push button, key at the window", kOther, true, kOther, true},
        {"an edit", kIntA, false, IDOK, false},
        {"an edit, key at the window", kIntA, true, IDOK, false},
        {"a check box", kCheck, false, IDOK, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.focus);
        // Each case needs its own dialog, because the cases that send IDOK close it and the
        // commands list would otherwise carry over.
        TestDlg dlg;
        dlg.Open();
        QWidget* control = qt::ControlOf(dlg, c.control);
        control->setFocus();
        // When the key goes to the window, the focus set above still decides the command: kOther
        // with the focus gives kOther, an edit gives IDOK.
        QTest::keyClick(c.sentToWindow ? qt::WindowOf(dlg) : control, Qt::Key_Return);
        EXPECT_EQ(dlg.commands, std::vector<int>{c.command});
        EXPECT_EQ(dlg.IsOpen(), c.staysOpen);
    }
}

TEST(Modality, AModalRunBlocksItsOwnerUntilItEnds) {
    testing_support::ScriptedPrompts prompts;
    TestDlg owner;
    owner.Open();
    TestDlg inner;
    bool ran = false;
    int rerun = 0;
    // This handler runs inside the click on Act. It queues the checks first, because DoModal does
    // not return until the run ends; the queued call then fires from the inner window's loop, and
    // its EndDialog lets DoModal return.
    owner.onAct = [&] {
        // Runs once the inner window's loop is under way.
        QTimer::singleShot(0, [&] {
            ran = true;
            QWindow* innerWin = WindowHandle(inner);
            // A failed assertion leaves only this lambda, before it reaches EndDialog. The guard
            // timer below then ends the run with 99, and the test fails on the result instead of
            // hanging.
            ASSERT_NE(innerWin, nullptr);
            EXPECT_EQ(innerWin->modality(), Qt::WindowModal);
            EXPECT_EQ(innerWin->transientParent(), WindowHandle(owner));
            EXPECT_EQ(qt::WindowOf(inner)->windowType(), Qt::Dialog);
            // The owner takes neither clicks nor keys nor moves.
            QWindow* ownerWin = WindowHandle(owner);
            // Each input here would leave a trace if it got through: the click would add kOther,
            // the keys would add further commands, and the move lies over the disabled area, so it
            // would be recorded in mouse.
            QTest::mouseClick(ownerWin, Qt::LeftButton, {}, qt::ControlOf(owner, kOther)->geometry().center());
            QTest::keyClick(ownerWin, Qt::Key_Escape);
            QTest::keyClick(ownerWin, Qt::Key_Return);
            QTest::mouseMove(ownerWin, QPoint(100, 80));
            // Running the window again leaves the run as it is.
            rerun = inner.DoModal();
            EXPECT_TRUE(inner.IsOpen());
            inner.EndDialog(IDOK);
        });
        QTimer guard;  // a run that does not end must not hang the suite
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [&] { inner.EndDialog(99); });
        guard.start(10000);
        EXPECT_EQ(inner.DoModal(), IDOK);
    };
    // Drops moves recorded before the click, so that the list being empty afterwards speaks only
    // for the modal run.
    owner.mouse.clear();
    QTest::mouseClick(qt::ControlOf(owner, kAct), Qt::LeftButton);
    EXPECT_TRUE(ran);
    EXPECT_EQ(rerun, -1);
    EXPECT_FALSE(inner.IsOpen());
    EXPECT_EQ(owner.commands, std::vector<int>{kAct});
    EXPECT_TRUE(owner.mouse.empty());
    EXPECT_TRUE(owner.IsOpen());

    // Once the run ended, the owner takes input again.
    QTest::keyClick(WindowHandle(owner), Qt::Key_Escape);
    EXPECT_FALSE(owner.IsOpen());
    EXPECT_EQ(owner.commands, (std::vector<int>{kAct, IDCANCEL}));
}

TEST(Modality, AWindowWithoutOwnerIsAnApplicationWindowWithOnlyACloseBox) {
    TestDlg dlg;
    dlg.Open();
    const Qt::WindowFlags flags = qt::WindowOf(dlg)->windowFlags();
    EXPECT_EQ(qt::WindowOf(dlg)->windowType(), Qt::Window);
    EXPECT_EQ(WindowHandle(dlg)->transientParent(), nullptr);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
}

TEST(Modality, MessageBoxesAreModalToTheWindowWhoseHandlerShowsThem) {
    qt::QtPrompts real;
    // The real prompts are needed because the test inspects an actual box. They live on this stack
    // frame, so the previous ones must be put back before the test returns; keep fatal assertions
    // out of the stretch between the two SetPrompts calls.
    Prompts* previous = SetPrompts(&real);
    TestDlg dlg;
    dlg.Open();
    QWidget* parent = nullptr;
    Qt::WindowModality modality = Qt::NonModal;
    dlg.onAct = [&] {
        // Queued before the box is shown, since MessageBoxA blocks; it runs in the box's own loop,
        // notes the parent and modality, and closes the box.
        QTimer::singleShot(0, [&] {
            if (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                parent = box->parentWidget();
                modality = box->windowModality();
                box->done(0);
            }
        });
        // No owner is passed, so the parent noted above can only come from the window whose
        // handler is running.
        MessageBoxA(nullptr, "Bitmap info error.", nullptr, MB_OK);
    };
    QTest::mouseClick(qt::ControlOf(dlg, kAct), Qt::LeftButton);
    SetPrompts(previous);
    EXPECT_EQ(parent, qt::WindowOf(dlg));
    EXPECT_EQ(modality, Qt::WindowModal);
    EXPECT_EQ(qt::PromptOwner(), nullptr);  // between events no window owns a prompt
}

TEST(Mouse, EnabledControlsKeepEvenTheMovesTheyDoNotTrack) {
    struct Case {
        const char* over;
        int id;
    };
    const Case cases[] = {{"check box", kCheck}, {"push button", kAct}, {"edit", kIntA},
                          {"progress bar", kBar}, {"enabled drawing area", kEnabledArea}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.over);
        TestDlg dlg;
        dlg.Open();
        // Sent to the window rather than the control, so that Qt picks the control under the
        // pointer and a move that the control ignored could still reach the dialog.
        QTest::mouseMove(WindowHandle(dlg), qt::ControlOf(dlg, c.id)->geometry().center());
        EXPECT_TRUE(dlg.mouse.empty());
    }
}

TEST(Mouse, DisabledControlsPassEventsToTheWindowEnabledOnesKeepThem) {
    TestDlg dlg;
    dlg.Open();
    QWindow* win = WindowHandle(dlg);
    ASSERT_NE(win, nullptr);
    // Over the disabled area: the window gets all three, in its client coordinates.
    QTest::mouseMove(win, QPoint(100, 80));
    QTest::mousePress(win, Qt::LeftButton, {}, QPoint(100, 80));
    QTest::mouseMove(win, QPoint(150, 90));
    QTest::mouseRelease(win, Qt::LeftButton, {}, QPoint(150, 90));
    ASSERT_GE(dlg.mouse.size(), 4u);
    // Counted from the end because extra moves may come first: the last three calls are the press,
    // the drag and the release.
    const MouseCall& press = dlg.mouse[dlg.mouse.size() - 3];
    EXPECT_EQ(press.kind, 1);
    // These are window coordinates. Relative to the area's client, which starts at 12, 12, the
    // same point would be 88, 68.
    EXPECT_EQ(press.x, 100);
    EXPECT_EQ(press.y, 80);
    EXPECT_EQ(press.flags & MK_LBUTTON, MK_LBUTTON);
    const MouseCall& drag = dlg.mouse[dlg.mouse.size() - 2];
    EXPECT_EQ(drag.kind, 0);
    EXPECT_EQ(drag.x, 150);
    EXPECT_EQ(drag.y, 90);
    EXPECT_EQ(dlg.mouse.back().kind, 2);

    // Over the enabled area nothing reaches the window.
    const QRect enabled = qt::ControlOf(dlg, kEnabledArea)->geometry();
    dlg.mouse.clear();
    QTest::mouseMove(win, enabled.center());
    QTest::mousePress(win, Qt::LeftButton, {}, enabled.center());
    QTest::mouseRelease(win, Qt::LeftButton, {}, enabled.center());
    EXPECT_TRUE(dlg.mouse.empty());
}

TEST(Paint, BackgroundsAreRestoredThenOnPaintRuns) {
    TestDlg dlg;
    dlg.Open();
    // Showing the window may paint more than once, so later counts are compared with this one and
    // not with a fixed number.
    const int afterShow = dlg.paints;
    EXPECT_GE(afterShow, 1);  // showing the window paints it
    DC* dc = dlg.GetAreaDC(kDisabledArea);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(dlg.GetAreaDC(kIntA), nullptr);
    dc->SetPixel(5, 5, RGB(255, 0, 0));  // something drawn outside a paint, a rubber band say
    dlg.Invalidate();
    // No events are processed in between, so the count shows that Invalidate paints before it
    // returns, and exactly once.
    EXPECT_EQ(dlg.paints, afterShow + 1);
    EXPECT_EQ(dlg.pixelAtPaint, Dialog::kAreaBackground);
    EXPECT_EQ(dc->GetPixel(0, 0), RGB(1, 2, 3));
    EXPECT_EQ(qt::StoreOf(dlg, kDisabledArea)->Row(5)[5],
              Bitmap::ToPixel(Dialog::kAreaBackground));
}

TEST(Paint, AnUncoveredWindowRepaintsThroughItsPaintHandler) {
    TestDlg dlg;
    dlg.Open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(WindowHandle(dlg), 60000));  // 5 s is short under load
    const int before = dlg.paints;
    dlg.GetAreaDC(kDisabledArea)->SetPixel(5, 5, RGB(255, 0, 0));  // a rubber band, say
    // What the platform sends when another window moves off part of this one.
    QExposeEvent uncovered(QRegion(50, 50, 100, 100));
    QCoreApplication::sendEvent(WindowHandle(dlg), &uncovered);
    EXPECT_EQ(dlg.paints, before + 1);
    EXPECT_EQ(dlg.pixelAtPaint, Dialog::kAreaBackground);
    EXPECT_EQ(qt::StoreOf(dlg, kDisabledArea)->Row(5)[5], Bitmap::ToPixel(Dialog::kAreaBackground));
}

using testing_support::PaintCounter;

TEST(Progress, AChangedPositionRepaintsTheBarAtOnce) {
    testing_support::FakePaceClock clock;
    TestDlg dlg;
    dlg.Open();
    QWidget* bar = qt::ControlOf(dlg, kBar);
    PaintCounter counter;
    bar->installEventFilter(&counter);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(WindowHandle(dlg), 60000));  // a hidden bar paints nothing
    // Without this step, a repaint made while the window was being shown could still be holding
    // back the next one.
    clock.Advance(std::chrono::milliseconds(20));  // past the repaint pacing interval
    counter.paints = 0;
    dlg.ProgressBar(kBar).SetPos(42);  // no event processing in between
    EXPECT_EQ(static_cast<QProgressBar*>(bar)->value(), 42);
    EXPECT_EQ(dlg.GetProgressPos(kBar), 42);
    EXPECT_GE(counter.paints, 1);
}

// The drawing areas come back with the bar only once a draw has gone on for
// the pacing interval; a shorter draw leaves them to the repaint after its
// handler, which has the finished picture. The bar's last position, too,
// waits for that paint instead of holding up the handler's return. The
// draw keeps events out, as a real one does; the pace clock is the test's.
struct PaceCase {
    const char* name;
    int drawMs;  // between the draw's first position and its last
    bool areasRepaintedDuringTheDraw;
};

class ProgressPace : public testing::TestWithParam<PaceCase> {};

TEST_P(ProgressPace, DrawingAreasRepaintWithTheBarOnceTheDrawHasGoneOnForAWhile) {
    const PaceCase& c = GetParam();
    testing_support::FakePaceClock clock;
    TestDlg dlg;
    dlg.Open();
    QWidget* area = qt::ControlOf(dlg, kEnabledArea);
    PaintCounter counter, barCounter;
    area->installEventFilter(&counter);
    QWidget* bar = qt::ControlOf(dlg, kBar);
    bar->installEventFilter(&barCounter);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(WindowHandle(dlg), 60000));  // a hidden area paints nothing
    clock.Advance(std::chrono::milliseconds(20));  // past any earlier repaint's pacing
    // The -1 shows that the handler never ran, which the assertion after the click checks before
    // the counts are used.
    int duringTheDraw = -1, barDuringTheDraw = -1;
    bool lastShownAtOnce = false;  // a paced repaint fell on the last position
    dlg.onAct = [&] {
        counter.paints = 0;
        dlg.SetProgressPos(kBar, 0);
        const auto start = clock.now();
        for (int p = 1; p < 100; ++p) {
            // Spreads the draw evenly over the 99 steps in whole milliseconds. With 60 ms, step 1
            // is at 0, step 50 at 3000 / 99 = 30 and step 99 at 60; with 0 ms the clock stands
            // still.
            clock.Set(start + std::chrono::milliseconds(c.drawMs) * p / 99);
            const int before = barCounter.paints;
            dlg.SetProgressPos(kBar, p);
            // Overwritten at each step, so after the loop it tells only about position 99.
            lastShownAtOnce = barCounter.paints > before;
        }
        // Both counts are taken before the handler returns, which separates paints made during the
        // draw from those that follow it.
        duringTheDraw = counter.paints;
        barDuringTheDraw = barCounter.paints;
    };
    barCounter.paints = 0;
    QTest::mouseClick(qt::ControlOf(dlg, kAct), Qt::LeftButton);
    ASSERT_GE(duringTheDraw, 0);
    EXPECT_EQ(duringTheDraw > 0, c.areasRepaintedDuringTheDraw) << duringTheDraw << " repaints";
    EXPECT_GE(barDuringTheDraw, 1) << "the first position was not shown at once";
    // Must be checked before any event processing, since the wait below lets the pending paint of
    // the bar through.
    EXPECT_EQ(barCounter.paints, barDuringTheDraw) << "the bar was repainted as the handler returned";
    EXPECT_EQ(static_cast<QProgressBar*>(bar)->value(), 99);
    QTest::qWait(20);  // the event loop's paints
    EXPECT_GE(counter.paints, duringTheDraw + 1) << "no repaint after the draw";
    // If a paced repaint already showed position 99, nothing is left to paint, so a further paint
    // is required only in the other case.
    if (!lastShownAtOnce) {
        EXPECT_GE(barCounter.paints, barDuringTheDraw + 1) << "the last position was never painted";
    }
}

INSTANTIATE_TEST_SUITE_P(Draws, ProgressPace,
                         testing::Values(PaceCase{"Short", 0, false}, PaceCase{"Long", 60, true}),
                         [](const testing::TestParamInfo<PaceCase>& info) {
                             // The name becomes part of the test's name, so it must be unique and
                             // made of letters, digits or underscores, as GoogleTest requires.
                             return std::string(info.param.name);
                         });
