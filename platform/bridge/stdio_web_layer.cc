#include "platform/bridge/stdio_web_layer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <thread>

#include <glog/logging.h>

namespace platform {
namespace {

// Follows JSON text a byte at a time: whether a byte stands inside a string,
// escaped there or not, and how deep arrays and objects nest around it. It
// checks nothing: text that is not JSON is followed all the same (a closing
// bracket with nothing open leaves the depth at 0). The id scan, the nesting
// check and the reader of a one-shot call's options all follow strings and
// nesting through it.
class JsonScanner {
 public:
  void Step(char c) {
    if (in_string_) {
      if (escaped_) {
        escaped_ = false;
      } else if (c == '\\') {
        escaped_ = true;
      } else if (c == '"') {
        in_string_ = false;
      }
    } else if (c == '"') {
      in_string_ = true;
    } else if (c == '{' || c == '[') {
      ++depth_;
    } else if ((c == '}' || c == ']') && depth_ > 0) {
      --depth_;
    }
  }

  // The first byte from `from` on (before `end`) that Step needs to see:
  // inside a string, where nothing is escaped, the next quote or backslash;
  // `from` itself elsewhere. The bytes passed over change nothing.
  const char* Skip(const char* from, const char* end) const {
    if (!in_string_ || escaped_) return from;
    return std::find_if(from, end, [](char c) { return c == '"' || c == '\\'; });
  }

  bool in_string() const { return in_string_; }
  size_t depth() const { return depth_; }

 private:
  bool in_string_ = false;
  bool escaped_ = false;
  size_t depth_ = 0;
};

// Reads a file descriptor in blocks; a read interrupted by a signal is
// made again, and an error ends the input as its end does.
class FileDescriptorBuffer : public std::streambuf {
 public:
  explicit FileDescriptorBuffer(int fd) : fd_(fd) {}

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    ssize_t n;
    do {
      n = ::read(fd_, data_, sizeof(data_));
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return traits_type::eof();
    setg(data_, data_, data_ + n);
    return traits_type::to_int_type(*gptr());
  }

 private:
  const int fd_;
  char data_[64 * 1024];
};

// One call line made of `head`, the bytes of a file descriptor and `tail`.
// Line breaks between the JSON tokens of the bytes are read as spaces, which
// mean the same there; one inside a string, where JSON allows none, is read
// as another control character, which the JSON reader refuses as well.
class EnclosedFileDescriptorBuffer : public std::streambuf {
 public:
  EnclosedFileDescriptorBuffer(std::string head, int fd, std::string tail)
      : head_(std::move(head)), fd_(fd), tail_(std::move(tail)) {
    setg(head_.data(), head_.data(), head_.data() + head_.size());
  }

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (part_ == Part::kHead) part_ = Part::kBody;
    if (part_ == Part::kBody) {
      ssize_t n;
      do {
        n = ::read(fd_, data_, sizeof(data_));
      } while (n < 0 && errno == EINTR);
      if (n > 0) {
        for (char* c = data_; c < data_ + n; ++c) {
          json_.Step(*c);
          if (*c == '\n' || *c == '\r') *c = json_.in_string() ? '\x01' : ' ';
        }
        setg(data_, data_, data_ + n);
        return traits_type::to_int_type(*gptr());
      }
      part_ = Part::kTail;
      setg(tail_.data(), tail_.data(), tail_.data() + tail_.size());
      return traits_type::to_int_type(*gptr());
    }
    return traits_type::eof();
  }

 private:
  enum class Part { kHead, kBody, kTail };
  std::string head_;
  const int fd_;
  std::string tail_;
  Part part_ = Part::kHead;
  JsonScanner json_;  // over the bytes of the file descriptor
  char data_[64 * 1024];
};

class EnclosedFileDescriptorInput : public std::istream {
 public:
  EnclosedFileDescriptorInput(std::string head, int fd, std::string tail)
      : std::istream(nullptr), buffer_(std::move(head), fd, std::move(tail)) {
    rdbuf(&buffer_);
  }

 private:
  EnclosedFileDescriptorBuffer buffer_;
};

class FileDescriptorInput : public std::istream {
 public:
  explicit FileDescriptorInput(int fd) : std::istream(nullptr), buffer_(fd) { rdbuf(&buffer_); }

