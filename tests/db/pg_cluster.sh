#!/usr/bin/env bash
# A private PostgreSQL cluster for the tests: made with initdb in a directory
# of its own, the server run as the postgres user (it refuses root) and
# listening only on a Unix socket in that directory. No system cluster is
# started, used or changed.
#   pg_cluster.sh setup DIR     make the cluster in DIR (removed first) and start it
#   pg_cluster.sh start DIR     start it again
#   pg_cluster.sh stop DIR      stop it (fast: open sessions are cut)
#   pg_cluster.sh cleanup DIR   stop it and remove DIR
# The socket is DIR/.s.PGSQL.5432; the superuser "postgres" logs in without a
# password, the role "kr7q_pw" (password "right-password") only with one.
set -euo pipefail
cmd=$1
dir=$2
bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)
if [ -z "$bin" ]; then
  echo "pg_cluster.sh: PostgreSQL's server is not installed (scripts/deps.sh installs postgresql)" >&2
  exit 1
fi
as_pg() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}
start() {
  as_pg "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
    -o "-c listen_addresses='' -c unix_socket_directories='$dir' -c max_connections=200 -c fsync=off" start >/dev/null
}
case "$cmd" in
  setup)
    if [ -d "$dir/data" ]; then as_pg "$bin/pg_ctl" -D "$dir/data" -m immediate stop >/dev/null 2>&1 || true; fi
    rm -rf "$dir"
    mkdir -p "$dir"
    if [ "$(id -u)" -eq 0 ]; then chown postgres "$dir"; fi
    chmod 0755 "$dir"
    if ! as_pg "$bin/initdb" -D "$dir/data" -U postgres --auth-local=trust -E UTF8 --no-locale >"$dir/initdb.log" 2>&1; then
      cat "$dir/initdb.log" >&2
      exit 1
    fi
    # The password role: its local logins must give the password.
    printf 'local all kr7q_pw scram-sha-256\nlocal all all trust\n' | as_pg tee "$dir/data/pg_hba.conf" >/dev/null
    start
    as_pg "$bin/psql" -h "$dir" -U postgres -d postgres -qAt \
      -c "CREATE ROLE kr7q_pw LOGIN PASSWORD 'right-password'" >/dev/null
    ;;
  start) start ;;
  stop) as_pg "$bin/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null ;;
  cleanup)
    if [ -d "$dir/data" ]; then as_pg "$bin/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null 2>&1 || true; fi
    rm -rf "$dir"
    ;;
  *)
    echo "usage: $0 setup|start|stop|cleanup DIR" >&2
    exit 2
    ;;
esac
