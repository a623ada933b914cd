# Shared steps of the end-to-end tests: a private X server, the built
# program, and waiting for its windows. Sourced by each test script.
set -euo pipefail

QUORBIN=${QUORBIN:?path to the built quorbin}
PY=/usr/bin/python3  # Debian's python, which has Pillow
WORK=$(mktemp -d)
XVFB_PID=""
APP_PID=""

cleanup() {
    [ -n "$APP_PID" ] && kill "$APP_PID" 2>/dev/null || true
    [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    if [ -n "${DISPLAY:-}" ] && command -v import >/dev/null; then
        import -window root "$WORK/failure.png" 2>/dev/null && cp "$WORK/failure.png" "/tmp/quorbin-e2e-failure-$$.png" &&
            echo "screenshot: /tmp/quorbin-e2e-failure-$$.png" >&2
    fi
    exit 1
}

start_x() {
    # -displayfd picks a free display number and writes it once the server
    # is ready, so tests can run side by side.
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$WORK/display" >"$WORK/xvfb.log" 2>&1 &
    XVFB_PID=$!
    local n=""
    for _ in $(seq 200); do
        n=$(tr -dc '0-9' <"$WORK/display" 2>/dev/null || true)
        [ -n "$n" ] && break
        kill -0 "$XVFB_PID" 2>/dev/null || break
        sleep 0.05
    done
    [ -n "$n" ] || { cat "$WORK/xvfb.log" >&2; fail "Xvfb did not start"; }
    export DISPLAY=":$n"
    export QT_QPA_PLATFORM=xcb
    unset WAYLAND_DISPLAY
}

start_app() {
    "$QUORBIN" >"$WORK/app.log" 2>&1 &
    APP_PID=$!
}

# wait_window NAME: prints the id of the visible window whose title is NAME.
wait_window() {
    local id=""
    for _ in $(seq 100); do
        id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | tail -n 1 || true)
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.1
    done
    fail "no window titled '$1'"
}

wait_gone() {  # wait_gone NAME
    for _ in $(seq 100); do
        xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1 || return 0
        sleep 0.1
    done
    fail "window '$1' is still there"
}

window_size() {  # window_size ID -> "WxH"
    xdotool getwindowgeometry "$1" | awk '/Geometry/ {print $2}'
}

# click ID X Y: a real left click at client point (X, Y) of window ID.
click() {
    xdotool mousemove --window "$1" "$2" "$3" sleep 0.05 click 1
    sleep 0.2
}

key() {  # key ID KEYS...
    local id=$1; shift
    xdotool windowfocus --sync "$id" 2>/dev/null || xdotool windowfocus "$id"
    xdotool key --delay 30 "$@"
    sleep 0.2
}

type_text() {  # type_text TEXT (into the focused window)
    xdotool type --delay 20 "$1"
}

# save_as PATH: fill in the save-as dialog that is open now.
save_as() {
    local dlg
    dlg=$(wait_window "Save As")
    xdotool windowfocus --sync "$dlg" 2>/dev/null || true
    sleep 0.3
    xdotool key ctrl+a
    type_text "$1"
    sleep 0.2
    xdotool key Return
    wait_gone "Save As"
}

wait_file() {
    for _ in $(seq 100); do
        [ -s "$1" ] && return 0
        sleep 0.1
    done
    fail "file $1 was not written"
}
