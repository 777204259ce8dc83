// The web layer of the host process: the app's web screens are outside this
// system, so their calls arrive as lines of JSON on standard input,
//   {"id": <any>, "plugin": "<jsName>", "method": "<name>", "options": {...}}
// and each call is answered by one line on standard output,
//   {"id": ..., "resolved": {...}}  or  {"id": ..., "rejected": "<message>"}.
// Malformed lines get a rejection and serving goes on; so do lines that nest
// arrays and objects more than kMaxCallNesting deep (the call object itself
// is the first level), which are refused before anything is read from them.
// Half of a surrogate pair escaped in a text without its other half ("\ud83d"
// alone, as a web layer sends when it cuts a text inside a character) is read
// as U+FFFD, so the call is answered under its id. A line longer than
// kMaxLineBytes (32 MiB: room for the longest text a call may carry, the
// Translation plugin's 4 MiB, however JSON escapes it) is refused without
// being kept whole: its id, wherever the line gives it, is found as the line
// is read. A rejection carries the line's id wherever one can be found.
//
// At the end of input the layer waits for the calls still running, up to
// the drain time-out; each call still running then is answered with a
// rejection that says so (its own answer, should it come later, is dropped).
// The layer then reports that it is finished, with the number of calls so
// left unanswered; the process then ends, failing when that number is not 0.
#ifndef PLATFORM_BRIDGE_STDIO_WEB_LAYER_H_
#define PLATFORM_BRIDGE_STDIO_WEB_LAYER_H_

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <map>
#include <string>

#include "platform/bridge/bridge.h"

namespace platform {

class StdioWebLayer : public CAPWebLayer, public std::enable_shared_from_this<StdioWebLayer> {
 public:
  static constexpr int kMaxCallNesting = 64;
  static constexpr size_t kMaxLineBytes = size_t{32} << 20;

  // Given the number of calls left unanswered at the end (0 when every call
  // settled in time).
  using FinishedCallback = std::function<void(size_t unanswered)>;

  // Reads `in` and writes `out` (both must outlive the layer); calls
  // `on_finished` once when input has ended and the calls have settled or
  // the drain time-out has passed. Lines longer than `max_line_bytes` are
  // refused.
  StdioWebLayer(std::shared_ptr<std::istream> in, std::ostream& out,
                std::chrono::milliseconds drain_timeout, FinishedCallback on_finished,
                size_t max_line_bytes = kMaxLineBytes);

  // The layer of this process: standard input, or the single call given on
  // the command line as `call <plugin> <method> [<options json>]`, whose
  // options are read from standard input when given as "-". When it is
  // finished the application terminates, with exit status 1 when a call was
  // left unanswered. The drain time-out is
  // TRANSLATION_APP_DRAIN_TIMEOUT_SECONDS (whole seconds, default 600).
  // Answers go to `out` (the process's standard output, which the app's
  // entry passes); it must outlive the layer.
  static std::shared_ptr<CAPWebLayer> ForProcess(std::ostream& out);

  void start(std::shared_ptr<CAPBridge> bridge) override;

  // A stream reading the file descriptor `fd` (not closed) through a buffer
  // of its own: standard input's stream reads and locks its file one
  // character at a time, which cost the host more than parsing the calls.
  static std::shared_ptr<std::istream> InputFromFileDescriptor(int fd);

 private:
  void Serve();
  void HandleLine(const std::string& line);
  void Reject(const nlohmann::json& id, const std::string& message);
  // The answer line (without its line feed).
  static std::string Answer(const nlohmann::json& id, const CAPPluginCall::Outcome& outcome);
  // Writes an answer line; the caller holds `mu_`.
  void WriteLocked(const std::string& answer);

  std::shared_ptr<std::istream> in_;
  std::ostream& out_;
  const std::chrono::milliseconds drain_timeout_;
  FinishedCallback on_finished_;
  const size_t max_line_bytes_;
  std::shared_ptr<CAPBridge> bridge_;

  // Guards the output and the calls not answered yet.
  std::mutex mu_;
  std::condition_variable settled_;
  uint64_t next_serial_ = 0;
  // The ids of the calls handed to the bridge and not answered yet, by the
  // order they came in.
  std::map<uint64_t, nlohmann::json> pending_;
};

}  // namespace platform

#endif  // PLATFORM_BRIDGE_STDIO_WEB_LAYER_H_
