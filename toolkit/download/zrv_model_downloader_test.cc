/*
 * Drives ZRVModelDownloader against loopback HTTP servers and checks what it reports, posts,
 * records and leaves on disk. A request takes its package info from FakeRetriever, fetches the
 * bytes from the test server, hands the file to RecordingDelegate and, once the delegate has
 * called its completion, ends in a success or failure notification. Tests wait for both the report
 * and the notification while pumping the main loop, then read the hash records in the test's user
 * defaults. Server routes and the retriever's info have to be in place before a request starts,
 * and MakeDownloader() has to run before anything that uses downloader_. Tests that cover several
 * cases call TearDown() and SetUp() between them, so each case starts from a new environment.
 */
#include "toolkit/download/zrv_model_downloader.h"

#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <netinet/in.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <optional>

#include <gtest/gtest.h>
#include <httplib.h>

#include "absl/strings/ascii.h"
#include "platform/dispatch/dispatch.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/notification_center.h"
#include "toolkit/common/zrv_errors.h"
#include "toolkit/common/zrv_progress.h"
#include "toolkit/model/zrv_model_manager.h"
#include "tools/model_package/loopback_model_server.h"
#include "tools/model_package/model_package_writer.h"
#include "tools/testing/app_environment.h"
#include "tools/testing/files.h"
#include "tools/testing/log_capture.h"
#include "tools/testing/loopback_http_server.h"

namespace {

namespace fs = std::filesystem;
using platform::ErrorPtr;
using std::chrono::milliseconds;
using tools::ReadFile;

// SetUp() serves the package at this path only. The fallback path stays unserved, and so answers
// 404, until a test serves it.
constexpr char kPrimaryPath[] = "/modeldl/translate/offline/v5/high/r3/de_en.zip";
constexpr char kFallbackPath[] = "/translate/offline/v5/high/r3/de_en.zip";

class TestZipModel : public virtual ZRVObject {
 public:
  static constexpr char kProtocolName[] = "TestZipModel";
};

// Pumps the main loop instead of sleeping, so work that needs the main loop can still run while
// the test waits. It gives up after 20 seconds, and callers have to check the result.
bool WaitFor(const std::function<bool()>& done) {
  return platform::RunMainLoopUntil(done, milliseconds(20000));
}

// Answers with a fixed info (or error) on the callback queue.
class FakeRetriever : public ZRVModelInfoRetrieverInterop {
 public:
  void retrieveModelInfo(const std::shared_ptr<ZRVRemoteModel>&,
                         std::shared_ptr<platform::DispatchQueue> queue,
                         Completion completion) override {
    // Copied to locals so that the lambda captures the values and not this. A test that changes
    // info or error afterwards can't alter an answer already queued.
    ZRVRemoteModelInfoPtr info_copy = info;
    ErrorPtr error_copy = error;
    queue->async([=] { completion(info_copy, error_copy); });
  }
  ZRVRemoteModelInfoPtr info;
  ErrorPtr error;
};

// Records every report; installs like the translate model loader would (by
// recording the hash) unless told to fail.
class RecordingDelegate : public ZRVModelDownloading {
 public:
  // What one delegate call received. The contents are kept beside the path because the file is
  // gone by the time a test looks: the delegate deletes it after a successful install.
  struct Report {
    std::optional<std::string> path;
    std::string contents;
    ZRVRemoteModelInfoPtr info;
    ErrorPtr error;
  };

  void modelDownloader(const std::shared_ptr<ZRVModelDownloader>& downloader,
                       const std::optional<std::string>& path, const ZRVRemoteModelInfoPtr& info,
                       ErrorPtr error, Completion completion) override {
    // The file has to be read here, before the removal below. A report without a path gets empty
    // contents.
    Report report{path, path ? ReadFile(*path) : std::string(), info, error};
    {
      // Held only for the append. Calling completion under this non-recursive mutex would deadlock
      // if it led back to Reports() on the same thread.
      std::lock_guard<std::mutex> lock(mu);
      reports.push_back(report);
    }
    // A path without an error is a package to install. An error is handed straight back through
    // completion, and neither path nor error means the package was already installed, so
    // completion gets null.
    if (error == nullptr && path.has_value()) {
      if (install_error != nullptr) {
        completion(install_error);
        return;
      }
      // Writes the downloaded-hash record that makes a later request for the same package count as
      // installed.
      downloader->saveRemoteModelInfo(info);
      // Takes the package out of the temporary directory. The tests that expect this directory to
      // be empty after a success depend on it.
      fs::remove(*path);
    }
    completion(error);
  }

  std::vector<Report> Reports() {
    std::lock_guard<std::mutex> lock(mu);
    return reports;
  }
  size_t Count() { return Reports().size(); }

  std::mutex mu;
  std::vector<Report> reports;
  // Not guarded by mu, so set it only while no request is running. Null means that installs
  // succeed.
  ErrorPtr install_error;
};

class ModelDownloaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fresh directory each time: some tests start over within one test.
    env_.emplace("downloader_test", tools::ScopedAppEnvironment::DataRoot::kRoot);
    root_ = env_->root();
    defaults_ = env_->defaults();
    // The invalid-model set is static and outlives the environment. An entry left by an earlier
    // test would make a package with the same name and hash be refused as invalid.
    ZRVModelDownloader::clearInvalidRemoteModels();
    // The server lives as long as the fixture and isn't rebuilt by TearDown(), so routes and hit
    // counts from the previous case have to be dropped here.
    server_.Reset();
    {
      std::lock_guard<std::mutex> lock(mu_);
      notifications_.clear();
    }

    absl::StatusOr<std::string> bytes =
        tools::ModelPackageWriter("de_en").AddFile("model.bin", std::string(3000, 'm')).Build();
    ASSERT_TRUE(bytes.ok());
    package_ = *bytes;
    // Lower-case hex, which the test of a hash differing only in case relies on.
    hash_ = tools::Sha256Hex(package_);
    server_.ServeFile(kPrimaryPath, package_);

