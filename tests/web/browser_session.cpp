/*
 * Runs a headless Chromium against a small HTTP server in this process and steers it through a
 * Node driver, so that a test can open tabs, evaluate expressions and decide what a page request
 * gets. The constructor works in order of need: the listening socket yields the port, the port the
 * origin named in the policy, and the browser's DevTools port goes to the driver. Test calls
 * travel as JSON lines over two pipes, while page requests arrive on a server thread that shares
 * the Answers under a lock. enterPolicyNamespace belongs before the first session, since it
 * creates the policy folder the constructor writes into.
 */
#include "browser_session.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace web_test {
namespace {

using Clock = std::chrono::steady_clock;
// Failed first starts, summed over the sessions of this process and not reset between them.
int hangs = 0;

bool writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  return bool(out);
}

// A file that cannot be opened gives the same empty string as an empty one; answer() therefore
// checks for a regular file first.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

const char* contentType(const std::string& path) {
  auto endsWith = [&](const char* tail) {
    const std::size_t n = std::strlen(tail);
    // The size is compared first: for a path shorter than the tail, path.size() - n would wrap
    // around.
    return path.size() >= n && path.compare(path.size() - n, n, tail) == 0;
  };
  if (endsWith(".html")) return "text/html";
  // Browsers refuse a module script that does not come with a JavaScript type.
  if (endsWith(".mjs") || endsWith(".js")) return "text/javascript";
  if (endsWith(".wasm")) return "application/wasm";
  // A browser refuses a style sheet sent as anything else.
  if (endsWith(".css")) return "text/css";
  if (endsWith(".png")) return "image/png";
  return "application/octet-stream";
}

// The path a request asks for (without its query), "" for anything but a GET.
std::string requestedPath(int client) {
  char buffer[4096];
  // One byte stays free for the terminator that sscanf needs.
  const ssize_t got = ::recv(client, buffer, sizeof buffer - 1, 0);
  if (got <= 0) return {};
  buffer[got] = '\0';
  char path[1024] = {};
  if (std::sscanf(buffer, "GET %1023s", path) != 1) return {};
  const std::string file = path;
  // "GET /a.html?x=1 HTTP/1.1" was scanned up to the blank, and "/a.html" is left here. Without a
  // query, find gives npos and the whole path is kept.
  return file.substr(0, file.find('?'));
}

