// The Qt backend of the dialog layer: builds a QDialog from a template,
// turns toolkit events into the window's handlers, and shows drawing areas
// from their screen stores. What a window does is the core's
// (dialog_core.cpp); this file only makes Qt carry it out.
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
#include <QMenu>
#include <QShortcut>
#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QSlider>
#include <QTimer>
#include <QWindow>
#include <QWindowStateChangeEvent>
#include <QtGui/qguiapplication_platform.h>

#include <cstdlib>
#include <cstring>

#ifdef QUORBIN_HAVE_XCB
#include <xcb/xcb.h>
#endif

#include "platform/dialog.h"
#include "platform/dialog_backend.h"
#include "platform/qt/QtAccess.h"

namespace platform {

namespace {

QImage WrapStore(const Bitmap& store) {
    // The store is BGRX with X = 0xFF, which is exactly Qt's RGB32 layout.
    return QImage(reinterpret_cast<const uchar*>(store.data()), store.width(), store.height(),
                  store.BytesPerRow(), QImage::Format_RGB32);
}

QPixmap ToPixmap(const Bitmap& bitmap) { return QPixmap::fromImage(WrapStore(bitmap).copy()); }

// A transparent picture leaves out its background: the colour of its
// top-left pixel.
QPixmap ToTransparentPixmap(const Bitmap& bitmap) {
    QImage image = WrapStore(bitmap).convertToFormat(QImage::Format_ARGB32);
    if (image.isNull()) return {};
    const QRgb background = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (line[x] == background) line[x] = qRgba(0, 0, 0, 0);
    }
    return QPixmap::fromImage(image);
}

QFont TemplateFont() {
    // The geometry never depends on the font: any sans font at a size that
    // fits the 8-point template boxes.
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    return font;
}

unsigned ButtonFlags(Qt::MouseButtons buttons) {
    return (buttons & Qt::LeftButton) ? MK_LBUTTON : 0u;
}

// What every template asks for: a caption, a system menu and a close box,
// and no minimise or maximise buttons. A window with an owner is a dialog,
// which the window manager keeps above that owner.
Qt::WindowFlags TemplateWindowFlags(bool owned) {
    return Qt::WindowFlags(owned ? Qt::Dialog : Qt::Window) | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
}

// A template that is not an application window stays out of the task bar.
// Qt has no call for this hint; it must be on the window before it is
// mapped, where the toolkit merges it with its own states.
void KeepOutOfTaskBar([[maybe_unused]] QWidget* window) {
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

    void SetDetail(std::shared_ptr<const Bitmap> detail, const Bitmap* base) {
        detail_ = std::move(detail);
        base_ = base;
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const int inset = border_ ? 1 : 0;
        if (border_) {
            painter.setPen(palette().color(QPalette::Dark));
            painter.drawRect(0, 0, width() - 1, height() - 1);
        }
        painter.drawImage(inset, inset, WrapStore(store_));
        if (detail_ && base_ && devicePixelRatioF() > 1.0) PaintDetail(painter, inset);
    }
    // The sharp picture where the store shows the picture, then the store's
    // own pixels where the program drew over it.
    void PaintDetail(QPainter& painter, int inset) {
        const double ratio = devicePixelRatioF();
        const int w = std::min({static_cast<int>(detail_->width() / ratio), store_.width(), base_->width()});
        const int h = std::min({static_cast<int>(detail_->height() / ratio), store_.height(), base_->height()});
        if (w <= 0 || h <= 0) return;
        QImage sharp = WrapStore(*detail_);
        sharp.setDevicePixelRatio(static_cast<double>(detail_->width()) / w);
        painter.drawImage(QPointF(inset, inset), sharp);
        QImage over(w, h, QImage::Format_ARGB32);
        bool any = false;
        for (int y = 0; y < h; ++y) {
            const std::uint32_t* shown = store_.Row(y);
            const std::uint32_t* picture = base_->Row(y);
            auto* out = reinterpret_cast<QRgb*>(over.scanLine(y));
            for (int x = 0; x < w; ++x) {
                const bool drawnOver = (shown[x] & 0xFFFFFF) != (picture[x] & 0xFFFFFF);
                out[x] = drawnOver ? (shown[x] | 0xFF000000u) : 0u;
                any = any || drawnOver;
            }
        }
        if (any) painter.drawImage(QRect(inset, inset, w, h), over);
    }
    // An enabled area keeps the mouse, as an enabled edit does.
    void mousePressEvent(QMouseEvent* e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent* e) override { e->accept(); }
    void mouseMoveEvent(QMouseEvent* e) override { e->accept(); }

private:
    Bitmap& store_;
    bool border_;
    std::shared_ptr<const Bitmap> detail_;
    const Bitmap* base_ = nullptr;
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
        Restyle();
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (watched == parent() && e->type() == QEvent::PaletteChange) Restyle();
        return QPushButton::eventFilter(watched, e);
    }

private:
    void Restyle() {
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
        FollowTheme();
    }

protected:
    // A new theme reaches the readout as a palette change.
    void changeEvent(QEvent* e) override {
        QLineEdit::changeEvent(e);
        if (e->type() == QEvent::PaletteChange && !following_) FollowTheme();
    }

private:
    void FollowTheme() {
        following_ = true;
        QPalette p = QApplication::palette(this);
        p.setColor(QPalette::Disabled, QPalette::Text, p.color(QPalette::Active, QPalette::WindowText));
        p.setColor(QPalette::Disabled, QPalette::Base, p.color(QPalette::Active, QPalette::Window));
        setPalette(p);
        following_ = false;
    }

