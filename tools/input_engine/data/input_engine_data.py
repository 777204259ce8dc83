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
It also reads zh_word_readings.tsv beside it, the project's table of the
readings of frequent words that hold a character of several readings
(each syllable checked against Unihan's readings of its character).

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
                              reading, the listed polyphone words and the
                              rarer words that cut into characters would be
                              misread (misread_when_cut), most frequent
                              first; the syllables separated by
                              spaces, as word_syllables reads the word with
                              its part of speech in the list: the table's
                              or a listed polyphone word's reading where the
                              word holds one, else each character's reading
                              as the table's words read it in that place
                              (learned_reading), else by the rules of
                              reading_in_word (a character before an
                              aspect particle as the verb:
                              verb_with_particle)
  zh_polyphones.tsv           "word\tsyllables": the listed polyphone words
                              (POLYPHONE_WORDS and CHARACTER_READINGS),
                              then the contexts that decide the reading
                              of a character alone (context_words,
                              neighbour_words)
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
import math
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

# The table of word readings (its header tells how it was written).
WORD_READINGS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "zh_word_readings.tsv")

# A character's reading in a word outside the table is the one the table's
# words give it beside the same neighbour (when at least
# LEARNED_MIN_PAIR_WORDS words hold the pair, all reading it alike), else
# the one they give it beside a neighbour of the same part of speech (when
# at least LEARNED_MIN_CLASS_WORDS of them do and LEARNED_MIN_CLASS_SHARE
# of those read it so: 中 after a verb, 选中 刺中, is zhòng), else the one
# they give it in the same place (when at least LEARNED_MIN_WORDS of them
# hold it there and LEARNED_MIN_SHARE of those read it so); see
# learned_reading. Set on the development lists (benchmarks/
# chinese_polyphones.tsv, chinese_polyphones_development.tsv,
# chinese_polyphones_2.tsv, chinese_polyphones_3.tsv, whose words the table
# leaves out) and on the table's own words, each read with a tenth of the
# table left out at a time: looser ones read more of the table's words
# right, but fewer of the lists'.
LEARNED_MIN_PAIR_WORDS = 1
LEARNED_MIN_CLASS_WORDS = 3
LEARNED_MIN_CLASS_SHARE = 0.9
LEARNED_MIN_WORDS = 5
LEARNED_MIN_SHARE = 0.8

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
着 zháo 着急 着凉 着火 着迷 着慌 着魔 睡着 用不着 犯不着 摸不着 找不着 够不着 睡不着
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
为 wèi 因为 为了 为什么 为何 为此 为啥 为着 为人民服务 舍己为人 为国 为民
处 chù 处处 处长 处所 处级 处室
落 lào 落枕 落色 落价
处 chǔ 相处 共处 和平共处 独处 判处 惩处 论处 设身处地 难处 杂处 融洽相处 处境 处世
空 kòng 空白 空闲 空地 有空 没空 抽空 空缺 填空 空格 空子 钻空子 空当 空余 空儿 得空 闲空 空额 亏空
应 yīng 应该 应当 应有 应届 应允 应许 理应 本应 应有尽有 应得
几 jī 几乎 几率 几近 窗明几净 几案
假 jià 假期 放假 请假 休假 暑假 寒假 假日 病假 假条 婚假 产假 年假 事假 长假 节假日 春假 休假期 假期间
相 xiàng 相机 照相 照相机 相片 相貌 长相 真相 首相 丞相 宰相 外相 相声 面相 亮相 相册 变相 手相 卖相 吉人天相 相国 本相 扮相 品相 福相 相士
分 fèn 过分 水分 养分 缘分 名分 天分 福分 情分 分外 分量 分内 安分 充分 恰如其分 处分 盐分 糖分 辈分 身分 非分 应分 本分
种 zhòng 种植 种地 种田 种树 种菜 栽种 种花 种瓜得瓜 接种 种痘 套种 种植园 种植业 抢种 复种 点种
当 dàng 当成 当做 当真 上当 恰当 妥当 适当 得当 稳当 当天 当晚 当日 典当 当铺 勾当 家当 便当 当场 当夜 当月 当年度 不当 失当 停当 一个当俩 当票 上当受骗
只 zhī 只身 只言片语 船只 只字不提 形单影只 两只 几只 这只 那只 每只 哪只 三只 四只 五只 只只
教 jiāo 教书 教课 教给 教会
觉 jiào 午觉 懒觉 睡午觉 睡懒觉 睡大觉
数 shǔ 数一数 数一数二 数落 数不清 数不胜数 数得着 屈指可数 数数 历数 数说 数九 数以万计 数以千计 数以百计
量 liáng 测量 丈量 量具 衡量 量体裁衣 酌量 量杯 量筒 量尺 量体温 量度
少 shào 少年 少女 少爷 少妇 少将 少校 少尉 少林 少儿 少先队 年少 老少 青少年 少壮 少帅 少东家 少林寺 少年宫 少男 少男少女 阔少 恶少
结 jiē 结实 结巴 结果实 开花结果
强 qiǎng 勉强 强迫 强求 强人所难 牵强 强词夺理 强颜欢笑 牵强附会 强逼 强辩
强 jiàng 倔强 强嘴
号 háo 号叫 号啕 号哭 呼号 哀号 怒号 号啕大哭
难 nàn 灾难 难民 遇难 避难 患难 苦难 难友 空难 海难 蒙难 殉难 受难 罹难 劫难 发难 非难 责难 刁难 落难 大难 多难 逃难 国难 排忧解难 危难 救难 赴难 留难 难兄难弟 大难不死 灾难性
干 gān 干净 干燥 干杯 饼干 干旱 干涉 干扰 干预 若干 干脆 干涸 干枯 干瘪 干粮 干果 干货 干草 干系 相干 不相干 干戈 天干 干支 晒干 烘干 风干 擦干 干巴巴 干笑 干着急 干冰 干电池 干洗 外强中干 干儿子 干妈 干爹 干爽 干裂 干瘦 干酪 干眼 干咳 口干 干渴 干贝 干菜 豆腐干 葡萄干 牛肉干 烤干 吹干 晾干 阴干 干燥剂 干红 干白
兴 xìng 兴趣 高兴 兴致 即兴 扫兴 尽兴 助兴 雅兴 兴高采烈 兴冲冲 败兴 游兴 酒兴 兴味 兴头 乘兴 豪兴 兴致勃勃 诗兴 感兴趣 兴趣爱好 兴味盎然 不高兴
切 qiē 切割 切开 切断 切除 切片 切入 切磋 切线 切换 切菜 切口 横切 纵切 切削 切点 切成 切掉 切下 切面 切分 切入点 相切
倒 dào 倒是 倒退 倒车 倒影 倒数 倒立 倒挂 倒置 倒流 倒贴 倒计时 倒转 倒映 倒茶 倒水 本末倒置 倒叙 倒彩 倒也 倒算 倒序 倒装 倒不如 倒行逆施 倒背如流 倒果为因
曲 qǔ 歌曲 曲子 乐曲 戏曲 作曲 曲目 曲调 插曲 名曲 舞曲 序曲 组曲 进行曲 圆舞曲 小曲 曲谱 元曲 词曲 曲牌 昆曲 曲剧 交响曲 协奏曲 奏鸣曲 主题曲 片尾曲 作曲家 曲作者 单曲 新曲 金曲 曲风 练习曲 夜曲 狂想曲 三部曲 曲高和寡
尽 jǐn 尽管 尽量 尽快 尽早 尽可能 尽先 尽着 尽自
宁 nìng 宁愿 宁肯 宁死不屈 宁缺毋滥 宁为玉碎
泊 pō 湖泊 血泊 梁山泊 罗布泊
刹 shā 刹车 刹住 急刹车 刹闸
子 zǐ 原子 电子 质子 中子 分子 粒子 离子 光子 因子 孢子 精子 卵子 介子 正电子 负电子 诸子 诸子百家 孔子 孟子 庄子 荀子 墨子 韩非子 君子 赤子 天子 太子 弟子 男子 女子 才子 士子 学子 游子 孝子 臣子 公子 独生子 莲子 瓜子 棋子 子女 子孙 子弟 子宫 子夜 子时 子午线 子虚乌有
长 zhǎng 组长 班长 处长 部长 县长 市长 省长 院长 所长 科长 局长 厂长 团长 营长 连长 排长 军长 师长 旅长 船长 机长 会长 社长 站长 镇长 乡长 村长 家长 兄长 学长 首长 酋长 议长 署长 司长 队长 组长 董事长 委员长 秘书长 校长 行长 厅长 馆长 台长 店长 族长
长 cháng 漫长 冗长 狭长 细长 修长 悠长 延长 绵长 深长 意味深长 源远流长 瘦长 见长 身长 长长
着 zhuó 身着 穿着打扮 着装
冲 chòng 冲着 冲劲 冲床 冲压
喝 hè 喝彩 喝令 喝倒彩 喝问 喝止 呼喝 大喝一声
散 sǎn 散货 散文 散装 散漫 松散 懒散 零散 散架 散光 散兵 披散 散文诗 散曲 散件 散户 散客 散装水泥
累 lěi 积累 累计 累积 日积月累 累及 连累 累累 危如累卵 罪行累累 累犯 累加 累进
率 shuài 坦率 直率 草率 轻率 率直 率真 率先 率领 统率 表率
吗 má 干吗
得 děi 总得 就得 还得 非得 必得 得亏
得 de 来得 来得及 懒得 记得 懂得 使得 显得 免得 晓得 舍得 认得 落得 弄得 搞得 变得 觉得 省得 巴不得 恨不得 顾不得 见不得 由不得 说不得 要不得 怨不得 了不得 舍不得 不见得 值不得 怎么得了 乐得 落得个 记不得
"""

# The reading of these characters inside a word unless a rule or a list
# above says otherwise (alone, a character has all its readings).
IN_WORD_READINGS = {"似": "sì", "著": "zhù", "薄": "bó", "佛": "fó", "茄": "qié", "拓": "tuò",
                    "藉": "jiè",
                    # Characters of several readings whose reading in most
                    # words is not the one Unihan gives first (为: 成为,
                    # 以为, 认为 wéi; 应: 应用, 反应 yìng; 兴: 兴起, 复兴
                    # xīng; 尽: 尽力, 详尽 jìn; 刹: 刹那, 古刹 chà; 泊: 停泊
                    # bó); the listed words above read them otherwise.
                    "为": "wéi", "应": "yìng", "兴": "xīng", "尽": "jìn", "刹": "chà",
                    "泊": "bó", "几": "jǐ", "相": "xiāng", "空": "kōng", "假": "jiǎ",
                    "种": "zhǒng", "当": "dāng", "只": "zhǐ", "教": "jiào", "量": "liàng",
                    "少": "shǎo", "强": "qiáng", "干": "gàn", "切": "qiè", "倒": "dǎo",
                    "曲": "qū", "宁": "níng", "分": "fēn", "数": "shù", "号": "hào",
                    "难": "nán", "结": "jié", "得": "dé",
                    # Unihan gives 罗 the interjection's luō first, and 绩
                    # jī (成绩, 业绩, 功绩 read jì).
                    "罗": "luó", "绩": "jì"}

# The reading of these characters at the start of a word and elsewhere in
# it, unless a list above says otherwise: 处 is chǔ where it starts a word
# (处理, 处于, 处罚: the verb) and chù elsewhere (到处, 好处: the noun).
PLACE_READINGS = {"处": ("chǔ", "chù")}


# Characters alone whose reading depends on their neighbours: "character
# reading before after": the character alone (not inside a word of the
# list) reads `reading` after any character of `before` and before any
# character of `after` (after any of `before` whatever follows when `after`
# is empty). 得 after a subject, an adverb or a time word (明天, 今天: the
# decoder keys a word by its first character) before a verb is děi, must
# (我得走了 wǒ děi zǒu le); after a verb or an adjective, the particle de
# (跑得快 pǎo de kuài); alone elsewhere, and in the words as the lists above
# give them, it keeps dé (得到 dé dào). 长 after a word of degree is cháng,
# long (很长 hěn cháng). A character alone with no such neighbours keeps its
# customary reading.
CONTEXT_READINGS = [
    ("得", "děi", "我你他她它们咱谁就还总也都可必非又才事人明今",
     "走去来做买回说写学看吃想找等付交准赶睡工上跟给把告考用带请问再先马早多好注承花离留搬让加努抓"
     "快出进拿送换补排开关改读练洗见参报提打跑停按及小认休听陪查订挂穿收"),
    ("得", "de", "跑说做写唱走吃睡学过活玩干听看想变弄搞洗打讲穿跳飞开住笑哭忙累长高快慢好大小"
     "多少急气冷热美亮清晚早远近病怕恨爱喝算办修画跌摔掉拉", ""),
    ("长", "cháng", "很太更最较挺好么超真多过特相有比非那这", ""),
]


# A character alone whose reading follows the part of speech its
# neighbours give it: "character reading side neighbours": the character
# alone reads `reading` when the word just before it (side "before") or just
# after it (side "after") starts with a character of one of the classes
# named (NEIGHBOUR_CLASSES, drawn from the word list's tags) or with one of
# the characters listed; "A+B" names the two words before it, A then B.
# (The decoder knows a neighbouring word by its first character.)
#   - A verb's reading before an aspect particle (还了 huán le, 数了 shǔ le,
#     种了 zhòng le, 教过 jiāo guò; 还 before 了 and 过 only, 还着 is no
#     verb), before 得 (教得 jiāo de), before a personal pronoun, its object
#     (还你 huán nǐ, 教我 jiāo wǒ), before a thing it acts on (数钱 shǔ qián,
#     量血压 liáng xuè yā, 切菜 qiē cài, 教孩子 jiāo hái zi, 弹钢琴 tán,
#     弹吉他), before 一 of a verb done once (数一下 shǔ yī xià) and after it
#     done again (量一量); 还 returning before 给 and 回 (还回去 huán huí
#     qù) and after 没 and 按 (没还, 按时还: 还 hái comes before 没, and a
#     sentence-final 还 has nothing after it to tell it by); 弹 after a
#     subject, an adverb or a verb of wanting (会弹 tán).
#   - 重 again before a verb (重拍 chóng pāi); heavy elsewhere.
#   - 了 the particle before 不 (胖了不少 le); 了不起 and 了不得 are words.
#   - 数 a number after a demonstrative or a measure word (这个数 shù).
#   - 种 planting after a subject, an adverb, a place, a preposition, a verb
#     (开始种: the decoder keys 开始 by 开) or a verb of wanting or going
#     (他种, 也种, 地里种, 想种 zhòng); after a numeral or a demonstrative
#     it keeps zhǒng (这种, 三种).
#   - 觉 a sleep after a number or an adjective (一觉, 好觉 jiào).
#   - 只 an animal's measure word after a number (三只 zhī).
#   - 调 adjusting before an adjective (调小 tiáo xiǎo).
#   - 地 the ground before a place word and after a preposition (在地上 dì).
#   - 当 taking one thing for another after 把 or 拿 and a pronoun (把他当,
#     拿他当 dàng).
#   - 为 being named after a verb of naming, with or without a pronoun
#     between (选为, 选他为, 以他为 wéi), and after 以 and a noun (以学习为
#     wéi).
#   - 得 the particle de after a verb or an adjective (写得, 好得, 数得), but
#     not after the neighbours CONTEXT_READINGS reads it děi after.
NAMING_VERBS = "以选称视奉立封任评认拜推尊列改"
MODAL_VERBS = "想要会能该去来爱"
NEIGHBOUR_READINGS = [
    ("还", "huán", "after", "了过 person 给回书"),
    ("还", "huán", "before", "没按"),
    ("了", "le", "after", "不"),
    ("数", "shù", "before", "这那哪个"),
    ("数", "shǔ", "after", "aspect person noun 一得"),
    ("数", "shǔ", "before", "数+一"),
    ("种", "zhòng", "after", "aspect 得"),
    ("种", "zhòng", "before", "person adverb place preposition verb " + MODAL_VERBS),
    ("教", "jiāo", "after", "aspect person noun 的教得"),
    ("量", "liáng", "after", "aspect noun 一得"),
    ("量", "liáng", "before", "量+一"),
    ("切", "qiē", "after", "aspect noun 一得"),
    ("切", "qiē", "before", "切+一"),
    ("觉", "jiào", "before", "numeral adjective"),
    ("只", "zhī", "before", "numeral"),
    ("调", "tiáo", "after", "adjective"),
    ("地", "dì", "after", "place"),
    ("地", "dì", "before", "preposition"),
    ("当", "dàng", "before", "把拿+person"),
    ("为", "wéi", "before", NAMING_VERBS + " " + NAMING_VERBS + "+person 以+noun"),
    ("弹", "tán", "after", "aspect person noun 一得琴吉钢曲"),
    ("弹", "tán", "before", "person adverb " + MODAL_VERBS),
    ("重", "chóng", "after", "verb"),
    ("得", "de", "before", "verb adjective 数种教量切"),
]

# The classes of neighbours NEIGHBOUR_READINGS names: (tags, limit,
# with_char, first): the characters that start the words of the list with
# one of the tags, of one character unless `first`, the most frequent first,
# at most `limit` of them (0: all), and where `with_char` is given only
# those that make a word of the list with it after them (of the numerals,
# those counting with 个: 三个, 几个; of the pronouns, the personal ones:
# 我们, 他们, not 这 or 那).
NEIGHBOUR_CLASSES = {
    "aspect": (("ul", "uz", "ug"), 0, "", False),
    "person": (("r",), 0, "们", False),
    "numeral": (("m",), 0, "个", False),
    "adverb": (("d",), 30, "", False),
    "place": (("f",), 0, "", False),
    "preposition": (("p",), 20, "", False),
    "adjective": (("a",), 60, "", False),
    "verb": (("v",), 300, "", False),
    "noun": (("n",), 400, "", True),
}


def neighbour_classes(words):
    """NEIGHBOUR_CLASSES as sets of characters, from words: (word, count,
    tag) of the word list, the most frequent first."""
    present = set(w[0] for w in words)
    classes = {}
    for name, (tags, limit, with_char, first) in NEIGHBOUR_CLASSES.items():
        chars = []
        for w, _, tag in words:
            if (tag in tags and (first or len(w) == 1) and w[0] not in chars
                    and (not with_char or w + with_char in present)):
                chars.append(w[0])
        classes[name] = set(chars[:limit] if limit else chars)
    return classes


def verb_with_particle(word, syllables, classes):
    """The syllables of a word of a character and an aspect particle (数着,
    种了): the character read as NEIGHBOUR_READINGS reads it alone before
    the particle, the verb's reading (shǔ zhe); other words as they are."""
    if len(word) != 2 or word[1] not in classes.get("aspect", ()):
        return syllables
    for char, reading, side, spec in NEIGHBOUR_READINGS:
        if char == word[0] and side == "after" and "aspect" in spec.split():
            return " ".join([reading] + syllables.split()[1:])
    return syllables


