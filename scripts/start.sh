#!/usr/bin/env bash
# Starts the built program in $TESSALY_HOME (default run/), preparing the folder
# on the first start: the Data Link files for the embedded SQLite database and,
# when the database does not exist yet, the attach tool that creates it (it asks
# for the administrator's first password).
set -euo pipefail
cd "$(dirname "$0")/.."
home=${TESSALY_HOME:-$PWD/run}
mkdir -p "$home"
export TESSALY_HOME=$home
link="Provider=SQLite;Data Source=tessaly.db"
[ -f "$home/数据库连结测试.udl" ] || printf '%s\n' "$link" > "$home/数据库连结测试.udl"
[ -f "$home/创建数据库连结.udl" ] || printf '%s\n' "$link" > "$home/创建数据库连结.udl"
if [ ! -f "$home/tessaly.db" ] && grep -q "Provider=SQLite" "$home/数据库连结测试.udl"; then
  (cd "$home" && "$OLDPWD/build/vardock/vardock")
  [ -f "$home/tessaly.db" ] || { echo "The database was not created." >&2; exit 1; }
fi
exec build/tessaly/app/tessaly "$@"
