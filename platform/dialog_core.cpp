// The toolkit-free logic of a window: its controls and their stores, the
// paint sequence, progress pacing and the busy cursor, modality and
// re-entry. The backend (dialog_backend.h) only carries it out.
#include <algorithm>
#include <condition_variable>
#include <ctime>
#include <exception>
#include <mutex>
#include <thread>

#include "platform/dialog.h"
#include "platform/dialog_backend.h"

namespace platform {

// --- The pace clock -----------------------------------------------------------

std::chrono::nanoseconds DefaultPaceClock() {
#if defined(CLOCK_MONOTONIC_COARSE)
    // Reading it costs a fraction of the precise clock, which the hundred
    // positions of a short draw would feel.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
#else
    return std::chrono::steady_clock::now().time_since_epoch();
#endif
}

namespace {

PaceClock paceClock = &DefaultPaceClock;

// No faster than the screen can show: a draw may move its bar a hundred
// thousand times.
constexpr std::chrono::milliseconds kRepaintPace{15};

class BarProgress final : public Progress {
public:
    BarProgress(Dialog& dialog, int id) : dialog_(dialog), id_(id) {}
    void SetPos(int position) override { dialog_.SetProgressPos(id_, position); }

private:
    Dialog& dialog_;
    int id_;
};

// Windows open now, in the order they opened, and the modal runs under
// way, innermost last.
std::vector<Dialog*> openWindows;
std::vector<Dialog*> modalRuns;

bool HasText(ControlKind kind) {
    return kind == ControlKind::Edit || kind == ControlKind::PushButton || kind == ControlKind::CheckBox ||
           kind == ControlKind::GroupBox || kind == ControlKind::Label;
}

// One picture per size, for every window of the program.
std::vector<std::shared_ptr<const Bitmap>>& ProgramIcons() {
    static std::vector<std::shared_ptr<const Bitmap>> icons;
    return icons;
}

}  // namespace

void SetPaceClock(PaceClock clock) { paceClock = clock ? clock : &DefaultPaceClock; }

// --- Opening and closing --------------------------------------------------------

Dialog::Dialog(DialogTemplate tmpl) : template_(std::move(tmpl)) {}

Dialog::~Dialog() { Destroy(); }

Dialog* Dialog::PromptOwner() {
    if (Dialog* d = HandlerRunning(); d && d->window_) return d;
    for (auto it = modalRuns.rbegin(); it != modalRuns.rend(); ++it)
        if ((*it)->window_) return *it;
    return nullptr;
}

void* Dialog::PromptOwnerWindow() {
    Dialog* d = PromptOwner();
    return d ? d->NativeWindow() : nullptr;
}

namespace {

// A new window belongs to the window a prompt would, else to the
// innermost one open (a window opened without a loop of its own).
Dialog* NewWindowOwner(const Dialog* opening) {
    Dialog* owner = Dialog::PromptOwner();
    if (!owner && !openWindows.empty()) owner = openWindows.back();
    return owner == opening ? nullptr : owner;
}

}  // namespace

void Dialog::Create(Dialog* owner) {
    Destroy();
    result_ = 0;
    cursor_ = Cursor::Arrow;
    controls_.clear();
    controls_.reserve(template_.controls.size());
    for (const ControlTemplate& ct : template_.controls) {
        Control c;
        c.tmpl = ct;
        if (ct.kind == ControlKind::Edit && (ct.styles & style::kDrawingArea)) {
            const RECT client = ControlClientRectPx(ct);
            c.store = std::make_unique<Bitmap>(client.right - client.left, client.bottom - client.top);
            c.store->Fill(kAreaBackground);
            c.dc = std::make_unique<DC>(*c.store);
        }
        if (ct.kind == ControlKind::ProgressBar) c.progress = std::make_unique<BarProgress>(*this, ct.id);
        controls_.push_back(std::move(c));
    }
    byId_.clear();
    std::vector<ControlSlot> slots;
    slots.reserve(controls_.size());
    for (std::size_t i = 0; i < controls_.size(); ++i) {
        if (controls_[i].tmpl.id != IDC_STATIC) byId_[controls_[i].tmpl.id] = static_cast<int>(i);
        slots.push_back({&controls_[i].tmpl, controls_[i].store.get()});
    }
    window_ = CreateWindowBackend(*this);
    openWindows.push_back(this);
    window_->SetIcons(ProgramIcons());
    if (!window_->Create(template_, slots, owner ? owner->window_.get() : nullptr)) {
        Destroy();
        return;
    }
    if (window_) window_->SetShortcuts(MenuItems());
}

void Dialog::Destroy() {
    EndBusy();
    openWindows.erase(std::remove(openWindows.begin(), openWindows.end(), this), openWindows.end());
    window_.reset();  // before the stores the controls show
    byId_.clear();
    controls_.clear();
}

void Dialog::Open() {
    if (modalRunning_) return;  // a modal run of this window is under way
    Create(NewWindowOwner(this));
    if (window_ && result_ == 0) window_->Show();
}

int Dialog::DoModal() {
    // Running a window that is already running would tear it down under
    // its own loop; the platform refuses, as a failed run.
    if (modalRunning_) return -1;
    Dialog* owner = NewWindowOwner(this);
    Create(owner);
    if (window_ && result_ == 0) {
        modalRunning_ = true;
        modalRuns.push_back(this);
        window_->RunModal();
        modalRuns.erase(std::find(modalRuns.begin(), modalRuns.end(), this));
        modalRunning_ = false;
    }
    Destroy();
    // Input and focus go back to the owner.
    if (owner && owner->window_) owner->window_->Activate();
    return result_;
}

void Dialog::Close() { Destroy(); }

bool Dialog::IsOpen() const { return window_ && window_->IsVisible(); }

void Dialog::EndDialog(int result) {
    result_ = result;
    if (window_) window_->End(result);
}

// --- Controls -------------------------------------------------------------------

Dialog::Control* Dialog::Find(int id) {
    const auto it = byId_.find(id);
    return it == byId_.end() ? nullptr : &controls_[static_cast<std::size_t>(it->second)];
}

const Dialog::Control* Dialog::Find(int id) const {
    const auto it = byId_.find(id);
    return it == byId_.end() ? nullptr : &controls_[static_cast<std::size_t>(it->second)];
}

int Dialog::IndexOf(const Control& c) const { return static_cast<int>(&c - controls_.data()); }

void* Dialog::NativeWindow() const { return window_ ? window_->NativeWindow() : nullptr; }

void* Dialog::NativeControl(int id) const {
    const auto it = byId_.find(id);
    return window_ && it != byId_.end() ? window_->NativeControl(it->second) : nullptr;
}

RECT Dialog::ControlClientRect(int id) const {
    for (const ControlTemplate& c : template_.controls)
        if (c.id == id && id != IDC_STATIC) return ControlClientRectPx(c);
    return {};
}

Bitmap* Dialog::AreaStore(int id) const {
    const Control* c = Find(id);
    return c ? c->store.get() : nullptr;
}

void Dialog::SetWindowText(const std::string& text) {
    if (window_) window_->SetTitle(text);
}

std::string Dialog::GetWindowText() const { return window_ ? window_->Title() : template_.caption; }

void Dialog::SetDlgItemText(int id, const std::string& text) {
    const Control* c = Find(id);
    if (!c || c->store || !HasText(c->tmpl.kind)) return;
    // Writing fields back mostly finds them unchanged; leave those alone so
    // the caret and selection stay where the user put them.
    if (window_->Text(IndexOf(*c)) == text) return;
    window_->SetText(IndexOf(*c), text);
}

std::string Dialog::GetDlgItemText(int id) const {
    const Control* c = Find(id);
    if (!c || c->store || !HasText(c->tmpl.kind)) return {};
    return window_->Text(IndexOf(*c));
}

void Dialog::CheckDlgButton(int id, int checked) {
    if (const Control* c = Find(id); c && c->tmpl.kind == ControlKind::CheckBox)
        window_->SetChecked(IndexOf(*c), checked != 0);
}

int Dialog::IsDlgButtonChecked(int id) const {
    if (const Control* c = Find(id); c && c->tmpl.kind == ControlKind::CheckBox)
        return window_->Checked(IndexOf(*c)) ? 1 : 0;
    return 0;
}

void Dialog::SetTrackRange(int id, int minimum, int maximum, bool redraw) {
    if (const Control* c = Find(id); c && c->tmpl.kind == ControlKind::Trackbar)
        window_->SetRange(IndexOf(*c), minimum, maximum, redraw);
}

void Dialog::SetTrackPos(int id, int position) {
    if (const Control* c = Find(id); c && c->tmpl.kind == ControlKind::Trackbar)
        window_->SetValue(IndexOf(*c), position);
}

int Dialog::GetTrackPos(int id) const {
    if (const Control* c = Find(id); c && c->tmpl.kind == ControlKind::Trackbar)
        return window_->Value(IndexOf(*c));
    return 0;
}

DC* Dialog::GetAreaDC(int id) {
    Control* c = Find(id);
    return c ? c->dc.get() : nullptr;
}

double Dialog::DevicePixelRatio() const { return window_ ? window_->DevicePixelRatio() : 1.0; }

void Dialog::SetAreaDetail(int id, std::shared_ptr<const Bitmap> detail, const Bitmap* base) {
    const Control* c = Find(id);
    if (!c || !c->store) return;
    window_->SetDetail(IndexOf(*c), std::move(detail), base);
    window_->Update(IndexOf(*c));
}

void Dialog::SetCursor(Cursor cursor) {
    cursor_ = cursor;
    if (window_) window_->SetCursor(cursor);
}

// The icon a window sets is the program's icon: every window shows it,
// those open now and those opened later.
void Dialog::SetIcon(std::shared_ptr<const Bitmap> icon) {
    if (!icon) return;
    auto& icons = ProgramIcons();
    const bool known = std::any_of(icons.begin(), icons.end(), [&](const auto& have) {
        return have->width() == icon->width() && have->height() == icon->height();
    });
    if (!known) icons.push_back(std::move(icon));
    for (Dialog* d : openWindows)
        if (d->window_) d->window_->SetIcons(icons);
}

void Dialog::FocusControl(int id) {
    if (const Control* c = Find(id)) window_->Focus(IndexOf(*c));
}

// --- Progress -------------------------------------------------------------------

void Dialog::SetProgressRange(int id, int low, int high) {
    if (const Control* c = Find(id); c && c->progress) window_->SetRange(IndexOf(*c), low, high, false);
}

void Dialog::SetProgressPos(int id, int position) {
    Control* c = Find(id);
    if (!c || !c->progress) return;
    const bool starting = BeginBusy();
    if (c->progressPos == position && !starting) return;
    c->progressPos = position;
    c->progressShown = false;
    // Repaint at once, without processing input, but no faster than the
    // screen can show it. In between, the position is kept and shown with
    // the next paced repaint or when the handler returns. Drawing areas are
    // repainted with it, so a long draw shows its advance. The first
    // position of a draw goes on the bar at once, with the busy cursor; the
    // areas have nothing new yet, and the pace counts from there, so a
    // short draw repaints them only when its handler returns.
    const auto now = paceClock();
    if (starting) {
        ShowProgress();
        window_->RepaintNow(IndexOf(*c));
        lastImmediateRepaint_ = now;
    } else if (now - lastImmediateRepaint_ >= kRepaintPace) {
        RepaintNow();
        lastImmediateRepaint_ = now;
    }
}

int Dialog::GetProgressPos(int id) const {
    const Control* c = Find(id);
    return c && c->progress ? c->progressPos : 0;
}

Progress& Dialog::ProgressBar(int id) {
    static NoProgress none;
    Control* c = Find(id);
    if (!c || !c->progress) return none;
    return *c->progress;
}

void Dialog::ShowProgress() {
    for (Control& c : controls_) {
        if (c.progressShown) continue;
        c.progressShown = true;
        window_->SetValue(IndexOf(c), c.progressPos);
    }
}

void Dialog::RepaintNow() {
    ShowProgress();
    for (const Control& c : controls_)
        if (c.store || c.progress) window_->RepaintNow(IndexOf(c));
}

// A handler that reports progress is drawing: the pointer shows it is busy
// until the handler returns (nothing takes input meanwhile). True when the
// busy cursor went up just now.
bool Dialog::BeginBusy() {
    if (busy_ || !window_) return false;
    busy_ = true;
    window_->SetBusy(true);
    return true;
}

void Dialog::EndBusy() {
    if (!busy_) return;
    busy_ = false;
    if (window_) window_->SetBusy(false);
}

// --- Long work --------------------------------------------------------------------

namespace {

// The one thread that runs long work, started on first use and kept: a
// draw must not pay for a thread's start each time. After a job it keeps
// looking for the next one for a moment, as draws often come back to back.
class WorkThread {
public:
    // Never destroyed: it ends with the process. Null where the system
    // will not start a thread (a thread limit, no memory for its stack):
    // work then runs on the window's own thread.
    static WorkThread* Shared() {
        static WorkThread* thread = [] {
            try {
                return new WorkThread;
            } catch (const std::exception&) {
                return static_cast<WorkThread*>(nullptr);
            }
        }();
        return thread;
    }

