// The dialog core on a backend of the test's own and a clock it moves by
// hand: what the core asks of the toolkit, when, and in what order. The
// real backends' own tests check that they carry it out.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/dialog.h"
#include "platform/dialog_backend.h"
#include "platform/prompts.h"
#include "tests/support/FakePaceClock.h"
#include "tests/support/ScriptedPrompts.h"

namespace platform {
namespace {

// What the core asked of one window, in order.
class FakeWindow final : public WindowBackend {
public:
    explicit FakeWindow(Dialog& of) : WindowBackend(of) { All().push_back(this); }
    ~FakeWindow() override { std::erase(All(), this); }

    static std::vector<FakeWindow*>& All() {
        static std::vector<FakeWindow*> windows;
        return windows;
    }
    static FakeWindow* Of(const Dialog& d) { return static_cast<FakeWindow*>(d.NativeWindow()); }

    bool Create(const DialogTemplate&, const std::vector<ControlSlot>& controls, WindowBackend* owner) override {
        slots = controls;
        ownerWindow = static_cast<FakeWindow*>(owner);
        texts.resize(controls.size());
        for (std::size_t i = 0; i < controls.size(); ++i) texts[i] = controls[i].tmpl->text;
        values.assign(controls.size(), 0);
        RunInit();
        return true;
    }
    void Show() override { visible = true; }
    bool IsVisible() const override { return visible; }
    // The nested loop runs what the test queued for it, one event at a
    // time, until the window ends (or nothing is left: a test that forgot
    // to end it fails instead of hanging).
    void RunModal() override {
        visible = true;
        ++modalRuns;
        while (!ended_) {
            if (modalScript.empty()) {
                ADD_FAILURE() << "a modal run had nothing left to do";
                return;
            }
            auto next = std::move(modalScript.front());
            modalScript.pop_front();
            next(*this);
        }
    }
    void End(int) override {
        ended_ = true;
        visible = false;
    }
    void Activate() override { ++activations; }
    void SetTitle(const std::string& text) override { title = text; }
    std::string Title() const override { return title; }
    void SetText(int index, const std::string& text) override {
        texts[static_cast<std::size_t>(index)] = text;
        log.push_back("text " + std::to_string(Id(index)));
    }
    std::string Text(int index) const override { return texts[static_cast<std::size_t>(index)]; }
    void SetChecked(int index, bool checked) override { values[static_cast<std::size_t>(index)] = checked; }
    bool Checked(int index) const override { return values[static_cast<std::size_t>(index)] != 0; }
    void SetRange(int, int, int, bool) override {}
    void SetValue(int index, int value) override {
        values[static_cast<std::size_t>(index)] = value;
        log.push_back("value " + std::to_string(Id(index)) + "=" + std::to_string(value));
    }
    int Value(int index) const override { return values[static_cast<std::size_t>(index)]; }
    void Update(int index) override { log.push_back("update " + std::to_string(Id(index))); }
    void RepaintNow(int index) override { log.push_back("repaint " + std::to_string(Id(index))); }
    void SetCursor(Cursor) override {}
    void SetBusy(bool on) override {
        busy = on;
        log.push_back(on ? "busy" : "not busy");
    }
    void SetIcons(const std::vector<std::shared_ptr<const Bitmap>>& icons) override { iconCount = icons.size(); }
    void Focus(int) override {}
    int ShowMenu(const std::vector<MenuItem>& items, POINT at) override {
        shownMenus.push_back(items);
        menuPoints.push_back(at);
        return menuChoice;
    }
    void PumpWhileBusy(int liveIndex) override {
        lastLive = liveIndex;
        ++pumps;
        if (onPump) onPump(*this);
    }
    void* NativeWindow() const override { return const_cast<FakeWindow*>(this); }
    void* NativeControl(int) const override { return nullptr; }

    // Events as the toolkit would pass them on.
    void Click(int commandId) { SendCommand(commandId); }
    void Paint() { SendPaint(); }
    void RightClick(POINT client) { SendMenu(&client); }
    void MenuKey() { SendMenu(nullptr); }
    bool Key(KeyChord chord) { return SendShortcut(chord); }