// The answer to a GET of `file`: the file below the root, or what the test serves instead.
void answer(int client, const std::string& root, const std::string& file,
            const std::optional<std::string>& instead) {
  // Stays a 404 with an empty body unless a branch below matches; a directory, a missing file or a
  // path containing ".." ends up here. The client is closed at the end in each case, so callers
  // must not use it afterwards.
  std::string status = "404 Not Found", body, type = "text/plain";
  // Looked at before the disk, so a test can also serve a path for which no file exists.
  if (instead) {
    status = "200 OK";
    body = *instead;
    type = contentType(file);
  } else if (!file.empty() && file.find("..") == std::string::npos &&
             std::filesystem::is_regular_file(root + file)) {
    status = "200 OK";
    body = readFile(root + file);
    type = contentType(file);
  }
  // no-store makes a reload ask again, so a body changed by serveInstead() is seen on the next
  // load.
  const std::string head = "HTTP/1.1 " + status + "\r\nContent-Type: " + type +
                           "\r\nContent-Length: " + std::to_string(body.size()) +
                           "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
  const std::string reply = head + body;
  std::size_t sent = 0;
  while (sent < reply.size()) {
    // send may take only part of the reply, hence the loop. MSG_NOSIGNAL turns a client that has
    // gone into an error return; the SIGPIPE would otherwise end the test process.
    const ssize_t n = ::send(client, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  ::close(client);
}

}  // namespace

// What the tests change in what the server answers, shared with its thread.
struct BrowserSession::Answers {
  // Guards the three containers below. It is not held while a reply is sent, so a slow client does
  // not block the test's calls.
  std::mutex lock;
  std::map<std::string, std::string> instead;  // path -> body
  std::set<std::string> held;
  // These sockets are open and belong to this list until release() or the destructor closes them.
  std::vector<std::pair<int, std::string>> waiting;  // held requests: client, path
};

namespace {

// One request per connection: GET of a file below the root, nothing else. A request for a
// held path waits, unanswered, until the test releases it; the server goes on meanwhile.
void serve(int client, const std::string& root, BrowserSession::Answers& answers) {
  const std::string file = requestedPath(client);
  std::optional<std::string> instead;
  {
    std::lock_guard<std::mutex> guard(answers.lock);
    // Checked and parked under one lock: otherwise release() could run in between, and the request
    // would be parked after its path was freed, with nobody to answer it.
    if (answers.held.count(file) != 0) {
      answers.waiting.emplace_back(client, file);
      return;
    }
    if (auto found = answers.instead.find(file); found != answers.instead.end())
      instead = found->second;
  }
  answer(client, root, file, instead);
}

// Starts `argv` in a process group of its own (setsid), with its output to `log`.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
            const std::string& log, int stdinFd = -1, int stdoutFd = -1) {
  const pid_t pid = ::fork();
  // The parent leaves here, with -1 if fork failed; endGroup() ignores such a pid.
  if (pid != 0) return pid;
  ::setsid();
  // O_APPEND lets a second browser start add to the log of the first. The close-on-exec flag does
  // not carry over to the copies dup2 makes, so just those reach the new program.
  const int logFd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (stdinFd >= 0) ::dup2(stdinFd, 0);
  ::dup2(stdoutFd >= 0 ? stdoutFd : logFd, 1);
  ::dup2(logFd, 2);
  // The arrays point into the strings of argv and environment, which stay alive until execve; both
  // need a closing null.
  std::vector<char*> args, env;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const std::string& e : environment) env.push_back(const_cast<char*>(e.c_str()));
  env.push_back(nullptr);
  ::execve(args[0], args.data(), env.data());
  // Reached only if execve failed. _Exit skips the exit handlers and stdio buffers inherited from
  // the parent.
  std::_Exit(127);
}

// SIGTERM to the process, then SIGKILL to its whole group (a child of Chromium that hangs
// would otherwise stay), and the process reaped.
void endGroup(pid_t pid) {
  // Needed because kill(-1, ...) would signal every process this user may signal.
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  const Clock::time_point end = Clock::now() + std::chrono::seconds(3);
  int status = 0;
  bool reaped = false;
  while (Clock::now() < end && !(reaped = ::waitpid(pid, &status, WNOHANG) == pid)) ::usleep(20000);
  ::kill(-pid, SIGKILL);
  // After SIGKILL this wait is short; without it the process would remain as a zombie.
  if (!reaped) ::waitpid(pid, &status, 0);
}

// "NAME=value" sets or replaces a variable, "NAME=" removes it. Each change must contain '=':
// without one, npos + 1 wraps to 0 and the empty name matches every entry.
std::vector<std::string> environmentWith(const std::vector<std::string>& changes) {
  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) environment.push_back(*e);
  for (const std::string& change : changes) {
    // The '=' stays in the name, so that "TMP=" does not also match "TMPDIR=/x".
    const std::string name = change.substr(0, change.find('=') + 1);
    std::erase_if(environment, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
    if (change.back() != '=') environment.push_back(change);
  }
  return environment;
}

}  // namespace

bool enterPolicyNamespace() {
  // Read before unshare, because until the maps are written the new namespace reports the overflow
  // ids instead. unshare with CLONE_NEWUSER also fails in a process with several threads, so this
  // has to run before a session starts its server thread.
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
    std::fprintf(stderr, "unshare(CLONE_NEWUSER | CLONE_NEWNS): %s\n", std::strerror(errno));
    return false;
  }
  // An unprivileged process may write gid_map only after setgroups is denied, so the order counts.
  // Each map covers one id mapped to itself, for example "1000 1000 1".
  if (!writeFile("/proc/self/setgroups", "deny") ||
      !writeFile("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") ||
      !writeFile("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1")) {
    std::fprintf(stderr, "cannot map this user into its namespace\n");
    return false;
  }
  // Propagation is made private first, so that the tmpfs appears in this namespace alone.
  // /etc/chromium must already exist as a mount point.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      ::mount("tmpfs", "/etc/chromium", "tmpfs", 0, "mode=0755") != 0) {
    std::fprintf(stderr, "cannot put a tmpfs over /etc/chromium: %s\n", std::strerror(errno));
    return false;
  }
  std::filesystem::create_directories("/etc/chromium/policies/managed");
  return true;
}