    // Hands job over; done() turns true once it has returned.
    void Start(const std::function<void()>* job) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_.store(false, std::memory_order_relaxed);
            job_.store(job, std::memory_order_release);
        }
        wake_.notify_one();
    }
    bool done() const { return done_.load(std::memory_order_acquire); }
    // Waits up to `most` for the job to end; true when it has.
    bool WaitDone(std::chrono::microseconds most) {
        std::unique_lock<std::mutex> lock(mutex_);
        return finished_.wait_for(lock, most, [&] { return done(); });
    }

private:
    WorkThread() : thread_([this] { Loop(); }) {}

    void Loop() {
        for (;;) {
            const std::function<void()>* job = nullptr;
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(1);
            while ((job = job_.load(std::memory_order_acquire)) == nullptr &&
                   std::chrono::steady_clock::now() < giveUp) {
                std::this_thread::yield();
            }
            if (job == nullptr) {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [&] { return (job = job_.load(std::memory_order_acquire)) != nullptr; });
            }
            job_.store(nullptr, std::memory_order_relaxed);
            (*job)();
            {
                std::lock_guard<std::mutex> lock(mutex_);
                done_.store(true, std::memory_order_release);
            }
            finished_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_, finished_;
    std::atomic<const std::function<void()>*> job_{nullptr};
    std::atomic<bool> done_{true};
    std::thread thread_;
};

// How often a window whose work runs looks for paints and a stop.
constexpr std::chrono::milliseconds kPumpEvery{10};
// How long the window spins for the work's end before it sleeps: most
// draws end within it, and a sleeping thread takes long to wake.
constexpr std::chrono::microseconds kSpinForShortWork{2000};

}  // namespace

