#!/bin/sh
# interrupt.sh RESULTS TEMP COMMAND...: starts the batch COMMAND, waits until
# it has placed RESULTS/well.out and two runs are in progress (their scratch
# folders in TEMP), then interrupts it as Ctrl-C does (Wine hands SIGINT to
# the program as its console's Ctrl-C) and exits with its exit status.
results=$1 temp=$2
shift 2
"$@" &
batch=$!
tries=0
until [ -f "$results/well.out" ] && [ "$(ls -d "$temp"/batch_run-* 2>/dev/null | wc -l)" -eq 2 ]; do
  tries=$((tries + 1))
  [ "$tries" -lt 300 ] || break
  sleep 0.1
done
kill -INT "$batch"
wait "$batch"
