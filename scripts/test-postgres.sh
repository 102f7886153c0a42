#!/usr/bin/env bash
# Sourced by the test command: starts a private PostgreSQL cluster on port 55432
# (unless one already answers there) and exports TESSALY_TEST_PG, the connection
# string the database tests use. The tests create and drop their own databases.
source "$(dirname "${BASH_SOURCE[0]}")/pg-cluster.sh"
start_pg_cluster 55432 "${TMPDIR:-/tmp}/tessaly-test-pg" tessaly-test -c fsync=off -c max_connections=200
export TESSALY_TEST_PG="Provider=PostgreSQL;Data Source=127.0.0.1;Port=55432;Initial Catalog=tessaly_test;User ID=tessaly;Password=tessaly-test"
