/*
 * Checks the bridge by running calls through it and comparing what comes back. The stdio tests
 * feed JSON lines to a StdioWebLayer, mostly through Serve, which puts EchoPlugin behind a new
 * bridge, waits for the layer to report that it has finished, and returns the text it wrote; Lines
 * parses that text again. Calls may settle on other threads, so most of these tests accept the
 * answers in whatever order they come. The remaining tests drive the descriptor input, single
 * calls, the bridge, the view controller and the delegate proxy directly. The last two work on
 * process-wide state, so they clear the handlers or the factory they set.
 */
#include "platform/bridge/bridge.h"

#include <unistd.h>

#include <future>
#include <sstream>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/bridge/stdio_web_layer.h"

namespace platform {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

// Each method settles its call in a different way: at once, from another thread after a short or a
// long pause, not at all, or two times. The tests choose a method by the way of settling they
// need.
class EchoPlugin : public CAPPlugin, public CAPBridgedPlugin {
 public:
  std::string identifier() const override { return "EchoPlugin"; }
  std::string jsName() const override { return "Echo"; }
  // The texts here are the names a JSON line gives in "method"; a name outside this list, such as
  // "nope", is answered with a rejection that quotes it.
  std::vector<CAPPluginMethod> pluginMethods() const override {
    return {CAPPluginMethod("echo", CAPPluginReturnPromise, CAPSelector(&EchoPlugin::echo)),
            CAPPluginMethod("later", CAPPluginReturnPromise, CAPSelector(&EchoPlugin::later)),
            CAPPluginMethod("never", CAPPluginReturnPromise, CAPSelector(&EchoPlugin::never)),
            CAPPluginMethod("slow", CAPPluginReturnPromise, CAPSelector(&EchoPlugin::slow)),
            CAPPluginMethod("twice", CAPPluginReturnPromise, CAPSelector(&EchoPlugin::twice))};
  }
  void load() override { ++loads; }

  void echo(std::shared_ptr<CAPPluginCall> call) {
    // Copies the load count as the call finds it, so a test can tell that load() ran before the
    // call and not merely at some time.
    calls_seen_after_load = loads;
    // A missing "text" and one that is no text, such as the number 7, both give nullopt here, so
    // they share one rejection.
    std::optional<std::string> text = call->getString("text");
    if (!text) {
      call->reject("text must be provided.");
      return;
    }
    // Returns a text and a list so that both kinds of result value pass through the conversion to
    // JSON. The JSON object sorts its keys, which is why "list" stands before "text" in the
    // expected answers.
    call->resolve({{"text", *text}, {"list", std::vector<std::string>{"a", "b"}}});
  }
  void later(std::shared_ptr<CAPPluginCall> call) {
    // The thread holds its own reference to the call, which keeps it alive after this method has
    // returned. The pause makes it likely that the input has ended by then, so the answer depends
    // on the layer's wait for running calls.
    std::thread([call] {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      call->resolve();
    }).detach();
  }
  // Leaves the call unsettled, so its id stays pending in the layer until the wait at the end of
  // input runs out.
  void never(std::shared_ptr<CAPPluginCall>) {}
  // Resolves after half a second.
  void slow(std::shared_ptr<CAPPluginCall> call) {
    // Half a second lies between the two waits the time-out test uses, 100 ms and 2000 ms: the
    // call is late for the first and in time for the second.
    std::thread([call] {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      call->resolve();
    }).detach();
  }
  void twice(std::shared_ptr<CAPPluginCall> call) {
    call->resolve();
    // Must have no effect, since the call is settled already; the test expects a single resolved
    // answer for it.
    call->reject("second");
  }

  int loads = 0;
  // Stays -1 until echo runs, which keeps "not called" apart from "called before load", which
  // would give 0.
  int calls_seen_after_load = -1;
};

// Lacks the CAPBridgedPlugin base that declares a name and methods, so the bridge has to refuse
// it.
class PlainPlugin : public CAPPlugin {};

// Parses one JSON value per line. The parser throws on a line that is not JSON, an empty one
// included, so stray output fails the calling test.
std::vector<nlohmann::json> Lines(const std::string& text) {
  std::vector<nlohmann::json> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) out.push_back(nlohmann::json::parse(line));
  return out;
}