def neighbour_words(readings, classes, words=None, listed=()):
    """The contexts of NEIGHBOUR_READINGS as texts of two or three
    characters with their reading, as context_words writes them (a
    neighbour that is the character itself, 教教, takes the reading too).
    Left out: a listed word (listed), which keeps its own reading, and a
    text that starts (side "after") or ends (side "before") a word of words
    (word -> syllables, the data set's words) that reads the character
    otherwise: the context, keyed on the word's first character after it
    or its last before it, would also read the word cut there (教士 jiào
    shì is no 教 before a noun). A listed word does not keep a context
    out: its own contexts weigh its reading there as much (了不起 liǎo bù
    qǐ leaves 了不 le bù, 胖了不少)."""
    def expand(item):
        return classes[item] if item in classes else set(item)

    def syllable(c, char, reading):
        return reading if c == char else readings[ord(c)][0]

    # (two characters, index of the one read) -> its readings in the words
    # that start or end with them.
    ends = collections.defaultdict(set)
    for word, syllables in (words or {}).items():
        if word in listed:
            continue
        if len(word) > 2:
            syllables = syllables.split()
            ends[(word[:2], 0)].add(syllables[0])
            ends[(word[-2:], 1)].add(syllables[-1])
        elif len(word) == 2:
            syllables = syllables.split()
            ends[(word, 0)].add(syllables[0])
            ends[(word, 1)].add(syllables[1])

    # The neighbours CONTEXT_READINGS reads the character after, with
    # another reading: 得 after 可 or 也 is děi before a verb, not de.
    named = collections.defaultdict(set)
    for char, reading, before, _ in CONTEXT_READINGS:
        named[(char, reading)].update(before)

    contexts = collections.OrderedDict()
    for char, reading, side, spec in NEIGHBOUR_READINGS:
        if reading not in readings[ord(char)][1]:
            fail("%s is not a reading of %s in Unihan" % (reading, char))
        texts = set()
        for item in spec.split():
            parts = item.split("+")
            if len(parts) == 2 and side == "before":
                texts.update(a + b + char for a in expand(parts[0]) for b in expand(parts[1]))
            elif len(parts) == 1:
                texts.update(n + char if side == "before" else char + n for n in expand(item))
            else:
                fail("%s: two neighbours are read only before a character" % item)
        for text in sorted(texts):
            if text in listed or any(ord(c) not in readings for c in text):
                continue
            if side == "before" and any(text[-2] in chars for (c, r), chars in named.items()
                                        if c == char and r != reading):
                continue
            pair = (text[-2:], 1) if side == "before" else (text[:2], 0)
            if ends.get(pair, set()) - {reading}:
                continue
            at = len(text) - 1 if side == "before" else 0
            if text in contexts:
                # Two rules meet on one text (教得: 教 before 得 jiāo, 得
                # after 教 de): each gives its own character.
                contexts[text][at] = reading
            else:
                contexts[text] = [syllable(c, char, reading) for c in text]
    return [(text, " ".join(syllables)) for text, syllables in contexts.items()]


