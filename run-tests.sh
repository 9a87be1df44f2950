#!/usr/bin/env bash
# The test command: installs what is missing, builds in build/, starts the
# servers the tests need, runs every test and stops the servers again.
# --sanitize: the same with AddressSanitizer and UndefinedBehaviorSanitizer,
# built in build-san/; leaks inside third-party drivers are suppressed by
# tests/lsan.supp.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/lib.sh
source scripts/test-servers.sh

build_dir=build
cmake_args=()
if [ "${1:-}" = "--sanitize" ]; then
  build_dir=build-san
  cmake_args=(-DHALVARD_SANITIZE=ON -DHALVARD_BENCH=OFF)
  # The test programs and the binaries they start all read these.
  export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
  export UBSAN_OPTIONS="print_stacktrace=1"
elif [ $# -gt 0 ]; then
  echo "usage: $0 [--sanitize]" >&2
  exit 2
fi

halvard_ensure_packages "${HALVARD_BUILD_PACKAGES[@]}" "${HALVARD_TEST_PACKAGES[@]}"
halvard_build "$build_dir" "${cmake_args[@]}"

trap halvard_stop_test_servers EXIT
halvard_start_test_servers

export QT_QPA_PLATFORM=offscreen
# Tests that need a server fail, rather than skip, when it is missing.
export HALVARD_REQUIRE_SERVERS=1
ctest --test-dir "$build_dir" --output-on-failure -j"$(nproc)"