WorkEnd Dialog::RunStoppable(int progressId, const std::function<void(StopToken&)>& work) {
    return RunStoppable(progressId, work, StopOptions{});
}

WorkEnd Dialog::RunStoppable(int progressId, const std::function<void(StopToken&)>& work,
                             const StopOptions& options) {
    StopToken token;
    WorkThread* thread = window_ && !working_ ? WorkThread::Shared() : nullptr;
    if (!thread) {
        // Nothing to keep alive, work already running, or no thread to run
        // it on: on this thread.
        work(token);
        return token.StopRequested() ? WorkEnd::Stopped : WorkEnd::Finished;
    }
    // What the work throws (memory it could not have, say) comes out here,
    // on the window's thread, once the work has ended.
    std::exception_ptr thrown;
    const std::function<void()> job = [&] {
        try {
            work(token);
        } catch (...) {
            thrown = std::current_exception();
        }
    };
    working_ = this;
    stopping_ = &token;
    int shown = -1;
    // The bar's first position goes on at once, as a handler's first SetPos
    // does; after it, the bar takes the furthest position the work has
    // reached. The ones passed since the last look would only be kept until
    // the next paced repaint, which shows the furthest anyway: stepping
    // through them put hundreds of calls after a short draw's end.
    auto follow = [&] {
        const int now = token.progress_.value.load(std::memory_order_relaxed);
        if (now > shown && shown < 0) SetProgressPos(progressId, shown = 0);
        if (now > shown) SetProgressPos(progressId, shown = now);
        if (options.tick) options.tick();
    };
    int live = -1;
    if (options.cancelButton)
        if (const Control* c = Find(IDCANCEL); c && c->tmpl.kind == ControlKind::PushButton) live = IndexOf(*c);
    thread->Start(&job);
    const auto started = std::chrono::steady_clock::now();
    auto elapsed = [&] { return std::chrono::steady_clock::now() - started; };
    while (!thread->done() && elapsed() < kSpinForShortWork) {
        follow();
        std::this_thread::yield();
    }
    while (!thread->done()) {
        thread->WaitDone(kPumpEvery);
        follow();
        if (elapsed() >= kStoppableAfter && window_) window_->PumpWhileBusy(live);
    }
    follow();
    stopping_ = nullptr;
    working_ = nullptr;
    if (thrown) std::rethrow_exception(thrown);
    return token.StopRequested() ? WorkEnd::Stopped : WorkEnd::Finished;
}

// --- Painting -------------------------------------------------------------------

void Dialog::Invalidate() {
    // A paint asked for while one runs (a message box in OnPaint lets the
    // toolkit paint) would clear the stores under the running one.
    if (!window_ || painting_) return;
    painting_ = true;
    for (Control& c : controls_)
        if (c.store) c.store->Fill(kAreaBackground);
    DispatchPaint();
    painting_ = false;
    if (!window_) return;
    for (const Control& c : controls_)
        if (c.store) window_->Update(IndexOf(c));
}

void Dialog::RefreshAreas() {
    EndBusy();
    if (!window_) return;
    ShowProgress();
    for (const Control& c : controls_)
        if (c.store) window_->Update(IndexOf(c));
}

}  // namespace platform
