#!/usr/bin/env bash
# Installs what is needed, builds, and starts the program on the embedded
# default database (an SQLite file in run/, created on the first start).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo
export TESSALY_HOME=${TESSALY_HOME:-$PWD/run}
exec scripts/start.sh
