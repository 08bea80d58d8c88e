#!/bin/sh
# Compiler launcher of the dev builds: runs the compile (through ccache when it is given first)
# and fails it when the compiler printed a warning. Passing -Werror instead would change every
# compile command and so miss every object the compiler cache already holds; ccache replays a
# cached compile's warnings, so a cached object with a warning fails here too.
log=$(mktemp) || exit 1
"$@" 2>"$log"
rc=$?
cat "$log" >&2
if [ "$rc" -eq 0 ] && grep -q "warning:" "$log"; then
  echo "error: warnings are errors in this build (configure with -DZAVEL_WERROR=OFF to see them all)" >&2
  rc=1
fi
rm -f "$log"
exit "$rc"
