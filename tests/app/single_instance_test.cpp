// One updater per user: a second start raises the first and ends; a lock left by a crashed
// instance is free. The other instances are real processes (this program, started again).
#include "app/single_instance.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int kSecondExitCode = 10;         // turned away; the first took the request
constexpr int kSecondUnheardExitCode = 11;  // turned away; the first could not be asked
constexpr int kUnguardedExitCode = 20;

// The lock and socket paths must stay short (a socket path holds at most 108 bytes): the
// folder is made under /tmp, wherever the build tree lies.
QString shortFolder(QTemporaryDir& dir) {
  EXPECT_TRUE(dir.isValid());
  return dir.path();
}

QProcess* startHelper(const QStringList& arguments, QObject* owner) {
  auto* process = new QProcess(owner);
  process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process->start(QCoreApplication::applicationFilePath(), arguments);
  EXPECT_TRUE(process->waitForStarted(10000));
  return process;
}

// A first instance that holds the lock and listens, in a folder of its own.
class FirstInstance : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(first_.claim(), SingleInstance::Claim::First); }

  // A later start, a process of its own: it is turned away, and this instance is asked to
  // come to the front.
  void expectALaterStartToRaiseIt() {
    QObject owner;
    QProcess* later = startHelper({"--claim", folder_}, &owner);
    ASSERT_TRUE(later->waitForFinished(30000));
    EXPECT_EQ(later->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(later->exitCode(), kSecondExitCode);
    // The request is in the socket already; this instance takes it from its event loop.
    EXPECT_TRUE(raised_.count() > 0 || raised_.wait(10000));
  }

  QTemporaryDir dir_{"/tmp/quellpad-instance-XXXXXX"};
  const QString folder_ = shortFolder(dir_);
  SingleInstance first_{folder_, "quellpad-updater"};
  QSignalSpy raised_{&first_, &SingleInstance::raiseRequested};
};

TEST_F(FirstInstance, ASecondStartAsksTheFirstToRaiseAndEnds) {
  expectALaterStartToRaiseIt();
}

TEST(SingleInstance, ALockLeftByACrashedInstanceIsFree) {
  QTemporaryDir dir("/tmp/quellpad-instance-XXXXXX");
  const QString folder = shortFolder(dir);
  QObject owner;
  QProcess* crashed = startHelper({"--hold", folder}, &owner);
  ASSERT_TRUE(crashed->waitForReadyRead(30000));
  ASSERT_EQ(crashed->readLine().trimmed(), "held");
  {
    SingleInstance meanwhile(folder, "quellpad-updater");
    EXPECT_EQ(meanwhile.claim(), SingleInstance::Claim::AnotherRuns);
    EXPECT_EQ(meanwhile.holder(), crashed->processId());
  }
  ::kill(static_cast<pid_t>(crashed->processId()), SIGKILL);
  ASSERT_TRUE(crashed->waitForFinished(30000));
  ASSERT_TRUE(QFile::exists(folder + "/quellpad-updater.lock"));  // left behind

  SingleInstance next(folder, "quellpad-updater");
  EXPECT_EQ(next.claim(), SingleInstance::Claim::First);
  // And it is the first in earnest, in the crashed one's place (its socket file is left too):
  // a further start is turned away and raises this one.
  QSignalSpy raised(&next, &SingleInstance::raiseRequested);
  QProcess* another = startHelper({"--claim", folder}, &owner);
  ASSERT_TRUE(another->waitForFinished(30000));
  EXPECT_EQ(another->exitCode(), kSecondExitCode);
  EXPECT_TRUE(raised.count() > 0 || raised.wait(10000));
}

TEST(SingleInstance, ALongRunningInstanceKeepsItsLock) {
  QTemporaryDir dir("/tmp/quellpad-instance-XXXXXX");
  const QString folder = shortFolder(dir);
  SingleInstance first(folder, "quellpad-updater");
  ASSERT_EQ(first.claim(), SingleInstance::Claim::First);
  // An old lock is not a stale one while its holder lives.
  QFile lock(folder + "/quellpad-updater.lock");
  ASSERT_TRUE(lock.open(QIODevice::ReadWrite));
  ASSERT_TRUE(lock.setFileTime(QDateTime::currentDateTime().addDays(-1),
                               QFileDevice::FileModificationTime));
  lock.close();
  QObject owner;
  QProcess* second = startHelper({"--claim", folder}, &owner);
  ASSERT_TRUE(second->waitForFinished(30000));
  EXPECT_EQ(second->exitCode(), kSecondExitCode);
}

// Descriptors of the test's own connections, closed however the test ends.
struct Connections {
  std::vector<int> descriptors;
  ~Connections() {
    for (const int descriptor : descriptors) ::close(descriptor);
  }
};

// True once the other end has closed the connection (end of file, or a reset for the bytes it
// did not read); false if it is still open after `timeoutMs` of this process's event loop.
bool closedByThePeer(int descriptor, int timeoutMs) {
  QDeadlineTimer deadline(timeoutMs);
  while (!deadline.hasExpired()) {
    QCoreApplication::processEvents();
    pollfd watch{descriptor, POLLIN, 0};
    if (::poll(&watch, 1, 5) == 1) {
      char byte;
      const ssize_t count = ::recv(descriptor, &byte, 1, MSG_DONTWAIT);
      if (count == 0 || (count == -1 && errno == ECONNRESET)) return true;
    }
  }
  return false;
}

