#!/usr/bin/env bash
# The test command: installs what is missing, builds in build/, starts the
# servers the tests need, runs every test and stops the servers again.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/lib.sh
source scripts/test-servers.sh

halvard_ensure_packages "${HALVARD_BUILD_PACKAGES[@]}" "${HALVARD_TEST_PACKAGES[@]}"
halvard_build build

trap halvard_stop_test_servers EXIT
halvard_start_test_servers

export QT_QPA_PLATFORM=offscreen
# Tests that need a server fail, rather than skip, when it is missing.
export HALVARD_REQUIRE_SERVERS=1
ctest --test-dir build --output-on-failure -j"$(nproc)"