// Serves `input` through a bridge with an Echo plugin until the layer finishes.
// `unanswered`, when given, gets the number of calls the layer reported
// unanswered.
std::string Serve(const std::string& input, std::chrono::milliseconds drain_timeout,
                  bool* finished_in_time,
                  size_t max_line_bytes = StdioWebLayer::kMaxLineBytes,
                  size_t* unanswered = nullptr) {
  auto bridge = CAPBridge::Create();
  auto echo = std::make_shared<EchoPlugin>();
  EXPECT_TRUE(bridge->registerPluginInstance(echo));
  // The layer writes to this stream by reference from its own thread, so the text is read once the
  // layer has reported or the wait is over.
  std::ostringstream out;
  std::promise<size_t> finished;
  // Has to be owned by a shared_ptr: start() calls shared_from_this() to keep the layer alive in
  // its detached thread.
  auto layer = std::make_shared<StdioWebLayer>(
      std::make_shared<std::istringstream>(input), out, drain_timeout,
      [&](size_t left) { finished.set_value(left); }, max_line_bytes);
  layer->start(bridge);
  // Taking the future after the start loses nothing: a value set earlier is kept in the promise's
  // shared state.
  std::future<size_t> result = finished.get_future();
  *finished_in_time = result.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  // get() would block on a layer that has not finished, so it is called only after the wait
  // succeeded; otherwise `unanswered` keeps the caller's value.
  if (*finished_in_time && unanswered != nullptr) *unanswered = result.get();
  return out.str();
}

// Eleven lines go in and ten answers come out, because the empty line is skipped without one.
// Lines that give no usable id are answered under null, the others under their own id, whether it
// is a number or a text.
TEST(StdioWebLayerTest, AnswersEachCallAndKeepsServingAfterBadLines) {
  bool finished = false;
  std::string out = Serve(
      "{\"id\": 1, \"plugin\": \"Echo\", \"method\": \"echo\", \"options\": {\"text\": \"hi\"}}\n"
      "not json\n"
      "\n"
      "[1, 2]\n"
      "{\"id\": \"b\", \"plugin\": \"Nope\", \"method\": \"echo\"}\n"
      "{\"id\": 3, \"plugin\": \"Echo\", \"method\": \"nope\"}\n"
      "{\"id\": 4, \"plugin\": \"Echo\"}\n"
      "{\"id\": 5, \"plugin\": \"Echo\", \"method\": \"echo\", \"options\": []}\n"
      "{\"id\": 6, \"plugin\": \"Echo\", \"method\": \"echo\", \"options\": {\"text\": 7}}\n"
      "{\"id\": 7, \"plugin\": \"Echo\", \"method\": \"later\"}\n"
      "{\"id\": 8, \"plugin\": \"Echo\", \"method\": \"twice\"}\n",
      std::chrono::seconds(5), &finished);
  EXPECT_TRUE(finished);
  std::vector<nlohmann::json> lines = Lines(out);
  std::vector<std::string> texts;
  // Printing the parsed value again gives compact text with sorted keys, so the comparison doesn't
  // depend on how the layer spaced or ordered its output.
  for (const auto& l : lines) texts.push_back(l.dump());
  EXPECT_THAT(texts, UnorderedElementsAre(
      R"({"id":1,"resolved":{"list":["a","b"],"text":"hi"}})",
      R"({"id":null,"rejected":"Malformed call: a line must hold one JSON object."})",
      R"({"id":null,"rejected":"Malformed call: a line must hold one JSON object."})",
      R"({"id":"b","rejected":"Plugin \"Nope\" is not available."})",
      R"({"id":3,"rejected":"Plugin \"Echo\" has no method \"nope\"."})",
      R"({"id":4,"rejected":"Malformed call: \"plugin\" and \"method\" must be texts."})",
      R"({"id":5,"rejected":"Malformed call: \"options\" must be an object."})",
      R"({"id":6,"rejected":"text must be provided."})",
      R"({"id":7,"resolved":{}})",
      R"({"id":8,"resolved":{}})"));
}

// Nested(2, "1") gives [[1]]; an empty `inner` gives brackets alone, the innermost pair being an
// empty array.
std::string Nested(int depth, const std::string& inner) {
  return std::string(depth, '[') + inner + std::string(depth, ']');
}

