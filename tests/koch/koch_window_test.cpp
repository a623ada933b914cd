// The Koch window under the offscreen platform, driven by real Qt events:
// opening and reopening, the Draw / Erase / Save buttons, Escape, Enter and
// the close box, the check boxes, repaints, the mouse readout and the
// iteration field's bad inputs.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <unistd.h>

#include <climits>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "koch/Koch.h"
#include "koch/KochCurve.h"
#include "platform/qt/QtAccess.h"
#include "resources/Messages.h"
#include "resources/Templates.h"
#include "tests/support/KochCounts.h"
#include "tests/support/ScriptedPrompts.h"

namespace {

using platform::Bitmap;
using platform::COLORREF;
using platform::Dialog;
using platform::RGB;
namespace ids = resources::ids;
namespace qt = platform::qt;

constexpr int kW = koch::kAreaWidth;
constexpr int kH = koch::kAreaHeight;
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kGrey = RGB(200, 200, 200);

COLORREF At(const Bitmap& b, int x, int y) { return Bitmap::ToColor(b.Row(y)[x]); }

// Differing pixels inside [0, w) x [0, h), a few of them: empty when equal.
std::string Diff(const Bitmap& got, const Bitmap& want, int w = kW, int h = kH) {
    std::ostringstream out;
    int shown = 0;
    long total = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (At(got, x, y) != At(want, x, y)) {
                ++total;
                if (shown++ < 8)
                    out << "(" << x << "," << y << ") got " << std::hex << At(got, x, y) << " want "
                        << At(want, x, y) << std::dec << "; ";
            }
    if (total) out << total << " pixels differ";
    return out.str();
}

// Pixels inside [0, w) x [0, h) that are not `color`.
long CountNot(const Bitmap& b, COLORREF color, int w = kW, int h = kH) {
    long n = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) n += At(b, x, y) != color;
    return n;
}

bool AnyColoured(const Bitmap& b) {
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const COLORREF c = At(b, x, y);
            if (c != kBlack && c != kGrey && c != Dialog::kAreaBackground) return true;
        }
    return false;
}

// What the core draws for these inputs on a copy of `before`.
Bitmap ReferenceDraw(const Bitmap& before, koch::SnowflakeInputs in) {
    Bitmap out = before;
    platform::DC dc(out);
    platform::NoProgress progress;
    EXPECT_EQ(koch::DrawSnowflakeReference(in, dc, progress), koch::KochStatus::Ok);
    return out;
}

class KochWindow : public ::testing::Test {
protected:
    void SetUp() override {
        dlg.Open();
        ASSERT_TRUE(dlg.IsOpen());
    }

public:  // the trigger tables reach these through the fixture
    QWidget* window() { return qt::WindowOf(dlg); }
    QWindow* Handle() { return window()->windowHandle(); }
    QWidget* Control(int id) { return qt::ControlOf(dlg, id); }
    Bitmap& Area() { return *qt::StoreOf(dlg, ids::kKochArea); }
    Bitmap& Memory() { return *dlg.memSurface.bitmap(); }
    QLineEdit* Edit(int id) { return static_cast<QLineEdit*>(Control(id)); }
    QCheckBox* Check(int id) { return static_cast<QCheckBox*>(Control(id)); }
    QSlider* Slider(int id) { return static_cast<QSlider*>(Control(id)); }

    void Click(int id) { QTest::mouseClick(Control(id), Qt::LeftButton); }
    // Replaces the field's text as a user would: select all, then type.
    void Type(int id, const char* text) {
        QLineEdit* e = Edit(id);
        e->setFocus();
        QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(e, Qt::Key_Backspace);
        QTest::keyClicks(e, QString::fromUtf8(text));
        ASSERT_EQ(e->text().toStdString(), text);
    }
    void Erase() { Click(ids::kKochErase); }
    void Draw() { Click(ids::kKochDraw); }

    testing_support::ScriptedPrompts prompts;
    KochDlg dlg;
};

