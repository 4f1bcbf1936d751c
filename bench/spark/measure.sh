#!/usr/bin/env bash
# Measures the Spark job on a generated collection in local mode:
#   bench/spark/measure.sh [BASE_DOCUMENTS] [EXECUTOR_THREADS]
# Needs the module built (mvn -DskipTests package in spark/, after the Java
# module is installed; scripts/ci/60-spark.sh does both). Prints the job's
# summary: documents, pairs, time inside the library per executor thread and
# shuffle bytes per phase.
set -euo pipefail
cd "$(dirname "$0")/../../spark"
bases=${1:-20000}
threads=${2:-2}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mvn -B -q -Dstyle.color=never dependency:build-classpath -Dmdep.outputFile="$work/cp" >/dev/null
cp="target/classes:target/test-classes:$(cat "$work/cp")"
opens=$(sed -n '/<spark.jvm.opens>/,/<\/spark.jvm.opens>/p' pom.xml | grep -o -- '-[-A-Za-z].*' | tr '\n' ' ')

java -cp "$cp" hash.vorn.text.spark.SyntheticCollection "$work/docs" "$bases" 7
du -s --apparent-size --block-size=1 "$work/docs" | awk '{print "collection bytes: " $1}'
start=$SECONDS
# shellcheck disable=SC2086
SPARK_LOCAL_IP=127.0.0.1 java -Xmx4g $opens \
  -Dspark.master="local[$threads]" -Dspark.ui.enabled=false \
  -Dspark.driver.host=127.0.0.1 -Dspark.driver.bindAddress=127.0.0.1 \
  -Dspark.sql.shuffle.partitions=$((threads * 4)) \
  -Dlog4j2.configurationFile=src/test/resources/log4j2.properties \
  -cp "$cp" hash.vorn.text.spark.NearDuplicateJob --output "$work/out" "$work/docs"
echo "wall seconds: $((SECONDS - start))"
