// The dialog layer's geometry, field parsing and formatting, data exchange
// and command routing. The window's own logic is in dialog_core.cpp; the
// toolkit's side in the backends.
#include "platform/dialog.h"
#include "platform/dialog_backend.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace platform {

namespace {

// Base units of the 8-point template font at 96 dpi.
constexpr int kBaseUnitX = 6;
constexpr int kBaseUnitY = 13;

// n * num / den rounded half away from zero.
int ScaleRounded(int n, int num, int den) {
    const long long product = static_cast<long long>(n) * num;
    const long long half = den / 2;
    const long long rounded = product >= 0 ? (product + half) / den : -((-product + half) / den);
    return static_cast<int>(rounded);
}

std::string TrimBlanks(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

}  // namespace

int DluToPxX(int dluX) { return ScaleRounded(dluX, kBaseUnitX, 4); }
int DluToPxY(int dluY) { return ScaleRounded(dluY, kBaseUnitY, 8); }

RECT ControlRectPx(const ControlTemplate& control) {
    const int left = DluToPxX(control.x);
    const int top = DluToPxY(control.y);
    return {left, top, left + DluToPxX(control.cx), top + DluToPxY(control.cy)};
}

RECT ControlClientRectPx(const ControlTemplate& control) {
    RECT r = ControlRectPx(control);
    if (control.styles & style::kBorder) {
        r.left += 1;
        r.top += 1;
        r.right -= 1;
        r.bottom -= 1;
    }
    return r;
}

POINT DialogClientSizePx(const DialogTemplate& dialog) {
    return {DluToPxX(dialog.cx), DluToPxY(dialog.cy)};
}

bool ParseInt32(const std::string& raw, std::int32_t& out) {
    const std::string text = TrimBlanks(raw);
    std::size_t pos = 0;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    if (pos == text.size()) return false;
    long long value = 0;
    for (; pos < text.size(); ++pos) {
        const char ch = text[pos];
        if (ch < '0' || ch > '9') return false;
        value = value * 10 + (ch - '0');
        if (value > 2147483648LL) return false;  // stop before it can overflow
    }
    if (negative) value = -value;
    if (value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max())
        return false;
    out = static_cast<std::int32_t>(value);
    return true;
}

bool ParseNumber(const std::string& raw, double& out) {
    std::string text = TrimBlanks(raw);
    // One optional sign, then a digit or a point: from_chars takes a '-'
    // of its own, so "+-0.4" would otherwise read as -0.4.
    const std::size_t body = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
    if (body >= text.size() || !(std::isdigit(static_cast<unsigned char>(text[body])) ||
                                 text[body] == '.'))
        return false;
    if (text[0] == '+') text.erase(0, 1);
    // from_chars would also take "inf", "nan" and hexadecimal digits after
    // a prefix-less start; only plain decimal or scientific numbers count.
    for (char ch : text) {
        const bool allowed = (ch >= '0' && ch <= '9') || ch == '.' || ch == '-' || ch == '+' ||
                             ch == 'e' || ch == 'E';
        if (!allowed) return false;
    }
    double value = 0;
    const char* first = text.data();
    const char* last = first + text.size();
    const auto [end, ec] = std::from_chars(first, last, value, std::chars_format::general);
    if (ec != std::errc() || end != last || !std::isfinite(value)) return false;
    out = value;
    return true;
}

// C's general form (%g) with the shortest digits that read back exactly:
// scientific when the decimal exponent X is below -4 or at least the
// precision P, fixed otherwise. P is 17, the most digits a double needs,
// so every integer-valued double below 1e17 is written out in full.
std::string FormatNumber(double value) {
    constexpr int kPrecision = 17;
    char buffer[64];
    const auto sci = std::to_chars(buffer, buffer + sizeof buffer, value,
                                   std::chars_format::scientific);
    if (sci.ec != std::errc()) return "0";
    std::string text(buffer, sci.ptr);
    const auto e = text.find('e');
    if (e == std::string::npos) return text;  // not finite: the exchange never writes these
    const int exponent = std::stoi(text.substr(e + 1));
    if (exponent < -4 || exponent >= kPrecision) return text;
    const auto fixed = std::to_chars(buffer, buffer + sizeof buffer, value,
                                     std::chars_format::fixed);
    if (fixed.ec != std::errc()) return text;
    return std::string(buffer, fixed.ptr);
}

// --- Data exchange ----------------------------------------------------------

void DataExchange::Fail(int controlId, const char* message) {
    failed_ = true;
    MessageBoxA(nullptr, message, nullptr, MB_OK);
    dialog_.FocusControl(controlId);
}

void DataExchange::Int(int controlId, std::int32_t& value) {
    if (failed_) return;
    if (saving_) {
        std::int32_t parsed = 0;
        if (!ParseInt32(dialog_.GetDlgItemText(controlId), parsed)) {
            Fail(controlId, kEnterInteger);
            return;
        }
        value = parsed;
    } else {
        dialog_.SetDlgItemText(controlId, std::to_string(value));
    }
}

void DataExchange::Number(int controlId, double& value) {
    if (failed_) return;
    if (saving_) {
        double parsed = 0;
        if (!ParseNumber(dialog_.GetDlgItemText(controlId), parsed)) {
            Fail(controlId, kEnterNumber);
            return;
        }
        value = parsed;
    } else {
        dialog_.SetDlgItemText(controlId, FormatNumber(value));
    }
}

void DataExchange::Check(int controlId, int& value) {
    if (failed_) return;
    if (saving_) {
        value = dialog_.IsDlgButtonChecked(controlId);
    } else {
        dialog_.CheckDlgButton(controlId, value != 0 ? 1 : 0);
    }
}

// --- Routing ----------------------------------------------------------------

namespace {

// Windows whose handlers are running, innermost last.
std::vector<Dialog*> runningHandlers;

class HandlerScope {
public:
    explicit HandlerScope(Dialog* dialog) { runningHandlers.push_back(dialog); }
    ~HandlerScope() { runningHandlers.pop_back(); }
    HandlerScope(const HandlerScope&) = delete;
    HandlerScope& operator=(const HandlerScope&) = delete;
};

}  // namespace

Dialog* Dialog::HandlerRunning() { return runningHandlers.empty() ? nullptr : runningHandlers.back(); }

bool Dialog::UpdateData(bool saveAndValidate) {
    DataExchange dx(*this, saveAndValidate);
    DoDataExchange(dx);
    return !dx.failed();
}

void Dialog::OnOK() {
    if (UpdateData(true)) EndDialog(IDOK);
}

void Dialog::OnCancel() { EndDialog(IDCANCEL); }

void Dialog::SendCommand(int id) {
    if (IsOpen()) DispatchCommand(id);
}

void Dialog::DispatchCommand(int id) {
    // While long work runs, the program only takes its window's stop.
    if (working_) {
        if (working_ == this && id == IDCANCEL) stopping_->stop_.store(true, std::memory_order_relaxed);
        return;
    }
    HandlerScope scope(this);
    if (!OnCommand(id)) {
        if (id == IDOK) {
            OnOK();
        } else if (id == IDCANCEL) {
            OnCancel();
        }
    }
    RefreshAreas();
}

void Dialog::DispatchEnter(int focusIndex) {
    // As the platform's dialog manager does: a focused push button is
    // pressed; on any other control Enter means the default button, id 1.
    const auto& controls = template_.controls;
    if (focusIndex >= 0 && focusIndex < static_cast<int>(controls.size())) {
        const ControlTemplate& control = controls[static_cast<std::size_t>(focusIndex)];
        if (control.id != IDC_STATIC && control.kind == ControlKind::PushButton &&
            !(control.styles & style::kDisabled)) {
            DispatchCommand(control.id);
            return;
        }
    }
    DispatchCommand(IDOK);
}

void Dialog::DispatchMouse(MouseEvent kind, unsigned flags, POINT client) {
    if (working_) return;
    HandlerScope scope(this);
    switch (kind) {
        case MouseEvent::Move: OnMouseMove(flags, client); break;
        case MouseEvent::LButtonDown: OnLButtonDown(flags, client); break;
        case MouseEvent::LButtonUp: OnLButtonUp(flags, client); break;
    }
    RefreshAreas();
}

std::string KeyChord::Text() const {
    std::string t;
    if (ctrl) t += "Ctrl+";
    if (shift) t += "Shift+";
    if (alt) t += "Alt+";
    switch (key) {
        case Left: return t + "Left";
        case Right: return t + "Right";
        case Menu: return t + "Menu";
        case F10: return t + "F10";
        case NoKey: return {};
        default: return t + static_cast<char>(key);
    }
}

void Dialog::DispatchMenu(const POINT* client) {
    if (working_ || !window_) return;
    const POINT at = client ? *client : MenuPoint();
    if (client && !MenuAt(*client)) return;
    const std::vector<MenuItem> items = MenuItems();
    if (items.empty()) return;
    const int chosen = window_->ShowMenu(items, at);
    for (const MenuItem& item : items)
        if (chosen != 0 && item.id == chosen && item.enabled) {
            DispatchCommand(chosen);
            return;
        }
}

bool Dialog::DispatchShortcut(const KeyChord& chord) {
    if (working_ || chord.key == KeyChord::NoKey) return false;
    // Shift+F10 and the Menu key open the menu, as everywhere.
    if ((chord.key == KeyChord::F10 && chord.shift && !chord.ctrl && !chord.alt) || chord.key == KeyChord::Menu) {
        if (MenuItems().empty()) return false;
        DispatchMenu(nullptr);
        return true;
    }
    for (const MenuItem& item : MenuItems())
        if (item.id != 0 && item.shortcut == chord) {
            if (item.enabled) DispatchCommand(item.id);
            return true;
        }
    return false;
}

bool Dialog::DispatchInit() {
    HandlerScope scope(this);
    const bool result = OnInitDialog();
    RefreshAreas();
    return result;
}

void Dialog::DispatchPaint() {
    HandlerScope scope(this);
    OnPaint();
}

}  // namespace platform
