// A person at the desk, simulated: random clicks on every button, Escape
// and Enter, the close box, drags inside and outside the picture (up-left,
// zero-size, off the window), mouse moves, sliders, check boxes, junk typed
// into every edit, saves to good and bad places, and windows closed and
// reopened in any order. The real windows run under the offscreen platform
// and get real Qt events.
//
// Each window has a small model of what its handlers do with the events
// that actually reached it: an event filter on each window queues them,
// with the button commands and the person's edits, in the order they
// happened across all windows. After every action the models take the
// queue, and every window is checked against its model: the exact messages
// and questions, the fields, the edit texts and check boxes, the selection,
// open or closed with result 1 (the main window: 1 or 2); after a draw,
// save, erase or repaint, that the screen shows the memory surface; after a
// save, the file, and now and then every file in the temporary directory.
//
// Seeds: kSeeds, fixed, one test each. Actions per seed: QUORBIN_SOAK_ACTIONS
// (default 600), so `QUORBIN_SOAK_ACTIONS=10000 quorbin_app_tests
// --gtest_filter='RandomUse*'` is a long soak. A failure prints the seed,
// the action's index and the actions before it; rerun one seed with
// --gtest_filter='RandomUse.Seed<n>' (a session's first actions do not
// depend on how many follow).
//
// Draws are kept short on purpose: the counts typed are at most 8 Koch
// iterations (6 when Fill is on) and 2000 escape steps; larger counts are
// covered by the bad-input tests.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/Quorbin3Dlg.h"
#include "escape/Quorbin2Dlg.h"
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
#include "tests/support/Events.h"
#include "tests/support/Files.h"
#include "tests/support/FakePaceClock.h"
#include "tests/support/PaintCounter.h"

using namespace platform;
namespace fs = std::filesystem;
namespace ids = resources::ids;

