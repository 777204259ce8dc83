"""The neural English-Spanish model: a small transformer (pre-layer-norm,
sinusoidal positions, one embedding table shared by the encoder's input,
the decoder's input and the output projection), written so that the
converter (nmt_converter) can rebuild every step with TensorFlow Lite
operators:

  encoder:  x = E[ids] * sqrt(d) + P[position]
            per layer: x += Attn(LN1(x), LN1(x)); x += FF(LN2(x))
            h = LN(x); per decoder layer i: cross_k_i = h Wk_i + bk_i,
            cross_v_i = h Wv_i + bv_i
  decoder:  y = E[word] * sqrt(d) + P[step]
            per layer: y += SelfAttn(LN1(y)); y += CrossAttn(LN2(y));
            y += FF(LN3(y))
            log_probs = log_softmax(LN(y) E^T)
  Attn(q, kv): heads of width d/h, scores scaled by 1/sqrt(d/h), masked by
            adding -1e9 at padded (or future) positions, output projection.
  FF(x) = relu(x W1 + b1) W2 + b2;  LN: eps 1e-5.
"""

import math

import torch
from torch import nn

NEG = -1e9


class Config:
    def __init__(self, vocab=6000, width=192, heads=4, ff=768, encoder_layers=3,
                 decoder_layers=2, dropout=0.1):
        self.vocab, self.width, self.heads, self.ff = vocab, width, heads, ff
        self.encoder_layers, self.decoder_layers, self.dropout = encoder_layers, decoder_layers, dropout

    def as_dict(self):
        return dict(vocab=self.vocab, width=self.width, heads=self.heads, ff=self.ff,
                    encoder_layers=self.encoder_layers, decoder_layers=self.decoder_layers)


def positions(count, width):
    """P[p, 2i] = sin(p / 10000^(2i/d)), P[p, 2i+1] = cos(...)."""
    p = torch.arange(count, dtype=torch.float64)[:, None]
    i = torch.arange(0, width, 2, dtype=torch.float64)[None, :]
    angle = p / torch.pow(10000.0, i / width)
    out = torch.zeros(count, width, dtype=torch.float64)
    out[:, 0::2] = torch.sin(angle)
    out[:, 1::2] = torch.cos(angle)
    return out.float()


