// The Qt half of the dialog layer: builds a QDialog from a template, turns
// toolkit events into the window's handlers, and shows drawing areas from
// their screen stores.
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDialog>
#include <QEventLoop>
#include <QGuiApplication>
#include <QGroupBox>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QWindow>
#include <QWindowStateChangeEvent>
#include <QtGui/qguiapplication_platform.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>

#ifdef QUORBIN_HAVE_XCB
#include <xcb/xcb.h>
#endif

#include "platform/dialog.h"
#include "platform/qt/QtAccess.h"

namespace platform {

namespace {

// The clock that paces repaints while a handler draws. A coarse one (a few
// milliseconds) is plenty against 15 ms, and reading it costs a fraction of
// the precise one, which the hundred positions of a short draw would feel.
std::chrono::nanoseconds PaceClock() {
#if defined(CLOCK_MONOTONIC_COARSE)
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
#else
    return std::chrono::steady_clock::now().time_since_epoch();
#endif
}

QImage wrapStore(const Bitmap& store) {
    // The store is BGRX with X = 0xFF, which is exactly Qt's RGB32 layout.
    return QImage(reinterpret_cast<const uchar*>(store.data()), store.width(), store.height(),
                  store.bytesPerRow(), QImage::Format_RGB32);
}

QPixmap toPixmap(const Bitmap& bitmap) { return QPixmap::fromImage(wrapStore(bitmap).copy()); }

// A transparent picture leaves out its background: the colour of its
// top-left pixel.
QPixmap toTransparentPixmap(const Bitmap& bitmap) {
    QImage image = wrapStore(bitmap).convertToFormat(QImage::Format_ARGB32);
    if (image.isNull()) return {};
    const QRgb background = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (line[x] == background) line[x] = qRgba(0, 0, 0, 0);
    }
    return QPixmap::fromImage(image);
}

QFont templateFont() {
    // The geometry never depends on the font: any sans font at a size that
    // fits the 8-point template boxes.
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    return font;
}

unsigned buttonFlags(Qt::MouseButtons buttons) {
    return (buttons & Qt::LeftButton) ? MK_LBUTTON : 0u;
}

// What every template asks for: a caption, a system menu and a close box,
// and no minimise or maximise buttons. A window with an owner is a dialog,
// which the window manager keeps above that owner.
Qt::WindowFlags templateWindowFlags(bool owned) {
    return Qt::WindowFlags(owned ? Qt::Dialog : Qt::Window) | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
}

// A template that is not an application window stays out of the task bar.
// Qt has no call for this hint; it must be on the window before it is
// mapped, where the toolkit merges it with its own states.
void keepOutOfTaskBar([[maybe_unused]] QWidget* window) {
#ifdef QUORBIN_HAVE_XCB
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection()) return;  // not on X11: offscreen tests, Wayland
    xcb_connection_t* c = x11->connection();
    auto intern = [c](const char* name) -> xcb_atom_t {
        const auto cookie = xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr);
        const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(reply);
        return atom;
    };
    const xcb_atom_t state = intern("_NET_WM_STATE");
    const xcb_atom_t skip = intern("_NET_WM_STATE_SKIP_TASKBAR");
    if (state == XCB_ATOM_NONE || skip == XCB_ATOM_NONE) return;
    xcb_change_property(c, XCB_PROP_MODE_APPEND, static_cast<xcb_window_t>(window->winId()), state,
                        XCB_ATOM_ATOM, 32, 1, &skip);
    xcb_flush(c);
#endif
}

