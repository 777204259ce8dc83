#!/usr/bin/env python3
"""Extracts the text of the input engine's data sets from Debian packages.

    input_engine_data.py OUTPUT_DIR

Reads, and checks against the SHA-256 sums pinned below (the same rule as
tools/demo_package/demo_data.py: a file that differs stops the build and is
named):
  - the hunspell word lists of English (hunspell-en-us) and Spanish
    (hunspell-es): the stems, without their affix flags, and the word forms
    their affix rules make of them;
  - the Unihan readings (unicode-data): per character its customary Mandarin
    reading (kMandarin), its readings with their frequencies in a corpus
    (kHanyuPinlu) and the other readings the dictionaries list
    (kHanyuPinyin, kXHC1983, kTGHZ2013; 厦 has xià only in the last two);
  - the word list of a Chinese word segmenter (python3-jieba): words with
    their corpus frequencies and parts of speech.

Writes into OUTPUT_DIR:
  en_words.txt, es_words.txt  one word a line, in the list's order
  en_forms.txt, es_forms.txt  the word forms of the list (its stems with the
                              suffixes and prefixes their flags allow, as
                              tools/demo_package/inflection.py reads them),
                              one a line, sorted: words of the typing
                              lexicon, and what tells a word of the n-gram
                              models from a misspelling in them
  zh_chars.tsv                "char\tdefault\treading:count,..." (readings
                              in pinyin with tone marks; count 0 for a
                              reading listed without a frequency)
  zh_words.tsv                "word\tcount\tsyllables" for the most frequent
                              words of Han characters that all have a
                              reading, and the listed polyphone words, most
                              frequent first; the syllables separated by
                              spaces, as word_syllables reads the word with
                              its part of speech in the list: a listed
                              polyphone word's reading where the word holds
                              one, else each character's reading by the
                              rules of reading_in_word
  zh_polyphones.tsv           "word\tsyllables": the listed polyphone words
                              (POLYPHONE_WORDS and CHARACTER_READINGS)
  digest.txt                  the SHA-256 of the inputs

The English and Spanish n-gram models of the decoders come from the demo
package's data (lm_en.arpa and lm_es.arpa, made by
tools/demo_package/demo_data.py), those of next-word prediction from
present-day text (typing_text.py beside this file); the C++ builder reads
both directly.
"""

import bz2
import collections
import hashlib
import os
import sys
import unicodedata

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "demo_package"))
import inflection  # noqa: E402

PINNED = [
    ("hunspell-en-us", "/usr/share/hunspell/en_US.dic",
     "829a043cf078d1e80e886289a13823454977f442a239a859d2133ea61944aa60"),
    ("hunspell-es", "/usr/share/hunspell/es_ES.dic",
     "7a32942f6936329ea0bc311a6288d193a29cb05b3dd79a2e6115a335f7197f5e"),
    ("unicode-data", "/usr/share/unicode/Unihan_Readings.txt.bz2",
     "216d9e19e44195522b84a05bf7308e385356615121258869faf919e96824ddd5"),
    ("python3-jieba", "/usr/lib/python3/dist-packages/jieba/dict.txt",
     "7197c3211ddd98962b036cdf40324d1ea2bfaa12bd028e68faa70111a88e12a8"),
    ("hunspell-en-us", "/usr/share/hunspell/en_US.aff",
     "70fe5778717d097ce2f3326baaa5c1e4d2206d81a5a81d3ea8e11c4770806dd5"),
    ("hunspell-es", "/usr/share/hunspell/es_ES.aff",
     "459fcfa76382eb2333a3c2833053b3c37bb92345add3f8ad61e94e4413402c40"),
]

MAX_WORDS = 60000  # most frequent Chinese words kept