int BrowserSession::hangsStruck() {
  return hangs;
}

BrowserSession::BrowserSession(std::string webRoot, std::string chromium, std::string driver,
                               std::string grantedDevices, bool loadFirstPage)
    : webRoot_(std::move(webRoot)),
      chromium_(std::move(chromium)),
      driver_(std::move(driver)),
      loadFirstPage_(loadFirstPage) {
  char folder[] = "/tmp/quellpad-browser-XXXXXX";
  if (::mkdtemp(folder) == nullptr) throw std::runtime_error("mkdtemp failed");
  folder_ = folder;
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port in address is still 0, so the kernel picks a free one and getsockname reads it back;
  // sessions side by side do not collide.
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listenFd_, 16) != 0 ||
      ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("cannot serve the pages");
  serverPort_ = ntohs(address.sin_port);
  answers_ = std::make_shared<Answers>();
  // The thread has its own copies of the descriptor, the root and the shared pointer, but reaches
  // served_ through `this`, so it must be joined before the session goes.
  server_ = std::thread([this, fd = listenFd_, root = webRoot_, answers = answers_] {
    for (;;) {
      const int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) return;  // shut down
      // Counted on accept, before the request is read; loadsAPage() watches this number.
      ++served_;
      serve(client, root, *answers);
    }
  });
  // Every device for this origin: the page's own filter decides what the updater sees.
  writeFile("/etc/chromium/policies/managed/quellpad-tests.json",
            grantedDevices.empty() ? "{\"WebHidAllowAllDevicesForUrls\":[\"" + origin() + "\"]}"
                                   : "{\"WebHidAllowDevicesForUrls\":[{\"devices\":" +
                                         grantedDevices + ",\"urls\":[\"" + origin() + "\"]}]}");
  // A start in which Chromium hangs under the preload before it answers is tried once more.
  if (!startBrowser()) {
    ++hangs;
    std::fprintf(stderr, "[chromium] did not come up; started again (hang %d)\n", hangs);
    // The failed browser must be gone before the next start, which deletes its profile and
    // overwrites browserPid_.
    stopBrowser();
    if (!startBrowser()) throw std::runtime_error("Chromium did not start twice");
  }
  startDriver();
}

