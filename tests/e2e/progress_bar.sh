#!/usr/bin/env bash
# A long draw shows its advance on the real screen: while a Julius picture
# of about three seconds is drawn, the progress bar's filled width,
# sampled from the X server, grows at least five times before it is full.
source "$(dirname "$0")/lib.sh"

# set_field ID X Y TEXT: replaces the text of the edit at client (X, Y).
set_field() {
    xdotool mousemove --window "$1" "$2" "$3" click 1
    xdotool key ctrl+a
    xdotool type --delay 10 -- "$4"
}

# The bar (310 x 13 dialog units at 7, 232): client pixels 11, 377, 465 x 21.
# sample_bar ID empty: prints the bar's middle row, once the bar is painted.
# sample_bar ID draw EMPTY_ROW from-empty|from-full: samples until the bar
# is full (having first dropped, when it started full) and prints the
# filled widths seen, one a line.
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
# A bar left full by an earlier draw must first be seen to drop.
started = sys.argv[4] == "from-empty"
start_by, deadline = time.time() + 15, time.time() + 90
while time.time() < deadline:
    w = filled(row())
    if not started:
        started = w < full
        if not started:
            if time.time() > start_by: sys.exit("the bar never dropped: the draw did not start")
            continue
    print(w, flush=True)
    if w >= full: break
else:
    sys.exit("the bar never became full")
PYEOF
}

start_x
start_app
main=$(wait_window "Quorbin 3")
click "$main" 60 70           # Julius
win=$(wait_window "Joulius")
empty=$(sample_bar "$win" empty)

# A Siegel-disk Julia set: its inner points never repeat, so each of them
# costs the whole No. ITER. A first draw measures this machine; the second
# is scaled to take about 3 s, long enough for a dozen samples
# even on a loaded machine.
set_field "$win" 430 153 -0.390541    # Off. REAL
set_field "$win" 430 204 -0.586788    # Off. IMAG
probe=1000000
set_field "$win" 430 249 "$probe"     # No. ITER
xdotool mousemove --window "$win" 438 45 click 1   # Draw
start=$(date +%s.%N)
sample_bar "$win" draw "$empty" from-empty >/dev/null || fail "the probe draw"
took=$("$PY" -c "print(round($(date +%s.%N) - $start, 3))")
iter=$("$PY" -c "import sys; print(min(2000000000, max($probe, int($probe * 3 / max($took, 0.05)))))")
echo "probe draw of $probe steps: ${took}s; measured draw: $iter steps"

set_field "$win" 430 249 "$iter"
xdotool mousemove --window "$win" 438 45 click 1
widths=$(sample_bar "$win" draw "$empty" from-full) || fail "the measured draw"
growth=$(echo "$widths" | awk 'NR > 1 && $1 > last { n++ } { last = $1 } END { print n + 0 }')
echo "filled widths seen: $(echo $widths)"
[ "$growth" -ge 5 ] || fail "the bar grew only $growth times during the draw"

click "$win" 438 25           # Exit
wait_gone "Joulius"
key "$main" Escape
echo PASS