    bool following_ = false;
};

}  // namespace

class DialogWindow;

// One open window of a Dialog, in Qt.
class QtWindow final : public WindowBackend {
public:
    using WindowBackend::WindowBackend;
    ~QtWindow() override;

    bool Create(const DialogTemplate& tmpl, const std::vector<ControlSlot>& controls,
                WindowBackend* owner) override;
    void Show() override;
    bool IsVisible() const override;
    void RunModal() override;
    void End(int result) override;
    void Activate() override;
    void SetTitle(const std::string& text) override;
    std::string Title() const override;
    void SetText(int index, const std::string& text) override;
    std::string Text(int index) const override;
    void SetChecked(int index, bool checked) override;
    bool Checked(int index) const override;
    void SetRange(int index, int low, int high, bool redraw) override;
    void SetValue(int index, int value) override;
    int Value(int index) const override;
    void Update(int index) override { widgets_[static_cast<std::size_t>(index)]->update(); }
    void RepaintNow(int index) override { widgets_[static_cast<std::size_t>(index)]->repaint(); }
    void SetCursor(Cursor cursor) override;
    double DevicePixelRatio() const override;
    void SetDetail(int index, std::shared_ptr<const Bitmap> detail, const Bitmap* base) override {
        if (auto* area = dynamic_cast<AreaWidget*>(Widget(index))) area->SetDetail(std::move(detail), base);
    }
    void SetBusy(bool busy) override;
    void SetIcons(const std::vector<std::shared_ptr<const Bitmap>>& icons) override;
    void Focus(int index) override { widgets_[static_cast<std::size_t>(index)]->setFocus(); }
    void PumpWhileBusy(int liveIndex) override;
    int ShowMenu(const std::vector<MenuItem>& items, POINT at) override;
    void SetShortcuts(const std::vector<MenuItem>& items) override;

    void* NativeWindow() const override { return window(); }
    void* NativeControl(int index) const override { return Widget(index); }
    QWidget* window() const;
    QWidget* Widget(int index) const {
        return index >= 0 && index < static_cast<int>(widgets_.size()) ? widgets_[static_cast<std::size_t>(index)]
                                                                       : nullptr;
    }