namespace {

using Strings = std::vector<std::string>;
using testing_support::Bytes;
using testing_support::ExpectBmpOf;
using testing_support::Le32;
using testing_support::ReadAll;

constexpr std::uint32_t kSeeds[] = {1, 7, 2024, 914067};
constexpr int kDefaultActions = 600;

int ActionsPerSeed() {
    const char* text = std::getenv("QUORBIN_SOAK_ACTIONS");
    if (text == nullptr || *text == '\0') return kDefaultActions;
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    return (end != nullptr && *end == '\0' && n > 0 && n <= 100000000) ? static_cast<int>(n)
                                                                        : kDefaultActions;
}

const std::string kZeroIter = resources::messages::kZeroIterations;
const Strings kUnwritable = {"CreateFile", "WriteFile", "WriteFile", "WriteFile", "CloseHandle"};

std::string Describe(QPoint p) { return "(" + std::to_string(p.x()) + "," + std::to_string(p.y()) + ")"; }

// --- Files ---------------------------------------------------------------------------




// The final names the sessions' saves use.
const Strings kSavedNames = {"a.bmp", "b.bmp", "c.bmp", "my pic.bmp", "pic.bmp.bmp", "x.bmp", "dir.bmp", "full.bmp"};

// Entries of dir a session's save could have left there by mistake: one of
// its final names, or a save's temporary sibling of one.
Strings SaveLikeNames(const fs::path& dir) {
    Strings names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        const std::string name = e.path().filename();
        for (const std::string& saved : kSavedNames)
            if (name == saved || name.rfind("." + saved + ".", 0) == 0) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

using testing_support::Listing;

// --- Events that reached a window, and the world they happen in -------------------------------

enum class Ev { Move, Press, Release, Command, Text, Check };
struct Event {
    Event(Ev k, QPoint p, int i = 0, std::string t = {}) : kind(k), pos(p), id(i), text(std::move(t)) {}
    Ev kind;
    QPoint pos;        // client coordinates, for mouse events
    int id;            // the command, or the edit or check box
    std::string text;  // what a person's edit left in the edit; "1"/"0" for a check box
};

struct Expected {
    Strings messages;
    Strings questions;
};

// A window and the model of what its handlers do with the events that
// reach it.
class Driver {
public:
    virtual ~Driver() = default;
    virtual std::string name() const = 0;
    virtual bool Open() const = 0;
    virtual void Reopen() = 0;
    // One thing a person does; what reaches the windows is queued.
    virtual void Act() = 0;
    // The model takes one event that reached the window.
    virtual void Apply(const Event& e, Expected& expected) = 0;
    // The window equals its model; screen checks the last events asked for.
    virtual void ExpectModel() = 0;
};

enum class SaveKind { Cancel, Good, MissingDir, DirTarget, Full };

struct SavePlan {
    SaveKind kind = SaveKind::Cancel;
    std::string chosen;    // the path the dialog answers
    std::string fileName;  // the name in the temporary directory, for Good and Full
    bool replace = false;  // the answer to the final-name question
    bool existed = false;  // the final name was there before (so the question comes)
};

struct World {
    explicit World(std::uint32_t seed) : rng(seed) {
        std::string pattern = (fs::temp_directory_path() / "quorbin-soak-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) dir = pattern;
        fs::create_directory(dir / "dir.bmp");
        hasFull = fs::exists("/dev/full");
        if (hasFull) fs::create_symlink("/dev/full", dir / "full.bmp");
    }
    ~World() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
    bool Chance(double p) { return std::bernoulli_distribution(p)(rng); }
    template <typename T>
    const T& Pick(const std::vector<T>& v) { return v[static_cast<std::size_t>(Int(0, static_cast<int>(v.size()) - 1))]; }

    void Note(const std::string& what) { current += current.empty() ? what : "; " + what; }

    // Every window's events, in the order they reached their windows: the
    // toolkit may hand a pending mouse move to one window while a person
    // works in another, or at the first key of a typing action.
    std::vector<std::pair<Driver*, Event>> queue;

    // Replays the queue through the models, then checks the messages and
    // questions shown since the last time, and every model in `checked`
    // plus the acting one.
    void Settle(Driver* acting) {
        Expected expected;
        std::string reached;
        for (auto& [driver, event] : std::exchange(queue, {})) {
            if (driver != acting) reached += " " + driver->name() + ":";
            switch (event.kind) {
                case Ev::Move: reached += " m" + Describe(event.pos); break;
                case Ev::Press: reached += " p" + Describe(event.pos); break;
                case Ev::Release: reached += " r" + Describe(event.pos); break;
                case Ev::Command: reached += " c" + std::to_string(event.id); break;
                case Ev::Text: reached += " t"; break;
                case Ev::Check: reached += " x" + std::to_string(event.id); break;
            }
            driver->Apply(event, expected);
        }
        if (!reached.empty()) Note("reached:" + reached);
        EXPECT_EQ(Since(prompts.messages, messagesSeen), expected.messages) << "messages";
        EXPECT_EQ(Since(prompts.questions, questionsSeen), expected.questions) << "questions";
        messagesSeen = prompts.messages.size();
        questionsSeen = prompts.questions.size();
        for (Driver* d : checked) d->ExpectModel();
        if (acting != nullptr && std::find(checked.begin(), checked.end(), acting) == checked.end())
            acting->ExpectModel();
        Forget();
    }

    static Strings Since(const Strings& all, std::size_t seen) {
        return Strings(all.begin() + static_cast<std::ptrdiff_t>(std::min(seen, all.size())), all.end());
    }

    // The plan for the next save; the dialog's answer and the question's are scripted.
    void PlanSave() {
        SavePlan p;
        const int r = Int(0, 99);
        if (r < 15) {
            p.kind = SaveKind::Cancel;
        } else if (r < 70) {
            p.kind = SaveKind::Good;
            const Strings names = {"a", "b", "c", "my pic", "pic.bmp"};
            const std::string name = Pick(names);
            p.chosen = (dir / name).string();
            p.fileName = name + ".bmp";
        } else if (r < 80) {
            p.kind = SaveKind::MissingDir;
            p.chosen = (dir / "missing" / "x").string();
        } else if (r < 90) {
            p.kind = SaveKind::DirTarget;
            p.chosen = (dir / "dir").string();
        } else {
            p.kind = hasFull ? SaveKind::Full : SaveKind::Cancel;
            p.chosen = (dir / "full").string();
            p.fileName = "full.bmp";
        }
        if (!p.fileName.empty()) {
            std::error_code ec;
            p.existed = fs::exists(fs::symlink_status(dir / p.fileName, ec));
        }
        p.replace = Chance(0.5);
        if (p.kind == SaveKind::Cancel) {
            prompts.AnswerSaveAs(std::nullopt);
        } else {
            prompts.AnswerSaveAs(p.chosen);
        }
        prompts.AnswerYesNo(p.replace);
        plans.push_back(p);
        Note("save " + (p.kind == SaveKind::Cancel ? std::string("cancel") : p.chosen) +
             (p.existed ? (p.replace ? " replace:yes" : " replace:no") : ""));
    }

    // A save command ran (unplanned ones are cancelled: nothing is
    // scripted): what it must have said and done. picture is the memory
    // surface after the save.
    void Saved(const Bitmap& picture, Expected& expected) {
        SavePlan p;
        if (!plans.empty()) {
            p = plans.front();
            plans.erase(plans.begin());
        }
        const bool asked = p.existed && (p.kind == SaveKind::Good || p.kind == SaveKind::Full);
        if (asked) expected.questions.push_back(p.chosen + ".bmp already exists.\nDo you want to replace it?");
        const bool writes = !asked || p.replace;
        switch (p.kind) {
            case SaveKind::Cancel: break;
            case SaveKind::MissingDir:
            case SaveKind::DirTarget:
                expected.messages.insert(expected.messages.end(), kUnwritable.begin(), kUnwritable.end());
                break;
            case SaveKind::Full:
                if (writes) expected.messages.insert(expected.messages.end(), 3, "WriteFile");
                break;
            case SaveKind::Good:
                if (writes) {
                    const Bytes b = ReadAll(dir / p.fileName);
                    ExpectBmpOf(b, picture);
                    files[p.fileName] = b;
                }
                break;
        }
    }

    // Nothing but the files the saves made, each holding what was saved last.
    void CheckFiles() {
        Strings expected = {"dir.bmp"};
        if (hasFull) expected.push_back("full.bmp");
        for (const auto& [name, bytes] : files) expected.push_back(name);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Listing(dir), expected) << "stray or lost files";
        for (const auto& [name, bytes] : files)
            EXPECT_TRUE(ReadAll(dir / name) == bytes) << name << " changed without a save";
        EXPECT_TRUE(fs::is_directory(dir / "dir.bmp"));
        EXPECT_TRUE(fs::is_empty(dir / "dir.bmp"));
        if (hasFull) {
            EXPECT_TRUE(fs::is_symlink(dir / "full.bmp"));
        }
    }

    void Forget() {
        plans.clear();
        prompts.saveAnswers.clear();
        prompts.yesNoAnswers.clear();
    }

    std::mt19937 rng;
    fs::path dir;
    bool hasFull = false;
    testing_support::ScriptedPrompts prompts;
    std::size_t messagesSeen = 0;
    std::size_t questionsSeen = 0;
    std::vector<Driver*> checked;
    std::vector<SavePlan> plans;
    std::map<std::string, Bytes> files;
    std::string current;  // what the running action did, for the log
};

// Queues, in order, the mouse events and keys that reach the window object
// itself (not those a child control keeps), the close box, the commands of
// the push buttons, and every change a person makes to an edit or a check
// box.
class EventLog final : public QObject {
public:
    EventLog(World& w, Driver& d) : w_(w), driver_(d) {}

    void Attach(const Dialog& d) {
        qt::WindowOf(d)->installEventFilter(this);
        dialog_ = &d;
        for (const ControlTemplate& c : d.Template().controls) {
            const int id = c.id;
            if (c.kind == ControlKind::PushButton) {
                // Connected after the layer's own slot: queued once the command ran.
                QObject::connect(static_cast<QPushButton*>(qt::ControlOf(d, id)), &QPushButton::clicked, this,
                                 [this, id] { Push({Ev::Command, {}, id}); });
            } else if (c.kind == ControlKind::CheckBox) {
                QObject::connect(static_cast<QCheckBox*>(qt::ControlOf(d, id)), &QCheckBox::clicked, this,
                                 [this, id](bool on) { Push({Ev::Check, {}, id, on ? "1" : "0"}); });
            } else if (c.kind == ControlKind::Edit && !(c.styles & style::kDrawingArea)) {
                QObject::connect(static_cast<QLineEdit*>(qt::ControlOf(d, id)), &QLineEdit::textEdited, this,
                                 [this, id](const QString& text) { Push({Ev::Text, {}, id, text.toStdString()}); });
            }
        }
    }

    bool eventFilter(QObject* watched, QEvent* e) override {
        const auto mouse = [e] { return static_cast<QMouseEvent*>(e); };
        switch (e->type()) {
            case QEvent::MouseMove:
                Push({Ev::Move, mouse()->position().toPoint()});
                break;
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonDblClick:
                if (mouse()->button() == Qt::LeftButton) Push({Ev::Press, mouse()->position().toPoint()});
                break;
            case QEvent::MouseButtonRelease:
                if (mouse()->button() == Qt::LeftButton) Push({Ev::Release, mouse()->position().toPoint()});
                break;
            case QEvent::KeyPress: {
                const int key = static_cast<QKeyEvent*>(e)->key();
                if (key == Qt::Key_Escape) Push({Ev::Command, {}, IDCANCEL});
                // Enter presses the focused push button, else it is id 1.
                if (key == Qt::Key_Return || key == Qt::Key_Enter) Push({Ev::Command, {}, EnterId(watched)});
                break;
            }
            case QEvent::Close:
                Push({Ev::Command, {}, IDCANCEL});
                break;
            default:
                break;
        }
        return false;
    }

private:
    void Push(Event e) { w_.queue.emplace_back(&driver_, std::move(e)); }

    // Asks the window's current controls, never a list kept from an
    // earlier opening: a reopened window's edit may be allocated where an
    // old button was, and would then pass for that button.
    int EnterId(QObject* window) const {
        const QWidget* focused = static_cast<QWidget*>(window)->focusWidget();
        if (dialog_ == nullptr || qt::WindowOf(*dialog_) != window) {
            ADD_FAILURE() << "Enter reached a window that is not the current opening";
            return IDOK;
        }
        for (const ControlTemplate& c : dialog_->Template().controls)
            if (c.kind == ControlKind::PushButton && qt::ControlOf(*dialog_, c.id) == focused) return c.id;
        return IDOK;
    }

    World& w_;
    Driver& driver_;
    const Dialog* dialog_ = nullptr;  // the opening attached last
};

// --- Things a person does with any window ----------------------------------------------------

using testing_support::Click;

// Enter with the focus in an edit: the default id 1, whichever button was
// clicked last.
void EnterInAnEdit(QWidget* window) {
    for (QLineEdit* edit : window->findChildren<QLineEdit*>())
        if (edit->isEnabled() && !edit->isReadOnly()) {
            edit->setFocus();
            QTest::keyClick(edit, Qt::Key_Return);
            return;
        }
    ADD_FAILURE() << "no edit to press Enter in";
}

void TypeInto(World& w, const Dialog& d, int id, const std::string& text) {
    auto* edit = static_cast<QLineEdit*>(qt::ControlOf(d, id));
    // Key clicks exist for ASCII only; anything else comes in as a paste.
    const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii && w.Chance(0.7)) {
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, QString::fromStdString(text));
    } else {
        QApplication::clipboard()->setText(QString::fromStdString(text));
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);  // pasted
    }
    w.Note("type \"" + text + "\" into " + std::to_string(id));
}