// Something else that finds the socket (a stray client, a port scanner run as the user) does
// not raise the window and does not stop the first instance from hearing a real later start.
TEST_F(FirstInstance, APeerThatIsNotALaterStartIsDropped) {
  const QByteArray path = QFile::encodeName(folder_ + "/quellpad-updater.socket");
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(static_cast<size_t>(path.size()), sizeof address.sun_path);
  std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
  const struct {
    const char* name;
    QByteArray sends;
    bool thenGoes;     // ends its side of the connection after sending
    bool droppedByIt;  // the first instance closes the connection
  } strangers[] = {
      {"connects and says nothing, then goes", "", true, true},
      {"says something else, then goes", "hello\n", true, true},
      {"sends a long line with no request", QByteArray(200, 'x'), false, true},
      {"connects and stays silent", "", false, true},  // after its time is up
  };
  Connections connections;
  for (const auto& stranger : strangers) {
    SCOPED_TRACE(stranger.name);
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_NE(descriptor, -1);
    connections.descriptors.push_back(descriptor);
    ASSERT_EQ(::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address),
              0);
    if (!stranger.sends.isEmpty()) {
      ASSERT_EQ(::send(descriptor, stranger.sends.constData(),
                       static_cast<size_t>(stranger.sends.size()), MSG_NOSIGNAL),
                stranger.sends.size());
    }
    if (stranger.thenGoes) {
      ASSERT_EQ(::shutdown(descriptor, SHUT_WR), 0);
    }
    // The first instance has read all it will read from this one once it has closed it.
    if (stranger.droppedByIt) {
      EXPECT_TRUE(closedByThePeer(descriptor, 10000));
    }
  }
  EXPECT_EQ(raised_.count(), 0);

  expectALaterStartToRaiseIt();
  EXPECT_EQ(raised_.count(), 1);
}

// A connection that cannot be taken (no descriptor left) leaves the listener readable: the
// first instance pauses instead of trying again at once, and takes it once it can.
TEST_F(FirstInstance, AnAcceptThatFailsDoesNotSpin) {
  const QByteArray path = QFile::encodeName(folder_ + "/quellpad-updater.socket");
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
  Connections connections;
  const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_NE(descriptor, -1);
  connections.descriptors.push_back(descriptor);

  // No descriptor above the ones open now may be made: the accept fails with EMFILE.
  const int spare = ::dup(0);
  ASSERT_NE(spare, -1);
  ::close(spare);
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit lowered = saved;
  lowered.rlim_cur = static_cast<rlim_t>(spare);
  ASSERT_EQ(::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::send(descriptor, "raise\n", 6, MSG_NOSIGNAL), 6);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  QDeadlineTimer second(1000);
  while (!second.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);

  EXPECT_GE(first_.failedAccepts(), 1);  // the path was taken
  EXPECT_LE(first_.failedAccepts(), 1000 / SingleInstance::kAcceptPauseMs + 2);
  EXPECT_EQ(raised_.count(), 0);
  // Descriptors again: the waiting request is taken.
  EXPECT_TRUE(raised_.wait(10000));
}

// A first instance whose socket cannot be made (its path is longer than a socket path may be)
// still holds the lock; a later start is turned away and says that it could not ask it.
TEST(SingleInstance, ALaterStartTellsWhenTheFirstCannotBeAsked) {
  QTemporaryDir dir("/tmp/quellpad-instance-XXXXXX");
  const QString folder = shortFolder(dir) + "/" + QString(110, 'l');
  ASSERT_TRUE(QDir().mkpath(folder));
  SingleInstance first(folder, "quellpad-updater");
  ASSERT_EQ(first.claim(), SingleInstance::Claim::First);
  QObject owner;
  QProcess* later = startHelper({"--claim", folder}, &owner);
  ASSERT_TRUE(later->waitForFinished(30000));
  EXPECT_EQ(later->exitCode(), kSecondUnheardExitCode);
}

TEST(SingleInstance, WithoutAUsableFolderItRunsUnguarded) {
  SingleInstance nowhere("/nonexistent/quellpad", "quellpad-updater");
  EXPECT_EQ(nowhere.claim(), SingleInstance::Claim::Unguarded);
}

// The other instances: "--claim FOLDER" claims and ends with a code for the outcome;
// "--hold FOLDER" claims, says "held" and holds the lock until it is killed or its standard
// input ends (the test that started it has ended).
int runHelper(const char* role, const char* folder) {
  SingleInstance instance(folder, "quellpad-updater");
  const SingleInstance::Claim claim = instance.claim();
  if (std::strcmp(role, "--hold") == 0) {
    if (claim != SingleInstance::Claim::First) return 2;
    std::printf("held\n");
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    return 0;
  }
  switch (claim) {
    case SingleInstance::Claim::First:
      return 0;
    case SingleInstance::Claim::AnotherRuns:
      return instance.raiseDelivered() ? kSecondExitCode : kSecondUnheardExitCode;
    case SingleInstance::Claim::Unguarded:
      return kUnguardedExitCode;
  }
  return 3;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  if (argc == 3 && (std::strcmp(argv[1], "--claim") == 0 || std::strcmp(argv[1], "--hold") == 0))
    return runHelper(argv[1], argv[2]);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