    // The toolkit's events, from the window.
    void Command(int id) { SendCommand(id); }
    void Enter(int focusIndex) { SendEnter(focusIndex); }
    void Mouse(Dialog::MouseEvent kind, unsigned flags, POINT client) { SendMouse(kind, flags, client); }
    void Paint() { SendPaint(); }
    void Menu(const POINT* client) { SendMenu(client); }
    bool Shortcut(const KeyChord& chord) { return SendShortcut(chord); }
    int IndexOf(const QWidget* w) const;

private:
    QWidget* MakeControl(const ControlTemplate& ct, Bitmap* store);

    DialogWindow* window_ = nullptr;
    bool owned_ = false;
    std::vector<QWidget*> widgets_;   // in template order
    QEventLoop* modalLoop_ = nullptr;  // set while RunModal runs
    QIcon icon_;
};

KeyChord ChordOf(const QKeyEvent& e) {
    KeyChord chord;
    const int key = e.key();
    if (key >= Qt::Key_A && key <= Qt::Key_Z) chord.key = 'A' + (key - Qt::Key_A);
    else if (key >= Qt::Key_0 && key <= Qt::Key_9) chord.key = '0' + (key - Qt::Key_0);
    else if (key == Qt::Key_Left) chord.key = KeyChord::Left;
    else if (key == Qt::Key_Right) chord.key = KeyChord::Right;
    else if (key == Qt::Key_F10) chord.key = KeyChord::F10;
    chord.ctrl = (e.modifiers() & Qt::ControlModifier) != 0;
    chord.shift = (e.modifiers() & Qt::ShiftModifier) != 0;
    chord.alt = (e.modifiers() & Qt::AltModifier) != 0;
    return chord;
}

// The toolkit window: routes keys, the close box and mouse events to the
// window's handlers.
class DialogWindow final : public QDialog {
public:
    DialogWindow(QtWindow& owner, bool owned) : QDialog(nullptr, TemplateWindowFlags(owned)), owner_(owner) {
        setMouseTracking(true);
        setAttribute(Qt::WA_DeleteOnClose, false);
    }

    // Watches the native window for exposures: once created, see Create().
    void WatchExposures() {
        if (QWindow* handle = windowHandle()) handle->installEventFilter(this);
    }

protected:
    void keyPressEvent(QKeyEvent* e) override {
        switch (e->key()) {
            case Qt::Key_Escape:
                owner_.Command(IDCANCEL);
                return;
            case Qt::Key_Return:
            case Qt::Key_Enter:
                owner_.Enter(owner_.IndexOf(focusWidget()));
                return;
            default:
                // The commands' own keys are shortcuts (SetShortcuts); the
                // menu's are Shift+F10 (the Menu key comes as a context
                // menu event).
                if (e->key() == Qt::Key_F10 && owner_.Shortcut(ChordOf(*e))) return;
                QDialog::keyPressEvent(e);
        }
    }
    // A right click (on the window, or on a disabled control, which passes
    // it on) or the Menu key.
    void contextMenuEvent(QContextMenuEvent* e) override {
        if (e->reason() == QContextMenuEvent::Mouse) {
            const POINT at{e->pos().x(), e->pos().y()};
            owner_.Menu(&at);
        } else {
            owner_.Menu(nullptr);
        }
        e->accept();
    }
    void closeEvent(QCloseEvent* e) override {
        // The close box is command 2; the window itself decides whether it ends.
        e->ignore();
        owner_.Command(IDCANCEL);
    }
    void reject() override { owner_.Command(IDCANCEL); }