    // This name becomes part of the temporary file name, the defaults keys and the invalid-model
    // entries that the tests compare literally.
    model_ = std::make_shared<ZRVRemoteModel>("translate:de_en:_zip",
                                              ZRVProtocol::Of<TestZipModel>());
    retriever_ = std::make_shared<FakeRetriever>();
    retriever_->info = MakeInfo(hash_, static_cast<int64_t>(package_.size()), true);
    delegate_ = std::make_shared<RecordingDelegate>();
    token_ = platform::NotificationCenter::defaultCenter().addObserver(
        observer_, "", nullptr, [this](const platform::Notification& n) {
          // Only the two final outcomes are kept, because WaitForOutcome() compares the number of
          // notifications with the number of finished requests.
          if (n.name != ZRVModelDownloadDidSucceedNotification &&
              n.name != ZRVModelDownloadDidFailNotification) {
            return;
          }
          std::lock_guard<std::mutex> lock(mu_);
          notifications_.push_back(n);
        });
  }

  void TearDown() override {
    // The observer captures this, so it has to go before the fixture does. Left registered across
    // a second SetUp(), it would also count each notification twice.
    platform::NotificationCenter::defaultCenter().removeObserver(token_);
    // Destroying the downloader removes its pending-hash record from the defaults, so it is
    // released before the environment that provides them.
    downloader_.reset();
    env_.reset();
  }

  // Builds info pointing at the test server. A null size means the server declared none, which
  // moves the disk space check from before the transfer to after it. Needs model_, so call it only
  // after SetUp().
  std::shared_ptr<ZRVRemoteModelInfo> MakeInfo(const std::string& hash, std::optional<int64_t> size,
                                               bool with_fallback) {
    auto info = std::make_shared<ZRVRemoteModelInfo>(model_->name(),
                                                     server_.BaseURL() + kPrimaryPath, hash);
    info->setSize(size);
    if (with_fallback) info->setFallbackDownloadURL(server_.BaseURL() + kFallbackPath);
    info->setRequestHeaders(ZRVRemoteModelInfo::Dictionary{{"User-Agent", "TRANSLATE_RUV5_TEST_1"}});
    return info;
  }

  // Replaces downloader_ with one wired to the fixture's fakes. The retriever is shared, so its
  // info may still be changed until a request asks for it, and the free space probe reads
  // free_space_ anew on each call.
  std::shared_ptr<ZRVModelDownloader> MakeDownloader() {
    downloader_ = std::make_shared<ZRVModelDownloader>(
        model_, ZRVContext::defaultContext(), nullptr, retriever_,
        std::make_shared<ZRVModelHasher>(),
        std::make_shared<ZRVModelPreferencesManager>(defaults_),
        platform::HTTPFetcherService::Create(), defaults_,
        [this](const fs::path&) -> std::optional<uint64_t> {
          // Negative stands for a device that can't tell its free space and becomes nullopt. Zero
          // is passed on as a real 0, which the downloader also treats as unknown.
          int64_t v = free_space_.load();
          if (v < 0) return std::nullopt;
          return static_cast<uint64_t>(v);
        },
        root_ / "tmp");
    downloader_->setDelegate(delegate_);
    return downloader_;
  }

  // Reads one of this model's records, or nullopt if there is none. The key comes from
  // downloader_, so MakeDownloader() must have run.
  std::optional<std::string> Record(const char* name) {
    return defaults_->stringForKey(downloader_->modelDownloadKeyStringWithName(name));
  }

  std::vector<platform::Notification> Notifications() {
    std::lock_guard<std::mutex> lock(mu_);
    return notifications_;
  }

  // Waits for one finished request: a report and its notification.
  void WaitForOutcome(size_t count = 1) {
    // Counts run from the last SetUp(), so a second request in the same case waits for 2. More
    // than count also passes, so tests that care about duplicates check the exact number
    // afterwards. A failed ASSERT leaves only this helper; callers that read with at() then get an
    // exception rather than an out-of-range access.
    ASSERT_TRUE(WaitFor([&] { return delegate_->Count() >= count && Notifications().size() >= count; }));
    // The report and notification can be seen before the operation that produced them has ended.
    // Waiting here lets its last steps finish before a test checks records and files.
    downloader_->downloaderSerialOperationQueue()->waitUntilAllOperationsAreFinished();
  }

  // Lets queued requests reach their decision.
  void Drain() {
    // One pass could miss work that one queue hands to the other, so both are emptied several
    // times. The empty sync block returns only after its turn on the dispatch queue.
    for (int i = 0; i < 3; ++i) {
      downloader_->downloaderSerialOperationQueue()->waitUntilAllOperationsAreFinished();
      downloader_->downloaderDispatchQueue()->sync([] {});
    }
  }

  std::optional<tools::ScopedAppEnvironment> env_;
  fs::path root_;
  std::shared_ptr<platform::UserDefaults> defaults_;
  tools::LoopbackModelServer server_;
  std::string package_;
  std::string hash_;
  std::shared_ptr<ZRVRemoteModel> model_;
  std::shared_ptr<FakeRetriever> retriever_;
  std::shared_ptr<RecordingDelegate> delegate_;
  std::shared_ptr<ZRVModelDownloader> downloader_;
  // Atomic because the probe may run on another thread than the test. SetUp() doesn't reset it, so
  // looped cases that depend on it set it each time.
  std::atomic<int64_t> free_space_{-1};
  std::shared_ptr<int> observer_ = std::make_shared<int>(0);
  platform::NotificationCenter::Token token_ = 0;
  std::mutex mu_;
  std::vector<platform::Notification> notifications_;
};

