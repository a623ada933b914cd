// The bad input a person meets in the fractal windows: fields that do not
// parse or are out of range, counts the program refuses, degenerate
// selections, save targets that cannot be written. Each gets a clear
// message (the exact text), and the window works normally afterwards.
// The real windows are driven with real Qt events under the offscreen
// platform.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QLineEdit>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "escape/Quorbin2Dlg.h"
#include "export/SaveBMP.h"
#include "export/SaveImage.h"
#include "escape/Render.h"
#include "escape/View.h"
#include "koch/Koch.h"
#include "koch/KochCurve.h"
#include "platform/dialog.h"
#include "platform/qt/QtAccess.h"
#include "resources/Messages.h"
#include "resources/Templates.h"
#include "tests/support/KochCounts.h"
#include "tests/support/ScriptedPrompts.h"
#include "tests/support/BmpFiles.h"
#include "tests/support/TempDir.h"
#include "tests/support/Events.h"

using namespace platform;
namespace fs = std::filesystem;
namespace ids = resources::ids;

namespace {

using Strings = std::vector<std::string>;
using testing_support::Click;
using testing_support::Drag;
using testing_support::ExpectBmpOf;
using testing_support::Toggle;
using testing_support::Type;
using testing_support::WindowHandle;

const std::string kZeroIter = resources::messages::kZeroIterations;

// --- Driving a window -------------------------------------------------------------

// A picture point as the window's client point: the picture starts 12 in.
QPoint Client(int pictureX, int pictureY) { return {pictureX + 12, pictureY + 12}; }

// The three windows behind one interface, each opened with Open().
enum class Kind { Koch, Julius, Mandelbrot };

const char* Name(Kind k) {
    switch (k) {
        case Kind::Koch: return "Koch";
        case Kind::Julius: return "Julius";
        case Kind::Mandelbrot: return "Mandelbrot";
    }
    return "?";
}

struct Window {
    explicit Window(Kind k) : kind(k) {
        if (kind == Kind::Koch) {
            koch = std::make_unique<KochDlg>();
        } else {
            escape = std::make_unique<Quorbin2Dlg>();
            escape->mode = kind == Kind::Julius ? 0 : 1;
        }
        Dlg().Open();
    }

    Dialog& Dlg() const {
        return koch ? static_cast<Dialog&>(*koch) : static_cast<Dialog&>(*escape);
    }
    MemorySurface& Mem() const { return koch ? koch->memSurface : escape->memSurface; }
    bool Drawn() const { return koch ? koch->drawn : escape->drawn == 1; }
    int DrawId() const { return koch ? ids::kKochDraw : ids::kEscapeDraw; }
    int SaveId() const { return koch ? ids::kKochSave : ids::kEscapeSave; }
    Bitmap& Store() const {
        return *qt::StoreOf(Dlg(), koch ? ids::kKochArea : ids::kEscapeArea);
    }
    // The part of the memory surface the window draws.
    int DrawnWidth() const { return koch ? koch::kAreaWidth : escape::kPictureWidth; }
    int DrawnHeight() const { return koch ? koch::kAreaHeight : escape::kPictureHeight; }

