#!/usr/bin/env bash
# The Debian packages: tests/packages.sh BUILD_DIR BUILT_HALVARD
# builds them with cpack, checks what each holds and asks for and that the
# binaries are hardened, installs them into a throwaway root (never the
# host's), runs the README's worked example with the installed programs,
# then installs them again (an upgrade) and removes them: the settings
# store and the admin database must survive both, /etc/halvard must stay
# closed to others, an upgrade restarts the running daemon and a removal
# stops it (the pid-file manager, its folder inside the root); purge deletes
# what the programs made and nothing a user put there.
set -euo pipefail
build=$(cd "$1" && pwd)
built_halvard=$2
src=$(cd "$(dirname "$0")/.." && pwd)
command -v dpkg >/dev/null && command -v dpkg-deb >/dev/null || { echo "SKIP: dpkg is missing"; exit 77; }

tmp=$(mktemp -d /tmp/halvard-packages.XXXXXX)
chmod 755 "$tmp"
root=$tmp/root
# Every daemon the test starts ends with it.
daemons=()
# A process that runs (an ended one not yet reaped does not).
alive() { [ -n "$1" ] && [ -e "/proc/$1/status" ] && ! grep -q '^State:[[:space:]]*[ZX]' "/proc/$1/status" 2>/dev/null; }
finish() {
  for pid in "${daemons[@]}"; do
    ! alive "$pid" || kill "$pid" 2>/dev/null || true
  done
  for pid in "${daemons[@]}"; do
    while alive "$pid"; do sleep 0.1; done
  done
  rm -rf "$tmp"
}
trap finish EXIT
trap 'exit 1' INT TERM HUP
fail() { echo "$*" >&2; exit 1; }

(cd "$build" && cpack -G DEB -B "$tmp/debs" >"$tmp/cpack.log" 2>&1) || { cat "$tmp/cpack.log" >&2; exit 1; }
halvard_deb=$(ls "$tmp"/debs/halvard_*.deb)
desktop_deb=$(ls "$tmp"/debs/halvard-desktop_*.deb)
dev_deb=$(ls "$tmp"/debs/libqordes-dev_*.deb)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)

# What each package holds and what it asks for.
contents() { dpkg-deb -c "$1" | awk '{print $6}'; }
has() {
  contents "$1" | grep -qx "\./usr/$2" || { echo "$(basename "$1") lacks /usr/$2" >&2; exit 1; }
}
for f in sbin/ferrowind bin/halvard share/halvard/Halvard.ini share/halvard/LANGRES/English.ini \
  share/halvard/sql/sqlserver/ share/man/man1/halvard.1.gz share/man/man8/ferrowind.8.gz \
  share/bash-completion/completions/halvard share/doc/halvard/copyright share/doc/halvard/changelog.gz; do
  has "$halvard_deb" "$f"
done
# The daemon is an administrator's program; the library lies in the multiarch
# folder, its header and link in the -dev package, its SONAME in the shlibs.
! contents "$halvard_deb" | grep -qx '\./usr/bin/ferrowind' || fail "ferrowind is in /usr/bin"
has "$halvard_deb" "lib/$multiarch/libqordes.so.1"
! contents "$halvard_deb" | grep -E 'libqordes\.so$|qordes\.h' || fail "the link or the header is in halvard"
for f in "lib/$multiarch/libqordes.so" include/qordes.h share/doc/libqordes-dev/copyright; do
  has "$dev_deb" "$f"
done
dpkg-deb -x "$halvard_deb" "$tmp/unpacked"
[ "$(readlink "$tmp/unpacked/usr/lib/$multiarch/libqordes.so.1")" = libqordes.so.1.0.0 ] || fail "libqordes.so.1 is no link to libqordes.so.1.0.0"
readelf -d "$tmp/unpacked/usr/lib/$multiarch/libqordes.so.1.0.0" | grep -q 'SONAME.*\[libqordes\.so\.1\]' || fail "libqordes has no SONAME libqordes.so.1"
dpkg-deb --ctrl-tarfile "$halvard_deb" | tar -xO ./shlibs | grep -qx 'libqordes 1 halvard (>= [^)]*)' ||
  fail "the shlibs of halvard do not name libqordes 1"
dpkg-deb -f "$dev_deb" Depends | grep -q 'halvard (= ' || fail "libqordes-dev does not depend on halvard"
# The default admin database kind is SQL Server, reached through FreeTDS.
dpkg-deb -f "$halvard_deb" Recommends | grep -qw tdsodbc || fail "halvard does not recommend tdsodbc"