TEST(StdioWebLayerTest, DeeplyNestedLinesAreRefusedAndServingGoesOn) {
  const std::string call = R"("plugin": "Echo", "method": "echo")";
  // With the limit at 64, the call and "options" use two levels, so limit - 2 = 62 arrays reach
  // exactly 64 and are served, while limit - 1 = 63 reach 65 and are refused.
  const int limit = StdioWebLayer::kMaxCallNesting;
  // The call object is the first level; "options" the second.
  std::string input =
      "{\"id\": " + Nested(100000, "1") + ", " + call + ", \"options\": {\"text\": \"a\"}}\n" +
      "{\"id\": 2, " + call + ", \"options\": {\"text\": \"b\", \"x\": " + Nested(100000, "") +
      "}}\n" +
      "{\"id\": 3, " + call + ", \"options\": {\"text\": \"c\", \"x\": " + Nested(limit - 2, "") +
      "}}\n" +
      "{\"id\": 4, " + call + ", \"options\": {\"text\": \"d\", \"x\": " + Nested(limit - 1, "") +
      "}}\n" +
      // Brackets inside texts do not count.
      "{\"id\": 5, " + call + ", \"options\": {\"text\": \"\\\"" + Nested(1000, "") + "\"}}\n" +
      "{\"id\": 6, " + call + ", \"options\": {\"text\": \"after\"}}\n" +
      "{" + call + ", \"options\": {\"x\": " + Nested(100000, "") + "}, \"id\": \"last\"}\n";
  // The default line length applies here and the deepest lines, some 200,000 bytes, stay within
  // it, so it is the nesting check that answers them.
  bool finished = false;
  std::string out = Serve(input, std::chrono::seconds(5), &finished);
  EXPECT_TRUE(finished);
  std::vector<std::string> texts;
  for (const auto& l : Lines(out)) texts.push_back(l.dump());
  // Refused under the line's id where it has one at the top.
  const std::string refused =
      R"("rejected":"Malformed call: a line may nest arrays and objects at most 64 deep."})";
  EXPECT_THAT(texts, UnorderedElementsAre(
      R"({"id":null,)" + refused, R"({"id":2,)" + refused,
      R"({"id":3,"resolved":{"list":["a","b"],"text":"c"}})", R"({"id":4,)" + refused,
      R"({"id":5,"resolved":{"list":["a","b"],"text":"\")" + Nested(1000, "") + R"("}})",
      R"({"id":6,"resolved":{"list":["a","b"],"text":"after"}})", R"({"id":"last",)" + refused));
}

// A line longer than the layer takes is refused, under its id wherever the
// line gives it, without being kept whole; lines up to the limit, however
// many blocks of input they take, are served, and so is everything after.
TEST(StdioWebLayerTest, OverlongLinesAreRefusedAndServingGoesOn) {
  // More than three of the 64 KiB chunks the layer reads at a time, so even the longest line it
  // accepts has to be put together from several.
  constexpr size_t kLimit = 200000;
  const std::string head = R"({"id": 1, "plugin": "Echo", "method": "echo", "options": {"text": ")";
  const std::string tail = "\"}}";
  // Fills the first line to exactly kLimit bytes; the line feed is not counted.
  const std::string fits(kLimit - head.size() - tail.size(), 'a');
  const std::string input =
      head + fits + tail + "\n" +                                           // exactly the limit
      R"({"id": "two", "plugin": "Echo", "method": "echo", "options": {"text": ")" + fits +
      "xx" + tail + "\n" +                                                  // two bytes more
      R"({"plugin": "Echo", "method": "echo", "options": {"text": ")" + fits + fits +
      R"("}, "id": 3})" + "\n" +                                             // its id comes late
      R"({"id": {"nested": 4}, "options": {"text": ")" + fits + fits + tail + "\n" +
      R"({"id": 5, "plugin": "Echo", "method": "echo", "options": {"text": "after"}})" + "\n";
  bool finished = false;
  const std::string out = Serve(input, std::chrono::seconds(5), &finished, kLimit);
  EXPECT_TRUE(finished);
  std::vector<std::string> texts;
  for (const auto& l : Lines(out)) texts.push_back(l.dump());
  const std::string refused = R"("rejected":"Call too long: a line may hold at most 200000 bytes."})";
  // An object is no usable id, so the fourth line is refused under null. The 200000 in the message
  // is kLimit, and the two must change together.
  EXPECT_THAT(texts, UnorderedElementsAre(
      R"({"id":1,"resolved":{"list":["a","b"],"text":")" + fits + R"("}})",
      R"({"id":"two",)" + refused, R"({"id":3,)" + refused, R"({"id":null,)" + refused,
      R"({"id":5,"resolved":{"list":["a","b"],"text":"after"}})"));
}

