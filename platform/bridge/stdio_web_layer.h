// The web layer of the host process: the app's web screens are outside this
// system, so their calls arrive as lines of JSON on standard input,
//   {"id": <any>, "plugin": "<jsName>", "method": "<name>", "options": {...}}
// and each settled call is answered by one line on standard output,
//   {"id": ..., "resolved": {...}}  or  {"id": ..., "rejected": "<message>"}.
// Malformed lines get a rejection and serving goes on; so do lines that nest
// arrays and objects more than kMaxCallNesting deep (the call object itself
// is the first level), which are refused before anything is read from them.
// Half of a surrogate pair escaped in a text without its other half ("\ud83d"
// alone, as a web layer sends when it cuts a text inside a character) is read
// as U+FFFD, so the call is answered under its id. A line longer than
// kMaxLineBytes (32 MiB: room for the longest text a call may carry, the
// Translation plugin's 4 MiB, however JSON escapes it) is refused without
// being kept whole: its first bytes give the id it is refused under. At the
// end of input,
// once every pending call has settled (or the drain time-out has passed), the
// layer reports that it is finished; the process then ends.
#ifndef PLATFORM_BRIDGE_STDIO_WEB_LAYER_H_
#define PLATFORM_BRIDGE_STDIO_WEB_LAYER_H_

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>

#include "platform/bridge/bridge.h"

namespace platform {

class StdioWebLayer : public CAPWebLayer, public std::enable_shared_from_this<StdioWebLayer> {
 public:
  static constexpr int kMaxCallNesting = 64;
  static constexpr size_t kMaxLineBytes = size_t{32} << 20;

  // Reads `in` and writes `out` (both must outlive the layer); calls
  // `on_finished` once when input has ended and the calls have settled.
  // Lines longer than `max_line_bytes` are refused.
  StdioWebLayer(std::shared_ptr<std::istream> in, std::ostream& out,
                std::chrono::milliseconds drain_timeout, std::function<void()> on_finished,
                size_t max_line_bytes = kMaxLineBytes);

  // The layer of this process: standard input, or the single call given on
  // the command line as `call <plugin> <method> [<options json>]`. When it is
  // finished the application terminates. The drain time-out is
  // TRANSLATION_APP_DRAIN_TIMEOUT_SECONDS (default 600).
  static std::shared_ptr<CAPWebLayer> ForProcess();

  void start(std::shared_ptr<CAPBridge> bridge) override;

  // A stream reading the file descriptor `fd` (not closed) through a buffer
  // of its own: standard input's stream reads and locks its file one
  // character at a time, which cost the host more than parsing the calls.
  static std::shared_ptr<std::istream> InputFromFileDescriptor(int fd);

 private:
  void Serve();
  void HandleLine(const std::string& line);
  void Write(const nlohmann::json& id, const CAPPluginCall::Outcome& outcome);
  void Reject(const nlohmann::json& id, const std::string& message);

  std::shared_ptr<std::istream> in_;
  std::ostream& out_;
  const std::chrono::milliseconds drain_timeout_;
  std::function<void()> on_finished_;
  const size_t max_line_bytes_;
  std::shared_ptr<CAPBridge> bridge_;

  std::mutex mu_;
  std::condition_variable settled_;
  int pending_ = 0;
};

}  // namespace platform

#endif  // PLATFORM_BRIDGE_STDIO_WEB_LAYER_H_
