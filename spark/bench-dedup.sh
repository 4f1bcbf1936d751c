#!/usr/bin/env bash
# The near-duplicate benchmark: three generated collections of JSON lines
# (all distinct; 30% exact copies of 100 pages; 20% one-word variants of 50
# pages), each searched by `vorn-text dedup -j 2` and by the Spark job in
# local[2] mode; prints wall seconds and peak resident memory of each run.
#   spark/bench-dedup.sh VORN_TEXT_BINARY [DOCUMENTS]
# Needs the module built (mvn -DskipTests test-compile in spark/, after the
# Java module is installed; scripts/ci/60-spark.sh does both).
set -euo pipefail
cd "$(dirname "$0")"
cli=$(realpath "$1")
documents=${2:-100000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mvn -B -q -Dstyle.color=never dependency:build-classpath -Dmdep.outputFile="$work/cp" >/dev/null
cp="target/classes:target/test-classes:$(cat "$work/cp")"
opens=$(sed -n '/<spark.jvm.opens>/,/<\/spark.jvm.opens>/p' pom.xml | grep -o -- '-[-A-Za-z].*' | tr '\n' ' ')

java -cp "$cp" hash.vorn.text.spark.BenchmarkCollections "$work" "$documents"
printf '%-10s %-6s %10s %12s  %s\n' collection tool seconds peak_MiB summary
for name in distinct copies variants; do
  input="$work/$name.jsonl"
  /usr/bin/time -o "$work/time" -f '%e %M' \
    "$cli" dedup -j 2 --quiet --stats --jsonl --id-field id -o "$work/out.jsonl" "$input" 2>"$work/stats"
  read -r seconds kib <"$work/time"
  printf '%-10s %-6s %10s %12s  %s\n' "$name" cli "$seconds" "$((kib / 1024))" "$(tail -1 "$work/stats")"
  # shellcheck disable=SC2086
  SPARK_LOCAL_IP=127.0.0.1 /usr/bin/time -o "$work/time" -f '%e %M' java -Xmx4g $opens \
    -Dspark.master='local[2]' -Dspark.ui.enabled=false \
    -Dspark.driver.host=127.0.0.1 -Dspark.driver.bindAddress=127.0.0.1 \
    -Dspark.sql.shuffle.partitions=8 \
    -Dlog4j2.configurationFile=src/test/resources/log4j2.properties \
    -cp "$cp" hash.vorn.text.spark.NearDuplicateJob --jsonl --id-field id \
    --output "$work/spark-$name" "$input" >"$work/summary"
  read -r seconds kib <"$work/time"
  printf '%-10s %-6s %10s %12s  %s\n' "$name" spark "$seconds" "$((kib / 1024))" \
    "$(grep -o '"pairs":[0-9]*,"clusters":[0-9]*,"removed":[0-9]*' "$work/summary")"
done