class Attention(nn.Module):
    def __init__(self, c):
        super().__init__()
        self.heads = c.heads
        self.q = nn.Linear(c.width, c.width)
        self.k = nn.Linear(c.width, c.width)
        self.v = nn.Linear(c.width, c.width)
        self.o = nn.Linear(c.width, c.width)
        self.drop = nn.Dropout(c.dropout)

    def split(self, x):
        b, n, w = x.shape
        return x.view(b, n, self.heads, w // self.heads).transpose(1, 2)

    def attend(self, q, k, v, mask):
        """q {B,Q,W}; k, v {B,K,W} (already projected); mask {B,1|Q,K}
        additive."""
        b, n, w = q.shape
        q, k, v = self.split(q), self.split(k), self.split(v)
        scores = q @ k.transpose(-1, -2) / math.sqrt(w // self.heads) + mask[:, None]
        out = self.drop(torch.softmax(scores, -1)) @ v
        return self.o(out.transpose(1, 2).reshape(b, n, w))

    def forward(self, x, kv, mask):
        return self.attend(self.q(x), self.k(kv), self.v(kv), mask)


class FeedForward(nn.Module):
    def __init__(self, c):
        super().__init__()
        self.w1 = nn.Linear(c.width, c.ff)
        self.w2 = nn.Linear(c.ff, c.width)
        self.drop = nn.Dropout(c.dropout)

    def forward(self, x):
        return self.w2(self.drop(torch.relu(self.w1(x))))


class EncoderLayer(nn.Module):
    def __init__(self, c):
        super().__init__()
        self.ln1, self.attn = nn.LayerNorm(c.width), Attention(c)
        self.ln2, self.ff = nn.LayerNorm(c.width), FeedForward(c)
        self.drop = nn.Dropout(c.dropout)

    def forward(self, x, mask):
        h = self.ln1(x)
        x = x + self.drop(self.attn(h, h, mask))
        return x + self.drop(self.ff(self.ln2(x)))


class DecoderLayer(nn.Module):
    def __init__(self, c):
        super().__init__()
        self.ln1, self.self_attn = nn.LayerNorm(c.width), Attention(c)
        self.ln2, self.cross = nn.LayerNorm(c.width), Attention(c)
        self.ln3, self.ff = nn.LayerNorm(c.width), FeedForward(c)
        self.drop = nn.Dropout(c.dropout)

    def forward(self, y, self_mask, memory, cross_mask):
        h = self.ln1(y)
        y = y + self.drop(self.self_attn(h, h, self_mask))
        y = y + self.drop(self.cross(self.ln2(y), memory, cross_mask))
        return y + self.drop(self.ff(self.ln3(y)))


class Transformer(nn.Module):
    MAX_POSITIONS = 512

    def __init__(self, c):
        super().__init__()
        self.config = c
        self.embedding = nn.Parameter(torch.randn(c.vocab, c.width) * c.width ** -0.5)
        self.register_buffer("pos", positions(self.MAX_POSITIONS, c.width), persistent=False)
        self.encoder = nn.ModuleList([EncoderLayer(c) for _ in range(c.encoder_layers)])
        self.encoder_ln = nn.LayerNorm(c.width)
        self.decoder = nn.ModuleList([DecoderLayer(c) for _ in range(c.decoder_layers)])
        self.decoder_ln = nn.LayerNorm(c.width)
        self.drop = nn.Dropout(c.dropout)

    def embed(self, ids, start):
        x = self.embedding[ids] * math.sqrt(self.config.width)
        return self.drop(x + self.pos[start:start + ids.shape[1]][None])

    def encode(self, src, src_pad):
        """src {B,L} ids, src_pad {B,L} float (1 padding). The encoder's
        final states {B,L,W} and the additive key mask {B,1,L}."""
        mask = (src_pad * NEG)[:, None, :]
        x = self.embed(src, 0)
        for layer in self.encoder:
            x = layer(x, mask)
        return self.encoder_ln(x), mask

    def decode(self, tgt_in, memory, cross_mask):
        n = tgt_in.shape[1]
        future = torch.triu(torch.full((n, n), NEG), 1)[None]
        y = self.embed(tgt_in, 0)
        for layer in self.decoder:
            y = layer(y, future, memory, cross_mask)
        return self.decoder_ln(y) @ self.embedding.t()

    def forward(self, src, src_pad, tgt_in):
        memory, mask = self.encode(src, src_pad)
        return self.decode(tgt_in, memory, mask)

    @torch.no_grad()
    def greedy(self, src, start_id, eos_id, max_len):
        """Greedy decoding of one source (list of ids) step by step, with
        the caches the converted model keeps: the ids up to and without
        the end."""
        src_t = torch.tensor([src])
        memory, mask = self.encode(src_t, torch.zeros(1, len(src)))
        cross = [(l.cross.k(memory), l.cross.v(memory)) for l in self.decoder]
        keys = [[] for _ in self.decoder]
        values = [[] for _ in self.decoder]
        word, out = start_id, []
        for step in range(max_len):
            y = self.embedding[word][None, None] * math.sqrt(self.config.width) + self.pos[step][None, None]
            for j, layer in enumerate(self.decoder):
                h = layer.ln1(y)
                keys[j].append(layer.self_attn.k(h))
                values[j].append(layer.self_attn.v(h))
                k, v = torch.cat(keys[j], 1), torch.cat(values[j], 1)
                y = y + layer.self_attn.attend(layer.self_attn.q(h), k, v, torch.zeros(1, 1, k.shape[1]))
                h = layer.ln2(y)
                y = y + layer.cross.attend(layer.cross.q(h), cross[j][0], cross[j][1], mask)
                y = y + layer.ff(layer.ln3(y))
            logits = self.decoder_ln(y)[0, 0] @ self.embedding.t()
            word = int(torch.argmax(logits))
            if word == eos_id:
                break
            out.append(word)
        return out