    void mouseMoveEvent(QMouseEvent* e) override { Forward(Dialog::MouseEvent::Move, e); }
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton) Forward(Dialog::MouseEvent::LButtonDown, e);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton) Forward(Dialog::MouseEvent::LButtonUp, e);
    }

    void showEvent(QShowEvent* e) override {
        QDialog::showEvent(e);
        if (!e->spontaneous()) owner_.Paint();
    }
    // An uncovered part of the window is a request to paint, as on the
    // platform the program was written for: the toolkit would show its own
    // copy of the window instead, rubber bands and inversions included.
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::Expose && watched == windowHandle() && windowHandle()->isExposed() &&
            isVisible())
            owner_.Paint();
        return QDialog::eventFilter(watched, e);
    }

    void changeEvent(QEvent* e) override {
        QDialog::changeEvent(e);
        if (e->type() == QEvent::WindowStateChange) {
            auto* change = static_cast<QWindowStateChangeEvent*>(e);
            if ((change->oldState() & Qt::WindowMinimized) && !(windowState() & Qt::WindowMinimized))
                owner_.Paint();
            // A window of fixed size that the compositor (or the title
            // bar) made maximised or full screen goes back at once.
            if (!FixedByTheToolkit() && (windowState() & kSizedByCompositor))
                QTimer::singleShot(0, this, [this] { setWindowState(windowState() & ~kSizedByCompositor); });
        }
    }
    void resizeEvent(QResizeEvent* e) override {
        QDialog::resizeEvent(e);
        // Dragged larger at an edge: back to the template's size.
        if (!FixedByTheToolkit() && !(windowState() & kSizedByCompositor) && size() != minimumSize())
            QTimer::singleShot(0, this, [this] {
                if (!(windowState() & kSizedByCompositor)) resize(minimumSize());
            });
    }

public:
    // On Wayland a window whose largest size is its smallest cannot take a
    // maximised or full-screen state that the compositor sends: the size it
    // answers with is a protocol error, and the compositor ends the
    // program. There the window only has a smallest size, and leaves those
    // states again as soon as it is put in them; elsewhere the toolkit
    // fixes the size.
    static bool FixedByTheToolkit() { return !QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }
    static constexpr Qt::WindowStates kSizedByCompositor = Qt::WindowMaximized | Qt::WindowFullScreen;

private:
    void Forward(Dialog::MouseEvent kind, QMouseEvent* e) {
        const QPoint p = e->position().toPoint();
        owner_.Mouse(kind, ButtonFlags(e->buttons()), POINT{p.x(), p.y()});
        e->accept();
    }

    QtWindow& owner_;
};

QtWindow::~QtWindow() {
    widgets_.clear();
    delete window_;
}

QWidget* QtWindow::window() const { return window_; }

int QtWindow::IndexOf(const QWidget* w) const {
    if (!w) return -1;
    for (std::size_t i = 0; i < widgets_.size(); ++i)
        if (widgets_[i] == w) return static_cast<int>(i);
    return -1;
}

