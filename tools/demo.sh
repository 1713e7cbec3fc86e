#!/usr/bin/env bash
# Builds both translators, qmview and the sample generator (the "demo"
# preset: no tests), runs both translators on the samples
# (build/demo/DEMO.GEM and build/demo/DEMO.PCX), then draws what they made
# with qmview: DEMO.SVG, DEMO.PNG and an index page of the folder,
# build/demo/index.html. As root it installs only what building needs (a
# compiler, CMake, Ninja, zlib, libpng), saying so first. Each program's
# screen is kept (its standard error) and shown after the run, so that
# neither clears the other's.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-packages.sh
cmake --preset demo >/dev/null
# Everything the preset builds, so that `cmake --install build` has all it
# installs.
cmake --build --preset demo
rm -rf build/demo
mkdir -p build/demo
cp build/samples/DEMO.PLT build/samples/DEMO.PRP build/demo/
cd build/demo
status=0
for program in quillan mervane; do
  echo
  echo "== $program demo"
  ../$program demo </dev/null 2>"$program.screen" || status=$?
  cat "$program.screen"
done
echo
echo "== qmview demo"
../qmview DEMO.GEM DEMO.PCX || status=$?
../qmview --index . 2>&1 || status=$?
echo
echo "Results: $(pwd)/DEMO.GEM and $(pwd)/DEMO.PCX"
echo "Drawn:   $(pwd)/DEMO.SVG, $(pwd)/DEMO.PNG and the page $(pwd)/index.html"
exit $status
