#!/usr/bin/env bash
# Installs a build into a scratch root (DESTDIR) and checks what lands where,
# runs the installed programs from there with fresh settings and data, then
# runs the resource and start-up tests again with the installed data first
# on XDG_DATA_DIRS, then builds the Debian package, lists it, checks its
# files, documents and dependencies, runs lintian where Debian provides it,
# installs and removes it in a scratch dpkg root and runs the manager from
# the unpacked package. Both trees are held against scripts/install-manifest.txt.
#   scripts/install-check.sh [build folder]     (default: build)
# One line per check; the last is "install check: N passed, N failed".
# Every wait polls for its outcome with a bound; none sleeps blindly.
set -uo pipefail
cd "$(dirname "$0")/.."
SOURCE=$(pwd)
BUILD=$(cd "${1:-build}" && pwd)
SCRATCH=$(mktemp -d /tmp/kest-install-XXXXXX)
RUNNING=()
cleanup() {
  for p in "${RUNNING[@]}"; do kill -KILL "$p" 2>/dev/null; done
  rm -rf "$SCRATCH"
}
trap cleanup EXIT

cache() { sed -n "s/^$1:[A-Z]*=//p" "$BUILD/CMakeCache.txt"; }
PREFIX=$(cache CMAKE_INSTALL_PREFIX)
# The programs' private library folder, under the prefix.
LIBDIR=$(cache KEST_INSTALL_PRIVATE_LIBDIR)
MANIFEST=$SOURCE/scripts/install-manifest.txt
PROGRAMS=(kestrom kestpilot kestdesk kesthue kestdiscoveryd kestdmxserver)
DESKTOP=(kestrom kestpilot kestdesk kesthue)
ICON_SIZES=(16 22 24 32 48 64 128 256)

