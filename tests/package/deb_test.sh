#!/usr/bin/env bash
# Builds the Debian package from a built tree and checks what it installs: paths, owners, modes,
# the units, and what the maintainer scripts do on a first installation (run against a scratch
# root with the system commands stubbed).
#   deb_test.sh BUILD_DIR CPACK
set -euo pipefail

BUILD="$1"
CPACK="$2"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
expect_line() {  # file, extended regex, what
  grep -Eq -- "$2" "$1" || fail "$3 (no line matching '$2' in $(basename "$1"))"
}

"$CPACK" -G DEB --config "$BUILD/CPackConfig.cmake" -B "$WORK/out" >"$WORK/cpack.log" 2>&1 || {
  cat "$WORK/cpack.log" >&2
  exit 1
}
debs=("$WORK"/out/hourwick_*.deb)
[[ ${#debs[@]} -eq 1 && -f "${debs[0]}" ]] || { ls -R "$WORK/out" >&2; exit 1; }
DEB="${debs[0]}"

# ---- control fields ----
dpkg-deb -f "$DEB" Package Architecture Depends >"$WORK/control"
expect_line "$WORK/control" '^Package: hourwick$' "package name"
expect_line "$WORK/control" '^Architecture: amd64|arm64|i386|armhf$' "architecture"
for dep in adduser fonts-dejavu-core libsqlite3-0 libsodium23 libpocofoundation libpugixml1v5 libcairo2; do
  expect_line "$WORK/control" "^Depends:.*\\b${dep}" "depends on $dep"
done

# ---- the file list: paths, owners, modes ----
# "mode owner path" per line (a link also " -> target"); paths may hold blanks.
dpkg-deb -c "$DEB" | sed -E 's/^([^ ]+) ([^ ]+) +[^ ]+ [^ ]+ [^ ]+ (.*)$/\1 \2 \3/' >"$WORK/contents"
expect_line "$WORK/contents" '^-rwxr-xr-x root/root \./usr/lib/hourwick/hourwick$' "the program, executable"
expect_line "$WORK/contents" '^lrwxrwxrwx root/root \./usr/bin/hourwick -> \.\./lib/hourwick/hourwick$' "the command link"
expect_line "$WORK/contents" '^-rw-r--r-- root/root \./usr/lib/hourwick/wwwroot/core-style\.css$' "the style sheet"
expect_line "$WORK/contents" '^-rw-r--r-- root/root \./usr/lib/hourwick/Installed/Reports/.*\.fr3' "report templates"
for unit in hourwick.service hourwick-backup.service hourwick-backup.timer; do
  expect_line "$WORK/contents" "^-rw-r--r-- root/root \\./usr/lib/systemd/system/${unit}\$" "unit $unit"
done
grep -v ' root/root ' "$WORK/contents" && fail "files not owned by root"
grep -E '^[^ ]{8}w' "$WORK/contents" | grep -v '^l' && fail "world-writable files"
cut -d' ' -f3- "$WORK/contents" | sed 's/ -> .*//' |
  grep -Ev '^\./(usr/(bin/(hourwick)?|lib/(hourwick/.*|systemd/(system/.*)?)?|share/(doc/(hourwick/.*)?)?)?)?$' &&
  fail "files outside the program folder, the command, the units and the documentation"

# ---- the installed tree and the units ----
dpkg-deb -x "$DEB" "$WORK/root"
readelf -S "$WORK/root/usr/lib/hourwick/hourwick" | grep -q '\.debug_info' && fail "the program is not stripped"
"$WORK/root/usr/lib/hourwick/hourwick" --help | grep -q -- '--backup FILE' || fail "the packaged program does not run"
UNIT="$WORK/root/usr/lib/systemd/system/hourwick.service"
expect_line "$UNIT" '^User=hourwick$' "service account"
expect_line "$UNIT" '^ExecStart=/usr/lib/hourwick/hourwick --app-dir /var/lib/hourwick --headless$' "service command"
expect_line "$UNIT" '^StandardInput=null$' "no standard input"
expect_line "$UNIT" '^Restart=on-failure$' "restart on failure"
expect_line "$UNIT" '^ReadWritePaths=/var/lib/hourwick$' "writable data folder"
expect_line "$UNIT" '^WantedBy=multi-user.target$' "started at boot"
BACKUP="$WORK/root/usr/lib/systemd/system/hourwick-backup.service"
expect_line "$BACKUP" '^ExecStart=.*/usr/lib/hourwick/hourwick --app-dir /var/lib/hourwick --backup ' "backup command"
expect_line "$WORK/root/usr/lib/systemd/system/hourwick-backup.timer" '^OnCalendar=' "nightly timer"
if command -v systemd-analyze >/dev/null; then
  # ExecStart must name an existing program: check the units against the unpacked tree.
  for unit in hourwick.service hourwick-backup.service hourwick-backup.timer; do
    sed "s#/usr/lib/hourwick/hourwick#$WORK/root/usr/lib/hourwick/hourwick#g" \
      "$WORK/root/usr/lib/systemd/system/$unit" >"$WORK/$unit"
  done
  SYSTEMD_LOG_LEVEL=warning systemd-analyze verify --man=no "$WORK/hourwick.service" "$WORK/hourwick-backup.service" \
    "$WORK/hourwick-backup.timer" \
    >"$WORK/verify.log" 2>&1 || { cat "$WORK/verify.log" >&2; fail "systemd-analyze verify"; }
fi

# ---- maintainer scripts: a first installation into a scratch root ----
dpkg-deb -e "$DEB" "$WORK/control.d"
for script in postinst prerm postrm; do
  [[ "$(stat -c %a "$WORK/control.d/$script")" == 755 ]] || fail "$script is not mode 0755"
  sh -n "$WORK/control.d/$script" || fail "$script has a syntax error"
done
STUBS="$WORK/stubs"
mkdir -p "$STUBS"
for cmd in adduser chown deb-systemd-helper deb-systemd-invoke systemctl; do
  printf '#!/bin/sh\necho "%s $*" >>"%s"\n' "$cmd" "$WORK/calls" >"$STUBS/$cmd"
  chmod +x "$STUBS/$cmd"
done
printf '#!/bin/sh\nexit 2\n' >"$STUBS/getent"  # the account does not exist yet
chmod +x "$STUBS/getent"
mkdir -p "$WORK/target"
PATH="$STUBS:$PATH" DPKG_ROOT="$WORK/target" sh "$WORK/control.d/postinst" configure >"$WORK/postinst.out"
STATE="$WORK/target/var/lib/hourwick"
expect_line "$WORK/calls" '^adduser --system --group --home /var/lib/hourwick ' "creates the system account"
expect_line "$WORK/calls" "^chown hourwick:hourwick $STATE/Server.ini\$" "Server.ini owned by the account"
expect_line "$WORK/calls" "^chown hourwick:hourwick $STATE\$" "data folder owned by the account"
expect_line "$WORK/calls" '^deb-systemd-helper enable hourwick.service$' "enables the service"
expect_line "$WORK/calls" '^deb-systemd-helper enable hourwick-backup.timer$' "enables the backup timer"
[[ "$(stat -c %a "$STATE/Server.ini")" == 600 ]] || fail "Server.ini is not mode 0600"
[[ "$(stat -c %a "$STATE")" == 750 ]] || fail "the data folder is not mode 0750"
[[ "$(readlink "$STATE/wwwroot")" == /usr/lib/hourwick/wwwroot ]] || fail "wwwroot link"
[[ "$(readlink "$STATE/Installed")" == /usr/lib/hourwick/Installed ]] || fail "Installed link"
expect_line "$STATE/Server.ini" '^\[Security\]$' "Server.ini section"
for key in AdminPassword EngineSessionPassword EngineEncryptionPassword; do
  expect_line "$STATE/Server.ini" "^${key}=[0-9a-f]{24}\$" "generated $key"
done
[[ $(grep '=' "$STATE/Server.ini" | cut -d= -f2 | sort -u | wc -l) == 3 ]] ||
  fail "the three secrets are not distinct"
# A second run (an upgrade) keeps the secrets.
cp "$STATE/Server.ini" "$WORK/first.ini"
PATH="$STUBS:$PATH" DPKG_ROOT="$WORK/target" sh "$WORK/control.d/postinst" configure 0.0.9 >/dev/null
cmp -s "$STATE/Server.ini" "$WORK/first.ini" || fail "an upgrade replaced Server.ini"
PATH="$STUBS:$PATH" DPKG_ROOT="$WORK/target" sh "$WORK/control.d/postrm" purge
[[ -e "$STATE/wwwroot" || -L "$STATE/wwwroot" ]] && fail "purge left the wwwroot link"
[[ -f "$STATE/Server.ini" ]] || fail "purge removed the data folder's settings"

if ((failures)); then
  echo "$failures check(s) failed; package contents:" >&2
  cat "$WORK/contents" >&2
  exit 1
fi
echo "package ok: $(basename "$DEB")"
