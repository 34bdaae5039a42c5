#!/usr/bin/env bash
# A throw-away PostgreSQL cluster for the tests, in a temporary folder, reachable through a Unix
# socket in that folder only (no TCP port, so parallel runs never collide).
#   tools/pg-test-cluster.sh start STATEFILE   initdb + pg_ctl start; STATEFILE receives the
#                                              folder and the libpq connection string
#   tools/pg-test-cluster.sh stop STATEFILE    pg_ctl stop, folder removed
# As root (CI), the server runs as the unprivileged user "postgres", since initdb and postgres
# refuse to run as root.
set -euo pipefail

MODE="${1:?usage: pg-test-cluster.sh start|stop STATEFILE}"
STATE="${2:?usage: pg-test-cluster.sh start|stop STATEFILE}"
BIN="$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)"
[[ -x "$BIN/initdb" ]] || { echo "PostgreSQL server programs not found (apt-get install postgresql)" >&2; exit 1; }

as_owner() {
  if [[ $(id -u) -eq 0 ]]; then runuser -u postgres -- "$@"; else "$@"; fi
}

case "$MODE" in
  start)
    [[ -f "$STATE" ]] && "$0" stop "$STATE" || true
    DIR="$(mktemp -d /tmp/hw-pg-XXXXXX)"
    [[ $(id -u) -eq 0 ]] && chown postgres "$DIR"
    chmod 700 "$DIR"
    as_owner "$BIN/initdb" -D "$DIR/data" -A trust -U hourwick -E UTF8 --locale=C.UTF-8 >"$DIR/initdb.log" 2>&1 ||
      { cat "$DIR/initdb.log" >&2; exit 1; }
    # Durability does not matter for a cluster that lives as long as one test run.
    as_owner "$BIN/pg_ctl" -D "$DIR/data" -l "$DIR/server.log" -w -t 60 start \
      -o "-c listen_addresses='' -k $DIR -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c max_connections=200" \
      >/dev/null || { cat "$DIR/server.log" >&2; exit 1; }
    as_owner "$BIN/psql" -X -q -h "$DIR" -U hourwick -d postgres -c "CREATE DATABASE hourwick_test" >/dev/null
    printf 'HOURWICK_PG_DIR=%s\nHOURWICK_TEST_PG=host=%s user=hourwick dbname=hourwick_test\n' "$DIR" "$DIR" >"$STATE"
    echo "PostgreSQL test cluster in $DIR"
    ;;
  stop)
    [[ -f "$STATE" ]] || exit 0
    DIR="$(sed -n 's/^HOURWICK_PG_DIR=//p' "$STATE")"
    if [[ -n "$DIR" && -d "$DIR/data" ]]; then
      as_owner "$BIN/pg_ctl" -D "$DIR/data" -m fast -w stop >/dev/null || true
      rm -rf "$DIR"
    fi
    rm -f "$STATE"
    ;;
  *)
    echo "usage: pg-test-cluster.sh start|stop STATEFILE" >&2
    exit 2
    ;;
esac