TEST_F(KochWindow, OpensWithTheDefaultsAndPaintsNothingBeforeTheFirstDraw) {
    EXPECT_EQ(dlg.GetWindowText(), "Koch");
    EXPECT_EQ(Edit(ids::kKochIterations)->text(), "6");
    EXPECT_TRUE(Check(ids::kKochSign)->isChecked());
    EXPECT_FALSE(Check(ids::kKochColorize)->isChecked());
    EXPECT_FALSE(Check(ids::kKochFill)->isChecked());
    EXPECT_EQ(dlg.iterations, 6);
    EXPECT_EQ(dlg.sign, 1);
    EXPECT_EQ(dlg.colorize, 0);
    EXPECT_EQ(dlg.fill, 0);
    EXPECT_FALSE(dlg.drawn);

    struct Setting { int id, position; };
    for (const Setting s : {Setting{ids::kKochRed, 30}, Setting{ids::kKochGreen, 40},
                           Setting{ids::kKochBlue, 60}, Setting{ids::kKochFactor, 20}}) {
        EXPECT_EQ(Slider(s.id)->value(), s.position) << s.id;
        EXPECT_EQ(Slider(s.id)->minimum(), 0) << s.id;
        EXPECT_EQ(Slider(s.id)->maximum(), 100) << s.id;
    }
    auto* bar = static_cast<QProgressBar*>(Control(ids::kKochProgress));
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 100);

    ASSERT_TRUE(dlg.memSurface.Valid());
    EXPECT_EQ(Memory().width(), kW);
    EXPECT_EQ(Memory().height(), kH);
    // The area is the client of the bordered 213 x 152 edit: wide enough
    // for the surface.
    EXPECT_GE(Area().width(), kW);
    EXPECT_EQ(Area().height(), kH);

    // Before a draw the (black) memory surface must not be copied on paint.
    dlg.GetAreaDC(ids::kKochArea)->FillSolidRect({10, 10, 60, 40}, RGB(1, 2, 3));
    dlg.Invalidate();
    EXPECT_EQ(CountNot(Area(), Dialog::kAreaBackground, Area().width(), Area().height()), 0);
    EXPECT_TRUE(prompts.messages.empty());
}

TEST_F(KochWindow, RepaintBringsThePictureBackFromTheMemorySurface) {
    Draw();
    ASSERT_TRUE(dlg.drawn);
    EXPECT_GT(CountNot(Area(), Dialog::kAreaBackground), 1000);
    EXPECT_EQ(Diff(Memory(), Area()), "");  // the draw ends with the copy
    EXPECT_GT(dlg.GetProgressPos(ids::kKochProgress), 0);

    const Bitmap picture = Memory();
    dlg.GetAreaDC(ids::kKochArea)->FillSolidRect({0, 0, 200, 100}, RGB(255, 0, 0));
    dlg.Invalidate();
    EXPECT_EQ(Diff(Area(), picture), "");
    EXPECT_EQ(Diff(Memory(), picture), "");
    EXPECT_TRUE(prompts.messages.empty());
}

TEST_F(KochWindow, EraseTurnsAreaAndMemoryGreyAndLeavesDrawnAlone) {
    // Before any draw: the memory surface goes grey, drawn stays false, so
    // a repaint still shows the plain background.
    Erase();
    EXPECT_FALSE(dlg.drawn);
    EXPECT_EQ(CountNot(Area(), kGrey), 0);
    EXPECT_EQ(CountNot(Memory(), kGrey), 0);
    dlg.Invalidate();
    EXPECT_EQ(CountNot(Area(), Dialog::kAreaBackground), 0);

    // After a draw: the picture is gone from both, and stays gone on repaint.
    Draw();
    ASSERT_TRUE(dlg.drawn);
    Erase();
    EXPECT_TRUE(dlg.drawn);
    EXPECT_EQ(CountNot(Area(), kGrey), 0);
    EXPECT_EQ(CountNot(Memory(), kGrey), 0);
    dlg.Invalidate();
    EXPECT_EQ(CountNot(Area(), kGrey), 0);
    EXPECT_TRUE(prompts.messages.empty());
}