void MoveSlider(World& w, const Dialog& d, int id) {
    auto* s = static_cast<QSlider*>(qt::ControlOf(d, id));
    switch (w.Int(0, 2)) {
        case 0: {
            const int v = w.Int(0, 100);
            s->setValue(v);
            w.Note("slider " + std::to_string(id) + " to " + std::to_string(v));
            break;
        }
        case 1: {
            static const std::vector<Qt::Key> kKeys = {Qt::Key_Left, Qt::Key_Right, Qt::Key_Up, Qt::Key_Down,
                                                      Qt::Key_PageUp, Qt::Key_PageDown, Qt::Key_Home, Qt::Key_End};
            const Qt::Key k = w.Pick(kKeys);
            QTest::keyClick(s, k);
            w.Note("slider " + std::to_string(id) + " key " + std::to_string(k));
            break;
        }
        default: {
            const QPoint p(w.Int(0, s->width() - 1), s->height() / 2);
            QTest::mouseClick(s, Qt::LeftButton, {}, p);
            w.Note("slider " + std::to_string(id) + " click " + Describe(p));
            break;
        }
    }
    EXPECT_GE(s->value(), 0);
    EXPECT_LE(s->value(), 100);
}

void ToggleCheck(World& w, const Dialog& d, int id) {
    QWidget* box = qt::ControlOf(d, id);
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
    w.Note("toggle " + std::to_string(id));
}

// A point in the window: mostly on the picture, now and then on or beside its edges.
QPoint WindowPoint(World& w, const Dialog& d, QRect area) {
    const QSize size = qt::WindowOf(d)->size();
    switch (w.Int(0, 9)) {
        case 0:
        case 1:
        case 2:
            return {w.Int(0, size.width() - 1), w.Int(0, size.height() - 1)};
        case 3: {
            // On and around the picture's edges.
            const std::vector<int> xs = {area.left() - 1, area.left(), area.left() + 1, area.right() - 1, area.right(),
                                         area.right() + 1};
            const std::vector<int> ys = {area.top() - 1, area.top(), area.top() + 1, area.bottom() - 1, area.bottom(),
                                         area.bottom() + 1};
            return {w.Pick(xs), w.Pick(ys)};
        }
        default:
            return {w.Int(area.left(), area.right()), w.Int(area.top(), area.bottom())};
    }
}

// Off the window: only where a held button keeps the mouse.
QPoint AnyPoint(World& w, const Dialog& d, QRect area) {
    if (!w.Chance(0.15)) return WindowPoint(w, d, area);
    const QSize size = qt::WindowOf(d)->size();
    return {w.Int(-200, size.width() + 200), w.Int(-200, size.height() + 200)};
}

void MouseAction(World& w, const Dialog& d, QRect area) {
    QWindow* win = qt::WindowOf(d)->windowHandle();
    switch (w.Int(0, 9)) {
        case 0:
        case 1: {
            const QPoint p = WindowPoint(w, d, area);
            QTest::mouseMove(win, p);
            w.Note("move " + Describe(p));
            break;
        }
        case 2: {
            // A press with no release, or a release with no press.
            const QPoint p = WindowPoint(w, d, area);
            if (w.Chance(0.5)) {
                QTest::mousePress(win, Qt::LeftButton, {}, p);
                w.Note("press " + Describe(p));
            } else {
                QTest::mouseRelease(win, Qt::LeftButton, {}, p);
                w.Note("release " + Describe(p));
            }
            break;
        }
        default: {
            const QPoint from = WindowPoint(w, d, area);
            QPoint to;
            switch (w.Int(0, 4)) {
                case 0: to = from; break;                                            // a click
                case 1: to = from - QPoint(w.Int(0, 150), w.Int(0, 150)); break;     // up and left
                case 2: to = AnyPoint(w, d, area); break;
                default: to = from + QPoint(w.Int(-5, 120), w.Int(-5, 120)); break;
            }
            std::string note = "drag " + Describe(from);
            QTest::mouseMove(win, from);
            QTest::mousePress(win, Qt::LeftButton, {}, from);
            for (int steps = w.Int(0, 4), i = 1; i <= steps; ++i) {
                const QPoint via = w.Chance(0.2) ? AnyPoint(w, d, area) : from + (to - from) * i / (steps + 1);
                QTest::mouseMove(win, via);
                note += "-" + Describe(via);
            }
            QTest::mouseMove(win, to);
            QTest::mouseRelease(win, Qt::LeftButton, {}, to);
            w.Note(note + "-" + Describe(to));
            break;
        }
    }
}

