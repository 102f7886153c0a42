#!/usr/bin/env bash
# Sourced before the benchmarks: starts a PostgreSQL cluster with durable commits (fsync,
# synchronous_commit and full_page_writes on, the server's defaults) on port
# $TESSALY_BENCH_PG_PORT (default 55440) unless one already answers there, and exports
# TESSALY_BENCH_PG, the connection string the benchmarks use. It is kept apart from the test
# cluster of scripts/test-postgres.sh, which runs with fsync=off. Its data folder is
# $TESSALY_BENCH_PG_DATA (default /work/data/pg-durable), kept between runs so that a year's
# database generated into it (tessaly-gendata) can be measured again and again.
source "$(dirname "${BASH_SOURCE[0]}")/pg-cluster.sh"
pg_port=${TESSALY_BENCH_PG_PORT:-55440}
start_pg_cluster "$pg_port" "${TESSALY_BENCH_PG_DATA:-/work/data/pg-durable}" tessaly-bench \
  -c fsync=on -c synchronous_commit=on -c full_page_writes=on
export TESSALY_BENCH_PG="Provider=PostgreSQL;Data Source=127.0.0.1;Port=$pg_port;Initial Catalog=tessaly_bench;User ID=tessaly;Password=tessaly-bench"