// A control the program draws on: shows its screen store inside a 1-pixel
// border and otherwise passes events as a Win32 edit would.
class AreaWidget final : public QWidget {
public:
    AreaWidget(QWidget* parent, Bitmap& store, bool border)
        : QWidget(parent), store_(store), border_(border) {
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const int inset = border_ ? 1 : 0;
        if (border_) {
            painter.setPen(palette().color(QPalette::Dark));
            painter.drawRect(0, 0, width() - 1, height() - 1);
        }
        painter.drawImage(inset, inset, wrapStore(store_));
    }
    // An enabled area keeps the mouse, as an enabled edit does.
    void mousePressEvent(QMouseEvent* e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent* e) override { e->accept(); }
    void mouseMoveEvent(QMouseEvent* e) override { e->accept(); }

private:
    Bitmap& store_;
    bool border_;
};

// An automatic check box toggles on a click anywhere in its rectangle, not
// only on the box and its text (a short text such as "+/-" leaves most of
// the rectangle dead otherwise).
class CheckBox final : public QCheckBox {
public:
    using QCheckBox::QCheckBox;

protected:
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

// A progress bar without text, as the system's own is. The toolkit's bar
// makes its text anew at every value, hidden or not, in the system's
// locale: a good part of what the last position of a short draw costs.
class ProgressBar final : public QProgressBar {
public:
    using QProgressBar::QProgressBar;
    QString text() const override { return {}; }
};

// A flat push button: a plain frame, in the theme's own colours so that
// the text stays legible on dark desktops too. A style sheet takes the
// palette's colours once, when it is applied, and fixes the button's own
// palette; so a new theme is heard of from the window and applied again.
class FlatButton final : public QPushButton {
public:
    FlatButton(const QString& text, QWidget* window) : QPushButton(text, window) {
        restyle();
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (watched == parent() && e->type() == QEvent::PaletteChange) restyle();
        return QPushButton::eventFilter(watched, e);
    }

private:
    void restyle() {
        setStyleSheet(QString());  // back to the palette, then its colours again
        setStyleSheet(QStringLiteral(
            "QPushButton { border: 1px solid palette(dark); background: palette(button);"
            " color: palette(button-text); }"
            "QPushButton:pressed { background: palette(mid); }"));
    }
};

// A disabled edit is the program's readout: it stays disabled (so the
// mouse reaches the window), but reads as plain text on the window, not as
// greyed-out input, in the theme's colours, also after the theme changes.
class Readout final : public QLineEdit {
public:
    Readout(const QString& text, QWidget* parent) : QLineEdit(text, parent) {
        setReadOnly(true);
        setMouseTracking(true);
        followTheme();
    }

protected:
    // A new theme reaches the readout as a palette change.
    void changeEvent(QEvent* e) override {
        QLineEdit::changeEvent(e);
        if (e->type() == QEvent::PaletteChange && !following_) followTheme();
    }

private:
    void followTheme() {
        following_ = true;
        QPalette p = QApplication::palette(this);
        p.setColor(QPalette::Disabled, QPalette::Text, p.color(QPalette::Active, QPalette::WindowText));
        p.setColor(QPalette::Disabled, QPalette::Base, p.color(QPalette::Active, QPalette::Window));
        setPalette(p);
        following_ = false;
    }

    bool following_ = false;
};

class BarProgress final : public Progress {
public:
    BarProgress(Dialog& dialog, int id) : dialog_(dialog), id_(id) {}
    void SetPos(int position) override { dialog_.SetProgressPos(id_, position); }

private:
    Dialog& dialog_;
    int id_;
};

}  // namespace

class DialogWindow;

struct Dialog::Impl {
    struct Control {
        ControlTemplate tmpl;
        QWidget* widget = nullptr;
        std::unique_ptr<Bitmap> store;  // drawing areas only
        std::unique_ptr<DC> dc;
        std::unique_ptr<BarProgress> progress;
        int progressPos = 0;         // the bar's position as the program set it
        bool progressShown = true;   // the widget shows progressPos
    };

    explicit Impl(Dialog& o) : owner(o) {}

    Control* find(int id) {
        auto it = byId.find(id);
        return it == byId.end() ? nullptr : it->second;
    }
    const Control* find(int id) const {
        auto it = byId.find(id);
        return it == byId.end() ? nullptr : it->second;
    }