# Words that decide the reading of a polyphone character against its
# customary reading (or between two common ones). No Debian package outside
# other input methods' and romanizers' own data gives Chinese words with
# their readings, so these lists are the project's own.
POLYPHONE_WORDS = [
    ("重庆", "chóng qìng"), ("重新", "chóng xīn"), ("重复", "chóng fù"),
    ("重要", "zhòng yào"), ("银行", "yín háng"), ("行业", "háng yè"),
    ("行长", "háng zhǎng"), ("行人", "xíng rén"), ("长大", "zhǎng dà"),
    ("长江", "cháng jiāng"), ("校长", "xiào zhǎng"), ("音乐", "yīn yuè"),
    ("快乐", "kuài lè"), ("还是", "hái shì"), ("还钱", "huán qián"),
    ("觉得", "jué de"), ("睡觉", "shuì jiào"), ("会计", "kuài jì"),
    ("调查", "diào chá"), ("空调", "kōng tiáo"), ("首都", "shǒu dū"),
    ("都市", "dū shì"), ("大厦", "dà shà"),
    ("爱好", "ài hào"), ("认为", "rèn wéi"), ("因为", "yīn wèi"),
    ("中奖", "zhòng jiǎng"), ("出差", "chū chāi"), ("差不多", "chà bù duō"),
    ("教室", "jiào shì"), ("便宜", "pián yí"), ("数学", "shù xué"),
    ("朝代", "cháo dài"), ("得到", "dé dào"), ("头发", "tóu fà"),
    ("发现", "fā xiàn"),
    # Place and person names.
    ("厦门", "xià mén"), ("蚌埠", "bèng bù"), ("六安", "lù ān"), ("六合", "lù hé"),
    ("丽水", "lí shuǐ"), ("高丽", "gāo lí"), ("番禺", "pān yú"), ("柏林", "bó lín"),
    ("柏拉图", "bó lā tú"), ("秘鲁", "bì lǔ"), ("乐清", "yuè qīng"),
    ("单于", "chán yú"), ("尉迟", "yù chí"), ("可汗", "kè hán"), ("吐蕃", "tǔ bō"),
    ("龟兹", "qiū cí"), ("诸葛", "zhū gě"), ("曾国藩", "zēng guó fān"),
    ("仿佛", "fǎng fú"), ("什么", "shén me"),
]