TEST_F(KochWindow, EscapeAndTheCloseBoxDrawEnterAndExitCloseOnlyWhenTheFieldParses) {
    struct Trigger {
        const char* name;
        void (*fire)(KochWindow&);
    };
    const Trigger drawing[] = {
        {"Escape on the window", [](KochWindow& t) { QTest::keyClick(t.window(), Qt::Key_Escape); }},
        {"Escape in the field",
         [](KochWindow& t) { QTest::keyClick(t.Control(ids::kKochIterations), Qt::Key_Escape); }},
        {"close box", [](KochWindow& t) { t.window()->close(); }},
    };
    for (const Trigger& trigger : drawing) {
        Erase();
        trigger.fire(*this);
        EXPECT_TRUE(dlg.IsOpen()) << trigger.name;
        EXPECT_EQ(dlg.result(), 0) << trigger.name;
        EXPECT_TRUE(dlg.drawn) << trigger.name;
        EXPECT_GT(CountNot(Area(), kGrey), 1000) << trigger.name;
    }

    const Trigger closing[] = {
        {"Enter on the window", [](KochWindow& t) { QTest::keyClick(t.window(), Qt::Key_Return); }},
        {"Enter in the field",
         [](KochWindow& t) { QTest::keyClick(t.Control(ids::kKochIterations), Qt::Key_Return); }},
        {"Exit button", [](KochWindow& t) { t.Click(ids::kKochExit); }},
    };
    for (const Trigger& trigger : closing) {
        dlg.Open();
        prompts.messages.clear();
        Type(ids::kKochIterations, "abc");
        trigger.fire(*this);
        EXPECT_TRUE(dlg.IsOpen()) << trigger.name;
        EXPECT_EQ(prompts.messages, std::vector<std::string>{platform::kEnterInteger}) << trigger.name;

        Type(ids::kKochIterations, "3");
        trigger.fire(*this);
        EXPECT_FALSE(dlg.IsOpen()) << trigger.name;
        EXPECT_EQ(dlg.result(), 1) << trigger.name;
        EXPECT_EQ(dlg.iterations, 3) << trigger.name;
    }
}

// The main window keeps one KochDlg and runs it again and again.
TEST_F(KochWindow, EveryOpeningStartsFromTheDefaultsWithAFreshSurface) {
    Type(ids::kKochIterations, "3");
    Click(ids::kKochSign);
    Click(ids::kKochColorize);
    Click(ids::kKochFill);
    QTest::keyClick(Control(ids::kKochRed), Qt::Key_PageUp);
    QTest::keyClick(Control(ids::kKochFactor), Qt::Key_End);
    ASSERT_FALSE(Check(ids::kKochSign)->isChecked());
    ASSERT_TRUE(Check(ids::kKochColorize)->isChecked());
    ASSERT_TRUE(Check(ids::kKochFill)->isChecked());
    ASSERT_EQ(Slider(ids::kKochRed)->value(), 40);
    ASSERT_EQ(Slider(ids::kKochFactor)->value(), 100);
    Draw();
    ASSERT_TRUE(dlg.drawn);
    ASSERT_EQ(dlg.iterations, 3);
    Click(ids::kKochExit);
    ASSERT_FALSE(dlg.IsOpen());

    struct Seen {
        bool ran = false;
        std::string iterations;
        bool sign = false, colorize = true, fill = true, drawn = true;
        int red = 0, green = 0, blue = 0, factor = 0;
        long memoryNotBlack = -1, areaNotBackground = -1;
    } seen;
    // Looked at from inside the nested loop, then closed as a user would.
    QTimer::singleShot(0, [&] {
        seen.ran = true;
        seen.iterations = Edit(ids::kKochIterations)->text().toStdString();
        seen.sign = Check(ids::kKochSign)->isChecked();
        seen.colorize = Check(ids::kKochColorize)->isChecked();
        seen.fill = Check(ids::kKochFill)->isChecked();
        seen.drawn = dlg.drawn;
        seen.red = Slider(ids::kKochRed)->value();
        seen.green = Slider(ids::kKochGreen)->value();
        seen.blue = Slider(ids::kKochBlue)->value();
        seen.factor = Slider(ids::kKochFactor)->value();
        seen.memoryNotBlack = CountNot(Memory(), kBlack);
        dlg.Invalidate();
        seen.areaNotBackground = CountNot(Area(), Dialog::kAreaBackground);
        Click(ids::kKochExit);
    });
    QTimer guard;  // a run that does not close must not hang the suite
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] { dlg.EndDialog(99); });
    guard.start(10000);
    EXPECT_EQ(dlg.DoModal(), 1);
    guard.stop();

    ASSERT_TRUE(seen.ran);
    EXPECT_EQ(seen.iterations, "6");
    EXPECT_TRUE(seen.sign);
    EXPECT_FALSE(seen.colorize);
    EXPECT_FALSE(seen.fill);
    EXPECT_FALSE(seen.drawn);
    EXPECT_EQ(seen.red, 30);
    EXPECT_EQ(seen.green, 40);
    EXPECT_EQ(seen.blue, 60);
    EXPECT_EQ(seen.factor, 20);
    EXPECT_EQ(seen.memoryNotBlack, 0);  // nothing of the first picture is left
    EXPECT_EQ(seen.areaNotBackground, 0);
    EXPECT_EQ(dlg.iterations, 6);

    // And a third time with Open, as the tests drive it.
    dlg.Open();
    EXPECT_EQ(Edit(ids::kKochIterations)->text(), "6");
    EXPECT_FALSE(dlg.drawn);
    EXPECT_EQ(CountNot(Memory(), kBlack), 0);
    EXPECT_TRUE(prompts.messages.empty());
}

