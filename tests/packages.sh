#!/usr/bin/env bash
# The Debian packages: tests/packages.sh BUILD_DIR BUILT_HALVARD
# builds them with cpack, installs them into a throwaway root (never the
# host's), runs the README's worked example with the installed programs,
# then installs them again (an upgrade) and removes them: the settings
# store and the admin database must survive both, and /etc/halvard must stay
# closed to others.
set -euo pipefail
build=$(cd "$1" && pwd)
built_halvard=$2
src=$(cd "$(dirname "$0")/.." && pwd)
command -v dpkg >/dev/null && command -v dpkg-deb >/dev/null || { echo "SKIP: dpkg is missing"; exit 77; }

tmp=$(mktemp -d /tmp/halvard-packages.XXXXXX)
chmod 755 "$tmp"
trap 'rm -rf "$tmp"' EXIT
root=$tmp/root

(cd "$build" && cpack -G DEB -B "$tmp/debs" >"$tmp/cpack.log" 2>&1) || { cat "$tmp/cpack.log" >&2; exit 1; }
halvard_deb=$(ls "$tmp"/debs/halvard_*.deb)
desktop_deb=$(ls "$tmp"/debs/halvard-desktop_*.deb)

# What each package holds and what it asks for.
contents() { dpkg-deb -c "$1" | awk '{print $6}'; }
has() {
  contents "$1" | grep -qx "\./usr/$2" || { echo "$(basename "$1") lacks /usr/$2" >&2; exit 1; }
}
for f in bin/ferrowind bin/halvard share/halvard/Halvard.ini share/halvard/LANGRES/English.ini \
  share/halvard/sql/sqlserver/ share/man/man1/halvard.1.gz share/man/man8/ferrowind.8.gz \
  share/bash-completion/completions/halvard share/doc/halvard/copyright share/doc/halvard/changelog.gz; do
  has "$halvard_deb" "$f"
done
contents "$halvard_deb" | grep -q '^\./usr/lib.*/libqordes\.so' || { echo "halvard lacks libqordes" >&2; exit 1; }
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
  lintian --fail-on error --tag-display-limit 0 "$halvard_deb" "$desktop_deb" >"$tmp/lintian.log" 2>&1 ||
    { cat "$tmp/lintian.log" >&2; echo "lintian found errors" >&2; exit 1; }
  cat "$tmp/lintian.log"
fi

# A throwaway root with its own package database; the maintainer scripts run
# against it (DPKG_ROOT), not chrooted.
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
dpkg_root() { dpkg --root="$root" --log="$tmp/dpkg-actions.log" --force-not-root --force-depends --force-script-chrootless "$@" >>"$tmp/dpkg.log" 2>&1 ||
  { cat "$tmp/dpkg.log" >&2; exit 1; }; }
dpkg_root -i "$halvard_deb" "$desktop_deb"
[ "$(stat -c %a "$root/etc/halvard")" = 700 ] || { echo "/etc/halvard is not 0700" >&2; exit 1; }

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
dpkg_root -i "$halvard_deb" "$desktop_deb"
kept "upgrade" "$root/usr/bin/halvard"
dpkg_root --remove halvard-desktop halvard
[ ! -e "$root/usr/bin/halvard" ] || { echo "remove left /usr/bin/halvard" >&2; exit 1; }
# The programs are gone: read the kept store with the build's own halvard.
kept "remove" "$built_halvard"
dpkg_root --purge halvard
[ ! -e "$root/etc/halvard" ] && [ ! -e "$admin_db" ] || { echo "purge left the settings store" >&2; exit 1; }
echo "packages: passed"
