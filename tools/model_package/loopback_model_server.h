// A model server for tests and the demo: an HTTP server on 127.0.0.1 (any
// free port) that answers GET requests from a table of paths. Unknown paths
// answer 404. A response may be held back until the gate opens, or cut off
// halfway to simulate a broken connection.
#ifndef TOOLS_MODEL_PACKAGE_LOOPBACK_MODEL_SERVER_H_
#define TOOLS_MODEL_PACKAGE_LOOPBACK_MODEL_SERVER_H_

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tools/testing/loopback_http_server.h"

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace tools {

class LoopbackModelServer {
 public:
  struct Response {
    int status = 200;
    std::string body;
    // Sends half of the body, then closes the connection.
    bool interrupt = false;
    // Waits until OpenGate() before answering.
    bool gated = false;
  };

  struct Request {
    std::string path;
    std::map<std::string, std::string> headers;
  };

  LoopbackModelServer();
  ~LoopbackModelServer();

  LoopbackModelServer(const LoopbackModelServer&) = delete;
  LoopbackModelServer& operator=(const LoopbackModelServer&) = delete;

  // "http://127.0.0.1:<port>".
  std::string BaseURL() const;

  void Serve(const std::string& path, Response response);
  // Answers `path` with status 200 and `body`.
  void ServeFile(const std::string& path, const std::string& body);

  // The number of requests for `path` so far.
  int Hits(const std::string& path) const;
  // Every request so far, in arrival order.
  std::vector<Request> Requests() const;
  // The number of requests that wait at the gate right now.
  int Waiting() const;

  void OpenGate();
  // Forgets the table, the recorded requests and the gate's state.
  void Reset();

 private:
  void Answer(const httplib::Request& req, httplib::Response& res);

  mutable std::mutex mu_;
  std::condition_variable gate_cv_;
  bool gate_open_ = false;
  bool stopping_ = false;
  int waiting_ = 0;
  std::map<std::string, Response> responses_;
  std::vector<Request> requests_;
  // Last: stopped and joined before the state its handler uses goes.
  LoopbackHttpServer http_;
};

}  // namespace tools

#endif  // TOOLS_MODEL_PACKAGE_LOOPBACK_MODEL_SERVER_H_
