// Process entry of the app.
#include "App/app_delegate.h"
#include "platform/uikit/uikit.h"

int main(int argc, char** argv) {
  return platform::UIApplicationMain(argc, argv, /*principalClassName=*/"", "AppDelegate");
}