TEST_F(KochWindow, ANonNumericCountIsReportedAndTheDrawKeepsThePreviousValues) {
    Type(ids::kKochIterations, "2");
    Draw();
    ASSERT_EQ(dlg.iterations, 2);
    ASSERT_TRUE(prompts.messages.empty());

    for (const char* bad : {"abc", "", "1e3", "2.5", "99999999999"}) {
        SCOPED_TRACE(bad);
        Erase();
        Type(ids::kKochIterations, bad);
        // The exchange stops at the bad field, so the check box after it is
        // not read either: this draw is still plain black.
        Click(ids::kKochColorize);
        const Bitmap before = Area();
        prompts.messages.clear();
        Draw();
        EXPECT_EQ(prompts.messages, std::vector<std::string>{platform::kEnterInteger});
        EXPECT_EQ(dlg.iterations, 2);
        EXPECT_EQ(dlg.colorize, 0);
        koch::SnowflakeInputs two;
        two.iterations = 2;
        EXPECT_EQ(Diff(Area(), ReferenceDraw(before, two)), "");
        // The field gets the focus back (the window's, as it need not be active).
        EXPECT_EQ(window()->focusWidget(), Control(ids::kKochIterations));
        Click(ids::kKochColorize);
    }
}

TEST_F(KochWindow, CheckBoxesAndSlidersChangeTheDrawing) {
    struct Case {
        const char* name;
        const char* iterations;
        std::vector<int> clicks;  // check boxes clicked before the draw
        int redPageUps;           // Red slider moved by page steps
        koch::SnowflakeInputs expected;
    };
    auto inputs = [](int iterations, int sign, int colorize, int fill, int red = 30) {
        koch::SnowflakeInputs in;
        in.iterations = iterations;
        in.sign = sign;
        in.colorize = colorize;
        in.fill = fill;
        in.red = red;
        return in;
    };
    // Each case starts from the state the one before left.
    const Case cases[] = {
        {"defaults", "6", {}, 0, inputs(6, 1, 0, 0)},
        {"sign off", "6", {ids::kKochSign}, 0, inputs(6, 0, 0, 0)},
        {"colorize", "4", {ids::kKochSign, ids::kKochColorize}, 0, inputs(4, 1, 1, 0)},
        {"colorize, red moved", "4", {}, 3, inputs(4, 1, 1, 0, 60)},
        {"fill", "3", {ids::kKochColorize, ids::kKochFill}, 0, inputs(3, 1, 0, 1, 60)},
        {"fill read again", "3", {}, 0, inputs(3, 1, 0, 1, 60)},
        {"fill off", "3", {ids::kKochFill}, 0, inputs(3, 1, 0, 0, 60)},
        {"no subdivision", "-3", {}, 0, inputs(-3, 1, 0, 0, 60)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Erase();
        Type(ids::kKochIterations, c.iterations);
        for (int id : c.clicks) Click(id);
        for (int i = 0; i < c.redPageUps; ++i) QTest::keyClick(Control(ids::kKochRed), Qt::Key_PageUp);
        ASSERT_EQ(Slider(ids::kKochRed)->value(), c.expected.red);
        ASSERT_EQ(Check(ids::kKochSign)->isChecked(), c.expected.sign == 1);
        ASSERT_EQ(Check(ids::kKochColorize)->isChecked(), c.expected.colorize == 1);
        ASSERT_EQ(Check(ids::kKochFill)->isChecked(), c.expected.fill == 1);

        const Bitmap before = Area();
        Draw();
        EXPECT_EQ(Diff(Area(), ReferenceDraw(before, c.expected)), "");
        EXPECT_EQ(Diff(Memory(), Area()), "");
        EXPECT_EQ(AnyColoured(Area()), c.expected.colorize == 1);
        // Inner passes reach the centre; a single pass leaves it grey.
        const bool centreDrawn = [&] {
            for (int y = 110; y <= 130; ++y)
                for (int x = 140; x <= 160; ++x)
                    if (At(Area(), x, y) != kGrey) return true;
            return false;
        }();
        EXPECT_EQ(centreDrawn, c.expected.fill == 1);
        // The stop test clears the field; the check box keeps its state.
        EXPECT_EQ(dlg.fill, 0);
        EXPECT_EQ(Check(ids::kKochFill)->isChecked(), c.expected.fill == 1);
    }
    EXPECT_TRUE(prompts.messages.empty());
}

TEST_F(KochWindow, MouseReadoutShowsClientCoordinatesOutsideTheDrawingArea) {
    const QRect areaRect = Control(ids::kKochArea)->geometry();
    struct Spot { int x, y; };
    // Margins, the gap between the area and the controls, the corner.
    for (const Spot s : {Spot{5, 5}, Spot{350, 200}, Spot{200, 263}, Spot{530, 349}}) {
        ASSERT_FALSE(areaRect.contains(s.x, s.y));
        QTest::mouseMove(Handle(), QPoint(s.x, s.y));
        EXPECT_EQ(Edit(ids::kKochMouseX)->text().toStdString(), std::to_string(s.x)) << s.x << "," << s.y;
        EXPECT_EQ(Edit(ids::kKochMouseY)->text().toStdString(), std::to_string(s.y)) << s.x << "," << s.y;
    }
    // Over the labels (transparent to the mouse) the window still gets moves.
    QTest::mouseMove(Handle(), QPoint(470, 295));
    EXPECT_EQ(Edit(ids::kKochMouseX)->text(), "470");

    // The enabled drawing area keeps the moves: the readout stays put.
    QTest::mouseMove(Handle(), QPoint(5, 5));
    for (const QPoint p : {areaRect.center(), QPoint(150, 120), areaRect.topLeft() + QPoint(2, 2)}) {
        QTest::mouseMove(Handle(), p);
        EXPECT_EQ(Edit(ids::kKochMouseX)->text(), "5");
        EXPECT_EQ(Edit(ids::kKochMouseY)->text(), "5");
    }
}

TEST_F(KochWindow, SaveWritesWhatTheAreaShows) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("koch_window_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string chosen = (dir / "snowflake").string();

    Click(ids::kKochColorize);
    Draw();
    // Something drawn after the draw is captured too: the file holds the
    // screen, not just the last picture. Lopsided in colour and place.
    dlg.GetAreaDC(ids::kKochArea)->FillSolidRect({0, 0, 5, 3}, RGB(10, 20, 250));
    dlg.GetAreaDC(ids::kKochArea)->SetPixel(kW - 1, kH - 1, RGB(250, 1, 2));
    const Bitmap shown = Area();

    prompts.AnswerSaveAs(chosen);
    Click(ids::kKochSave);
    ASSERT_EQ(prompts.saveRequests.size(), 1u);
    EXPECT_EQ(prompts.saveRequests[0].filter, "BMP files (*.bmp)|*.bmp||");
    EXPECT_TRUE(prompts.messages.empty());
    EXPECT_EQ(Diff(Memory(), shown), "");
    EXPECT_EQ(Diff(Area(), shown), "");

    std::ifstream file(chosen + ".bmp", std::ios::binary);
    ASSERT_TRUE(file) << chosen << ".bmp";
    const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(file), {}};
    auto u16 = [&](std::size_t at) { return bytes[at] | bytes[at + 1] << 8; };
    auto s32 = [&](std::size_t at) {
        return static_cast<std::int32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
                                         static_cast<std::uint32_t>(bytes[at + 3]) << 24);
    };
    constexpr std::size_t kHeader = 54;
    ASSERT_GE(bytes.size(), kHeader + std::size_t{kW} * kH * 4);
    EXPECT_EQ(bytes[0], 'B');
    EXPECT_EQ(bytes[1], 'M');
    EXPECT_EQ(s32(10), 54);  // pixels right after the headers
    EXPECT_EQ(s32(18), kW);
    EXPECT_EQ(s32(22), kH);
    EXPECT_EQ(u16(28), 32);

    // Bottom-up rows of B, G, R, X.
    long differing = 0;
    std::ostringstream first;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const std::size_t at = kHeader + (std::size_t{kH - 1 - static_cast<unsigned>(y)} * kW + x) * 4;
            const COLORREF inFile = RGB(bytes[at + 2], bytes[at + 1], bytes[at]);
            if (inFile != At(shown, x, y) && differing++ == 0)
                first << "(" << x << "," << y << ") file " << std::hex << inFile << " area "
                      << At(shown, x, y);
        }
    EXPECT_EQ(differing, 0) << first.str();
    EXPECT_TRUE(AnyColoured(shown));

    std::filesystem::remove_all(dir);
}