def context_words(readings):
    """The contexts of CONTEXT_READINGS as texts of two or three characters
    with their reading, for the polyphone table (which keys a reading on
    the character before and after, and the second of two characters on
    the first alone; characters of one reading get no entry there, the
    neighbours their customary reading)."""
    def customary(c):
        return readings[ord(c)][0]

    contexts = []
    for char, reading, before, after in CONTEXT_READINGS:
        if reading not in readings[ord(char)][1]:
            fail("%s is not a reading of %s in Unihan" % (reading, char))
        for b in before:
            if not after:
                contexts.append((b + char, "%s %s" % (customary(b), reading)))
            for a in after:
                contexts.append((b + char + a,
                                 "%s %s %s" % (customary(b), reading, customary(a))))
    return contexts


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
    if char in PLACE_READINGS:
        return PLACE_READINGS[char][0 if i == 0 else 1]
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


def word_readings(path, readings):
    """The table of word readings at path: word -> syllables, in its order.
    Stops, naming the line, on a line that is no word and reading, a word
    listed twice, a reading of another number of syllables than the word
    has characters, or a syllable Unihan does not give its character."""
    table = collections.OrderedDict()
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.startswith("#"):
                continue
            where = "%s:%d: " % (os.path.basename(path), number)
            fields = line.split("\t")
            if len(fields) != 2 or not fields[0] or not fields[1].strip():
                fail(where + "not a word and its reading")
            word, syllables = fields[0], fields[1].split()
            if word in table:
                fail(where + "%s is listed twice" % word)
            if len(syllables) != len(word):
                fail(where + "%s has %d characters, its reading %d syllables"
                     % (word, len(word), len(syllables)))
            for char, syllable in zip(word, syllables):
                if ord(char) not in readings or syllable not in readings[ord(char)][1]:
                    fail(where + "%s is not a reading of %s in Unihan" % (syllable, char))
            table[word] = " ".join(syllables)
    return table