# The reading of a character inside the words listed with it, where the
# rules of word_syllables give another: "character reading word word ...".
# A word listed under two of its characters takes both readings.
CHARACTER_READINGS = """
长 zhǎng 长大 长子 长老 长官 长辈 长者 长孙 长兄 长女 长房 长进 长相 增长 成长 生长 助长 滋长 消长 年长
长 cháng 全长 身长 特长 专长 波长 体长 总长 见长 擅长 长长
似 shì 似的 似地
著 zhuó 执著
薄 báo 薄薄 薄片 薄饼 厚薄 薄被
薄 bò 薄荷
率 shuài 表率
佛 fú 仿佛
茄 jiā 雪茄 茄克
拓 tà 拓片 拓本
藉 jí 狼藉
调 tiáo 协调 调节 调控 调解 调和 空调 失调 调剂 调制 烹调 调味 调停 调理 调养 调匀 调戏 调皮 调试 调侃 调教 调整 下调 上调 调低 调高 调价 调音 调情 调速 调频 调料 调色 调适 调笑 调羹 调唆 调处 可调 微调 风调雨顺
着 zháo 着急 着凉 着火 着迷 着慌 着魔 睡着 用不着 犯不着 摸不着 找不着 够不着
着 zhuó 着手 着重 着实 着眼 着力 着想 着陆 着装 着落 着色 着意 着笔 着墨 衣着 沉着 执着 附着 固着
参 shēn 人参 海参 丹参 党参 西洋参 红参 高丽参
参 cēn 参差
差 cī 参差
差 chāi 出差 差遣 差役 差使 钦差 差事 当差 官差 差官 开小差 鬼使神差 听差 邮差 美差 苦差 交差
差 chā 差别 差异 差距 差额 误差 偏差 温差 时差 落差 反差 顺差 逆差 差价 方差 差分 视差 差值 级差 千差万别 差错 差池 阴差阳错
弹 tán 弹性 弹劾 反弹 弹簧 弹射 弹琴 弹奏 弹指 弹词 弹压 弹唱 弹力 弹跳 弹起 弹拨 评弹 乱弹 对牛弹琴
弹 tan 动弹
恶 wù 厌恶 可恶 憎恶 好恶 深恶痛绝 嫌恶
恶 ě 恶心
模 mú 模样 模具 模子 模板 一模一样 大模大样 怪模怪样 像模像样
盛 chéng 盛饭 盛水 盛汤
称 chèn 对称 相称 匀称 称职 称心
降 xiáng 投降 劝降 招降 归降 受降 诱降 降服 降顺 诈降 降伏 降龙
圈 juàn 猪圈 羊圈 牛圈 马圈 圈养
埋 mán 埋怨
塞 sè 堵塞 阻塞 闭塞 栓塞 淤塞 充塞 语塞 梗塞 壅塞 茅塞顿开 搪塞 鼻塞 塞责
塞 sài 要塞 边塞 塞外 出塞 塞北 塞上 塞翁失马
壳 qiào 地壳 甲壳 躯壳 介壳 金蝉脱壳
宿 xiù 星宿 二十八宿
乐 yuè 乐器 乐队 乐曲 乐团 乐章 乐府 乐舞 声乐 器乐 礼乐 鼓乐 乐声 交响乐 管弦乐 奏乐 乐师 乐工 乐音 民乐 弦乐 摇滚乐 乐理 乐谱 乐坛 乐手 配乐 爵士乐 军乐 古乐 雅乐 乐律 乐感
咽 yān 咽喉 咽部 鼻咽癌 咽炎 咽头
咽 yè 哽咽 呜咽 抽咽
咳 ké 咳嗽 止咳 干咳 咳痰
辟 bì 复辟 辟邪
臂 bei 胳臂
折 zhē 折腾
儿 r 这儿 那儿 哪儿 一会儿 一点儿 有点儿 玩儿 一块儿 差点儿 这会儿 那会儿 待会儿 今儿 明儿 昨儿 劲儿 味儿 压根儿 玩意儿 好玩儿 一下儿 一边儿
的 dí 的确
的 dì 目的 标的
了 liǎo 了解 了不起 了结 了却 了然 不了 不得了 了得 未了 了断 明了
还 huán 归还 偿还 还原 还债 退还 送还 交还 还击 还手 还价 生还 返还 奉还 还俗 还礼 还贷 还款 还清 还给
会 kuài 会计师 财会 会稽
传 zhuàn 传记 自传 列传 水浒传 经传 外传 正传 传略 评传 左传 别传 小传
角 jué 角色 主角 配角 角逐 丑角 名角 旦角 女角 角斗 角力
大 dài 大夫
夫 fu 大夫
都 dū 京都 古都 成都 都城 国都 建都 定都 迁都 故都 都督 大都市
重 chóng 重叠 重阳 重建 重组 重修 重返 重现 重演 重申 重围 重逢 重播 重合 重写 重来 重温 重审 重名 重婚 重孙 重印 重唱 重奏 重振 重启 重置 重装 重提 双重 多重 重重 重檐 九重 重蹈覆辙 重整旗鼓 重见天日 重操旧业 老调重弹
行 háng 各行各业 内行 外行 行家 行当 行情 行列 行距 排行 车行 商行 总行 分行 支行 本行 投行 行会 洋行 琴行 行规 行话 行伍
省 xǐng 反省 省悟 自省 内省 省亲 不省人事 发人深省
露 lòu 露面 露脸 露馅 露一手 露底
没 mò 沉没 埋没 淹没 没收 出没 隐没 覆没 吞没 湮没 泯没 没落 全军覆没
屏 bǐng 屏住 屏息 屏气 屏弃 屏除
曝 bào 曝光
奇 jī 奇数 奇偶
说 shuì 游说
仔 zǎi 牛仔 打工仔 猪仔 公仔 牛仔裤
给 jǐ 供给 给予 补给 自给自足 给养 配给
藏 zàng 西藏 藏族 宝藏 藏青 藏语 藏文 藏区 藏獒 青藏 藏经 道藏 大藏经 三藏 藏医 藏药 藏羚羊 藏红花
朝 zhāo 朝气 朝夕 朝三暮四 朝气蓬勃 今朝 朝霞 朝晖 朝不保夕 朝令夕改 朝思暮想 朝发夕至
畜 xù 畜牧 畜牧业 畜产品 畜养
泊 bó 停泊 漂泊 淡泊 泊位 飘泊
卡 qiǎ 关卡 卡子 发卡 卡壳
粘 nián 粘土 粘液 粘稠 粘性 粘膜
校 jiào 校对 校正 校订 校勘 校验 校准 审校
和 huo 暖和 搀和 掺和
吓 hè 恐吓 恫吓
绿 lù 绿林 鸭绿江
识 zhì 标识
蹊 xī 蹊径
咖 gā 咖喱
贾 gǔ 商贾
什 shí 什锦 什物 喀什
"""

# The reading of these characters inside a word unless a rule or a list
# above says otherwise (alone, a character has all its readings).
IN_WORD_READINGS = {"似": "sì", "著": "zhù", "薄": "bó", "佛": "fó", "茄": "qié", "拓": "tuò",
                    "藉": "jiè"}

# The word list's tags of names of places, people and organisations.
NAME_TAGS = ("ns", "nr", "nrt", "nrfg", "nt", "nz")


