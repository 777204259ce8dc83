// Process entry of the app.
#include <glog/logging.h>
#include <malloc.h>

#include <cstdlib>
#include <iostream>

#include "App/app_delegate.h"
#include "platform/bridge/bridge.h"
#include "platform/bridge/stdio_web_layer.h"
#include "platform/uikit/uikit.h"

int main(int argc, char** argv) {
  // A long call allocates and frees blocks of up to some megabytes in a
  // tight loop (a piece's tokens, the chart and phrase table of a sentence,
  // the answers joined). Blocks of that size are mapped afresh for each
  // allocation by default and unmapped when freed, and the free memory at
  // the top of the heap goes back to the system: each time, the pages are
  // faulted in and zeroed again. Blocks up to 32 MiB come from the heap
  // instead, and up to 64 MiB of free memory stays with the process for the
  // next allocations (what a call's peak held is held again by the next
  // long call anyway).
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  // The web layer: calls on standard input, answers on standard output.
  platform::CAPBridgeViewController::setWebLayerFactory(
      [] { return platform::StdioWebLayer::ForProcess(std::cout); });
  const int status =
      platform::UIApplicationMain(argc, argv, /*principalClassName=*/"", "AppDelegate");
  if (status != 0) {
    // The host fails when it stopped waiting for calls still running: their
    // threads go on using the registries, the logging library and the other
    // objects that exit() would destroy under them. The process ends without
    // destroying them, once its log is flushed (the web layer flushes each
    // answer as it writes it).
    google::FlushLogFiles(google::GLOG_INFO);
    std::_Exit(status);
  }
  return status;
}
