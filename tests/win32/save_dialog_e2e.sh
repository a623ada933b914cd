#!/usr/bin/env bash
# The Windows build's save-as dialog under Wine, driven with the real mouse
# and keys: a quick retry after a name with a colon, a name of 250
# characters, the replace question captioned with the window's title,
# replacing through a symbolic link and over a hard-linked file whose mode
# is kept, the program's icon on the dialog and the question, and no
# folder remembered in the registry. Run by ./build.sh windows-test.
set -euo pipefail
cd "$(dirname "$0")/../.."

EXE=${QUORBIN_EXE:-$PWD/build-windows/app/quorbin.exe}
WINE_RUN=${WINE_RUN:-$PWD/build-windows/wine-run.sh}
export WINEPREFIX=${WINEPREFIX:-$PWD/build-windows/wineprefix}
# The Linux end-to-end tests' steps (tests/e2e/lib.sh): a private X
# server with openbox, waits on states, windows by title, clicks, pixels.
QUORBIN=$EXE
E2E_OUT=${E2E_OUT:-$PWD/build-windows/e2e-save_dialog}
source tests/e2e/lib.sh

[ -x "$EXE" ] || fail "no $EXE (./build.sh windows)"

start_x

windows_named() { xdotool search --onlyvisible --name "$1" 2>/dev/null || true; }
count_named() { windows_named "$1" | wc -l; }
activate() { xdotool windowactivate --sync "$1" 2>/dev/null || xdotool windowfocus --sync "$1"; }
icon_of() { xprop -id "$1" _NET_WM_ICON 2>/dev/null | md5sum | cut -d' ' -f1; }
winpath() { printf 'Z:%s' "$1" | tr '/' '\\'; }

# What the test replaces: a symbolic link to a picture, and a hard-linked
# picture only its owner and group may read.
printf 'old real' >"$WORK/real.bmp"
ln -s real.bmp "$WORK/link.bmp"
printf 'old hard' >"$WORK/hard.bmp"
ln "$WORK/hard.bmp" "$WORK/hard-too.bmp"
chmod 0640 "$WORK/hard.bmp"

# Started in the work folder: the dialog opens there.
(cd "$WORK" && exec "$WINE_RUN" "$EXE") >"$OUT/app.log" 2>&1 &
APP_PID=$!
main=$(wait_window 'Quorbin 3')
click "$main" 128 67          # Mandelbrot
win=$(wait_window 'Mandelbrot')
click "$win" 438 45           # Draw
program_icon=$(icon_of "$win")

# save NAME...: Save, then each name typed and Return at once.
open_dialog() {
    click "$win" 438 91
    dialog=$(wait_window 'Save As')
    activate "$dialog"
}

# 1. A name with a colon, then at once a plain one: no crash; the plain
#    name is saved in the folder the dialog opened in.
open_dialog
[ "$(icon_of "$dialog")" = "$program_icon" ] || fail "the save dialog has another icon than the window"
xdotool type --delay 10 'a:b'
xdotool key Return
sleep 0.2   # a quick retry: the refusal may or may not be up yet
refusal=$(windows_named '^Save As$' | grep -vx "$dialog" | head -n1 || true)
[ -n "$refusal" ] && { activate "$refusal"; xdotool key Return; wait_until "the refusal to go" sh -c "! xdotool search --onlyvisible --name '^Save As\$' | grep -qx $refusal"; }
activate "$dialog"
xdotool key ctrl+a
xdotool type --delay 10 'pic'
xdotool key Return
wait_until "pic.bmp" test -s "$WORK/pic.bmp"
wait_until "the save dialog to close" window_not_shown 'Save As'

# 2. A name of 250 characters.
long=$(printf 'n%.0s' $(seq 1 250))
open_dialog
xdotool type --delay 2 "$long"
xdotool key Return
wait_until "the 250-character name" test -s "$WORK/$long.bmp"
wait_until "the save dialog to close" window_not_shown 'Save As'

# 3. pic again: the program asks about pic.bmp, captioned with the window's
#    title and showing its icon; No keeps it.
cp "$WORK/pic.bmp" "$WORK/first.bmp"
open_dialog
xdotool type --delay 10 'pic'
xdotool key Return
wait_until "the question in a window titled Mandelbrot" sh -c "[ \$(xdotool search --onlyvisible --name '^Mandelbrot\$' | wc -l) -eq 2 ]"
question=$(windows_named '^Mandelbrot$' | grep -vx "$win" | head -n1)
[ "$(count_named '^Error$')" -eq 0 ] || fail "the question is captioned Error"
[ "$(icon_of "$question")" = "$program_icon" ] || fail "the question has another icon than the window"
activate "$question"
xdotool key n
wait_until "the question to go" sh -c "[ \$(xdotool search --onlyvisible --name '^Mandelbrot\$' | wc -l) -eq 1 ]"
cmp -s "$WORK/pic.bmp" "$WORK/first.bmp" || fail "pic.bmp was replaced after No"

# 4. Through the link (Yes): the picture it points to is replaced, the link
#    stays a link. Over the hard-linked file: both names show the picture,
#    the mode stays.
for name in link hard; do
    open_dialog
    xdotool type --delay 10 "$name"
    xdotool key Return
    wait_until "the question about $name.bmp" sh -c "[ \$(xdotool search --onlyvisible --name '^Mandelbrot\$' | wc -l) -eq 2 ]"
    question=$(windows_named '^Mandelbrot$' | grep -vx "$win" | head -n1)
    activate "$question"
    xdotool key y
    wait_until "the question to go" sh -c "[ \$(xdotool search --onlyvisible --name '^Mandelbrot\$' | wc -l) -eq 1 ]"
done
wait_until "real.bmp replaced" cmp -s "$WORK/real.bmp" "$WORK/first.bmp"
[ -L "$WORK/link.bmp" ] || fail "link.bmp is no longer a link"
wait_until "hard.bmp replaced" cmp -s "$WORK/hard.bmp" "$WORK/first.bmp"
cmp -s "$WORK/hard-too.bmp" "$WORK/first.bmp" || fail "the other hard link keeps the old picture"
[ "$(stat -c %a "$WORK/hard.bmp")" = 640 ] || fail "hard.bmp's mode became $(stat -c %a "$WORK/hard.bmp")"
leftover=$(find "$WORK" -name '.quorbin-*' | head -n 3)
[ -z "$leftover" ] || fail "left behind: $leftover"

click "$win" 438 22           # Exit
wait_until "the Mandelbrot window to close" window_not_shown 'Mandelbrot'
main=$(wait_window 'Quorbin 3')
activate "$main"
APP_ENDED=1
xdotool key Escape
wait_until "the program to end" sh -c "! kill -0 $APP_PID 2>/dev/null"
wait "$APP_PID" || fail "the program ended with status $?"
APP_PID=""

# 5. Nothing of the folder was kept by the dialog for the next run.
"$(dirname "$WINE_RUN")/wine-run.sh" cmd /c exit >/dev/null 2>&1 || true  # let the server write the registry
if grep -a -A3 'LastVisitedMRU' "$WINEPREFIX/user.reg" 2>/dev/null | grep -aiq 'quorbin'; then
    fail "the dialog recorded the folder in the registry (LastVisitedMRU)"
fi
echo PASS