    Kind kind;
    std::unique_ptr<KochDlg> koch;
    std::unique_ptr<Quorbin2Dlg> escape;
};

// The pixels of a bitmap's top-left w x h block.
std::vector<std::uint32_t> Pixels(const Bitmap& b, int w, int h) {
    std::vector<std::uint32_t> out;
    out.reserve(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y) out.insert(out.end(), b.Row(y), b.Row(y) + w);
    return out;
}
std::vector<std::uint32_t> Screen(const Window& w) {
    return Pixels(w.Store(), w.DrawnWidth(), w.DrawnHeight());
}
std::vector<std::uint32_t> Picture(const Window& w) {
    return Pixels(*w.Mem().bitmap(), w.DrawnWidth(), w.DrawnHeight());
}

// What a fresh window of this kind shows after one Draw with its defaults.
std::vector<std::uint32_t> DefaultPicture(Kind kind) {
    testing_support::ScriptedPrompts quiet;
    Window w(kind);
    Click(w.Dlg(), w.DrawId());
    return Screen(w);
}

using testing_support::TempDir;

class BadInput : public testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(dir.path().empty()); }
    void Fresh() {
        prompts.messages.clear();
        prompts.questions.clear();
    }
    // A plain save after the trouble: no message, a good file.
    void ExpectSaveWorks(const Window& w) {
        Fresh();
        const std::string name = dir / ("after" + std::to_string(++saves));
        prompts.AnswerSaveAs(name);
        Click(w.Dlg(), w.SaveId());
        EXPECT_EQ(prompts.messages, Strings{});
        EXPECT_EQ(prompts.questions, Strings{});
        ExpectBmpOf(name + ".bmp", *w.Mem().bitmap());
    }

    TempDir dir;
    testing_support::ScriptedPrompts prompts;
    int saves = 0;
};

// --- Fields that do not parse, or parse to something unusual ------------------------

struct FieldCase {
    Kind kind;
    int edit;
    const char* text;
    // The field's message, or nothing when the text is a value the window takes.
    const char* message;
};

const char* const kInt = kEnterInteger;
const char* const kNum = kEnterNumber;

const FieldCase kFieldCases[] = {
    {Kind::Koch, ids::kKochIterations, "abc", kInt},
    {Kind::Koch, ids::kKochIterations, "", kInt},
    {Kind::Koch, ids::kKochIterations, "1e999", kInt},
    {Kind::Koch, ids::kKochIterations, "nan", kInt},
    {Kind::Koch, ids::kKochIterations, "2147483648", kInt},
    {Kind::Koch, ids::kKochIterations, "-", kInt},
    {Kind::Koch, ids::kKochIterations, "6.0", kInt},
    {Kind::Julius, ids::kEscapeIter, "abc", kInt},
    {Kind::Julius, ids::kEscapeIter, "", kInt},
    {Kind::Julius, ids::kEscapeIter, "1e999", kInt},
    {Kind::Julius, ids::kEscapeIter, "2147483648", kInt},
    {Kind::Julius, ids::kEscapeCRe, "abc", kNum},
    {Kind::Julius, ids::kEscapeCRe, "", kNum},
    {Kind::Julius, ids::kEscapeCRe, "1e999", kNum},
    {Kind::Julius, ids::kEscapeCRe, "nan", kNum},
    {Kind::Julius, ids::kEscapeCIm, "0x10", kNum},
    {Kind::Julius, ids::kEscapeCIm, "-", kNum},
    {Kind::Julius, ids::kEscapeCRe, "2147483648", nullptr},  // a number: every point escapes
    {Kind::Julius, ids::kEscapeCIm, "-1e308", nullptr},
    {Kind::Mandelbrot, ids::kEscapeIter, "abc", kInt},
    {Kind::Mandelbrot, ids::kEscapeIter, "nan", kInt},
    {Kind::Mandelbrot, ids::kEscapeIter, "2147483648", kInt},
    {Kind::Mandelbrot, ids::kEscapeCRe, "", kNum},
    {Kind::Mandelbrot, ids::kEscapeCIm, "1e999", kNum},
    {Kind::Mandelbrot, ids::kEscapeCIm, "inf", kNum},
};

// The default text of each edit, typed back to recover.
std::string DefaultText(int edit, Kind kind) {
    if (kind == Kind::Koch) return "6";
    return edit == ids::kEscapeIter ? "100" : "0.4";
}

