#!/usr/bin/env bash
# Near-duplicate search benchmark: vorn-text dedup, the Spark job and Spark
# MLlib's MinHashLSH on three generated collections (all distinct; 30% exact
# copies of 100 pages; 20% one-word variants of 50 pages).
#
#   bench/dedup/run.sh [--docs N] [--spark-docs N] [--timing-docs N] [--mllib-limit S]
#                      [--tables "T..."] [--reps N] [--keep DIR] [--no-spark] [--job-only]
#                      [--clean-only] [--parquet-docs N] [--parquet-only]
#
# --docs        documents per collection for vorn-text dedup (default 100000)
# --spark-docs  documents per collection for the Spark job, MLlib and the
#               exhaustive reference (default 6000: every pair is compared)
# --timing-docs documents per collection on which the Spark job and MLlib, with
#               the table count chosen on --spark-docs, are timed once more
#               (default --docs; 0 skips): no reference there, only time,
#               memory and shuffle
# --mllib-limit seconds after which an MLlib run at --timing-docs is stopped
#               and reported as a lower bound (default 900); on the Parquet
#               file, Fx stops it at F times the job's own time there
# --tables      MLlib hash table counts tried on the variants (default "2 3 5 8"):
#               the first whose recall of the exact pairs reaches the job's
#               recall of the --exhaustive pairs then runs on all three
# --reps        repetitions of the tool-versus-library throughput pair (default 3)
# --keep DIR    keep the collections, outputs and results.jsonl in DIR; the
#               collections it already holds are reused
# --job-only    the Spark job alone on --timing-docs documents per collection:
#               the cleaning run (--show removed) and the run that lists every
#               pair (--show all), back to back on each collection
# --clean-only  with --job-only, the cleaning run alone (listing every pair of
#               large one-word-variant groups costs the square of the group)
# --parquet-docs rows of one Parquet file mixing the three kinds (a third
#               each, shuffled; mix_parquet.py, which needs pyarrow: PYTHON
#               names an interpreter that has it) on which the job's cleaning
#               run, writing the kept rows, and MLlib with the table count
#               chosen on --spark-docs run back to back, MLlib stopped at
#               --mllib-limit (default 0: skipped)
# --partitions  Spark's shuffle partitions (default 8)
# --heap        the Spark JVMs' heap (default 4g; a million documents need more)
# --kinds       the collections, in the order run (default "distinct copies variants")
# --parquet-only the --parquet-docs pair alone, MLlib with --tables (one count,
#               the one an earlier run chose on --spark-docs)
#
# Needs build/default (cmake --preset default && cmake --build --preset default
# --target vorn-text), the Spark module compiled with its class path in
# spark/target/cp and bench/dedup/mllib compiled with its own in target/cp:
#   mvn -pl spark -am -DskipTests -Dvorn.build.dir=$PWD/build/default \
#       package dependency:build-classpath -Dmdep.outputFile=target/cp
#   (cd bench/dedup/mllib && mvn package dependency:build-classpath -Dmdep.outputFile=target/cp)
# Prints the tables (summary.py) at the end; every figure of one invocation
# comes from the same run, so compare ratios, not seconds across runs.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
docs=100000 spark_docs=6000 timing_docs="" mllib_limit=900 tables="2 3 5 8" reps=3 keep="" spark=1
job_only=0 clean_only=0 parquet_docs=0 parquet_only=0 partitions=8 heap=4g kinds=""
while (($#)); do
  case $1 in
    --docs) docs=$2; shift 2 ;;
    --spark-docs) spark_docs=$2; shift 2 ;;
    --timing-docs) timing_docs=$2; shift 2 ;;
    --mllib-limit) mllib_limit=$2; shift 2 ;;
    --tables) tables=$2; shift 2 ;;
    --reps) reps=$2; shift 2 ;;
    --keep) keep=$2; shift 2 ;;
    --no-spark) spark=0; shift ;;
    --job-only) job_only=1; shift ;;
    --clean-only) clean_only=1; shift ;;
    --parquet-docs) parquet_docs=$2; shift 2 ;;
    --parquet-only) parquet_only=1; shift ;;
    --partitions) partitions=$2; shift 2 ;;
    --heap) heap=$2; shift 2 ;;
    --kinds) kinds=$2; shift 2 ;;
    *) echo "run.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done

