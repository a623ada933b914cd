#!/usr/bin/env bash
# Koch from the main window with a real click, Draw, Save under a name typed
# into the real save-as dialog; the file is read back by Pillow and ImageMagick.
source "$(dirname "$0")/lib.sh"
start_x
start_app
main=$(wait_window "Quorbin 3")
koch=$(open_fractal "$main" Koch)
click "$koch" 477 53          # Draw
wait_pixel "$koch" 112 32 0,0,0   # the hexagon's top edge: picture (100, 20)
click "$koch" 394 22          # Save
save_as "$WORK/snowflake"
wait_file "$WORK/snowflake.bmp"
[ ! -e "$WORK/snowflake" ] || fail "the chosen name itself was written"

identify "$WORK/snowflake.bmp" | grep -Eq "BMP3? 316x245" || fail "ImageMagick: $(identify "$WORK/snowflake.bmp")"
"$PY" - "$WORK/snowflake.bmp" <<'PYEOF' || fail "Pillow check"
import sys
from PIL import Image
im = Image.open(sys.argv[1]).convert("RGB")
assert im.size == (316, 245), im.size
px = im.load()
black = sum(1 for y in range(245) for x in range(316) if px[x, y] == (0, 0, 0))
assert black > 1000, black
# The top edge of the hexagon runs along y = 20 from x = 93.
assert px[100, 20] == (0, 0, 0), px[100, 20]
# Outside the figure the area keeps its own background.
assert px[5, 5] != (0, 0, 0), px[5, 5]
PYEOF

click "$koch" 477 22          # Exit
wait_gone "Koch"
key "$main" Escape
wait_exit
echo PASS
