/*
 * Answers GET requests from a table of responses and records each request, with all shared state
 * behind one mutex. Answer runs on the HTTP server's side while a test calls the other methods, so
 * it copies what it needs under the lock and sends after releasing it. Gated responses wait on a
 * condition variable that OpenGate and the destructor signal.
 */
#include "tools/model_package/loopback_model_server.h"

#include <httplib.h>

namespace tools {

LoopbackModelServer::LoopbackModelServer()
    : http_([this](httplib::Server& server) {
        // The pattern matches every path, so unknown ones reach Answer too and are recorded before
        // their 404.
        server.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
          Answer(req, res);
        });
      }) {}

LoopbackModelServer::~LoopbackModelServer() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Must happen before `http_` is destroyed: that joins the handlers, and one still held at the
    // gate would never finish.
    stopping_ = true;
  }
  gate_cv_.notify_all();
}

void LoopbackModelServer::Answer(const httplib::Request& req, httplib::Response& res) {
  Response response;
  bool known = false;
  {
    std::unique_lock<std::mutex> lock(mu_);
    Request record{req.path, {}};
    for (const auto& [name, value] : req.headers) record.headers[name] = value;
    // Recorded before the lookup and the gate, so Hits() also counts unknown paths and requests
    // that are still waiting.
    requests_.push_back(std::move(record));
    auto it = responses_.find(req.path);
    if (it != responses_.end()) {
      known = true;
      response = it->second;
    }
    if (known && response.gated) {
      ++waiting_;
      // Waiting releases `mu_`, so other requests, Waiting() and OpenGate() can go on meanwhile.
      gate_cv_.wait(lock, [this] { return gate_open_ || stopping_; });
      --waiting_;
      if (stopping_) {
        res.status = 503;
        return;
      }
    }
  }
  if (!known) {
    res.status = 404;
    res.set_content("not found", "text/plain");
    return;
  }
  res.status = response.status;
  if (!response.interrupt) {
    res.set_content(response.body, "application/zip");
    return;
  }
  // The provider runs after Answer has returned, so the lambda shares ownership of the body.
  auto body = std::make_shared<std::string>(response.body);
  res.set_content_provider(
      body->size(), "application/zip",
      [body](size_t offset, size_t, httplib::DataSink& sink) {
        // With 1000 bytes, the full length is announced, the first call sends 500, and the call at
        // offset 500 returns false.
        size_t half = body->size() / 2;
        if (offset >= half) return false;  // drops the connection
        sink.write(body->data() + offset, half - offset);
        return true;
      });
}

std::string LoopbackModelServer::BaseURL() const { return http_.BaseURL(); }

void LoopbackModelServer::Serve(const std::string& path, Response response) {
  std::lock_guard<std::mutex> lock(mu_);
  responses_[path] = std::move(response);
}

void LoopbackModelServer::ServeFile(const std::string& path, const std::string& body) {
  Response response;
  response.body = body;
  Serve(path, std::move(response));
}

int LoopbackModelServer::Hits(const std::string& path) const {
  std::lock_guard<std::mutex> lock(mu_);
  int hits = 0;
  for (const Request& r : requests_) hits += r.path == path ? 1 : 0;
  return hits;
}

std::vector<LoopbackModelServer::Request> LoopbackModelServer::Requests() const {
  std::lock_guard<std::mutex> lock(mu_);
  return requests_;
}

int LoopbackModelServer::Waiting() const {
  std::lock_guard<std::mutex> lock(mu_);
  return waiting_;
}

void LoopbackModelServer::OpenGate() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    // The gate stays open, so later gated requests pass straight through until Reset() shuts it.
    gate_open_ = true;
  }
  gate_cv_.notify_all();
}

void LoopbackModelServer::Reset() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    responses_.clear();
    requests_.clear();
    gate_open_ = true;
  }
  gate_cv_.notify_all();
  std::lock_guard<std::mutex> lock(mu_);
  gate_open_ = false;
}

}  // namespace tools
