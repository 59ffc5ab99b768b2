#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the release build
# (shared and static libek, as the packages are made) with warnings as errors,
# which also installs the library, builds its packages and programs against
# it, the address/undefined-behaviour sanitizer build, the thread
# sanitizer build of the threaded code, the fuzz smoke run and the static
# 64-bit ARM build under emulation.
#   FUZZ_SECONDS   seconds per fuzz target (default 30; 0 skips fuzzing)
#   SKIP_AARCH64=1 skips the cross build
# The last line reads "N passed, N failed, N skipped". Skipped are the tests
# that ctest reports as not run and the steps turned off above; each skipped
# step says so. The run fails when any step's exit status says it failed,
# also when its counts do not show it; a step's script that is missing or not
# executable is a failure, not a skip.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1

jobs=$(nproc)
passed=0
failed=0
skipped=0

# fail WHAT: counts one failure that is not a test of its own.
fail() {
  echo "== FAILED: $1" >&2
  failed=$((failed + 1))
}

# run_ctest PRESET: builds and tests one preset, adding its counts to the totals.
run_ctest() {
  local preset=$1 log status line total bad skips
  echo "== ctest $preset"
  if ! cmake --preset "$preset" >/dev/null; then
    fail "configure ($preset)"
    return
  fi
  if ! cmake --build --preset "$preset" -j "$jobs"; then
    fail "build ($preset)"
    return
  fi
  log=$(mktemp)
  ctest --preset "$preset" 2>&1 | tee "$log"
  status=${PIPESTATUS[0]}
  line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1)
  # ctest counts a skipped test as passed and lists it as "N - name (Skipped)".
  skips=$(grep -cE '^[[:space:]]*[0-9]+ - .* \(Skipped\)$' "$log")
  rm -f "$log"
  if [ -z "$line" ]; then
    fail "ctest ($preset) printed no summary"
    return
  fi
  total=$(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$line")
  bad=$(sed -E 's/.* ([0-9]+) tests failed.*/\1/' <<<"$line")
  passed=$((passed + total - bad - skips))
  failed=$((failed + bad))
  skipped=$((skipped + skips))
  if [ "$status" -ne 0 ] && [ "$bad" -eq 0 ]; then
    fail "ctest ($preset) exited with $status"
  fi
}

# step NAME OFF SCRIPT ARGS...: runs a script as one pass/fail step, counted
# like a test; OFF, when not empty, says why the step is turned off.
step() {
  local name=$1 off=$2 script=$3
  shift 3
  if [ -n "$off" ]; then
    echo "== $name skipped: $off"
    skipped=$((skipped + 1))
    return
  fi
  if [ ! -f "$script" ] || [ ! -x "$script" ]; then
    fail "$name: $script is missing or not executable"
    return
  fi
  echo "== $name"
  if "$script" "$@"; then passed=$((passed + 1)); else fail "$name"; fi
}

if bash scripts/setup.sh ci; then
  run_ctest ci
  run_ctest asan
  run_ctest tsan
  fuzz_seconds=${FUZZ_SECONDS:-30}
  fuzz_off=""
  if [ "$fuzz_seconds" = 0 ]; then fuzz_off="FUZZ_SECONDS=0"; fi
  step "fuzz smoke" "$fuzz_off" fuzz/run.sh "$fuzz_seconds"
  cross_off=""
  if [ "${SKIP_AARCH64:-0}" = 1 ]; then cross_off="SKIP_AARCH64=1"; fi
  step "aarch64 static build" "$cross_off" scripts/aarch64-check.sh
else
  fail "setup"
fi

echo "$passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
