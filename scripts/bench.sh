#!/usr/bin/env bash
# The benchmarks, against what the same job costs without us: the table
# engine beside libpq multi-row INSERT, COPY and SQLite's own insert; the
# folder task beside 7z + cp + 7z x; the cipher beside OpenSSL; the peak
# memory of the table engine on large values beside the table's size. Starts its own
# PostgreSQL with fsync on. Figures are min/median/max of repeats; the machine
# is shared, so read the medians.
# Usage: scripts/bench.sh [table|folder|cipher|large ...]
#   BENCH_ROWS   row counts of the table benchmark (default "10000 100000")
#   BENCH_REPS   repeats of each figure (default 3)
#   HALVARD_BENCH_FERROWIND  another ferrowind binary to measure (an older build)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
source scripts/test-servers.sh

parts=("$@")
[ ${#parts[@]} -gt 0 ] || parts=(table folder cipher)
rows=${BENCH_ROWS:-10000 100000}
reps=${BENCH_REPS:-3}

halvard_ensure_packages "${HALVARD_BUILD_PACKAGES[@]}" postgresql sqlite3 libpq-dev libsqlite3-dev 7zip
cmake -S . -B build >/dev/null
cmake --build build -j2 --target ferrowind bench_table_sync bench_large_values bench_folder_sync bench_cipher

for part in "${parts[@]}"; do
  case $part in
    table)
      trap halvard_stop_test_servers EXIT
      HALVARD_PG_FSYNC=on halvard_start_test_servers
      [ -n "${HALVARD_TEST_PG_HOST:-}" ] || { halvard_log "no PostgreSQL server"; exit 1; }
      echo "== table engine (PostgreSQL with fsync on, no pause between rows)"
      for n in $rows; do ./build/bench/bench_table_sync "$n" "$reps"; done
      halvard_stop_test_servers
      trap - EXIT
      ;;
    large)
      trap halvard_stop_test_servers EXIT
      halvard_start_test_servers
      [ -n "${HALVARD_TEST_PG_HOST:-}" ] || { halvard_log "no PostgreSQL server"; exit 1; }
      echo "== table engine on large values"
      ./build/bench/bench_large_values "$reps"
      halvard_stop_test_servers
      trap - EXIT
      ;;
    folder)
      echo "== folder task"
      ./build/bench/bench_folder_sync "$reps"
      ;;
    cipher)
      echo "== cipher"
      ./build/bench/bench_cipher --benchmark_repetitions="$reps" --benchmark_report_aggregates_only=true
      ;;
    *) echo "usage: $0 [table|folder|cipher|large ...]" >&2; exit 2 ;;
  esac
done
