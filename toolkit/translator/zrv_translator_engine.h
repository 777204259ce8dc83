// The engine of one translator: the DictionaryManager that loads a language
// pair's package and the serial queue that runs every call into it.
//
// Loading a package (mapping and checking its files, setting up its
// tokenizers and splitters) costs far more than translating a sentence, and
// an app translates one sentence after another, each through a translator
// that lives only until its answer. So an engine that has loaded is kept in
// a process-wide table under its translator's cache key, and the next
// translator of the same pair and context takes it, loaded, with its queue
// (and the queue's worker thread). The table drops an engine, unloading it:
// - when a load or a delete changed the installed models it read (a new
//   package, or none);
// - on the application's memory warning;
// - when the dictionary factory changes (engines made from now on differ).
// A translator still holding a dropped engine loads it again on its next
// translation. Translators themselves stay unowned by the table: the
// translator cache keeps holding them weakly.
//
// The queue takes a long translation's batches in turn with other work: a
// block queued with asyncBetweenBatches also runs, ahead of its place,
// between two batches of a translation running on the queue, once it is
// ready to (the translator queues its model checks and its translations of
// texts of one batch so). So a short translation written after a long one
// of the same pair is answered after the long one's current batch, not
// after all of it.
//
// A kept engine outlives the rule values its rule files were written from:
// it records the remote configuration's values generation of its last rule
// refresh, and a translation that finds the values changed refreshes the
// rule files and has the engine read them again (not the package).
#ifndef TOOLKIT_TRANSLATOR_ZRV_TRANSLATOR_ENGINE_H_
#define TOOLKIT_TRANSLATOR_ZRV_TRANSLATOR_ENGINE_H_

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/dispatch/dispatch.h"
#include "toolkit/loader/zrv_translate_model_loader.h"
#include "translating/native_app/dictionary/dictionary_manager.h"

class ZRVTranslatorEngine : public std::enable_shared_from_this<ZRVTranslatorEngine> {
 public:
  using Loaders = std::vector<std::shared_ptr<ZRVTranslateModelLoader>>;
  // What the installed models looked like: per loader, whether its
  // dictionary directory exists and the hash of the installed package.
  using ModelsState = std::vector<std::pair<bool, std::string>>;

  // The kept engine of `key` when it reads the models of exactly `loaders`,
  // else a new one that has loaded nothing (and is not kept yet).
  static std::shared_ptr<ZRVTranslatorEngine> engineForKey(const std::string& key,
                                                           const Loaders& loaders);
  // Drops every kept engine.
  static void releaseAll();
  // Drops the kept engines that read `loader`'s model if the installed
  // models changed since they loaded. Returns at once; the check runs on
  // each engine's queue.
  static void releaseIfModelsChanged(const ZRVTranslateModelLoader* loader);
  // Engines made from now on use dictionaries made by `factory` (an empty
  // one restores the engine's own); the kept engines are dropped.
  static void setDictionaryFactory(
      translating::native_app::mergeddict::DictionaryManager::DictionaryFactory factory);

  ZRVTranslatorEngine(std::string key, Loaders loaders);
  ZRVTranslatorEngine(const ZRVTranslatorEngine&) = delete;
  ZRVTranslatorEngine& operator=(const ZRVTranslatorEngine&) = delete;

  const std::shared_ptr<platform::DispatchQueue>& queue() const { return queue_; }

  // What a block queued with asyncBetweenBatches leads to on the queue.
  enum class FollowUp {
    kMore,  // more work, queued from other threads (a model check's answer)
    kNone,  // nothing: it ends its request (a translation)
  };
  // Queues `block` on the queue. It may run earlier, between two batches of
  // a translation running on the queue (runWaitingBlocks), when `ready`
  // (called on the queue; none: always) answers true there; either way it
  // runs once. `block` must not load or unload the engine.
  void asyncBetweenBatches(platform::DispatchBlock block, std::function<bool()> ready = nullptr,
                           FollowUp follow_up = FollowUp::kMore);
  // On the queue, between two batches of a translation: runs the waiting
  // blocks that are ready, in the order they were queued, and those that
  // come after them while it waits a little for the work they lead to (a
  // model check's answer comes back through other threads before its
  // translation is queued), for at most a second. Once the last block it
  // ran leads to nothing more, the translation goes on at once. Does
  // nothing inside a block it runs.
  void runWaitingBlocks();
  // On the queue: runWaitingBlocks is running (the engine is not unloaded
  // or reloaded then).
  bool isBetweenBatches() const { return running_waiting_; }

  // The rest on the queue only.
  translating::native_app::mergeddict::DictionaryManager& manager() { return *manager_; }
  bool isLoaded() const { return loaded_; }
  ModelsState currentModelsState() const;
  // Records the end of a load that read the models in `state`; an engine
  // that loaded is kept.
  void loadDidEnd(bool loaded, ModelsState state);
  // Unloads, and drops the engine from the table, when the installed models
  // are no longer those it loaded (not between the batches of a
  // translation).
  void unloadIfModelsChanged();
  // Loaded, and the installed models are still those it loaded.
  bool isLoadedAndCurrent() const { return loaded_ && currentModelsState() == loaded_state_; }
  // The remote configuration's values generation that the engine's rule
  // files were last written from.
  uint64_t rulesGeneration() const { return rules_generation_; }
  void setRulesGeneration(uint64_t generation) { rules_generation_ = generation; }

 private:
  void unload();

  const std::string key_;
  const Loaders loaders_;
  const std::shared_ptr<platform::DispatchQueue> queue_;
  const std::unique_ptr<translating::native_app::mergeddict::DictionaryManager> manager_;
  bool loaded_ = false;
  ModelsState loaded_state_;
  uint64_t rules_generation_ = 0;

  // A block of asyncBetweenBatches not run yet.
  struct Waiting {
    platform::DispatchBlock block;
    std::function<bool()> ready;
    FollowUp follow_up;
  };
  // Takes `waiting` out of waiting_ for running: false when it was taken
  // before.
  bool take(const std::shared_ptr<Waiting>& waiting);

  // Guards waiting_ and added_ (queued from any thread).
  std::mutex waiting_mu_;
  std::condition_variable waiting_added_;
  std::list<std::shared_ptr<Waiting>> waiting_;
  uint64_t added_ = 0;
  // On the queue only: runWaitingBlocks is running.
  bool running_waiting_ = false;
};

#endif  // TOOLKIT_TRANSLATOR_ZRV_TRANSLATOR_ENGINE_H_