def word_place(word, i, tag):
    """The place of word[i] that learned_readings keys on: where it stands
    in the word, and whether the word is a noun."""
    where = "first" if i == 0 else "last" if i + 1 == len(word) else "inner"
    return where, tag.startswith("n")


def neighbour_class(char, tags):
    """The part of speech of a neighbouring character as a word of the list
    (its first letter: v, n, m, ...), or None when the list has no tag for
    it."""
    return tags.get(char, "")[:1] or None


def learned_readings(table, tags, readings):
    """What the table's words tell of characters of several readings: per
    pair of neighbouring characters, how often each reading of the one
    character is read beside the other ((pair, index) -> Counter); per
    character, side and part of speech of its neighbour (neighbour_class),
    how often each reading is read beside such a neighbour ((character,
    side, class) -> Counter; side 1 for the neighbour before it); and per
    character and place in a word (word_place), how often each reading is
    read there ((character, place) -> Counter). tags: word -> its part of
    speech; it is kept for learned_reading."""
    pairs = collections.defaultdict(collections.Counter)
    classes = collections.defaultdict(collections.Counter)
    places = collections.defaultdict(collections.Counter)
    for word, syllables in table.items():
        syllables = syllables.split()
        tag = tags.get(word, "")
        for i, char in enumerate(word):
            if len(readings[ord(char)][1]) < 2:
                continue
            for side, neighbour in ((1, i - 1), (0, i + 1)):
                if 0 <= neighbour < len(word):
                    pair = word[min(i, neighbour):max(i, neighbour) + 1]
                    pairs[(pair, side)][syllables[i]] += 1
                    kind = neighbour_class(word[neighbour], tags)
                    if kind:
                        classes[(char, side, kind)][syllables[i]] += 1
            places[(char, word_place(word, i, tag))][syllables[i]] += 1
    return pairs, classes, places, tags


