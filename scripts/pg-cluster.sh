#!/usr/bin/env bash
# Sourced by the scripts that need a private PostgreSQL cluster: defines
#   start_pg_cluster PORT DATA-FOLDER PASSWORD SERVER-OPTIONS...
# which starts the cluster of DATA-FOLDER on 127.0.0.1:PORT with the options (unless a server
# already answers there), creating it first when the folder holds none, with the role tessaly
# (LOGIN, CREATEDB) and the password given.
start_pg_cluster() {
  local pg_port=$1 pg_data=$2 password=$3
  shift 3
  local pg_bin pg_sock=$pg_data/socket
  pg_bin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1)
  pg_as() { if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi; }
  "$pg_bin/pg_isready" -q -h 127.0.0.1 -p "$pg_port" && return 0
  if [ ! -f "$pg_data/PG_VERSION" ]; then
    mkdir -p "$pg_data"
    [ "$(id -u)" -eq 0 ] && chown postgres "$pg_data"
    pg_as "$pg_bin/initdb" -D "$pg_data" -U postgres --auth-local=trust --auth-host=scram-sha-256 -E UTF8 --locale=C.UTF-8 >/dev/null
    pg_as mkdir -p "$pg_sock"
  fi
  pg_as "$pg_bin/pg_ctl" -D "$pg_data" -l "$pg_data/server.log" -w \
    -o "-p $pg_port -k $pg_sock -c listen_addresses=127.0.0.1 $*" start >/dev/null
  pg_as "$pg_bin/psql" -q -h "$pg_sock" -p "$pg_port" -U postgres -d postgres -c \
    "DO \$\$BEGIN IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname='tessaly') THEN CREATE ROLE tessaly LOGIN CREATEDB PASSWORD '$password'; END IF; END\$\$;" >/dev/null
}
