#!/usr/bin/env bash
# Sourced before the benchmarks: starts a PostgreSQL cluster with durable commits (fsync and
# synchronous_commit on, the server defaults) on port 55440 (unless one already answers there)
# and exports TESSALY_BENCH_PG, the connection string the benchmarks use. It is kept apart from
# the test cluster of scripts/test-postgres.sh, which runs with fsync=off.
# Its data folder is $TESSALY_BENCH_PG_DATA (default /work/data/pg-durable), kept between runs so
# that a year's database generated into it (tessaly-gendata) can be measured again.
pg_port=${TESSALY_BENCH_PG_PORT:-55440}
pg_bin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1)
pg_data=${TESSALY_BENCH_PG_DATA:-/work/data/pg-durable}
pg_sock=$pg_data/socket
pg_as() { if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi; }
if ! "$pg_bin/pg_isready" -q -h 127.0.0.1 -p "$pg_port"; then
  if [ ! -f "$pg_data/PG_VERSION" ]; then
    mkdir -p "$pg_data"
    [ "$(id -u)" -eq 0 ] && chown postgres "$pg_data"
    pg_as "$pg_bin/initdb" -D "$pg_data" -U postgres --auth-local=trust --auth-host=scram-sha-256 -E UTF8 --locale=C.UTF-8 >/dev/null
    pg_as mkdir -p "$pg_sock"
  fi
  pg_as "$pg_bin/pg_ctl" -D "$pg_data" -l "$pg_data/server.log" -w \
    -o "-p $pg_port -k $pg_sock -c listen_addresses=127.0.0.1 -c fsync=on -c synchronous_commit=on -c full_page_writes=on" start >/dev/null
  pg_as "$pg_bin/psql" -q -h "$pg_sock" -p "$pg_port" -U postgres -d postgres -c \
    "DO \$\$BEGIN IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname='tessaly') THEN CREATE ROLE tessaly LOGIN CREATEDB PASSWORD 'tessaly-bench'; END IF; END\$\$;" >/dev/null
fi
export TESSALY_BENCH_PG="Provider=PostgreSQL;Data Source=127.0.0.1;Port=$pg_port;Initial Catalog=tessaly_bench;User ID=tessaly;Password=tessaly-bench"