 private:
  FileDescriptorBuffer buffer_;
};

// TRANSLATION_APP_DRAIN_TIMEOUT_SECONDS, a whole number of seconds; 600 when
// it is unset, and (with a warning) when it is not such a number. Longer
// waits than some 30 years are cut to that.
std::chrono::milliseconds DrainTimeoutFromEnvironment() {
  constexpr long long kDefaultSeconds = 600;
  constexpr long long kMostSeconds = 1000000000;
  const char* env = std::getenv("TRANSLATION_APP_DRAIN_TIMEOUT_SECONDS");
  if (env == nullptr) return std::chrono::seconds(kDefaultSeconds);
  char* end = nullptr;
  errno = 0;
  const long long seconds = std::strtoll(env, &end, 10);
  if (end == env || *end != '\0' || seconds < 0) {
    LOG(WARNING) << "TRANSLATION_APP_DRAIN_TIMEOUT_SECONDS is not a whole number of seconds; "
                 << "the host waits " << kDefaultSeconds << " s";
    return std::chrono::seconds(kDefaultSeconds);
  }
  return std::chrono::seconds(errno == ERANGE ? kMostSeconds : std::min(seconds, kMostSeconds));
}

// Whether the JSON text `text` nests arrays and objects more than `limit`
// deep. Counted on the bytes, before parsing: copying and printing a value
// recurse once per level, so a line nested deep enough would overflow the
// stack.
bool NestsDeeperThan(const std::string& text, int limit) {
  JsonScanner json;
  const char* const end = text.data() + text.size();
  for (const char* at = json.Skip(text.data(), end); at < end; at = json.Skip(at + 1, end)) {
    json.Step(*at);
    if (json.depth() > static_cast<size_t>(limit)) return true;
  }
  return false;
}

// The value of the four hexadecimal digits at `text[at]`, or -1.
int HexQuad(const std::string& text, size_t at) {
  if (at + 4 > text.size()) return -1;
  int value = 0;
  for (size_t i = at; i < at + 4; ++i) {
    const char c = text[i];
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return -1;
    }
    value = value * 16 + digit;
  }
  return value;
}

// `text` with every "\u" escape of half a surrogate pair that lacks its other
// half written as "\ufffd". A web layer that cuts a text inside a character
// outside the Basic Multilingual Plane sends such a half; the JSON reader
// refuses it, and the call could not be answered under its id.
std::string ReplaceLoneSurrogateEscapes(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!in_string) {
      in_string = c == '"';
      out += c;
      continue;
    }
    if (c == '"') {
      in_string = false;
      out += c;
      continue;
    }
    if (c != '\\' || i + 1 >= text.size()) {
      out += c;
      continue;
    }
    const int unit = text[i + 1] == 'u' ? HexQuad(text, i + 2) : -1;
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 7 < text.size() && text[i + 6] == '\\' &&
        text[i + 7] == 'u') {
      const int low = HexQuad(text, i + 8);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        out.append(text, i, 12);
        i += 11;
        continue;
      }
    }
    if (unit >= 0xD800 && unit <= 0xDFFF) {
      out += "\\ufffd";
      i += 5;
      continue;
    }
    // Any other escape: its two characters go through as they are.
    out.append(text, i, 2);
    ++i;
  }
  return out;
}

// `text` parsed as a call's JSON (lone surrogate escapes read as U+FFFD);
// discarded when it is not JSON.
nlohmann::json ParseCallText(const std::string& text) {
  return nlohmann::json::parse(ReplaceLoneSurrogateEscapes(text), nullptr,
                               /*allow_exceptions=*/false);
}

// Finds the "id" of a call line read a piece at a time, whatever the order of
// its fields, keeping nothing of the line but the id's own text: the keys of
// the top-level object are read, strings are skipped without being stored,
// and nested arrays and objects are counted over, however deep. The id is
// the scalar value of the last top-level "id" (as the JSON reader takes it);
// null when there is none, when it is an array or an object, when it is
// longer than kMaxIdBytes, or when the line is not a JSON object.
class CallIdScanner {
 public:
  static constexpr size_t kMaxIdBytes = 4096;