QWidget* QtWindow::MakeControl(const ControlTemplate& ct, Bitmap* store) {
    const QString text = QString::fromStdString(ct.text);
    switch (ct.kind) {
        case ControlKind::PushButton: {
            auto* b = (ct.styles & style::kFlat) ? new FlatButton(text, window_) : new QPushButton(text, window_);
            // Enter is routed by the window as command 1, never by the button.
            b->setAutoDefault(false);
            b->setDefault(false);
            const int id = ct.id;
            QObject::connect(b, &QPushButton::clicked, window_, [this, id] { Command(id); });
            return b;
        }
        case ControlKind::Edit: {
            if (store) {
                auto* area = new AreaWidget(window_, *store, (ct.styles & style::kBorder) != 0);
                // A disabled area lets every move reach the window; an
                // enabled one keeps them.
                area->setMouseTracking((ct.styles & style::kDisabled) != 0);
                return area;
            }
            auto* e = (ct.styles & style::kDisabled) ? new Readout(text, window_) : new QLineEdit(text, window_);
            if (!(ct.styles & style::kDisabled)) e->setReadOnly((ct.styles & style::kReadOnly) != 0);
            e->setFrame((ct.styles & style::kBorder) != 0);
            return e;
        }
        case ControlKind::CheckBox:
            return new CheckBox(text, window_);
        case ControlKind::GroupBox:
            return new QGroupBox(text, window_);
        case ControlKind::Label: {
            auto* l = new QLabel(text, window_);
            l->setAlignment((ct.styles & style::kCentered) ? Qt::AlignHCenter | Qt::AlignTop
                                                          : Qt::AlignLeft | Qt::AlignTop);
            l->setWordWrap(true);
            return l;
        }
        case ControlKind::Picture: {
            auto* l = new QLabel(window_);
            if (ct.image)
                l->setPixmap((ct.styles & style::kTransparent) ? ToTransparentPixmap(*ct.image) : ToPixmap(*ct.image));
            l->setAlignment((ct.styles & style::kCentered) ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignTop);
            return l;
        }
        case ControlKind::Trackbar: {
            auto* s = new QSlider(Qt::Horizontal, window_);
            s->setTickPosition((ct.styles & style::kNoTicks) ? QSlider::NoTicks : QSlider::TicksBelow);
            s->setRange(0, 100);
            return s;
        }
        case ControlKind::ProgressBar: {
            auto* p = new ProgressBar(window_);
            p->setRange(0, 100);
            p->setValue(0);
            p->setTextVisible(false);
            return p;
        }
    }
    return new QWidget(window_);
}

bool QtWindow::Create(const DialogTemplate& t, const std::vector<ControlSlot>& controls, WindowBackend* owner) {
    auto* ownerWindow = static_cast<QtWindow*>(owner);
    owned_ = ownerWindow != nullptr;
    window_ = new DialogWindow(*this, owned_);
    window_->setFont(TemplateFont());
    window_->setWindowTitle(QString::fromStdString(t.caption));
    const POINT size = DialogClientSizePx(t);
    if (DialogWindow::FixedByTheToolkit()) {
        window_->setFixedSize(size.x, size.y);
    } else {
        window_->setMinimumSize(size.x, size.y);
        window_->resize(size.x, size.y);
    }
    if (!icon_.isNull()) window_->setWindowIcon(icon_);

    for (const ControlSlot& slot : controls) {
        const ControlTemplate& ct = *slot.tmpl;
        QWidget* w = MakeControl(ct, slot.store);
        // Static controls are transparent to the mouse, so moves over them
        // reach the window as on the platform the program was written for.
        // Every other enabled control keeps the mouse: the toolkit would
        // pass moves on from a control that does not track them (a check
        // box, say). A disabled one passes everything to the window.
        const bool isStatic = ct.kind == ControlKind::GroupBox || ct.kind == ControlKind::Label ||
                              ct.kind == ControlKind::Picture;
        if (isStatic)
            w->setAttribute(Qt::WA_TransparentForMouseEvents);
        else if (!(ct.styles & style::kDisabled))
            w->setAttribute(Qt::WA_NoMousePropagation);
        if (ct.styles & style::kDisabled) w->setEnabled(false);
        const RECT r = ControlRectPx(ct);
        w->setGeometry(r.left, r.top, r.right - r.left, r.bottom - r.top);
        widgets_.push_back(w);
    }
    // Group boxes go to the back so the controls inside them stay clickable.
    for (std::size_t i = 0; i < controls.size(); ++i)
        if (controls[i].tmpl->kind == ControlKind::GroupBox) widgets_[i]->lower();

    // The window-manager hints go on the native window before it is mapped:
    // an owned window is transient for its owner (kept above it, and modal
    // to it when run modally), and a template that is not an application
    // window stays out of the task bar.
    window_->createWinId();
    if (ownerWindow && ownerWindow->window_)
        if (QWindow* ownerHandle = ownerWindow->window_->windowHandle())
            window_->windowHandle()->setTransientParent(ownerHandle);
    if (!t.appWindow) KeepOutOfTaskBar(window_);
    window_->WatchExposures();
    RunInit();
    return true;
}

