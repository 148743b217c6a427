#!/usr/bin/env bash
# Installs what is missing, builds the programs and starts the emulator.
#
# The project ships no ROM dumps. When the program's ROM folder holds none
# and the test data beside the project has its ROM folder, the ROM folder
# gets links under the names the settings expect, so a fresh machine starts
# a working BK.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
# Only the programs and plug-ins: the tests and benchmarks are for
# scripts/test.sh.
cmake --build build -j "$(nproc)" --target programs

rom=build/bin/ROM
testroms="$(cd .. && pwd)/shared/testdata/roms"
mkdir -p "$rom"
if [ -z "$(find "$rom" -maxdepth 1 -iname '*.rom' -print -quit)" ] && [ -d "$testroms" ]; then
  # settings name          test-data file
  while read -r name file; do
    [ -f "$testroms/$file" ] && ln -sf "$testroms/$file" "$rom/$name"
  done <<'LIST'
bk10_017_mon.rom monit10.rom
bk10_018_focal.rom focal.rom
bk10_019_mstd.rom tests.rom
bk10_106_basic1.rom basic10_1.rom
bk10_107_basic2.rom basic10_2.rom
bk10_108_basic3.rom basic10_3.rom
bk11m_324_bos.rom b11m_bos.rom
bk11m_325_ext.rom b11m_ext.rom
bk11m_330_mstd.rom b11m_mstd.rom
bk11m_327_basic1.rom basic11m_1.rom
DISK_326.rom disk_326.rom
DISK_253.rom disk_253.rom
DISK_SMK512_v2.05.rom disk_smk512_v205.rom
LIST
  # The BK-0011M BASIC's 16 KB image fills two 8 KB sockets.
  if [ -f "$testroms/basic11m_0.rom" ]; then
    head -c 8192 "$testroms/basic11m_0.rom" > "$rom/bk11m_328_basic2.rom"
    tail -c +8193 "$testroms/basic11m_0.rom" > "$rom/bk11m_329_basic3.rom"
  fi
fi
# The menu entry and the file types for this user's desktop (removed with
# scripts/desktop-integration.sh remove).
./scripts/desktop-integration.sh install build/bin || echo "desktop integration not installed" >&2
exec build/bin/Movra "$@"
