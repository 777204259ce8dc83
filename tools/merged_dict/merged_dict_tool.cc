// Writes merged-dictionary package files from a JSON description.
//
//   merged_dict_tool <description.json> <output directory>
//
// The description names one or more files, loaded by the engine in the
// order given, each with its languages and segments:
//
// {"files": [{"path": "merged_dict_de_en_25_both.bin", "langA": "de", "langB": "en",
//   "segments": [
//     {"type": "Encoding", "builddate": 20240131},
//     {"name": "de", "type": "SharedWordsLangA", "words": ["haus", "hund"]},
//     {"name": "en", "type": "SharedWordsLangB", "words": ["house", "dog", "the"]},
//     {"name": "ph", "type": "PhrasesLangB", "depend_targ": "en",
//      "cost_map": {"slopes": [1, 1, 1, 1], "offsets": [0, 0, 0, 0]},
//      "phrases": [{"options": [{"words": ["the", "dog"]}, {"delta": 8, "words": ["dog"]}]}]},
//     {"name": "tr", "type": "TranslatesLangA", "depend_src": "de", "depend_targ": "ph",
//      "translations": {"haus": {"word": "house", "cost": 16},
//                       "hund": {"phrase": "ph", "index": 0}}},
//     {"type": "TargetLangModelLangB", "version": 257, "payload_file": "lm.bin"}]}]}
//
// Segment fields: "name" (to refer to it), "type" (the engine's name of the
// kind), "depend_src" / "depend_targ" (names of earlier segments, of any
// file). Kinds: Encoding ("charactersize", "builddate", "dict_flags",
// "extra": [[code point, byte]], "blocks": [high bytes]); word kinds
// ("words"); phrases ("cost_map" with "slopes"/"offsets" or
// "scales"/"bases", "phrases": [{"options": [{"delta", "words"}],
// "free_layout"}]); n-grams ("entries": [{"default": value, "next": {source
// word: value}}]); translations ("translations": {source word: value},
// optional "first"/"next" numbers); updates ("translates": name,
// "translations"); transliterations ("entries", "lookup": {target word:
// entry}); prebuilt models ("version", and "payload_file" relative to the
// description, "payload_hex" or "payload_text"). A value is {"word": text},
// {"phrase": name, "index": i}, {"ngram": name, "index": i},
// {"identity": true} or {"number": n}, each with an optional "cost".
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "absl/strings/escaping.h"
#include "nlohmann/json.hpp"
#include "tools/merged_dict/merged_dict_writer.h"

namespace {

using json = nlohmann::json;
using tools::MergedDictWriter;

struct Fatal {
  std::string message;
};

[[noreturn]] void Die(const std::string& message) { throw Fatal{message}; }

struct Named {
  size_t file;
  MergedDictWriter::SegmentId id;
  uint16_t type;
};

class Builder {
 public:
  explicit Builder(std::filesystem::path base) : base_(std::move(base)) {}

  void Run(const json& description, const std::filesystem::path& out_dir) {
    for (const json& file : description.at("files")) {
      writers_.emplace_back(file.at("langA").get<std::string>(),
                            file.at("langB").get<std::string>());
      MergedDictWriter& w = writers_.back();
      if (file.contains("file_version")) {
        w.SetFileVersion(file["file_version"][0].get<uint8_t>(),
                         file["file_version"][1].get<uint8_t>());
      }
      for (const json& segment : file.at("segments")) AddSegment(segment);
      auto bytes = w.Build();
      if (!bytes.ok()) Die(std::string(bytes.status().message()));
      const std::filesystem::path path = out_dir / file.at("path").get<std::string>();
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out.write(bytes->data(), static_cast<std::streamsize>(bytes->size()));
      if (!out) Die("cannot write " + path.string());
    }
  }

 private:
  MergedDictWriter& writer() { return writers_.back(); }