void QtWindow::Show() { window_->show(); }

double QtWindow::DevicePixelRatio() const { return window_ ? window_->devicePixelRatioF() : 1.0; }

bool QtWindow::IsVisible() const { return window_ && window_->isVisible(); }

void QtWindow::RunModal() {
    // Modal to its owner and the owner's owners, set before the window
    // shows: a modality set on a visible window has no effect. A window
    // without an owner has nothing to block.
    window_->setWindowModality(owned_ ? Qt::WindowModal : Qt::NonModal);
    QEventLoop loop;
    modalLoop_ = &loop;
    window_->show();
    if (dialog.result() == 0) loop.exec(QEventLoop::DialogExec);
    modalLoop_ = nullptr;
}

void QtWindow::End(int result) {
    window_->done(result);
    if (modalLoop_) modalLoop_->exit(result);
}

void QtWindow::Activate() { window_->activateWindow(); }

void QtWindow::SetTitle(const std::string& text) { window_->setWindowTitle(QString::fromStdString(text)); }

std::string QtWindow::Title() const { return window_->windowTitle().toStdString(); }

void QtWindow::SetText(int index, const std::string& text) {
    QWidget* w = Widget(index);
    const QString q = QString::fromStdString(text);
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
        e->setText(q);
        e->setCursorPosition(0);
    } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        b->setText(q);
    } else if (auto* l = qobject_cast<QLabel*>(w)) {
        l->setText(q);
    } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
        g->setTitle(q);
    }
}

std::string QtWindow::Text(int index) const {
    QWidget* w = Widget(index);
    if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text().toStdString();
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text().toStdString();
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text().toStdString();
    if (auto* g = qobject_cast<QGroupBox*>(w)) return g->title().toStdString();
    return {};
}

void QtWindow::SetChecked(int index, bool checked) {
    if (auto* b = qobject_cast<QCheckBox*>(Widget(index))) b->setChecked(checked);
}

bool QtWindow::Checked(int index) const {
    auto* b = qobject_cast<QCheckBox*>(Widget(index));
    return b && b->isChecked();
}

void QtWindow::SetRange(int index, int low, int high, bool redraw) {
    if (auto* s = qobject_cast<QSlider*>(Widget(index))) {
        s->setRange(low, high);
        if (redraw) s->update();
    } else if (auto* p = qobject_cast<QProgressBar*>(Widget(index))) {
        p->setRange(low, high);
    }
}

void QtWindow::SetValue(int index, int value) {
    if (auto* s = qobject_cast<QSlider*>(Widget(index))) {
        s->setValue(value);
    } else if (auto* p = qobject_cast<QProgressBar*>(Widget(index))) {
        // The toolkit's bar would repaint itself at once; the core repaints
        // it anyway, then or with the next paint.
        p->setUpdatesEnabled(false);
        p->setValue(value);
        p->setUpdatesEnabled(true);
    }
}

int QtWindow::Value(int index) const {
    if (auto* s = qobject_cast<QSlider*>(Widget(index))) return s->value();
    if (auto* p = qobject_cast<QProgressBar*>(Widget(index))) return p->value();
    return 0;
}

void QtWindow::SetCursor(Cursor cursor) { window_->setCursor(cursor == Cursor::Cross ? Qt::CrossCursor : Qt::ArrowCursor); }

void QtWindow::SetBusy(bool busy) {
    if (busy) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
        QApplication::restoreOverrideCursor();
    }
}