// Follows one request from transfer to installed record, then makes a second one to show that an
// installed package is answered from the record.
TEST_F(ModelDownloaderTest, DownloadsVerifiesHandsOverAndRecords) {
  MakeDownloader();
  std::shared_ptr<platform::Progress> progress =
      downloader_->downloadRemoteModelWithConditions(ZRVModelDownloadConditions());
  WaitForOutcome();

  std::vector<RecordingDelegate::Report> reports = delegate_->Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].error, nullptr);
  ASSERT_TRUE(reports[0].path.has_value());
  // Only the paths are compared, as the delegate has already removed the file. Its directory
  // remains and is examined below.
  EXPECT_EQ(fs::path(*reports[0].path), downloader_->downloadedModelTempFileURL());
  EXPECT_EQ(reports[0].contents, package_);
  EXPECT_EQ(reports[0].info, retriever_->info);

  // The transfer lands in a directory only the app's user may enter.
  struct stat st;
  // lstat doesn't follow a symbolic link, so a link planted in place of the directory would show
  // its own mode. The mask drops the file type bits and leaves the permissions.
  ASSERT_EQ(::lstat(downloader_->downloadedModelTempFileURL().parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Spelled out because a file left by an earlier run is found again by this name. Changing the
  // format would strand such files.
  EXPECT_EQ(downloader_->downloadedModelTempFileURL().filename(),
            "orvml_model____ZARVO_DEFAULT__translate:de_en:_zip");

  std::vector<platform::Notification> notes = Notifications();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].name, ZRVModelDownloadDidSucceedNotification);
  EXPECT_EQ(notes[0].object.get(), downloader_.get());
  const auto* model =
      notes[0].userInfoValue<std::shared_ptr<ZRVRemoteModel>>(ZRVModelDownloadUserInfoKeyRemoteModel);
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->get(), model_.get());
  EXPECT_EQ(notes[0].userInfo.count(ZRVModelDownloadUserInfoKeyError), 0u);

  // The transfer's byte counts drove the progress, which is complete now.
  EXPECT_TRUE(zrv_isCompleted(*progress));
  EXPECT_EQ(progress->totalUnitCount(), static_cast<int64_t>(package_.size()));
  EXPECT_FALSE(progress->isCancellable());
  // The pending record exists only while a package is on its way. On success it gives way to the
  // downloaded record, which holds the same hash.
  EXPECT_EQ(Record(ZRVModelDownloader::kPendingHashRecord), std::nullopt);
  EXPECT_EQ(Record(ZRVModelDownloader::kDownloadedHashRecord), hash_);
  EXPECT_TRUE(downloader_->isRemoteModelDownloaded());
  EXPECT_EQ(downloader_->currentDownloadFetcher(), nullptr);
  // The literal pins the stored key format: a fixed prefix, the app name, the model name and the
  // record name. With another format, records written earlier would no longer be found and
  // installed packages would be fetched again.
  EXPECT_EQ(downloader_->modelDownloadKeyStringWithName("downloaded_hash"),
            "com.norvale.ostrand.ml.cloud.com.norvale.translation.__ZARVO_DEFAULT."
            "translate:de_en:_zip.downloaded_hash");

  std::vector<tools::LoopbackModelServer::Request> requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].headers["User-Agent"], "TRANSLATE_RUV5_TEST_1");

  // Installed now: the same package is answered without traffic, with a
  // fresh progress.
  EXPECT_NE(downloader_->downloadRemoteModelWithConditions(ZRVModelDownloadConditions()),
            progress);
  WaitForOutcome(2);
  // Neither path nor error is how an already installed package is reported. The server's request
  // count stays at 1.
  EXPECT_EQ(delegate_->Reports()[1].path, std::nullopt);
  EXPECT_EQ(delegate_->Reports()[1].error, nullptr);
  EXPECT_EQ(server_.Requests().size(), 1u);
}

// One row of the table below, filled by position, so the field order matters. Zero means something
// different in each status field, and code and http_status are compared only when success is
// false.
struct TransferCase {
  const char* name;
  int primary_status;   // 0: the primary address refuses connections
  int fallback_status;  // 0: not served (404)
  bool with_fallback;
  bool interrupt;
  // Expected outcome: no error, or this domain and code (and HTTP status).
  bool success;
  int64_t code;
  int64_t http_status;  // 0: none recorded
  // Also the expected number of log lines announcing a switch to the fallback, since each switch
  // logs one.
  int fallback_hits;
};

