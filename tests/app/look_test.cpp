// How the windows look on the user's desktop: every text legible under a
// dark theme as under a light one, and the program's icon on every window.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QGroupBox>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPalette>
#include <QPushButton>
#include <QWidget>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/Quorbin3Dlg.h"
#include "escape/Quorbin2Dlg.h"
#include "koch/Koch.h"
#include "platform/qt/QtAccess.h"

namespace {

namespace qt = platform::qt;

// Relative luminance and contrast ratio as the WCAG define them.
double Luminance(QRgb rgb) {
    auto channel = [](int c) {
        const double v = c / 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb)) + 0.0722 * channel(qBlue(rgb));
}

double Contrast(QRgb a, QRgb b) {
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A dark desktop theme's colours, disabled text dimmed as themes do.
QPalette DarkPalette() {
    QPalette p;
    const QColor window(0x35, 0x35, 0x35), base(0x24, 0x24, 0x24), text(0xee, 0xee, 0xee);
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::Window, window);
        p.setColor(group, QPalette::WindowText, text);
        p.setColor(group, QPalette::Base, base);
        p.setColor(group, QPalette::AlternateBase, window);
        p.setColor(group, QPalette::Text, text);
        p.setColor(group, QPalette::Button, window);
        p.setColor(group, QPalette::ButtonText, text);
        p.setColor(group, QPalette::Light, QColor(0x50, 0x50, 0x50));
        p.setColor(group, QPalette::Midlight, QColor(0x45, 0x45, 0x45));
        p.setColor(group, QPalette::Mid, QColor(0x2a, 0x2a, 0x2a));
        p.setColor(group, QPalette::Dark, QColor(0x1e, 0x1e, 0x1e));
        p.setColor(group, QPalette::Highlight, QColor(0x35, 0x84, 0xe4));
        p.setColor(group, QPalette::HighlightedText, Qt::white);
    }
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, QColor(0x7f, 0x7f, 0x7f));
    return p;
}

// A control's text and how to replace it.
struct TextControl {
    QWidget* widget;
    QString name;
    std::function<QString()> get;
    std::function<void(const QString&)> set;
};

std::vector<TextControl> TextControls(QWidget* window) {
    std::vector<TextControl> out;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisible()) continue;
        if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            out.push_back({w, b->text(), [b] { return b->text(); }, [b](const QString& t) { b->setText(t); }});
        } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
            out.push_back({w, g->title(), [g] { return g->title(); }, [g](const QString& t) { g->setTitle(t); }});
        } else if (auto* l = qobject_cast<QLabel*>(w)) {
            if (l->text().isEmpty()) continue;  // the decorative picture
            out.push_back({w, l->text().left(12), [l] { return l->text(); },
                           [l](const QString& t) { l->setText(t); }});
        } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
            out.push_back({w, "edit " + e->text(), [e] { return e->text(); },
                           [e](const QString& t) { e->setText(t); }});
        }
    }
    return out;
}

// The best contrast between a pixel of the control's text and what lies
// behind it: the control drawn with its text and without, pixels that
// differ belong to the text.
double TextContrast(const TextControl& c, const QString& sample) {
    const QString held = c.get();
    c.set(sample);
    const QImage with = c.widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    c.set(QString());
    const QImage without = c.widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    c.set(held);
    double best = 0;
    for (int y = 0; y < with.height(); ++y)
        for (int x = 0; x < with.width(); ++x)
            if (with.pixel(x, y) != without.pixel(x, y))
                best = std::max(best, Contrast(with.pixel(x, y), without.pixel(x, y)));
    return best;
}

enum class Window { Main, Koch, Julius };
// Dark from the start, or switched to while the window is open (a desktop
// turning to its dark style).
enum class Theme { Light, Dark, SwitchedToDark };

struct LookCase {
    Window window;
    Theme theme;
};

std::string CaseName(const testing::TestParamInfo<LookCase>& info) {
    const char* window[] = {"Main", "Koch", "Julius"};
    const char* theme[] = {"Light", "Dark", "SwitchedToDark"};
    return std::string(window[static_cast<int>(info.param.window)]) + theme[static_cast<int>(info.param.theme)];
}

class Legibility : public testing::TestWithParam<LookCase> {
protected:
    void SetUp() override {
        held_ = QApplication::palette();
        if (GetParam().theme == Theme::Dark) QApplication::setPalette(DarkPalette());
    }
    void TearDown() override { QApplication::setPalette(held_); }

private:
    QPalette held_;
};

