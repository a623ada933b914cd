#!/usr/bin/env bash
# Mandelbrot from the main window, a rectangle dragged with the real mouse,
# Draw, Save under a typed name; the file must equal what the escape-time
# renderer itself makes of the same view.
source "$(dirname "$0")/lib.sh"
start_x
start_app
main=$(wait_window "Quorbin 3")
win=$(open_fractal "$main" Mandelbrot)
blank=$(pixel "$win" 162 140)
click "$win" 438 45           # Draw the default view first
wait_pixel_not "$win" 162 140 "$blank"
drawn=$(pixel "$win" 162 140)
# Drag from picture point (100, 88) to (200, 168): client = picture + 12.
xdotool mousemove --window "$win" 112 100 mousedown 1 \
    mousemove --window "$win" 150 130 mousemove --window "$win" 212 180 mouseup 1
wait_pixel_not "$win" 162 140 "$drawn"   # the selection shows inverted
click "$win" 438 45           # Draw: zooms into the selection
click "$win" 438 91           # Save
save_as "$WORK/zoom"
wait_file "$WORK/zoom.bmp"

"$RENDER_VIEW" mandelbrot 100 "$WORK/expected.bmp" 100 88 200 168 || fail "render_view"
cmp -s "$WORK/zoom.bmp" "$WORK/expected.bmp" || fail "saved picture differs from the renderer's own"
identify "$WORK/zoom.bmp" | grep -Eq "BMP3? 361x349" || fail "ImageMagick: $(identify "$WORK/zoom.bmp")"
"$PY" - "$WORK/zoom.bmp" <<'PYEOF' || fail "Pillow check"
import sys
from PIL import Image
im = Image.open(sys.argv[1]).convert("RGB")
assert im.size == (361, 349), im.size
colours = set(im.getdata())
assert len(colours) > 10, len(colours)
PYEOF

click "$win" 438 22           # Exit
wait_gone "Mandelbrot"
key "$main" Escape
wait_exit
echo PASS
