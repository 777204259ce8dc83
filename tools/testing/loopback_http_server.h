// An HTTP server on 127.0.0.1 (any free port) for the duration of a test.
// Handlers are added through server(); the server is already listening when
// the constructor returns, and is stopped and joined by the destructor.
#ifndef TOOLS_TESTING_LOOPBACK_HTTP_SERVER_H_
#define TOOLS_TESTING_LOOPBACK_HTTP_SERVER_H_

#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

namespace tools {

class LoopbackHttpServer {
 public:
  // Runs before the server starts listening, so that handlers and hooks set
  // here are in place before the first request can arrive.
  using Configure = std::function<void(httplib::Server&)>;

  // Throws std::runtime_error when no port can be bound or the server does
  // not start.
  LoopbackHttpServer();
  explicit LoopbackHttpServer(const Configure& configure);
  ~LoopbackHttpServer();

  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  httplib::Server& server() { return *server_; }
  int port() const { return port_; }
  // "http://127.0.0.1:<port>".
  std::string BaseURL() const;
  // BaseURL() followed by `path` ("/a/b").
  std::string url(const std::string& path) const;

 private:
  std::unique_ptr<httplib::Server> server_;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace tools

#endif  // TOOLS_TESTING_LOOPBACK_HTTP_SERVER_H_
