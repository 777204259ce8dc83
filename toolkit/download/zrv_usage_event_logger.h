// Usage events of model delivery: what was downloaded, from where, and how it
// ended. The toolkit records none of them by default; an app that wants
// statistics passes a logger of its own.
#ifndef TOOLKIT_DOWNLOAD_ZRV_USAGE_EVENT_LOGGER_H_
#define TOOLKIT_DOWNLOAD_ZRV_USAGE_EVENT_LOGGER_H_

#include <map>
#include <string>

class ZRVUsageEventLogger {
 public:
  using Fields = std::map<std::string, std::string>;

  virtual ~ZRVUsageEventLogger() = default;

  // Called on whatever thread the event happens on.
  virtual void logEvent(const std::string& name, const Fields& fields) {
    (void)name;
    (void)fields;
  }
};

#endif  // TOOLKIT_DOWNLOAD_ZRV_USAGE_EVENT_LOGGER_H_