  void Feed(const char* data, size_t size) {
    const char* const end = data + size;
    for (const char* at = data; at < end && !failed_ && expect_ != Expect::kDone; ++at) {
      // The inside of a string that is neither a key nor the id is passed
      // over up to its next quote or backslash.
      if (!reading_id_ && expect_ != Expect::kKey) {
        at = json_.Skip(at, end);
        if (at == end) return;
      }
      Step(*at);
    }
  }
  void Feed(const std::string& text) { Feed(text.data(), text.size()); }

  nlohmann::json Id() const {
    // An id still being read where the line stops is taken when what there
    // is of it reads as JSON.
    const std::string& raw = reading_id_ ? value_ : id_;
    const bool unusable = reading_id_ ? id_unusable_ : id_was_unusable_;
    if (raw.empty() || unusable) return nullptr;
    nlohmann::json id = ParseCallText(raw);
    return id.is_discarded() || id.is_structured() ? nlohmann::json() : id;
  }

 private:
  // Where the reader stands inside the top-level object.
  enum class Expect { kObject, kKey, kColon, kValue, kInValue, kDone };

  void Step(char c) {
    const bool in_string = json_.in_string();
    const size_t depth = json_.depth();
    json_.Step(c);
    if (in_string) {
      if (expect_ == Expect::kKey && depth <= level_) {
        if (json_.in_string()) {
          Keep(&key_, c, 12, &key_too_long_);
        } else {
          at_id_ = !key_too_long_ && ParseCallText("\"" + key_ + "\"") == "id";
          expect_ = Expect::kColon;
        }
      }
      if (reading_id_) Keep(&value_, c, kMaxIdBytes, &id_unusable_);
      return;
    }
    // Inside a nested value, which the JSON scanner counts over.
    if (depth > level_) return;
    // A closing bracket that nothing opened is passed over: the members
    // after it are still the call's.
    if (json_.depth() < depth) level_ = json_.depth();
    const bool space = c == ' ' || c == '\t' || c == '\r' || c == '\n';
    switch (expect_) {
      case Expect::kObject:
        if (space) return;
        if (c != '{') {
          failed_ = true;
          return;
        }
        expect_ = Expect::kKey;
        return;
      case Expect::kKey:
        if (c == '"') {
          key_.clear();
          key_too_long_ = false;
        } else if (c == '}') {
          expect_ = Expect::kDone;
        }
        return;
      case Expect::kColon:
        if (c == ':') expect_ = Expect::kValue;
        return;
      case Expect::kValue:
        if (space) return;
        expect_ = Expect::kInValue;
        if (at_id_) {
          reading_id_ = true;
          value_.clear();
          id_unusable_ = false;
        }
        [[fallthrough]];
      case Expect::kInValue:
        if (c == ',' || c == '}') {
          EndValue();
          expect_ = c == ',' ? Expect::kKey : Expect::kDone;
          return;
        }
        if (reading_id_) {
          Keep(&value_, c, kMaxIdBytes, &id_unusable_);
          // A nested value is no call's id.
          if (c == '{' || c == '[') id_unusable_ = true;
        }
        return;
      case Expect::kDone:
        return;
    }
  }

  void EndValue() {
    if (!reading_id_) return;
    reading_id_ = false;
    at_id_ = false;
    id_.swap(value_);
    id_was_unusable_ = id_unusable_;
    if (id_was_unusable_) id_.clear();
  }

  static void Keep(std::string* to, char c, size_t limit, bool* too_long) {
    if (*too_long) return;
    if (to->size() >= limit) {
      *too_long = true;
      to->clear();
      return;
    }
    to->push_back(c);
  }

  JsonScanner json_;
  // The depth of the call object's members (the object's own brackets
  // count 1).
  size_t level_ = 1;
  Expect expect_ = Expect::kObject;
  bool failed_ = false;
  std::string key_;  // the key being read, while it may still be "id"
  bool key_too_long_ = false;
  bool at_id_ = false;       // the value being read is the id's
  bool reading_id_ = false;  // ... and has started
  std::string value_;        // its text so far
  bool id_unusable_ = false;
  std::string id_;  // the last id read whole
  bool id_was_unusable_ = false;
};

// The "id" of the whole call line `text`.
nlohmann::json CallIdOf(const std::string& text) {
  CallIdScanner scanner;
  scanner.Feed(text);
  return scanner.Id();
}