// The program's icon on this window, and on every window without one of
// its own (message boxes, the save dialog).
void QtWindow::SetIcons(const std::vector<std::shared_ptr<const Bitmap>>& icons) {
    if (icons.empty()) return;
    // Made once for the program's pictures: each opening sets them again.
    static QIcon made;
    static std::size_t madeFrom = 0;
    if (madeFrom != icons.size()) {
        made = QIcon();
        for (const auto& icon : icons) made.addPixmap(ToPixmap(*icon));
        madeFrom = icons.size();
    }
    if (QApplication::windowIcon().cacheKey() != made.cacheKey()) QApplication::setWindowIcon(made);
    icon_ = made;
    if (window_) window_->setWindowIcon(icon_);
}

namespace {

// While long work runs: input to any window of the program goes nowhere,
// but Escape, which asks the working window to stop. The close box comes
// as a close event, which the window turns into the same command.
class DropInput final : public QObject {
public:
    DropInput(QtWindow& working, QWidget* live) : working_(working), live_(live) { qApp->installEventFilter(this); }
    ~DropInput() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* to, QEvent* e) override {
        switch (e->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseMove:
                return !(live_ && to == live_);
            case QEvent::KeyPress:
                if (static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) working_.Command(IDCANCEL);
                return true;
            case QEvent::KeyRelease:
            case QEvent::ShortcutOverride:
            case QEvent::Shortcut:
            case QEvent::MouseButtonDblClick:
            case QEvent::Wheel:
            case QEvent::ContextMenu:
            case QEvent::TouchBegin:
            case QEvent::TouchUpdate:
            case QEvent::TouchEnd:
            case QEvent::TabletPress:
            case QEvent::TabletMove:
            case QEvent::TabletRelease:
            case QEvent::DragEnter:
            case QEvent::Drop:
                return true;
            default:
                return false;
        }
    }

private:
    QtWindow& working_;
    QWidget* live_;
};

}  // namespace

int QtWindow::ShowMenu(const std::vector<MenuItem>& items, POINT at) {
    QMenu menu(window_);
    for (const MenuItem& item : items) {
        if (item.id == 0) {
            menu.addSeparator();
            continue;
        }
        // The text after a tab is the menu's column of shortcuts.
        QString text = QString::fromStdString(item.text);
        if (item.shortcut.key != KeyChord::NoKey) text += QLatin1Char('\t') + QString::fromStdString(item.shortcut.Text());
        QAction* action = menu.addAction(text);
        action->setData(item.id);
        action->setEnabled(item.enabled);
    }
    const QAction* chosen = menu.exec(window_->mapToGlobal(QPoint(at.x, at.y)));
    return chosen ? chosen->data().toInt() : 0;
}

// As the toolkit's shortcuts: they come before the focused control, but an
// edit keeps the keys of its own (Ctrl+C copies its text there).
void QtWindow::SetShortcuts(const std::vector<MenuItem>& items) {
    for (const MenuItem& item : items) {
        if (item.id == 0 || item.shortcut.key == KeyChord::NoKey) continue;
        auto* shortcut = new QShortcut(QKeySequence(QString::fromStdString(item.shortcut.Text())), window_);
        const KeyChord chord = item.shortcut;
        QObject::connect(shortcut, &QShortcut::activated, window_, [this, chord] { this->Shortcut(chord); });
    }
}

void QtWindow::PumpWhileBusy(int liveIndex) {
    DropInput drop(*this, Widget(liveIndex));
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

std::unique_ptr<WindowBackend> CreateWindowBackend(Dialog& dialog) { return std::make_unique<QtWindow>(dialog); }

// --- Access for tests and the toolkit glue --------------------------------------

namespace qt {

QWidget* WindowOf(const Dialog& dialog) { return static_cast<QWidget*>(dialog.NativeWindow()); }
QWidget* ControlOf(const Dialog& dialog, int id) { return static_cast<QWidget*>(dialog.NativeControl(id)); }
Bitmap* StoreOf(const Dialog& dialog, int id) { return dialog.AreaStore(id); }

QWidget* PromptOwner() { return static_cast<QWidget*>(Dialog::PromptOwnerWindow()); }

}  // namespace qt

}  // namespace platform
