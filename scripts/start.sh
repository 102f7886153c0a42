#!/usr/bin/env bash
# Starts the built program in $TESSALY_HOME (default run/), preparing the folder
# on the first start: the Data Link file for the embedded SQLite database and the
# database itself (tools/tessaly-createdb asks for the administrator's first
# password, or takes it from $TESSALY_ADMIN_PASSWORD).
set -euo pipefail
cd "$(dirname "$0")/.."
home=${TESSALY_HOME:-$PWD/run}
mkdir -p "$home"
export TESSALY_HOME=$home
if [ ! -f "$home/数据库连结测试.udl" ] && [ ! -f "$home/tessaly.db" ]; then
  build/tools/tessaly-createdb "$home"
fi
exec build/tessaly/app/tessaly "$@"
