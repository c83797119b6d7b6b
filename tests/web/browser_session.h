// Debian's Chromium, headless, inside this process's umockdev test bed, for the browser tests:
// the page server, the browser and the DevTools driver, and the policy that grants the pages
// every HID device (so that what the page's walk leaves out is the backend's own filter).
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace web_test {

// Before any thread starts: a user and mount namespace of this process's own, with a tmpfs
// over /etc/chromium, so that the managed policy can be written as any user. False (with a
// message) when the system allows no such namespace.
bool enterPolicyNamespace();

class BrowserSession {
 public:
  // Serves `webRoot` (the web build) on 127.0.0.1, writes the policy for that origin and
  // starts Chromium and the driver. `chromium` and `driver` are the programs' paths.
  // `grantedDevices`, when given, is the policy's list of devices (a JSON array of
  // {"vendor_id":..,"product_id":..}) in place of every device.
  // `loadFirstPage`: the browser's start includes loading one page (loadsAPage). The start-up
  // bench leaves it out: after it, every tab in a browser context of its own hung under the
  // preload before its page loaded; the bench starts the browser again on a hung visit.
  BrowserSession(std::string webRoot, std::string chromium, std::string driver,
                 std::string grantedDevices = {}, bool loadFirstPage = true);
  ~BrowserSession();  // ends the driver and Chromium's whole process group, removes its folders
  BrowserSession(const BrowserSession&) = delete;
  BrowserSession& operator=(const BrowserSession&) = delete;

  std::string origin() const;
  // The same server under a name that the browser resolves to 127.0.0.1 but does not treat
  // as local: a page from there is not in a secure context, as over plain http elsewhere.
  std::string insecureOrigin() const;
  // One driver request (a JSON line) and its answer; "" when the driver has gone.
  std::string request(const std::string& json);
  std::string open(const std::string& tab, const std::string& path);
  // The value of `expression` once it is neither null nor undefined, as JSON; "" if it stays
  // so for `timeout`.
  std::string waitFor(const std::string& tab, const std::string& expression,
                      std::chrono::milliseconds timeout);
  void close(const std::string& tab);

  // What the server answers, for the tests: `path` (from the root, "/site/firmware.hex.gz")
  // answered with `body` in place of its file, until serveTheFiles().
  void serveInstead(const std::string& path, const std::string& body);
  void serveTheFiles();
  // Requests for `path` wait unanswered (the server answers the others meanwhile) until
  // release(path) answers them; requestsHeld says how many wait.
  void hold(const std::string& path);
  std::size_t requestsHeld(const std::string& path);
  void release(const std::string& path);

  struct Answers;

  // Runs while a request waits for the driver's answer, every 10 ms (the test bed's model
  // follows its bus clock there).
  std::function<void()> whileWaiting;

  // How often Chromium had to be started again because it hung before its pages could run.
  static int hangsStruck();

 private:
  bool startBrowser();
  bool loadsAPage();
  void stopBrowser();
  void startDriver();
  void stopDriver();

  std::string webRoot_, chromium_, driver_;
  bool loadFirstPage_ = true;
  std::string folder_;  // the browser's profile and temporary files
  int listenFd_ = -1;
  int serverPort_ = 0;
  std::atomic<int> served_{0};  // requests the page server has taken
  std::thread server_;
  std::shared_ptr<Answers> answers_;
  pid_t browserPid_ = -1;
  int devtoolsPort_ = 0;
  pid_t driverPid_ = -1;
  int toDriver_ = -1, fromDriver_ = -1;
  std::string pending_;  // driver output not yet taken
};

// The raw JSON token after "key": in `json` ("" when absent): true, 12.5, "text", ...
std::string jsonField(const std::string& json, const std::string& key);

}  // namespace web_test