TEST_F(BadInput, FieldsThatDoNotParseAreReportedAndTheWindowKeepsWorking) {
    const std::vector<std::uint32_t> defaults[] = {
        DefaultPicture(Kind::Koch), DefaultPicture(Kind::Julius), DefaultPicture(Kind::Mandelbrot)};
    for (const FieldCase& c : kFieldCases) {
        SCOPED_TRACE(std::string(Name(c.kind)) + " edit " + std::to_string(c.edit) + " \"" + c.text + "\"");
        const auto& reference = defaults[static_cast<int>(c.kind)];
        Window w(c.kind);
        Fresh();
        Type(w.Dlg(), c.edit, c.text);

        // Exit (Enter) reads the fields: a bad one keeps the window open.
        QTest::keyClick(qt::WindowOf(w.Dlg()), Qt::Key_Return);
        if (c.message) {
            EXPECT_EQ(prompts.messages, Strings{c.message});
            EXPECT_TRUE(w.Dlg().IsOpen());
            Fresh();

            // Draw reports it and draws with the values held before: the
            // defaults. The Mandelbrot view update reads the fields again
            // and writes them back, so it reports twice and rewrites the edit.
            Click(w.Dlg(), w.DrawId());
            const Strings expected = c.kind == Kind::Mandelbrot ? Strings{c.message, c.message}
                                                                : Strings{c.message};
            EXPECT_EQ(prompts.messages, expected);
            EXPECT_TRUE(w.Drawn());
            EXPECT_TRUE(Screen(w) == reference) << "the draw did not use the held values";
            EXPECT_EQ(w.Dlg().GetDlgItemText(c.edit),
                      c.kind == Kind::Mandelbrot ? DefaultText(c.edit, c.kind) : c.text);
        } else {
            EXPECT_EQ(prompts.messages, Strings{});
            EXPECT_FALSE(w.Dlg().IsOpen());
            EXPECT_EQ(w.Dlg().result(), IDOK);
            w.Dlg().Open();
            Type(w.Dlg(), c.edit, c.text);
            Click(w.Dlg(), w.DrawId());
            EXPECT_EQ(prompts.messages, Strings{});
            EXPECT_TRUE(w.Drawn());
            // Far outside the disc every point leaves at the first step.
            EXPECT_EQ(Screen(w), std::vector<std::uint32_t>(Screen(w).size(), Bitmap::ToPixel(0)));
        }

        // Corrected, the field draws the default picture again, and saving works.
        Fresh();
        Type(w.Dlg(), c.edit, DefaultText(c.edit, c.kind));
        Click(w.Dlg(), w.DrawId());
        EXPECT_EQ(prompts.messages, Strings{});
        EXPECT_TRUE(Screen(w) == reference) << "the corrected field does not draw the defaults";
        ExpectSaveWorks(w);
    }
}

TEST_F(BadInput, EveryMouseMoveReportsABadFieldUntilTheWriteBackReplacesIt) {
    for (Kind kind : {Kind::Julius, Kind::Mandelbrot}) {
        SCOPED_TRACE(Name(kind));
        Window w(kind);
        Type(w.Dlg(), ids::kEscapeCIm, "abc");
        Fresh();
        QTest::mouseMove(WindowHandle(w.Dlg()), Client(40, 50));
        EXPECT_EQ(prompts.messages, Strings{kEnterNumber});
        // The read stopped at cIm; the fields before it were read, then all
        // were written back, so the edit shows the value held before.
        EXPECT_EQ(w.Dlg().GetDlgItemText(ids::kEscapeCIm), "0.4");
        EXPECT_EQ(w.Dlg().GetDlgItemText(ids::kEscapeMouseX), "40");
        EXPECT_EQ(w.Dlg().GetDlgItemText(ids::kEscapeMouseY), "50");
        QTest::mouseMove(WindowHandle(w.Dlg()), Client(41, 51));
        EXPECT_EQ(prompts.messages, Strings{kEnterNumber});
        EXPECT_EQ(w.Dlg().GetDlgItemText(ids::kEscapeMouseX), "41");
    }
}

// --- Counts the windows refuse ------------------------------------------------------