// Only an HTTP error status from the primary address leads to the fallback. A broken transfer or a
// refused connection fails at once, even with a fallback on offer. When both addresses fail, the
// last answer counts: 403 then 500 is reported as 500 with the unknown code, while 404 twice gives
// not found.
TEST_F(ModelDownloaderTest, PrimaryFallbackAndTransferFailures) {
  const TransferCase cases[] = {
      {"404 then fallback", 404, 200, true, false, true, 0, 0, 1},
      {"503 then fallback", 503, 200, true, false, true, 0, 0, 1},
      {"404 twice", 404, 0, true, false, false, ZRVErrorCodeNotFound, 404, 1},
      {"403 then 500", 403, 500, true, false, false, ZRVErrorCodeUnknown, 500, 1},
      {"404 without fallback", 404, 0, false, false, false, ZRVErrorCodeNotFound, 404, 0},
      {"interrupted transfer", 200, 200, true, true, false, ZRVErrorCodeUnknown, 0, 0},
      {"connection refused", 0, 200, true, false, false, ZRVErrorCodeUnknown, 0, 0},
  };
  for (const TransferCase& c : cases) {
    SCOPED_TRACE(c.name);
    // gtest has already run SetUp() once before the body, so each round first takes down the
    // current environment. The last one is taken down by gtest.
    TearDown();
    SetUp();
    // Created anew in each round, so the lines counted below belong to this case alone.
    tools::LogCapture log;
    tools::LoopbackModelServer::Response primary;
    primary.status = c.primary_status;
    primary.body = c.primary_status == 200 ? package_ : "failed";
    primary.interrupt = c.interrupt;
    // Replaces the intact package that SetUp() put at this path.
    server_.Serve(kPrimaryPath, primary);
    // With 0 the path is left unserved. The request still reaches the server and counts as a hit,
    // which is why "404 twice" expects 1.
    if (c.fallback_status != 0) {
      tools::LoopbackModelServer::Response fallback;
      fallback.status = c.fallback_status;
      fallback.body = c.fallback_status == 200 ? package_ : "failed";
      server_.Serve(kFallbackPath, fallback);
    }
    auto info = MakeInfo(hash_, static_cast<int64_t>(package_.size()), c.with_fallback);
    if (c.primary_status == 0) {
      // A port nobody listens on.
      int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      // The port stays 0 from the value initialisation, so bind picks a free one and getsockname
      // reads it back. The socket never listens and is closed at once, so a connection to that
      // port is refused.
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      socklen_t len = sizeof(addr);
      ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
      ::close(fd);
      auto refused = std::make_shared<ZRVRemoteModelInfo>(
          model_->name(), "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + kPrimaryPath,
          hash_);
      // Dereferences an optional, so a row with a primary status of 0 must also set with_fallback.
      refused->setFallbackDownloadURL(*info->fallbackDownloadURL());
      info = refused;
    }
    retriever_->info = info;
    MakeDownloader();
    downloader_->downloadRemoteModelWithConditions(ZRVModelDownloadConditions());
    WaitForOutcome();

    RecordingDelegate::Report report = delegate_->Reports().at(0);
    EXPECT_EQ(server_.Hits(kFallbackPath), c.fallback_hits);
    // The log line is tied to the switch itself: as many lines as requests that reached the
    // fallback path.
    EXPECT_EQ(log.LinesContaining("I-ZRV004013").size(), static_cast<size_t>(c.fallback_hits));
    EXPECT_EQ(Record(ZRVModelDownloader::kPendingHashRecord), std::nullopt);
    if (c.success) {
      EXPECT_EQ(report.error, nullptr);
      EXPECT_EQ(report.contents, package_);
      EXPECT_EQ(Notifications().at(0).name, ZRVModelDownloadDidSucceedNotification);
      continue;
    }
    ASSERT_NE(report.error, nullptr);
    EXPECT_EQ(report.path, std::nullopt);
    EXPECT_EQ(report.error->domain(), ZRVErrorDomain);
    EXPECT_EQ(report.error->code(), c.code);
    EXPECT_EQ(report.error->localizedDescription(), "Failed to download the model from the server.");
    // A status is attached only if the server answered with an error status. The interrupted
    // transfer began with 200 and carries none, so the lookup gives null.
    const int64_t* status = report.error->intForKey(ZRVErrorUserInfoKeyHttpStatusCode);
    if (c.http_status == 0) {
      EXPECT_EQ(status, nullptr);
    } else {
      ASSERT_NE(status, nullptr);
      EXPECT_EQ(*status, c.http_status);
    }
    EXPECT_FALSE(fs::exists(downloader_->downloadedModelTempFileURL()));
    // Copied to a local because Notifications() returns a temporary, and the pointer looked up
    // below must not outlive the notification.
    platform::Notification note = Notifications().at(0);
    EXPECT_EQ(note.name, ZRVModelDownloadDidFailNotification);
    const ErrorPtr* posted = note.userInfoValue<ErrorPtr>(ZRVModelDownloadUserInfoKeyError);
    ASSERT_NE(posted, nullptr);
    // Compares addresses: the delegate and the notification carry the very same error object.
    EXPECT_EQ(posted->get(), report.error.get());
  }
}

// Upper-casing the hex digits keeps the value but changes the text, so the mismatch shows that
// hashes are compared as exact text. Size and address are right, which leaves the hash as the only
// reason to fail.
TEST_F(ModelDownloaderTest, HashThatDiffersOnlyInCaseIsRejectedAndTheFileRemoved) {
  retriever_->info = MakeInfo(absl::AsciiStrToUpper(hash_), static_cast<int64_t>(package_.size()), true);
  MakeDownloader();
  downloader_->downloadRemoteModelWithConditions(ZRVModelDownloadConditions());
  WaitForOutcome();
  RecordingDelegate::Report report = delegate_->Reports().at(0);
  ASSERT_NE(report.error, nullptr);
  EXPECT_EQ(report.error->domain(), ZRVDownloadErrorDomain);
  EXPECT_EQ(report.error->code(), ZRVDownloadErrorCodeHashMismatch);
  EXPECT_EQ(report.error->localizedDescription(), "The SHA-256 of the downloaded model is invalid.");
  EXPECT_EQ(report.path, std::nullopt);
  EXPECT_FALSE(fs::exists(downloader_->downloadedModelTempFileURL()));
  EXPECT_EQ(Record(ZRVModelDownloader::kPendingHashRecord), std::nullopt);
  EXPECT_EQ(Record(ZRVModelDownloader::kDownloadedHashRecord), std::nullopt);
  EXPECT_EQ(Notifications().at(0).name, ZRVModelDownloadDidFailNotification);
}