// The text a person types into an integer field, junk included. `legit`
// draws the counts a draw may take.
std::string IntText(World& w, const std::function<int()>& legit) {
    static const Strings kJunk = {"abc", "", "-", "+", " ", "1e999", "nan", "inf", "0x10", "2147483648",
                                 "-2147483649", "99999999999999999999", "1.5", "1,5", "12abc", "\xd9\xa3",
                                 " 7 ", "+3", "-0", "007", "-2147483648"};
    return w.Chance(0.35) ? w.Pick(kJunk) : std::to_string(legit());
}

std::string NumberText(World& w) {
    static const Strings kSpecial = {"abc", "", "-", "1e999", "nan", "inf", "-inf", "0x10", "1.2.3", "1e", "e5",
                                    "--1", "1,5", "0", "-0", "1e300", "-1e308", "5e-324", "2147483648",
                                    " 0.25 ", "+0.3", ".5", "1e-5", "-1.5E+0", "0.4"};
    if (w.Chance(0.4)) return w.Pick(kSpecial);
    char text[64];
    const double v = std::uniform_real_distribution<double>(-2.0, 2.0)(w.rng);
    std::snprintf(text, sizeof text, w.Chance(0.5) ? "%.17g" : "%.3f", v);
    return text;
}

// The drawn part of the screen store equals the memory surface.
void ExpectScreenShowsPicture(const Dialog& d, int areaId, const MemorySurface& mem, int width, int height,
                              const char* when) {
    const Bitmap* store = qt::StoreOf(d, areaId);
    ASSERT_NE(store, nullptr);
    ASSERT_NE(mem.bitmap(), nullptr);
    int wrong = 0;
    for (int y = 0; y < height; ++y)
        wrong += !std::equal(store->Row(y), store->Row(y) + width, mem.bitmap()->Row(y));
    EXPECT_EQ(wrong, 0) << "rows of the screen differ from the memory surface " << when;
}

void ExpectBlankScreen(const Dialog& d, int areaId) {
    const Bitmap* store = qt::StoreOf(d, areaId);
    int wrong = 0;
    for (int y = 0; y < store->height(); ++y)
        for (int x = 0; x < store->width(); ++x)
            wrong += store->Row(y)[x] != Bitmap::ToPixel(Dialog::kAreaBackground);
    EXPECT_EQ(wrong, 0) << "a repaint before the first draw copied something";
}

// --- The Koch window ----------------------------------------------------------------------------

class KochDriver final : public Driver {
public:
    KochDriver(World& w, KochDlg& dlg, std::string name) : w_(w), dlg_(dlg), log_(w, *this), name_(std::move(name)) {}

    std::string name() const override { return name_; }
    bool Open() const override { return dlg_.IsOpen(); }

    // The main window reuses its one Koch window object.
    void Reopen() override {
        dlg_.Open();
        Opened();
    }

    // After an opening: the defaults, and the model starts again.
    void Opened() {
        log_.Attach(dlg_);
        m_ = Model{};
        lastMove_.reset();
        const int sliders[][2] = {{ids::kKochRed, 30}, {ids::kKochGreen, 40}, {ids::kKochBlue, 60}, {ids::kKochFactor, 20}};
        for (const auto& s : sliders) EXPECT_EQ(dlg_.GetTrackPos(s[0]), s[1]);
        ExpectModel();
    }

    void Act() override {
        const int r = w_.Int(0, 99);
        if (r < 12) {
            Click(dlg_, ids::kKochDraw);
            w_.Note("Draw");
        } else if (r < 16) {
            QTest::keyClick(qt::WindowOf(dlg_), Qt::Key_Escape);
            w_.Note("Escape");
        } else if (r < 19) {
            qt::WindowOf(dlg_)->close();
            w_.Note("close box");
        } else if (r < 22) {
            Click(dlg_, ids::kKochErase);
            w_.Note("Erase");
        } else if (r < 29) {
            w_.PlanSave();
            Click(dlg_, ids::kKochSave);
        } else if (r < 32) {
            Click(dlg_, ids::kKochExit);
            w_.Note("Exit");
        } else if (r < 34) {
            // Mostly in the edit; else wherever the focus was left, often
            // the button clicked last, which Enter then presses.
            const bool inEdit = w_.Chance(0.7);
            if (inEdit) qt::ControlOf(dlg_, ids::kKochIterations)->setFocus();
            QTest::keyClick(!inEdit || w_.Chance(0.5) ? qt::WindowOf(dlg_) : qt::ControlOf(dlg_, ids::kKochIterations),
                            Qt::Key_Return);
            w_.Note(inEdit ? "Enter" : "Enter where the focus was");
        } else if (r < 50) {
            TypeInto(w_, dlg_, ids::kKochIterations, IntText(w_, [&] { return LegitCount(); }));
        } else if (r < 52) {
            // Read-only: nothing changes.
            TypeInto(w_, dlg_, w_.Chance(0.5) ? ids::kKochMouseX : ids::kKochMouseY, "123");
        } else if (r < 60) {
            const std::vector<int> boxes = {ids::kKochSign, ids::kKochColorize, ids::kKochFill};
            ToggleCheck(w_, dlg_, w_.Pick(boxes));
        } else if (r < 68) {
            const std::vector<int> sliders = {ids::kKochRed, ids::kKochGreen, ids::kKochBlue, ids::kKochFactor};
            MoveSlider(w_, dlg_, w_.Pick(sliders));
        } else if (r < 95) {
            const QRect area = qt::ControlOf(dlg_, ids::kKochArea)->geometry().adjusted(1, 1, -1, -1);
            MouseAction(w_, dlg_, area);
        } else if (r < 98) {
            dlg_.Invalidate();
            w_.Note("repaint");
            repainted_ = true;
        } else {
            QCoreApplication::processEvents();
            w_.Note("idle");
        }
    }

    void Apply(const Event& e, Expected& x) override {
        switch (e.kind) {
            case Ev::Move: lastMove_ = e.pos; break;
            case Ev::Text:
                if (e.id == ids::kKochIterations) m_.text = e.text;
                break;
            case Ev::Check: m_.checks[e.id] = e.text == "1" ? 1 : 0; break;
            case Ev::Command: Command(e.id, x); break;
            case Ev::Press:
            case Ev::Release: break;  // the Koch window does nothing with them
        }
    }

