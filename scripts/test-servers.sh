# Servers the tests talk to, started before ctest and stopped after it,
# also when tests fail. Each server exports its address to the tests.

# ---- PostgreSQL: a throwaway cluster on a free loopback port. The server
# refuses to run as root, so as root it runs as the postgres user.
halvard_pg_bindir() {
  local d
  if command -v pg_ctl >/dev/null 2>&1; then
    dirname "$(readlink -f "$(command -v pg_ctl)")"
    return 0
  fi
  for d in $(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V -r); do
    [ -x "$d/pg_ctl" ] && { echo "$d"; return 0; }
  done
  return 1
}

halvard_pg_run() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

halvard_port_free() { ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# Exports HALVARD_TEST_PG_HOST, _PORT, _USER, _PASSWORD and _DB; the role may
# create databases and roles, so each test program can work in a database of
# its own and try logins of its own. HALVARD_PG_FSYNC=on keeps fsync (the
# benchmarks); the tests run without it.
halvard_start_postgres() {
  local bin dir port try secret
  bin=$(halvard_pg_bindir) || { halvard_log "PostgreSQL server programs not found"; return 1; }
  dir="$HALVARD_TEST_ROOT/pg"
  mkdir -p "$dir"
  chmod 700 "$dir"
  [ "$(id -u)" -eq 0 ] && chown postgres: "$dir"
  secret=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
  printf '%s\n' "$secret" >"$dir/pwfile"
  chmod 600 "$dir/pwfile"
  [ "$(id -u)" -eq 0 ] && chown postgres: "$dir/pwfile"
  halvard_pg_run "$bin/initdb" -D "$dir/data" -U postgres --pwfile="$dir/pwfile" \
    --auth-local=peer --auth-host=scram-sha-256 -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1 \
    || { halvard_log "initdb failed: $(tail -n 5 "$dir/initdb.log")"; return 1; }
  for try in 1 2 3 4 5 6 7 8; do
    port=$((20000 + RANDOM % 40000))
    halvard_port_free "$port" || continue
    if halvard_pg_run "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
      -o "-p $port -k $dir -c listen_addresses=127.0.0.1 -c fsync=${HALVARD_PG_FSYNC:-off}" start >/dev/null 2>&1; then
      HALVARD_PG_DATA="$dir/data"
      HALVARD_PG_BIN="$bin"
      break
    fi
  done
  [ -n "${HALVARD_PG_DATA:-}" ] || { halvard_log "PostgreSQL did not start: $(tail -n 5 "$dir/server.log")"; return 1; }
  halvard_pg_run "$bin/psql" -h "$dir" -p "$port" -U postgres -d postgres -q -v ON_ERROR_STOP=1 \
    -c "CREATE ROLE halvard LOGIN CREATEDB CREATEROLE PASSWORD '$secret'" \
    -c "CREATE DATABASE halvard_test OWNER halvard" >/dev/null \
    || { halvard_log "creating the PostgreSQL test role failed"; return 1; }
  export HALVARD_TEST_PG_HOST=127.0.0.1 HALVARD_TEST_PG_PORT=$port HALVARD_TEST_PG_USER=halvard \
    HALVARD_TEST_PG_PASSWORD=$secret HALVARD_TEST_PG_DB=halvard_test
  halvard_log "PostgreSQL test server on 127.0.0.1:$port"
}

halvard_stop_postgres() {
  [ -n "${HALVARD_PG_DATA:-}" ] || return 0
  halvard_pg_run "$HALVARD_PG_BIN/pg_ctl" -D "$HALVARD_PG_DATA" -m fast -w stop >/dev/null 2>&1 || true
  unset HALVARD_PG_DATA HALVARD_TEST_PG_HOST HALVARD_TEST_PG_PORT HALVARD_TEST_PG_USER \
    HALVARD_TEST_PG_PASSWORD HALVARD_TEST_PG_DB
}

halvard_start_test_servers() {
  export HALVARD_TEST_ROOT
  HALVARD_TEST_ROOT=$(mktemp -d /tmp/halvard-test.XXXXXX)
  chmod 755 "$HALVARD_TEST_ROOT"
  # A server that does not start leaves its variables unset; the tests that
  # need it then fail with their own message.
  halvard_start_postgres || halvard_log "WARNING: no PostgreSQL test server"
}

halvard_stop_test_servers() {
  halvard_stop_postgres
  [ -n "${HALVARD_TEST_ROOT:-}" ] && rm -rf "$HALVARD_TEST_ROOT"
  return 0
}