PASSED=0
FAILED=0
CHECK=""
PROBLEMS=()
# A check is a group of conditions; it fails with every condition not met.
begin() { CHECK=$1; PROBLEMS=(); }
problem() { PROBLEMS+=("$1"); }
need() {
  local what=$1; shift
  "$@" >/dev/null 2>&1 || problem "$what"
}
end() {
  if [ ${#PROBLEMS[@]} -eq 0 ]; then
    PASSED=$((PASSED + 1))
    echo "install check: ok   $CHECK"
  else
    FAILED=$((FAILED + 1))
    echo "install check: FAIL $CHECK"
    printf '    %s\n' "${PROBLEMS[@]}"
  fi
}

# Polls a command every 0.1 s for up to $1 seconds.
wait_for() {
  local tries=$(($1 * 10)); shift
  while [ "$tries" -gt 0 ]; do
    "$@" >/dev/null 2>&1 && return 0
    tries=$((tries - 1))
    sleep 0.1
  done
  return 1
}
listening() { ss -Hltn "sport = :$1" 2>/dev/null | grep -q .; }
port_free() { ! ss -Hatn "sport = :$1" 2>/dev/null | grep -q .; }
# A free port whose next one is free too (the manager takes both).
free_port() {
  local p
  for _ in $(seq 1 200); do
    p=$((20000 + RANDOM % 40000))
    if port_free "$p" && port_free $((p + 1)); then echo "$p"; return 0; fi
  done
  return 1
}
# Ports handed out in this run, so two servers never get the same one.
TAKEN=" "
fresh_port() {
  local p
  for _ in $(seq 1 50); do
    p=$(free_port) || return 1
    case "$TAKEN" in *" $p "*|*" $((p + 1)) "*|*" $((p - 1)) "*) continue ;; esac
    TAKEN="$TAKEN$p $((p + 1)) "
    echo "$p"
    return 0
  done
  return 1
}

# start NAME PROGRAM [ARG...]: runs it in the background with the
# environment in RUN_ENV, standard output in $SCRATCH/NAME.out and standard
# error in $SCRATCH/NAME.log; its exit status lands in $SCRATCH/NAME.rc.
start() {
  local name=$1; shift
  rm -f "$SCRATCH/$name.rc" "$SCRATCH/$name.pid"
  bash -c 'env -u LD_LIBRARY_PATH "$@" & echo $! > "'"$SCRATCH/$name.pid"'"; wait $!; echo $? > "'"$SCRATCH/$name.rc"'"' \
    _ "${RUN_ENV[@]}" "$@" > "$SCRATCH/$name.out" 2> "$SCRATCH/$name.log" &
  wait_for 5 test -s "$SCRATCH/$name.pid"
  PID=$(cat "$SCRATCH/$name.pid" 2>/dev/null || echo 0)
  RUNNING+=("$PID")
}
# stop NAME PID: SIGTERM, then its exit status within 20 s (KILL after).
stop() {
  local name=$1 pid=$2
  kill -TERM "$pid" 2>/dev/null
  if ! wait_for 20 test -s "$SCRATCH/$name.rc"; then
    problem "$name did not end within 20 s of SIGTERM"
    kill -KILL "$pid" 2>/dev/null
    return
  fi
  local rc
  rc=$(cat "$SCRATCH/$name.rc")
  [ "$rc" = 0 ] || problem "$name ended on SIGTERM with status $rc"
}
logged() { grep -qF -- "$2" "$SCRATCH/$1.log"; }
show_log() { echo "    --- $1's log (last lines)"; tail -n 15 "$SCRATCH/$1.log" | sed 's/^/    /'; }

# ---- the installed tree -------------------------------------------------------
# check_tree ROOT PREFIX: the files an install puts under ROOT/PREFIX.
check_tree() {
  local top=$1$2 p d s
  begin "every file of the manifest under $2, programs and libraries where they belong"
  local listed=$SCRATCH/manifest-$(basename "$1") found=$SCRATCH/found-$(basename "$1")
  grep -v '^#' "$MANIFEST" | grep . | sed "s|^{privlib}/|$LIBDIR/|" | LC_ALL=C sort > "$listed"
  (cd "$top" && find . -type f | sed 's|^\./||' | LC_ALL=C sort) > "$found"
  while IFS= read -r f; do problem "missing $2/$f"; done < <(LC_ALL=C comm -23 "$listed" "$found")
  for p in "${PROGRAMS[@]}"; do need "$2/bin/$p is not executable" test -x "$top/bin/$p"; done
  local stray
  stray=$(find "$top" -name '*.so*' ! -path "$top/$LIBDIR/*" -print -quit)
  [ -z "$stray" ] && [ -z "$(find "$top" -path '*/ld.so.conf*' -print -quit)" ] ||
    problem "a library outside the private folder $2/$LIBDIR: ${stray:-an ld.so.conf file}"
  [ -z "$(find "$1" \( -name '*.h' -o -name '*.hpp' -o -name '*.a' -o -path '*/include/*' \) -print -quit)" ] ||
    problem "headers or static libraries were installed"
  end
  # Installed but not listed: said, so that the manifest is kept whole.
  while IFS= read -r f; do echo "    note: $2/$f is installed but not in scripts/install-manifest.txt"; done < <(LC_ALL=C comm -13 "$listed" "$found")

  begin "installed programs and libraries are stripped and hold no path of the build machine"
  local elf
  for elf in "$top"/bin/* "$top/$LIBDIR"/*.so; do
    [ -f "$elf" ] || continue
    readelf -S "$elf" 2>/dev/null | grep -qE '\.(debug_[a-z]+|symtab|comment) ' &&
      problem "$(basename "$elf") keeps debug information, its symbol table or compiler notes"
  done
  local holders
  holders=$(grep -rlaF -e "$SOURCE" -e "$BUILD" "$top" 2>/dev/null | head -n 5 | tr '\n' ' ')
  [ -z "$holders" ] || problem "the build's folder ($SOURCE or $BUILD) is named in $holders"
  end

  begin "resources in $2/share/kestrom"
  local res=$top/share/kestrom
  for d in "Images" "Device Images" "Device Masks" "icons" "Device Templates" "help"; do
    [ -n "$(ls -A "$res/$d" 2>/dev/null)" ] || problem "no files in $res/$d"
  done
  need "no controllers.ini" test -f "$res/controllers.ini"
  need "no help page" test -f "$res/help/Kestrom.html"
  need "no program icon Kestrom.ico" test -f "$res/icons/Kestrom.ico"
  end

  begin "desktop entries and hicolor icons"
  for d in "${DESKTOP[@]}"; do
    local entry=$top/share/applications/$d.desktop
    if [ ! -f "$entry" ]; then problem "no desktop entry $entry"; continue; fi
    local out
    out=$(desktop-file-validate "$entry" 2>&1) || problem "desktop-file-validate $d.desktop: $out"
    grep -qx "Exec=$d" "$entry" || problem "$d.desktop does not start $d"
    grep -qx "Icon=$d" "$entry" || problem "$d.desktop does not name the icon $d"
    for s in "${ICON_SIZES[@]}"; do
      local png=$top/share/icons/hicolor/${s}x${s}/apps/$d.png
      if [ ! -f "$png" ]; then problem "no icon $png"; continue; fi
      # The PNG header's width and height (bytes 16..23, big-endian).
      local size
      size=$(od -An -tu1 -j16 -N8 "$png" | awk '{ printf "%dx%d", $3 * 256 + $4, $7 * 256 + $8 }')
      [ "$size" = "${s}x${s}" ] || problem "$png is $size"
    done
  done
  end

  begin "udev rules and systemd user units"
  need "no udev rules in $2/lib/udev/rules.d" test -f "$top/lib/udev/rules.d/60-kestrom-dmx.rules"
  for p in kestdiscoveryd kestdmxserver; do
    local unit=$top/lib/systemd/user/$p.service
    if [ ! -f "$unit" ]; then problem "no unit $unit"; continue; fi
    grep -q "^ExecStart=$2/bin/$p\( \|$\)" "$unit" || problem "$p.service does not start $2/bin/$p"
    grep -q "^WantedBy=default.target" "$unit" || problem "$p.service is not wanted by default.target"
  done
  end

  begin "run paths relative to \$ORIGIN, no library from the build tree"
  local f
  for f in "$top"/bin/* "$top/$LIBDIR"/*.so; do
    [ -f "$f" ] || continue
    local paths
    paths=$(readelf -d "$f" | sed -n 's/.*R\(UN\)\{0,1\}PATH.*\[\(.*\)\]/\2/p')
    case "$f" in */bin/*) [ -n "$paths" ] || problem "$(basename "$f") has no run path" ;; esac
    local entry
    for entry in ${paths//:/ }; do
      case "$entry" in '$ORIGIN'*) ;; *) problem "$(basename "$f") has the run path $entry" ;; esac
    done
    local deps
    deps=$(env -u LD_LIBRARY_PATH ldd "$f" 2>&1)
    echo "$deps" | grep -q "not found" && problem "$(basename "$f"): $(echo "$deps" | grep "not found" | head -n 3 | tr '\n' ' ')"
    echo "$deps" | grep -qF "$BUILD" && problem "$(basename "$f") loads from the build tree"
    echo "$deps" | grep -E 'lib(kest|vexa|K8062)' | grep -vqF "$1" &&
      problem "$(basename "$f") loads one of ours from outside the install: $(echo "$deps" | grep -E 'lib(kest|vexa)' | grep -vF "$1" | head -n 1)"
  done
  end
}

# ---- the installed programs running -------------------------------------------
# check_run ROOT PREFIX WHICH: starts the installed programs offscreen with
# fresh settings and data folders, nothing from the build tree and no system
# data folder; WHICH is "all" or "manager".
check_run() {
  local top=$1$2 which=$3 tag
  tag=$(basename "$1")
  local home=$SCRATCH/home-$tag
  mkdir -p "$home/runtime" && chmod 700 "$home/runtime"
  local query notify port
  query=$(fresh_port) && notify=$(fresh_port) && port=$(fresh_port) || {
    begin "free ports"; problem "no free ports found"; end; return; }
  local base=(HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data"
              XDG_DATA_DIRS="$home/no-system-data" XDG_RUNTIME_DIR="$home/runtime"
              KEST_LOG_STDERR=1 KEST_ALLOW_SECOND_COPY=1 QT_QPA_PLATFORM=offscreen KEST_DISCOVERYD=)
  local found="Resources found in $top/share/kestrom"

  begin "installed kestdiscoveryd starts on ports $query/$notify"
  RUN_ENV=("${base[@]}")
  start "discovery-$tag" "$top/bin/kestdiscoveryd" --query-port "$query" --notify-port "$notify" \
    --pid-file "$SCRATCH/discovery-$tag.daemon.pid"
  local discovery=$PID
  wait_for 15 test -s "$SCRATCH/discovery-$tag.daemon.pid" || problem "it wrote no pid file within 15 s"
  wait_for 5 listening "$query" || problem "nothing listens on $query"
  wait_for 5 listening "$notify" || problem "nothing listens on $notify"
  [ ${#PROBLEMS[@]} -eq 0 ] || show_log "discovery-$tag"
  end

  begin "installed kestrom: finds its pictures, listens on $port and $((port + 1)), is announced"
  RUN_ENV=("${base[@]}" KEST_SETTINGS_ROOT="$home/kestrom-settings" KEST_DATA_ROOT="$home/kestrom-data"
           KESTROM_PORT="$port" KESTROM_DISCOVERY_PORT="$query" KESTROM_DISCOVERY_NOTIFY_PORT="$notify")
  start "kestrom-$tag" "$top/bin/kestrom"
  local kestrom=$PID
  wait_for 30 listening "$port" || problem "nothing listens on $port within 30 s"
  wait_for 10 listening $((port + 1)) || problem "nothing listens on $((port + 1))"
  # Said once the window is up and the signals are watched.
  wait_for 10 logged "kestrom-$tag" "Kestrom loading last config" || problem "it did not get past its windows"
  wait_for 15 bash -c "env -u LD_LIBRARY_PATH '$top/bin/kestdiscoveryd' --list --query-port $query | grep -q ':$port'" ||
    problem "the discovery service has no advert of port $port"
  logged "kestrom-$tag" "$found" || problem "no line \"$found\""
  logged "kestrom-$tag" "Images: " || problem "no pictures were loaded"
  logged "kestrom-$tag" "pictures missing" && problem "pictures are missing: $(grep -F "pictures missing" "$SCRATCH/kestrom-$tag.log")"
  logged "kestrom-$tag" "Resources not found" && problem "its resources were not found"

  [ ${#PROBLEMS[@]} -eq 0 ] || show_log "kestrom-$tag"
  end

  if [ "$which" = all ]; then
    # The remote, while the manager runs, on the same discovery service.
    begin "installed kestpilot: finds the manager through the discovery service, ends on SIGTERM"
    RUN_ENV=("${base[@]}" KEST_SETTINGS_ROOT="$home/kestpilot-settings" KEST_DATA_ROOT="$home/kestpilot-data"
             KESTPILOT_DISCOVERY_PORT="$query" KESTPILOT_DISCOVERY_NOTIFY_PORT="$notify")
    start "kestpilot-$tag" "$top/bin/kestpilot"
    wait_for 30 logged "kestpilot-$tag" "ManagerListener started" || problem "it did not start within 30 s"
    wait_for 15 logged "kestpilot-$tag" "port $port announced" || problem "it did not learn of the manager on port $port"
    wait_for 15 grep -q "linked to .* port $((port + 1))\$" "$SCRATCH/kestpilot-$tag.log" ||
      problem "it did not link to the manager's follower port $((port + 1))"
    logged "kestpilot-$tag" "$found" || problem "no line \"$found\""
    logged "kestpilot-$tag" "Resources not found" && problem "its resources were not found"
    logged "kestpilot-$tag" "starting discovery service" && problem "it started a discovery service of its own"
    stop "kestpilot-$tag" "$PID"
    [ ${#PROBLEMS[@]} -eq 0 ] || show_log "kestpilot-$tag"
    end
  fi

  begin "installed kestrom ends on SIGTERM"
  stop "kestrom-$tag" "$kestrom"
  logged "kestrom-$tag" "Kestrom stopped" || problem "it did not say it stopped"
  [ ${#PROBLEMS[@]} -eq 0 ] || show_log "kestrom-$tag"
  end

  if [ "$which" = all ]; then
    local c
    for c in kestdesk kesthue; do
      begin "installed $c: finds its pictures, ends on SIGTERM"
      RUN_ENV=("${base[@]}" KEST_SETTINGS_ROOT="$home/$c-settings" KEST_DATA_ROOT="$home/$c-data")
      start "$c-$tag" "$top/bin/$c"
      local name=$(echo "${c:0:1}" | tr a-z A-Z)${c:1}
      wait_for 30 logged "$c-$tag" "$name started" || problem "it did not start within 30 s"
      logged "$c-$tag" "$found" || problem "no line \"$found\""
      logged "$c-$tag" "Images: " || problem "no pictures were loaded"
      logged "$c-$tag" "pictures missing" && problem "pictures are missing: $(grep -F "pictures missing" "$SCRATCH/$c-$tag.log")"
      logged "$c-$tag" "Resources not found" && problem "its resources were not found"
      stop "$c-$tag" "$PID"
      [ ${#PROBLEMS[@]} -eq 0 ] || show_log "$c-$tag"
      end
    done

    # The same programs with no resources anywhere: one clear line says so.
    begin "installed kestdesk without its resources says so once"
    local bare=$SCRATCH/bare-$tag
    mkdir -p "$bare"
    cp -a "$top/bin" "$bare/bin" && cp -a "$top/$LIBDIR" "$bare/lib-copy" && mkdir -p "$(dirname "$bare/$LIBDIR")" &&
      mv "$bare/lib-copy" "$bare/$LIBDIR" || problem "the tree could not be copied"
    RUN_ENV=("${base[@]}" KEST_SETTINGS_ROOT="$home/bare-settings" KEST_DATA_ROOT="$home/bare-data")
    start "bare-$tag" "$bare/bin/kestdesk"
    wait_for 30 logged "bare-$tag" "Kestdesk started" || problem "it did not start within 30 s"
    local said
    said=$(grep -c "Resources not found" "$SCRATCH/bare-$tag.log")
    [ "$said" = 1 ] || problem "\"Resources not found\" said $said times"
    logged "bare-$tag" "Resources found in" && problem "it found resources: $(grep -F "Resources found in" "$SCRATCH/bare-$tag.log")"
    stop "bare-$tag" "$PID"
    [ ${#PROBLEMS[@]} -eq 0 ] || show_log "bare-$tag"
    end

    begin "installed kestdmxserver: serves, is announced, ends on SIGTERM"
    RUN_ENV=("${base[@]}")
    start "dmx-$tag" "$top/bin/kestdmxserver" --port 0 --bind 127.0.0.1 --advertise \
      --discovery-port "$query" --title "install check"
    wait_for 15 grep -q "^listening on port [0-9]" "$SCRATCH/dmx-$tag.out" || problem "it did not say where it listens"
    wait_for 15 logged "dmx-$tag" "announced as" || problem "it was not announced"
    stop "dmx-$tag" "$PID"
    [ ${#PROBLEMS[@]} -eq 0 ] || show_log "dmx-$tag"
    end
  fi

  begin "installed kestdiscoveryd ends on SIGTERM"
  stop "discovery-$tag" "$discovery"
  end
}

# ---- the tests with the installed data ------------------------------------------
# The tests that look for resources or start the programs, run again with the
# installed share folder first on XDG_DATA_DIRS (as a machine with the
# package installed has /usr/share there): they must see only their own.
INSTALLED_DATA_TESTS='^(AppConfig|Config|PortLookupDefaults|PortLookupTest|ShippedFiles|KestromProgram|KestromWithoutDisplay|KestromCommandLine|KestpilotCommandLine|ConsoleCommandLine|Programs/ConsoleBinary|ServicePrograms)\.'
check_tests_with_installed_data() {
  local share=$1$2/share log=$SCRATCH/ctest-installed-data.log
  begin "resource and start-up tests with $2/share first on XDG_DATA_DIRS"
  (cd "$BUILD" && env XDG_DATA_DIRS="$share:${XDG_DATA_DIRS:-/usr/local/share:/usr/share}" QT_QPA_PLATFORM=offscreen \
     ctest -R "$INSTALLED_DATA_TESTS" -j 4 --timeout 300 --output-on-failure) > "$log" 2>&1
  local summary total
  summary=$(grep -E "tests passed, [0-9]+ tests? failed out of [0-9]+" "$log" | tail -n 1)
  total=$(echo "$summary" | sed -nE 's/.* out of ([0-9]+).*/\1/p')
  if [ -z "$total" ] || [ "$total" = 0 ]; then
    problem "no test ran: $(tail -n 3 "$log" | tr '\n' ' ')"
  else
    echo "    $summary"
    local t
    while read -r t; do problem "failed: $t"; done < <(awk '/^The following tests FAILED:/ { on = 1; next }
      on && /^[[:space:]]+[0-9]+ - / { sub(/^[[:space:]]+[0-9]+ - /, ""); print; next } on { on = 0 }' "$log")
    grep -q "tests passed, 0 tests failed" "$log" || [ ${#PROBLEMS[@]} -gt 0 ] || problem "ctest failed: $summary"
  fi
  end
}

# ---- the package ------------------------------------------------------------------
check_package() {
  local out=$SCRATCH/package deb
  begin "cpack makes the Debian package"
  (cd "$BUILD" && cpack -G DEB -B "$out") > "$SCRATCH/cpack.log" 2>&1 || { problem "cpack failed"; tail -n 20 "$SCRATCH/cpack.log"; }
  deb=$(ls "$out"/kestrom_*.deb 2>/dev/null | head -n 1)
  [ -n "$deb" ] || problem "no kestrom_*.deb in $out"
  end
  [ -n "$deb" ] || return

  echo "== dpkg-deb --info $(basename "$deb")"
  dpkg-deb --info "$deb"
  echo "== dpkg-deb -c $(basename "$deb")"
  dpkg-deb -c "$deb" | tee "$SCRATCH/contents" | awk '{ $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); print }'

  begin "the package's files"
  local f
  for f in ./usr/bin/kestrom ./usr/bin/kestpilot ./usr/bin/kestdesk ./usr/bin/kesthue ./usr/bin/kestdiscoveryd \
           ./usr/bin/kestdmxserver "./usr/$LIBDIR/libkestcore.so" "./usr/$LIBDIR/libkestlib.so" \
           ./usr/share/kestrom/controllers.ini ./usr/share/kestrom/help/Kestrom.html \
           ./usr/share/applications/kestrom.desktop ./usr/share/icons/hicolor/48x48/apps/kestrom.png \
           ./usr/lib/udev/rules.d/60-kestrom-dmx.rules ./usr/lib/systemd/user/kestdiscoveryd.service \
           ./usr/lib/systemd/user/kestdmxserver.service; do
    grep -q " $f\$" "$SCRATCH/contents" || problem "no $f"
  done
  grep -q " ./usr/share/kestrom/Images/." "$SCRATCH/contents" || problem "no pictures in ./usr/share/kestrom/Images"
  grep -q "/include/" "$SCRATCH/contents" && problem "headers in the package"
  end

  begin "no maintainer script, trigger or conffile: a removal leaves nothing, a purge has nothing to do"
  local control=$SCRATCH/control
  dpkg-deb -e "$deb" "$control"
  local extra
  extra=$(cd "$control" && ls | grep -vxE 'control|md5sums' | tr '\n' ' ')
  [ -z "$extra" ] || problem "the control archive holds $extra"
  end

  begin "copyright (machine-readable), changelog.gz (gzip -9n, this version), the maintainer"
  local doc=$SCRATCH/doc
  mkdir -p "$doc" && dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$doc" ./usr/share/doc/kestrom 2>/dev/null
  local copyright=$doc/usr/share/doc/kestrom/copyright changelog=$doc/usr/share/doc/kestrom/changelog.gz
  if [ -f "$copyright" ]; then
    head -n 1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
      problem "the copyright file is not in the machine-readable format"
    grep -q '^Files: \*$' "$copyright" || problem "the copyright file has no Files: * paragraph"
  else
    problem "no ./usr/share/doc/kestrom/copyright"
  fi
  local version maintainer
  version=$(dpkg-deb -f "$deb" Version)
  maintainer=$(dpkg-deb -f "$deb" Maintainer)
  if [ -f "$changelog" ]; then
    # gzip -n: no file name and no time in the header (flags byte 3, time bytes 4..7).
    [ "$(od -An -tu1 -j3 -N5 "$changelog" | tr -s ' ')" = " 0 0 0 0 0" ] ||
      problem "changelog.gz keeps a file name or a time (not gzip -n)"
    [ "$(od -An -tu1 -j8 -N1 "$changelog" | tr -d ' ')" = 2 ] || problem "changelog.gz is not gzip -9"
    local parsed
    parsed=$(zcat "$changelog" | dpkg-parsechangelog -l - 2>&1)
    [ "$(echo "$parsed" | sed -n 's/^Version: //p')" = "$version" ] ||
      problem "the changelog's last entry is not version $version: $(echo "$parsed" | head -n 3 | tr '\n' ' ')"
    [ "$(echo "$parsed" | sed -n 's/^Maintainer: //p')" = "$maintainer" ] ||
      problem "the changelog's last entry is not signed by the package's maintainer $maintainer"
  else
    problem "no ./usr/share/doc/kestrom/changelog.gz"
  fi
  [ "$maintainer" = "Kestrom developers <kestrom@localhost>" ] || problem "the maintainer is $maintainer"
  end

  if command -v lintian > /dev/null; then
    begin "lintian: no error, no warning (overrides in resources/debian/lintian-overrides)"
    echo "== lintian -I $(basename "$deb") (info lines do not fail the check)"
    lintian -I --fail-on error,warning "$deb" 2>&1 | grep -v 'running with root privileges' |
      tee "$SCRATCH/lintian.log"
    [ "${PIPESTATUS[0]}" = 0 ] || problem "lintian found errors or warnings: $(grep -cE '^[EW]: ' "$SCRATCH/lintian.log")"
    end
  else
    echo "install check: (no lintian on this machine: the package was not linted)"
  fi

  # Installed and removed with dpkg in a root of its own: nothing of this
  # machine's is touched, no script runs (there is none), and what is left
  # afterwards is only dpkg's own bookkeeping.
  begin "dpkg installs it into a scratch root, and its removal leaves no file behind"
  local droot=$SCRATCH/dpkg-root
  mkdir -p "$droot/var/lib/dpkg/info" "$droot/var/lib/dpkg/updates" "$droot/var/lib/dpkg/triggers" "$droot/var/log"
  : > "$droot/var/lib/dpkg/status"
  if dpkg --root="$droot" --force-depends --force-script-chrootless -i "$deb" > "$SCRATCH/dpkg.log" 2>&1; then
    need "dpkg did not install /usr/bin/kestrom" test -x "$droot/usr/bin/kestrom"
    dpkg --root="$droot" --force-depends -r kestrom >> "$SCRATCH/dpkg.log" 2>&1 || problem "dpkg -r failed: $(tail -n 3 "$SCRATCH/dpkg.log")"
    local left
    left=$(cd "$droot" && find . -mindepth 1 ! -path './var' ! -path './var/lib' ! -path './var/lib/dpkg' \
             ! -path './var/lib/dpkg/*' ! -path './var/log' ! -path './var/log/dpkg.log' | head -n 5 | tr '\n' ' ')
    [ -z "$left" ] || problem "left after dpkg -r: $left"
    dpkg --root="$droot" -s kestrom > /dev/null 2>&1 && problem "dpkg still knows kestrom after -r (files kept for a purge)"
  else
    problem "dpkg -i failed: $(tail -n 3 "$SCRATCH/dpkg.log")"
  fi
  end

  begin "the package's dependencies"
  local depends recommends
  depends=$(dpkg-deb -f "$deb" Depends)
  for f in libqt6widgets6 libpugixml1v5 libsndfile1 libasound2 fonts-liberation2 qt6-qpa-plugins libstdc++6; do
    case ", $depends," in *", $f "*|*", $f,"*) ;; *) problem "Depends has no $f: $depends" ;; esac
  done
  # Help opens through the desktop's URL opener.
  recommends=$(dpkg-deb -f "$deb" Recommends)
  case ", $recommends," in *", xdg-utils,"*|*", xdg-utils "*) ;; *) problem "Recommends has no xdg-utils: $recommends" ;; esac
  end

  # Unpacked (not installed: this machine is shared), it is a tree under /usr.
  local root=$SCRATCH/unpacked
  dpkg-deb -x "$deb" "$root"
  check_tree "$root" /usr
  check_run "$root" /usr manager
}

