#!/bin/sh
# Makes the image fixtures of the graphics tests with ImageMagick (Debian package imagemagick):
# one small drawing saved as PNG (8-bit palette, 24-bit, 32-bit with an alpha ramp, grey),
# GIF, BMP (core header, version 3, 32-bit, and a top-down copy of the version 3 file) and
# progressive JPEG; beside each file its pixels as ImageMagick decodes them (NAME.bgra: 8-bit
# B, G, R, A, rows top-down), and manifest.txt with one line per file:
#   NAME FORMAT WIDTH HEIGHT
# where FORMAT, WIDTH and HEIGHT are what /usr/bin/identify reports.
#   make_image_fixtures.sh OUT_DIR
set -eu
out="$1"
convert=/usr/bin/convert
identify=/usr/bin/identify
for tool in "$convert" "$identify"; do
    if [ ! -x "$tool" ]; then
        echo "$tool is missing: install the Debian package imagemagick" >&2
        exit 1
    fi
done

rm -rf "$out"
mkdir -p "$out"
cd "$out"

# The drawing: a diagonal colour ramp, a green square, a white disc and a dark bar, 64 x 48.
"$convert" -size 64x48 gradient:'#ff2000'-'#0030ff' -depth 8 \
    -fill '#10c020' -draw 'rectangle 6,6 24,22' \
    -fill white -draw 'circle 44,20 52,28' \
    -fill '#202020' -draw 'rectangle 4,38 60,42' source.png
# An alpha ramp from opaque on the left to transparent on the right.
"$convert" -size 64x48 -define gradient:direction=East gradient:white-black -depth 8 ramp.png

"$convert" source.png -colors 16 PNG8:png8.png
"$convert" source.png PNG24:png24.png
"$convert" source.png ramp.png -alpha off -compose CopyOpacity -composite PNG32:png32.png
"$convert" source.png -colorspace Gray -depth 8 -define png:color-type=0 grey.png
"$convert" source.png -colors 64 GIF:image.gif
"$convert" source.png BMP2:core.bmp
"$convert" source.png -type TrueColor BMP3:v3.bmp
"$convert" source.png -alpha set -define bmp:format=bmp4 BMP:argb32.bmp
"$convert" source.png -quality 95 -interlace JPEG progressive.jpg

# The top-down copy of v3.bmp: the same header with the height negated, the rows reversed.
python3 - v3.bmp topdown.bmp <<'PY'
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
offset = struct.unpack_from("<I", data, 10)[0]
width, height = struct.unpack_from("<ii", data, 18)
bits = struct.unpack_from("<H", data, 28)[0]
stride = (width * bits // 8 + 3) // 4 * 4
rows = [data[offset + y * stride: offset + (y + 1) * stride] for y in range(height)]
struct.pack_into("<i", data, 22, -height)
data[offset:offset + stride * height] = b"".join(reversed(rows))
open(sys.argv[2], "wb").write(data)
PY

: >manifest.txt
for name in png8.png png24.png png32.png grey.png image.gif core.bmp v3.bmp argb32.bmp topdown.bmp progressive.jpg; do
    "$identify" -format "$name %m %w %h\n" "$name" >>manifest.txt
    case "$name" in
    png32.png | argb32.bmp) "$convert" "$name" -depth 8 "bgra:$name.bgra" ;;
    *)
        # A file without an alpha channel is opaque: its colours come from ImageMagick and its
        # alpha is 255 here, since ImageMagick's decode of the core BMP now and then gave one of
        # its pixels an alpha of 0, "-alpha off" or not.
        "$convert" "$name" -depth 8 "bgr:$name.bgr"
        python3 -c 'import sys; b = open(sys.argv[1], "rb").read(); open(sys.argv[2], "wb").write(b"".join(b[i:i + 3] + b"\xff" for i in range(0, len(b), 3)))' \
            "$name.bgr" "$name.bgra"
        rm -f "$name.bgr"
        ;;
    esac
done
rm -f source.png ramp.png