// The installed check comes before the address check. Without an address, a missing package fails
// as unavailable, yet one whose hash is recorded still succeeds.
TEST_F(ModelDownloaderTest, WithoutAServerAddressOnlyAnInstalledPackageIsAnswered) {
  // Built by hand because MakeInfo() fills in a server address.
  auto info = std::make_shared<ZRVRemoteModelInfo>(model_->name(), std::nullopt, hash_);
  info->setSize(static_cast<int64_t>(package_.size()));
  retriever_->info = info;
  MakeDownloader();

  downloader_->downloadRemoteModelWithConditions(ZRVModelDownloadConditions());
  WaitForOutcome();
  RecordingDelegate::Report missing = delegate_->Reports().at(0);
  ASSERT_NE(missing.error, nullptr);
  EXPECT_EQ(missing.error->domain(), ZRVErrorDomain);
  EXPECT_EQ(missing.error->code(), ZRVErrorCodeUnavailable);
  EXPECT_EQ(missing.error->localizedDescription(),
            "Failed to download the model because no model server address is configured.");
  EXPECT_EQ(Record(ZRVModelDownloader::kPendingHashRecord), std::nullopt);

  // Installed: answered without a transfer.
  defaults_->setString(hash_,
                       downloader_->modelDownloadKeyStringWithName(ZRVModelDownloader::kDownloadedHashRecord));
  downloader_->downloadRemoteModelWithConditions(ZRVModelDownloadConditions());
  WaitForOutcome(2);
  RecordingDelegate::Report installed = delegate_->Reports().at(1);
  EXPECT_EQ(installed.error, nullptr);
  EXPECT_EQ(installed.path, std::nullopt);
  EXPECT_EQ(Notifications().at(1).name, ZRVModelDownloadDidSucceedNotification);
  EXPECT_TRUE(server_.Requests().empty());
}

// A package needs five times its size in free space: 201 bytes need 1005, so 1000 is refused and
// 1005 is enough. With a declared size this is decided before any request, otherwise once the file
// has arrived.
TEST_F(ModelDownloaderTest, FreeSpaceIsFiveTimesThePackageBeforeAndAfterTheTransfer) {
  MakeDownloader();
  // The bounds given for the test itself.
  free_space_ = 1000;
  EXPECT_FALSE(downloader_->isDiskSpaceAvailableToDownloadModelWithSize(201));
  free_space_ = 1005;
  EXPECT_TRUE(downloader_->isDiskSpaceAvailableToDownloadModelWithSize(201));
  EXPECT_TRUE(downloader_->isDiskSpaceAvailableToDownloadModelWithSize(0));
  free_space_ = 0;  // unknown in effect
  EXPECT_TRUE(downloader_->isDiskSpaceAvailableToDownloadModelWithSize(201));
  free_space_ = 1;
  // Five times INT64_MAX doesn't fit in 64 bits. The answer still has to be a refusal and not the
  // result of an overflow.
  EXPECT_FALSE(downloader_->isDiskSpaceAvailableToDownloadModelWithSize(INT64_MAX));

  // Taken once, although each SetUp() builds the package again. That works because the writer gets
  // the same input each time.
  const int64_t size = static_cast<int64_t>(package_.size());
  struct Case {
    const char* name;
    int64_t free;  // -1: unknown
    std::optional<int64_t> declared;
    bool success;
    int hits;
  } cases[] = {
      {"declared size too large", 5 * size - 1, size, false, 0},
      {"exactly five times", 5 * size, size, true, 1},
      {"unknown free space", -1, size, true, 1},
      {"no declared size, arrived file too large", 5 * size - 1, std::nullopt, false, 1},
  };
  // In the last row, one byte short of five times, the transfer itself may use half the free
  // space. For a package of 1000 bytes, 4999 free allows 2499, so the body arrives and is then
  // refused because 5000 are needed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    retriever_->info = MakeInfo(hash_, c.declared, true);
    MakeDownloader();
    // Set after SetUp() and before the request, since the probe reads the value when the
    // downloader asks.
    free_space_ = c.free;
    downloader_->downloadRemoteModelWithConditions(ZRVModelDownloadConditions());
    WaitForOutcome();
    RecordingDelegate::Report report = delegate_->Reports().at(0);
    EXPECT_EQ(server_.Hits(kPrimaryPath), c.hits);
    if (c.success) {
      EXPECT_EQ(report.error, nullptr);
      continue;
    }
    ASSERT_NE(report.error, nullptr);
    EXPECT_EQ(report.error->domain(), ZRVErrorDomain);
    EXPECT_EQ(report.error->code(), ZRVErrorCodeResourceExhausted);
    EXPECT_EQ(report.error->localizedDescription(),
              "Failed to download model because there wasn't enough disk space available on the "
              "device.");
    EXPECT_FALSE(fs::exists(downloader_->downloadedModelTempFileURL()));
    EXPECT_EQ(Record(ZRVModelDownloader::kPendingHashRecord), std::nullopt);
  }
}

// The limit is the lower of two bounds: the declared size plus 1 MiB (or the ceiling if none is
// declared), and the free space less a reserve. For 3000 declared and 15000 free, 3000 + 1 MiB is
// more than half of 15000, so the limit is 7500 and bySpace is true. With 1 byte free, half rounds
// down to 0.
TEST_F(ModelDownloaderTest, TransferLimitsKeepADiskFromFillingUp) {
  MakeDownloader();
  constexpr uint64_t kMiB = uint64_t{1} << 20;
  constexpr uint64_t kGiB = uint64_t{1} << 30;
  const uint64_t ceiling = ZRVModelDownloader::kDefaultMaximumPackageBytes;
  // The 1 GiB row below depends on this: 1 GiB less the reserve must be under the ceiling for free
  // space to be the deciding bound.
  EXPECT_GE(ceiling, kGiB);
  struct Case {
    std::optional<int64_t> declared;
    int64_t free;  // -1: unknown
    std::optional<uint64_t> bytes;
    bool by_space;
  } cases[] = {
      // A declared size with a margin for the package growing.
      {3000, -1, 3000 + kMiB, false},
      {3000, 0, 3000 + kMiB, false},  // no free space known in effect
      {int64_t{10} << 30, -1, (uint64_t{10} << 30) + kMiB, false},
      // Without one, the ceiling.
      {std::nullopt, -1, ceiling, false},
      {std::nullopt, int64_t{100} << 30, ceiling, false},
      // Free space, less what the device keeps for itself.
      {std::nullopt, int64_t{1} << 30, kGiB - ZRVModelDownloader::kFreeSpaceReserve, true},
      {3000, int64_t{1} << 30, 3000 + kMiB, false},
      // On a nearly full disk half the free space is kept.
      {std::nullopt, 4 << 20, 2 * kMiB, true},
      {3000, 15000, 7500, true},
      {3000, 1, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "declared " << c.declared.value_or(-1) << ", free " << c.free);
    free_space_ = c.free;
    // Never contacted; only the declared size matters to the limit.
    ZRVRemoteModelInfo info(model_->name(), std::string("https://models.invalid/p.zip"), hash_);
    info.setSize(c.declared);
    ZRVModelDownloader::TransferLimit limit = downloader_->transferLimitForModelInfo(info);
    EXPECT_EQ(limit.bytes, c.bytes);
    EXPECT_EQ(limit.bySpace, c.by_space);
  }
}

