#!/usr/bin/env bash
# Builds both translators and runs them on the sample files the project
# generates: build/demo/DEMO.GEM and build/demo/DEMO.PCX.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-packages.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build >/dev/null
rm -rf build/demo
mkdir -p build/demo
cp build/samples/DEMO.PLT build/samples/DEMO.PRP build/demo/
cd build/demo
../quillan demo
../mervane demo
echo
echo "Results: $(pwd)/DEMO.GEM and $(pwd)/DEMO.PCX"
