// The main window "Quorbin 3": three fractal buttons and Exit. Exit, Enter,
// Escape and the close box all end the program.
#pragma once

#include "koch/Koch.h"
#include "platform/dialog.h"

class Quorbin3Dlg final : public platform::Dialog {
public:
    Quorbin3Dlg();

    // The one Koch window, reused for every opening.
    KochDlg& KochWindow() { return koch_; }

protected:
    // Commands, run through OnCommand while the window is open.
    void OnKoch();
    void OnJulius();
    void OnMandelbrot();

    bool OnInitDialog() override;
    bool OnCommand(int id) override;

private:
    KochDlg koch_;
};
