#!/usr/bin/env bash
# Enter presses the push button that has the focus, and means Exit (id 1)
# only where the focus is on another kind of control: every push button of
# the main window and of the Koch window, and an edit.
source "$(dirname "$0")/lib.sh"
start_x
start_app
main=$(wait_window "Quorbin 3")
wait_focus "$main"
key "$main" Tab Return        # focus Exit -> Koch: opens the Koch window
koch=$(wait_window "Koch")
wait_focus "$koch"
key "$koch" Tab Return        # Exit -> Draw: draws, the window stays
wait_pixel "$koch" 112 32 0,0,0
key "$koch" Tab Tab Tab Return    # -> count, +/-, Erase: the area turns grey
wait_pixel "$koch" 112 32 200,200,200
key "$koch" Tab Tab Tab Return    # -> On/Off, On/Off, Save: asks for a name
dlg=$(wait_window "Save As")
key "$dlg" Escape
wait_gone "Save As"
window_shown "Koch" || fail "Enter on a button closed the Koch window"

click "$koch" 436 104         # into the iteration edit
key "$koch" Return            # id 1: the window closes
wait_gone "Koch"

wait_focus "$main"            # on the Koch button still
key "$main" Return            # opens Koch again
koch=$(wait_window "Koch")
wait_focus "$koch"
key "$koch" Return            # on Exit
wait_gone "Koch"

wait_focus "$main"
key "$main" Tab Return        # Koch -> Julius
julius=$(wait_window "Joulius")
wait_focus "$julius"
before=$(pixel "$julius" 192 186)
key "$julius" Tab Return      # Exit -> Zoom Out: draws, the window stays
wait_pixel_not "$julius" 192 186 "$before"
key "$julius" shift+Tab Return    # back on Exit
wait_gone "Joulius"

wait_focus "$main"
key "$main" Tab Return        # Julius -> Mandelbrot
mandel=$(wait_window "Mandelbrot")
wait_focus "$mandel"
key "$mandel" Return          # on Exit
wait_gone "Mandelbrot"

wait_focus "$main"
window_shown "Quorbin 3" || fail "Enter on a fractal button closed the main window"
key "$main" Tab Return        # Mandelbrot -> Exit: the program ends
wait_exit
echo PASS
