#!/usr/bin/env bash
# Runs the table engine benchmark against a throwaway PostgreSQL server.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
source scripts/test-servers.sh
halvard_build build
trap halvard_stop_test_servers EXIT
halvard_start_test_servers
./build/bench/bench_table_sync
