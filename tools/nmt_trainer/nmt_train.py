#!/usr/bin/env python3
"""Trains the neural English-Spanish model (nmt_model.py) on the data of
nmt_data.py.

    nmt_train.py --data DATA_DIR --out CHECKPOINT_DIR [--steps N]
                 [--threads N] [--seed N] [--minutes M] [--width N]
                 [--heads N] [--ff N] [--encoder-layers N] [--decoder-layers N]

One model translates both ways: the decoder's first word, "<2es>" or
"<2en>", names the target language. Sources end with the end-of-sentence
id. Batches hold about --batch-tokens target words of pairs of similar
length. The learning rate rises over the first --warmup steps to --lr and
falls linearly to a tenth of it at --steps. A checkpoint
(CHECKPOINT_DIR/last.pt, with the optimizer) is written every
--checkpoint-minutes and at the end; a run given an existing checkpoint
goes on from it (from its step, with a new pass over the data, the
learning rate following this run's --steps; the model's sizes are the
checkpoint's, whatever the options say). --minutes stops early (the
checkpoint says at which step). Progress goes to standard output.
"""

import argparse
import os
import random
import sys
import time

import sentencepiece
import torch
import torch.nn.functional as F

import nmt_model

PAD, EOS = 0, 2
TAGS = {"en": 3, "es": 4}
MAX_IDS = 96


def load(data_dir):
    sp = sentencepiece.SentencePieceProcessor(model_file=os.path.join(data_dir, "spm.model"))
    assert sp.piece_to_id("<2en>") == TAGS["en"] and sp.piece_to_id("<2es>") == TAGS["es"]
    languages, sources, targets = [], [], []
    with open(os.path.join(data_dir, "train.tsv"), encoding="utf-8") as f:
        for line in f:
            language, src, trg = line.rstrip("\n").split("\t")
            languages.append(language)
            sources.append(src)
            targets.append(trg)
    src_ids = sp.encode(sources)
    trg_ids = sp.encode(targets)
    examples = []
    for language, s, t in zip(languages, src_ids, trg_ids):
        if len(s) < MAX_IDS and len(t) < MAX_IDS:
            examples.append((s + [EOS], [TAGS[language]] + t, t + [EOS]))
    return sp, examples


def batches(examples, batch_tokens, rng):
    """Batches of examples of similar length, in random order."""
    order = sorted(range(len(examples)), key=lambda i: (len(examples[i][1]), rng.random()))
    out, current, longest = [], [], 0
    for i in order:
        n = max(len(examples[i][0]), len(examples[i][1]))
        if current and max(longest, n) * (len(current) + 1) > batch_tokens:
            out.append(current)
            current, longest = [], 0
        current.append(i)
        longest = max(longest, n)
    if current:
        out.append(current)
    rng.shuffle(out)
    return out


def pad(rows):
    n = max(len(r) for r in rows)
    return torch.tensor([r + [PAD] * (n - len(r)) for r in rows])


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--data", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--steps", type=int, default=1800)
    parser.add_argument("--warmup", type=int, default=300)
    parser.add_argument("--lr", type=float, default=1.5e-3)
    parser.add_argument("--batch-tokens", type=int, default=4000)
    parser.add_argument("--threads", type=int, default=3)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--minutes", type=float, default=0)
    parser.add_argument("--checkpoint-minutes", type=float, default=10)
    parser.add_argument("--width", type=int, default=320)
    parser.add_argument("--heads", type=int, default=5)
    parser.add_argument("--ff", type=int, default=1280)
    parser.add_argument("--encoder-layers", type=int, default=5)
    parser.add_argument("--decoder-layers", type=int, default=3)
    args = parser.parse_args(argv[1:])

    torch.set_num_threads(args.threads)
    torch.manual_seed(args.seed)
    rng = random.Random(args.seed)
    sp, examples = load(args.data)
    os.makedirs(args.out, exist_ok=True)
    path = os.path.join(args.out, "last.pt")
    state = torch.load(path) if os.path.exists(path) else None
    config = nmt_model.Config(**state["config"]) if state else nmt_model.Config(
        vocab=sp.get_piece_size(), width=args.width, heads=args.heads, ff=args.ff,
        encoder_layers=args.encoder_layers, decoder_layers=args.decoder_layers)
    model = nmt_model.Transformer(config)
    optimizer = torch.optim.Adam(model.parameters(), lr=args.lr, betas=(0.9, 0.98), eps=1e-9)
    step, epoch = 0, 0
    if state:
        model.load_state_dict(state["model"])
        optimizer.load_state_dict(state["optimizer"])
        step, epoch = state["step"], state["epoch"]
        rng.setstate(state["rng"])
        torch.set_rng_state(state["torch_rng"])
    print("%d examples, %d parameters" % (len(examples), sum(p.numel() for p in model.parameters())),
          flush=True)

    def save():
        torch.save({"model": model.state_dict(), "optimizer": optimizer.state_dict(), "step": step,
                    "epoch": epoch, "rng": rng.getstate(), "torch_rng": torch.get_rng_state(),
                    "config": config.as_dict(), "args": vars(args)}, path + ".tmp")
        os.replace(path + ".tmp", path)

    start = last_save = last_print = time.monotonic()
    loss_sum = tokens_sum = 0.0
    model.train()
    while step < args.steps:
        plan = batches(examples, args.batch_tokens, rng)
        for batch in plan:
            if step >= args.steps:
                break
            src = pad([examples[i][0] for i in batch])
            tgt_in = pad([examples[i][1] for i in batch])
            tgt_out = pad([examples[i][2] for i in batch])
            lr = args.lr * min((step + 1) / args.warmup,
                               1.0 - 0.9 * max(0, step - args.warmup) / max(1, args.steps - args.warmup))
            for group in optimizer.param_groups:
                group["lr"] = lr
            logits = model(src, (src == PAD).float(), tgt_in)
            loss = F.cross_entropy(logits.reshape(-1, config.vocab), tgt_out.reshape(-1),
                                   ignore_index=PAD, label_smoothing=0.1, reduction="sum")
            n = int((tgt_out != PAD).sum())
            optimizer.zero_grad()
            (loss / n).backward()
            torch.nn.utils.clip_grad_norm_(model.parameters(), 1.0)
            optimizer.step()
            step += 1
            loss_sum += float(loss)
            tokens_sum += n
            now = time.monotonic()
            if now - last_print > 60:
                print("step %d epoch %d lr %.2e loss %.3f  %.0f tokens/s  %.1f min" % (
                    step, epoch, lr, loss_sum / tokens_sum, tokens_sum / (now - last_print),
                    (now - start) / 60), flush=True)
                loss_sum = tokens_sum = 0.0
                last_print = now
            if now - last_save > args.checkpoint_minutes * 60:
                save()
                last_save = now
            if args.minutes and now - start > args.minutes * 60:
                save()
                print("stopped at step %d after %.1f minutes" % (step, (now - start) / 60), flush=True)
                return 0
        epoch += 1
    save()
    print("done: %d steps in %.1f minutes" % (step, (time.monotonic() - start) / 60), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