TEST_F(BadInput, KochRefusesCountsBeyondItsBoundAndDrawsNothing) {
    const std::vector<std::uint32_t> reference = DefaultPicture(Kind::Koch);
    // Draw is the button, and also Escape and the close box.
    const struct {
        const char* name;
        void (*press)(const Dialog&);
    } triggers[] = {
        {"Draw button", [](const Dialog& d) { Click(d, ids::kKochDraw); }},
        {"Escape", [](const Dialog& d) { QTest::keyClick(qt::WindowOf(d), Qt::Key_Escape); }},
        {"close box", [](const Dialog& d) { qt::WindowOf(d)->close(); }},
    };
    for (std::int32_t count : testing_support::kKochRefusedCounts) {
        for (const auto& trigger : triggers) {
            SCOPED_TRACE(std::to_string(count) + " by " + trigger.name);
            Window w(Kind::Koch);
            Toggle(w.Dlg(), ids::kKochFill);  // a refused count must not start fill passes either
            ASSERT_EQ(w.Dlg().IsDlgButtonChecked(ids::kKochFill), 1);
            const auto screenBefore = Screen(w);
            const auto pictureBefore = Picture(w);
            Fresh();
            Type(w.Dlg(), ids::kKochIterations, std::to_string(count));
            trigger.press(w.Dlg());
            EXPECT_EQ(prompts.messages, Strings{testing_support::kKochTooManyIterations});
            EXPECT_TRUE(w.Dlg().IsOpen());
            EXPECT_FALSE(w.Drawn());
            EXPECT_TRUE(Screen(w) == screenBefore) << "something was drawn";
            EXPECT_TRUE(Picture(w) == pictureBefore) << "the memory surface changed";
            EXPECT_EQ(w.Dlg().GetProgressPos(ids::kKochProgress), 0);
            // The refused count is not taken: the field keeps the count it held.
            EXPECT_EQ(w.koch->iterations, 6);

            Fresh();
            Type(w.Dlg(), ids::kKochIterations, "6");
            Toggle(w.Dlg(), ids::kKochFill);
            Click(w.Dlg(), ids::kKochDraw);
            EXPECT_EQ(prompts.messages, Strings{});
            EXPECT_TRUE(Screen(w) == reference);
            ExpectSaveWorks(w);
        }
    }
}

TEST_F(BadInput, NoIterationsIsRefusedAndNothingIsDrawn) {
    for (Kind kind : {Kind::Julius, Kind::Mandelbrot}) {
        SCOPED_TRACE(Name(kind));
        const auto reference = DefaultPicture(kind);
        Window w(kind);
        const auto screenBefore = Screen(w);
        const auto pictureBefore = Picture(w);
        Fresh();
        Type(w.Dlg(), ids::kEscapeIter, "0");
        Click(w.Dlg(), ids::kEscapeDraw);
        EXPECT_EQ(prompts.messages, Strings{kZeroIter});
        EXPECT_FALSE(w.Drawn());
        EXPECT_TRUE(Screen(w) == screenBefore);
        EXPECT_TRUE(Picture(w) == pictureBefore);

        Fresh();
        Type(w.Dlg(), ids::kEscapeIter, "100");
        Click(w.Dlg(), ids::kEscapeDraw);
        EXPECT_EQ(prompts.messages, Strings{});
        EXPECT_TRUE(Screen(w) == reference);
        ExpectSaveWorks(w);
    }
}

TEST_F(BadInput, NegativeIterationCountsDrawEverythingBlack) {
    for (Kind kind : {Kind::Julius, Kind::Mandelbrot}) {
        for (const char* text : {"-1", "-2147483648"}) {
            SCOPED_TRACE(std::string(Name(kind)) + " " + text);
            Window w(kind);
            Fresh();
            Type(w.Dlg(), ids::kEscapeIter, text);
            Click(w.Dlg(), ids::kEscapeDraw);
            EXPECT_EQ(prompts.messages, Strings{});
            const std::vector<std::uint32_t> black(
                static_cast<std::size_t>(escape::kPixelCount), Bitmap::ToPixel(RGB(0, 0, 0)));
            EXPECT_TRUE(Picture(w) == black);
            EXPECT_TRUE(Screen(w) == black);
        }
    }
}