    void ExpectModel() override {
        EXPECT_EQ(dlg_.IsOpen(), m_.open) << name_;
        EXPECT_EQ(dlg_.result(), m_.open ? 0 : IDOK) << name_;
        EXPECT_EQ(dlg_.iterations, m_.iterations) << name_;
        // Exit reads the count and closes; while open, a refused count is never held.
        if (dlg_.IsOpen()) {
            EXPECT_LE(dlg_.iterations, testing_support::kKochMostIterations) << name_ << " holds a refused count";
        }
        EXPECT_EQ(dlg_.sign, m_.sign) << name_;
        EXPECT_EQ(dlg_.colorize, m_.colorize) << name_;
        EXPECT_EQ(dlg_.fill, m_.fill) << name_;
        EXPECT_EQ(dlg_.drawn, m_.drawn) << name_;
        if (dlg_.IsOpen()) {
            EXPECT_EQ(dlg_.GetDlgItemText(ids::kKochIterations), m_.text) << name_;
            for (const auto& [id, on] : m_.checks) EXPECT_EQ(dlg_.IsDlgButtonChecked(id), on) << name_ << " box " << id;
            EXPECT_EQ(dlg_.GetDlgItemText(ids::kKochMouseX), lastMove_ ? std::to_string(lastMove_->x()) : "");
            EXPECT_EQ(dlg_.GetDlgItemText(ids::kKochMouseY), lastMove_ ? std::to_string(lastMove_->y()) : "");
            if (showsPicture_ || (repainted_ && m_.drawn))
                ExpectScreenShowsPicture(dlg_, ids::kKochArea, dlg_.memSurface, koch::kAreaWidth, koch::kAreaHeight,
                                         "in the Koch window");
            if (repainted_ && !m_.drawn) ExpectBlankScreen(dlg_, ids::kKochArea);
        }
        showsPicture_ = repainted_ = false;
    }

private:
    struct Model {
        std::int32_t iterations = 6, sign = 1, colorize = 0, fill = 0;
        std::string text = "6";  // the count's edit
        std::map<int, int> checks{{ids::kKochSign, 1}, {ids::kKochColorize, 0}, {ids::kKochFill, 0}};
        bool drawn = false;
        bool open = true;
    };

    int LegitCount() {
        const int r = w_.Int(0, 9);
        if (r == 0) return w_.Int(-3, 0);
        if (r == 1)  // refused
            return w_.Pick(std::vector<int>(std::begin(testing_support::kKochRefusedCounts),
                                            std::end(testing_support::kKochRefusedCounts)));
        // Every count up to the bound draws in a fraction of a second, filled
        // or not; most draws stay small all the same.
        if (r == 2) return w_.Int(9, testing_support::kKochMostIterations);
        return w_.Int(1, 8);
    }

    // The data exchange, read direction: false when the count does not parse.
    bool Read(Expected& x) {
        std::int32_t parsed = 0;
        if (!ParseInt32(m_.text, parsed)) {
            x.messages.push_back(kEnterInteger);
            return false;
        }
        m_.iterations = parsed;
        m_.sign = m_.checks[ids::kKochSign];
        m_.colorize = m_.checks[ids::kKochColorize];
        m_.fill = m_.checks[ids::kKochFill];
        return true;
    }

    void Command(int id, Expected& x) {
        switch (id) {
            case ids::kKochExit:
                if (Read(x)) m_.open = false;
                break;
            case ids::kKochDraw: {
                const std::int32_t held = m_.iterations;
                Read(x);
                if (m_.iterations > testing_support::kKochMostIterations) {
                    x.messages.push_back(testing_support::kKochTooManyIterations);
                    m_.iterations = held;
                    break;
                }
                m_.drawn = true;
                m_.fill = 0;  // the fill stop test ends every filled draw
                showsPicture_ = true;
                break;
            }
            case ids::kKochErase:
                showsPicture_ = true;
                break;
            case ids::kKochSave:
                w_.Saved(*dlg_.memSurface.bitmap(), x);
                showsPicture_ = true;
                break;
            default:
                ADD_FAILURE() << "unexpected command " << id;
        }
    }

    World& w_;
    KochDlg& dlg_;
    EventLog log_;
    std::string name_;
    Model m_;
    std::optional<QPoint> lastMove_;
    bool showsPicture_ = false;  // a command left the picture on the screen
    bool repainted_ = false;
};

// --- The Julius/Mandelbrot window ------------------------------------------------------------------

class EscapeDriver final : public Driver {
public:
    EscapeDriver(World& w, int mode) : w_(w), mode_(mode), log_(w, *this) { Renew(); }

    std::string name() const override { return mode_ == 0 ? "Julius" : "Mandelbrot"; }
    Quorbin2Dlg& Dlg() const { return *dlg_; }
    bool Open() const override { return dlg_->IsOpen(); }

    // Opened again: like the main window does, mostly with a new window
    // object; sometimes the same one, which keeps the mouse readout it had
    // (the opening sets every other field).
    void Reopen() override {
        const bool renew = w_.Chance(0.7);
        const std::int32_t x = dlg_->mouseX, y = dlg_->mouseY;
        if (renew) Renew();
        dlg_->Open();
        w_.Note(renew ? "(a new window)" : "(the same window)");
        log_.Attach(*dlg_);
        m_ = Model{};
        if (!renew) {
            m_.mouseX = x;
            m_.mouseY = y;
            m_.texts[1] = std::to_string(x);
            m_.texts[2] = std::to_string(y);
        }
        EXPECT_EQ(dlg_->GetWindowText(), mode_ == 0 ? "Joulius" : "Mandelbrot");
        EXPECT_EQ(dlg_->view.scaleRe, 0.01);
        EXPECT_EQ(dlg_->view.scaleIm, 0.01);
        EXPECT_EQ(dlg_->view.offRe, 0.0);
        EXPECT_EQ(dlg_->view.offIm, 0.0);
        const int sliders[][2] = {{ids::kEscapeRed, 30}, {ids::kEscapeGreen, 40}, {ids::kEscapeBlue, 60}};
        for (const auto& s : sliders) EXPECT_EQ(dlg_->GetTrackPos(s[0]), s[1]);
        ExpectModel();
    }

