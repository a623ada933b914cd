#include "app/Quorbin3Dlg.h"

#include "escape/Quorbin2Dlg.h"
#include "resources/Images.h"
#include "resources/Templates.h"

Quorbin3Dlg::Quorbin3Dlg() : platform::Dialog(resources::MainTemplate()) {}

bool Quorbin3Dlg::OnInitDialog() {
    SetIcon(resources::AppIcon(32));
    SetIcon(resources::AppIcon(16));
    // Larger sizes for task bars and window switchers.
    SetIcon(resources::AppIcon(48));
    SetIcon(resources::AppIcon(64));
    return true;
}

bool Quorbin3Dlg::OnCommand(int id) {
    switch (id) {
        case resources::ids::kKochButton: OnKoch(); return true;
        case resources::ids::kJuliusButton: OnJulius(); return true;
        case resources::ids::kMandelbrotButton: OnMandelbrot(); return true;
        default: return false;  // 1 and 2 close the window
    }
}

void Quorbin3Dlg::OnKoch() { koch_.DoModal(); }

void Quorbin3Dlg::OnJulius() {
    // A new window each time, so every opening starts from the defaults.
    Quorbin2Dlg dlg;
    dlg.mode = 0;
    dlg.DoModal();
}

void Quorbin3Dlg::OnMandelbrot() {
    Quorbin2Dlg dlg;
    dlg.mode = 1;
    dlg.DoModal();
}
