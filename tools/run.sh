#!/bin/sh
# Installs what is missing, builds a release of the plug-ins and installs the
# two VST3 plug-ins into ~/.vst3.
set -eu
cd "$(dirname "$0")/.."
. tools/ccache-env.sh

tools/install-deps.sh

cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DDULOX_BUILD_TESTS=OFF -DDULOX_BUILD_BENCHMARKS=OFF
cmake --build build-release --target DuloxEditorVI_VST3 DuloxEditor_VST3

mkdir -p "$HOME/.vst3"
for bundle in "Dulox Editor-VI" "Dulox Editor"; do
    rm -rf "$HOME/.vst3/$bundle.vst3"
    cp -R "$(find build-release -type d -name "$bundle.vst3" -path '*/VST3/*' | head -n 1)" "$HOME/.vst3/"
    echo "Installed $HOME/.vst3/$bundle.vst3"
done
