#!/usr/bin/env bash
# The main window appears with its caption and size, the Julius button opens
# its window, and Escape on the main window ends the program.
source "$(dirname "$0")/lib.sh"
start_x
start_app
main=$(wait_window "Quorbin 3")
size=$(window_size "$main")
[ "$size" = "431x280" ] || fail "main window is $size, expected 431x280"

julius=$(open_fractal "$main" Julius)
[ "$(window_size "$julius")" = "486x475" ] || fail "Joulius window size $(window_size "$julius")"
before=$(pixel "$julius" 192 186)
key "$julius" Escape          # zooms out and draws: the window stays
wait_pixel_not "$julius" 192 186 "$before"
window_shown "Joulius" || fail "Escape closed the Joulius window"
click "$julius" 438 25        # Exit (267, 7, 50 x 14)
wait_gone "Joulius"

key "$main" Escape
wait_exit
echo PASS
