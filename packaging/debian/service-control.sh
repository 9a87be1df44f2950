# The daemon's service for the maintainer scripts (written into postinst and
# prerm at build time). The daemon itself starts, stops and removes it, with
# the back end that keeps its registration: a systemd unit, or the pid-file
# manager of hosts without systemd. Under DPKG_ROOT (an installation into
# another root, not chrooted) no service of the host is touched: only a
# pid-file manager whose folder HALVARD_SERVICE_DIR lies inside that root.
# A service that cannot be handled never fails the package operation: it is
# said on stderr.
service=VelmoorFerrowind

# systemd, pidfile or nothing when no registration is there to act on.
halvard_service_backend() {
  if [ -n "$root" ]; then
    case ${HALVARD_SERVICE_DIR:-} in
      "$root"/*) [ ! -e "$HALVARD_SERVICE_DIR/$service.ini" ] || echo pidfile ;;
    esac
  elif [ -e "/etc/systemd/system/$service.service" ]; then
    # Without a running systemd (a chroot) there is nothing to restart.
    [ ! -d /run/systemd/system ] || echo systemd
  elif [ -e "${HALVARD_SERVICE_DIR:-/etc/halvard/services}/$service.ini" ]; then
    echo pidfile
  fi
}

# ferrowind of this package on the registration of the given back end; in
# another root it reads that root's settings store, never the host's.
halvard_daemon() {
  backend=$1
  shift
  if [ -n "$root" ]; then
    HALVARD_REGISTRY=${HALVARD_REGISTRY:-$root/etc/halvard/registry.ini} HALVARD_SERVICE_BACKEND=$backend \
      "$root/usr/sbin/ferrowind" "$@"
  else
    HALVARD_SERVICE_BACKEND=$backend /usr/sbin/ferrowind "$@"
  fi
}

# Earlier packages kept the daemon in /usr/bin: a registration naming it
# there names it in /usr/sbin now.
halvard_moved_daemon() {
  old=$root/usr/bin/ferrowind new=$root/usr/sbin/ferrowind
  if [ "$1" = systemd ]; then
    file=/etc/systemd/system/$service.service
  else
    file=${HALVARD_SERVICE_DIR:-/etc/halvard/services}/$service.ini
  fi
  grep -qxF -e "ExecStart=$old" -e "ExecutablePath=$old" "$file" || return 0
  awk -v old="$old" -v new="$new" '
    $0 == "ExecStart=" old { $0 = "ExecStart=" new }
    $0 == "ExecutablePath=" old { $0 = "ExecutablePath=" new }
    $0 == "WorkingDirectory=" substr(old, 1, length(old) - 10) { $0 = "WorkingDirectory=" substr(new, 1, length(new) - 10) }
    { print }' "$file" >"$file.moved" && cat "$file.moved" >"$file" && rm -f "$file.moved"
  [ "$1" != systemd ] || systemctl daemon-reload || true
}

# Upgrade: a daemon that runs is stopped and started again, so that the new
# one runs; a stopped one stays stopped.
halvard_restart_service() {
  backend=$(halvard_service_backend)
  [ -n "$backend" ] || return 0
  stopped=0
  halvard_daemon "$backend" --stop-service --SILENT || stopped=$?
  halvard_moved_daemon "$backend"
  case $stopped in
    0) halvard_daemon "$backend" --start-service --SILENT ||
         echo "halvard: the service could not be started again after the upgrade; see above, then run: halvard service start" >&2 ;;
    3) ;;
    *) echo "halvard: the running service could not be stopped for the upgrade; the old daemon still runs: run halvard service stop, then halvard service start" >&2 ;;
  esac
}

# Removal: the daemon stops and its registration goes.
halvard_remove_service() {
  backend=$(halvard_service_backend)
  [ -n "$backend" ] || return 0
  halvard_daemon "$backend" --uninstall && return 0
  echo "halvard: the service could not be stopped and removed; see above" >&2
  # The unit would name a daemon that is gone.
  if [ "$backend" = systemd ]; then
    systemctl disable --now "$service.service" || true
    rm -f "/etc/systemd/system/$service.service"
    systemctl daemon-reload || true
  fi
}
