#!/usr/bin/env python3
"""Starts a training run from an exported model: writes a checkpoint at step
0 whose weights are the model's (int8 matrices times their row scales), so
that nmt_train.py goes on from it with a fresh optimizer and schedule.

    nmt_warmstart.py MODEL_DIR CHECKPOINT

MODEL_DIR is what nmt_export.py writes (config.txt, weights.txt,
weights.bin); the run must use that model's vocabulary (its spm.model).
A weights file that does not match the model's names and shapes, or whose
arrays lie outside weights.bin, is an error naming the array.
"""

import os
import random
import sys

import numpy
import torch

import nmt_model

SIZES = ("vocab", "width", "heads", "ff", "encoder_layers", "decoder_layers")


def fail(message):
    sys.stderr.write("nmt_warmstart.py: %s\n" % message)
    sys.exit(1)


def read_model(model_dir):
    """(config, {name: tensor}) of an exported model."""
    with open(os.path.join(model_dir, "config.txt"), encoding="utf-8") as f:
        values = dict(line.split() for line in f if line.strip())
    config = nmt_model.Config(**{k: int(values[k]) for k in SIZES})
    with open(os.path.join(model_dir, "weights.bin"), "rb") as f:
        blob = f.read()
    arrays = {}
    with open(os.path.join(model_dir, "weights.txt"), encoding="utf-8") as f:
        for line in f:
            name, kind, dims, offset = line.split()
            shape = tuple(int(d) for d in dims.split(","))
            dtype = {"int8": "<i1", "float32": "<f4"}.get(kind)
            count = int(numpy.prod(shape))
            end = int(offset) + count * (1 if kind == "int8" else 4)
            if dtype is None or end > len(blob):
                fail("%s: array outside weights.bin or of unknown type" % name)
            arrays[name] = numpy.frombuffer(blob, dtype, count, int(offset)).reshape(shape)
    weights = {}
    for name, array in arrays.items():
        if name.endswith(".scale"):
            continue
        value = torch.tensor(array.astype("float32"))
        if array.dtype == numpy.int8:
            value = value * torch.tensor(arrays[name + ".scale"])[:, None]
        weights[name] = value
    return config, weights


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    config, weights = read_model(argv[1])
    model = nmt_model.Transformer(config)
    expected = model.state_dict()
    for name, tensor in expected.items():
        if name not in weights or weights[name].shape != tensor.shape:
            fail("%s: missing or of another shape in %s" % (name, argv[1]))
    model.load_state_dict(weights)
    optimizer = torch.optim.Adam(model.parameters())
    rng = random.Random(1)
    os.makedirs(os.path.dirname(os.path.abspath(argv[2])), exist_ok=True)
    torch.save({"model": model.state_dict(), "optimizer": optimizer.state_dict(), "step": 0,
                "epoch": 0, "rng": rng.getstate(), "torch_rng": torch.get_rng_state(),
                "config": config.as_dict(), "args": {"from": argv[1]}}, argv[2] + ".tmp")
    os.replace(argv[2] + ".tmp", argv[2])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