def fail(message):
    sys.stderr.write("input_engine_data: " + message + "\n")
    sys.exit(1)


def sha256_file(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 20), b""):
            h.update(chunk)
    return h.hexdigest()


def pinned_paths():
    return [path for _, path, _ in PINNED]


def check_inputs():
    lines = []
    for package, path, expected in PINNED:
        if not os.path.exists(path):
            fail("%s is missing: install the Debian package %s" % (path, package))
        actual = sha256_file(path)
        if actual != expected:
            fail("%s (package %s) has SHA-256 %s, not the pinned %s: the input engine's "
                 "data sets are made from the pinned files" % (path, package, actual, expected))
        lines.append("%s  %s\n" % (actual, path))
    return "".join(lines)


def hunspell_stems(path):
    """The stems of a hunspell .dic file (its first line is the count)."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()[1:]
    words = []
    for line in lines:
        word = line.split("/", 1)[0].split("\t", 1)[0].strip()
        if word and all(c.isalpha() or c in "'-" for c in word):
            words.append(word)
    return words


def hunspell_forms(aff_path, dic_path):
    """The word forms of a hunspell dictionary made of letters (and inner
    apostrophes or hyphens), sorted."""
    forms = set()
    for stem_forms in inflection.read_hunspell(aff_path, dic_path).values():
        forms.update(w for w in stem_forms
                     if w and w[0].isalpha() and all(c.isalpha() or c in "'-" for c in w))
    return sorted(forms)


def unihan_readings(path):
    """code point -> (customary reading, OrderedDict reading -> count)."""
    fields = collections.defaultdict(dict)
    with bz2.open(path, "rt", encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            code, field, value = line.rstrip("\n").split("\t", 2)
            if field in ("kMandarin", "kHanyuPinlu", "kHanyuPinyin", "kXHC1983", "kTGHZ2013"):
                fields[int(code[2:], 16)][field] = value
    readings = {}
    for cp, f in fields.items():
        counts = collections.OrderedDict()
        for item in f.get("kHanyuPinlu", "").split():
            reading, count = item.rstrip(")").split("(")
            counts[reading] = counts.get(reading, 0) + int(count)
        mandarin = f.get("kMandarin", "").split()
        for reading in mandarin:
            counts.setdefault(reading, 0)
        for field in ("kHanyuPinyin", "kXHC1983", "kTGHZ2013"):
            for item in f.get(field, "").split():
                for reading in item.split(":", 1)[1].split(","):
                    counts.setdefault(reading, 0)
        if not counts:
            continue
        default = mandarin[0] if mandarin else max(counts, key=lambda r: counts[r])
        readings[cp] = (default, counts)
    return readings


TONE_MARKS = "\u0300\u0301\u0304\u030c"


def has_tone(reading):
    return any(c in TONE_MARKS for c in unicodedata.normalize("NFD", reading))


def base_syllable(reading):
    return "".join(c for c in unicodedata.normalize("NFD", reading) if c not in TONE_MARKS)


def reading_in_word(word, tag, i, readings):
    """The reading of word[i] by rule: the customary one, or the one
    IN_WORD_READINGS gives inside a word, with these exceptions (tag is the
    word list's part of speech of the word):
      - 长 ending a noun is zhǎng (市长), elsewhere cháng (长期, 延长);
      - 率 starting a word or ending one that is no noun is shuài (率领,
        坦率), elsewhere lǜ (效率);
      - 塞 in a name is sài (塞尔维亚);
      - a neutral-tone reading (le, de, zhe: a particle's) gives way to the
        character's most frequent toned one in the corpus (了解 liǎo jiě,
        地方 dì fāng) inside the word, and at its end in a noun (土地,
        目的) when that is another syllable, not only another tone (孩子
        keeps zi); 地 also in other words (当地, 各地), but not in adverbs
        (猛地) and after a doubled character (慢慢地)."""
    char = word[i]
    default, counts = readings[ord(char)]
    if len(word) == 1:
        return default
    last = i + 1 == len(word)
    noun = tag.startswith("n")
    if char == "长":
        return "zhǎng" if last and noun else "cháng"
    if char == "率":
        return "shuài" if i == 0 or (last and not noun) else "lǜ"
    if char == "塞" and tag in NAME_TAGS:
        return "sài"
    default = IN_WORD_READINGS.get(char, default)
    if has_tone(default):
        return default
    toned = [r for r in counts if has_tone(r) and counts[r] > 0]
    if not toned:
        return default
    reading = max(toned, key=lambda r: counts[r])
    if not last:
        return reading
    doubled = i >= 2 and word[i - 1] == word[i - 2]
    if base_syllable(reading) == base_syllable(default) or doubled:
        return default
    if noun or (char == "地" and tag != "d"):
        return reading
    return default


def word_syllables(word, readings, polyphones=None, tag=""):
    """The reading of the word: a polyphone word it holds keeps its reading
    there (音乐会 reads 音乐 as yīn yuè; the longest one from the left);
    every other character has the reading reading_in_word gives."""
    polyphones = polyphones or {}
    known = [None] * len(word)
    i = 0
    while i < len(word):
        for j in range(len(word), i + 1, -1):
            if word[i:j] in polyphones:
                known[i:j] = polyphones[word[i:j]].split()
                i = j
                break
        else:
            i += 1
    return " ".join(known[i] if known[i] is not None else reading_in_word(word, tag, i, readings)
                    for i in range(len(word)))


def polyphone_words(readings):
    """Every listed word with its reading: POLYPHONE_WORDS as written, and
    the words of CHARACTER_READINGS read by rule (and the other listed words
    they hold) but for their listed characters. Stops on a reading that
    Unihan does not give the character."""
    words = dict(POLYPHONE_WORDS)
    listed = collections.OrderedDict()
    for line in CHARACTER_READINGS.strip().splitlines():
        char, reading, *listed_words = line.split()
        for word in listed_words:
            if char not in word:
                fail("%s is listed under %s, which it does not hold" % (word, char))
            listed.setdefault(word, {})[char] = reading
    for word, chars in listed.items():
        if any(ord(c) not in readings for c in word):
            fail("%s has a character without a reading in Unihan" % word)
        syllables = word_syllables(word, readings, words).split()
        for i, c in enumerate(word):
            if c in chars:
                syllables[i] = chars[c]
        words[word] = " ".join(syllables)
    for word, syllables in words.items():
        for char, syllable in zip(word, syllables.split()):
            if ord(char) not in readings or syllable not in readings[ord(char)][1]:
                fail("%s is not a reading of %s in Unihan" % (syllable, char))
    return words


def main():
    if len(sys.argv) != 2:
        fail("usage: input_engine_data.py OUTPUT_DIR")
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    digest = check_inputs()

    def write(name, lines):
        temp = os.path.join(out, name + ".tmp")
        with open(temp, "w", encoding="utf-8") as f:
            f.writelines(line + "\n" for line in lines)
            f.flush()
            os.fsync(f.fileno())
        os.replace(temp, os.path.join(out, name))

    write("en_words.txt", hunspell_stems(PINNED[0][1]))
    write("es_words.txt", hunspell_stems(PINNED[1][1]))
    write("en_forms.txt", hunspell_forms(PINNED[4][1], PINNED[0][1]))
    write("es_forms.txt", hunspell_forms(PINNED[5][1], PINNED[1][1]))

    readings = unihan_readings(PINNED[2][1])
    write("zh_chars.tsv", ["%s\t%s\t%s" % (chr(cp), default,
                                           ",".join("%s:%d" % rc for rc in counts.items()))
                           for cp, (default, counts) in sorted(readings.items())])

    polyphones = polyphone_words(readings)
    words = []
    with open(PINNED[3][1], encoding="utf-8") as f:
        for line in f:
            parts = line.split()
            if len(parts) < 2 or not all(ord(c) in readings for c in parts[0]):
                continue
            words.append((parts[0], int(parts[1]), parts[2] if len(parts) > 2 else ""))
    words.sort(key=lambda w: (-w[1], w[0]))
    # The most frequent words and every listed word, with its count in the
    # list (1 when it has none).
    kept_words = words[:MAX_WORDS]
    kept_texts = set(w[0] for w in kept_words)
    counts = dict((w[0], w) for w in words)
    for word in polyphones:
        if word not in kept_texts:
            kept_words.append(counts.get(word, (word, 1, "")))
    kept_words.sort(key=lambda w: (-w[1], w[0]))
    kept = []
    for word, count, tag in kept_words:
        syllables = word_syllables(word, readings, polyphones, tag)
        kept.append("%s\t%d\t%s" % (word, count, syllables))
    write("zh_words.tsv", kept)
    write("zh_polyphones.tsv", ["%s\t%s" % wp for wp in polyphones.items()])
    write("digest.txt", [digest.rstrip("\n")])


if __name__ == "__main__":
    main()
