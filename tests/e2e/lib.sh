# Shared steps of the end-to-end tests: a private X server with a real
# window manager (openbox), the built program, and waits on states: a
# window mapped or gone, a file written, a pixel changed, the focus moved.
# Nothing waits a fixed time. Sourced by each test script.
#
# Every wait gives up after E2E_TIMEOUT seconds (one setting for all).
# Logs, the program's output and a screenshot on failure stay in the
# test's own folder, E2E_OUT (given by CTest inside the build tree).
set -euo pipefail

QUORBIN=${QUORBIN:?path to the built quorbin}
E2E_TIMEOUT=${E2E_TIMEOUT:-60}
PY=/usr/bin/python3  # Debian's python, which has Pillow
TEST_NAME=$(basename "$0" .sh)
OUT=${E2E_OUT:-$PWD/e2e-$TEST_NAME}
rm -rf "$OUT"
mkdir -p "$OUT"
OUT=$(cd "$OUT" && pwd)
WORK=$OUT/work  # files the test makes and reads back
mkdir -p "$WORK"
# The toolkit and the window manager keep their runtime, cache and settings
# files here, and have a home of their own, rather than the user's.
export XDG_RUNTIME_DIR=$OUT/runtime XDG_CONFIG_HOME=$OUT/config XDG_CACHE_HOME=$OUT/cache
export HOME=$OUT/home
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
mkdir -p "$HOME"
XVFB_PID=""
WM_PID=""
APP_PID=""
APP_ENDED=""  # set once the program is expected to have ended

cleanup() {
    local pid
    for pid in "$APP_PID" "$WM_PID" "$XVFB_PID"; do
        [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
    done
    for pid in "$APP_PID" "$WM_PID" "$XVFB_PID"; do
        [ -n "$pid" ] && wait "$pid" 2>/dev/null || true
    done
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    if [ -n "${DISPLAY:-}" ] && command -v import >/dev/null; then
        import -window root "$OUT/failure.png" 2>/dev/null && echo "screenshot: $OUT/failure.png" >&2
    fi
    if [ -s "$OUT/app.log" ]; then
        echo "the program's output ($OUT/app.log):" >&2
        tail -n 20 "$OUT/app.log" >&2
    fi
    exit 1
}

app_running() { [ -n "$APP_PID" ] && kill -0 "$APP_PID" 2>/dev/null; }

# wait_until WHAT COMMAND...: runs COMMAND until it succeeds; fails after
# E2E_TIMEOUT seconds, or at once when the program ended unexpectedly.
wait_until() {
    local what=$1
    shift
    local deadline=$((SECONDS + E2E_TIMEOUT))
    until "$@"; do
        if [ -n "$APP_PID" ] && [ -z "$APP_ENDED" ] && ! app_running; then
            fail "the program ended while waiting for $what"
        fi
        ((SECONDS < deadline)) || fail "no $what after ${E2E_TIMEOUT}s"
        sleep 0.05
    done
}

display_number() { tr -dc '0-9' 2>/dev/null <"$WORK/display"; }
display_ready() { [ -n "$(display_number)" ] || { kill -0 "$XVFB_PID" 2>/dev/null || fail "Xvfb ended: $(cat "$OUT/xvfb.log")"; false; }; }
wm_ready() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }

start_x() {
    # -displayfd picks a free display number and writes it once the server
    # is ready, so tests can run side by side. -noreset keeps the server
    # from resetting whenever its last client leaves: each short-lived
    # xdotool or xprop is such a client, and a reset drops a program that
    # is still connecting.
    Xvfb -displayfd 3 -noreset -screen 0 1280x1024x24 -nolisten tcp 3>"$WORK/display" >"$OUT/xvfb.log" 2>&1 &
    XVFB_PID=$!
    wait_until "X display" display_ready
    export DISPLAY=":$(display_number)"
    export QT_QPA_PLATFORM=xcb
    unset WAYLAND_DISPLAY
    openbox --sm-disable >"$OUT/openbox.log" 2>&1 &
    WM_PID=$!
    wait_until "window manager" wm_ready
}

start_app() {
    "$QUORBIN" >"$OUT/app.log" 2>&1 &
    APP_PID=$!
}

find_window() {  # find_window NAME: the id of the visible window titled NAME, if any
    xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | tail -n 1
}
window_shown() { [ -n "$(find_window "$1")" ]; }
window_not_shown() { [ -z "$(find_window "$1")" ]; }

# wait_window NAME: prints the id of the visible window whose title is NAME.
wait_window() {
    wait_until "window titled '$1'" window_shown "$1"
    find_window "$1"
}

# open_fractal MAIN Koch|Julius|Mandelbrot: clicks that button of the main
# window (its client pixels, converted from the template's dialog units) and
# prints the id of the fractal window once it is shown.
open_fractal() {
    case $2 in
        Koch) click "$1" 195 67; wait_window "Koch" ;;
        Julius) click "$1" 60 70; wait_window "Joulius" ;;  # the window's own spelling
        Mandelbrot) click "$1" 128 67; wait_window "Mandelbrot" ;;
        *) fail "no fractal button '$2'" ;;
    esac
}

wait_gone() {  # wait_gone NAME
    wait_until "closing of the window titled '$1'" window_not_shown "$1"
}

# The titles of all visible windows, one a line, sorted.
visible_titles() {
    local id
    for id in $(xdotool search --onlyvisible --name '.' 2>/dev/null); do
        xdotool getwindowname "$id" 2>/dev/null || true
    done | sort
}

