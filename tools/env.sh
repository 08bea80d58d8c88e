# Sourced by the tools: one build folder, and a compiler cache that a fresh clone in another
# folder still hits.
ZAVEL_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export CCACHE_BASEDIR="$ZAVEL_ROOT"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/zavel-ccache}"
export CCACHE_NOHASHDIR=1
# Headers edited during a compile are never cached: with the mtime and ctime checks relaxed, an
# object built from a header's new text was filed under its old one, and a later build of the
# old text (another clone, CI) linked it.
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros}"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-8G}"
ZAVEL_JOBS="${ZAVEL_JOBS:-$(nproc)}"

# Sanitizer settings of the test runs; a caller's own settings win.
zavel_sanitizer_options() {
  export TSAN_OPTIONS="${TSAN_OPTIONS:-suppressions=$ZAVEL_ROOT/tools/tsan.supp second_deadlock_stack=1}"
  export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"
  export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$ZAVEL_ROOT/tools/lsan.supp print_suppressions=0}"
}