TEST_F(KochWindow, CountsBeyondTheBoundAreRefusedAndTheWindowStaysUsable) {
    Draw();
    ASSERT_TRUE(dlg.drawn);
    const Bitmap picture = Area();
    const int progressBefore = dlg.GetProgressPos(ids::kKochProgress);

    for (const std::int32_t count : testing_support::kKochRefusedCounts) {
        SCOPED_TRACE(count);
        Type(ids::kKochIterations, std::to_string(count).c_str());
        prompts.messages.clear();
        Draw();
        EXPECT_EQ(prompts.messages, std::vector<std::string>{testing_support::kKochTooManyIterations});
        EXPECT_EQ(dlg.iterations, 6) << "the field keeps the count it held";
        EXPECT_EQ(Diff(Area(), picture), "");
        EXPECT_EQ(Diff(Memory(), picture), "");
        EXPECT_EQ(dlg.GetProgressPos(ids::kKochProgress), progressBefore);
        EXPECT_TRUE(dlg.IsOpen());
    }

    Erase();
    Type(ids::kKochIterations, "3");
    prompts.messages.clear();
    const Bitmap before = Area();
    Draw();
    koch::SnowflakeInputs three;
    three.iterations = 3;
    EXPECT_EQ(Diff(Area(), ReferenceDraw(before, three)), "");
    EXPECT_TRUE(prompts.messages.empty());
}

