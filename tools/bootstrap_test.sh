#!/usr/bin/env bash
# tools/bootstrap against stand-in package tools: a source fetch that fails, or is interrupted,
# leaves no temporary folder behind. Run by CTest (Tools.Bootstrap.*).
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
sandbox="$(mktemp -d)"
trap 'rm -rf "$sandbox"' EXIT
failures=0

# Every package is installed, the source index is there; `apt-get source` writes part of a
# download and then fails, or hangs until it is stopped.
mkdir -p "$sandbox/bin"
cat >"$sandbox/bin/dpkg-query" <<'EOF'
#!/bin/sh
printf 'install ok installed'
EOF
cat >"$sandbox/bin/apt-get" <<'EOF'
#!/bin/sh
case "$1" in
  indextargets) echo Sources ;;
  source)
    echo partial >box2d_2.4.1.orig.tar.xz
    if [ "${FAKE_APT_HANGS:-0}" = 1 ]; then touch "$FAKE_APT_STARTED"; exec sleep 30; fi
    echo "E: fetch failed" >&2; exit 100 ;;
  *) exit 0 ;;
esac
EOF
chmod +x "$sandbox/bin/"*

run_case() {
  local name="$1" expect="$2" tmp="$sandbox/tmp-$1"
  mkdir -p "$tmp"
  if [ "$name" = interrupted ]; then
    # Its own process group, which the stop reaches as a terminal's would.
    set -m
    FAKE_APT_HANGS=1 FAKE_APT_STARTED="$sandbox/started" PATH="$sandbox/bin:$PATH" TMPDIR="$tmp" \
      ZAVEL_DEPS_DIR="$sandbox/deps" "$root/tools/bootstrap" >"$sandbox/$name.log" 2>&1 &
    local pid=$!
    for _ in $(seq 100); do [ -e "$sandbox/started" ] && break; sleep 0.1; done
    kill -TERM -- "-$pid"
    wait "$pid"
  else
    PATH="$sandbox/bin:$PATH" TMPDIR="$tmp" ZAVEL_DEPS_DIR="$sandbox/deps" "$root/tools/bootstrap" >"$sandbox/$name.log" 2>&1
  fi
  local rc=$?
  set +m
  if [ "$rc" != "$expect" ]; then
    echo "FAIL $name: exit status $rc, expected $expect"; cat "$sandbox/$name.log"; failures=$((failures + 1))
  fi
  if [ -n "$(ls -A "$tmp")" ]; then
    echo "FAIL $name: left behind:"; ls -lA "$tmp"; failures=$((failures + 1))
  fi
  if [ -e "$sandbox/deps" ]; then
    echo "FAIL $name: a half-made dependency folder"; failures=$((failures + 1))
  fi
}

run_case failed 1
run_case interrupted 143
[ $failures -eq 0 ] && echo "bootstrap: cleans up after a failed and an interrupted fetch"
exit $((failures > 0))
