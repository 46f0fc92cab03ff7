#!/bin/sh
# Draws the standalone app's icon (standalone/dulox-editor.png, 256x256): a
# dark panel with an amber-lit knob, in the house colours. Needs ImageMagick.
set -eu
cd "$(dirname "$0")/.."
/usr/bin/convert -size 256x256 xc:none \
    -fill '#141416' -draw 'roundrectangle 8,8 247,247 40,40' \
    -fill '#232327' -draw 'roundrectangle 16,16 239,239 34,34' \
    -stroke '#c89632' -strokewidth 10 -fill none -draw 'circle 128,128 128,48' \
    -stroke none -fill '#0b0b0c' -draw 'circle 128,128 128,62' \
    -fill '#3a3a40' -draw 'circle 128,128 128,70' \
    -fill '#2b2b30' -draw 'circle 128,128 128,84' \
    -stroke '#ffb632' -strokewidth 12 -draw 'line 128,128 170,86' \
    -stroke none -fill '#ffb632' -draw 'circle 128,128 128,120' \
    standalone/dulox-editor.png
echo "wrote standalone/dulox-editor.png"
