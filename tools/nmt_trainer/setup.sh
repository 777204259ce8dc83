#!/usr/bin/env bash
# Installs what the neural model's training tools need (Debian packages):
# torch for training (with an optimized BLAS, which train.sh loads for the
# training alone) and SentencePiece's Python binding for the vocabulary
# (scripts/setup installs the packages the training data comes from).
# Idempotent: installed packages are left alone.
set -euo pipefail
packages=(python3-torch python3-sentencepiece libopenblas0-pthread)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi
