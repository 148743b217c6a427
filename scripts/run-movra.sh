#!/usr/bin/env bash
# Installs what is missing, builds the suite and starts the emulator.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$(nproc)"
if [ -x build/bin/Movra ]; then
  exec build/bin/Movra "$@"
fi
echo "The emulator's window (Movra) is not built yet: the machine core, Gorvath and Tilvo are in build/bin."
