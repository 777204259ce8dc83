// The bridge plugins this app hosts, one factory per plugin class.
#include <initializer_list>

#include "CapacitorZarvoTranslation/translation_plugin.h"
#include "platform/bridge/bridge.h"

namespace app {
namespace {

bool RegisterAll(std::initializer_list<platform::CAPPluginRegistry::Factory> factories) {
  for (const auto& factory : factories) platform::CAPPluginRegistry::add(factory);
  return true;
}

const bool kRegistered = RegisterAll({
    [] { return std::make_shared<TranslationPlugin>(); },
});

}  // namespace
}  // namespace app