  tools::SegmentRef RefOf(const json& segment, const char* key) {
    if (!segment.contains(key)) return {};
    const Named& n = Find(segment[key].get<std::string>());
    return writers_[n.file].Ref(n.id);
  }

  const Named& Find(const std::string& name) {
    auto it = names_.find(name);
    if (it == names_.end()) Die("no segment named \"" + name + "\"");
    return it->second;
  }

  // The number of a word of the given language among the word segments so far.
  uint32_t Word(uint32_t parity, const std::string& text) {
    for (const Named& n : words_) {
      if ((n.type & 1) != parity) continue;
      const uint32_t number = writers_[n.file].WordNumber(n.id, text);
      if (number != 0) return number;
    }
    Die("no word \"" + text + "\"");
  }

  uint32_t Value(const json& v, uint32_t target_parity) {
    if (v.is_null()) return 0;
    const uint32_t cost = v.value("cost", 0u);
    uint32_t target;
    if (v.contains("word")) {
      target = Word(target_parity, v["word"].get<std::string>());
    } else if (v.contains("phrase") || v.contains("ngram")) {
      const Named& n = Find(v.contains("phrase") ? v["phrase"].get<std::string>()
                                                 : v["ngram"].get<std::string>());
      target = writers_[n.file].EntryNumber(n.id, v.value("index", 0u));
    } else if (v.value("identity", false)) {
      target = tools::kIdentityTarget;
    } else if (v.contains("number")) {
      target = v["number"].get<uint32_t>();
    } else {
      Die("a value needs \"word\", \"phrase\", \"ngram\", \"identity\" or \"number\": " + v.dump());
    }
    return tools::PackedValue(target, cost);
  }

  std::string Payload(const json& segment) {
    if (segment.contains("payload_text")) return segment["payload_text"].get<std::string>();
    if (segment.contains("payload_hex")) {
      return absl::HexStringToBytes(segment["payload_hex"].get<std::string>());
    }
    if (segment.contains("payload_file")) {
      std::ifstream in(base_ / segment["payload_file"].get<std::string>(), std::ios::binary);
      if (!in) Die("cannot read " + segment["payload_file"].get<std::string>());
      std::stringstream s;
      s << in.rdbuf();
      return s.str();
    }
    return "";
  }

