#!/usr/bin/env bash
# Sourced by the test command: starts a private PostgreSQL cluster on port 55432, or on
# TESSALY_TEST_PG_PORT when set (so that several worktrees on one machine test side by side),
# unless one already answers there, and exports TESSALY_TEST_PG, the connection string the
# database tests use. The tests create and drop their own databases.
source "$(dirname "${BASH_SOURCE[0]}")/pg-cluster.sh"
tessaly_test_pg_port=${TESSALY_TEST_PG_PORT:-55432}
start_pg_cluster "$tessaly_test_pg_port" "${TMPDIR:-/tmp}/tessaly-test-pg-$tessaly_test_pg_port" tessaly-test -c fsync=off -c max_connections=200
export TESSALY_TEST_PG="Provider=PostgreSQL;Data Source=127.0.0.1;Port=$tessaly_test_pg_port;Initial Catalog=tessaly_test;User ID=tessaly;Password=tessaly-test"
