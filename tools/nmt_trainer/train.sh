#!/usr/bin/env bash
# Makes the neural English-Spanish model's data and vocabulary and trains it.
#
#   tools/nmt_trainer/train.sh WORK_DIR [nmt_train.py options]
#
# WORK_DIR receives the training data and vocabulary (data/) and the
# checkpoint (checkpoint/last.pt); a step already done there is kept.
# Training runs on the optimized BLAS that setup.sh installs, with $THREADS
# threads (3 by default). Export the result with nmt_export.py.
set -euo pipefail
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=${1:?usage: train.sh WORK_DIR [options]}
shift
"$HERE/setup.sh"
mkdir -p "$work"
[ -f "$work/data/spm.model" ] || /usr/bin/python3 "$HERE/nmt_data.py" "$work/data"
export LD_LIBRARY_PATH=/usr/lib/x86_64-linux-gnu/openblas-pthread${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
threads=${THREADS:-3}
export OPENBLAS_NUM_THREADS=$threads OMP_NUM_THREADS=$threads
exec /usr/bin/python3 "$HERE/nmt_train.py" --data "$work/data" --out "$work/checkpoint" \
  --threads "$threads" "$@"
