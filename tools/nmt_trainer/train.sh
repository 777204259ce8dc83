#!/usr/bin/env bash
# Makes the neural English-Spanish model's data and vocabulary and trains it.
#
#   tools/nmt_trainer/train.sh WORK_DIR [nmt_train.py options]
#
# WORK_DIR receives the training data and vocabulary (data/) and the
# checkpoint (checkpoint/last.pt); a step already done there is kept.
# $NMT_CACHE_DIR (default WORK_DIR/cache) keeps the fetched packages of
# catalogs.packages; $NMT_SETS_DIR (default build/en_es_sets, as
# benchmarks/en_es_sets.py builds it) holds the varied and short-line sets,
# whose texts the training data leaves out. $NMT_FROM, an exported model
# folder (as nmt_export.py writes it), starts a new run from that model's
# weights and vocabulary instead of from random weights.
# Training runs on the optimized BLAS that setup.sh installs, with $THREADS
# threads (3 by default). Export the result with nmt_export.py.
set -euo pipefail
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=${1:?usage: train.sh WORK_DIR [options]}
shift
"$HERE/setup.sh"
mkdir -p "$work"
[ -f "$work/data/spm.model" ] || /usr/bin/python3 "$HERE/nmt_data.py" "$work/data" \
  "${NMT_CACHE_DIR:-$work/cache}" "${NMT_SETS_DIR:-$HERE/../../build/en_es_sets}" \
  ${NMT_FROM:+"$NMT_FROM/spm.model"}
if [ -n "${NMT_FROM:-}" ] && [ ! -f "$work/checkpoint/last.pt" ]; then
  /usr/bin/python3 "$HERE/nmt_warmstart.py" "$NMT_FROM" "$work/checkpoint/last.pt"
fi
export LD_LIBRARY_PATH=/usr/lib/x86_64-linux-gnu/openblas-pthread${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
threads=${THREADS:-3}
export OPENBLAS_NUM_THREADS=$threads OMP_NUM_THREADS=$threads
# Threads that sleep while they wait: on a machine shared with other work,
# spinning ones wait on each other at every operation (four times slower).
export OMP_WAIT_POLICY=PASSIVE
exec /usr/bin/python3 "$HERE/nmt_train.py" --data "$work/data" --out "$work/checkpoint" \
  --threads "$threads" "$@"
