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

class FileDescriptorInput : public std::istream {
 public:
  explicit FileDescriptorInput(int fd) : std::istream(nullptr), buffer_(fd) { rdbuf(&buffer_); }

 private:
  FileDescriptorBuffer buffer_;
};

std::chrono::milliseconds DrainTimeoutFromEnvironment() {
  const char* env = std::getenv("TRANSLATION_APP_DRAIN_TIMEOUT_SECONDS");
  if (env != nullptr) {
    char* end = nullptr;
    long seconds = std::strtol(env, &end, 10);
    if (end != env && *end == '\0' && seconds >= 0) return std::chrono::seconds(seconds);
  }
  return std::chrono::seconds(600);
}

// Whether the JSON text `text` nests arrays and objects more than `limit`
// deep. Counted on the bytes, before parsing: copying and printing a value
// recurse once per level, so a line nested deep enough would overflow the
// stack.
bool NestsDeeperThan(const std::string& text, int limit) {
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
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

// The "id" of a call line that nests too deep to take whole: the line is
// parsed with every nested array and object left out as it is read (the
// parser itself keeps its own stack), so nothing deep is ever built, copied
// or printed. Null when the line has no scalar "id" or is not JSON.
nlohmann::json ShallowCallId(const std::string& text) {
  using Event = nlohmann::json::parse_event_t;
  const nlohmann::json shallow = nlohmann::json::parse(
      ReplaceLoneSurrogateEscapes(text),
      [](int depth, Event event, nlohmann::json&) {
        return depth == 0 || (event != Event::object_start && event != Event::array_start);
      },
      /*allow_exceptions=*/false);
  if (!shallow.is_object()) return nullptr;
  auto id = shallow.find("id");
  // A nested "id" was left out while reading: it reads as discarded.
  return id == shallow.end() || id->is_discarded() ? nlohmann::json() : *id;
}

// The "id" of a call line of which only the start is kept: the scalar
// value of "id" at the top of the call object, where `start` holds it
// whole. Null otherwise. The parser keeps its own stack, so nothing nested
// in the start is built.
nlohmann::json LeadingCallId(const std::string& start) {
  class IdReader : public nlohmann::json_sax<nlohmann::json> {
   public:
    nlohmann::json id;

    bool null() override { return Value(nullptr); }
    bool boolean(bool value) override { return Value(value); }
    bool number_integer(number_integer_t value) override { return Value(value); }
    bool number_unsigned(number_unsigned_t value) override { return Value(value); }
    bool number_float(number_float_t value, const string_t&) override { return Value(value); }
    bool string(string_t& value) override { return Value(value); }
    bool binary(binary_t&) override { return Value(nullptr); }
    bool start_object(std::size_t) override { return Open(); }
    bool start_array(std::size_t) override { return Open(); }
    bool end_object() override { return Close(); }
    bool end_array() override { return Close(); }
    bool key(string_t& name) override {
      at_id_ = depth_ == 1 && name == "id";
      return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
      return false;
    }

   private:
    // Stops reading once the id's value has been read.
    bool Value(nlohmann::json value) {
      if (!at_id_) return true;
      id = std::move(value);
      return false;
    }
    // A nested "id" is no call's id.
    bool Open() {
      ++depth_;
      return !at_id_;
    }
    bool Close() {
      --depth_;
      return true;
    }

    int depth_ = 0;
    bool at_id_ = false;
  };
  IdReader reader;
  nlohmann::json::sax_parse(ReplaceLoneSurrogateEscapes(start), &reader);
  return reader.id;
}

// Reads the next line of `in`, without its line feed, into `line`: false at
// the end of input. Of a line longer than `max_bytes` only the first
// `max_bytes` bytes are kept (`too_long` tells); the rest is read and
// dropped.
bool ReadLine(std::istream& in, size_t max_bytes, std::string* line, bool* too_long) {
  line->clear();
  *too_long = false;
  char chunk[64 * 1024];
  for (bool started = false;; started = true) {
    in.getline(chunk, sizeof(chunk));
    const size_t count = static_cast<size_t>(in.gcount());
    if (count == 0 && in.fail()) return started;
    // The chunk was filled before the line ended; the count holds the line
    // feed where one was read.
    const bool filled = in.fail() && !in.eof();
    const size_t stored = filled || in.eof() ? count : count - 1;
    const size_t kept = std::min(stored, max_bytes - line->size());
    line->append(chunk, kept);
    *too_long = *too_long || kept < stored;
    if (!filled) return true;
    in.clear();
  }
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
                             std::function<void()> on_finished, size_t max_line_bytes)
    : in_(std::move(in)),
      out_(out),
      drain_timeout_(drain_timeout),
      on_finished_(std::move(on_finished)),
      max_line_bytes_(max_line_bytes) {}

std::shared_ptr<std::istream> StdioWebLayer::InputFromFileDescriptor(int fd) {
  return std::make_shared<FileDescriptorInput>(fd);
}

std::shared_ptr<CAPWebLayer> StdioWebLayer::ForProcess() {
  std::shared_ptr<std::istream> in = InputFromFileDescriptor(STDIN_FILENO);
  UIApplication* app = UIApplication::sharedApplication();
  if (app != nullptr && !app->arguments().empty() && app->arguments()[0] == "call") {
    const std::vector<std::string>& args = app->arguments();
    nlohmann::json line = {{"id", 1}};
    if (args.size() > 1) line["plugin"] = args[1];
    if (args.size() > 2) line["method"] = args[2];
    if (args.size() > 3) {
      // Passed on as text when it is not JSON (or nested too deep to handle),
      // so the door rejects it clearly.
      nlohmann::json options(nlohmann::json::value_t::discarded);
      if (!NestsDeeperThan(args[3], kMaxCallNesting - 1)) {
        options = ParseCallText(args[3]);
      }
      line["options"] = options.is_discarded() ? nlohmann::json(args[3]) : options;
    }
    in = std::make_shared<std::istringstream>(line.dump() + "\n");
  }
  return std::make_shared<StdioWebLayer>(in, std::cout, DrainTimeoutFromEnvironment(), [] {
    if (UIApplication* application = UIApplication::sharedApplication()) application->terminate();
  });
}

void StdioWebLayer::start(std::shared_ptr<CAPBridge> bridge) {
  bridge_ = std::move(bridge);
  std::thread([self = shared_from_this()] { self->Serve(); }).detach();
}

void StdioWebLayer::Serve() {
  std::string line;
  bool too_long = false;
  while (ReadLine(*in_, max_line_bytes_, &line, &too_long)) {
    if (too_long) {
      Reject(LeadingCallId(line), "Call too long: a line may hold at most " +
                                      std::to_string(max_line_bytes_) + " bytes.");
      continue;
    }
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    HandleLine(line);
  }
  {
    std::unique_lock<std::mutex> lock(mu_);
    if (!settled_.wait_for(lock, drain_timeout_, [&] { return pending_ == 0; })) {
      LOG(WARNING) << pending_ << " call(s) still pending at the end of input";
    }
  }
  if (on_finished_) on_finished_();
}

void StdioWebLayer::HandleLine(const std::string& line) {
  if (NestsDeeperThan(line, kMaxCallNesting)) {
    Reject(ShallowCallId(line), "Malformed call: a line may nest arrays and objects at most " +
                        std::to_string(kMaxCallNesting) + " deep.");
    return;
  }
  nlohmann::json call = ParseCallText(line);
  if (call.is_discarded() || !call.is_object()) {
    Reject(nullptr, "Malformed call: a line must hold one JSON object.");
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
  {
    std::lock_guard<std::mutex> lock(mu_);
    ++pending_;
  }
  auto self = shared_from_this();
  bridge_->handleCall(id.dump(), plugin->get<std::string>(), method->get<std::string>(),
                      std::move(options), [self, id](const CAPPluginCall::Outcome& outcome) {
                        self->Write(id, outcome);
                        std::lock_guard<std::mutex> lock(self->mu_);
                        --self->pending_;
                        self->settled_.notify_all();
                      });
}

void StdioWebLayer::Reject(const nlohmann::json& id, const std::string& message) {
  CAPPluginCall::Outcome outcome;
  outcome.message = message;
  Write(id, outcome);
}

void StdioWebLayer::Write(const nlohmann::json& id, const CAPPluginCall::Outcome& outcome) {
  nlohmann::json answer = {{"id", id}};
  if (outcome.resolved) {
    answer["resolved"] = ToJson(outcome.data);
  } else {
    answer["rejected"] = outcome.message;
  }
  // Invalid UTF-8 from a plugin is replaced rather than thrown on.
  std::string text = answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::lock_guard<std::mutex> lock(mu_);
  out_ << text << '\n';
  out_.flush();
}

}  // namespace platform