    void build(Dialog* ownedBy);
    void destroy();
    void paint();
    void repaintNow();
    void showProgress();
    bool beginBusy();
    void endBusy();

    Dialog& owner;
    DialogWindow* window = nullptr;
    QEventLoop* modalLoop = nullptr;  // set while DoModal runs
    std::vector<std::unique_ptr<Control>> controls;
    std::map<int, Control*> byId;
    QIcon icon;
    std::chrono::nanoseconds lastImmediateRepaint{};  // on PaceClock
    bool busy = false;  // the busy cursor is up until the handler returns
};

// The toolkit window: routes keys, the close box and mouse events to the
// owning Dialog.
class DialogWindow final : public QDialog {
public:
    DialogWindow(Dialog& owner, bool owned) : QDialog(nullptr, templateWindowFlags(owned)), owner_(owner) {
        setMouseTracking(true);
        setAttribute(Qt::WA_DeleteOnClose, false);
    }

    // Watches the native window for exposures: once created, see build().
    void watchExposures() {
        if (QWindow* handle = windowHandle()) handle->installEventFilter(this);
    }

    bool painted = false;

protected:
    void keyPressEvent(QKeyEvent* e) override {
        switch (e->key()) {
            case Qt::Key_Escape:
                owner_.dispatchCommand(IDCANCEL);
                return;
            case Qt::Key_Return:
            case Qt::Key_Enter:
                owner_.dispatchEnter(focusedControlId());
                return;
            default:
                QDialog::keyPressEvent(e);
        }
    }
    void closeEvent(QCloseEvent* e) override {
        // The close box is command 2; the window itself decides whether it ends.
        e->ignore();
        owner_.dispatchCommand(IDCANCEL);
    }
    void reject() override { owner_.dispatchCommand(IDCANCEL); }

    void mouseMoveEvent(QMouseEvent* e) override { forward(Dialog::kMouseMove, e); }
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton) forward(Dialog::kLButtonDown, e);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton) forward(Dialog::kLButtonUp, e);
    }

    void showEvent(QShowEvent* e) override {
        QDialog::showEvent(e);
        if (!e->spontaneous()) owner_.invalidate();
    }
    // An uncovered part of the window is a request to paint, as on the
    // platform the program was written for: the toolkit would show its own
    // copy of the window instead, rubber bands and inversions included.
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::Expose && watched == windowHandle() && windowHandle()->isExposed() &&
            isVisible())
            owner_.invalidate();
        return QDialog::eventFilter(watched, e);
    }

    void changeEvent(QEvent* e) override {
        QDialog::changeEvent(e);
        if (e->type() == QEvent::WindowStateChange) {
            auto* change = static_cast<QWindowStateChangeEvent*>(e);
            if ((change->oldState() & Qt::WindowMinimized) && !(windowState() & Qt::WindowMinimized))
                owner_.invalidate();
        }
    }

private:
    int focusedControlId() const {
        const QWidget* focused = focusWidget();
        for (const auto& c : owner_.impl()->controls)
            if (c->widget == focused) return c->tmpl.id;
        return IDC_STATIC;
    }

    void forward(int kind, QMouseEvent* e) {
        const QPoint p = e->position().toPoint();
        owner_.dispatchMouse(kind, buttonFlags(e->buttons()), POINT{p.x(), p.y()});
        e->accept();
    }

    Dialog& owner_;
};

