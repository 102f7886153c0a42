#!/usr/bin/env bash
# Starts the built program in $TESSALY_HOME (default run/), preparing the folder
# on the first start: the Data Link file for the embedded SQLite database and,
# when the database does not exist yet, the attach tool that creates it.
set -euo pipefail
cd "$(dirname "$0")/.."
home=${TESSALY_HOME:-$PWD/run}
mkdir -p "$home"
export TESSALY_HOME=$home
exec build/tessaly/app/tessaly "$@"