# The distribution's hardening: hardening-check where it is installed, else
# what it looks for: full RELRO (GNU_RELRO, BIND_NOW), the stack protector
# and fortified calls. A sanitizer build (or one with HALVARD_HARDEN off)
# takes no hardening flags: its packages are not checked for them.
hardened=yes
if grep -qE '^HALVARD_SANITIZE:BOOL=ON|^HALVARD_HARDEN:BOOL=OFF' "$build/CMakeCache.txt"; then hardened=no; fi
if [ "$hardened" = yes ]; then
  for f in usr/sbin/ferrowind usr/bin/halvard "usr/lib/$multiarch/libqordes.so.1.0.0"; do
    binary=$tmp/unpacked/$f
    if command -v hardening-check >/dev/null; then
      hardening-check "$binary" || fail "$f is not hardened"
      continue
    fi
    readelf -lW "$binary" | grep -q GNU_RELRO || fail "$f: no RELRO"
    readelf -dW "$binary" | grep -qE 'BIND_NOW|FLAGS.*NOW' || fail "$f: not bound now"
  done
  for f in usr/sbin/ferrowind usr/bin/halvard; do
    symbols=$(readelf -sW --dyn-syms "$tmp/unpacked/$f")
    grep -q '__stack_chk_fail' <<<"$symbols" || fail "$f: no stack protector"
    grep -qE '__[a-z]+_chk\b' <<<"$symbols" || fail "$f: no fortified calls"
  done
else
  echo "packages: not checked for hardening flags (sanitizer or unhardened build)"
fi
for f in bin/hvadmin bin/tabwright share/halvard/Halvard.html share/halvard/Halvard-help/ \
  share/applications/hvadmin.desktop share/applications/tabwright.desktop \
  share/icons/hicolor/scalable/apps/halvard.svg share/man/man1/hvadmin.1.gz \
  share/doc/halvard-desktop/copyright share/doc/halvard-desktop/changelog.gz; do
  has "$desktop_deb" "$f"
done
! contents "$halvard_deb" | grep -E 'hvadmin|tabwright|Halvard\.html' || { echo "desktop files in halvard" >&2; exit 1; }
dpkg-deb -f "$halvard_deb" Depends | grep -q 'libqt6core6' || { echo "halvard: no computed Qt dependency" >&2; exit 1; }
dpkg-deb -f "$desktop_deb" Depends | grep -q 'halvard (= ' || { echo "halvard-desktop does not depend on halvard" >&2; exit 1; }

# Debian's own checks, where lintian is installed: no error may remain; the
# warnings it prints are known (see README).
if command -v lintian >/dev/null; then
  lintian --fail-on error --tag-display-limit 0 "$halvard_deb" "$desktop_deb" "$dev_deb" >"$tmp/lintian.log" 2>&1 ||
    { cat "$tmp/lintian.log" >&2; echo "lintian found errors" >&2; exit 1; }
  cat "$tmp/lintian.log"
fi

# A throwaway root with its own package database; the maintainer scripts run
# against it (DPKG_ROOT), not chrooted.
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
dpkg_root() { dpkg --root="$root" --log="$tmp/dpkg-actions.log" --force-not-root --force-depends --force-script-chrootless "$@" >>"$tmp/dpkg.log" 2>&1 ||
  { cat "$tmp/dpkg.log" >&2; exit 1; }; }
dpkg_root -i "$halvard_deb" "$desktop_deb" "$dev_deb"
[ "$(stat -c %a "$root/etc/halvard")" = 700 ] || { echo "/etc/halvard is not 0700" >&2; exit 1; }
[ "$(readlink "$root/usr/lib/$multiarch/libqordes.so")" = libqordes.so.1 ] || fail "libqordes.so does not link to libqordes.so.1"
# The installed halvard registers the installed daemon, in /usr/sbin.
unit=$(HALVARD_REGISTRY=$tmp/unit/registry.ini "$root/usr/bin/halvard" service unit)
grep -qx "ExecStart=$root/usr/sbin/ferrowind" <<<"$unit" || fail "the unit does not run $root/usr/sbin/ferrowind: $unit"

# The worked example with the installed programs, and the desktop programs
# and language choices of a user who is not root.
bash "$src/tests/worked-example.sh" "$build" "${HALVARD_PACKAGES_MODE:-sqlite}" "$root/usr"
bash "$src/tests/installed-desktop.sh" "$build" "$root/usr"

# A settings store and an admin database where the installed system keeps them.
export HALVARD_REGISTRY=$root/etc/halvard/registry.ini HALVARD_APP_PASSWORD=
admin_db=$root/var/lib/halvard/admin.db
"$root/usr/bin/halvard" admin set --type SQLite --database "$admin_db" --rebuild --yes >/dev/null
"$root/usr/bin/halvard" conn set --local --name kept --type SQLite --database "$tmp/kept.db" >/dev/null
kept() {
  [ "$(stat -c %a "$HALVARD_REGISTRY")" = 600 ] || { echo "$1: the settings store is not 0600" >&2; exit 1; }
  [ "$(stat -c %a "$root/etc/halvard")" = 700 ] || { echo "$1: /etc/halvard is not 0700" >&2; exit 1; }
  "$2" admin show | grep -qF "$admin_db" || { echo "$1: the settings store lost the admin database" >&2; exit 1; }
  "$2" conn list | grep -qw kept || { echo "$1: the connection is gone" >&2; exit 1; }
}
kept "install" "$root/usr/bin/halvard"
# The installation's own cipher key, kept beside the store: upgrades and the
# removal keep it, purge deletes it.
"$root/usr/bin/halvard" crypt rekey >/dev/null
[ "$(stat -c %a "$root/etc/halvard/cipher.keys")" = 600 ] || fail "the key file is not 0600"
kept "rekey" "$root/usr/bin/halvard"