BrowserSession::~BrowserSession() {
  // The browser goes before the server, so its connections end and the thread is not left in recv.
  // The shutdown then wakes accept, which lets join return.
  stopDriver();
  stopBrowser();
  ::shutdown(listenFd_, SHUT_RDWR);
  ::close(listenFd_);
  if (server_.joinable()) server_.join();
  // No lock needed, as the server thread has ended.
  for (const auto& [client, path] : answers_->waiting) ::close(client);
  std::remove("/etc/chromium/policies/managed/quellpad-tests.json");
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

// Also decides the reply to a request already held, because release() looks the body up only then.
void BrowserSession::serveInstead(const std::string& path, const std::string& body) {
  std::lock_guard<std::mutex> guard(answers_->lock);
  answers_->instead[path] = body;
}

// Drops the substitute bodies only; held paths and waiting requests stay as they are.
void BrowserSession::serveTheFiles() {
  std::lock_guard<std::mutex> guard(answers_->lock);
  answers_->instead.clear();
}

void BrowserSession::hold(const std::string& path) {
  std::lock_guard<std::mutex> guard(answers_->lock);
  answers_->held.insert(path);
}

std::size_t BrowserSession::requestsHeld(const std::string& path) {
  std::lock_guard<std::mutex> guard(answers_->lock);
  std::size_t count = 0;
  for (const auto& waiting : answers_->waiting) count += waiting.second == path ? 1 : 0;
  return count;
}

// Frees the path and collects its clients under one lock, then answers them on the caller's thread
// with the lock dropped. Requests that come later are answered at once.
void BrowserSession::release(const std::string& path) {
  std::vector<int> clients;
  std::optional<std::string> instead;
  {
    std::lock_guard<std::mutex> guard(answers_->lock);
    answers_->held.erase(path);
    for (auto at = answers_->waiting.begin(); at != answers_->waiting.end();) {
      if (at->second == path) {
        clients.push_back(at->first);
        at = answers_->waiting.erase(at);
      } else {
        ++at;
      }
    }
    if (auto found = answers_->instead.find(path); found != answers_->instead.end())
      instead = found->second;
  }
  for (const int client : clients) answer(client, webRoot_, path, instead);
}

std::string BrowserSession::origin() const {
  return "http://127.0.0.1:" + std::to_string(serverPort_);
}

constexpr const char* kInsecureHost = "quellpad-insecure.test";

std::string BrowserSession::insecureOrigin() const {
  return std::string("http://") + kInsecureHost + ":" + std::to_string(serverPort_);
}

bool BrowserSession::startBrowser() {
  const std::string profile = folder_ + "/profile";
  const std::string temporary = folder_ + "/tmp";
  // A DevToolsActivePort left by an earlier attempt would otherwise be read as the new port.
  std::filesystem::remove_all(profile);
  std::filesystem::create_directories(profile);
  std::filesystem::create_directories(temporary);
  browserPid_ = spawn({chromium_, "--no-sandbox", "--headless=new", "--disable-gpu",
                       "--disable-quic", "--no-first-run", "--disable-background-networking",
                       "--disable-component-update", "--disable-sync", "--no-default-browser-check",
                       std::string("--host-resolver-rules=MAP ") + kInsecureHost + " 127.0.0.1",
                       "--user-data-dir=" + profile, "--remote-debugging-port=0", "about:blank"},
                      environmentWith({"TMPDIR=" + temporary}), folder_ + "/chromium.log");
  // Chromium writes the port it took into the profile once DevTools listens.
  const Clock::time_point end = Clock::now() + std::chrono::seconds(30);
  while (Clock::now() < end) {
    std::ifstream portFile(profile + "/DevToolsActivePort");
    // A file that is missing or still empty fails the extraction and is tried again after 50 ms.
    if (portFile >> devtoolsPort_ && devtoolsPort_ > 0) return !loadFirstPage_ || loadsAPage();
    ::usleep(50000);
  }
  return false;
}

// Whether a tab opened over DevTools fetches from the page server. The browser starts its
// network service only for the first page, forked from a process with many threads: under
// the preload that child may hang as at start (then no page ever loads), so it is made to
// start here, where a hang costs a restart rather than a test.
bool BrowserSession::loadsAPage() {
  // Taken before the tab is requested, so that its fetch cannot slip into the starting value. A
  // 404 for /first-page counts just as well.
  const int before = served_;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(devtoolsPort_));
  const std::string request = "PUT /json/new?" + origin() +
                              "/first-page HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: "
                              "close\r\n\r\n";
  const bool sent =
      ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size());
  if (sent) {
    // The answer (the new tab) before the connection goes.
    const timeval wait{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    char answer[2048];
    while (::recv(fd, answer, sizeof answer, 0) > 0) {
    }
  }
  ::close(fd);
  const Clock::time_point end = Clock::now() + std::chrono::seconds(15);
  while (sent && Clock::now() < end) {
    if (served_ > before) return true;
    ::usleep(20000);
  }
  return false;
}

void BrowserSession::stopBrowser() {
  endGroup(browserPid_);
  browserPid_ = -1;
}

