"""Trains the word-reordering model of one translation direction: which
neighbouring words trade places before a sentence is translated, so that
the phrase-based search, which keeps the order of the words it gets, writes
them in the target language's order (English "the red car", Spanish "el
coche rojo").

The model reads one word class per word: the nouns, adjectives and past
participles of the bilingual dictionary (a word that is both noun and
adjective, or also a verb form, has a class of its own), and adjectives
that aligned sentence pairs show keeping their place before a noun. It runs the engine's "sort"
transition system: a stack, an input buffer and the actions shift, swap
and append (see nlp/brell/components/reordering/sort/mobile); it swaps the
stack's top two words when their classes, left before right, form a
swapping pair and the top one came later in the sentence, else shifts the
next input word, else appends. The swapping pairs are pairs of a modifier
(adjective, participle) and a noun class whose words the aligned sentence
pairs put the other way round more often than not (a pair seen too rarely
to tell follows all the pairs together).

    model = train(word_classes, sentence_pairs, modifiers_first=True)
    model.order(["the", "red", "car"])  ->  [0, 2, 1]
    write_model(path, model)

The model file (read by tools/demo_package's builder, which writes the
engine's model image from it) holds tab-separated lines:
  classes <TAB> N            the number of word classes
  swap <TAB> LEFT <TAB> RIGHT  a swapping pair of classes (LEFT first in
                             the sentence)
  word <TAB> WORD <TAB> CLASS  a word's class (words not listed have none)

Every step is deterministic.
"""

import collections

(NOUN, ADJECTIVE, NOUN_OR_ADJECTIVE, PARTICIPLE, NOUN_OR_VERB, ADJECTIVE_OR_VERB,
 PARTICIPLE_OR_VERB, ADJECTIVE_BEFORE) = range(8)
NUM_CLASSES = 8
# Evidence needed: pairs of a class pair, and places of one adjective
# before a noun, before the data decides.
MIN_PAIRS = 20
MIN_ADJECTIVE_PLACES = 8


def dictionary_classes(parts_of_speech):
    """{word: class} from {word: set of parts of speech} ("n", "adj", "pp",
    "v" for the other verb forms): a word that is also a verb form has a
    class of its own; words of none of these, and verb forms alone, have
    none."""
    classes = {}
    for word, parts in parts_of_speech.items():
        noun, adjective, participle = "n" in parts, "adj" in parts, "pp" in parts
        if "v" in parts:
            found = ADJECTIVE_OR_VERB if adjective else NOUN_OR_VERB if noun else \
                PARTICIPLE_OR_VERB if participle else None
        else:
            found = NOUN_OR_ADJECTIVE if noun and adjective else NOUN if noun else \
                ADJECTIVE if adjective else PARTICIPLE if participle else None
        if found is not None:
            classes[word] = found
    return classes


class Model:
    def __init__(self, classes, swaps):
        self.classes = classes  # {word: class}
        self.swaps = swaps      # {(left class, right class)}

    def swaps_pair(self, left, right):
        return (self.classes.get(left), self.classes.get(right)) in self.swaps

    def order(self, words):
        """The new order of `words`: for every output position the index of
        the word placed there, as the engine's reorderer computes it."""
        stack, pending = [], list(range(len(words)))
        following = {}  # chains: the word after each chain member
        tail = {}
        for i in range(len(words)):
            tail[i] = i
        while pending or len(stack) > 1:
            if len(stack) >= 2 and stack[-1] > stack[-2] and \
                    self.swaps_pair(words[stack[-2]], words[stack[-1]]):
                top = stack.pop()
                pending.insert(0, stack.pop())
                stack.append(top)
            elif pending:
                stack.append(pending.pop(0))
            else:
                top = stack.pop()
                below = stack[-1]
                following[tail[below]] = top
                tail[below] = tail[top]
        out = []
        word = stack[0] if stack else None
        while word is not None:
            out.append(word)
            word = following.get(word)
        return out


def inverted(links, i, k):
    """Whether source words i and k (i before k) have targets, all of k's
    before all of i's."""
    ti = [j for a, j in links if a == i]
    tk = [j for a, j in links if a == k]
    if not ti or not tk:
        return None
    return max(tk) < min(ti)


# The classes that may name a thing and those that may describe one.
NOUNS = {NOUN, NOUN_OR_ADJECTIVE, NOUN_OR_VERB}
MODIFIERS = {ADJECTIVE, NOUN_OR_ADJECTIVE, PARTICIPLE, ADJECTIVE_OR_VERB, PARTICIPLE_OR_VERB,
             ADJECTIVE_BEFORE}


def train(classes, pairs, modifiers_first):
    """The model of `classes` ({word: class}) learnt from `pairs`: (source
    words, their links to the target (source index, target index)). An
    adjective seen mostly keeping its place before a noun becomes
    ADJECTIVE_BEFORE; then a pair of a modifier and a noun class, in the
    source language's order (`modifiers_first` or not), swaps when its
    neighbours are inverted in most of their sentences."""
    places = collections.Counter()
    kept = collections.Counter()
    for words, links in pairs:
        for i in range(len(words) - 1):
            if classes.get(words[i]) == ADJECTIVE and classes.get(words[i + 1]) == NOUN:
                way = inverted(links, i, i + 1)
                if way is not None:
                    places[words[i]] += 1
                    kept[words[i]] += not way
    classes = dict(classes)
    for word, count in places.items():
        if count >= MIN_ADJECTIVE_PLACES and 2 * kept[word] > count:
            classes[word] = ADJECTIVE_BEFORE
    seen = collections.Counter()
    swapped = collections.Counter()
    first, second = (MODIFIERS, NOUNS) if modifiers_first else (NOUNS, MODIFIERS)
    for words, links in pairs:
        for i in range(len(words) - 1):
            pair = (classes.get(words[i]), classes.get(words[i + 1]))
            if pair[0] not in first or pair[1] not in second:
                continue
            way = inverted(links, i, i + 1)
            if way is not None:
                seen[pair] += 1
                swapped[pair] += way
    # A pair with too few sentences of its own follows all the pairs
    # together: in one language pair nouns and their modifiers mostly trade
    # places or mostly keep them.
    pooled = 2 * sum(swapped.values()) > sum(seen.values())
    swaps = {(left, right) for left in sorted(first) for right in sorted(second)
             if (2 * swapped[(left, right)] > seen[(left, right)]
                 if seen[(left, right)] >= MIN_PAIRS else pooled)}
    return Model(classes, swaps)


def reorder_pair(model, words, links):
    """`words` in the model's order and `links` renumbered to match."""
    order = model.order(words)
    place = {old: new for new, old in enumerate(order)}
    return [words[k] for k in order], {(place[i], j) for i, j in links}


def write_model(path, model):
    with open(path, "w", encoding="utf-8") as f:
        f.write("classes\t%d\n" % NUM_CLASSES)
        for left, right in sorted(model.swaps):
            f.write("swap\t%d\t%d\n" % (left, right))
        for word in sorted(model.classes):
            f.write("word\t%s\t%d\n" % (word, model.classes[word]))
