#!/usr/bin/env bash
# The Koch window's Mouse readout follows the pointer over the window
# itself, but not over an enabled control: a check box and the drawing area
# keep the moves.
source "$(dirname "$0")/lib.sh"
start_x
start_app
main=$(wait_window "Quorbin 3")
koch=$(open_fractal "$main" Koch)
readout() { region "$koch" 466 300 58 34; }   # edits 1011 and 1012
sign() { region "$koch" 392 143 93 13; }      # the "+/-" check box

shown=$(readout)
pointer_to "$koch" 450 260    # over the window
wait_region_change "$koch" 466 300 58 34 "$shown"
shown=$(readout)
pointer_to "$koch" 360 255
wait_region_change "$koch" 466 300 58 34 "$shown"
shown=$(readout)

box=$(sign)
pointer_to "$koch" 200 100    # over the drawing area
pointer_to "$koch" 438 149    # over "+/-"
click "$koch" 438 149         # and toggle it: once that shows, the moves were handled
wait_region_change "$koch" 392 143 93 13 "$box"
[ "$(readout)" = "$shown" ] || fail "the readout followed the pointer over an enabled control"

click "$koch" 477 22          # Exit
wait_gone "Koch"
key "$main" Escape
wait_exit
echo PASS