def most_read(counts, min_words, min_share):
    """The reading most words of counts (reading -> words) give, if at
    least min_words do in all and min_share of them give it, else None."""
    if not counts:
        return None
    reading, n = counts.most_common(1)[0]
    total = sum(counts.values())
    return reading if total >= min_words and n >= min_share * total else None


def learned_reading(word, i, tag, learned, readings):
    """The reading of word[i] as the table's words read the character, or
    None: the one the table words holding the same pair of characters with
    its neighbour give it, if enough such words all do (when both its
    pairs do so, the same one); else the one most table words give it
    beside a neighbour of the same part of speech, if enough do (when
    both sides do so, the same one); else the one most table words give it
    in the same place, if enough do (the LEARNED_ numbers above). A
    character alone gets none."""
    if not learned or len(word) < 2 or len(readings[ord(word[i])][1]) < 2:
        return None
    pairs, classes, places, tags = learned
    sides = [(side, n) for side, n in ((1, i - 1), (0, i + 1)) if 0 <= n < len(word)]
    found = set()
    for side, n in sides:
        counts = pairs.get((word[min(i, n):max(i, n) + 1], side))
        if counts and len(counts) == 1 and sum(counts.values()) >= LEARNED_MIN_PAIR_WORDS:
            found.update(counts)
    if len(found) == 1:
        return found.pop()
    found = set()
    for side, n in sides:
        kind = neighbour_class(word[n], tags)
        reading = kind and most_read(classes.get((word[i], side, kind)),
                                     LEARNED_MIN_CLASS_WORDS, LEARNED_MIN_CLASS_SHARE)
        if reading:
            found.add(reading)
    if len(found) == 1:
        return found.pop()
    return most_read(places.get((word[i], word_place(word, i, tag))),
                     LEARNED_MIN_WORDS, LEARNED_MIN_SHARE)


