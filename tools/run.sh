#!/bin/sh
# Installs what is missing, builds a release of the plug-ins and the
# standalone app, installs the two VST3 plug-ins into ~/.vst3, the app and
# the firmware updater into ~/.local (each with its desktop entry and icon, so
# they show in the desktop's application menu), then starts the app when a
# display is there.
set -eu
cd "$(dirname "$0")/.."
. tools/ccache-env.sh

tools/install-deps.sh

cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DDULOX_BUILD_TESTS=OFF -DDULOX_BUILD_BENCHMARKS=OFF
cmake --build build-release --target DuloxEditorVI_VST3 DuloxEditor_VST3 DuloxEditorStandalone \
    DuloxFirmwareUpdater

mkdir -p "$HOME/.vst3"
for bundle in "Dulox Editor-VI" "Dulox Editor"; do
    rm -rf "$HOME/.vst3/$bundle.vst3"
    cp -R "$(find build-release -type d -name "$bundle.vst3" -path '*/VST3/*' | head -n 1)" "$HOME/.vst3/"
    echo "Installed $HOME/.vst3/$bundle.vst3"
done

app="$HOME/.local/bin/dulox-editor"
mkdir -p "$HOME/.local/bin" "$HOME/.local/share/applications" "$HOME/.local/share/icons/hicolor/256x256/apps"
install -m 755 build-release/standalone/dulox-editor "$app"
install -m 644 standalone/dulox-editor.png "$HOME/.local/share/icons/hicolor/256x256/apps/dulox-editor.png"
if tools/write-desktop-entry.sh standalone/dulox-editor.desktop "$app" "$HOME/.local/share/applications/dulox-editor.desktop"; then
    echo "Installed $app, its desktop entry and its icon"
else
    echo "Installed $app and its icon, but no desktop entry: start it by its path"
fi

updater="$HOME/.local/bin/dulox-firmware-updater"
install -m 755 "build-release/updater/Dulox Firmware Updater" "$updater"
install -m 644 updater/dulox-firmware-updater.png "$HOME/.local/share/icons/hicolor/256x256/apps/dulox-firmware-updater.png"
if tools/write-desktop-entry.sh updater/dulox-firmware-updater.desktop "$updater" \
       "$HOME/.local/share/applications/dulox-firmware-updater.desktop"; then
    echo "Installed $updater, its desktop entry and its icon"
else
    echo "Installed $updater and its icon, but no desktop entry: start it by its path"
fi

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "Starting the Dulox Editor"
    exec "$app"
else
    echo "No display: start the app later with $app (or from the desktop's application menu)."
fi