echo "== install into a scratch root ($PREFIX under $SCRATCH/installed)"
begin "cmake --install into DESTDIR"
DESTDIR="$SCRATCH/installed" cmake --install "$BUILD" > "$SCRATCH/install.log" 2>&1 ||
  { problem "cmake --install failed"; tail -n 20 "$SCRATCH/install.log"; }
end
check_tree "$SCRATCH/installed" "$PREFIX"
# What the running programs write goes to the user's folders, never into the
# installed tree: removing what was installed removes all.
listing() { (cd "$1" && find . -printf '%p %s %T@\n' | LC_ALL=C sort); }
listing "$SCRATCH/installed" > "$SCRATCH/tree-before"
check_run "$SCRATCH/installed" "$PREFIX" all
begin "the installed programs changed nothing in the installed tree"
listing "$SCRATCH/installed" > "$SCRATCH/tree-after"
changed=$(diff "$SCRATCH/tree-before" "$SCRATCH/tree-after" | grep '^[<>]' | head -n 5 | tr '\n' ' ')
[ -z "$changed" ] || problem "changed: $changed"
end
echo "== the resource and start-up tests with the installed data"
check_tests_with_installed_data "$SCRATCH/installed" "$PREFIX"
echo "== the Debian package"
check_package

echo "install check: $PASSED passed, $FAILED failed"
[ "$FAILED" -eq 0 ]