// The deepest count, filled and coloured, is an ordinary draw now: it
// completes, is kept for repaints and leaves the bar where the subdivision
// would.
TEST_F(KochWindow, TheDeepestCountDrawsFilledAndColoured) {
    Erase();
    Type(ids::kKochIterations, std::to_string(testing_support::kKochMostIterations).c_str());
    Click(ids::kKochColorize);
    Click(ids::kKochFill);
    ASSERT_TRUE(Check(ids::kKochFill)->isChecked());
    Draw();
    EXPECT_TRUE(prompts.messages.empty());
    EXPECT_TRUE(dlg.drawn);
    EXPECT_EQ(dlg.iterations, testing_support::kKochMostIterations);
    EXPECT_EQ(dlg.fill, 0) << "the stop test ran";
    EXPECT_TRUE(AnyColoured(Area()));
    EXPECT_EQ(Diff(Memory(), Area()), "");
    EXPECT_EQ(dlg.GetProgressPos(ids::kKochProgress), 99);
}

TEST_F(KochWindow, AMissingMemorySurfaceIsReportedAndTheDrawStillCounts) {
    dlg.memSurface.Release();
    Draw();
    EXPECT_EQ(prompts.messages, (std::vector<std::string>{resources::messages::kBitmapInfoError,
                                                           resources::messages::kScreenToMemoryFailed}));
    EXPECT_TRUE(dlg.drawn);
    EXPECT_GT(CountNot(Area(), Dialog::kAreaBackground), 1000) << "the area is drawn all the same";
}

}  // namespace