void Dialog::Impl::build(Dialog* ownedBy) {
    const DialogTemplate& t = owner.template_;
    window = new DialogWindow(owner, ownedBy != nullptr);
    window->setFont(templateFont());
    window->setWindowTitle(QString::fromStdString(t.caption));
    const POINT size = DialogClientSizePx(t);
    window->setFixedSize(size.x, size.y);
    if (!icon.isNull()) window->setWindowIcon(icon);

    for (const ControlTemplate& ct : t.controls) {
        auto control = std::make_unique<Control>();
        control->tmpl = ct;
        const RECT r = ControlRectPx(ct);
        const QString text = QString::fromStdString(ct.text);
        QWidget* w = nullptr;
        switch (ct.kind) {
            case ControlKind::PushButton: {
                auto* b = (ct.styles & style::Flat) ? new FlatButton(text, window)
                                                    : new QPushButton(text, window);
                // Enter is routed by the window as command 1, never by the button.
                b->setAutoDefault(false);
                b->setDefault(false);
                const int id = ct.id;
                QObject::connect(b, &QPushButton::clicked, window,
                                 [this, id] { owner.dispatchCommand(id); });
                w = b;
                break;
            }
            case ControlKind::Edit: {
                if (ct.styles & style::DrawingArea) {
                    const RECT client = ControlClientRectPx(ct);
                    control->store = std::make_unique<Bitmap>(client.right - client.left,
                                                              client.bottom - client.top);
                    control->store->fill(kAreaBackground);
                    control->dc = std::make_unique<DC>(*control->store);
                    auto* area = new AreaWidget(window, *control->store,
                                                (ct.styles & style::Border) != 0);
                    // A disabled area lets every move reach the window; an
                    // enabled one keeps them.
                    area->setMouseTracking((ct.styles & style::Disabled) != 0);
                    w = area;
                } else {
                    auto* e = (ct.styles & style::Disabled) ? new Readout(text, window)
                                                            : new QLineEdit(text, window);
                    if (!(ct.styles & style::Disabled)) e->setReadOnly((ct.styles & style::ReadOnly) != 0);
                    e->setFrame((ct.styles & style::Border) != 0);
                    w = e;
                }
                break;
            }
            case ControlKind::CheckBox:
                w = new CheckBox(text, window);
                break;
            case ControlKind::GroupBox:
                w = new QGroupBox(text, window);
                break;
            case ControlKind::Label: {
                auto* l = new QLabel(text, window);
                l->setAlignment((ct.styles & style::Centered) ? Qt::AlignHCenter | Qt::AlignTop
                                                              : Qt::AlignLeft | Qt::AlignTop);
                l->setWordWrap(true);
                w = l;
                break;
            }
            case ControlKind::Picture: {
                auto* l = new QLabel(window);
                if (ct.image)
                    l->setPixmap((ct.styles & style::Transparent) ? toTransparentPixmap(*ct.image)
                                                                  : toPixmap(*ct.image));
                l->setAlignment((ct.styles & style::Centered) ? Qt::AlignCenter
                                                              : Qt::AlignLeft | Qt::AlignTop);
                w = l;
                break;
            }
            case ControlKind::Trackbar: {
                auto* s = new QSlider(Qt::Horizontal, window);
                s->setTickPosition((ct.styles & style::NoTicks) ? QSlider::NoTicks
                                                                : QSlider::TicksBelow);
                s->setRange(0, 100);
                w = s;
                break;
            }
            case ControlKind::ProgressBar: {
                auto* p = new ProgressBar(window);
                p->setRange(0, 100);
                p->setValue(0);
                p->setTextVisible(false);
                control->progress = std::make_unique<BarProgress>(owner, ct.id);
                w = p;
                break;
            }
        }
        // Static controls are transparent to the mouse, so moves over them
        // reach the window as on the platform the program was written for.
        // Every other enabled control keeps the mouse: the toolkit would
        // pass moves on from a control that does not track them (a check
        // box, say). A disabled one passes everything to the window.
        const bool isStatic = ct.kind == ControlKind::GroupBox || ct.kind == ControlKind::Label ||
                              ct.kind == ControlKind::Picture;
        if (isStatic)
            w->setAttribute(Qt::WA_TransparentForMouseEvents);
        else if (!(ct.styles & style::Disabled))
            w->setAttribute(Qt::WA_NoMousePropagation);
        if (ct.styles & style::Disabled) w->setEnabled(false);
        w->setGeometry(r.left, r.top, r.right - r.left, r.bottom - r.top);
        control->widget = w;
        if (ct.id != IDC_STATIC) byId[ct.id] = control.get();
        controls.push_back(std::move(control));
    }
    // Group boxes go to the back so the controls inside them stay clickable.
    for (auto& c : controls)
        if (c->tmpl.kind == ControlKind::GroupBox) c->widget->lower();

    // The window-manager hints go on the native window before it is mapped:
    // an owned window is transient for its owner (kept above it, and modal
    // to it when run modally), and a template that is not an application
    // window stays out of the task bar.
    window->createWinId();
    if (ownedBy && ownedBy->impl_->window)
        if (QWindow* ownerHandle = ownedBy->impl_->window->windowHandle())
            window->windowHandle()->setTransientParent(ownerHandle);
    if (!t.appWindow) keepOutOfTaskBar(window);
    window->watchExposures();
}