// Reads the next line of `in`, without its line feed, into `line`: false at
// the end of input. A line longer than `max_bytes` is not kept (`line` is
// left empty and `too_long` set): its bytes go through `id_scanner` as they
// are read, and are dropped.
bool ReadLine(std::istream& in, size_t max_bytes, std::string* line, bool* too_long,
              CallIdScanner* id_scanner) {
  line->clear();
  *too_long = false;
  *id_scanner = CallIdScanner();
  char chunk[64 * 1024];
  for (bool started = false;; started = true) {
    in.getline(chunk, sizeof(chunk));
    const size_t count = static_cast<size_t>(in.gcount());
    if (count == 0 && in.fail()) return started;
    // The chunk was filled before the line ended; the count holds the line
    // feed where one was read.
    const bool filled = in.fail() && !in.eof();
    const size_t stored = filled || in.eof() ? count : count - 1;
    if (!*too_long && stored > max_bytes - line->size()) {
      *too_long = true;
      id_scanner->Feed(*line);
      std::string().swap(*line);
    }
    if (*too_long) {
      id_scanner->Feed(chunk, stored);
    } else {
      line->append(chunk, stored);
    }
    if (!filled) return true;
    in.clear();
  }
}

// "600 s", "0.25 s".
std::string Seconds(std::chrono::milliseconds duration) {
  std::ostringstream text;
  text << duration.count() / 1000.0 << " s";
  return text.str();
}

nlohmann::json ToJson(const CAPPluginCall::ResultData& data) {
  nlohmann::json object = nlohmann::json::object();
  for (const auto& [key, value] : data) {
    std::visit([&, k = key](const auto& v) { object[k] = v; }, value);
  }
  return object;
}

}  // namespace

StdioWebLayer::StdioWebLayer(std::shared_ptr<std::istream> in, std::ostream& out,
                             std::chrono::milliseconds drain_timeout,
                             FinishedCallback on_finished, size_t max_line_bytes)
    : in_(std::move(in)),
      out_(out),
      drain_timeout_(drain_timeout),
      on_finished_(std::move(on_finished)),
      max_line_bytes_(max_line_bytes) {}

std::shared_ptr<std::istream> StdioWebLayer::InputFromFileDescriptor(int fd) {
  return std::make_shared<FileDescriptorInput>(fd);
}

std::shared_ptr<CAPWebLayer> StdioWebLayer::ForProcess(std::ostream& out) {
  std::shared_ptr<std::istream> in = InputFromFileDescriptor(STDIN_FILENO);
  UIApplication* app = UIApplication::sharedApplication();
  if (app != nullptr && !app->arguments().empty() && app->arguments()[0] == "call") {
    const std::vector<std::string>& args = app->arguments();
    nlohmann::json line = {{"id", 1}};
    if (args.size() > 1) line["plugin"] = args[1];
    if (args.size() > 2) line["method"] = args[2];
    if (args.size() > 3 && args[3] == "-") {
      // The options are standard input: a text too long for one argument
      // (the system refuses arguments above 128 KiB) comes this way, up to
      // the length of a call line.
      std::string head = line.dump();
      head.back() = ',';
      in = std::make_shared<EnclosedFileDescriptorInput>(head + "\"options\":", STDIN_FILENO,
                                                         "}\n");
    } else {
      if (args.size() > 3) {
        // Passed on as text when it is not JSON (or nested too deep to
        // handle), so the door rejects it clearly.
        nlohmann::json options(nlohmann::json::value_t::discarded);
        if (!NestsDeeperThan(args[3], kMaxCallNesting - 1)) {
          options = ParseCallText(args[3]);
        }
        line["options"] = options.is_discarded() ? nlohmann::json(args[3]) : options;
      }
      in = std::make_shared<std::istringstream>(line.dump() + "\n");
    }
  }
  return std::make_shared<StdioWebLayer>(
      in, out, DrainTimeoutFromEnvironment(), [](size_t unanswered) {
        // A call left without its own answer makes the process fail.
        if (UIApplication* application = UIApplication::sharedApplication()) {
          application->terminate(unanswered == 0 ? 0 : 1);
        }
      });
}

void StdioWebLayer::start(std::shared_ptr<CAPBridge> bridge) {
  bridge_ = std::move(bridge);
  std::thread([self = shared_from_this()] { self->Serve(); }).detach();
}

