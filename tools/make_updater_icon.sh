#!/bin/sh
# Draws the firmware updater's icon (updater/dulox-firmware-updater.png,
# 256x256): the app icon's dark panel with an amber arrow going down into a
# chip. Needs ImageMagick.
set -eu
cd "$(dirname "$0")/.."
/usr/bin/convert -size 256x256 xc:none \
    -fill '#141416' -draw 'roundrectangle 8,8 247,247 40,40' \
    -fill '#232327' -draw 'roundrectangle 16,16 239,239 34,34' \
    -fill '#0b0b0c' -stroke '#c89632' -strokewidth 6 -draw 'roundrectangle 68,140 188,212 10,10' \
    -stroke '#c89632' -strokewidth 6 \
    -draw 'line 88,212 88,228' -draw 'line 112,212 112,228' -draw 'line 144,212 144,228' -draw 'line 168,212 168,228' \
    -stroke none -fill '#ffb632' -draw 'rectangle 114,36 142,112' \
    -draw 'polygon 88,104 168,104 128,152' \
    updater/dulox-firmware-updater.png
echo "wrote updater/dulox-firmware-updater.png"