# The daemon as a service of the pid-file manager in the root, running; its
# log and work folders in the root too.
export HALVARD_SERVICE_BACKEND=pidfile HALVARD_SERVICE_DIR=$root/run/halvard
"$root/usr/bin/halvard" setting set LogFolder "$root/var/log/halvard" >/dev/null
"$root/usr/bin/halvard" setting set WorkFolder "$root/var/lib/halvard" >/dev/null
"$root/usr/bin/halvard" service install >/dev/null
"$root/usr/bin/halvard" service start >/dev/null
daemon_pid() { cat "$HALVARD_SERVICE_DIR/VelmoorFerrowind.pid" 2>/dev/null || true; }
# The daemon hides its exe link from others: its command line names it.
running() { [ -n "$1" ] && [ "$(tr '\0' '\n' <"/proc/$1/cmdline" 2>/dev/null | head -n 1)" = "$root/usr/sbin/ferrowind" ]; }
old=$(daemon_pid)
daemons+=("$old")
running "$old" || fail "the service did not start"

dpkg_root -i "$halvard_deb" "$desktop_deb" "$dev_deb"
kept "upgrade" "$root/usr/bin/halvard"
# The upgrade stopped the old daemon and started the new one.
new=$(daemon_pid)
daemons+=("$new")
[ "$new" != "$old" ] && ! alive "$old" || fail "the upgrade left the old daemon ($old) running"
running "$new" || fail "the upgrade did not start the daemon again"
# A stopped daemon stays stopped across an upgrade.
"$root/usr/bin/halvard" service stop >/dev/null
dpkg_root -i "$halvard_deb"
[ -z "$(daemon_pid)" ] || fail "the upgrade started a stopped daemon"
# Earlier packages kept the daemon in /usr/bin: a registration naming it there
# is moved to /usr/sbin by the upgrade, its daemon stopped and the new one
# started.
registration=$HALVARD_SERVICE_DIR/VelmoorFerrowind.ini
cp "$root/usr/sbin/ferrowind" "$root/usr/bin/ferrowind"
sed -i -e "s|^ExecutablePath=.*|ExecutablePath=$root/usr/bin/ferrowind|" \
  -e "s|^WorkingDirectory=.*|WorkingDirectory=$root/usr/bin|" "$registration"
"$root/usr/bin/halvard" service start >/dev/null
earlier=$(daemon_pid)
daemons+=("$earlier")
rm "$root/usr/bin/ferrowind"
dpkg_root -i "$halvard_deb"
grep -qx "ExecutablePath=$root/usr/sbin/ferrowind" "$registration" && grep -qx "WorkingDirectory=$root/usr/sbin" "$registration" ||
  fail "the upgrade did not move the registration to /usr/sbin: $(cat "$registration")"
! alive "$earlier" || fail "the upgrade left the daemon of /usr/bin ($earlier) running"
last=$(daemon_pid)
daemons+=("$last")
running "$last" || fail "the upgrade did not start the daemon of /usr/sbin"

# Files a user put where the programs keep theirs, and what the daemon made.
echo "kept" >"$root/var/lib/halvard/sales.db"
echo "kept" >"$root/var/log/halvard/notes.txt"
[ -e "$root/var/lib/halvard/ferrowind.lock" ] || fail "the daemon made no lock in the work folder"

dpkg_root --remove halvard-desktop libqordes-dev halvard
[ ! -e "$root/usr/bin/halvard" ] || { echo "remove left /usr/bin/halvard" >&2; exit 1; }
# The removal stopped the daemon and removed its registration.
! alive "$last" || fail "the removal left the daemon ($last) running"
[ ! -e "$HALVARD_SERVICE_DIR/VelmoorFerrowind.ini" ] || fail "the removal left the service registered"
# The programs are gone: read the kept store with the build's own halvard.
kept "remove" "$built_halvard"
dpkg_root --purge halvard
[ ! -e "$root/etc/halvard" ] && [ ! -e "$admin_db" ] || { echo "purge left the settings store" >&2; exit 1; }
# Purge deleted what the programs made and kept what the user put there.
[ "$(cat "$root/var/lib/halvard/sales.db")" = kept ] || fail "purge deleted a database a user put in /var/lib/halvard"
[ "$(cat "$root/var/log/halvard/notes.txt")" = kept ] || fail "purge deleted a user's file in /var/log/halvard"
left=$(cd "$root/var" && find lib/halvard log/halvard -mindepth 1 | sort | tr '\n' ' ')
[ "$left" = "lib/halvard/sales.db log/halvard/notes.txt " ] || fail "purge left: $left"
echo "packages: passed"
