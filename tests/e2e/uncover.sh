#!/usr/bin/env bash
# Another window moved over the picture and away again: what it uncovers is
# painted from the memory surface, so the selection's inversion is gone.
source "$(dirname "$0")/lib.sh"
start_x
start_app
main=$(wait_window "Quorbin 3")
julius=$(open_fractal "$main" Julius)
blank=$(pixel "$julius" 162 140)
click "$julius" 438 45        # Draw
wait_pixel_not "$julius" 162 140 "$blank"
picture=$(region "$julius" 12 12 360 348)
drawn=$(pixel "$julius" 162 140)
xdotool mousemove --window "$julius" 112 100 mousedown 1 \
    mousemove --window "$julius" 150 130 mousemove --window "$julius" 212 180 mouseup 1
wait_pixel_not "$julius" 162 140 "$drawn"   # inverted

pos=$(window_position "$julius")
xmessage -geometry "300x300+$((${pos%,*} + 40))+$((${pos#*,} + 40))" "cover" >"$OUT/xmessage.log" 2>&1 &
cover=$!
wait_window "xmessage" >/dev/null
kill "$cover"
wait "$cover" 2>/dev/null || true
wait_gone "xmessage"
wait_region "$julius" 12 12 360 348 "$picture"
[ "$(pixel "$julius" 162 140)" = "$drawn" ] || fail "the selection is still shown"

click "$julius" 438 25        # Exit
wait_gone "Joulius"
key "$main" Escape
wait_exit
echo PASS