program_ended() { ! app_running; }
wait_exit() {  # the program ends by itself
    APP_ENDED=1
    wait_until "end of the program" program_ended
    APP_PID=""
}

window_size() {  # window_size ID -> "WxH"
    xdotool getwindowgeometry "$1" | awk '/Geometry/ {print $2}'
}
window_position() {  # window_position ID -> "X,Y" of its client area on the screen
    xdotool getwindowgeometry "$1" | awk '/Position/ {print $2}'
}

# move_window ID X Y: asks the window manager to move it; returns once moved.
move_window() {
    xdotool windowmove "$1" "$2" "$3"
    wait_until "window $1 moved" window_moved_away "$1" "$2" "$3"
}
window_moved_away() {  # the client area is near X Y (the frame adds its border)
    local pos x y
    pos=$(window_position "$1")
    x=${pos%,*}
    y=${pos#*,}
    ((x >= $2 && x <= $2 + 10 && y >= $3 && y <= $3 + 40))
}

# click ID X Y: a real left click at client point (X, Y) of window ID.
click() {
    xdotool mousemove --window "$1" "$2" "$3" click 1
}

pointer_to() {  # pointer_to ID X Y
    xdotool mousemove --window "$1" "$2" "$3"
}

focused_window() { xdotool getwindowfocus 2>/dev/null; }
has_focus() { [ "$(focused_window)" = "$1" ]; }
wait_focus() {  # wait_focus ID: the window manager gave ID the keyboard focus
    wait_until "focus on window $1" has_focus "$1"
}

# key ID KEYS...: keys to window ID, once it has the focus (asked of the
# window manager if it has not).
key() {
    local id=$1
    shift
    if ! has_focus "$id"; then
        xdotool windowactivate "$id" 2>/dev/null || true
        wait_focus "$id"
    fi
    xdotool key --delay 20 "$@"
}

# force_key ID KEYS...: the X focus forced onto ID, past the window manager,
# then keys: what a window blocked by a modal one must ignore.
force_key() {
    local id=$1
    shift
    xdotool windowfocus "$id"
    wait_focus "$id"
    xdotool key --delay 20 "$@"
}

# give_keys TEXT: every character of TEXT that no key has gets a free key
# of its own, for the rest of the test. xdotool would otherwise map a key
# to it only while it presses it, and a program that reads the keyboard
# map once that is undone (a slow one, on a loaded server) sees another
# character.
KEYS_GIVEN=" "
give_keys() {
    local sym code
    for sym in $("$PY" -c 'import sys; print(" ".join(sorted({"U%04X" % ord(c) for c in sys.argv[1] if ord(c) > 126})))' "$1"); do
        [[ $KEYS_GIVEN == *" $sym "* ]] && continue
        code=$(xmodmap -pke | awk 'NF == 3 && !code { code = $2 } END { print code }')
        [ -n "$code" ] || fail "no free key for $sym"
        xmodmap -e "keycode $code = $sym"
        KEYS_GIVEN+="$sym "
    done
}

type_text() {  # type_text TEXT (into the focused window)
    if LC_ALL=C grep -q '[^ -~]' <<<"$1"; then
        give_keys "$1"
        xdotool type --delay 50 "$1"
    else
        xdotool type --delay 20 "$1"
    fi
}

# pixel ID X Y -> "R,G,B" of client point (X, Y) of window ID, as shown.
pixel() {
    import -window "$1" -crop "1x1+$2+$3" +repage -depth 8 txt:- 2>/dev/null |
        sed -n 's/^0,0: (\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1,\2,\3/p'
}
pixel_is() { [ "$(pixel "$1" "$2" "$3")" = "$4" ]; }
pixel_is_not() { local p; p=$(pixel "$1" "$2" "$3"); [ -n "$p" ] && [ "$p" != "$4" ]; }
wait_pixel() {  # wait_pixel ID X Y R,G,B
    wait_until "pixel ($2, $3) of window $1 to be $4" pixel_is "$@"
}
wait_pixel_not() {  # wait_pixel_not ID X Y R,G,B
    wait_until "pixel ($2, $3) of window $1 to change from $4" pixel_is_not "$@"
}

# region ID X Y W H -> a checksum of that part of the window as shown.
region() {
    import -window "$1" -crop "${4}x${5}+${2}+${3}" +repage -depth 8 rgb:- 2>/dev/null | md5sum | cut -d' ' -f1
}
region_is() { [ "$(region "$1" "$2" "$3" "$4" "$5")" = "$6" ]; }
region_is_not() { [ "$(region "$1" "$2" "$3" "$4" "$5")" != "$6" ]; }
wait_region() {  # wait_region ID X Y W H SUM
    wait_until "region ($2, $3, $4 x $5) of window $1 to come back" region_is "$@"
}
wait_region_change() {  # wait_region_change ID X Y W H SUM
    wait_until "change in region ($2, $3, $4 x $5) of window $1" region_is_not "$@"
}

# window_hint ID PROPERTY -> the property's value as xprop shows it.
window_hint() {
    xprop -id "$1" "$2" 2>/dev/null | sed -n 's/^[^=]*= *//p'
}

# save_as PATH: fill in the save-as dialog that is open now.
save_as() {
    local dlg
    dlg=$(wait_window "Save As")
    wait_focus "$dlg"
    xdotool key ctrl+a
    type_text "$1"
    xdotool key Return
    wait_gone "Save As"
}

file_written() { [ -s "$1" ]; }
wait_file() {  # wait_file PATH (saves replace the file in one step)
    wait_until "file $1" file_written "$1"
}
