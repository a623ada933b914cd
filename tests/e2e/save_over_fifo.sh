#!/usr/bin/env bash
# Saving the Koch picture under a name held by a FIFO, confirmed with Yes:
# the save is refused with the writer's messages instead of blocking the
# program in a write nobody reads, the FIFO stays a FIFO, and the window
# still saves afterwards.
source "$(dirname "$0")/lib.sh"
mkfifo "$WORK/pipe.bmp"
start_x
start_app
main=$(wait_window "Quorbin 3")
koch=$(open_fractal "$main" Koch)
click "$koch" 477 53          # Draw
click "$koch" 394 22          # Save
save_as "$WORK/pipe"

# The program's own question about the final name carries the window's
# title, so it is the second "Koch" window; Yes replaces.
question() { xdotool search --onlyvisible --name '^Koch$' 2>/dev/null | grep -vx "$koch" | tail -n 1; }
asked() { [ -n "$(question)" ]; }
wait_until "question about replacing pipe.bmp" asked
key "$(question)" alt+y

# Each failed step in its own box, in order; each is dismissed in turn.
box_gone() { ! xdotool search --onlyvisible --name '^Error$' 2>/dev/null | grep -qx "$1"; }
for step in CreateFile WriteFile WriteFile WriteFile CloseHandle; do
    box=$(wait_window "Error")
    key "$box" Return
    wait_until "the $step message dismissed" box_gone "$box"
done
! xdotool search --onlyvisible --name '^Error$' >/dev/null 2>&1 || fail "more messages than the five steps"
[ -p "$WORK/pipe.bmp" ] || fail "the FIFO was replaced"

# The window answers: a save under another name goes through.
click "$koch" 394 22          # Save
save_as "$WORK/after"
wait_file "$WORK/after.bmp"
identify "$WORK/after.bmp" | grep -Eq "BMP3? 316x245" || fail "ImageMagick: $(identify "$WORK/after.bmp")"

click "$koch" 477 22          # Exit
wait_gone "Koch"
key "$main" Escape
echo PASS
