// Zooming past double precision in the real Mandelbrot window: a hundred and
// fifty zooms in a row into a point of the boundary (from 1e-20 to about
// 1e-125) give detailed pictures,
// each the deep engine's counts in the described colours; a location copied
// as text and pasted into a new window draws the same pixels; and a view
// too deep or a text that is no view is said so, the window as it was.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QTest>
#include <QWindow>

#include <complex>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "escape/Quorbin2Dlg.h"
#include "escape/Render.h"
#include "escape/deep/DeepEngine.h"
#include "escape/deep/ExactView.h"
#include "escape/deep/Place.h"
#include "platform/qt/QtAccess.h"
#include "resources/Commands.h"
#include "resources/Templates.h"
#include "tests/escape/deep/MpfrOracle.h"
#include "tests/support/Events.h"
#include "tests/support/ScriptedPrompts.h"

namespace {

namespace ids = resources::ids;
namespace commands = resources::commands;
using escape::deep::Location;
using platform::Bitmap;

class IgnoredRows final : public escape::RowSink {
public:
    void RowReady(int) override {}
};

// The picture the window should show for a location: the engine's counts
// in the colours of the sliders' defaults.
std::vector<std::uint32_t> Expected(const Location& where, std::int32_t iter) {
    std::vector<std::int32_t> k(escape::kPixelCount);
    IgnoredRows sink;
    EXPECT_EQ(escape::deep::ComputeDeepRows(escape::Fractal::Mandelbrot, where, {0.4, 0.4}, iter, k.data(),
                                            escape::kPictureWidth, 0, sink),
              escape::deep::DeepStatus::Done);
    std::vector<std::uint32_t> pixels(k.size());
    for (std::size_t i = 0; i < k.size(); ++i)
        pixels[i] = Bitmap::ToPixel(escape::EscapeColor(k[i], iter, 30, 40, 60));
    return pixels;
}

std::vector<std::uint32_t> Shown(const Quorbin2Dlg& dlg) {
    std::vector<std::uint32_t> pixels;
    const Bitmap& mem = *dlg.memSurface.bitmap();
    for (int j = 0; j < escape::kPictureHeight; ++j)
        for (int i = 0; i < escape::kPictureWidth; ++i) pixels.push_back(mem.Row(j)[i]);
    return pixels;
}

std::size_t Colours(const std::vector<std::uint32_t>& pixels) {
    return std::set<std::uint32_t>(pixels.begin(), pixels.end()).size();
}

// How many pixels differ from their right-hand neighbour: a picture of
// blocks, as the double loop gives past its precision, has hardly any.
std::size_t Edges(const std::vector<std::uint32_t>& pixels) {
    std::size_t edges = 0;
    for (std::size_t i = 0; i + 1 < pixels.size(); ++i)
        if ((i + 1) % escape::kPictureWidth != 0 && pixels[i] != pixels[i + 1]) ++edges;
    return edges;
}

void Paste(Quorbin2Dlg& dlg, const std::string& text) {
    QGuiApplication::clipboard()->setText(QString::fromStdString(text));
    dlg.SendCommand(commands::kPasteLocation);
}

// A fifth of the picture about its centre: the view shrinks five times and
// stays on its point.
void ZoomIntoTheCentre(Quorbin2Dlg& dlg) {
    testing_support::Drag(dlg, QPoint(12 + 144, 12 + 139), QPoint(12 + 216, 12 + 209));
    testing_support::Click(dlg, ids::kEscapeDraw);
}

std::string Digits(const mpq_class& q) {
    escape::deep::testing::Real x(1200, q);
    char* text = nullptr;
    mpfr_asprintf(&text, "%.300Re", static_cast<mpfr_ptr>(x));
    std::string digits(text);
    mpfr_free_str(text);
    return digits;
}

class DeepWindow : public testing::Test {
protected:
    void SetUp() override {
        // A Misiurewicz point whose counts grow slowly with depth, to many
        // more digits than any of the zooms below needs, already past the
        // double grid (a shallower view would hold it as its nearest doubles).
        const auto spot = escape::deep::testing::Misiurewicz(4, 1, -0.1010963638456221610257854,
                                                              0.9562865108091415007710961, 1200);
        // Written out by hand to 300 digits: the text form of a view keeps
        // only what its own depth needs.
        start = "Quorbin view\nfractal Mandelbrot\ncentre " + Digits(spot.first) + " " + Digits(spot.second) +
                 "\nscale 1e-20 1e-20\niter 20000\nc 0.4 0.4\n";
    }
    testing_support::ScriptedPrompts prompts;
    std::string start;
};

TEST_F(DeepWindow, AHundredAndFiftyZoomsStayDetailedAndAreTheEnginesPictures) {
    Quorbin2Dlg dlg;
    dlg.mode = 1;
    dlg.Open();
    Paste(dlg, start);
    ASSERT_EQ(dlg.drawn, 1);
    ASSERT_TRUE(prompts.messages.empty()) << prompts.messages.front();
    for (int zoom = 1; zoom <= 150; ++zoom) {
        ZoomIntoTheCentre(dlg);
        if (zoom != 20 && zoom != 50 && zoom != 150) continue;
        SCOPED_TRACE("zoom " + std::to_string(zoom));
        const std::vector<std::uint32_t> shown = Shown(dlg);
        EXPECT_GT(Colours(shown), 20u) << "a flat picture: blocks, not detail";
        EXPECT_GT(Edges(shown), shown.size() / 20) << "a picture of blocks";
        // The window's location, drawn by the engine on its own.
        QGuiApplication::clipboard()->clear();
        dlg.SendCommand(commands::kCopyLocation);
        escape::deep::Place place;
        ASSERT_EQ(escape::deep::ParsePlace(QGuiApplication::clipboard()->text().toStdString(), place).status,
                  escape::deep::PlaceStatus::Ok);
        EXPECT_TRUE(place.location.Deep());
        EXPECT_TRUE(shown == Expected(place.location, 20000)) << "the window's picture is not the engine's";
    }
    EXPECT_TRUE(prompts.messages.empty());
    dlg.Close();
}

TEST_F(DeepWindow, ALocationPastedIntoANewWindowDrawsTheSamePixels) {
    std::vector<std::uint32_t> first;
    std::string copied;
    {
        Quorbin2Dlg dlg;
        dlg.mode = 1;
        dlg.Open();
        Paste(dlg, start);
        for (int zoom = 0; zoom < 30; ++zoom) ZoomIntoTheCentre(dlg);
        // A stretched, off-centre selection as well.
        testing_support::Drag(dlg, QPoint(12 + 40, 12 + 250), QPoint(12 + 130, 12 + 300));
        testing_support::Click(dlg, ids::kEscapeDraw);
        first = Shown(dlg);
        dlg.SendCommand(commands::kCopyLocation);
        copied = QGuiApplication::clipboard()->text().toStdString();
        dlg.Close();
    }
    Quorbin2Dlg again;
    again.mode = 1;
    again.Open();
    Paste(again, copied);
    EXPECT_TRUE(Shown(again) == first);
    // Back leaves the pasted view for the window's first one, and Forward
    // returns to it exactly.
    again.SendCommand(commands::kBack);
    again.SendCommand(commands::kForward);
    EXPECT_TRUE(Shown(again) == first);
    EXPECT_TRUE(prompts.messages.empty());
    again.Close();
}

TEST_F(DeepWindow, TextThatIsNoViewOrOfTheOtherWindowIsSaidSo) {
    Quorbin2Dlg dlg;
    dlg.mode = 1;
    dlg.Open();
    testing_support::Click(dlg, ids::kEscapeDraw);
    const escape::View before = dlg.view;
    struct Case {
        const char* text;
    };
    for (const std::string& text :
         {std::string("hello"), std::string("Quorbin view\nfractal Julia\ncentre 0 0\nscale 0.01 0.01\niter 100\nc 0.4 0.4\n"),
          std::string("Quorbin view\nfractal Mandelbrot\ncentre 0 0\nscale 1e-2000000 1e-2000000\niter 100\nc 0 0\n")}) {
        SCOPED_TRACE(text);
        prompts.messages.clear();
        Paste(dlg, text);
        EXPECT_EQ(prompts.messages.size(), 1u);
        EXPECT_EQ(dlg.view.offRe, before.offRe);
        EXPECT_EQ(dlg.view.scaleRe, before.scaleRe);
        EXPECT_EQ(dlg.GetDlgItemText(ids::kEscapeIter), "100");
    }
    dlg.Close();
}

}  // namespace