void Dialog::Impl::destroy() {
    endBusy();
    byId.clear();
    controls.clear();
    delete window;
    window = nullptr;
}

void Dialog::Impl::paint() {
    if (!window) return;
    for (auto& c : controls)
        if (c->store) c->store->fill(kAreaBackground);
    owner.dispatchPaint();
    if (!window) return;
    for (auto& c : controls)
        if (c->store) c->widget->update();
}

// Brings every progress bar up to the position last set. The toolkit's bar
// would repaint itself at once; the callers repaint it anyway, then or with
// the next paint, so it only schedules that.
void Dialog::Impl::showProgress() {
    for (auto& c : controls) {
        if (c->progressShown) continue;
        c->progressShown = true;
        if (auto* p = qobject_cast<QProgressBar*>(c->widget)) {
            p->setUpdatesEnabled(false);
            p->setValue(c->progressPos);
            p->setUpdatesEnabled(true);
        }
    }
}

// A handler that reports progress is drawing: the pointer shows it is busy
// until the handler returns (nothing takes input meanwhile). True when the
// busy cursor went up just now.
bool Dialog::Impl::beginBusy() {
    if (busy) return false;
    busy = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    return true;
}

void Dialog::Impl::endBusy() {
    if (!busy) return;
    busy = false;
    QApplication::restoreOverrideCursor();
}

void Dialog::Impl::repaintNow() {
    showProgress();
    for (auto& c : controls)
        if (c->store || c->tmpl.kind == ControlKind::ProgressBar) c->widget->repaint();
    lastImmediateRepaint = PaceClock();
}

// --- Dialog -------------------------------------------------------------------

Dialog::Dialog(DialogTemplate tmpl) : template_(std::move(tmpl)), impl_(std::make_unique<Impl>(*this)) {}

Dialog::~Dialog() { impl_->destroy(); }

namespace {

// Modal runs under way, innermost last.
std::vector<Dialog*> modalRuns;

// The window a new window or message belongs to: the one whose handler
// opens it, else the innermost modal run.
Dialog* currentOwner() {
    if (Dialog* d = Dialog::handlerRunning(); d && qt::windowOf(*d)) return d;
    for (auto it = modalRuns.rbegin(); it != modalRuns.rend(); ++it)
        if (qt::windowOf(**it)) return *it;
    return nullptr;
}

}  // namespace

void Dialog::Open() {
    if (impl_->modalLoop) return;  // a modal run of this window is under way
    impl_->destroy();
    result_ = 0;
    cursor_ = Cursor::Arrow;
    impl_->build(nullptr);
    dispatchInit();
    if (impl_->window && result_ == 0) impl_->window->show();
}

