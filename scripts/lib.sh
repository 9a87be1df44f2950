# Shared shell helpers of run-tests.sh and run-demo.sh. Source it; it defines
# functions only.

# Debian packages the build needs (the tests and benchmarks are part of it).
HALVARD_BUILD_PACKAGES=(
  g++ cmake make pkg-config
  qt6-base-dev libqt6sql6-sqlite libqt6sql6-psql libqt6sql6-odbc
  libzip-dev unixodbc-dev libssl-dev libbenchmark-dev libpq-dev
)

# Debian packages only running the tests needs.
HALVARD_TEST_PACKAGES=(
  odbc-postgresql libsqliteodbc tdsodbc
  postgresql sqlite3 xvfb xauth
  dpkg-dev file lintian
  7zip
)

halvard_log() { printf '==> %s\n' "$*" >&2; }

# Installs the listed Debian packages that are not installed yet.
halvard_ensure_packages() {
  local missing=() pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' \
      || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  halvard_log "installing ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
}

# Configures and builds the project in the given folder; extra arguments go to cmake.
halvard_build() {
  local dir=$1; shift
  cmake -S . -B "$dir" "$@" >/dev/null
  cmake --build "$dir" -j"$(nproc)"
}