def word_costs(counts):
    """word -> minus the log of its chance in the word list, for sub_words,
    from counts (word -> its count); "" gives the cost of a word the list
    does not hold (half a count)."""
    total = float(sum(counts.values()))
    costs = dict((w, -math.log(max(n, 1) / total)) for w, n in counts.items())
    costs[""] = -math.log(0.5 / total)
    return costs


def sub_word_syllables(word, polyphones, costs=None):
    """The readings the words of the polyphone table and lists (polyphones)
    that word holds give its characters: a list with a syllable or None
    per character. The word itself is none of them. With costs
    (word_costs), every such word gives its characters its readings; where
    two give one character different ones, the more frequent word's wins
    (同行业: 行业 háng yè, more frequent than 同行 tóng xíng; 着重点 takes
    着 from 着重 and 重 from 重点 alike). Without, the longest from the
    left, again and again, and the characters after it."""
    n = len(word)
    known = [None] * n
    if not costs:
        i = 0
        while i < n:
            for j in range(n, i + 1, -1):
                if (i, j) != (0, n) and word[i:j] in polyphones:
                    known[i:j] = polyphones[word[i:j]].split()
                    i = j
                    break
            else:
                i += 1
        return known
    held = sorted((costs.get(word[i:j], costs[""]), i, j)
                  for i in range(n) for j in range(i + 2, n + 1)
                  if (i, j) != (0, n) and word[i:j] in polyphones)
    for _, i, j in held:
        for k, syllable in enumerate(polyphones[word[i:j]].split(), i):
            if known[k] is None:
                known[k] = syllable
    return known


