#!/bin/sh
# make_linux_results.sh BIN: writes this folder's inputs anew and the results
# batch_run gives on them on Linux, with the programs and batch_run in BIN
# (a native build's bin folder), for the Windows build's test to hold
# batch_run.exe to.
set -eu
bin=$(cd "$1" && pwd)
cd "$(dirname "$0")"
rm -rf inputs linux
mkdir -p inputs/train inputs/vorta inputs/kesmo
# Train inputs of every shape: CR LF and LF line ends, a distance out of
# range, a stray letter; the same generator as the native set's test.
awk 'BEGIN {
  seed = 2026
  for (i = 0; i < 150; ++i) {
    segments = 1 + next_below(5); distance = next_below(200)
    text = (i % 4 == 3 ? distance + 100000 : distance) "\r\n" segments "\r\n"
    for (s = 0; s < segments; ++s) text = text next_below(30) " " (next_below(20) - 2) "\r\n"
    if (i % 4 == 1) gsub(/\r/, "", text)
    if (i % 4 == 2) text = substr(text, 1, int(length(text) / 2)) "x" substr(text, int(length(text) / 2) + 1)
    printf "%s", text > sprintf("inputs/train/%03d.in", i)
  }
}
function next_below(n) { seed = (seed * 1103515245 + 12345) % 4294967296; return int(seed / 256) % n }'
cp ../../../../examples/vorta/vorta.in inputs/vorta/vorta.in
printf '1 1\n' > inputs/vorta/one.in
printf '12 30\r\n' > inputs/vorta/crlf.in
printf '7 x\n' > inputs/vorta/letter.in
cp ../../../../examples/kesmo/kesmo.in inputs/kesmo/kesmo.in
head -c 500 ../../../../examples/kesmo/kesmo.in > inputs/kesmo/cut.in
: > inputs/kesmo/empty.in
few_train="inputs/train/000.in inputs/train/001.in inputs/train/002.in inputs/train/003.in"
for program in train_step train_segments vorta_ring vorta_search kesmo_flood kesmo_front; do
  case $program in
  train_step) set -- inputs/train ;;
  train_*) set -- $few_train ;;
  vorta_*) set -- inputs/vorta ;;
  kesmo_*) set -- inputs/kesmo ;;
  esac
  status=0
  "$bin/batch_run" "$program" "$@" -o "linux/$program" -q || status=$?
  [ "$status" -le 1 ] || [ "$status" -eq 3 ] || exit "$status"
done
# The journal is the batch's own, which --check never reads.
rm -f linux/*/.batch_run
