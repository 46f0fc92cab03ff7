# Sourced by the build scripts: lets ccache share results between build folders.
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
export CCACHE_BASEDIR="$ROOT"
export CCACHE_NOHASHDIR=true
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