def word_syllables(word, readings, polyphones=None, tag="", learned=None, costs=None):
    """The reading of the word: a polyphone word it holds (of the table or
    the lists) keeps its reading there (音乐会 reads 音乐 as yīn yuè; which
    ones, sub_word_syllables tells; a word that doubles each character of
    one, 干干净净, reads as that one); every other character has the reading
    learned_reading gives it from the table's words (learned, as
    learned_readings returns it), else the one reading_in_word gives."""
    polyphones = polyphones or {}
    if word in polyphones:
        return polyphones[word]
    if (len(word) == 4 and word[0] == word[1] and word[2] == word[3] and word[1] != word[2]
            and word[1:3] in polyphones):
        # Each character of a word doubled: 干干净净 reads as 干净.
        first, second = polyphones[word[1:3]].split()
        return " ".join((first, first, second, second))
    known = sub_word_syllables(word, polyphones, costs)
    return " ".join(known[i] if known[i] is not None
                    else learned_reading(word, i, tag, learned, readings)
                    or reading_in_word(word, tag, i, readings)
                    for i in range(len(word)))


# The fewest times the word list counts a rare word that misread_when_cut
# keeps (fewer: mostly pieces of longer phrases, 还着).
MISREAD_MIN_COUNT = 5


def misread_when_cut(words, readings, polyphones, learned, costs):
    """Of words ((word, count, tag) of the word list), those of two
    characters, not names, whose reading (word_syllables) is not what their
    characters alone read by their customary readings: cut into characters,
    as a word the data set does not hold is, they would be misread (还嘴
    huán zuǐ, 处暑 chǔ shǔ)."""
    misread = []
    for word, count, tag in words:
        if len(word) != 2 or count < MISREAD_MIN_COUNT or tag in NAME_TAGS or word in polyphones:
            continue
        if all(len(readings[ord(c)][1]) < 2 for c in word):
            continue
        syllables = word_syllables(word, readings, polyphones, tag, learned, costs).split()
        if syllables != [readings[ord(c)][0] for c in word]:
            misread.append((word, count, tag))
    return misread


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
    table = word_readings(WORD_READINGS, readings)
    # A listed word of the table takes the table's reading in the
    # polyphone contexts too.
    for word in polyphones:
        if word in table:
            polyphones[word] = table[word]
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
    known = dict(polyphones)
    known.update(table)
    for word in known:
        if word not in kept_texts:
            kept_words.append(counts.get(word, (word, 1, "")))
            kept_texts.add(word)
    tags = {}
    for word, _, tag in words:
        tags.setdefault(word, tag)
    learned = learned_readings(table, tags, readings)
    costs = word_costs(dict((w[0], w[1]) for w in words))
    for word in misread_when_cut(words[MAX_WORDS:], readings, known, learned, costs):
        if word[0] not in kept_texts:
            kept_words.append(word)
            kept_texts.add(word[0])
    kept_words.sort(key=lambda w: (-w[1], w[0]))
    classes = neighbour_classes(words)
    kept = []
    kept_syllables = {}
    for word, count, tag in kept_words:
        syllables = word_syllables(word, readings, known, tag, learned, costs)
        if word not in known:
            syllables = verb_with_particle(word, syllables, classes)
        kept.append("%s\t%d\t%s" % (word, count, syllables))
        kept_syllables[word] = syllables
    write("zh_words.tsv", kept)
    write("zh_polyphones.tsv", ["%s\t%s" % wp
                                for wp in list(polyphones.items()) + context_words(readings)
                                + neighbour_words(readings, classes, kept_syllables,
                                                  polyphones)])
    write("digest.txt", [digest.rstrip("\n")])


if __name__ == "__main__":
    main()
