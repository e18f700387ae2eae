#!/usr/bin/env bash
# The one test command: installs what is missing, builds with warnings as errors, starts a
# PostgreSQL server of its own, and runs every test (plain build, then AddressSanitizer and
# UndefinedBehaviorSanitizer, then ThreadSanitizer, then short fuzz runs). Exits non-zero on any
# failure.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)

"$root/scripts/install-deps.sh"

# shellcheck source=scripts/pg-server.sh
source "$root/scripts/pg-server.sh"
pg_server_start
trap pg_server_stop EXIT

run_suite() {  # <build-dir> <label> [cmake args...]
  local dir=$1 label=$2
  shift 2
  echo "== $label: configure and build"
  cmake -S "$root" -B "$dir" -G Ninja "$@" >"$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; return 1; }
  cmake --build "$dir" -j "$jobs"
  echo "== $label: tests"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 600
}

mkdir -p build
tsan_tests='SeveralThreads|Concurrent|BusyTimeoutWaitsForTheOtherConnection|MakesOthersWait'
run_suite build/ci "release" -DCMAKE_BUILD_TYPE=RelWithDebInfo
run_suite build/asan "sanitizers" -DCMAKE_BUILD_TYPE=Debug -DVELORA_SANITIZE=ON -DVELORA_BENCH=OFF -DVELORA_INSTALL=OFF
# The numbers of the tests of a build whose program's name matches a pattern and whose own name
# matches another (every name when none is given), for ctest -I (which ignores -R).
tests_of() {  # <build-dir> <program pattern> [name pattern]
  ctest --test-dir "$1" -N -V | awk -v want="$2" -v names="${3:-.}" '
    /^[0-9]+: Test command: / {
      program = $4; gsub("\"", "", program); sub(".*/", "", program); chosen = program ~ want
    }
    /^ *Test +#[0-9]+: / {
      number = $2; sub("#", "", number); sub(":", "", number); name = $0; sub(/^ *Test +#[0-9]+: /, "", name)
      if (chosen && name ~ names) list = list "," number
      chosen = 0
    }
    END { print "0,0,0" list }'
}
# ThreadSanitizer: every test of the binaries whose code runs threads of its own (the server,
# its integration and transport, the run, the framework, its widgets and the monitor), and of
# the lower layers the tests that run several threads at once (named so).
echo "== thread sanitizer: configure and build"
cmake -S "$root" -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELORA_TSAN=ON \
  -DVELORA_BENCH=OFF -DVELORA_INSTALL=OFF >build/tsan.configure.log 2>&1 || { cat build/tsan.configure.log; exit 1; }
cmake --build build/tsan -j "$jobs" --target platform_tests data_tests gnlibre_tests \
  server_tests integration_tests rpc_tests protocol_tests run_tests framework_tests \
  framework_ui_tests monitor_tests
echo "== thread sanitizer: tests"
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/tests/support/tsan.supp"
ctest --test-dir build/tsan --output-on-failure -j "$jobs" --timeout 600 \
  -I "$(tests_of build/tsan '^(server|integration|rpc|protocol|run|framework|framework_ui|monitor)_tests$')"
ctest --test-dir build/tsan --output-on-failure -j "$jobs" --timeout 600 \
  -I "$(tests_of build/tsan '^(platform|data|gnlibre)_tests$' "$tsan_tests")"
unset TSAN_OPTIONS
run_suite build/fuzz "fuzzing" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELORA_FUZZ=ON \
  -DVELORA_TESTS=OFF -DVELORA_BENCH=OFF -DVELORA_INSTALL=OFF \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  "-DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link,address,undefined"
echo "== all suites passed"