((parquet_only && !parquet_docs)) && { echo "run.sh: --parquet-only needs --parquet-docs" >&2; exit 2; }
timing_docs=${timing_docs:-$docs}
((timing_docs == spark_docs && !job_only)) && timing_docs=0
cli=$root/build/default/cli/vorn-text
lib=$root/build/default/src
[[ -x $cli ]] || { echo "run.sh: build $cli first" >&2; exit 2; }
if [[ -n $keep ]]; then
  mkdir -p "$keep"
  work=$(cd "$keep" && pwd)
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi
results=$work/results.jsonl
: >"$results"
kinds=${kinds:-distinct copies variants}

# One JSON line per measured process: wall and CPU seconds and peak resident
# memory of the whole process (JVM included), from GNU time. With LIMIT set,
# a process still running after LIMIT seconds is stopped and its line says
# "stopped": its time and CPU are lower bounds.
measure() { # NAME KIND N COMMAND...
  local name=$1 kind=$2 n=$3 status=0 stopped=false
  shift 3
  local log=$work/$name-$kind-$n
  local -a limit=()
  [[ -n ${LIMIT:-} ]] && limit=(timeout -k 30 "$LIMIT")
  # Through bash, so that the command may be one of the functions below.
  /usr/bin/time -f '%e %U %S %M' -o "$log.time" "${limit[@]}" bash -c '"$@"' bench "$@" \
    >"$log.out" 2>"$log.err" || status=$?
  if [[ -n ${LIMIT:-} ]] && ((status == 124 || status == 137)); then
    stopped=true
  elif ((status)); then
    echo "run.sh: $name on $kind failed:" >&2
    tail -20 "$log.err" >&2
    exit 1
  fi
  # GNU time notes a signalled command on a line of its own before the figures.
  read -r wall user sys rss < <(tail -1 "$log.time")
  printf '{"tool":"%s","kind":"%s","docs":%s,"wall_s":%s,"cpu_s":%.2f,"peak_kb":%s,"load":"%s","stopped":%s}\n' \
    "$name" "$kind" "$n" "$wall" "$(awk "BEGIN{print $user + $sys}")" "$rss" \
    "$(cut -d' ' -f1 /proc/loadavg)" "$stopped" >>"$results"
}

# Recall of FOUND against the pairs --exhaustive reports and against those of
# exact shingle Jaccard at or above the threshold (reference.py).
recall() { # NAME KIND N FOUND
  local against
  for against in exhaustive exact; do
    python3 "$here/recall.py" "$work/$against-$2-$3.csv" "$4" "$work/copies-$2-$3.csv" |
      sed "s/^{/{\"tool\":\"$1\",\"kind\":\"$2\",\"docs\":$3,\"against\":\"$against\",/" >>"$results"
  done
}

echo "load before: $(uptime)" | tee "$work/load.txt"
cc -O2 -std=c11 -Wall -Wextra -Werror -I"$root/include" "$here/inmemory.c" \
  -L"$lib" -lvorn_text -Wl,-rpath,"$lib" -o "$work/inmemory"

sizes=$docs
((spark)) && [[ $spark_docs != "$docs" ]] && sizes="$sizes $spark_docs"
((spark && timing_docs)) && [[ " $sizes " != *" $timing_docs "* ]] && sizes="$sizes $timing_docs"
((job_only)) && sizes=$timing_docs
((parquet_only)) && sizes=""
# The collections side by side; one a --keep folder already holds (generate.py
# writes each file whole, and the same seed gives the same bytes) is reused.
pids=()
for n in $sizes; do
  for kind in $kinds; do
    # The texts alone serve the tool-versus-library run only.
    [[ -f $work/$kind-$n.jsonl && (-f $work/$kind-$n.bin || $job_only == 1) ]] && continue
    python3 "$here/generate.py" "$kind" "$work/$kind-$n.jsonl" --docs "$n" --texts "$work/$kind-$n.bin" &
    pids+=($!)
  done
done
for pid in "${pids[@]}"; do wait "$pid"; done

dedup() { # J KIND N OUT [OPTIONS]
  local j=$1 kind=$2 n=$3 out=$4
  shift 4
  "$cli" dedup -q -j "$j" --jsonl --id-field id --format csv "$@" -o "$out" "$work/$kind-$n.jsonl"
}
export cli work
export -f dedup

