#!/usr/bin/env bash
# The Windows build under Wine, driven like the Linux one: Mandelbrot from
# the main window, a rectangle dragged with the real mouse, Draw, Save
# through the system's own save-as dialog. The saved file must be byte for
# byte what the Linux build makes of the same actions (its renderer and BMP
# writer, as tests/e2e/mandelbrot_zoom.sh checks the Linux program against).
# Every step waits on a state: a window mapped or gone, a pixel changed, a
# file written. Run by ./build.sh windows-test (not by the Linux ctest).
set -euo pipefail
cd "$(dirname "$0")/../.."

EXE=${QUORBIN_EXE:-$PWD/build-windows/app/quorbin.exe}
WINE_RUN=${WINE_RUN:-$PWD/build-windows/wine-run.sh}
RENDER_VIEW=${RENDER_VIEW:-$PWD/build/tests/e2e/quorbin_render_view}
# The Linux end-to-end tests' steps (tests/e2e/lib.sh): a private X
# server with openbox, waits on states, windows by title, clicks, pixels.
QUORBIN=$EXE
E2E_OUT=${E2E_OUT:-$PWD/build-windows/e2e-mandelbrot_save}
source tests/e2e/lib.sh

[ -x "$EXE" ] || fail "no $EXE (./build.sh windows)"
[ -x "$RENDER_VIEW" ] || fail "no $RENDER_VIEW (the Linux build's renderer: ./build.sh test)"

start_x

"$WINE_RUN" "$EXE" >"$OUT/app.log" 2>&1 &
APP_PID=$!
main=$(wait_window 'Quorbin 3')
click "$main" 128 67          # Mandelbrot (63, 22, 44 x 38 dialog units)
win=$(wait_window 'Mandelbrot')

# Picture point (p, q) is client point (p + 12, q + 12).
blank=$(pixel "$win" 172 152)
click "$win" 438 45           # Draw the default view first
wait_until "the first picture" pixel_is_not "$win" 172 152 "$blank"

# Drag from picture point (100, 88) to (200, 168); the selection shows
# inverted once the button is up.
drawn=$(pixel "$win" 172 152)
xdotool mousemove --window "$win" 112 100
xdotool mousedown 1
xdotool mousemove --window "$win" 150 130
xdotool mousemove --window "$win" 212 180
xdotool mouseup 1
wait_until "the inverted selection" pixel_is_not "$win" 172 152 "$drawn"

inverted=$(pixel "$win" 172 152)
click "$win" 438 45           # Draw: zooms into the selection
wait_until "the zoomed picture" pixel_is_not "$win" 172 152 "$inverted"

click "$win" 438 91           # Save
dialog=$(wait_window 'Save As')
target="Z:$(printf '%s' "$WORK/zoom" | tr '/' '\\')"
xdotool windowactivate --sync "$dialog" 2>/dev/null || xdotool windowfocus --sync "$dialog"
xdotool type --delay 20 "$target"
xdotool key Return
wait_until "the saved file" test -s "$WORK/zoom.bmp"
wait_until "the save dialog to close" window_not_shown 'Save As'

"$RENDER_VIEW" mandelbrot 100 "$WORK/expected.bmp" 100 88 200 168 || fail "render_view"
cmp "$WORK/zoom.bmp" "$WORK/expected.bmp" || fail "the Windows build saved other bytes than the Linux build"
identify "$WORK/zoom.bmp" | grep -Eq "BMP3? 361x349" || fail "ImageMagick: $(identify "$WORK/zoom.bmp")"

click "$win" 438 22           # Exit
wait_until "the Mandelbrot window to close" window_not_shown 'Mandelbrot'
# Escape in the main window ends the program.
main=$(wait_window 'Quorbin 3')
xdotool windowactivate --sync "$main" 2>/dev/null || xdotool windowfocus --sync "$main"
APP_ENDED=1
xdotool key Escape
wait_until "the program to end" sh -c "! kill -0 $APP_PID 2>/dev/null"
wait "$APP_PID" || fail "the program ended with status $?"
APP_PID=""
echo PASS