void StdioWebLayer::Serve() {
  std::string line;
  bool too_long = false;
  CallIdScanner id_scanner;
  while (ReadLine(*in_, max_line_bytes_, &line, &too_long, &id_scanner)) {
    if (too_long) {
      Reject(id_scanner.Id(), "Call too long: a line may hold at most " +
                                  std::to_string(max_line_bytes_) + " bytes.");
      continue;
    }
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    HandleLine(line);
  }
  std::string().swap(line);
  // Every call still running when the wait ends is answered now, with a
  // rejection that says why; its own answer, should it come later, is not
  // written.
  const std::string message =
      "Call not answered: the host stopped waiting for it " + Seconds(drain_timeout_) +
      " after its input ended (TRANSLATION_APP_DRAIN_TIMEOUT_SECONDS sets how long it waits).";
  size_t unanswered = 0;
  {
    std::unique_lock<std::mutex> lock(mu_);
    if (!settled_.wait_for(lock, drain_timeout_, [&] { return pending_.empty(); })) {
      unanswered = pending_.size();
      LOG(WARNING) << unanswered << " call(s) left unanswered " << Seconds(drain_timeout_)
                   << " after the end of input";
      for (const auto& [serial, id] : pending_) {
        CAPPluginCall::Outcome outcome;
        outcome.message = message;
        WriteLocked(Answer(id, outcome));
      }
      pending_.clear();
    }
  }
  if (on_finished_) on_finished_(unanswered);
}

void StdioWebLayer::HandleLine(const std::string& line) {
  if (NestsDeeperThan(line, kMaxCallNesting)) {
    Reject(CallIdOf(line), "Malformed call: a line may nest arrays and objects at most " +
                               std::to_string(kMaxCallNesting) + " deep.");
    return;
  }
  nlohmann::json call = ParseCallText(line);
  if (call.is_discarded() || !call.is_object()) {
    // Under the id the line gives before or after what spoils it.
    Reject(CallIdOf(line), "Malformed call: a line must hold one JSON object.");
    return;
  }
  nlohmann::json id = call.contains("id") ? call["id"] : nlohmann::json();
  auto plugin = call.find("plugin");
  auto method = call.find("method");
  if (plugin == call.end() || !plugin->is_string() || method == call.end() ||
      !method->is_string()) {
    Reject(id, "Malformed call: \"plugin\" and \"method\" must be texts.");
    return;
  }
  nlohmann::json options = nlohmann::json::object();
  if (auto it = call.find("options"); it != call.end() && !it->is_null()) {
    if (!it->is_object()) {
      Reject(id, "Malformed call: \"options\" must be an object.");
      return;
    }
    options = *it;
  }
  uint64_t serial;
  {
    std::lock_guard<std::mutex> lock(mu_);
    serial = next_serial_++;
    pending_.emplace(serial, id);
  }
  auto self = shared_from_this();
  bridge_->handleCall(id.dump(), plugin->get<std::string>(), method->get<std::string>(),
                      std::move(options),
                      [self, id, serial](const CAPPluginCall::Outcome& outcome) {
                        const std::string answer = Answer(id, outcome);
                        std::lock_guard<std::mutex> lock(self->mu_);
                        // Answered already when the wait at the end of input ran out.
                        if (self->pending_.erase(serial) == 0) return;
                        self->WriteLocked(answer);
                        self->settled_.notify_all();
                      });
}

void StdioWebLayer::Reject(const nlohmann::json& id, const std::string& message) {
  CAPPluginCall::Outcome outcome;
  outcome.message = message;
  const std::string answer = Answer(id, outcome);
  std::lock_guard<std::mutex> lock(mu_);
  WriteLocked(answer);
}

std::string StdioWebLayer::Answer(const nlohmann::json& id, const CAPPluginCall::Outcome& outcome) {
  nlohmann::json answer = {{"id", id}};
  if (outcome.resolved) {
    answer["resolved"] = ToJson(outcome.data);
  } else {
    answer["rejected"] = outcome.message;
  }
  // Invalid UTF-8 from a plugin is replaced rather than thrown on.
  return answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void StdioWebLayer::WriteLocked(const std::string& answer) {
  out_ << answer << '\n';
  out_.flush();
}

}  // namespace platform
