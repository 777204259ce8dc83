/*
 * Runs an httplib server on a thread of its own. The constructor configures, binds, starts the
 * thread and then polls until the server runs; the destructor stops the server before joining,
 * since the thread sits in the listen call until then.
 */
#include "tools/testing/loopback_http_server.h"

#include <atomic>
#include <chrono>
#include <stdexcept>

#include <httplib.h>

namespace tools {

LoopbackHttpServer::LoopbackHttpServer() : LoopbackHttpServer(Configure()) {}

LoopbackHttpServer::LoopbackHttpServer(const Configure& configure)
    : server_(std::make_unique<httplib::Server>()) {
  // The default constructor passes an empty function, which would throw if called.
  if (configure) configure(*server_);
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("cannot bind a port on 127.0.0.1");
  auto listen_ended = std::make_shared<std::atomic<bool>>(false);
  httplib::Server* server = server_.get();
  thread_ = std::thread([server, listen_ended] {
    server->listen_after_bind();
    listen_ended->store(true);
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!server_->is_running()) {
    // The flag catches a listen call that returned early, without waiting out the ten seconds.
    if (listen_ended->load() || std::chrono::steady_clock::now() > deadline) {
      server_->stop();
      // The destructor does not run when the constructor throws, and destroying a joinable thread
      // would end the program.
      thread_.join();
      throw std::runtime_error("the loopback HTTP server on port " + std::to_string(port_) +
                               " did not start");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

LoopbackHttpServer::~LoopbackHttpServer() {
  server_->stop();
  thread_.join();
}

std::string LoopbackHttpServer::BaseURL() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

std::string LoopbackHttpServer::url(const std::string& path) const { return BaseURL() + path; }

}  // namespace tools
