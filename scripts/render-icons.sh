#!/usr/bin/env bash
# Regenerates the committed icon files in icons/ from the two SVG drawings:
#   icons/icon-small.svg  for 16 and 32 pixels (strokes on whole pixels),
#   icons/icon.svg        for 48 pixels and up.
# Needs rsvg-convert (librsvg2-bin) and python3; nothing else.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
icons="$root/icons"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

render() {  # render <svg> <size> <out.png>
  rsvg-convert --width "$2" --height "$2" --format png --output "$3" "$1"
}

# At 16 pixels a one-pixel stroke on the 32-unit grid would straddle two
# pixels; moving the anchor by one unit (half a pixel) puts it on whole ones.
sed 's/<g id="anchor"/<g id="anchor" transform="translate(1 1)"/' \
  "$icons/icon-small.svg" >"$work/icon-16.svg"
grep -q 'translate(1 1)' "$work/icon-16.svg" || { echo "render-icons: no anchor group in icon-small.svg" >&2; exit 1; }

render "$work/icon-16.svg"      16  "$work/16.png"
render "$icons/icon-small.svg"  32  "$work/32.png"
render "$icons/icon.svg"        48  "$work/48.png"
render "$icons/icon.svg"        128 "$work/128.png"
render "$icons/icon.svg"        256 "$work/256.png"
render "$icons/icon.svg"        512 "$work/512.png"

# icon.ico: the ICO container with PNG-compressed entries (allowed since
# Windows Vista): a 6-byte header, one 16-byte directory entry per image,
# then the PNG files one after another.
python3 - "$work/icon.ico" "$work"/16.png "$work"/32.png "$work"/48.png "$work"/256.png <<'PY'
import struct, sys

out, pngs = sys.argv[1], sys.argv[2:]
images = []
for path in pngs:
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        sys.exit(f"render-icons: {path} is not a PNG file")
    width, height = struct.unpack(">II", data[16:24])
    if width != height or width > 256:
        sys.exit(f"render-icons: {path} is {width}x{height}")
    images.append((width, data))

header = struct.pack("<HHH", 0, 1, len(images))  # reserved, type 1 = icon, count
offset = len(header) + 16 * len(images)
directory, blobs = b"", b""
for width, data in images:
    side = width % 256  # 256 is written as 0
    directory += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset)
    blobs += data
    offset += len(data)
open(out, "wb").write(header + directory + blobs)
PY

install -m 644 "$work/32.png"  "$icons/32x32.png"
install -m 644 "$work/128.png" "$icons/128x128.png"
install -m 644 "$work/256.png" "$icons/128x128@2x.png"
install -m 644 "$work/512.png" "$icons/icon.png"
install -m 644 "$work/icon.ico" "$icons/icon.ico"
echo "render-icons: wrote 32x32.png 128x128.png 128x128@2x.png icon.png icon.ico in $icons"
