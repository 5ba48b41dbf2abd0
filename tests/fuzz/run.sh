#!/usr/bin/env bash
# Runs each fuzz target for a bounded time from its committed seed corpus; any finding (a crash
# or a property that failed) fails the run. New inputs go to a temporary copy of the corpus,
# so the repository is never written.
#   run.sh <build dir> <seconds per target> <target>...
set -euo pipefail
build=$1 seconds=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
status=0
for target in "$@"; do
  work=$(mktemp -d)
  cp "$here/corpus/$target/"* "$work/"
  log="$build/$target.log"
  if "$build/tests/fuzz/$target" -max_total_time="$seconds" -print_final_stats=1 -timeout=10 -rss_limit_mb=1024 \
       -max_len=65536 -artifact_prefix="$build/$target-" "$work" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "$target: $runs executions in ${seconds}s, no finding"
  else
    echo "$target: FINDING (log: $log, input: $build/$target-*)" >&2
    tail -40 "$log" >&2
    status=1
  fi
  rm -rf "$work"
done
exit $status
