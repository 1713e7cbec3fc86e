#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer, AddressSanitizer and
# UBSan (the "fuzz" preset, in build-fuzz/), and runs each for SECONDS
# (default 60) on a copy of its seed corpus, all at once. Fails if any
# finds an input that breaks a property.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
command -v clang++ >/dev/null || { echo "fuzz.sh: clang++ is not installed" >&2; exit 1; }
targets=(plot pen raster metafile_view image_view bit_image_view joblog)
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target "${targets[@]/#/fuzz_}"
build=$(realpath build-fuzz)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pids=()
for target in "${targets[@]}"; do
  mkdir -p "$work/$target"
  cp tests/fuzz/corpus/$target/* "$work/$target/"
  (cd "$work" && "$build/tests/fuzz_$target" -max_total_time="$seconds" -print_final_stats=1 \
     "$work/$target" >"$work/$target.log" 2>&1) &
  pids+=($!)
done
failed=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  if wait "${pids[$i]}"; then
    echo "fuzz $target: $(grep -o 'number_of_executed_units: [0-9]*' "$work/$target.log" | cut -d' ' -f2) runs, no failure"
  else
    echo "fuzz $target failed:"
    tail -40 "$work/$target.log"
    failed=1
  fi
done
exit $failed