    void Act() override {
        Quorbin2Dlg& d = *dlg_;
        const int r = w_.Int(0, 99);
        if (r < 10) {
            Click(d, ids::kEscapeDraw);
            w_.Note("Draw");
        } else if (r < 14) {
            Click(d, ids::kEscapeZoomOut);
            w_.Note("Zoom Out");
        } else if (r < 16) {
            QTest::keyClick(qt::WindowOf(d), Qt::Key_Escape);
            w_.Note("Escape");
        } else if (r < 18) {
            qt::WindowOf(d)->close();
            w_.Note("close box");
        } else if (r < 24) {
            w_.PlanSave();
            Click(d, ids::kEscapeSave);
        } else if (r < 26) {
            Click(d, ids::kEscapeExit);
            w_.Note("Exit");
        } else if (r < 28) {
            const std::vector<int> edits = {ids::kEscapeIter, ids::kEscapeCRe, ids::kEscapeCIm};
            QWidget* edit = qt::ControlOf(d, w_.Pick(edits));
            const bool inEdit = w_.Chance(0.7);  // else where the focus was left
            if (inEdit) edit->setFocus();
            QTest::keyClick(!inEdit || w_.Chance(0.5) ? qt::WindowOf(d) : edit, Qt::Key_Return);
            w_.Note(inEdit ? "Enter" : "Enter where the focus was");
        } else if (r < 36) {
            TypeInto(w_, d, ids::kEscapeIter, IntText(w_, [&] { return LegitIter(); }));
        } else if (r < 44) {
            TypeInto(w_, d, w_.Chance(0.5) ? ids::kEscapeCRe : ids::kEscapeCIm, NumberText(w_));
        } else if (r < 50) {
            const std::vector<int> sliders = {ids::kEscapeRed, ids::kEscapeGreen, ids::kEscapeBlue};
            MoveSlider(w_, d, w_.Pick(sliders));
        } else if (r < 95) {
            MouseAction(w_, d, QRect(12, 12, 360, 348));
        } else if (r < 98) {
            d.Invalidate();
            w_.Note("repaint");
            repainted_ = true;
        } else {
            QCoreApplication::processEvents();
            w_.Note("idle");
        }
    }

    void Apply(const Event& e, Expected& x) override {
        const QPoint p = e.pos - QPoint(12, 12);
        switch (e.kind) {
            case Ev::Text:
                for (int i = 0; i < 5; ++i)
                    if (kEdits[i] == e.id) m_.texts[i] = e.text;
                break;
            case Ev::Check: break;
            case Ev::Move:
                Read(x);
                m_.mouseX = p.x();
                m_.mouseY = p.y();
                Write();
                if (m_.dragging && Inside(p)) {
                    m_.sel.right = p.x();
                    m_.sel.bottom = p.y();
                }
                break;
            case Ev::Press:
                if (!m_.dragging) {
                    if (Inside(p)) m_.sel = RECT{p.x(), p.y(), p.x(), p.y()};
                    m_.dragging = true;
                }
                break;
            case Ev::Release:
                if (m_.dragging) {
                    if (Inside(p)) {
                        m_.sel.right = p.x();
                        m_.sel.bottom = p.y();
                    }
                    m_.dragging = false;
                    m_.selPending = 1;
                }
                break;
            case Ev::Command:
                switch (e.id) {
                    case ids::kEscapeExit:
                        if (Read(x)) m_.open = false;
                        break;
                    case ids::kEscapeZoomOut:
                    case ids::kEscapeDraw:
                        showsPicture_ |= Draw(x);
                        break;
                    case ids::kEscapeSave:
                        w_.Saved(*dlg_->memSurface.bitmap(), x);
                        showsPicture_ = true;
                        break;
                    default:
                        ADD_FAILURE() << "unexpected command " << e.id;
                }
                break;
        }
    }

    void ExpectModel() override {
        const Quorbin2Dlg& d = *dlg_;
        const std::string n = name();
        EXPECT_EQ(d.IsOpen(), m_.open) << n;
        EXPECT_EQ(d.result(), m_.open ? 0 : IDOK) << n;
        EXPECT_EQ(d.iter, m_.iter) << n;
        EXPECT_EQ(d.mouseX, m_.mouseX) << n;
        EXPECT_EQ(d.mouseY, m_.mouseY) << n;
        EXPECT_EQ(std::bit_cast<std::uint64_t>(d.cRe), std::bit_cast<std::uint64_t>(m_.cRe)) << n << " " << d.cRe;
        EXPECT_EQ(std::bit_cast<std::uint64_t>(d.cIm), std::bit_cast<std::uint64_t>(m_.cIm)) << n << " " << d.cIm;
        EXPECT_TRUE(d.view.sel == m_.sel) << n << " sel " << d.view.sel.left << "," << d.view.sel.top << ","
                                          << d.view.sel.right << "," << d.view.sel.bottom;
        EXPECT_EQ(d.view.selPending, m_.selPending) << n;
        EXPECT_EQ(d.dragging, m_.dragging) << n;
        EXPECT_EQ(d.drawn, m_.drawn) << n;
        if (d.IsOpen()) {
            for (int i = 0; i < 5; ++i) EXPECT_EQ(d.GetDlgItemText(kEdits[i]), m_.texts[i]) << n << " edit " << kEdits[i];
            if (showsPicture_ || (repainted_ && m_.drawn))
                ExpectScreenShowsPicture(d, ids::kEscapeArea, d.memSurface, escape::kPictureWidth,
                                         escape::kPictureHeight, "in the escape-time window");
            if (repainted_ && !m_.drawn) ExpectBlankScreen(d, ids::kEscapeArea);
        }
        showsPicture_ = repainted_ = false;
    }

private:
    static constexpr int kEdits[5] = {ids::kEscapeIter, ids::kEscapeMouseX, ids::kEscapeMouseY, ids::kEscapeCRe,
                                      ids::kEscapeCIm};

    struct Model {
        std::int32_t iter = 100, mouseX = 0, mouseY = 0;
        double cRe = 0.4, cIm = 0.4;
        std::string texts[5] = {"100", "0", "0", "0.4", "0.4"};
        RECT sel{0, 0, 360, 348};
        std::int32_t selPending = 0;
        bool dragging = false;
        std::int32_t drawn = 0;
        bool open = true;
    };

    void Renew() {
        dlg_ = std::make_unique<Quorbin2Dlg>();
        dlg_->mode = mode_;
    }

    int LegitIter() {
        const int r = w_.Int(0, 19);
        if (r == 0) return 0;               // refused
        if (r == 1) return w_.Int(-5, -1);  // all black
        if (r == 2) return w_.Int(301, 2000);
        return w_.Int(1, 300);
    }