// The id of a line too long to keep is found as the line is read, wherever
// the line gives it and whatever its text holds; what the JSON reader
// would not take as the call's id gives null.
TEST(StdioWebLayerTest, TheIdOfAnOverlongLineIsFoundWhereverItStands) {
  // The text below is made at least twice this long, so each case is refused for its length, and
  // an id after the text is reached when the line's start has already been dropped.
  constexpr size_t kLimit = 100000;
  // A text that holds what could mislead a reader: quotes, backslashes,
  // brackets, commas and an "id" of its own.
  std::string text;
  while (text.size() < 2 * kLimit) text += R"(a \"id\": 5, {[}] \\ )";
  const std::string options = R"("options": {"text": ")" + text + R"("})";
  const std::string call = R"("plugin": "Echo", "method": "echo")";
  struct Case {
    std::string line;
    std::string id;  // as answered
  } cases[] = {
      {"{" + call + ", " + options + R"(, "id": 3})", "3"},
      {"{" + options + R"(,"id":"late"})", R"("late")"},
      {"{ " + options + " ,\t \"id\" : -2.5 }", "-2.5"},
      {"{" + options + R"(, "\u0069d": true})", "true"},
      {R"({"id": "a\"b\\", )" + options + "}", R"("a\"b\\")"},
      {R"({"id": "\ud83d", )" + options + "}", "\"\xEF\xBF\xBD\""},
      // The last of two ids, as the reader takes it.
      {R"({"id": 1, )" + options + R"(, "id": 2})", "2"},
      // Cut short inside the text: the id before it stands.
      {R"({"id": 7, )" + options, "7"},
      {"{" + options + R"(, "id": {"n": 4}})", "null"},
      {"{" + options + R"(, "id": [4]})", "null"},
      {R"({"options": {"id": 6, "text": ")" + text + R"("}})", "null"},
      {"{" + options + R"(, "idx": 8, "i": 9})", "null"},
      // A closing bracket that nothing opened leaves the members after it
      // the call's, and what they nest still nested.
      {R"({"n": 1], )" + options + R"(, "b": {"id": 3}, "id": 4})", "4"},
      {R"([{"id": 1}, ")" + text + R"("])", "null"},
      {R"({"id": ")" + std::string(5000, 'z') + "\", " + options + "}", "null"},
  };
  std::string input;
  for (const Case& c : cases) input += c.line + "\n";
  // A short line at the end shows that the scanner and the reader start afresh after the overlong
  // ones.
  input += R"({"id": "after", "plugin": "Echo", "method": "echo", "options": {"text": "x"}})" "\n";
  bool finished = false;
  const std::string out = Serve(input, std::chrono::seconds(5), &finished, kLimit);
  EXPECT_TRUE(finished);
  std::vector<std::string> ids;
  for (const auto& l : Lines(out)) {
    if (l.contains("resolved")) {
      EXPECT_EQ(l.dump(), R"({"id":"after","resolved":{"list":["a","b"],"text":"x"}})");
      continue;
    }
    EXPECT_EQ(l["rejected"], "Call too long: a line may hold at most 100000 bytes.");
    ids.push_back(l["id"].dump());
  }
  std::vector<std::string> expected;
  for (const Case& c : cases) expected.push_back(c.id);
  // Order matters here, unlike in the other tests: overlong lines are refused by the reading
  // thread itself, one after another, so the ids come in the order of the cases.
  EXPECT_EQ(ids, expected);
}