    std::vector<ControlSlot> slots;
    std::vector<std::string> texts;
    std::vector<int> values;
    std::vector<std::string> log;
    std::deque<std::function<void(FakeWindow&)>> modalScript;
    std::string title;
    bool visible = false;
    bool busy = false;
    int modalRuns = 0;
    int activations = 0;
    int pumps = 0;
    int lastLive = -2;
    std::vector<std::vector<MenuItem>> shownMenus;
    std::vector<POINT> menuPoints;
    int menuChoice = 0;
    std::function<void(FakeWindow&)> onPump;
    std::size_t iconCount = 0;
    FakeWindow* ownerWindow = nullptr;

private:
    int Id(int index) const { return slots[static_cast<std::size_t>(index)].tmpl->id; }

    bool ended_ = false;
};

}  // namespace

std::unique_ptr<WindowBackend> CreateWindowBackend(Dialog& dialog) { return std::make_unique<FakeWindow>(dialog); }

namespace {

constexpr int kDraw = 3;
constexpr int kEdit = 10;
constexpr int kArea = 20;
constexpr int kBar = 30;

DialogTemplate TestTemplate() {
    DialogTemplate t;
    t.caption = "Core";
    t.cx = 200;
    t.cy = 120;
    t.controls = {
        {kDraw, ControlKind::PushButton, "&Draw", 140, 7, 50, 14, 0, nullptr},
        {kEdit, ControlKind::Edit, "", 140, 30, 50, 12, style::kBorder, nullptr},
        {kArea, ControlKind::Edit, "", 7, 7, 60, 40, style::kBorder | style::kDisabled | style::kDrawingArea,
         nullptr},
        {kBar, ControlKind::ProgressBar, "", 7, 100, 180, 9, style::kBorder, nullptr},
    };
    return t;
}

class WindowCore : public testing::Test {
protected:
    testing_support::FakePaceClock clock;
    testing_support::ScriptedPrompts prompts;
};

class TestDlg : public Dialog {
public:
    TestDlg() : Dialog(TestTemplate()) {}
    std::function<void()> onDraw;
    std::function<void()> onPaint;
    // Runs as the window opens, with its backend: queues a modal run's events.
    std::function<void(FakeWindow&)> atInit;
    int paints = 0;
    COLORREF areaAtPaint = 0;
    std::vector<MenuItem> items;
    std::vector<int> commands;  // every command the window ran

protected:
    std::vector<MenuItem> MenuItems() override { return items; }
    // The menu belongs to the drawing area (7, 7) 60 x 40 dialog units:
    // client pixels 11 ... 100 across, 11 ... 76 down.
    bool MenuAt(POINT client) override { return client.x >= 11 && client.x < 101 && client.y >= 11 && client.y < 76; }
    POINT MenuPoint() override { return {50, 40}; }
    bool OnInitDialog() override {
        if (atInit) atInit(*FakeWindow::Of(*this));
        return true;
    }
    bool OnCommand(int id) override {
        commands.push_back(id);
        if (id != kDraw || !onDraw) return id >= 100;
        onDraw();
        return true;
    }
    void OnPaint() override {
        ++paints;
        areaAtPaint = GetAreaDC(kArea)->GetPixel(3, 3);
        if (onPaint) onPaint();
    }
};

void ClickDraw(FakeWindow& w) { w.Click(kDraw); }

std::vector<std::string> Since(const FakeWindow& w, std::size_t from) {
    return {w.log.begin() + static_cast<std::ptrdiff_t>(from), w.log.end()};
}

// A draw reports positions at given moments (milliseconds after its
// first); the bar and the drawing areas are repainted at once only as the
// pace allows, and the handler's return shows the rest.
struct PaceCase {
    const char* name;
    std::vector<std::pair<int, int>> positionsAt;  // (ms, position)
    std::vector<std::string> duringTheDraw;
};

class ProgressPace : public WindowCore, public testing::WithParamInterface<PaceCase> {};

TEST_P(ProgressPace, RepaintsAtOnceOnlyAsOftenAsTheScreenCanShow) {
    const PaceCase& c = GetParam();
    TestDlg dlg;
    dlg.Open();
    FakeWindow& w = *FakeWindow::Of(dlg);
    std::vector<std::string> during;
    const auto start = clock.now();
    dlg.onDraw = [&] {
        const std::size_t from = w.log.size();
        for (const auto& [ms, position] : c.positionsAt) {
            clock.Set(start + std::chrono::milliseconds(ms));
            dlg.SetProgressPos(kBar, position);
        }
        during = Since(w, from);
    };
    w.Click(kDraw);
    EXPECT_EQ(during, c.duringTheDraw);
    EXPECT_EQ(dlg.GetProgressPos(kBar), c.positionsAt.back().second);
    EXPECT_EQ(w.values[3], c.positionsAt.back().second) << "the bar shows the last position";
    EXPECT_FALSE(w.busy);
}

const std::vector<std::string> kFirstAtOnce = {"busy", "value 30=0", "repaint 30"};

INSTANTIATE_TEST_SUITE_P(
    Draws, ProgressPace,
    testing::Values(
        // A short draw: the first position at once, the areas only after.
        PaceCase{"Short", {{0, 0}, {1, 40}, {2, 99}}, kFirstAtOnce},
        // A long one: the bar and the areas together, each pace.
        PaceCase{"Long",
                 {{0, 0}, {10, 1}, {15, 2}, {20, 3}, {31, 4}},
                 {"busy", "value 30=0", "repaint 30", "value 30=2", "repaint 20", "repaint 30", "value 30=4",
                  "repaint 20", "repaint 30"}},
        // A position the bar already holds repaints nothing, and does not
        // count as a repaint for the pace.
        PaceCase{"SamePosition", {{0, 0}, {16, 0}, {17, 5}}, {"busy", "value 30=0", "repaint 30", "value 30=5", "repaint 20", "repaint 30"}},
        // The first position of a draw is shown even when the bar holds it.
        PaceCase{"FirstIsTheBarsOwn", {{0, 0}}, kFirstAtOnce}),
    [](const testing::TestParamInfo<PaceCase>& info) { return std::string(info.param.name); });

TEST_F(WindowCore, AHandlersReturnShowsTheLastPositionAndTheAreasWithoutPaintingAtOnce) {
    TestDlg dlg;
    dlg.Open();
    FakeWindow& w = *FakeWindow::Of(dlg);
    dlg.onDraw = [&] {
        dlg.SetProgressPos(kBar, 0);
        dlg.SetProgressPos(kBar, 99);
    };
    std::size_t from = 0;
    dlg.onDraw = [&, draw = dlg.onDraw] {
        draw();
        from = w.log.size();
    };
    w.Click(kDraw);
    EXPECT_EQ(Since(w, from), (std::vector<std::string>{"not busy", "value 30=99", "update 20"}));
}

TEST_F(WindowCore, FieldsWrittenBackUnchangedAreLeftAlone) {
    TestDlg dlg;
    dlg.Open();
    FakeWindow& w = *FakeWindow::Of(dlg);
    const std::size_t from = w.log.size();
    dlg.SetDlgItemText(kEdit, "0.4");
    dlg.SetDlgItemText(kEdit, "0.4");
    dlg.SetDlgItemText(kEdit, "0.5");
    EXPECT_EQ(Since(w, from), (std::vector<std::string>{"text 10", "text 10"}));
    EXPECT_EQ(dlg.GetDlgItemText(kEdit), "0.5");
    // A drawing area has no text to set or read.
    dlg.SetDlgItemText(kArea, "x");
    EXPECT_EQ(dlg.GetDlgItemText(kArea), "");
}

TEST_F(WindowCore, APaintRestoresTheAreasFirstAndIgnoresOneAskedForWhileItRuns) {
    TestDlg dlg;
    dlg.Open();
    FakeWindow& w = *FakeWindow::Of(dlg);
    dlg.GetAreaDC(kArea)->SetPixel(3, 3, RGB(255, 0, 0));  // a rubber band, say
    // A message box in a paint handler lets the toolkit ask for another.
    dlg.onPaint = [&] { w.Paint(); };
    const std::size_t from = w.log.size();
    w.Paint();
    EXPECT_EQ(dlg.paints, 1);
    EXPECT_EQ(dlg.areaAtPaint, Dialog::kAreaBackground);
    EXPECT_EQ(Since(w, from), (std::vector<std::string>{"update 20"}));
}

// A window run modally from its own handler would tear itself down under
// its own loop: the layer refuses, and the window goes on.
TEST_F(WindowCore, AWindowCannotBeRunAgainWhileItRuns) {
    TestDlg dlg;
    int again = 0;
    bool openAfter = false;
    dlg.atInit = [](FakeWindow& w) { w.modalScript.push_back(&ClickDraw); };
    dlg.onDraw = [&] {
        again = dlg.DoModal();
        dlg.Open();
        openAfter = dlg.IsOpen();
        dlg.EndDialog(7);
    };
    EXPECT_EQ(dlg.DoModal(), 7);
    EXPECT_EQ(again, -1);
    EXPECT_TRUE(openAfter) << "the refused run tore the window down";
    EXPECT_EQ(FakeWindow::All().size(), 0u) << "a window outlived its run";
}

// A window opened from a handler belongs to the window of that handler and
// is modal to it; when it ends, the owner gets the input back.
TEST_F(WindowCore, AWindowOpenedFromAHandlerBelongsToItsWindow) {
    TestDlg outer, inner;
    FakeWindow* outerWindow = nullptr;
    FakeWindow* innerOwner = nullptr;
    Dialog* promptOwnerInside = nullptr;
    int activationsAfterInner = 0;
    outer.atInit = [&](FakeWindow& w) {
        outerWindow = &w;
        w.modalScript.push_back(&ClickDraw);
        w.modalScript.push_back([&](FakeWindow& self) {
            activationsAfterInner = self.activations;
            outer.EndDialog(1);
        });
    };
    inner.atInit = [&](FakeWindow& w) {
        innerOwner = w.ownerWindow;
        w.modalScript.push_back(&ClickDraw);
    };
    inner.onDraw = [&] {
        promptOwnerInside = Dialog::PromptOwner();
        inner.EndDialog(5);
    };
    int innerResult = 0;
    outer.onDraw = [&] { innerResult = inner.DoModal(); };
    EXPECT_EQ(outer.DoModal(), 1);
    EXPECT_EQ(innerResult, 5);
    EXPECT_EQ(innerOwner, outerWindow);
    EXPECT_EQ(promptOwnerInside, &inner) << "a prompt belongs to the window whose handler shows it";
    EXPECT_EQ(activationsAfterInner, 1) << "the owner did not get the input back";
    EXPECT_EQ(Dialog::PromptOwner(), nullptr);
}

TEST_F(WindowCore, TheProgramsIconGoesOnEveryWindowOpenNowOrLater) {
    TestDlg first;
    first.Open();
    first.SetIcon(std::make_shared<Bitmap>(16, 16));
    first.SetIcon(std::make_shared<Bitmap>(32, 32));
    first.SetIcon(std::make_shared<Bitmap>(32, 32));  // a size it has: nothing new
    EXPECT_EQ(FakeWindow::Of(first)->iconCount, 2u);
    TestDlg second;
    second.Open();
    EXPECT_EQ(FakeWindow::Of(second)->iconCount, 2u);
}

TEST_F(WindowCore, TheBusyCursorGoesWhenAHandlerEndsItsWindowMidDraw) {
    TestDlg dlg;
    dlg.Open();
    FakeWindow& w = *FakeWindow::Of(dlg);
    bool busyDuring = false;
    dlg.onDraw = [&] {
        dlg.SetProgressPos(kBar, 10);
        busyDuring = w.busy;
        dlg.EndDialog(1);
    };
    w.Click(kDraw);
    EXPECT_TRUE(busyDuring);
    EXPECT_FALSE(w.busy);
}

const std::vector<MenuItem> kItems = {
    {101, "&Copy", {'C', true}, true},
    {0, "", {}, true},
    {102, "&Back", {KeyChord::Left, false, false, true}, false},
};

// The menu opens where the window says, with the window's items; what is
// chosen runs as a command, and the shortcuts run the same commands.
TEST_F(WindowCore, TheMenuAndTheShortcutsRunTheWindowsCommands) {
    TestDlg dlg;
    dlg.items = kItems;
    dlg.Open();
    FakeWindow& w = *FakeWindow::Of(dlg);
    w.menuChoice = 101;
    w.RightClick({150, 100});  // outside the picture: no menu
    EXPECT_TRUE(w.shownMenus.empty());
    w.RightClick({20, 30});
    ASSERT_EQ(w.shownMenus.size(), 1u);
    EXPECT_EQ(w.shownMenus[0].size(), 3u);
    EXPECT_EQ(w.menuPoints[0].x, 20);
    w.MenuKey();  // the Menu key: at the window's own point
    EXPECT_TRUE(w.Key({KeyChord::F10, false, true, false}));  // Shift+F10
    ASSERT_EQ(w.menuPoints.size(), 3u);
    EXPECT_EQ(w.menuPoints[1].x, 50);
    EXPECT_EQ(w.menuPoints[2].x, 50);
    EXPECT_EQ(dlg.commands, (std::vector<int>{101, 101, 101}));

    dlg.commands.clear();
    EXPECT_TRUE(w.Key({'C', true}));
    EXPECT_FALSE(w.Key({'C', false}));  // no such shortcut: the toolkit's own
    EXPECT_TRUE(w.Key({KeyChord::Left, false, false, true}));  // taken, but Back is off
    w.menuChoice = 102;
    w.MenuKey();  // a disabled item chosen anyway does nothing
    EXPECT_EQ(dlg.commands, (std::vector<int>{101}));
    EXPECT_EQ(KeyChord({'C', true, true}).Text(), "Ctrl+Shift+C");
    EXPECT_EQ(KeyChord({KeyChord::Left, false, false, true}).Text(), "Alt+Left");
}

TEST_F(WindowCore, AWindowWithoutCommandsHasNoMenu) {
    TestDlg dlg;
    dlg.Open();
    FakeWindow& w = *FakeWindow::Of(dlg);
    w.RightClick({20, 30});
    EXPECT_FALSE(w.Key({KeyChord::F10, false, true, false}));
    EXPECT_TRUE(w.shownMenus.empty());
}

// Work that ends by itself in a moment never gives the window's thread to
// input: the bar has stepped through every position the work passed.
TEST_F(WindowCore, ShortWorkRunsToItsEndWithTheWindowWaiting) {
    TestDlg dlg;
    dlg.Open();
    FakeWindow& w = *FakeWindow::Of(dlg);
    WorkEnd end = WorkEnd::Stopped;
    std::vector<std::string> bar;
    dlg.onDraw = [&] {
        const std::size_t from = w.log.size();
        end = dlg.RunStoppable(kBar, [](StopToken& t) {
            for (int p = 0; p <= 3; ++p) t.progress().SetPos(p);
        });
        for (const std::string& line : Since(w, from))
            if (line.rfind("value", 0) == 0) bar.push_back(line);
    };
    w.Click(kDraw);
    EXPECT_EQ(end, WorkEnd::Finished);
    EXPECT_EQ(w.pumps, 0);
    ASSERT_FALSE(bar.empty());
    EXPECT_EQ(bar.front(), "value 30=0");
    EXPECT_EQ(dlg.GetProgressPos(kBar), 3);
    EXPECT_FALSE(w.busy);
}

// Work that goes on keeps the window alive: it looks for input, takes the
// stop (Escape and the close box are command 2), and drops everything else.
TEST_F(WindowCore, LongWorkTakesOnlyTheStopAndDropsOtherInput) {
    TestDlg dlg;
    dlg.Open();
    FakeWindow& w = *FakeWindow::Of(dlg);
    int draws = 0;
    int progressSeen = -1;
    WorkEnd end = WorkEnd::Finished;
    bool workSawStop = false;
    dlg.items = kItems;
    w.menuChoice = 101;
    w.onPump = [&](FakeWindow& self) {
        progressSeen = dlg.GetProgressPos(kBar);
        self.Click(kDraw);  // dropped: no second draw inside the first
        self.Click(IDOK);   // dropped: the window stays open
        self.RightClick({20, 30});            // no menu
        EXPECT_FALSE(self.Key({'C', true}));  // no shortcut
        self.Click(IDCANCEL);
    };
    dlg.onDraw = [&] {
        ++draws;
        end = dlg.RunStoppable(kBar, [&](StopToken& t) {
            t.progress().SetPos(0);
            t.progress().SetPos(7);
            while (!t.StopRequested()) std::this_thread::yield();
            workSawStop = true;
        });
    };
    w.Click(kDraw);
    EXPECT_EQ(end, WorkEnd::Stopped);
    EXPECT_TRUE(workSawStop);
    EXPECT_GE(w.pumps, 1);
    EXPECT_EQ(draws, 1);
    EXPECT_TRUE(w.shownMenus.empty());
    EXPECT_EQ(dlg.commands, (std::vector<int>{kDraw}));
    EXPECT_EQ(progressSeen, 7) << "the bar did not follow the work";
    EXPECT_TRUE(dlg.IsOpen());
    EXPECT_FALSE(w.busy);
    // And the window takes its commands again.
    dlg.onDraw = [&] { ++draws; };
    w.Click(kDraw);
    EXPECT_EQ(draws, 2);
}

}  // namespace
}  // namespace platform
