// Every window of the program on a real Wayland compositor: put in the
// states its title bar and the compositor's keys ask for (maximised, full
// screen), it stays alive and comes back to its template's size, and then
// still draws and saves. Run by tests/e2e/wayland_windows.sh under weston;
// elsewhere it has nothing to test.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/Quorbin3Dlg.h"
#include "escape/Quorbin2Dlg.h"
#include "koch/Koch.h"
#include "platform/qt/QtAccess.h"
#include "resources/Templates.h"
#include "tests/support/ScriptedPrompts.h"

namespace {

namespace ids = resources::ids;

bool OnWayland() { return QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

// The states a window is put in, one after another, each left again.
void EveryStateAndBack(platform::Dialog& dlg) {
    QWidget* w = platform::qt::WindowOf(dlg);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w->windowHandle(), 30000));
    const QSize size = w->size();
    for (Qt::WindowState state : {Qt::WindowMaximized, Qt::WindowFullScreen, Qt::WindowMaximized}) {
        SCOPED_TRACE(state == Qt::WindowMaximized ? "maximised" : "full screen");
        w->setWindowState(state);
        // The compositor answers; the window takes the state, then leaves it.
        QTest::qWait(300);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !(w->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)); },
                                    30000));
        EXPECT_TRUE(QTest::qWaitFor([&] { return w->size() == size; }, 30000)) << w->width() << " x " << w->height();
    }
    // Made larger at an edge, it goes back too.
    w->resize(size.width() + 50, size.height() + 30);
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->size() == size; }, 30000));
}

TEST(WaylandWindows, SurviveTheCompositorsStatesAndStillDrawAndSave) {
    if (!OnWayland()) GTEST_SKIP() << "not on a Wayland compositor";
    testing_support::ScriptedPrompts prompts;
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "quorbin-wayland-probe";
    std::filesystem::create_directories(dir);

    Quorbin3Dlg main;
    main.Open();
    EveryStateAndBack(main);

    KochDlg koch;
    koch.Open();
    EveryStateAndBack(koch);
    koch.SendCommand(ids::kKochDraw);
    prompts.AnswerSaveAs((dir / "koch").string());
    koch.SendCommand(ids::kKochSave);
    koch.Close();

    for (int mode : {0, 1}) {
        Quorbin2Dlg fractal;
        fractal.mode = mode;
        fractal.Open();
        EveryStateAndBack(fractal);
        fractal.SendCommand(ids::kEscapeDraw);
        EXPECT_EQ(fractal.drawn, 1);
        prompts.AnswerSaveAs((dir / ("escape" + std::to_string(mode))).string());
        fractal.SendCommand(ids::kEscapeSave);
        fractal.Close();
    }
    main.Close();
    EXPECT_TRUE(prompts.messages.empty());
    for (const char* name : {"koch.bmp", "escape0.bmp", "escape1.bmp"})
        EXPECT_TRUE(std::filesystem::file_size(dir / name) > 54) << name;
    std::filesystem::remove_all(dir);
}

}  // namespace
