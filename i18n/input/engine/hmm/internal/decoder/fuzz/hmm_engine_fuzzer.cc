// Drives an engine over the tiny fixture pair with arbitrary input: the
// bytes are read as a list of operations (appends of strings and steps,
// deletions, separators, selections, batch editing, candidate fills and
// reads). Every answer must stay inside the engine's contracts.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "i18n/input/engine/hmm/internal/decoder/hmm_engine.h"
#include "i18n/input/engine/hmm/internal/decoder/hmm_engine_factory.h"
#include "i18n/input/engine/hmm/internal/decoder/testing/engine_fixture.h"
#include "i18n/input/engine/hmm/internal/storage/data_manager.h"
#include "i18n/input/engine/hmm/internal/storage/setting_manager.h"
#include "i18n/input/transliteration/internal/scheme_file_utils.h"

namespace {

using namespace i18n_input::engine::hmm;  // NOLINT: a small program

// The engine reads this end value as "up to the current last vertex", so an operation can reach
// the end of the input without tracking its length.
constexpr int kLast = 32767;

// A cursor over the input. Reading past the end yields zero bytes, so an operation cut short still
// gets operands, all of them zero.
struct Fuzzed {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  bool done() const { return at >= size; }
  uint8_t Byte() { return at < size ? data[at++] : 0; }
  std::string Text(size_t n) {
    // Clips the length to what is left: with 10 bytes, 8 of them read, a request for 5 gives 2.
    // The cursor therefore stops at the size.
    n = std::min(n, size - std::min(size, at));
    std::string text(reinterpret_cast<const char*>(data + at), n);
    at += n;
    return text;
  }
};

// Builds one engine on the first call and hands out the same one afterwards, so each run has to
// begin with a Reset.
HmmEngine* Engine() {
  static HmmEngineFactory* factory = new HmmEngineFactory();
  static HmmEngine* engine = [] {
    // The fixture's folder, removed at exit (the engine itself is never
    // destroyed).
    static std::string dir =
        (std::filesystem::temp_directory_path() / "hmm_engine_fuzzer.XXXXXX").string();
    // mkdtemp replaces the X characters inside the string itself. The string is static because the
    // captureless exit handler below still needs the name.
    if (mkdtemp(dir.data()) == nullptr) abort();
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    });
    testing::EngineFixture fixture = testing::DefaultEngineFixture();
    // A short limit keeps decoding cheap and lets a few appends reach the refusal path.
    fixture.decoder_setting.set_max_input_length(24);
    // Evaluated left to right: the files must be written before the two schemes that name them are
    // enrolled.
    if (!testing::WriteEngineFixture(dir, &fixture).ok() ||
        !EnrollDataSchemeFromFile(dir + "/" + testing::kFixtureDataScheme,
                                  BINARY_SCHEME_FILE, dir, factory->GetDataManager()) ||
        !EnrollSettingSchemeFromFile(dir + "/" + testing::kFixtureSettingScheme,
                                     BINARY_SCHEME_FILE, "", "u", factory->GetSettingManager())) {
      abort();
    }
    HmmEngine* created = factory->CreateEngine(testing::kFixtureEngineId, "u").release();
    if (created == nullptr) abort();
    return created;
  }();
  return engine;
}

void ReadCandidates(HmmEngine* engine) {
  const int count = engine->GetCandidateCount();
  // The indexes -1 and count are out of range on purpose: the getters must answer them with empty
  // values.
  for (int i = -1; i <= count; ++i) {
    engine->GetCandidateString(i);
    const auto range = engine->GetCandidateRange(i);
    if (i >= 0 && i < count && (range.start < 0 || range.start > range.end)) abort();
    for (int j = 0; j < engine->GetCandidateTokenCount(i); ++j) {
      engine->GetTokenString(engine->GetCandidateToken(i, j));
    }
    // Cycles through features 1 to 4; index -1 gives 4, since -1 & 3 is 3.
    engine->GetCandidateTokenFeatureCount(i, 1 + (i & 3));
  }
  for (int i = 0; i < engine->GetSegmentCount(); ++i) {
    const Segment* segment = engine->GetSegment(i);
    engine->GetSegmentConvertedString(segment);
    for (int j = 0; j < engine->GetSegmentTokenCount(segment); ++j) {
      const Token* token = engine->GetSegmentToken(segment, j);
      engine->GetTokenNormalizedString(token);
      for (int k = 0; k < engine->GetTokenInputUnitCount(token); ++k) {
        engine->GetInputUnitString(engine->GetTokenInputUnit(token, k));
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  HmmEngine* engine = Engine();
  engine->Reset();
  Fuzzed in{data, size};
  bool batch = false;
  while (!in.done()) {
    const uint8_t op = in.Byte();
    // Every operation takes two bytes, the code and this operand from 0 to 11; some cases read
    // more.
    const int a = in.Byte() % 12;
    switch (op % 10) {
      case 0:
        engine->Append({ScoredInput(in.Text(a), 0.0f)}, kWholeStringInput);
        break;
      case 1:
        engine->Append({ScoredInput(in.Text(1 + a % 4), -static_cast<float>(a))},
                       static_cast<InputType>(a % 4));
        break;
      case 2:
        engine->Delete({a % 8, kLast});
        break;
      case 3: {
        const int end = in.Byte();
        // The start runs from -1 to 10. A byte of 255 means the last vertex, others give 0 to 15,
        // so inverted and overlong ranges occur too.
        engine->FillCandidateList({a - 1, end == 255 ? kLast : end % 16});
        ReadCandidates(engine);
        break;
      }
      case 4:
        engine->SelectCandidate(a % 4);
        break;
      case 5:
        engine->HighlightCandidate(a % 4);
        break;
      case 6:
        engine->SetSeparator(a % 8 - 1, in.Byte() % 3);
        break;
      case 7:
        batch = !batch;
        if (batch) {
          engine->BeginBatchEditing();
        } else {
          engine->EndBatchEditing();
        }
        break;
      case 8:
        // The wrap at 9 can invert the range: a = 7 with byte 5 gives {7, 3}, which the engine
        // must refuse.
        engine->SelectRange({a % 8, (a + in.Byte()) % 9});
        break;
      default:
        if (engine->FillTokenCandidateList({a % 8, kLast}) != 0) {
          engine->SelectTokenCandidate(in.Byte() % 4);
        }
        break;
    }
  }
  // A batch left open would leave appended input undecoded when the final read comes.
  if (batch) engine->EndBatchEditing();
  ReadCandidates(engine);
  return 0;
}
