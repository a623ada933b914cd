#!/usr/bin/env bash
# The main window appears with its caption and size, the Julius button opens
# its window, and Escape on the main window ends the program.
source "$(dirname "$0")/lib.sh"
start_x
start_app
main=$(wait_window "Quorbin 3")
size=$(window_size "$main")
[ "$size" = "431x280" ] || fail "main window is $size, expected 431x280"

click "$main" 60 70           # Julius (19, 22, 42 x 38 dialog units)
julius=$(wait_window "Joulius")
[ "$(window_size "$julius")" = "486x475" ] || fail "Joulius window size $(window_size "$julius")"
key "$julius" Escape          # zooms out and draws: the window stays
sleep 0.5
xdotool search --onlyvisible --name "^Joulius\$" >/dev/null || fail "Escape closed the Joulius window"
click "$julius" 438 25        # Exit (267, 7, 50 x 14)
wait_gone "Joulius"

main=$(wait_window "Quorbin 3")
key "$main" Escape
for _ in $(seq 50); do
    kill -0 "$APP_PID" 2>/dev/null || { APP_PID=""; echo "PASS"; exit 0; }
    sleep 0.1
done
fail "Escape on the main window did not end the program"
