// The usage-event sink of the installation and remote-configuration clients.
// Events are step names with the caller's context; they never carry tokens,
// keys or configuration values.
#ifndef TOOLKIT_REMOTE_CONFIG_ZRV_REMOTE_CONFIG_LOGGER_H_
#define TOOLKIT_REMOTE_CONFIG_ZRV_REMOTE_CONFIG_LOGGER_H_

#include <memory>
#include <string>

class ZRVRemoteConfigLogger {
 public:
  virtual ~ZRVRemoteConfigLogger() = default;

  // Records nothing; subclasses may keep the events.
  virtual void logEvent(const std::string& event, const std::string& logEventContext) {
    (void)event;
    (void)logEventContext;
  }

  static std::shared_ptr<ZRVRemoteConfigLogger> logger() {
    return std::make_shared<ZRVRemoteConfigLogger>();
  }
};

#endif  // TOOLKIT_REMOTE_CONFIG_ZRV_REMOTE_CONFIG_LOGGER_H_