  void AddSegment(const json& segment) {
    const std::string type_name = segment.at("type").get<std::string>();
    const int type_number = tools::MergedDictSegmentTypeFromName(type_name);
    if (type_number < 0) Die("unknown segment type " + type_name);
    const auto type = static_cast<uint16_t>(type_number);
    const uint32_t parity = type & 1;
    tools::Dependencies deps{RefOf(segment, "depend_src"), RefOf(segment, "depend_targ")};
    if (segment.contains("version")) {
      const uint16_t v = segment["version"].get<uint16_t>();
      writer().SetSegmentVersion(static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v & 0xFF));
    } else {
      writer().SetSegmentVersion(1, 0);
    }
    MergedDictWriter::SegmentId id;
    if (type == tools::kEncoding) {
      tools::EncodingSpec spec;
      spec.charactersize = segment.value("charactersize", 1u);
      spec.builddate = segment.value("builddate", 0u);
      spec.dict_flags = segment.value("dict_flags", 0u);
      if (segment.contains("extra")) {
        for (const json& e : segment["extra"]) spec.extra.emplace_back(e[0].get<uint16_t>(), e[1].get<uint8_t>());
      }
      if (segment.contains("blocks")) spec.blocks = segment["blocks"].get<std::vector<uint8_t>>();
      id = writer().AddEncoding(spec);
    } else if (type >= 4 && type <= 9) {
      id = writer().AddWords(type, segment.at("words").get<std::vector<std::string>>(), deps);
      words_.push_back({writers_.size() - 1, id, type});
    } else if (type == 12 || type == 13) {
      const json& map = segment.at("cost_map");
      tools::CostMapBytes cost_map =
          map.contains("slopes")
              ? tools::FloatCostMap(map["slopes"].get<std::array<float, 4>>(),
                                    map["offsets"].get<std::array<float, 4>>())
              : tools::IntegerCostMap(map["scales"].get<std::array<uint16_t, 8>>(),
                                      map["bases"].get<std::array<uint16_t, 8>>());
      std::vector<tools::PhraseSpec> phrases;
      for (const json& p : segment.at("phrases")) {
        tools::PhraseSpec phrase;
        phrase.free_layout = p.value("free_layout", false);
        for (const json& o : p.at("options")) {
          tools::PhraseOptionSpec option;
          option.delta = o.value("delta", 0u);
          for (const json& w : o.at("words")) {
            option.words.push_back(w.is_number() ? w.get<uint32_t>() : Word(parity, w.get<std::string>()));
          }
          phrase.options.push_back(option);
        }
        phrases.push_back(phrase);
      }
      id = writer().AddPhrases(type, phrases, cost_map, deps);
    } else if (type == 14 || type == 15) {
      std::vector<tools::NgramEntrySpec> entries;
      for (const json& e : segment.at("entries")) {
        tools::NgramEntrySpec entry;
        entry.default_value = Value(e.value("default", json()), parity);
        if (e.contains("next")) {
          for (const auto& [key, value] : e["next"].items()) {
            entry.next[Word(1 - parity, key)] = Value(value, parity);
          }
        }
        entries.push_back(entry);
      }
      id = writer().AddNgrams(type, entries, deps);
    } else if (type == 16 || type == 17) {
      std::map<uint32_t, uint32_t> values;
      uint32_t next = 2;
      for (const Named& n : words_) {
        if ((n.type & 1) == parity && n.type <= 7) {
          next = std::max(next, writers_[n.file].Ref(n.id).nextnum);
        }
      }
      for (const auto& [key, value] : segment.at("translations").items()) {
        values[Word(parity, key)] = Value(value, 1 - parity);
      }
      id = writer().AddTranslates(type, segment.value("first", 2u), segment.value("next", next),
                                  values, deps);
    } else if (type == 28 || type == 29) {
      const Named& t = Find(segment.at("translates").get<std::string>());
      std::map<uint32_t, uint32_t> values;
      for (const auto& [key, value] : segment.at("translations").items()) {
        values[Word(parity, key)] = Value(value, 1 - parity);
      }
      id = writer().AddUpdate(type, writers_[t.file].Ref(t.id), values, deps);
    } else if (type == 24 || type == 25) {
      std::map<uint32_t, std::string> lookup;
      if (segment.contains("lookup")) {
        for (const auto& [word, entry] : segment["lookup"].items()) {
          lookup[Word(parity, word)] = entry.get<std::string>();
        }
      }
      id = writer().AddTransliteration(type, segment.at("entries").get<std::vector<std::string>>(),
                                       lookup, deps);
    } else {
      const uint16_t version = segment.value("version", 256);
      id = writer().AddPayload(type, version, Payload(segment), deps);
    }
    if (!writer().status().ok()) Die(std::string(writer().status().message()));
    if (segment.contains("name")) {
      names_[segment["name"].get<std::string>()] = {writers_.size() - 1, id, type};
    }
  }

  std::filesystem::path base_;
  std::vector<MergedDictWriter> writers_;
  std::map<std::string, Named> names_;
  std::vector<Named> words_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <description.json> <output directory>\n", argv[0]);
    return 2;
  }
  try {
    std::ifstream in(argv[1]);
    if (!in) Die(std::string("cannot read ") + argv[1]);
    const json description = json::parse(in);
    Builder(std::filesystem::path(argv[1]).parent_path()).Run(description, argv[2]);
  } catch (const Fatal& f) {
    std::fprintf(stderr, "merged_dict_tool: %s\n", f.message.c_str());
    return 1;
  } catch (const json::exception& e) {
    std::fprintf(stderr, "merged_dict_tool: bad description: %s\n", e.what());
    return 1;
  }
  return 0;
}