int Dialog::DoModal() {
    // Running a window that is already running would tear it down under
    // its own loop; the platform refuses, as a failed run.
    if (impl_->modalLoop) return -1;
    Dialog* ownedBy = currentOwner();
    if (ownedBy == this) ownedBy = nullptr;
    impl_->destroy();
    result_ = 0;
    cursor_ = Cursor::Arrow;
    impl_->build(ownedBy);
    dispatchInit();
    if (impl_->window && result_ == 0) {
        // Modal to its owner and the owner's owners, set before the window
        // shows: a modality set on a visible window has no effect. A window
        // without an owner has nothing to block.
        impl_->window->setWindowModality(ownedBy ? Qt::WindowModal : Qt::NonModal);
        QEventLoop loop;
        impl_->modalLoop = &loop;
        modalRuns.push_back(this);
        impl_->window->show();
        if (result_ == 0) loop.exec(QEventLoop::DialogExec);
        modalRuns.erase(std::find(modalRuns.begin(), modalRuns.end(), this));
        impl_->modalLoop = nullptr;
    }
    impl_->destroy();
    // Input and focus go back to the owner.
    if (ownedBy && ownedBy->impl_->window) ownedBy->impl_->window->activateWindow();
    return result_;
}

void Dialog::Close() { impl_->destroy(); }

bool Dialog::isOpen() const { return impl_->window && impl_->window->isVisible(); }

void Dialog::EndDialog(int result) {
    result_ = result;
    if (impl_->window) impl_->window->done(result);
    if (impl_->modalLoop) impl_->modalLoop->exit(result);
}

void Dialog::invalidate() { impl_->paint(); }

void Dialog::refreshAreas() {
    impl_->endBusy();
    impl_->showProgress();
    for (auto& c : impl_->controls)
        if (c->store) c->widget->update();
}

void Dialog::SetWindowText(const std::string& text) {
    if (impl_->window) impl_->window->setWindowTitle(QString::fromStdString(text));
}

std::string Dialog::GetWindowText() const {
    return impl_->window ? impl_->window->windowTitle().toStdString() : template_.caption;
}

void Dialog::SetDlgItemText(int id, const std::string& text) {
    Impl::Control* c = impl_->find(id);
    if (!c) return;
    const QString q = QString::fromStdString(text);
    if (auto* e = qobject_cast<QLineEdit*>(c->widget)) {
        if (e->text() == q) return;  // writing fields back mostly finds them unchanged
        e->setText(q);
        e->setCursorPosition(0);
    } else if (auto* b = qobject_cast<QAbstractButton*>(c->widget)) {
        b->setText(q);
    } else if (auto* l = qobject_cast<QLabel*>(c->widget)) {
        l->setText(q);
    } else if (auto* g = qobject_cast<QGroupBox*>(c->widget)) {
        g->setTitle(q);
    }
}

std::string Dialog::GetDlgItemText(int id) const {
    const Impl::Control* c = impl_->find(id);
    if (!c) return {};
    if (auto* e = qobject_cast<QLineEdit*>(c->widget)) return e->text().toStdString();
    if (auto* b = qobject_cast<QAbstractButton*>(c->widget)) return b->text().toStdString();
    if (auto* l = qobject_cast<QLabel*>(c->widget)) return l->text().toStdString();
    if (auto* g = qobject_cast<QGroupBox*>(c->widget)) return g->title().toStdString();
    return {};
}

void Dialog::CheckDlgButton(int id, int checked) {
    if (Impl::Control* c = impl_->find(id))
        if (auto* b = qobject_cast<QCheckBox*>(c->widget)) b->setChecked(checked != 0);
}

int Dialog::IsDlgButtonChecked(int id) const {
    if (const Impl::Control* c = impl_->find(id))
        if (auto* b = qobject_cast<QCheckBox*>(c->widget)) return b->isChecked() ? 1 : 0;
    return 0;
}

void Dialog::SetTrackRange(int id, int minimum, int maximum, bool redraw) {
    if (Impl::Control* c = impl_->find(id))
        if (auto* s = qobject_cast<QSlider*>(c->widget)) {
            s->setRange(minimum, maximum);
            if (redraw) s->update();
        }
}