TEST_F(ModelDownloaderTest, TransfersStopAtTheDeclaredSizeAndAtTheFreeSpace) {
  // A hostile server: bodies without end, or announced far longer than sent.
  tools::LoopbackHttpServer hostile;
  // A chunked response announces no length, so the excess can be noticed only as the bytes arrive.
  // The provider ends when write() fails after the client hangs up.
  hostile.server().Get("/endless", [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream",
                                     [](size_t, httplib::DataSink& sink) {
                                       static const std::string chunk(64 * 1024, 'e');
                                       return sink.write(chunk.data(), chunk.size());
                                     });
  });
  hostile.server().Get("/huge", [](const httplib::Request&, httplib::Response& res) {
    // Announces 10^15 bytes, far above each limit in the table, so the excess is already visible
    // in the headers.
    res.set_content_provider(uint64_t{1000000000000000}, "application/octet-stream",
                             [](size_t, size_t, httplib::DataSink& sink) {
                               static const std::string chunk(1024, 'h');
                               return sink.write(chunk.data(), chunk.size());
                             });
  });
  const int64_t size = static_cast<int64_t>(package_.size());
  struct Case {
    const char* name;
    const char* path;
    std::optional<int64_t> declared;
    int64_t free;  // -1: unknown
    // Tells which bound stopped the transfer: unknown for the size bound, resource exhausted for
    // free space. In the last row a package of 3000 bytes would have 15000 free, which just passes
    // the five-times check, but the limit is then 7500, below 3000 + 1 MiB, so free space decides.
    int64_t code;
    // Lowered to 2 MiB for the one row that neither a declared size nor free space bounds. With
    // the default, at least 1 GiB would have to be streamed first.
    std::optional<uint64_t> ceiling = std::nullopt;  // of packages without a declared size
  } cases[] = {
      {"endless, past the declared size", "/endless", size, -1, ZRVErrorCodeUnknown},
      {"endless, no declared size, free space unknown", "/endless", std::nullopt, -1,
       ZRVErrorCodeUnknown, uint64_t{2} << 20},
      {"announced past the declared size", "/huge", size, -1, ZRVErrorCodeUnknown},
      {"endless, no declared size, past the free space", "/endless", std::nullopt, 4 << 20,
       ZRVErrorCodeResourceExhausted},
      {"announced past the free space", "/huge", std::nullopt, 4 << 20,
       ZRVErrorCodeResourceExhausted},
      {"endless, the free space below the declared size and margin", "/endless", size, 5 * size,
       ZRVErrorCodeResourceExhausted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    auto info = std::make_shared<ZRVRemoteModelInfo>(model_->name(), hostile.url(c.path), hash_);
    info->setSize(c.declared);
    retriever_->info = info;
    MakeDownloader();
    if (c.ceiling.has_value()) downloader_->setMaximumPackageBytes(*c.ceiling);
    free_space_ = c.free;
    downloader_->downloadRemoteModelWithConditions(ZRVModelDownloadConditions());
    WaitForOutcome();
    RecordingDelegate::Report report = delegate_->Reports().at(0);
    ASSERT_NE(report.error, nullptr);
    EXPECT_EQ(report.error->domain(), ZRVErrorDomain);
    EXPECT_EQ(report.error->code(), c.code);
    EXPECT_EQ(report.error->localizedDescription(),
              c.code == ZRVErrorCodeUnknown
                  ? "Failed to download the model from the server."
                  : "Failed to download model because there wasn't enough disk space available "
                    "on the device.");
    if (c.code == ZRVErrorCodeUnknown) {
      // The general download error wraps the fetcher's own, which tells a body that was too long
      // from other transfer failures with the same code.
      ASSERT_NE(report.error->underlyingError(), nullptr);
      EXPECT_EQ(report.error->underlyingError()->code(), platform::kHTTPBodyTooLargeErrorCode);
    }
    EXPECT_EQ(Record(ZRVModelDownloader::kPendingHashRecord), std::nullopt);
    // Nothing of the body is left.
    const fs::path directory = downloader_->downloadedModelTempFileURL().parent_path();
    // Checks the whole directory, because partial bodies are stored under the destination name
    // plus a suffix and a check of the destination alone would miss them.
    EXPECT_TRUE(fs::is_empty(directory));
  }
}

TEST_F(ModelDownloaderTest, PartialFilesOfKilledTransfersAreRemovedBeforeANewOne) {
  MakeDownloader();
  const fs::path destination = downloader_->downloadedModelTempFileURL();
  fs::create_directories(destination.parent_path());
  fs::permissions(destination.parent_path(), fs::perms::owner_all);
  // Two different endings, so the cleanup has to match the pattern and not one known name.
  for (const char* suffix : {".part-a1B2c3", ".part-ZZZZZZ"}) {
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the request starts.
    std::ofstream(destination.string() + suffix) << std::string(5000, 'p');
  }
  downloader_->downloadRemoteModelWithConditions(ZRVModelDownloadConditions());
  WaitForOutcome();
  EXPECT_EQ(delegate_->Reports().at(0).error, nullptr);
  // The delegate took the package; nothing else remains.
  EXPECT_TRUE(fs::is_empty(destination.parent_path()));
}

