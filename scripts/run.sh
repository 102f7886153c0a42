#!/usr/bin/env bash
# Installs what is needed, builds what running needs (the program, the attach tool, the
# database tool, the device libraries and simulators; not the tests or benchmarks) and
# starts the program on the embedded default database (an SQLite file in run/, created
# on the first start). scripts/test.sh builds the rest in the same build/ folder.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo -- \
  tessaly tessaly-xlsreader vardock tessaly-createdb pellick corvash tessaly-termsim tessaly-readersim
export TESSALY_HOME=${TESSALY_HOME:-$PWD/run}
exec scripts/start.sh