TEST(StdioWebLayerTest, LoneSurrogateEscapesBecomeReplacementCharacters) {
  // A web layer that cuts a text inside a character outside the Basic
  // Multilingual Plane sends half of its surrogate pair. The call is still
  // answered under its id, the half read as U+FFFD.
  struct Case {
    const char* text;      // as written in the JSON line
    const char* expected;  // the echoed text, UTF-8
  } cases[] = {
      {R"(cut \ud83d)", "cut \xEF\xBF\xBD"},
      {R"(\ude00 low first)", "\xEF\xBF\xBD low first"},
      {R"(\ud83d\ud83d\ude00)", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
      {R"(\ud83d\u0041)", "\xEF\xBF\xBD" "A"},
      {R"(\uD83D\uDE00 whole)", "\xF0\x9F\x98\x80 whole"},
      // An escaped backslash before "u" is no escape.
      {R"(\\ud83d)", "\\ud83d"},
      {R"(\\\ud83d)", "\\\xEF\xBF\xBD"},
  };
  std::string input;
  // The index serves as the call's id, so that each answer finds its case again whatever order the
  // answers arrive in.
  for (size_t i = 0; i < std::size(cases); ++i) {
    input += "{\"id\": " + std::to_string(i) +
             R"(, "plugin": "Echo", "method": "echo", "options": {"text": ")" + cases[i].text +
             "\"}}\n";
  }
  bool finished = false;
  std::string out = Serve(input, std::chrono::seconds(5), &finished);
  EXPECT_TRUE(finished);
  std::vector<nlohmann::json> lines = Lines(out);
  // Stops the test if an answer is missing or extra, which the loop below, going over the answers,
  // would not notice.
  ASSERT_EQ(lines.size(), std::size(cases));
  for (const nlohmann::json& line : lines) {
    ASSERT_TRUE(line["id"].is_number()) << line.dump();
    const size_t id = line["id"].get<size_t>();
    // Must come before the id is used as an index into `cases`.
    ASSERT_LT(id, std::size(cases));
    EXPECT_EQ(line["resolved"]["text"], cases[id].expected) << cases[id].text;
  }
}

// At the end of input the layer waits for the calls still running up to its
// time-out, then answers each of them with a rejection that says why and
// reports them unanswered; an answer that comes after that is not written.
TEST(StdioWebLayerTest, CallsStillRunningWhenTheWaitEndsAreRejectedAndReported) {
  struct Case {
    std::chrono::milliseconds drain_timeout;
    size_t unanswered;
    std::vector<std::string> answers;
  };
  // The wait is printed in seconds with its fraction, so 100 ms reads "0.1 s" and 2000 ms reads "2
  // s".
  const std::string late =
      R"("rejected":"Call not answered: the host stopped waiting for it 0.1 s after its )"
      R"(input ended (TRANSLATION_APP_DRAIN_TIMEOUT_SECONDS sets how long it waits)."})";
  // With 100 ms both "never" and "slow" are cut off, which gives 2 unanswered; with 2000 ms "slow"
  // resolves after 500 ms and only "never" is left, which gives 1.
  const Case cases[] = {
      {std::chrono::milliseconds(100), 2,
       {R"({"id":1,)" + late, R"({"id":"b",)" + late,
        R"({"id":3,"resolved":{"list":["a","b"],"text":"c"}})"}},
      // Given time, the slow call is answered; the one that never settles
      // is not, whatever the wait.
      {std::chrono::milliseconds(2000), 1,
       {R"({"id":1,"rejected":"Call not answered: the host stopped waiting for it 2 s after )"
        R"(its input ended (TRANSLATION_APP_DRAIN_TIMEOUT_SECONDS sets how long it waits)."})",
        R"({"id":"b","resolved":{}})", R"({"id":3,"resolved":{"list":["a","b"],"text":"c"}})"}},
  };
  for (const Case& c : cases) {
    // Set up here and not through Serve, because the output must still be open to a late answer
    // after the layer has reported that it finished.
    auto bridge = CAPBridge::Create();
    ASSERT_TRUE(bridge->registerPluginInstance(std::make_shared<EchoPlugin>()));
    auto out = std::make_shared<std::ostringstream>();
    std::promise<size_t> finished;
    // Taken before the layer starts, so the measured time can't come out shorter than the wait
    // itself.
    const auto start = std::chrono::steady_clock::now();
    auto layer = std::make_shared<StdioWebLayer>(
        std::make_shared<std::istringstream>(
            "{\"id\": 1, \"plugin\": \"Echo\", \"method\": \"never\"}\n"
            "{\"id\": \"b\", \"plugin\": \"Echo\", \"method\": \"slow\"}\n"
            "{\"id\": 3, \"plugin\": \"Echo\", \"method\": \"echo\", "
            "\"options\": {\"text\": \"c\"}}\n"),
        *out, c.drain_timeout, [&](size_t left) { finished.set_value(left); });
    layer->start(bridge);
    std::future<size_t> result = finished.get_future();
    ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(result.get(), c.unanswered);
    // A lower bound that shows the layer did wait: min(100, 500) = 100 ms in the first case, and
    // min(2000, 500) = 500 ms in the second, the time the slow call needs.
    EXPECT_GE(std::chrono::steady_clock::now() - start,
              std::min<std::chrono::milliseconds>(c.drain_timeout, std::chrono::milliseconds(500)));
    // Time for the slow call's own answer to come, and not be written.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    // Read after the pause, so that a late answer, had it been written, would show up as an extra
    // line.
    std::vector<std::string> texts;
    for (const auto& l : Lines(out->str())) texts.push_back(l.dump());
    EXPECT_THAT(texts, ::testing::UnorderedElementsAreArray(c.answers))
        << c.drain_timeout.count() << " ms";
  }
}