// The gated response holds the transfer open at the server, which makes sure that the second
// request arrives while the first is still running.
TEST_F(ModelDownloaderTest, SecondRequestWhileTransferRunsJoinsIt) {
  tools::LoopbackModelServer::Response gated;
  gated.body = package_;
  gated.gated = true;
  server_.Serve(kPrimaryPath, gated);
  MakeDownloader();
  auto first = downloader_->downloadRemoteModelWithConditions(ZRVModelDownloadConditions());
  ASSERT_TRUE(WaitFor([&] { return server_.Waiting() == 1; }));
  // Recorded as soon as the transfer is under way, not when it ends.
  EXPECT_EQ(Record(ZRVModelDownloader::kPendingHashRecord), hash_);
  auto second = downloader_->downloadRemoteModelWithConditions(ZRVModelDownloadConditions());
  EXPECT_EQ(first, second);
  // Has to come before the gate opens. Otherwise the transfer could finish first, and the second
  // request would be answered as already installed instead of joining it.
  Drain();
  server_.OpenGate();
  WaitForOutcome();
  // Give a stray second report the chance to show up.
  Drain();
  // The predicate is never true, so this just runs the main loop for 200 ms.
  platform::RunMainLoopUntil([] { return false; }, milliseconds(200));
  EXPECT_EQ(delegate_->Count(), 1u);
  EXPECT_EQ(Notifications().size(), 1u);
  EXPECT_EQ(server_.Hits(kPrimaryPath), 1);
  EXPECT_TRUE(zrv_isCompleted(*first));
}

TEST_F(ModelDownloaderTest, RemovingTheHashDuringATransferCancelsIt) {
  tools::LoopbackModelServer::Response gated;
  gated.body = package_;
  gated.gated = true;
  server_.Serve(kPrimaryPath, gated);
  MakeDownloader();
  // An earlier installed hash, so that the check below can show the removal clearing the
  // downloaded record as well as the pending one.
  defaults_->setString("older", downloader_->modelDownloadKeyStringWithName("downloaded_hash"));
  downloader_->downloadRemoteModelWithConditions(ZRVModelDownloadConditions());
  ASSERT_TRUE(WaitFor([&] { return server_.Waiting() == 1; }));
  // Called with the gate still closed, so the outcome can only come from the cancellation and not
  // from a finished transfer.
  downloader_->removeDownloadedModelHash();
  WaitForOutcome();
  RecordingDelegate::Report report = delegate_->Reports().at(0);
  ASSERT_NE(report.error, nullptr);
  EXPECT_EQ(report.error->domain(), ZRVErrorDomain);
  EXPECT_EQ(report.error->code(), ZRVErrorCodeCancelled);
  EXPECT_EQ(report.error->localizedDescription(),
            "Failed to download model because the request was canceled.");
  EXPECT_EQ(Record(ZRVModelDownloader::kPendingHashRecord), std::nullopt);
  EXPECT_EQ(Record(ZRVModelDownloader::kDownloadedHashRecord), std::nullopt);
  // Opened only after the outcome, to let the server finish its response. Nothing that comes late
  // may produce a second report or a file.
  server_.OpenGate();
  platform::RunMainLoopUntil([] { return false; }, milliseconds(300));
  Drain();
  EXPECT_EQ(delegate_->Count(), 1u);
  EXPECT_FALSE(fs::exists(downloader_->downloadedModelTempFileURL()));
}

// The downloader itself reports no error here; the failure comes back through the delegate's
// completion. It still has to end in a failure notification and leave no pending record, fetcher
// or file that would block the next request.
TEST_F(ModelDownloaderTest, FailedInstallClearsTheTransferSoALaterRequestIsAnswered) {
  MakeDownloader();
  delegate_->install_error = zrv_internalMLErrorWithDescription("cannot install");
  downloader_->downloadRemoteModelWithConditions(ZRVModelDownloadConditions());
  WaitForOutcome();
  EXPECT_EQ(Notifications().at(0).name, ZRVModelDownloadDidFailNotification);
  EXPECT_EQ(Record(ZRVModelDownloader::kPendingHashRecord), std::nullopt);
  EXPECT_EQ(downloader_->currentDownloadFetcher(), nullptr);
  // The delegate returned before its own removal, so the downloader must have deleted the file.
  EXPECT_FALSE(fs::exists(downloader_->downloadedModelTempFileURL()));

  delegate_->install_error = nullptr;
  downloader_->downloadRemoteModelWithConditions(ZRVModelDownloadConditions());
  WaitForOutcome(2);
  EXPECT_EQ(delegate_->Reports()[1].error, nullptr);
  EXPECT_EQ(delegate_->Reports()[1].contents, package_);
  // A second transfer was needed because the failed install left no file to reuse.
  EXPECT_EQ(server_.Hits(kPrimaryPath), 2);
  EXPECT_EQ(Record(ZRVModelDownloader::kDownloadedHashRecord), hash_);
}

