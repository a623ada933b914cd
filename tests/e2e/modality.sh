#!/usr/bin/env bash
# While a fractal window runs, the main window takes no clicks and no keys:
# its buttons open nothing; Exit, Escape, Enter and the window manager's
# close (Alt+F4 in openbox) do not end the program. Once the fractal window
# closes, the focus is back on the main window and its buttons work again.
source "$(dirname "$0")/lib.sh"
start_x
start_app
main=$(wait_window "Quorbin 3")
move_window "$main" 0 0
julius=$(open_fractal "$main" Julius)
move_window "$julius" 520 0   # off the main window, so its buttons can be clicked

click "$main" 195 67          # Koch
click "$main" 60 70           # Julius
click "$main" 128 67          # Mandelbrot
click "$main" 399 142         # Exit (251, 10, 30 x 155)
force_key "$main" Escape Return alt+F4
# Something Julius does after all of it: once it shows, the main window
# has had every click and key above.
before=$(pixel "$julius" 192 186)
key "$julius" Escape          # zooms out and draws
wait_pixel_not "$julius" 192 186 "$before"

titles=$(visible_titles | tr '\n' '|')
[ "$titles" = "Joulius|Quorbin 3|" ] || fail "windows after clicking the blocked main window: $titles"
app_running || fail "the program ended"

click "$julius" 438 25        # Exit
wait_gone "Joulius"
wait_focus "$main"            # input and focus go back to the owner

koch=$(open_fractal "$main" Koch)
click "$koch" 477 22          # Exit
wait_gone "Koch"
wait_focus "$main"
key "$main" alt+F4            # the close box, now that nothing blocks it
wait_exit
echo PASS