TEST(StdioWebLayerTest, TheFileDescriptorInputReadsLinesAsTheyArrive) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // 204,800 bytes against the reader's 65,536, so this line takes several reads.
  const std::string longer(200 * 1024, 'x');  // past the reader's buffer
  // The pieces break in the middle of lines, so a line has to be joined from separate reads. They
  // also hold an empty line and a last one without a line feed.
  const std::vector<std::string> pieces = {"first", " line\nsec", "ond\n\n",
                                           longer + "\n", "last without end"};
  // Writes from a thread of its own because a pipe holds a limited amount: a long write would
  // block until somebody reads. Closing the write end at the end is what gives the reader its end
  // of input.
  std::thread writer([&] {
    for (const std::string& piece : pieces) {
      for (size_t at = 0; at < piece.size();) {
        // write() may take fewer bytes than it is offered, so the loop goes on from where the last
        // one stopped.
        const ssize_t n = ::write(fds[1], piece.data() + at, piece.size() - at);
        ASSERT_GT(n, 0);
        at += static_cast<size_t>(n);
      }
      // Gives the reader time to take each piece alone, so that it meets half lines and has to
      // wait for the rest.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::close(fds[1]);
  });
  // The stream reads the descriptor without taking ownership of it, so the test closes it after
  // the last read.
  std::shared_ptr<std::istream> in = StdioWebLayer::InputFromFileDescriptor(fds[0]);
  std::vector<std::string> lines;
  for (std::string line; std::getline(*in, line);) lines.push_back(line);
  writer.join();
  ::close(fds[0]);
  EXPECT_EQ(lines, (std::vector<std::string>{"first line", "second", "", longer,
                                             "last without end"}));
}

// A number, a null and a missing key all read as nullopt, the same as having no text at all.
TEST(CAPPluginCallTest, SettlesOnceAndReadsOnlyTextOptions) {
  std::vector<CAPPluginCall::Outcome> outcomes;
  CAPPluginCall call("1", "m", {{"s", "x"}, {"n", 3}, {"nul", nullptr}},
                     [&](const CAPPluginCall::Outcome& o) { outcomes.push_back(o); });
  EXPECT_EQ(call.getString("s"), "x");
  EXPECT_EQ(call.getString("n"), std::nullopt);
  EXPECT_EQ(call.getString("nul"), std::nullopt);
  EXPECT_EQ(call.getString("missing"), std::nullopt);
  EXPECT_FALSE(call.isSettled());
  // Settles first and therefore decides the outcome; the resolve() after it must neither reach the
  // callback nor change the message.
  call.reject("no", "CODE", Error::Make("d", 1, "e"));
  call.resolve();
  EXPECT_TRUE(call.isSettled());
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_FALSE(outcomes[0].resolved);
  EXPECT_EQ(outcomes[0].message, "no");
}

TEST(CAPPluginCallTest, ConcurrentSettlementsDeliverExactlyOne) {
  // Atomic because the callback runs on whichever thread settles the call, and a faulty call could
  // run it on several at once.
  std::atomic<int> delivered{0};
  auto call = std::make_shared<CAPPluginCall>(
      "1", "m", nlohmann::json::object(), [&](const CAPPluginCall::Outcome&) { ++delivered; });
  std::vector<std::thread> threads;
  // Odd threads resolve and even ones reject, four of each, so both ways of settling compete. `i`
  // is captured by value because the loop goes on changing it.
  for (int i = 0; i < 8; ++i) threads.emplace_back([call, i] {
    if (i % 2) call->resolve(); else call->reject("r");
  });
  for (auto& t : threads) t.join();
  EXPECT_EQ(delivered, 1);
}