    // The data exchange, read direction: in field order, stopping at the
    // first field that does not parse.
    bool Read(Expected& x) {
        std::int32_t* ints[3] = {&m_.iter, &m_.mouseX, &m_.mouseY};
        for (int i = 0; i < 3; ++i) {
            std::int32_t v = 0;
            if (!ParseInt32(m_.texts[i], v)) {
                x.messages.push_back(kEnterInteger);
                return false;
            }
            *ints[i] = v;
        }
        double* numbers[2] = {&m_.cRe, &m_.cIm};
        for (int i = 0; i < 2; ++i) {
            double v = 0;
            if (!ParseNumber(m_.texts[3 + i], v)) {
                x.messages.push_back(kEnterNumber);
                return false;
            }
            *numbers[i] = v;
        }
        return true;
    }

    void Write() {
        m_.texts[0] = std::to_string(m_.iter);
        m_.texts[1] = std::to_string(m_.mouseX);
        m_.texts[2] = std::to_string(m_.mouseY);
        m_.texts[3] = FormatNumber(m_.cRe);
        m_.texts[4] = FormatNumber(m_.cIm);
    }

    static bool Inside(QPoint p) { return p.x() > 0 && p.x() < 360 && p.y() > 0 && p.y() < 348; }

    // Draw and Zoom Out; true when a picture was drawn.
    bool Draw(Expected& x) {
        Read(x);
        if (m_.iter == 0) {
            x.messages.push_back(kZeroIter);
            return false;
        }
        m_.drawn = 1;
        if (m_.selPending == 0) m_.sel = RECT{0, 0, 360, 348};
        m_.selPending = 0;
        if (mode_ == 1) {
            // The Mandelbrot view update exchanges the fields both ways.
            Read(x);
            Write();
        }
        return true;
    }

    World& w_;
    int mode_;
    EventLog log_;
    std::unique_ptr<Quorbin2Dlg> dlg_;
    Model m_;
    bool showsPicture_ = false;
    bool repainted_ = false;
};

// --- The main window ----------------------------------------------------------------------------------

class MainDriver final : public Driver {
public:
    MainDriver(World& w, Quorbin3Dlg& dlg, std::function<std::vector<const Dialog*>()> others)
        : w_(w), dlg_(dlg), others_(std::move(others)), nestedKoch_(w, dlg.KochWindow(), "main's Koch"),
          log_(w, *this) {}

    std::string name() const override { return "Main"; }
    bool Open() const override { return dlg_.IsOpen(); }

    void Reopen() override {
        dlg_.Open();
        log_.Attach(dlg_);
        result_ = 0;
        EXPECT_EQ(dlg_.GetWindowText(), "Quorbin 3");
        ExpectModel();
    }

    void Act() override {
        const int r = w_.Int(0, 99);
        if (r < 20) {
            Nested(ids::kKochButton, [&] { NestedKoch(); });
        } else if (r < 35) {
            Nested(ids::kJuliusButton, [&] { NestedEscape("Joulius"); });
        } else if (r < 50) {
            Nested(ids::kMandelbrotButton, [&] { NestedEscape("Mandelbrot"); });
        } else if (r < 55) {
            Click(dlg_, ids::kMainExit);
            w_.Note("Exit");
        } else if (r < 60) {
            const bool escape = w_.Chance(0.5);
            if (!escape) qt::ControlOf(dlg_, ids::kMainExit)->setFocus();  // no fractal button
            QTest::keyClick(qt::WindowOf(dlg_), escape ? Qt::Key_Escape : Qt::Key_Return);
            w_.Note(escape ? "Escape" : "Enter");
        } else if (r < 65) {
            qt::WindowOf(dlg_)->close();
            w_.Note("close box");
        } else {
            // A click may land on a fractal button: whatever it opens is ended.
            WhileNested closer(*this, [&] { EndWhateverOpened(); });
            MouseAction(w_, dlg_, qt::ControlOf(dlg_, ids::kMainPicture)->geometry());
        }
    }

    void Apply(const Event& e, Expected&) override {
        // Exit and Enter end the program with 1, Escape and the close box with 2.
        if (e.kind == Ev::Command && (e.id == IDOK || e.id == IDCANCEL) && result_ == 0) result_ = e.id;
    }

    void ExpectModel() override {
        EXPECT_EQ(dlg_.IsOpen(), result_ == 0);
        EXPECT_EQ(dlg_.result(), result_);
    }

private:
    // Runs inside once a fractal window is open in a nested modal loop;
    // inside must end it. The timer fires whenever events are processed:
    // in that loop, but also in QTest's own event processing, so it acts
    // only once the window is there.
    class WhileNested {
    public:
        WhileNested(MainDriver& main, std::function<void()> inside) {
            QObject::connect(&timer_, &QTimer::timeout, [this, &main, inside = std::move(inside)] {
                if (busy_ || !main.SomethingOpened()) return;
                busy_ = true;
                ++runs;
                inside();
                busy_ = false;
            });
            timer_.start(0);
        }
        int runs = 0;

    private:
        QTimer timer_;
        bool busy_ = false;
    };

    bool SomethingOpened() const { return dlg_.KochWindow().IsOpen() || NestedWindow() != nullptr; }

    // Clicks a fractal button and runs inside in the window it opens.
    void Nested(int button, const std::function<void()>& inside) {
        w_.Note("button " + std::to_string(button) + " {");
        {
            WhileNested nested(*this, inside);
            Click(dlg_, button);
            EXPECT_EQ(nested.runs, 1) << "the button did not run its window";
        }
        w_.Note("}");
    }

    void NestedKoch() {
        KochDlg& koch = dlg_.KochWindow();
        nestedKoch_.Opened();
        for (int i = w_.Int(0, 12); i > 0 && koch.IsOpen() && !testing::Test::HasFailure(); --i) {
            nestedKoch_.Act();
            w_.Settle(&nestedKoch_);
        }
        if (koch.IsOpen()) {
            TypeInto(w_, koch, ids::kKochIterations, "6");
            Click(koch, ids::kKochExit);
            w_.Settle(&nestedKoch_);
        }
        if (koch.IsOpen()) {
            ADD_FAILURE() << "the Koch window does not close";
            koch.EndDialog(IDOK);
        }
    }

    void EndWhateverOpened() {
        KochDlg& koch = dlg_.KochWindow();
        if (koch.IsOpen()) {
            koch.EndDialog(IDOK);
        } else if (QWidget* win = NestedWindow()) {
            EnterInAnEdit(win);
        }
        w_.Note("(ended the window it opened)");
    }

