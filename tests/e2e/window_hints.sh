#!/usr/bin/env bash
# What the window manager is told: the main window is an application window
# in the task bar with no owner; the fractal windows are modal and transient
# for it, Julius/Mandelbrot in the task bar (template 133), Koch not
# (template 129); a message box and the save-as dialog are modal and
# transient for the window that opened them.
source "$(dirname "$0")/lib.sh"
start_x
start_app

has_state() { window_hint "$1" _NET_WM_STATE | grep -q "_NET_WM_STATE_$2"; }
transient_for() { xprop -id "$1" WM_TRANSIENT_FOR 2>/dev/null | sed -n 's/.*window id # *//p'; }
hex() { printf '0x%x' "$1"; }
expect_modal_for() {  # expect_modal_for WHAT ID OWNER
    has_state "$2" MODAL || fail "$1 is not modal: $(window_hint "$2" _NET_WM_STATE)"
    [ "$(transient_for "$2")" = "$(hex "$3")" ] ||
        fail "$1 is transient for '$(transient_for "$2")', expected $(hex "$3")"
}

main=$(wait_window "Quorbin 3")
! has_state "$main" MODAL || fail "the main window is marked modal"
! has_state "$main" SKIP_TASKBAR || fail "the main window is left out of the task bar"
[ -z "$(transient_for "$main")" ] || fail "the main window has an owner"
window_hint "$main" _NET_WM_WINDOW_TYPE | grep -q NORMAL || fail "main window type $(window_hint "$main" _NET_WM_WINDOW_TYPE)"

koch=$(open_fractal "$main" Koch)
expect_modal_for "Koch" "$koch" "$main"
has_state "$koch" SKIP_TASKBAR || fail "Koch is in the task bar: $(window_hint "$koch" _NET_WM_STATE)"

# A count that does not parse: the data exchange's message box.
click "$koch" 436 104         # the iteration edit (259, 58, 63 x 13)
key "$koch" ctrl+a
type_text "abc"
click "$koch" 477 53          # Draw
box=$(wait_window "Error")
expect_modal_for "the message box" "$box" "$koch"
key "$box" Return
wait_gone "Error"

click "$koch" 394 22          # Save
dlg=$(wait_window "Save As")
expect_modal_for "the save-as dialog" "$dlg" "$koch"
key "$dlg" Escape
wait_gone "Save As"
click "$koch" 436 104
key "$koch" ctrl+a
type_text "6"
click "$koch" 477 22          # Exit
wait_gone "Koch"

mandel=$(open_fractal "$main" Mandelbrot)
expect_modal_for "Mandelbrot" "$mandel" "$main"
! has_state "$mandel" SKIP_TASKBAR || fail "Mandelbrot is left out of the task bar"
click "$mandel" 438 25        # Exit
wait_gone "Mandelbrot"
key "$main" Escape
wait_exit
echo PASS
