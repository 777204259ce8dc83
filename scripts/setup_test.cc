// scripts/setup with the programs it runs (dpkg-query, apt-get, cmake,
// ninja, ccache) replaced by fakes that log their calls: the package checks,
// the source-built dependencies and the configuration run once, and again
// only when something they depend on has changed; the build runs every time,
// so a changed source is always rebuilt.
#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "tools/testing/command.h"
#include "tools/testing/files.h"
#include "tools/testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;

class SetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // dpkg-query -W -f=FORMAT PACKAGE...: every package installed at the
    // version in "version", except those listed in "absent".
    Fake("dpkg-query", R"(echo "dpkg-query" >> "$FAKE/log"
version=$(<"$FAKE/version")
absent=" $(echo $(<"$FAKE/absent")) "
for p in "$@"; do
  case $p in -*) continue ;; esac
  [[ $absent == *" $p "* ]] || echo "$p $version install ok installed"
done)");
    // apt-get install ... PACKAGE...: the packages are installed.
    Fake("apt-get", R"(echo "apt-get $*" >> "$FAKE/log"
if [ "$1" = install ]; then
  for p in "$@"; do sed -i "/^$p\$/d" "$FAKE/absent"; done
fi)");
    Fake("sudo", R"(exec "$@")");
    Fake("ccache", "");
    // Configuring makes build.ninja, or fails with the status in
    // "cmake_status".
    Fake("cmake", R"(echo "cmake $*" >> "$FAKE/log"
status=$(cat "$FAKE/cmake_status" 2>/dev/null || echo 0)
if [ "$status" = 0 ]; then mkdir -p "$BUILD_DIR" && touch "$BUILD_DIR/build.ninja"; fi
exit "$status")");
    Fake("ninja", R"(echo "ninja $*" >> "$FAKE/log")");
    tools::WriteFile(fake() / "version", "1.0");
    tools::WriteFile(fake() / "absent", "");
  }

  fs::path fake() const { return dir_.path() / "fake"; }
  fs::path build() const { return dir_.path() / "build"; }

  // A stamp of the group scripts/build-deps builds for SANITIZE=thread only.
  void WriteAbseilTsanStamp(const std::string& pins) {
    tools::WriteFile(dir_.path() / "deps" / "abseil-tsan-1" / ".stamp", pins + "\n");
  }

  void Fake(const std::string& name, const std::string& body) {
    const fs::path path = fake() / "bin" / name;
    tools::WriteFile(path, "#!/bin/bash\n" + body + "\n");
    fs::permissions(path, fs::perms::owner_all);
  }

  // Runs scripts/setup; answers its exit status, and the calls of the fakes
  // in `*calls`.
  int RunSetup(std::string* calls, const std::string& environment = "") {
    fs::remove(fake() / "log");
    const tools::CommandOutcome outcome = tools::RunCommand(
        "env -u SANITIZE PATH='" + (fake() / "bin").string() + "':\"$PATH\" FAKE='" +
        fake().string() + "' BUILD_DIR='" + build().string() +
        "' TRANSLATION_APP_DEPS_PREFIX='" + (dir_.path() / "deps").string() +
        "' TRANSLATION_APP_DEPS_SKIP='sentencepiece marisa tflite ipadic abseil-tsan' CCACHE_DIR='" +
        (dir_.path() / "ccache").string() + "' JOBS=1 BUILD_TARGETS='first second' " +
        environment + " " SOURCE_DIR "/scripts/setup");
    output_ = outcome.out + outcome.err;
    *calls = tools::ReadFile(fake() / "log");
    return outcome.status;
  }

  tools::TempDir dir_{"setup_test"};
  std::string output_;  // of the last run
};

TEST_F(SetupTest, SetsUpAgainOnlyWhenWhatItChecksHasChanged) {
  const struct {
    const char* step;
    std::function<void()> change;
    const char* environment;
    bool sets_up;   // the configuration runs
    const char* installs;  // the packages apt-get installs, if any
  } kSteps[] = {
      {"first run", nullptr, "", true, nullptr},
      {"nothing changed", nullptr, "", false, nullptr},
      {"a package was upgraded",
       [this] { tools::WriteFile(fake() / "version", "1.1"); }, "", true, nullptr},
      {"nothing changed since", nullptr, "", false, nullptr},
      {"a package was removed",
       [this] { tools::WriteFile(fake() / "absent", "zip\n"); }, "", true, "zip"},
      {"it is back", nullptr, "", false, nullptr},
      {"the abseil of thread-sanitized builds was built",
       [this] { WriteAbseilTsanStamp("abseil 1 recipe 1"); }, "", false, nullptr},
      {"other configuration options", nullptr, "SANITIZE=address", true, nullptr},
      {"the build directory was cleaned",
       [this] { fs::remove(build() / "build.ninja"); }, "SANITIZE=address", true,
       nullptr},
      {"the same again", nullptr, "SANITIZE=address", false, nullptr},
      {"a thread-sanitized build", nullptr, "SANITIZE=thread", true, nullptr},
      {"its abseil was built again",
       [this] { WriteAbseilTsanStamp("abseil 2 recipe 1"); }, "SANITIZE=thread", true, nullptr},
      {"the same once more", nullptr, "SANITIZE=thread", false, nullptr},
  };
  for (const auto& step : kSteps) {
    SCOPED_TRACE(step.step);
    if (step.change) step.change();
    std::string calls;
    ASSERT_EQ(RunSetup(&calls, step.environment), 0) << output_;
    EXPECT_EQ(calls.find("cmake -S") != std::string::npos, step.sets_up) << calls;
    if (step.installs != nullptr) {
      EXPECT_NE(calls.find(std::string("apt-get install -y -q --no-install-recommends ") +
                           step.installs + "\n"),
                std::string::npos)
          << calls;
    } else {
      EXPECT_EQ(calls.find("apt-get"), std::string::npos) << calls;
    }
    // The build runs every time, for the targets asked for.
    EXPECT_NE(calls.find("ninja -C " + build().string() + " -j1 first second\n"),
              std::string::npos)
        << calls;
  }
}

// A set-up that fails leaves nothing that would skip the next one.
TEST_F(SetupTest, AFailedConfigurationIsRunAgain) {
  std::string calls;
  ASSERT_EQ(RunSetup(&calls), 0);
  tools::WriteFile(fake() / "version", "2.0");
  tools::WriteFile(fake() / "cmake_status", "1");
  EXPECT_NE(RunSetup(&calls), 0);
  EXPECT_EQ(calls.find("ninja"), std::string::npos) << calls;
  tools::WriteFile(fake() / "cmake_status", "0");
  ASSERT_EQ(RunSetup(&calls), 0);
  EXPECT_NE(calls.find("cmake -S"), std::string::npos) << calls;
  ASSERT_EQ(RunSetup(&calls), 0);
  EXPECT_EQ(calls.find("cmake -S"), std::string::npos) << calls;
}

}  // namespace