void BrowserSession::startDriver() {
  // `in` feeds the driver's stdin, `out` carries its stdout. The parent closes the driver's ends
  // after the spawn; if it kept out[1], request() would see no end of file when the driver dies.
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  // Node needs none of the test bed.
  driverPid_ = spawn({"/usr/bin/node", "--experimental-websocket", "--no-warnings", driver_,
                      std::to_string(devtoolsPort_)},
                     environmentWith({"LD_PRELOAD=", "UMOCKDEV_DIR="}), folder_ + "/driver.log",
                     in[0], out[1]);
  ::close(in[0]);
  ::close(out[1]);
  toDriver_ = in[1];
  fromDriver_ = out[0];
}

void BrowserSession::stopDriver() {
  if (toDriver_ >= 0) ::close(toDriver_);
  if (fromDriver_ >= 0) ::close(fromDriver_);
  toDriver_ = fromDriver_ = -1;
  endGroup(driverPid_);
  driverPid_ = -1;
}

// Sends one line and takes the next full line as its answer, so calls must not overlap: a request
// made from whileWaiting would take the outer call's answer. Gives "" if the driver is gone, and
// has no time limit of its own.
std::string BrowserSession::request(const std::string& json) {
  const std::string line = json + "\n";
  if (::write(toDriver_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return "";
  for (;;) {
    // Looked at before reading, since one read may bring more than a line; what follows the
    // newline is kept for the next call.
    const std::size_t newline = pending_.find('\n');
    if (newline != std::string::npos) {
      std::string answer = pending_.substr(0, newline);
      pending_.erase(0, newline + 1);
      return answer;
    }
    pollfd readable{fromDriver_, POLLIN, 0};
    if (::poll(&readable, 1, 10) == 0) {
      if (whileWaiting) whileWaiting();
      continue;
    }
    char buffer[4096];
    const ssize_t got = ::read(fromDriver_, buffer, sizeof buffer);
    if (got <= 0) return "";
    pending_.append(buffer, static_cast<std::size_t>(got));
  }
}

// Escapes quotes and backslashes only, so the text must hold no newline or other control
// character.
static std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string BrowserSession::open(const std::string& tab, const std::string& path) {
  return request("{\"op\":\"open\",\"name\":" + quoted(tab) +
                 ",\"url\":" + quoted(origin() + path) + "}");
}

// The timeout is passed to the driver, not applied here. The result is raw JSON: a string keeps
// its quotes, and "" means no value came back.
std::string BrowserSession::waitFor(const std::string& tab, const std::string& expression,
                                    std::chrono::milliseconds timeout) {
  const std::string answer =
      request("{\"op\":\"eval\",\"name\":" + quoted(tab) + ",\"expr\":" + quoted(expression) +
              ",\"timeoutMs\":" + std::to_string(timeout.count()) + "}");
  return jsonField(answer, "value");
}

void BrowserSession::close(const std::string& tab) {
  request("{\"op\":\"close\",\"name\":" + quoted(tab) + "}");
}

// A text search, not a parser: it takes the first "key": at whatever depth, with no blank before
// the colon, and returns the value as written.
std::string jsonField(const std::string& json, const std::string& key) {
  const std::string marker = "\"" + key + "\":";
  const std::size_t at = json.find(marker);
  if (at == std::string::npos) return "";
  std::size_t begin = at + marker.size(), end = begin;
  if (json[begin] == '"') {
    // Ends on the closing quote; a backslash skips two characters, so the \" in "a\"b" does not
    // end the string.
    end = begin + 1;
    while (end < json.size() && json[end] != '"') end += json[end] == '\\' ? 2 : 1;
    return json.substr(begin, end + 1 - begin);
  }
  // Commas count only at depth 0: in {"value":[1,2],"x":3} the one inside the brackets is passed
  // over and [1,2] comes back. A closing bracket at depth 0 belongs to the enclosing object and
  // ends the value.
  int depth = 0;
  while (end < json.size()) {
    const char c = json[end];
    if (c == '{' || c == '[') ++depth;
    if (c == '}' || c == ']') {
      if (depth == 0) break;
      --depth;
    }
    if (c == ',' && depth == 0) break;
    ++end;
  }
  return json.substr(begin, end - begin);
}

}  // namespace web_test