// A file already at the destination is used only if its hash matches the pending one. The intact
// file is handed over without a request. The half file is discarded and the package fetched again,
// and the delegate sees no error.
TEST_F(ModelDownloaderTest, LeftoverFileIsVerifiedBeforeItIsHandedOver) {
  struct Case {
    const char* name;
    // Taken from the first SetUp(), while hash_ is computed again in each round. The intact row
    // therefore needs the writer to produce identical bytes each time.
    std::string leftover;
    int hits;
  } cases[] = {
      {"intact leftover", package_, 0},
      {"corrupt leftover", package_.substr(0, package_.size() / 2), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    MakeDownloader();
    // As after a relaunch: a pending record and an arrived file, no transfer.
    fs::create_directories(downloader_->downloadedModelTempFileURL().parent_path());
    fs::permissions(downloader_->downloadedModelTempFileURL().parent_path(), fs::perms::owner_all);
    std::ofstream(downloader_->downloadedModelTempFileURL(), std::ios::binary) << c.leftover;
    defaults_->setString(hash_, downloader_->modelDownloadKeyStringWithName("pending_hash"));

    downloader_->downloadRemoteModelWithConditions(ZRVModelDownloadConditions());
    WaitForOutcome();
    RecordingDelegate::Report report = delegate_->Reports().at(0);
    EXPECT_EQ(report.error, nullptr);
    EXPECT_EQ(report.contents, package_);
    EXPECT_EQ(server_.Hits(kPrimaryPath), c.hits);
    EXPECT_EQ(Record(ZRVModelDownloader::kDownloadedHashRecord), hash_);
  }
}

// Four separate cases, each with a new environment: an incompatible package, an invalidated one, a
// retriever error, and the release of a downloader with a pending record.
TEST_F(ModelDownloaderTest, RefusedPackagesAndRecords) {
  // Incompatible with this app version.
  MakeDownloader();
  // A temporary manager over the same defaults is enough, because the downloader's own manager
  // reads the mark from there.
  ZRVModelPreferencesManager(defaults_).saveIncompatibleModelInfo(*retriever_->info,
                                                                  ZRVContext::defaultContext());
  downloader_->downloadRemoteModelWithConditions(ZRVModelDownloadConditions());
  WaitForOutcome();
  ErrorPtr error = delegate_->Reports().at(0).error;
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->domain(), ZRVDownloadErrorDomain);
  EXPECT_EQ(error->code(), ZRVDownloadErrorCodeIncompatible);
  EXPECT_EQ(error->localizedDescription(),
            "The requested model is incompatible with the current app.");

  // Invalidated after installation.
  TearDown();
  SetUp();
  MakeDownloader();
  defaults_->setString(hash_, downloader_->modelDownloadKeyStringWithName("downloaded_hash"));
  downloader_->invalidateDownloadedModelHash();
  // The invalidation runs on the operation queue, so the set may be read only after that has
  // emptied.
  downloader_->downloaderSerialOperationQueue()->waitUntilAllOperationsAreFinished();
  // An entry joins app name, model name and hash with bars. As the hash is part of it, a new
  // package for the same model isn't covered by the entry.
  EXPECT_EQ(ZRVModelDownloader::invalidRemoteModels(),
            std::set<std::string>{"__ZARVO_DEFAULT|translate:de_en:_zip|" + hash_});
  EXPECT_FALSE(downloader_->isRemoteModelDownloaded());
  downloader_->downloadRemoteModelWithConditions(ZRVModelDownloadConditions());
  WaitForOutcome();
  error = delegate_->Reports().at(0).error;
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->domain(), ZRVErrorDomain);
  EXPECT_EQ(error->code(), ZRVErrorCodeInvalidArgument);
  EXPECT_EQ(error->localizedDescription(), "The requested model is invalid.");
  EXPECT_EQ(server_.Requests().size(), 0u);

  // A retriever error is passed on.
  TearDown();
  SetUp();
  retriever_->info = nullptr;
  retriever_->error = zrv_internalMLErrorWithDescription("no profile");
  MakeDownloader();
  downloader_->downloadRemoteModelWithConditions(ZRVModelDownloadConditions());
  WaitForOutcome();
  // The retriever's own error reaches the delegate, not one wrapped in a download error.
  EXPECT_EQ(delegate_->Reports().at(0).error, retriever_->error);

  // Releasing the downloader forgets the in-flight record.
  TearDown();
  SetUp();
  MakeDownloader();
  // Computed while the downloader still exists, since the key is needed after it is gone.
  std::string key = downloader_->modelDownloadKeyStringWithName("pending_hash");
  defaults_->setString(hash_, key);
  // The fixture holds the only reference and no request was made, so this destroys the downloader
  // at once.
  downloader_.reset();
  EXPECT_EQ(defaults_->stringForKey(key), std::nullopt);
}

// The first condition decides cellular access and the second whether the session runs in the
// background. A background session takes its identifier from the model's key, and the fallback
// transfer has one of its own so the two can't be confused. A foreground session has none.
TEST_F(ModelDownloaderTest, SessionConfigurationFollowsTheConditions) {
  MakeDownloader();
  platform::URLSessionConfiguration background =
      downloader_->sessionConfigurationWithConditions(ZRVModelDownloadConditions(false, true), false);
  EXPECT_TRUE(background.isBackground);
  EXPECT_EQ(background.identifier, downloader_->modelDownloadKeyStringWithName("session_config"));
  EXPECT_FALSE(background.sessionSendsLaunchEvents);
  EXPECT_FALSE(background.allowsCellularAccess);
  EXPECT_EQ(background.timeoutIntervalForRequest, 30);
  platform::URLSessionConfiguration fallback =
      downloader_->sessionConfigurationWithConditions(ZRVModelDownloadConditions(true, true), true);
  EXPECT_EQ(fallback.identifier,
            downloader_->modelDownloadKeyStringWithName("session_config_fallback"));
  platform::URLSessionConfiguration plain =
      downloader_->sessionConfigurationWithConditions(ZRVModelDownloadConditions(true, false), false);
  EXPECT_FALSE(plain.isBackground);
  EXPECT_TRUE(plain.identifier.empty());
  EXPECT_TRUE(plain.allowsCellularAccess);
  EXPECT_EQ(plain.timeoutIntervalForRequest, 30);
}

}  // namespace
