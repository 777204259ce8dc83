/*
 * Carries calls from the web layer to plugin methods, and system events to the handlers plugins
 * add. A call is queued by the bridge, looked up by plugin and method name when its turn comes,
 * and settled through its sink. The view controller sets this up: it creates the bridge, registers
 * the plugins and then starts the web layer. Scene events pass through the scene proxy to the
 * application proxy, which asks its handlers. Shared lists and callbacks are copied under their
 * mutex and invoked after it is released, so a callback may call back into the same object.
 */
#include "platform/bridge/bridge.h"

#include <glog/logging.h>

namespace platform {

// ---- CAPPluginCall

CAPPluginCall::CAPPluginCall(std::string callbackId, std::string methodName,
                             nlohmann::json options, Sink sink)
    : callback_id_(std::move(callbackId)),
      method_name_(std::move(methodName)),
      options_(options.is_object() ? std::move(options) : nlohmann::json::object()),
      sink_(std::move(sink)) {}

// The constructor replaces options that are not a JSON object with an empty one, so the search has
// an object to work on. A number is not converted: 5 gives nothing, not "5".
std::optional<std::string> CAPPluginCall::getString(const std::string& key) const {
  auto it = options_.find(key);
  if (it == options_.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

void CAPPluginCall::resolve() { resolve(ResultData{}); }

void CAPPluginCall::resolve(const ResultData& data) {
  Outcome outcome;
  outcome.resolved = true;
  outcome.data = data;
  Settle(std::move(outcome));
}

void CAPPluginCall::reject(const std::string& message, const std::optional<std::string>&,
                           ErrorPtr, const std::optional<ResultData>&) {
  Outcome outcome;
  outcome.message = message;
  Settle(std::move(outcome));
}

void CAPPluginCall::Settle(Outcome outcome) {
  // The exchange is atomic, so when two threads settle at once just one of them reads false and
  // goes on. That thread alone touches sink_, which therefore needs no lock.
  if (settled_.exchange(true)) {
    LOG(WARNING) << "call " << callback_id_ << " (" << method_name_
                 << ") was already settled; ignoring a second settlement";
    return;
  }
  // Moving the sink out frees what it captured when this function returns, even if a plugin keeps
  // the call object longer.
  Sink sink = std::move(sink_);
  if (sink) sink(outcome);
}

// ---- CAPPluginRegistry

namespace {
std::mutex g_registry_mu;
// Callers hold g_registry_mu. The list is created on first use, so factories can be added during
// static initialization, and it is not destroyed at exit.
std::vector<CAPPluginRegistry::Factory>& RegistryList() {
  static auto* list = new std::vector<CAPPluginRegistry::Factory>();
  return *list;
}
}  // namespace

bool CAPPluginRegistry::add(Factory factory) {
  std::lock_guard<std::mutex> lock(g_registry_mu);
  RegistryList().push_back(std::move(factory));
  return true;
}

// Returns a copy, so the caller runs the factories without the lock and a factory may itself call
// add.
std::vector<CAPPluginRegistry::Factory> CAPPluginRegistry::all() {
  std::lock_guard<std::mutex> lock(g_registry_mu);
  return RegistryList();
}

// ---- CAPBridge

CAPBridge::CAPBridge() : queue_(CreateSerialQueue("bridge")) {}

// The constructor is private, which rules out make_shared here. Owning the bridge by shared_ptr
// from the start is what makes shared_from_this in handleCall work.
std::shared_ptr<CAPBridge> CAPBridge::Create() {
  return std::shared_ptr<CAPBridge>(new CAPBridge());
}

bool CAPBridge::registerPluginInstance(const std::shared_ptr<CAPPlugin>& plugin) {
  // CAPPlugin and CAPBridgedPlugin are unrelated types, so a plugin must derive from both for this
  // cast to succeed. A null plugin also ends up in the refusal below.
  auto* declared = dynamic_cast<const CAPBridgedPlugin*>(plugin.get());
  if (declared == nullptr) {
    LOG(ERROR) << "a plugin without a bridged declaration was not registered";
    return false;
  }
  Entry entry;
  entry.plugin = plugin;
  for (const CAPPluginMethod& method : declared->pluginMethods()) {
    // With two methods of one name, emplace keeps the first.
    entry.methods.emplace(method.name(), method);
  }
  const std::string js_name = declared->jsName();
  // Set before load(), so that load() can already use bridge(). The link is weak because the
  // bridge owns the plugin, and a strong one would keep both alive forever.
  plugin->bridge_ = weak_from_this();
  if (plugin->plugin_id_.empty()) plugin->plugin_id_ = declared->identifier();
  if (plugin->plugin_name_.empty()) plugin->plugin_name_ = js_name;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (!plugins_.emplace(js_name, std::move(entry)).second) {
      LOG(ERROR) << "a plugin named " << js_name << " is already registered";
      return false;
    }
  }
  // Runs after mu_ is released: a load() that calls plugin() on this bridge would otherwise
  // deadlock.
  plugin->load();
  return true;
}

std::shared_ptr<CAPPlugin> CAPBridge::plugin(const std::string& jsName) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = plugins_.find(jsName);
  return it == plugins_.end() ? nullptr : it->second.plugin;
}

void CAPBridge::handleCall(const std::string& callbackId, const std::string& pluginName,
                           const std::string& methodName, nlohmann::json options,
                           CAPPluginCall::Sink sink) {
  auto call = std::make_shared<CAPPluginCall>(callbackId, methodName, std::move(options),
                                              std::move(sink));
  // The block holds the bridge, so it outlives its queued calls. Names are resolved when the block
  // runs, so a plugin registered in the meantime is found.
  queue_->async([self = shared_from_this(), pluginName, call] {
    std::shared_ptr<CAPPlugin> plugin;
    std::optional<CAPPluginMethod> method;
    {
      std::lock_guard<std::mutex> lock(self->mu_);
      auto it = self->plugins_.find(pluginName);
      if (it != self->plugins_.end()) {
        // Plugin and method are copied out, so the selector runs without the lock and the plugin
        // stays alive during it.
        plugin = it->second.plugin;
        auto m = it->second.methods.find(call->methodName());
        if (m != it->second.methods.end()) method = m->second;
      }
    }
    if (!plugin) {
      call->reject("Plugin \"" + pluginName + "\" is not available.");
    } else if (!method || !method->selector()) {
      // A method declared with an empty selector is answered like an unknown one.
      call->reject("Plugin \"" + pluginName + "\" has no method \"" + call->methodName() + "\".");
    } else {
      // Nothing is settled here after the selector returns; the plugin does that, at once or later
      // through the shared call.
      method->selector()(*plugin, call);
    }
  });
}

// ---- CAPBridgeViewController

namespace {
std::mutex g_web_layer_mu;
CAPBridgeViewController::WebLayerFactory& WebLayerFactorySlot() {
  static auto* factory = new CAPBridgeViewController::WebLayerFactory();
  return *factory;
}
}  // namespace

void CAPBridgeViewController::setWebLayerFactory(WebLayerFactory factory) {
  std::lock_guard<std::mutex> lock(g_web_layer_mu);
  WebLayerFactorySlot() = std::move(factory);
}

void CAPBridgeViewController::viewDidLoad() {
  bridge_ = CAPBridge::Create();
  for (const CAPPluginRegistry::Factory& factory : CAPPluginRegistry::all()) {
    // A factory may return null, and a refused plugin does not stop the ones after it.
    if (std::shared_ptr<CAPPlugin> plugin = factory()) bridge_->registerPluginInstance(plugin);
  }
  WebLayerFactory factory;
  {
    std::lock_guard<std::mutex> lock(g_web_layer_mu);
    factory = WebLayerFactorySlot();
  }
  if (factory) web_layer_ = factory();
  // Started last, so the plugins are registered before the web layer receives the bridge.
  if (web_layer_) web_layer_->start(bridge_);
}

// ---- ApplicationDelegateProxy

ApplicationDelegateProxy& ApplicationDelegateProxy::shared() {
  static auto* proxy = new ApplicationDelegateProxy();
  return *proxy;
}

bool ApplicationDelegateProxy::application_openURL_options(UIApplication&, const std::string& url,
                                                           const URLOpenOptions& options) {
  std::vector<URLHandler> handlers;
  {
    std::lock_guard<std::mutex> lock(mu_);
    handlers = url_handlers_;
  }
  bool handled = false;
  // The handler call stands left of ||, so each handler runs even after another took the URL. With
  // the operands swapped, the first true would skip the rest.
  for (const URLHandler& h : handlers) handled = h(url, options) || handled;
  return handled;
}

bool ApplicationDelegateProxy::application_continueUserActivity_restorationHandler(
    UIApplication&, const NSUserActivity& activity, RestorationHandler) {
  std::vector<ActivityHandler> handlers;
  {
    std::lock_guard<std::mutex> lock(mu_);
    handlers = activity_handlers_;
  }
  bool handled = false;
  for (const ActivityHandler& h : handlers) handled = h(activity) || handled;
  return handled;
}

void ApplicationDelegateProxy::addURLHandler(URLHandler handler) {
  std::lock_guard<std::mutex> lock(mu_);
  url_handlers_.push_back(std::move(handler));
}

void ApplicationDelegateProxy::addActivityHandler(ActivityHandler handler) {
  std::lock_guard<std::mutex> lock(mu_);
  activity_handlers_.push_back(std::move(handler));
}

void ApplicationDelegateProxy::removeAllHandlers() {
  std::lock_guard<std::mutex> lock(mu_);
  url_handlers_.clear();
  activity_handlers_.clear();
}

// ---- SceneDelegateProxy

SceneDelegateProxy& SceneDelegateProxy::shared() {
  static auto* proxy = new SceneDelegateProxy();
  return *proxy;
}

// Replays what the scene was launched with as if it were already running. With two URLs and one
// activity the observer hears "willConnect", "openURLContexts" and "continueUserActivity", once
// each.
void SceneDelegateProxy::scene_willConnectToSession_options(const std::shared_ptr<UIScene>& scene,
                                                            const std::shared_ptr<UISceneSession>&,
                                                            const UISceneConnectionOptions& options) {
  Notify("willConnect");
  if (!options.URLContexts.empty()) scene_openURLContexts(scene, options.URLContexts);
  for (const NSUserActivity& activity : options.userActivities) {
    scene_continueUserActivity(scene, activity);
  }
}

void SceneDelegateProxy::scene_openURLContexts(const std::shared_ptr<UIScene>&,
                                               const std::vector<UIOpenURLContext>& contexts) {
  Notify("openURLContexts");
  UIApplication* app = UIApplication::sharedApplication();
  // Without an application object the observer has heard the event, but the URLs are dropped.
  if (app == nullptr) return;
  for (const UIOpenURLContext& context : contexts) {
    ApplicationDelegateProxy::shared().application_openURL_options(*app, context.URL,
                                                                   context.options);
  }
}

void SceneDelegateProxy::scene_continueUserActivity(const std::shared_ptr<UIScene>&,
                                                    const NSUserActivity& activity) {
  Notify("continueUserActivity");
  UIApplication* app = UIApplication::sharedApplication();
  if (app == nullptr) return;
  ApplicationDelegateProxy::shared().application_continueUserActivity_restorationHandler(
      *app, activity, nullptr);
}

void SceneDelegateProxy::setObserver(Observer observer) {
  std::lock_guard<std::mutex> lock(mu_);
  observer_ = std::move(observer);
}

// Works on a copy, so an observer may call setObserver from inside its callback. One replaced on
// another thread meanwhile can still hear this event.
void SceneDelegateProxy::Notify(const std::string& event) {
  Observer observer;
  {
    std::lock_guard<std::mutex> lock(mu_);
    observer = observer_;
  }
  if (observer) observer(event);
}

}  // namespace platform
