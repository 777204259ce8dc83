#!/usr/bin/env python3
"""Writes a trained checkpoint of the neural English-Spanish model as the
files the converter (tools/nmt_converter) reads, and records the model's
greedy translations of a few sentences for the converter's test.

    nmt_export.py CHECKPOINT DATA_DIR OUTPUT_DIR

OUTPUT_DIR receives:
  config.txt   "name value" lines: the model's sizes and special ids
  weights.txt  one line per array, "name type dims offset": type int8 or
               float32, dims joined by ",", offset in bytes into
               weights.bin; every int8 matrix "X" (rows = output features)
               comes with the float32 array "X.scale" of its rows' scales
               (value = int8 * scale)
  weights.bin  the arrays, little-endian, each starting at a multiple of 4
  spm.model    the SentencePiece vocabulary (copied from DATA_DIR)
  greedy.txt   "target language<TAB>source ids<TAB>translation ids" per
               sentence of GREEDY_SENTENCES: the greedy decoding (at most
               2 x source length + 10 steps; those that do not end within
               it are left out) of the model whose matrices are the int8
               ones written here

The names are those of nmt_model.Transformer's parameters.
"""

import os
import shutil
import sys

import sentencepiece
import torch

import nmt_model

GREEDY_SENTENCES = [
    ("es", "The file could not be opened."),
    ("es", "Show the version and exit."),
    ("es", "the big house"),
    ("en", "No se pudo abrir el archivo."),
    ("en", "Muestra esta ayuda y termina."),
    ("en", "la casa grande"),
]
EOS = 2
TAGS = {"en": 3, "es": 4}


def quantize_rows(matrix):
    """int8 values and per-row scales (symmetric: value = q * scale)."""
    m = matrix.double()
    scale = m.abs().max(dim=1).values / 127.0
    scale = torch.where(scale > 0, scale, torch.ones_like(scale))
    q = torch.clamp(torch.round(m / scale[:, None]), -127, 127).to(torch.int8)
    return q, scale.float()


def main(argv):
    if len(argv) != 4:
        sys.stderr.write(__doc__)
        return 2
    checkpoint, data_dir, out = argv[1:]
    state = torch.load(checkpoint)
    config = nmt_model.Config(**state["config"], dropout=0.0)
    model = nmt_model.Transformer(config)
    model.load_state_dict(state["model"])
    model.eval()
    os.makedirs(out, exist_ok=True)

    index, blob = [], bytearray()

    def add(name, array, kind):
        while len(blob) % 4:
            blob.append(0)
        index.append("%s %s %s %d" % (name, kind, ",".join(str(d) for d in array.shape), len(blob)))
        blob.extend(array.astype("<i1" if kind == "int8" else "<f4").tobytes())

    quantized = {}
    for name, tensor in model.state_dict().items():
        if tensor.dim() == 2:
            q, scale = quantize_rows(tensor)
            add(name, q.numpy(), "int8")
            add(name + ".scale", scale.numpy(), "float32")
            quantized[name] = q.float() * scale[:, None]
        else:
            add(name, tensor.numpy(), "float32")
    with open(os.path.join(out, "weights.txt"), "w") as f:
        f.write("".join(line + "\n" for line in index))
    with open(os.path.join(out, "weights.bin"), "wb") as f:
        f.write(bytes(blob))
    with open(os.path.join(out, "config.txt"), "w") as f:
        for k, v in config.as_dict().items():
            f.write("%s %d\n" % (k, v))
        f.write("pad_id 0\nunk_id 1\neos_id %d\nstart_en %d\nstart_es %d\n" % (
            EOS, TAGS["en"], TAGS["es"]))
    shutil.copyfile(os.path.join(data_dir, "spm.model"), os.path.join(out, "spm.model"))

    # The greedy translations of the model as the converter sees it.
    model.load_state_dict({**model.state_dict(), **quantized})
    sp = sentencepiece.SentencePieceProcessor(model_file=os.path.join(data_dir, "spm.model"))
    with open(os.path.join(out, "greedy.txt"), "w", encoding="utf-8") as f:
        f.write("# target language, source ids, greedy translation ids (see nmt_export.py)\n")
        for language, text in GREEDY_SENTENCES:
            src = sp.encode(text) + [EOS]
            ids = model.greedy(src, TAGS[language], EOS, 2 * len(src) + 10)
            print("%s -> %s" % (text, sp.decode(ids)))
            if len(ids) == 2 * len(src) + 10:
                continue  # no end within the bound
            f.write("%s\t%s\t%s\n" % (language, " ".join(map(str, src)), " ".join(map(str, ids))))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
