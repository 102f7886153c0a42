#!/usr/bin/env bash
# Starts the built program in $TESSALY_HOME (default run/), preparing the folder
# on the first start: the Data Link files for the embedded SQLite database and the
# database itself. On a desktop the attach tool creates it (its window asks for the
# administrator's first password); without one, or with $TESSALY_ADMIN_PASSWORD set,
# tools/tessaly-createdb does (it asks on the terminal or takes that variable). The folder, the
# database and the Data Link files made here are readable by their owner only.
set -euo pipefail
cd "$(dirname "$0")/.."
home=${TESSALY_HOME:-$PWD/run}
[ -d "$home" ] || (umask 077 && mkdir -p "$home")
export TESSALY_HOME=$home
link="Provider=SQLite;Data Source=tessaly.db"
if [ ! -f "$home/数据库连结测试.udl" ] && [ ! -f "$home/tessaly.db" ]; then
  user_umask=$(umask)
  umask 077
  if [ -z "${TESSALY_ADMIN_PASSWORD:-}" ] && [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    printf '%s\n' "$link" > "$home/创建数据库连结.udl"
    (cd "$home" && "$OLDPWD/build/vardock/vardock")
    [ -f "$home/tessaly.db" ] || { echo "数据库未创建。" >&2; exit 1; }
    printf '%s\n' "$link" > "$home/数据库连结测试.udl"
  else
    build/tools/tessaly-createdb "$home"
  fi
  umask "$user_umask"
fi
exec build/tessaly/app/tessaly "$@"