if ((!job_only && !parquet_only)); then
echo "vorn-text dedup on $docs documents per collection"
# The output that cleans a collection: one line per removed document naming
# the one kept (--show removed); every pair (--show all, the tool's default)
# is measured too, as the listing a user may ask for.
for kind in $kinds; do
  for j in 2 1; do
    measure "cli-j$j" "$kind" "$docs" dedup "$j" "$kind" "$docs" "$work/cli-j$j-$kind-$docs.csv" --show removed
  done
  measure cli-linear "$kind" "$docs" dedup 2 "$kind" "$docs" "$work/cli-linear-$kind-$docs.csv" \
    --show removed --linear
  measure cli-pairs "$kind" "$docs" dedup 2 "$kind" "$docs" "$work/cli-pairs-$kind-$docs.csv"
done
# The tool against the library alone, back to back so that both meet the same load.
for _ in $(seq "$reps"); do
  measure library distinct "$docs" "$work/inmemory" "$work/distinct-$docs.bin"
  sed 's/^{/{"summary_of":"library",/' "$work/library-distinct-$docs.out" >>"$results"
  measure cli-j2 distinct "$docs" dedup 2 distinct "$docs" "$work/cli-j2-distinct-$docs.csv" --show removed
done
fi

if ((spark)); then
  n=$spark_docs
  opens=$(sed -n '/<spark.jvm.opens>/,/<\/spark.jvm.opens>/p' "$root/spark/pom.xml" |
    grep -o -- '-[-A-Za-z].*' | tr '\n' ' ')
  spark_java() { # CLASSPATH CLASS ARGS...
    local cp=$1
    shift
    # exec: java is then the process a time limit stops and reaps itself, so a
    # stopped run's CPU time and peak memory still reach GNU time.
    # shellcheck disable=SC2086
    SPARK_LOCAL_IP=127.0.0.1 exec java -Xmx"$heap" $opens -Dspark.master='local[2]' \
      -Dspark.ui.enabled=false -Dspark.driver.host=127.0.0.1 \
      -Dspark.driver.bindAddress=127.0.0.1 -Dspark.sql.shuffle.partitions="$partitions" \
      -Dlog4j2.configurationFile="$root/spark/src/test/resources/log4j2.properties" \
      -cp "$cp" "$@"
  }
  export opens root partitions heap
  export -f spark_java
  job_cp=$root/spark/target/classes:$(cat "$root/spark/target/cp")
  ((job_only && !parquet_only)) || mllib_cp=$here/mllib/target/classes:$(cat "$here/mllib/target/cp")
  # The last line a Spark run prints, its own counts and shuffle bytes, as a result.
  summary_of() { # NAME KIND N
    tail -1 "$work/$1-$2-$3.out" |
      sed "s/^{/{\"summary_of\":\"$1\",\"kind\":\"$2\",\"docs\":$3,/" >>"$results"
  }
  job() { # KIND N
    measure spark-job "$1" "$2" spark_java "$job_cp" hash.vorn.text.spark.NearDuplicateJob \
      --jsonl --id-field id --text-field text --output "$work/job-$1-$2" "$work/$1-$2.jsonl"
    summary_of spark-job "$1" "$2"
  }
  # The cleaning run: the removals and the kept ids, no pair listed.
  job_clean() { # KIND N
    measure spark-job-clean "$1" "$2" spark_java "$job_cp" hash.vorn.text.spark.NearDuplicateJob \
      --jsonl --id-field id --text-field text --show removed --output "$work/job-clean-$1-$2" \
      "$work/$1-$2.jsonl"
    summary_of spark-job-clean "$1" "$2"
  }
  mllib() { # KIND N TABLES [INPUT]
    local out=$work/mllib-t$3-$1-$2
    measure "mllib-t$3" "$1" "$2" spark_java "$mllib_cp" hash.vorn.bench.MinHashJoin \
      "${4:-$work/$1-$2.jsonl}" "$out" "$3"
    # A run stopped at the limit printed no summary.
    if tail -1 "$work/mllib-t$3-$1-$2.out" | grep -q '^{'; then
      summary_of "mllib-t$3" "$1" "$2"
    fi
  }
  parquet_pair() { # N TABLES
    local n=$1
    echo "the Spark job and MLlib ($2 tables) on $n Parquet rows, the three kinds mixed"
    [[ -f $work/mixed-$n.parquet ]] ||
      "${PYTHON:-python3}" "$here/mix_parquet.py" "$work/mixed-$n.parquet" --docs "$n"
    measure spark-job-parquet mixed "$n" spark_java "$job_cp" hash.vorn.text.spark.NearDuplicateJob \
      --input-format parquet --id-column id --text-column text --show removed \
      --write-kept-rows "$work/job-parquet-kept-$n" --output "$work/job-parquet-$n" \
      "$work/mixed-$n.parquet"
    summary_of spark-job-parquet mixed "$n"
    local limit=$mllib_limit
    if [[ $limit == *x ]]; then
      limit=$(awk -v f="${limit%x}" '{t = $1} END {printf "%d", f * t + 1}' \
        "$work/spark-job-parquet-mixed-$n.time")
    fi
    LIMIT=$limit mllib mixed "$n" "$2" "$work/mixed-$n.parquet"
  }
  if ((parquet_only)); then
    parquet_pair "$parquet_docs" "$tables"
    echo "load after: $(uptime)" | tee -a "$work/load.txt"
    python3 "$here/summary.py" "$results" "$work/load.txt"
    exit 0
  fi
  if ((job_only)); then
    echo "the Spark job, cleaning and listing every pair, on $timing_docs documents per collection"
    for kind in $kinds; do
      job_clean "$kind" "$timing_docs"
      ((clean_only)) || job "$kind" "$timing_docs"
    done
    echo "load after: $(uptime)" | tee -a "$work/load.txt"
    python3 "$here/summary.py" "$results" "$work/load.txt"
    exit 0
  fi
  echo "reference, the Spark job and MLlib on $n documents per collection"
  for kind in $kinds; do
    measure cli-exhaustive "$kind" "$n" dedup 2 "$kind" "$n" "$work/low-$kind-$n.csv" --exhaustive -t 0.6
    python3 "$here/reference.py" "$work/$kind-$n.jsonl" "$work/low-$kind-$n.csv" 0.8 \
      "$work/exhaustive-$kind-$n.csv" "$work/exact-$kind-$n.csv" "$work/copies-$kind-$n.csv"
    measure cli-j2 "$kind" "$n" dedup 2 "$kind" "$n" "$work/cli-j2-$kind-$n.csv"
    recall cli-j2 "$kind" "$n" "$work/cli-j2-$kind-$n.csv"
    measure cli-exact "$kind" "$n" dedup 2 "$kind" "$n" "$work/cli-exact-$kind-$n.csv" --verify exact
    recall cli-exact "$kind" "$n" "$work/cli-exact-$kind-$n.csv"
    job "$kind" "$n"
    recall spark-job "$kind" "$n" "$work/job-$kind-$n/pairs"
  done
  target=$(python3 "$here/recall.py" "$work/exhaustive-variants-$n.csv" "$work/job-variants-$n/pairs" \
    "$work/copies-variants-$n.csv" |
    python3 -c 'import json,sys; print(json.load(sys.stdin)["recall"])')
  chosen=""
  for t in $tables; do
    mllib variants "$n" "$t"
    recall "mllib-t$t" variants "$n" "$work/mllib-t$t-variants-$n"
    chosen=$t
    # MLlib compares exact shingle sets: its recall counts against the exact pairs.
    got=$(tail -1 "$results" | python3 -c 'import json,sys; print(json.load(sys.stdin)["recall"])')
    python3 -c "import sys; sys.exit(0 if $got >= $target else 1)" && break
  done
  echo "{\"mllib_tables\":$chosen,\"job_recall\":$target}" >>"$results"
  for kind in distinct copies; do
    mllib "$kind" "$n" "$chosen"
    recall "mllib-t$chosen" "$kind" "$n" "$work/mllib-t$chosen-$kind-$n"
  done
  if ((timing_docs)); then
    # Too many documents for the exhaustive reference: time, memory and shuffle
    # only, each collection's job and MLlib back to back so that both meet the
    # same load.
    echo "the Spark job and MLlib ($chosen tables) on $timing_docs documents per collection"
    for kind in $kinds; do
      job_clean "$kind" "$timing_docs"
      job "$kind" "$timing_docs"
      LIMIT=$mllib_limit mllib "$kind" "$timing_docs" "$chosen"
    done
  fi
  ((parquet_docs)) && parquet_pair "$parquet_docs" "$chosen"
fi
echo "load after: $(uptime)" | tee -a "$work/load.txt"
python3 "$here/summary.py" "$results" "$work/load.txt"