TEST(CAPBridgeTest, RegistersDeclaredPluginsOnceAndLoadsThemBeforeCalls) {
  auto bridge = CAPBridge::Create();
  auto echo = std::make_shared<EchoPlugin>();
  EXPECT_TRUE(bridge->registerPluginInstance(echo));
  EXPECT_EQ(echo->loads, 1);
  EXPECT_EQ(echo->pluginId(), "EchoPlugin");
  EXPECT_EQ(echo->pluginName(), "Echo");
  EXPECT_EQ(echo->bridge(), bridge);
  EXPECT_FALSE(bridge->registerPluginInstance(std::make_shared<EchoPlugin>()));  // same jsName
  EXPECT_FALSE(bridge->registerPluginInstance(std::make_shared<PlainPlugin>()));
  EXPECT_EQ(bridge->plugin("Echo"), echo);
  EXPECT_EQ(bridge->plugin("Other"), nullptr);

  // Waiting on a promise makes the test independent of the thread the bridge runs the method on.
  std::promise<CAPPluginCall::Outcome> result;
  bridge->handleCall("1", "Echo", "echo", {{"text", "x"}},
                     [&](const CAPPluginCall::Outcome& o) { result.set_value(o); });
  CAPPluginCall::Outcome o = result.get_future().get();
  EXPECT_TRUE(o.resolved);
  // at() and std::get throw when the key is missing or holds another type, so a wrong result fails
  // the test here.
  EXPECT_EQ(std::get<std::string>(o.data.at("text")), "x");
  // The value is 1 and not 0, so load() had finished counting before echo ran.
  EXPECT_EQ(echo->calls_seen_after_load, 1);
}

// Stands in for a real web layer: it notes the bridge it is started with and serves nothing, so
// the test needs no input and no threads.
class RecordingWebLayer : public CAPWebLayer {
 public:
  void start(std::shared_ptr<CAPBridge> bridge) override { started_with = bridge; }
  std::shared_ptr<CAPBridge> started_with;
};

TEST(CAPBridgeViewControllerTest, LoadingTheViewCreatesTheBridgeWithTheAppsPlugins) {
  // Static so that the registered factory, which may outlive this test, keeps a valid counter; a
  // lambda without captures can still use it.
  static std::atomic<int> created{0};
  CAPPluginRegistry::add([] {
    ++created;
    return std::make_shared<EchoPlugin>();
  });
  auto layer = std::make_shared<RecordingWebLayer>();
  // The factory hands out the one layer the test holds, so the test can look at it afterwards. It
  // is set on the class and not on a controller, which is why the end of the test clears it again.
  CAPBridgeViewController::setWebLayerFactory([layer] { return layer; });
  auto controller = std::make_shared<CAPBridgeViewController>();
  EXPECT_EQ(controller->bridge(), nullptr);
  controller->loadViewIfNeeded();
  // The second request must do nothing: another load would create a second plugin and raise
  // `created` to 2.
  controller->loadViewIfNeeded();
  ASSERT_NE(controller->bridge(), nullptr);
  EXPECT_EQ(created, 1);
  // The bridge returns the general plugin type, so a cast is needed to reach the load counter.
  auto echo = std::dynamic_pointer_cast<EchoPlugin>(controller->bridge()->plugin("Echo"));
  ASSERT_NE(echo, nullptr);
  EXPECT_EQ(echo->loads, 1);
  EXPECT_EQ(layer->started_with, controller->bridge());
  CAPBridgeViewController::setWebLayerFactory(nullptr);
}

TEST(DelegateProxyTest, UrlAnswersComeFromTheHandlers) {
  auto& proxy = ApplicationDelegateProxy::shared();
  // The proxy is shared by the whole process, so handlers left by other code could otherwise claim
  // the URL below.
  proxy.removeAllHandlers();
  UIApplication app;
  EXPECT_FALSE(proxy.application_openURL_options(app, "x://a", {}));  // nobody took it
  std::vector<std::string> seen;
  proxy.addURLHandler([&](const std::string& url, const URLOpenOptions&) {
    seen.push_back(url);
    return url == "x://yes";
  });
  EXPECT_TRUE(proxy.application_openURL_options(app, "x://yes", {}));
  EXPECT_FALSE(proxy.application_openURL_options(app, "x://no", {}));
  EXPECT_THAT(seen, ElementsAre("x://yes", "x://no"));
  // The handler refers to the local `seen`, so it must be gone from the shared proxy before this
  // test returns.
  proxy.removeAllHandlers();
}

}  // namespace
}  // namespace platform