TEST_P(Legibility, EveryControlTextStandsOutFromItsBackground) {
    // Built after the palette is in place, as at start-up under a theme.
    Quorbin3Dlg main;
    Quorbin2Dlg julius;
    platform::Dialog* dlg = &main;
    if (GetParam().window == Window::Koch) dlg = &main.KochWindow();
    if (GetParam().window == Window::Julius) dlg = &julius;
    dlg->Open();
    QWidget* window = qt::WindowOf(*dlg);
    ASSERT_NE(window, nullptr);
    if (GetParam().theme == Theme::SwitchedToDark) QApplication::setPalette(DarkPalette());

    const std::vector<TextControl> controls = TextControls(window);
    ASSERT_FALSE(controls.empty());
    for (const TextControl& c : controls) {
        // Edits are measured with digits in them: the readouts start empty.
        const QString sample = qobject_cast<QLineEdit*>(c.widget) ? QStringLiteral("-123") : c.get();
        if (sample.isEmpty()) continue;
        EXPECT_GE(TextContrast(c, sample), 4.5)
            << c.widget->metaObject()->className() << " '" << c.name.toStdString() << "'";
    }
    dlg->Close();
}

INSTANTIATE_TEST_SUITE_P(Windows, Legibility,
                         testing::Values(LookCase{Window::Main, Theme::Light},
                                         LookCase{Window::Main, Theme::Dark},
                                         LookCase{Window::Koch, Theme::Light},
                                         LookCase{Window::Koch, Theme::Dark},
                                         LookCase{Window::Julius, Theme::Light},
                                         LookCase{Window::Julius, Theme::Dark},
                                         LookCase{Window::Main, Theme::SwitchedToDark},
                                         LookCase{Window::Julius, Theme::SwitchedToDark}),
                         CaseName);

// The colour a control shows away from its text: the middle of its left
// edge, just inside any frame, with the text taken out.
QRgb BackgroundOf(const TextControl& c) {
    const QString held = c.get();
    c.set(QString());
    const QImage image = c.widget->grab().toImage();
    c.set(held);
    return image.pixel(3, image.height() / 2);
}

TEST(ThemeSwitch, ReadoutsAndFlatButtonsTakeTheNewThemesColours) {
    const QPalette held = QApplication::palette();
    Quorbin3Dlg main;
    Quorbin2Dlg julius;
    main.Open();
    julius.Open();
    const QPalette dark = DarkPalette();
    QApplication::setPalette(dark);
    QCoreApplication::processEvents();  // the change reaches the widgets as events

    std::vector<TextControl> controls = TextControls(qt::WindowOf(main));
    for (const TextControl& c : TextControls(qt::WindowOf(julius))) controls.push_back(c);
    int checked = 0;
    for (const TextControl& c : controls) {
        auto* edit = qobject_cast<QLineEdit*>(c.widget);
        auto* button = qobject_cast<QPushButton*>(c.widget);
        QColor expected;
        if (edit && !edit->isEnabled()) expected = dark.color(QPalette::Window);  // a readout
        else if (button && button->styleSheet().contains("border")) expected = dark.color(QPalette::Button);  // flat
        else continue;
        EXPECT_EQ(QColor(BackgroundOf(c)).name().toStdString(), expected.name().toStdString())
            << c.widget->metaObject()->className() << " '" << c.name.toStdString() << "'";
        ++checked;
    }
    EXPECT_EQ(checked, 5);  // the main window's three fractal buttons, the two readouts
    julius.Close();
    main.Close();
    QApplication::setPalette(held);
}

TEST(WindowIcons, EveryWindowOpenedFromTheMainWindowShowsTheProgramIcon) {
    QApplication::setWindowIcon(QIcon());
    Quorbin3Dlg main;
    main.Open();
    const QIcon program = qt::WindowOf(main)->windowIcon();
    ASSERT_FALSE(program.isNull());
    for (int size : {16, 32, 48})
        EXPECT_TRUE(program.availableSizes().contains(QSize(size, size))) << size;

    Quorbin2Dlg mandelbrot;
    mandelbrot.mode = 1;
    platform::Dialog* windows[] = {&main.KochWindow(), &mandelbrot};
    for (platform::Dialog* w : windows) {
        w->Open();
        EXPECT_EQ(qt::WindowOf(*w)->windowIcon().cacheKey(), program.cacheKey()) << w->GetWindowText();
        w->Close();
    }
    QMessageBox box;
    EXPECT_EQ(box.windowIcon().cacheKey(), program.cacheKey());
    QFileDialog files;
    EXPECT_EQ(files.windowIcon().cacheKey(), program.cacheKey());
    main.Close();
}

}  // namespace