void Dialog::SetTrackPos(int id, int position) {
    if (Impl::Control* c = impl_->find(id))
        if (auto* s = qobject_cast<QSlider*>(c->widget)) s->setValue(position);
}

int Dialog::GetTrackPos(int id) const {
    if (const Impl::Control* c = impl_->find(id))
        if (auto* s = qobject_cast<QSlider*>(c->widget)) return s->value();
    return 0;
}

void Dialog::SetProgressRange(int id, int low, int high) {
    if (Impl::Control* c = impl_->find(id))
        if (auto* p = qobject_cast<QProgressBar*>(c->widget)) p->setRange(low, high);
}

void Dialog::SetProgressPos(int id, int position) {
    Impl::Control* c = impl_->find(id);
    if (!c || !c->progress) return;
    const bool starting = impl_->beginBusy();
    if (c->progressPos == position && !starting) return;
    c->progressPos = position;
    c->progressShown = false;
    // Repaint at once, without processing input, but no faster than the
    // screen can show it: a draw may move the bar a hundred thousand times,
    // and the toolkit's bar would repaint itself on each. In between, the
    // position is kept and shown with the next paced repaint or when the
    // handler returns. Drawing areas are repainted with it, so a long draw
    // shows its advance. The first position of a draw goes on the bar at
    // once, with the busy cursor; the areas have nothing new yet, and the
    // pace counts from there, so a short draw repaints them only when its
    // handler returns.
    const auto now = PaceClock();
    if (starting) {
        impl_->showProgress();
        c->widget->repaint();
        impl_->lastImmediateRepaint = now;
    } else if (now - impl_->lastImmediateRepaint >= std::chrono::milliseconds(15)) {
        impl_->repaintNow();
    }
}

int Dialog::GetProgressPos(int id) const {
    const Impl::Control* c = impl_->find(id);
    return c && c->progress ? c->progressPos : 0;
}

Progress& Dialog::progressBar(int id) {
    static NoProgress none;
    Impl::Control* c = impl_->find(id);
    if (!c || !c->progress) return none;
    return *c->progress;
}

DC* Dialog::GetAreaDC(int id) {
    Impl::Control* c = impl_->find(id);
    return c ? c->dc.get() : nullptr;
}

void Dialog::SetCursor(Cursor cursor) {
    cursor_ = cursor;
    if (impl_->window)
        impl_->window->setCursor(cursor == Cursor::Cross ? Qt::CrossCursor : Qt::ArrowCursor);
}

// The icon a window sets is the program's icon: every window without one of
// its own (the fractal windows, message boxes, the save dialog) shows it too.
void Dialog::SetIcon(std::shared_ptr<const Bitmap> icon) {
    if (!icon) return;
    // Each opening sets its icons again; one picture per size is enough.
    if (!impl_->icon.availableSizes().contains(QSize(icon->width(), icon->height())))
        impl_->icon.addPixmap(toPixmap(*icon));
    if (impl_->window) impl_->window->setWindowIcon(impl_->icon);
    QApplication::setWindowIcon(impl_->icon);
}

void Dialog::focusControl(int id) {
    if (Impl::Control* c = impl_->find(id)) c->widget->setFocus();
}

// --- Access for tests and the toolkit glue --------------------------------------

namespace qt {

QWidget* windowOf(const Dialog& dialog) { return dialog.impl()->window; }

QWidget* promptOwner() {
    Dialog* d = currentOwner();
    return d ? d->impl()->window : nullptr;
}

QWidget* controlOf(const Dialog& dialog, int id) {
    auto* c = dialog.impl()->find(id);
    return c ? c->widget : nullptr;
}

Bitmap* storeOf(const Dialog& dialog, int id) {
    auto* c = dialog.impl()->find(id);
    return c ? c->store.get() : nullptr;
}

}  // namespace qt

}  // namespace platform
