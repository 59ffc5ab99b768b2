#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the optimised build
# with warnings as errors, the sanitizer build, the fuzz smoke run and the
# static 64-bit ARM build under emulation.
#   FUZZ_SECONDS   seconds per fuzz target (default 60; 0 skips fuzzing)
#   SKIP_AARCH64=1 skips the cross build
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh ci

jobs=$(nproc)
passed=0
failed=0

# run_ctest PRESET: builds and tests one preset, adding its counts to the totals.
run_ctest() {
  local preset=$1 log
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  log=$(mktemp)
  if ctest --preset "$preset" 2>&1 | tee "$log"; then :; fi
  local line total bad
  line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1 || true)
  rm -f "$log"
  if [ -z "$line" ]; then
    echo "ctest ($preset) printed no summary" >&2
    failed=$((failed + 1))
    return
  fi
  total=$(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$line")
  bad=$(sed -E 's/.* ([0-9]+) tests failed.*/\1/' <<<"$line")
  passed=$((passed + total - bad))
  failed=$((failed + bad))
}

# gate NAME COMMAND...: a pass/fail step counted like a test.
gate() {
  local name=$1
  shift
  echo "== $name"
  if "$@"; then passed=$((passed + 1)); else
    echo "== $name FAILED" >&2
    failed=$((failed + 1))
  fi
}

run_ctest ci
run_ctest asan
if [ "${FUZZ_SECONDS:-60}" != 0 ] && [ -x fuzz/run.sh ]; then
  gate "fuzz smoke" fuzz/run.sh "${FUZZ_SECONDS:-60}"
fi
if [ "${SKIP_AARCH64:-0}" != 1 ] && [ -x scripts/aarch64-check.sh ]; then
  gate "aarch64 static build" scripts/aarch64-check.sh
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
