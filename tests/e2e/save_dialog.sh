#!/usr/bin/env bash
# The real save-as dialog in the Koch window: an existing name is not
# questioned by the dialog (the name written has ".bmp" added), the
# program's own replace question carries the window's caption, the dialog
# reopens in the folder last saved to, and no settings file is written.
source "$(dirname "$0")/lib.sh"

# count_windows NAME: how many visible windows have exactly this title.
count_windows() {
    xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | wc -l
}
windows_titled() { [ "$(count_windows "$1")" -eq "$2" ]; }

start_x
# The program's own settings folder, apart from the window manager's.
export XDG_CONFIG_HOME="$WORK/config"
mkdir -p "$XDG_CONFIG_HOME"
start_app
main=$(wait_window "Quorbin 3")
koch=$(open_fractal "$main" Koch)
click "$koch" 477 53          # Draw
click "$koch" 394 22          # Save
save_as "$WORK/k"
wait_file "$WORK/k.bmp"
cp "$WORK/k.bmp" "$WORK/first.bmp"

# The existing k.bmp typed in full: no question from the dialog, and the
# picture goes to k.bmp.bmp, as the name always gets ".bmp" added.
click "$koch" 394 22
save_as "$WORK/k.bmp"
wait_file "$WORK/k.bmp.bmp"
cmp -s "$WORK/k.bmp" "$WORK/first.bmp" || fail "k.bmp was changed"

# k again: now the program asks about k.bmp, in a box captioned "Koch".
click "$koch" 394 22
save_as "$WORK/k"
wait_until "the question in a window titled Koch" windows_titled Koch 2
[ "$(count_windows "Error")" -eq 0 ] || fail "the question is captioned Error"
question=$(xdotool search --onlyvisible --name '^Koch$' | grep -vx "$koch" | tail -n 1)
key "$question" Escape        # No: k.bmp stays as it was
wait_until "the question to go" windows_titled Koch 1
cmp -s "$WORK/k.bmp" "$WORK/first.bmp" || fail "k.bmp was replaced after No"

# A bare name lands in the folder last saved to, not where quorbin started.
click "$koch" 394 22
save_as "bare"
wait_file "$WORK/bare.bmp"

click "$koch" 477 22          # Exit
wait_gone "Koch"
key "$main" Escape
wait_exit
leftover=$(find "$XDG_CONFIG_HOME" -mindepth 1 | head -n 5)
[ -z "$leftover" ] || fail "settings written: $leftover"
echo PASS