    // The window a Julius or Mandelbrot button opened: a visible escape-time
    // window that is none of the session's own.
    QWidget* NestedWindow() const {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            const QString title = w->windowTitle();
            if (!w->isVisible() || (title != QStringLiteral("Joulius") && title != QStringLiteral("Mandelbrot")))
                continue;
            bool ours = false;
            for (const Dialog* d : others_()) ours |= qt::WindowOf(*d) == w;
            if (!ours) return w;
        }
        return nullptr;
    }

    // A window the program made and owns: driven through its widgets only,
    // with fields that always parse.
    void NestedEscape(const char* title) {
        QWidget* win = NestedWindow();
        EXPECT_EQ(win->windowTitle().toStdString(), title);
        std::map<std::string, QPushButton*> buttons;
        for (QPushButton* b : win->findChildren<QPushButton*>()) buttons[b->text().toStdString()] = b;
        for (int i = w_.Int(0, 6); i > 0; --i) {
            switch (w_.Int(0, 3)) {
                case 0: QTest::mouseClick(buttons["&Draw"], Qt::LeftButton); w_.Note("Draw"); break;
                case 1: QTest::mouseClick(buttons["&Zoom Out"], Qt::LeftButton); w_.Note("Zoom Out"); break;
                case 2: QTest::keyClick(win, Qt::Key_Escape); w_.Note("Escape"); break;
                default: {
                    const QPoint from(w_.Int(12, 371), w_.Int(12, 359));
                    const QPoint to(w_.Int(12, 371), w_.Int(12, 359));
                    QTest::mousePress(win->windowHandle(), Qt::LeftButton, {}, from);
                    QTest::mouseMove(win->windowHandle(), to);
                    QTest::mouseRelease(win->windowHandle(), Qt::LeftButton, {}, to);
                    w_.Note("drag " + Describe(from) + "-" + Describe(to));
                }
            }
        }
        EnterInAnEdit(win);
        if (win->isVisible()) {
            ADD_FAILURE() << "Enter does not close the window";
            QTest::mouseClick(buttons["&Exit"], Qt::LeftButton);
        }
    }

    World& w_;
    Quorbin3Dlg& dlg_;
    std::function<std::vector<const Dialog*>()> others_;
    KochDriver nestedKoch_;
    EventLog log_;
    int result_ = 0;
};

// --- A session --------------------------------------------------------------------------------------------

// Drags that leave the window are part of the plan; QTest warns about each.
QtMessageHandler previousHandler = nullptr;
void QuietAboutOutsideEvents(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtWarningMsg && text.startsWith(QStringLiteral("Mouse event at"))) return;
    if (previousHandler) previousHandler(type, context, text);
}

void RunSession(std::uint32_t seed) {
    const int actions = ActionsPerSeed();
    previousHandler = qInstallMessageHandler(QuietAboutOutsideEvents);
    struct Restore {
        ~Restore() { qInstallMessageHandler(previousHandler); }
    } restore;
    // Saves go to the session's own directory only.
    const fs::path elsewhere[] = {fs::current_path(), fs::temp_directory_path()};
    const Strings before[] = {SaveLikeNames(elsewhere[0]), SaveLikeNames(elsewhere[1])};

    World w(seed);
    ASSERT_FALSE(w.dir.empty());
    w.messagesSeen = w.prompts.messages.size();
    KochDlg koch;
    Quorbin3Dlg main;
    KochDriver kochDriver(w, koch, "Koch");
    EscapeDriver juliusDriver(w, 0);
    EscapeDriver mandelbrotDriver(w, 1);
    MainDriver mainDriver(w, main, [&] {
        return std::vector<const Dialog*>{&koch, &juliusDriver.Dlg(), &mandelbrotDriver.Dlg()};
    });
    Driver* drivers[] = {&kochDriver, &juliusDriver, &mandelbrotDriver, &mainDriver};
    // Windows join the checks once first opened.
    std::set<Driver*> opened;

    Strings log;
    for (int i = 0; i < actions; ++i) {
        SCOPED_TRACE("seed " + std::to_string(seed) + ", action " + std::to_string(i));
        w.current.clear();
        const int r = w.Int(0, 99);
        Driver* d = drivers[r < 35 ? 0 : r < 60 ? 1 : r < 85 ? 2 : 3];
        w.Note(d->name() + ":");
        if (!d->Open()) {
            w.Note("open");
            d->Reopen();
            if (opened.insert(d).second) w.checked.push_back(d);
        } else {
            d->Act();
        }
        w.Settle(d);
        log.push_back(std::to_string(i) + " " + w.current);
        if (i % 50 == 49 || i + 1 == actions) w.CheckFiles();
        if (testing::Test::HasFailure()) {
            std::string recent;
            for (std::size_t k = log.size() > 40 ? log.size() - 40 : 0; k < log.size(); ++k) recent += log[k] + "\n";
            ADD_FAILURE() << "seed " << seed << " failed at action " << i << "; the actions before it:\n" << recent;
            return;
        }
    }
    for (int k = 0; k < 2; ++k)
        EXPECT_EQ(SaveLikeNames(elsewhere[k]), before[k]) << "a picture was written to " << elsewhere[k];
}

TEST(RandomUse, Seed1) { RunSession(kSeeds[0]); }
TEST(RandomUse, Seed7) { RunSession(kSeeds[1]); }
TEST(RandomUse, Seed2024) { RunSession(kSeeds[2]); }
TEST(RandomUse, Seed914067) { RunSession(kSeeds[3]); }

}  // namespace

using testing_support::PaintCounter;

// Once the event loop had shown a window, every
// change of the progress bar that it could show repainted it on the spot,
// past the layer's pacing, so a filled Koch draw of a tenth of a second
// took several seconds.
TEST(RandomUseFindings, ProgressRepaintsStayPacedOnAShownWindow) {
    testing_support::ScriptedPrompts quiet;
    // The pace clock stands still: however long the draw takes on this
    // machine, no pace interval passes within it.
    testing_support::FakePaceClock clock;
    KochDlg koch;
    koch.Open();
    // The toolkit's 5 s default is too short for a loaded machine.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(qt::WindowOf(koch), 60000));
    QWidget* bar = qt::ControlOf(koch, ids::kKochProgress);
    PaintCounter counter;
    bar->installEventFilter(&counter);
    QWidget* fill = qt::ControlOf(koch, ids::kKochFill);
    QTest::mouseClick(fill, Qt::LeftButton, {}, QPoint(6, fill->height() / 2));
    ASSERT_EQ(koch.IsDlgButtonChecked(ids::kKochFill), 1);
    // 44 passes x 6 edges x 6 subdivisions: some 75,000 positions, a
    // hundred of them new. Paced, the bar repaints for its first position
    // and then with the paint after the handler; unpaced, it repaints on
    // each new position.
    Click(koch, ids::kKochDraw);
    EXPECT_TRUE(koch.drawn);
    EXPECT_GE(counter.paints, 1);
    EXPECT_LE(counter.paints, 3);
}