// --- Views at the edge of the data model -----------------------------------------------

struct DeepCase {
    const char* name;
    Kind kind;
    const char* cRe;
    const char* cIm;
    QPoint from, to;          // picture points of the tiny drag
    std::uint32_t everywhere;  // the colour every pixel must have
};

// Interior points never escape: with sliders 30/40/60 they are
// (3000, 4000, 6000) & 0xFF = (184, 160, 112) for any count. Points that
// escape within a few steps of 2147483647 are black.
const DeepCase kDeepCases[] = {
    // |c| < 1/4 lies inside the main cardioid.
    {"Mandelbrot interior", Kind::Mandelbrot, "0.4", "0.4", {179, 173}, {182, 176},
     Bitmap::ToPixel(RGB(184, 160, 112))},
    // z -> z^2 keeps the unit disc.
    {"Julia c = 0 interior", Kind::Julius, "0", "0", {178, 172}, {183, 177},
     Bitmap::ToPixel(RGB(184, 160, 112))},
    // Near the corner |z| is about 2.4: it leaves at once.
    {"Julia corner escapes", Kind::Julius, "0.4", "0.4", {3, 3}, {6, 5}, Bitmap::ToPixel(0)},
    {"Mandelbrot far out escapes", Kind::Mandelbrot, "0.4", "0.4", {2, 340}, {4, 343},
     Bitmap::ToPixel(0)},
};

TEST_F(BadInput, HugeIterationCountOnATinySelectionIsExact) {
    constexpr std::int32_t kHuge = 2147483647;
    for (const DeepCase& c : kDeepCases) {
        SCOPED_TRACE(c.name);
        Window w(c.kind);
        Fresh();
        Type(w.Dlg(), ids::kEscapeIter, std::to_string(kHuge));
        Type(w.Dlg(), ids::kEscapeCRe, c.cRe);
        Type(w.Dlg(), ids::kEscapeCIm, c.cIm);
        Drag(w.Dlg(), Client(c.from.x(), c.from.y()), Client(c.to.x(), c.to.y()));
        Click(w.Dlg(), ids::kEscapeDraw);
        EXPECT_EQ(prompts.messages, Strings{});
        ASSERT_TRUE(w.Drawn());

        // The renderer on the same view, independently of the window.
        escape::View view;
        view.sel = RECT{c.from.x(), c.from.y(), c.to.x(), c.to.y()};
        view.selPending = 1;
        escape::UpdateView(view);
        MemorySurface expected;
        DC screen;
        ASSERT_TRUE(expected.Create(screen, 361, 349));
        NoProgress progress;
        escape::RenderPicture(c.kind == Kind::Julius ? escape::Fractal::Julia : escape::Fractal::Mandelbrot,
                              view, {std::atof(c.cRe), std::atof(c.cIm)}, kHuge, 30, 40, 60,
                              expected.Dc(), progress);
        const auto picture = Picture(w);
        EXPECT_TRUE(picture == Pixels(*expected.bitmap(), 360, 348)) << "differs from the renderer";
        EXPECT_TRUE(picture == std::vector<std::uint32_t>(picture.size(), c.everywhere));
        EXPECT_EQ(w.escape->view.scaleRe, 0.01 * (c.to.x() - c.from.x()) / 360.0);
    }
}

