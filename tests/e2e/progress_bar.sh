#!/usr/bin/env bash
# A long draw shows its advance on the real screen: while a Julius picture
# of about three seconds is drawn, the progress bar's filled width,
# sampled from the X server, grows at least five times before it is full.
source "$(dirname "$0")/lib.sh"

# set_field ID X Y TEXT: replaces the text of the edit at client (X, Y).
set_field() {
    # Keys go where the window manager put the focus: on the window first.
    if ! has_focus "$1"; then
        xdotool windowactivate "$1" 2>/dev/null || true
        wait_focus "$1"
    fi
    xdotool mousemove --window "$1" "$2" "$3" click 1
    xdotool key ctrl+a
    xdotool type --delay 10 -- "$4"
}

# The bar (310 x 13 dialog units at 7, 232): client pixels 11, 377, 465 x 21.
# sample_bar ID empty: prints the bar's middle row, once the bar is painted.
# sample_bar ID draw EMPTY_ROW: samples until the bar is full and prints
# the filled widths seen, one a line.
sample_bar() {
    "$PY" - "$@" <<'PYEOF'
import io, subprocess, sys, time
from PIL import Image
win, mode = sys.argv[1], sys.argv[2]
X, Y, W, H = 11, 377, 465, 21
def row():
    png = subprocess.run(["import", "-window", win, "-crop", f"{W}x{H}+{X}+{Y}", "png:-"],
                         check=True, capture_output=True).stdout
    im = Image.open(io.BytesIO(png)).convert("RGB")
    return [im.getpixel((x, H // 2)) for x in range(im.width)]
if mode == "empty":
    # Once the window is painted: the bar's frame differs from its inside,
    # and two samples in a row agree.
    last, deadline = None, time.time() + 30
    while time.time() < deadline:
        r = row()
        if len(set(r)) > 1 and r == last:
            print(" ".join("%d,%d,%d" % p for p in r)); sys.exit(0)
        last = r
    sys.exit("the bar was never painted")
empty = [tuple(map(int, p.split(","))) for p in sys.argv[3].split()]
def filled(r):
    return sum(1 for a, b in zip(r, empty) if sum(abs(u - v) for u, v in zip(a, b)) > 90)
full = 0.95 * (W - 4)
deadline = time.time() + 90
while time.time() < deadline:
    w = filled(row())
    print(w, flush=True)
    if w >= full: break
else:
    sys.exit("the bar never became full")
PYEOF
}

# draw_in_new_window ITER: opens a Julius window (its bar empty), draws the
# Siegel-disk Julia set with ITER steps and samples the bar until it is
# full; leaves the widths seen in $WORK/widths and the seconds from the
# click to the full bar in $WORK/took, then closes the window.
draw_in_new_window() {
    click "$main" 60 70           # Julius
    local win empty start
    win=$(wait_window "Joulius")
    empty=$(sample_bar "$win" empty)
    set_field "$win" 430 153 -0.390541    # Off. REAL
    set_field "$win" 430 204 -0.586788    # Off. IMAG
    set_field "$win" 430 249 "$1"         # No. ITER
    xdotool mousemove --window "$win" 438 45 click 1   # Draw
    start=$(date +%s.%N)
    sample_bar "$win" draw "$empty" >"$WORK/widths" || fail "the draw of $1 steps"
    "$PY" -c "print(round($(date +%s.%N) - $start, 3))" >"$WORK/took"
    click "$win" 438 25           # Exit
    wait_gone "Joulius"
}

start_x
start_app
main=$(wait_window "Quorbin 3")

# A Siegel-disk Julia set: its inner points never repeat, so each of them
# costs the whole No. ITER and a draw's time grows with it. Probe draws,
# each twice as long as the one before, measure this machine (sanitizers
# and a loaded machine make it slow); the measured draw is then scaled to
# about 3 s, long enough for a dozen samples of the screen.
probe=20000
while :; do
    draw_in_new_window "$probe"
    took=$(cat "$WORK/took")
    "$PY" -c "import sys; sys.exit(0 if $took >= 0.5 or $probe >= 100000000 else 1)" && break
    probe=$((probe * 2))
done
iter=$("$PY" -c "print(min(2000000000, max($probe, int($probe * 3 / $took))))")
echo "probe draw of $probe steps: ${took}s; measured draw: $iter steps"

# A loaded machine takes the screen slowly (each sample is a program of its
# own) and its load changes from the probe to the measured draw: a draw
# sampled fewer than 20 times says nothing about the bar and is drawn again,
# twice as long. A bar that does not advance fails however often it is seen.
while :; do
    draw_in_new_window "$iter"
    samples=$(wc -l <"$WORK/widths")
    growth=$(awk 'NR > 1 && $1 > last { n++ } { last = $1 } END { print n + 0 }' "$WORK/widths")
    echo "draw of $iter steps, $(cat "$WORK/took")s: filled widths seen: $(tr '\n' ' ' <"$WORK/widths")"
    [ "$growth" -ge 5 ] && break
    ((samples < 20 && iter < 1000000000)) || fail "the bar grew only $growth times in $samples samples of the draw"
    iter=$((iter * 2))
done

key "$main" Escape
wait_exit
echo PASS
