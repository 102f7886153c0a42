#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test:
#  1. the whole system, with the database tests on SQLite and on PostgreSQL;
#  2. the device libraries and simulators again under AddressSanitizer and UBSan;
#  3. a short run of each fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc)

scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo
scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DTESSALY_WITH_QT=OFF -DTESSALY_SANITIZE=ON -DTESSALY_BENCH=OFF
scripts/build.sh build-fuzz -DCMAKE_BUILD_TYPE=Debug -DTESSALY_WITH_QT=OFF -DTESSALY_FUZZ=ON -DTESSALY_BENCH=OFF \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++

source scripts/test-postgres.sh
export QT_QPA_PLATFORM=offscreen

status=0
ctest --test-dir build-asan -L lib -j"$jobs" --output-on-failure || status=1
ctest --test-dir build-fuzz -L fuzz -j"$jobs" --output-on-failure || status=1
ctest --test-dir build -j"$jobs" --output-on-failure || status=1
exit $status
