#!/usr/bin/env python3
"""The data tool's readers on small fixtures written here: the hunspell
stems and word forms, the Unihan readings and the check of the pinned inputs."""

import bz2
import contextlib
import io
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import input_engine_data  # noqa: E402


class InputEngineDataTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def write(self, name, data):
        path = os.path.join(self.dir.name, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def test_hunspell_stems_drop_flags_and_non_words(self):
        path = self.write("x.dic", "6\nhouse/ASGD\nniño/GS\nAT&T\n3rd/p\nrock'n'roll\nzymurgy\n"
                          .encode("utf-8"))
        self.assertEqual(input_engine_data.hunspell_stems(path),
                         ["house", "niño", "rock'n'roll", "zymurgy"])

    def test_hunspell_forms_expand_the_affix_flags(self):
        # A plural suffix on any stem, a feminine one after "o" with the
        # plural as its continuation, a prefix that combines with suffixes.
        aff = self.write("x.aff", "\n".join([
            "SET UTF-8", "FLAG UTF-8",
            "SFX S Y 1", "SFX S 0 s .",
            "SFX F Y 1", "SFX F o a/S o",
            "PFX R Y 1", "PFX R 0 re .",
            ""]).encode("utf-8"))
        dic = self.write("x.dic", "4\nniño/FS\ncanción\nhacer/R\nAT&T\n".encode("utf-8"))
        self.assertEqual(input_engine_data.hunspell_forms(aff, dic),
                         ["canción", "hacer", "niña", "niñas", "niño", "niños", "rehacer"])

    def test_unihan_readings(self):
        text = "\n".join([
            "# comment",
            "U+884C\tkHanyuPinlu\txíng(2943) háng(218)",
            "U+884C\tkHanyuPinyin\t20811.060:háng,xìng,xíng",
            "U+884C\tkMandarin\txíng",
            "U+4E86\tkMandarin\tle",  # no frequencies
            "U+4E00\tkDefinition\tone",  # no reading
            # A reading that only the later dictionaries list.
            "U+53A6\tkHanyuPinlu\tshà(17)",
            "U+53A6\tkMandarin\tshà",
            "U+53A6\tkTGHZ2013\t323.040:shà 397.010:xià",
            "U+53A6\tkXHC1983\t0994.020:shà 1243.030,1243.040:xià",
        ]) + "\n"
        path = self.write("Unihan_Readings.txt.bz2", bz2.compress(text.encode("utf-8")))
        readings = input_engine_data.unihan_readings(path)
        self.assertEqual(sorted(readings), [0x4E86, 0x53A6, 0x884C])
        default, counts = readings[0x884C]
        self.assertEqual(default, "xíng")
        self.assertEqual(list(counts.items()), [("xíng", 2943), ("háng", 218), ("xìng", 0)])
        self.assertEqual(readings[0x4E86][0], "le")
        self.assertEqual(list(readings[0x53A6][1].items()), [("shà", 17), ("xià", 0)])

    def test_word_syllables_keep_neutral_tones_for_the_end(self):
        readings = {
            0x5730: ("de", {"de": 7394, "dì": 4976}),  # 地
            0x65B9: ("fāng", {"fāng": 900}),  # 方
            0x4E48: ("me", {"me": 500, "mó": 0}),  # 么: no toned reading counted
            0x600E: ("zěn", {"zěn": 300}),  # 怎
            0x6837: ("yàng", {"yàng": 400}),  # 样
            0x6162: ("màn", {"màn": 100}),  # 慢
        }
        cases = [
            ("地方", "dì fāng"),  # inside the word: the toned reading
            ("慢慢地", "màn màn de"),  # at its end: the particle
            ("怎么样", "zěn me yàng"),
            ("地", "de"),
        ]
        for word, syllables in cases:
            with self.subTest(word=word):
                self.assertEqual(input_engine_data.word_syllables(word, readings), syllables)

    def test_polyphone_words_keep_their_reading_inside_longer_words(self):
        readings = {
            0x97F3: ("yīn", {"yīn": 300}),  # 音
            0x4E50: ("lè", {"lè": 283, "yuè": 54}),  # 乐
            0x4F1A: ("huì", {"huì": 900, "kuài": 10}),  # 会
            0x5FEB: ("kuài", {"kuài": 500}),  # 快
        }
        polyphones = {"音乐": "yīn yuè", "音乐会": "yīn yuè huì"}
        cases = [
            ("音乐会", "yīn yuè huì"),  # the longest word
            ("快乐", "kuài lè"),
            ("快音乐", "kuài yīn yuè"),
            ("乐音乐", "lè yīn yuè"),
        ]
        for word, syllables in cases:
            with self.subTest(word=word):
                self.assertEqual(
                    input_engine_data.word_syllables(word, readings, polyphones), syllables)

    def test_every_polyphone_word_inside_a_longer_word_gives_its_readings(self):
        readings = {
            0x540C: ("tóng", {"tóng": 900}),  # 同
            0x884C: ("xíng", {"xíng": 900, "háng": 300}),  # 行
            0x4E1A: ("yè", {"yè": 900}),  # 业
            0x7740: ("zhe", {"zhe": 900, "zháo": 200, "zhuó": 50}),  # 着
            0x91CD: ("zhòng", {"zhòng": 900, "chóng": 300}),  # 重
            0x70B9: ("diǎn", {"diǎn": 900}),  # 点
            0x653F: ("zhèng", {"zhèng": 900}),  # 政
            0x672C: ("běn", {"běn": 900}),  # 本
        }
        polyphones = {"同行": "tóng xíng", "行业": "háng yè", "着重": "zhuó zhòng",
                      "重点": "zhòng diǎn", "本行": "běn háng", "行政": "xíng zhèng"}
        costs = input_engine_data.word_costs(
            {"同行": 50, "行业": 900, "着重": 40, "重点": 800, "本行": 10, "行政": 700,
             "同": 500, "业": 100, "点": 300})
        cases = [
            # Two words give 行 different readings: the more frequent one's.
            ("同行业", "tóng háng yè", "tóng xíng yè"),
            ("本行政", "běn xíng zhèng", "běn háng zhèng"),
            # Two words that agree on 重 give their other characters theirs.
            ("着重点", "zhuó zhòng diǎn", "zhuó zhòng diǎn"),
            # A word of the table or the lists keeps its own reading.
            ("同行", "tóng xíng", "tóng xíng"),
        ]
        for word, syllables, leftmost in cases:
            with self.subTest(word=word):
                self.assertEqual(input_engine_data.word_syllables(
                    word, readings, polyphones, "n", None, costs), syllables)
                # Without the word list's counts, the longest word from the
                # left.
                self.assertEqual(input_engine_data.word_syllables(
                    word, readings, polyphones, "n"), leftmost)

    def test_a_word_doubling_each_character_of_a_polyphone_word_reads_as_it(self):
        readings = {
            0x5E72: ("gàn", {"gàn": 900, "gān": 500}),  # 干
            0x51C0: ("jìng", {"jìng": 900}),  # 净
            0x9AD8: ("gāo", {"gāo": 900}),  # 高
            0x5174: ("xīng", {"xīng": 900, "xìng": 300}),  # 兴
        }
        polyphones = {"干净": "gān jìng", "高兴": "gāo xìng"}
        cases = [
            ("干干净净", "gān gān jìng jìng"),
            ("高高兴兴", "gāo gāo xìng xìng"),
            # Not that pattern: by the rules.
            ("干净净", "gān jìng jìng"),
            ("兴兴高高", "xīng xīng gāo gāo"),
        ]
        for word, syllables in cases:
            with self.subTest(word=word):
                self.assertEqual(input_engine_data.word_syllables(
                    word, readings, polyphones, "a"), syllables)

    def test_characters_of_several_readings_read_by_their_place_in_words(self):
        readings = {
            0x5904: ("chù", {"chù": 661, "chǔ": 357}),  # 处
            0x7406: ("lǐ", {"lǐ": 2282}),  # 理
            0x597D: ("hǎo", {"hǎo": 900}),  # 好
            0x4E3A: ("wèi", {"wèi": 3962, "wéi": 2433}),  # 为
            0x6210: ("chéng", {"chéng": 900}),  # 成
            0x5E94: ("yīng", {"yīng": 1045, "yìng": 400}),  # 应
            0x7528: ("yòng", {"yòng": 900}),  # 用
        }
        cases = [
            ("处理", "chǔ lǐ"),  # starting a word: the verb
            ("好处", "hǎo chù"),  # elsewhere: the noun
            ("成为", "chéng wéi"),  # the reading of most words, not Unihan's first
            ("应用", "yìng yòng"),
            ("为", "wèi"),  # alone: Unihan's first
            ("应", "yīng"),
        ]
        for word, syllables in cases:
            with self.subTest(word=word):
                self.assertEqual(input_engine_data.word_syllables(word, readings), syllables)

    def test_context_words_key_a_character_alone_on_its_neighbours(self):
        readings = {
            0x5F97: ("dé", {"de": 5096, "dé": 1496, "děi": 637}),  # 得
            0x6211: ("wǒ", {"wǒ": 900}),  # 我
            0x8D70: ("zǒu", {"zǒu": 900}),  # 走
            0x8DD1: ("pǎo", {"pǎo": 900}),  # 跑
            0x5FEB: ("kuài", {"kuài": 500}),  # 快
        }
        saved = input_engine_data.CONTEXT_READINGS
        self.addCleanup(lambda: setattr(input_engine_data, "CONTEXT_READINGS", saved))
        input_engine_data.CONTEXT_READINGS = [("得", "děi", "我", "走快"),
                                              ("得", "de", "跑快", "")]
        self.assertEqual(input_engine_data.context_words(readings),
                         [("我得走", "wǒ děi zǒu"), ("我得快", "wǒ děi kuài"),
                          ("跑得", "pǎo de"), ("快得", "kuài de")])
        # A reading Unihan does not give the character stops the tool.
        input_engine_data.CONTEXT_READINGS = [("得", "dè", "我", "走")]
        with contextlib.redirect_stderr(io.StringIO()), self.assertRaises(SystemExit):
            input_engine_data.context_words(readings)

    def test_neighbour_classes_come_from_the_tags_of_the_word_list(self):
        words = [("了", 900, "ul"), ("我", 800, "r"), ("这", 700, "r"), ("我们", 600, "r"),
                 ("三", 500, "m"), ("年", 450, "m"), ("三个", 400, "m"), ("书", 300, "n"),
                 ("钱", 200, "n"), ("学生", 150, "n"), ("很", 100, "d")]
        saved = input_engine_data.NEIGHBOUR_CLASSES
        self.addCleanup(lambda: setattr(input_engine_data, "NEIGHBOUR_CLASSES", saved))
        input_engine_data.NEIGHBOUR_CLASSES = {
            "aspect": (("ul",), 0, "", False),
            "person": (("r",), 0, "们", False),  # 我 (我们), not 这
            "numeral": (("m",), 0, "个", False),  # 三 (三个), not 年
            "noun": (("n",), 2, "", True),  # first characters, the two most frequent
        }
        self.assertEqual(input_engine_data.neighbour_classes(words),
                         {"aspect": {"了"}, "person": {"我"}, "numeral": {"三"},
                          "noun": {"书", "钱"}})

    def test_neighbour_words_key_a_character_alone_on_its_neighbours(self):
        readings = {ord(c): (r, {r: 1}) for c, r in [
            ("我", "wǒ"), ("了", "le"), ("书", "shū"), ("把", "bǎ"), ("学", "xué"),
            ("一", "yī"), ("可", "kě"), ("跑", "pǎo")]}
        readings[ord("数")] = ("shù", {"shù": 1079, "shǔ": 91})
        readings[ord("当")] = ("dāng", {"dāng": 2483, "dàng": 474})
        readings[ord("得")] = ("dé", {"de": 5096, "dé": 1496, "děi": 637})
        classes = {"aspect": {"了"}, "person": {"我"}, "noun": {"书", "学"}}
        saved = (input_engine_data.NEIGHBOUR_READINGS, input_engine_data.CONTEXT_READINGS)
        self.addCleanup(lambda: (setattr(input_engine_data, "NEIGHBOUR_READINGS", saved[0]),
                                 setattr(input_engine_data, "CONTEXT_READINGS", saved[1])))
        input_engine_data.CONTEXT_READINGS = [("得", "děi", "可", "跑")]
        input_engine_data.NEIGHBOUR_READINGS = [
            ("数", "shǔ", "after", "aspect person noun 一得"),
            ("数", "shǔ", "before", "数+一"),  # a verb done again: 数一数
            ("当", "dàng", "before", "把+person"),
            # 可 before 得 is CONTEXT_READINGS' děi; 数得 meets 数's rule.
            ("得", "de", "before", "跑可数"),
        ]
        words = {"数学": "shù xué", "学生": "xué shēng"}  # 数学 is no 数 before 学
        listed = {"数书": "shù shū"}  # a listed word keeps its own reading
        self.assertEqual(input_engine_data.neighbour_words(readings, classes, words, listed),
                         [("数一", "shǔ yī"), ("数了", "shǔ le"), ("数得", "shǔ de"),
                          ("数我", "shǔ wǒ"), ("数一数", "shǔ yī shǔ"), ("把我当", "bǎ wǒ dàng"),
                          ("跑得", "pǎo de")])
        # A reading Unihan does not give the character stops the tool, and
        # so do two neighbours after it.
        for rule in [("数", "shú", "after", "aspect"), ("数", "shǔ", "after", "把+person")]:
            with self.subTest(rule=rule):
                input_engine_data.NEIGHBOUR_READINGS = [rule]
                with contextlib.redirect_stderr(io.StringIO()), self.assertRaises(SystemExit):
                    input_engine_data.neighbour_words(readings, classes)

    def test_only_words_the_lists_leave_out_keep_a_neighbour_rule_from_their_characters(self):
        # 教士 is no 教 before a noun: a context 教+士 would also read the
        # word cut there. 了不起, a listed word, has its own contexts, which
        # weigh its reading as much, so 了 before 不 stays the particle
        # (胖了不少).
        readings = {ord(c): (r, {r: 1}) for c, r in [("不", "bù"), ("士", "shì"),
                                                       ("起", "qǐ")]}
        readings[ord("了")] = ("le", {"le": 9000, "liǎo": 700})
        readings[ord("教")] = ("jiào", {"jiào": 900, "jiāo": 500})
        saved = input_engine_data.NEIGHBOUR_READINGS
        self.addCleanup(lambda: setattr(input_engine_data, "NEIGHBOUR_READINGS", saved))
        input_engine_data.NEIGHBOUR_READINGS = [("了", "le", "after", "不"),
                                                ("教", "jiāo", "after", "noun")]
        words = {"了不起": "liǎo bù qǐ", "教士": "jiào shì"}
        cases = [({"了不起": "liǎo bù qǐ"}, [("了不", "le bù")]),
                 ({}, [])]
        for listed, expected in cases:
            with self.subTest(listed=listed):
                self.assertEqual(input_engine_data.neighbour_words(
                    readings, {"noun": {"士"}}, words, listed), expected)

    def test_a_character_before_an_aspect_particle_in_a_word_is_the_verb(self):
        saved = input_engine_data.NEIGHBOUR_READINGS
        self.addCleanup(lambda: setattr(input_engine_data, "NEIGHBOUR_READINGS", saved))
        input_engine_data.NEIGHBOUR_READINGS = [("数", "shǔ", "after", "aspect person"),
                                                ("数", "shù", "before", "这"),
                                                ("还", "huán", "after", "了过")]
        classes = {"aspect": {"了", "着", "过"}, "person": {"我"}}
        cases = [("数着", "shù zhe", "shǔ zhe"),
                 ("还着", "hái zhe", "hái zhe"),  # 还's rule names 了 and 过, not the class
                 ("数学", "shù xué", "shù xué"),  # no particle
                 ("数着了", "shù zhe le", "shù zhe le")]  # not two characters
        for word, syllables, expected in cases:
            with self.subTest(word=word):
                self.assertEqual(
                    input_engine_data.verb_with_particle(word, syllables, classes), expected)

    def test_rare_words_that_cut_characters_would_misread_are_kept(self):
        readings = {ord(c): (r, dict.fromkeys(rs.split(), 1)) for c, r, rs in [
            ("还", "hái", "hái huán"), ("嘴", "zuǐ", "zuǐ"), ("我", "wǒ", "wǒ"),
            ("处", "chù", "chù chǔ"), ("暑", "shǔ", "shǔ"), ("好", "hǎo", "hǎo hào"),
            ("人", "rén", "rén"), ("山", "shān", "shān"), ("落", "luò", "luò lào"),
            ("枕", "zhěn", "zhěn")]}
        listed = {"还嘴": "huán zuǐ", "落枕": "lào zhěn"}
        words = [("还嘴", 16, "v"),   # listed: kept as a listed word, not here
                 ("处暑", 8, "v"),    # 处 starting a word is chǔ, alone chù
                 ("好人", 9, "n"),    # read as its characters are
                 ("山人", 5, "n"),    # no character of several readings
                 ("处山", 4, "nr"),   # a name
                 ("还我好", 3, "l")]  # three characters
        self.assertEqual(input_engine_data.misread_when_cut(words, readings, listed, None, None),
                         [("处暑", 8, "v")])

    def test_readings_in_words_follow_the_word_and_its_tag(self):
        readings = {
            0x957F: ("zhǎng", {"zhǎng": 1879, "cháng": 1179}),  # 长
            0x5E02: ("shì", {"shì": 900}),  # 市
            0x671F: ("qī", {"qī": 500}),  # 期
            0x5EF6: ("yán", {"yán": 300}),  # 延
            0x7387: ("lǜ", {"lǜ": 173, "shuài": 58}),  # 率
            0x9886: ("lǐng", {"lǐng": 400}),  # 领
            0x6548: ("xiào", {"xiào": 400}),  # 效
            0x5766: ("tǎn", {"tǎn": 40}),  # 坦
            0x5730: ("de", {"de": 7394, "dì": 4976}),  # 地
            0x571F: ("tǔ", {"tǔ": 300}),  # 土
            0x5F53: ("dāng", {"dāng": 900}),  # 当
            0x731B: ("měng", {"měng": 90}),  # 猛
            0x5B69: ("hái", {"hái": 300}),  # 孩
            0x5B50: ("zi", {"zi": 6853, "zǐ": 1114}),  # 子
            0x585E: ("sāi", {"sāi": 75, "sè": 13, "sài": 0}),  # 塞
            0x5C14: ("ěr", {"ěr": 300}),  # 尔
            0x4F3C: ("shì", {"shì": 599, "sì": 401}),  # 似
            0x4E4E: ("hū", {"hū": 300}),  # 乎
        }
        cases = [
            ("市长", "n", "shì zhǎng"),  # 长 ending a noun
            ("长期", "d", "cháng qī"),
            ("延长", "v", "yán cháng"),
            ("率领", "v", "shuài lǐng"),  # 率 starting a word
            ("效率", "n", "xiào lǜ"),
            ("坦率", "a", "tǎn shuài"),  # ending a word that is no noun
            ("土地", "n", "tǔ dì"),  # a noun's end: the toned reading
            ("当地", "s", "dāng dì"),  # 地 also in other words
            ("猛地", "d", "měng de"),  # but not in an adverb
            ("孩子", "n", "hái zi"),  # zǐ is only another tone
            ("塞尔", "ns", "sài ěr"),  # 塞 in a name
            ("似乎", "d", "sì hū"),  # another customary reading inside words
            ("长", "", "zhǎng"),  # alone: the customary reading
        ]
        for word, tag, syllables in cases:
            with self.subTest(word=word):
                self.assertEqual(input_engine_data.word_syllables(word, readings, {}, tag),
                                 syllables)

    def test_listed_words_take_their_characters_readings(self):
        text = "\n".join([
            "U+53C2\tkHanyuPinlu\tcān(525) shēn(25)",  # 参
            "U+53C2\tkHanyuPinyin\t10199.010:cān,shēn,cēn",
            "U+53C2\tkMandarin\tcān",
            "U+5DEE\tkHanyuPinlu\tchà(241) chā(60) chāi(26)",  # 差
            "U+5DEE\tkHanyuPinyin\t10480.060:chà,chā,chāi,cī",
            "U+5DEE\tkMandarin\tchà",
            "U+4EBA\tkMandarin\trén",  # 人
        ]) + "\n"
        path = self.write("Unihan_Readings.txt.bz2", bz2.compress(text.encode("utf-8")))
        readings = input_engine_data.unihan_readings(path)
        saved = (input_engine_data.POLYPHONE_WORDS, input_engine_data.CHARACTER_READINGS)
        self.addCleanup(lambda: setattr(input_engine_data, "POLYPHONE_WORDS", saved[0]))
        self.addCleanup(lambda: setattr(input_engine_data, "CHARACTER_READINGS", saved[1]))
        input_engine_data.POLYPHONE_WORDS = []
        # A word listed under two of its characters takes both readings.
        input_engine_data.CHARACTER_READINGS = "参 shēn 人参\n参 cēn 参差\n差 cī 参差\n"
        self.assertEqual(input_engine_data.polyphone_words(readings),
                         {"人参": "rén shēn", "参差": "cēn cī"})
        cases = [
            ("参 xīn 人参\n", "xīn is not a reading of 参"),
            ("参 shēn 差人\n", "差人 is listed under 参"),
        ]
        for table, message in cases:
            with self.subTest(message=message):
                input_engine_data.CHARACTER_READINGS = table
                err = io.StringIO()
                with contextlib.redirect_stderr(err), self.assertRaises(SystemExit):
                    input_engine_data.polyphone_words(readings)
                self.assertIn(message, err.getvalue())

    def test_word_readings_table_is_checked_line_by_line(self):
        readings = {
            0x5C06: ("jiāng", {"jiāng": 900, "jiàng": 120}),  # 将
            0x9886: ("lǐng", {"lǐng": 400}),  # 领
            0x66F4: ("gèng", {"gèng": 800, "gēng": 90}),  # 更
            0x65B0: ("xīn", {"xīn": 900}),  # 新
        }
        good = "# comment\n\n将领\tjiàng lǐng\n更新\tgēng  xīn\n"
        self.assertEqual(
            list(input_engine_data.word_readings(
                self.write("t.tsv", good.encode("utf-8")), readings).items()),
            [("将领", "jiàng lǐng"), ("更新", "gēng xīn")])
        cases = [
            ("将领 jiàng lǐng\n", "t.tsv:1: not a word and its reading"),
            ("将领\t\n", "t.tsv:1: not a word and its reading"),
            ("将领\tjiàng\n", "将领 has 2 characters, its reading 1 syllables"),
            ("# x\n将领\tjiàng lǐn\n", "t.tsv:2: lǐn is not a reading of 领 in Unihan"),
            ("将领\tjiàng lǐng\n将领\tjiāng lǐng\n", "t.tsv:2: 将领 is listed twice"),
            ("更人\tgēng rén\n", "rén is not a reading of 人 in Unihan"),
        ]
        for text, message in cases:
            with self.subTest(message=message):
                path = self.write("t.tsv", text.encode("utf-8"))
                err = io.StringIO()
                with contextlib.redirect_stderr(err), self.assertRaises(SystemExit):
                    input_engine_data.word_readings(path, readings)
                self.assertIn(message, err.getvalue())

    def test_words_outside_the_table_read_as_its_words_teach(self):
        readings = {
            0x5C06: ("jiāng", {"jiāng": 900, "jiàng": 120}),  # 将
            0x5927: ("dà", {"dà": 900}),  # 大
            0x540D: ("míng", {"míng": 900}),  # 名
            0x4E3B: ("zhǔ", {"zhǔ": 900}),  # 主
            0x526F: ("fù", {"fù": 900}),  # 副
            0x5E05: ("shuài", {"shuài": 90}),  # 帅
            0x9EBB: ("má", {"má": 90}),  # 麻
            0x5373: ("jí", {"jí": 500}),  # 即
            0x5FC5: ("bì", {"bì": 500}),  # 必
            0x8981: ("yào", {"yào": 500}),  # 要
            0x6765: ("lái", {"lái": 900}),  # 来
            0x66F4: ("gèng", {"gèng": 800, "gēng": 90}),  # 更
            0x65B0: ("xīn", {"xīn": 900}),  # 新
            0x6539: ("gǎi", {"gǎi": 900}),  # 改
            0x53D8: ("biàn", {"biàn": 900}),  # 变
            0x5206: ("fēn", {"fēn": 900, "fèn": 100}),  # 分
            0x5B50: ("zi", {"zi": 6853, "zǐ": 1114}),  # 子
            0x5F0F: ("shì", {"shì": 500}),  # 式
            0x77E5: ("zhī", {"zhī": 900}),  # 知
            0x8BC6: ("shí", {"shí": 900}),  # 识
            0x9AD8: ("gāo", {"gāo": 900}),  # 高
            0x4F4E: ("dī", {"dī": 900}),  # 低
        }
        table = {"大将": "dà jiàng", "名将": "míng jiàng", "主将": "zhǔ jiàng",
                 "副将": "fù jiàng", "将帅": "jiàng shuài", "即将": "jí jiāng",
                 "必将": "bì jiāng", "将来": "jiāng lái",
                 "更新": "gēng xīn", "更改": "gēng gǎi", "变更": "biàn gēng",
                 "分子式": "fēn zǐ shì", "知识分子": "zhī shí fèn zǐ", "高分": "gāo fēn"}
        tags = {"大将": "n", "名将": "n", "主将": "n", "副将": "n", "将帅": "n",
                "即将": "d", "必将": "d", "将来": "t", "更新": "v", "更改": "v",
                "变更": "v", "麻将": "n", "即将要": "d"}
        learned = input_engine_data.learned_readings(table, tags, readings)
        saved = (input_engine_data.LEARNED_MIN_PAIR_WORDS, input_engine_data.LEARNED_MIN_WORDS,
                 input_engine_data.LEARNED_MIN_SHARE)

        def restore():
            (input_engine_data.LEARNED_MIN_PAIR_WORDS, input_engine_data.LEARNED_MIN_WORDS,
             input_engine_data.LEARNED_MIN_SHARE) = saved
        self.addCleanup(restore)
        input_engine_data.LEARNED_MIN_PAIR_WORDS = 2
        input_engine_data.LEARNED_MIN_WORDS = 4
        input_engine_data.LEARNED_MIN_SHARE = 0.9
        cases = [
            # Ending a noun, as four of the table's nouns end with it.
            ("麻将", "má jiàng"),
            # A pair two table words hold (分子, zǐ), whatever the place.
            ("低分子", "dī fēn zǐ"),
            # A place too few words share is not enough (将 starting a
            # word: two words, two readings).
            ("将要", "jiāng yào"),
            # A table word inside a longer word keeps its reading there
            # (高分子 holds 高分 before the pair 分子 counts).
            ("即将要", "jí jiāng yào"),
            ("高分子", "gāo fēn zǐ"),
            # Alone: the customary reading.
            ("将", "jiāng"),
        ]
        for word, syllables in cases:
            with self.subTest(word=word):
                self.assertEqual(input_engine_data.word_syllables(
                    word, readings, table, tags.get(word, "n"), learned), syllables)
        # Without what the table teaches, the customary readings; with a
        # pair only one table word holds, the rules' reading.
        self.assertEqual(input_engine_data.word_syllables("麻将", readings, table, "n"),
                         "má jiāng")
        del table["知识分子"]
        learned = input_engine_data.learned_readings(table, tags, readings)
        self.assertEqual(input_engine_data.word_syllables("低分子", readings, table, "n", learned),
                         "dī fēn zi")

    def test_a_character_reads_as_the_table_reads_it_beside_the_same_kind_of_word(self):
        readings = {
            0x4E2D: ("zhōng", {"zhōng": 900, "zhòng": 100}),  # 中
            0x9009: ("xuǎn", {"xuǎn": 900}),  # 选
            0x51FB: ("jī", {"jī": 900}),  # 击
            0x6253: ("dǎ", {"dǎ": 900}),  # 打
            0x523A: ("cì", {"cì": 900}),  # 刺
            0x5C04: ("shè", {"shè": 900}),  # 射
            0x5176: ("qí", {"qí": 900}),  # 其
            0x7A7A: ("kōng", {"kōng": 900, "kòng": 100}),  # 空
            0x6865: ("qiáo", {"qiáo": 900}),  # 桥
        }
        table = {"选中": "xuǎn zhòng", "击中": "jī zhòng", "打中": "dǎ zhòng",
                 "其中": "qí zhōng"}
        tags = {"选": "v", "击": "v", "打": "v", "刺": "v", "射": "v", "其": "r", "空": "n"}
        learned = input_engine_data.learned_readings(table, tags, readings)
        cases = [
            # After a verb, as the three table words with a verb before it.
            ("刺中", "cì zhòng"),
            ("射中", "shè zhòng"),
            # After a noun, which no table word has before it, or after a
            # character with no part of speech: the customary reading.
            ("空中", "kōng zhōng"),
            ("桥中", "qiáo zhōng"),
        ]
        for word, syllables in cases:
            with self.subTest(word=word):
                self.assertEqual(input_engine_data.word_syllables(
                    word, readings, table, "v", learned), syllables)
        # Two words with a verb before it are too few.
        del table["打中"]
        learned = input_engine_data.learned_readings(table, tags, readings)
        self.assertEqual(input_engine_data.word_syllables("刺中", readings, table, "v", learned),
                         "cì zhōng")

    def test_a_changed_or_missing_input_stops_with_its_name(self):
        path = self.write("list.dic", b"1\nword\n")
        cases = [
            ([("pkg-a", path, "0" * 64)], "list.dic (package pkg-a) has SHA-256"),
            ([("pkg-b", path + ".gone", "0" * 64)], "install the Debian package pkg-b"),
        ]
        for pinned, message in cases:
            with self.subTest(message=message):
                input_engine_data.PINNED = pinned
                err = io.StringIO()
                with contextlib.redirect_stderr(err), self.assertRaises(SystemExit):
                    input_engine_data.check_inputs()
                self.assertIn(message, err.getvalue())
        input_engine_data.PINNED = [("pkg-a", path, input_engine_data.sha256_file(path))]
        self.assertIn(path, input_engine_data.check_inputs())


if __name__ == "__main__":
    unittest.main()
