#!/usr/bin/env bash
# A throwaway PostgreSQL server for tests, in a private folder, answering only on a
# socket in that folder (no TCP port), so that test runs of several developers on one
# machine never meet.
#   postgres-server.sh start DIR [OPTIONS]
#                                  starts one in DIR (made if missing), prints its connection
#                                  string; OPTIONS (server options such as "-c ssl=on") come
#                                  last and win
#   postgres-server.sh stop DIR    stops it (DIR is kept)
#   postgres-server.sh run CMD...  runs CMD with QORDB_TEST naming a fresh server, removed afterwards
set -euo pipefail

bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
[[ -x $bindir/initdb ]] || { echo "postgres-server.sh: no PostgreSQL server installed (postgresql)" >&2; exit 1; }

# The server refuses to run as root: as root it runs as the postgres user.
as_owner() {
  if [[ $(id -u) == 0 ]]; then runuser -u postgres -- "$@"; else "$@"; fi
}

start() {
  local dir=$1 options=${2:-}
  mkdir -p "$dir"
  [[ $(id -u) == 0 ]] && chown postgres "$dir"
  if [[ ! -f $dir/data/PG_VERSION ]]; then
    as_owner "$bindir/initdb" -D "$dir/data" -A trust -U korvidan -E UTF8 --locale=C.UTF-8 \
      >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; exit 1; }
  fi
  as_owner "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
    -o "-c listen_addresses= -k $dir -p 5432 -c fsync=off -c full_page_writes=off $options" start >/dev/null \
    || { cat "$dir/server.log" >&2; exit 1; }
  echo "host=$dir port=5432 user=korvidan dbname=postgres"
}

stop() {
  local dir=$1
  [[ -f $dir/data/postmaster.pid ]] || return 0
  as_owner "$bindir/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
}

case ${1:-} in
  start) start "$2" "${3:-}" ;;
  stop) stop "$2" ;;
  run)
    shift
    dir=$(mktemp -d /tmp/korvidan-pg.XXXXXX)
    trap 'stop "$dir"; rm -rf "$dir"' EXIT
    QORDB_TEST=$(start "$dir")
    export QORDB_TEST
    "$@"
    ;;
  *) echo "usage: $0 start DIR | stop DIR | run COMMAND..." >&2; exit 2 ;;
esac
