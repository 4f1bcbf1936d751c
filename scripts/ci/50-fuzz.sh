#!/usr/bin/env bash
# A bounded libFuzzer run of each fuzz target on every CI run (clang 14 with
# AddressSanitizer and UndefinedBehaviorSanitizer): first the library's two
# targets side by side on inputs up to 4 KiB, then the tool's readers of JSON
# lines and saved fingerprints, then the fingerprint target on long inputs,
# where time or memory that grows faster than the input would show as a
# timeout or an out-of-memory report, then the tool's index file reader. The
# committed seed corpus in
# fuzz/corpus/ is only read; new inputs go to build/fuzz/runs/.
# FUZZ_SECONDS scales the budget (default 60 s per target).
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
cd "$(dirname "$0")/../.."
need_pkgs cmake ninja-build clang-14 libclang-rt-14-dev libsqlite3-dev \
  zlib1g-dev libzstd-dev libbz2-dev liblzma-dev
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

seconds=${FUZZ_SECONDS:-60}
src=$PWD/fuzz/corpus
runs=$PWD/build/fuzz/runs
rm -rf "$runs"
mkdir -p "$runs"

# fuzz NAME LOG EXTRA_SEEDS [libFuzzer flags...]: runs one target, keeps its
# log. New inputs go to the first corpus folder, the scratch one.
fuzz() {
  local name=$1 log=$2 extra=$3
  shift 3
  mkdir -p "$runs/$name"
  "build/fuzz/fuzz/${name}_fuzz" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$runs/$name-" "$@" "$runs/$name" "$src/$name" ${extra:+"$extra"} \
    >"$runs/$log" 2>&1
}

report() {
  local log=$1 rc=$2
  if [ "$rc" -eq 0 ]; then
    grep -E '^(stat::number_of_executed_units|Done)' "$runs/$log" | tr '\n' ' '
    echo "($log)"
  else
    echo "--- $log failed (exit $rc):"
    tail -n 60 "$runs/$log"
    for crash in "$runs"/*-crash-* "$runs"/*-timeout-* "$runs"/*-oom-* "$runs"/*-leak-*; do
      [ -e "$crash" ] && echo "input kept at $crash" && od -A d -t x1 "$crash" | head -n 20
    done
  fi
}

status=0
fuzz fingerprint fingerprint.log "" -max_total_time="$seconds" -max_len=4096 &
fp=$!
fuzz jaccard jaccard.log "" -max_total_time="$seconds" -max_len=4096 &
jc=$!
rc=0; wait "$fp" || rc=$?; report fingerprint.log "$rc"; [ "$rc" -eq 0 ] || status=1
rc=0; wait "$jc" || rc=$?; report jaccard.log "$rc"; [ "$rc" -eq 0 ] || status=1

# The picker of JSON-lines fields against the full parser, names written as
# JSON read back, saved fingerprint lines and blobs; a third of the budget
# (the readers are small and fast).
rc=0
fuzz tool_readers tool_readers.log "" -max_total_time="$((seconds / 3 > 10 ? seconds / 3 : 10))" \
  -max_len=4096 || rc=$?
report tool_readers.log "$rc"; [ "$rc" -eq 0 ] || status=1

# Long inputs: lengths grow at once rather than step by step, starting from a
# few long seeds (prose, one long combining sequence, sigmas between
# apostrophes, characters whose canonical text grows) made here.
long=$runs/long-seeds
mkdir -p "$long"
yes 'The quick brown fox jumps over the lazy dog.' | head -c 200000 >"$long/prose" || true
{ printf 'a'; yes $'\xCC\x81\xCC\xB4\xCC\x96\xCC\xA7' | tr -d '\n' | head -c 200000; } >"$long/marks" || true
yes $'\xCE\x91\xCE\xA3\x27\x27\x27\xCE\xA3 ' | head -c 200000 >"$long/sigmas" || true
yes $'\xC4\xB0\xC8\xBA\xF0\x9D\x85\xA0\xEF\xAC\xAC' | head -c 200000 >"$long/growing" || true
rc=0
fuzz fingerprint fingerprint-long.log "$long" -max_total_time="$((seconds / 2))" -max_len=262144 \
  -len_control=0 || rc=$?
report fingerprint-long.log "$rc"; [ "$rc" -eq 0 ] || status=1

# The tool's index reader and writer on mutated index files, from two small
# committed ones (page size 512: an empty index, and three documents).
rc=0
fuzz index index.log "" -max_total_time="$((seconds / 2))" -max_len=16384 || rc=$?
report index.log "$rc"; [ "$rc" -eq 0 ] || status=1
exit "$status"
