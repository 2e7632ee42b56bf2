#!/usr/bin/env bash
# Installs dependencies, builds and starts Tamrivo.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE:-Release}
# devcloud is the local cloud the app starts when no cloud project is configured.
cmake --build "$BUILD_DIR" -j "$(nproc)" --target tamrivo devcloud
exec "$BUILD_DIR/app/tamrivo" "$@"