TEST_F(BadInput, ZeroSizeSelectionsShowOnePointOrOneLine) {
    {
        SCOPED_TRACE("a click: one point");
        Window w(Kind::Mandelbrot);
        Fresh();
        Drag(w.Dlg(), Client(180, 100), Client(180, 100));
        Click(w.Dlg(), ids::kEscapeDraw);
        EXPECT_EQ(prompts.messages, Strings{});
        // Pixel (180, 100) of the default view: k = 17, (254, 168, 252).
        const auto picture = Picture(w);
        EXPECT_TRUE(picture ==
                    std::vector<std::uint32_t>(picture.size(), Bitmap::ToPixel(RGB(254, 168, 252))));
        EXPECT_EQ(w.escape->view.scaleRe, 0.0);
        EXPECT_EQ(w.escape->view.scaleIm, 0.0);
        ExpectSaveWorks(w);
        // Zoom Out multiplies a zero scale: the window still draws, the same point.
        Fresh();
        Click(w.Dlg(), ids::kEscapeZoomOut);
        EXPECT_EQ(prompts.messages, Strings{});
        EXPECT_TRUE(Picture(w) == picture);
    }
    {
        SCOPED_TRACE("a vertical drag: one line, every column alike");
        Window w(Kind::Julius);
        Fresh();
        Drag(w.Dlg(), Client(170, 40), Client(170, 300));
        Click(w.Dlg(), ids::kEscapeDraw);
        EXPECT_EQ(prompts.messages, Strings{});
        const Bitmap& b = *w.Mem().bitmap();
        int differing = 0;
        for (int y = 0; y < 348; ++y)
            for (int x = 1; x < 360; ++x) differing += b.Row(y)[x] != b.Row(y)[0];
        EXPECT_EQ(differing, 0);
        ExpectSaveWorks(w);
    }
}

// --- Saving where it cannot be done ------------------------------------------------------
// Every way a save can fail is the writer's table (tests/export); here one
// row per window shows a failure reaching the person through the real
// window: a FIFO under the final name, which once hung the program for good
// in its write. It is refused with the writer's messages, stays a FIFO, and
// the window goes on working.

const Strings kUnwritable = {bmp::kCreateFileFailed, bmp::kWriteFileFailed, bmp::kWriteFileFailed,
                             bmp::kWriteFileFailed, bmp::kCloseHandleFailed};

void PrintTo(Kind k, std::ostream* os) { *os << Name(k); }

class BadSave : public testing::TestWithParam<Kind> {};

TEST_P(BadSave, AFifoAsTheFinalNameIsRefusedAndTheWindowKeepsWorking) {
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    testing_support::ScriptedPrompts prompts;
    Window w(GetParam());
    Click(w.Dlg(), w.DrawId());
    ASSERT_EQ(prompts.messages, Strings{});

    const std::string chosen = dir / "pic";
    ASSERT_EQ(::mkfifo((chosen + ".bmp").c_str(), 0644), 0);
    prompts.AnswerSaveAs(chosen);
    prompts.AnswerYesNo(true);
    Click(w.Dlg(), w.SaveId());

    EXPECT_EQ(prompts.questions, Strings{ReplaceQuestion(chosen + ".bmp")});
    EXPECT_EQ(prompts.messages, kUnwritable);
    EXPECT_EQ(dir.List(), Strings{"pic.bmp"});
    EXPECT_TRUE(fs::is_fifo(chosen + ".bmp"));
    // The screen under the dialog is restored from the picture.
    EXPECT_TRUE(Screen(w) == Picture(w));
    EXPECT_TRUE(w.Dlg().IsOpen());

    // Afterwards a draw and a plain save work.
    prompts.messages.clear();
    Click(w.Dlg(), w.DrawId());
    prompts.AnswerSaveAs(dir / "after");
    Click(w.Dlg(), w.SaveId());
    EXPECT_EQ(prompts.messages, Strings{});
    ExpectBmpOf(dir / "after.bmp", *w.Mem().bitmap());
}

INSTANTIATE_TEST_SUITE_P(Windows, BadSave,
                         testing::Values(Kind::Koch, Kind::Julius, Kind::Mandelbrot),
                         [](const testing::TestParamInfo<Kind>& info) {
                             return std::string(Name(info.param));
                         });

}  // namespace
