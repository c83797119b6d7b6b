// The Linux backend behind the platform services, against hidraw devices faked by umockdev:
// finding devices and opening them, as the updater does.
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QLoggingCategory>
#include <QString>
#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "backend_fixture.h"
#include "platform/linux/udev_hidraw.h"

namespace linux_backend_test {
namespace {

// Each device is taken through listing, opening and attributes. The list is searched for the node
// and not compared as a whole, so other nodes on the bed do no harm.
TEST_F(LinuxBackend, EnumerationFindsFakedDevicesWithTheirAttributes) {
  const struct {
    std::uint16_t vendorId, productId;
  } devices[] = {{kLoaderVendor, kLoaderProduct}, {kPadVendor, kPadProduct}};
  for (const auto& device : devices) {
    const std::string node = plug(device.vendorId, device.productId);
    const std::vector<std::string> paths = hidPaths();
    EXPECT_NE(std::find(paths.begin(), paths.end(), node), paths.end()) << node;

    HANDLE handle = open(node);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE) << node << ": error " << GetLastError();
    HIDD_ATTRIBUTES attributes{};
    ASSERT_EQ(HidD_GetAttributes(handle, &attributes), TRUE);
    EXPECT_EQ(attributes.Size, sizeof(HIDD_ATTRIBUTES));
    EXPECT_EQ(attributes.VendorID, device.vendorId);
    EXPECT_EQ(attributes.ProductID, device.productId);
  }
}

TEST_F(LinuxBackend, EnumerationListsNodesInNaturalOrder) {
  // Plugged in the wrong order, and with names whose plain order is the wrong one too.
  const std::string later = plug(kPadVendor, kPadProduct, nullptr, 7000);
  // Compared as text, 7000 comes before 800 because '7' is less than '8'; compared as numbers, 800
  // comes first. Neither plug order nor plain string order can therefore pass by luck.
  const std::string earlier = plug(kLoaderVendor, kLoaderProduct, nullptr, 800);
  const std::vector<std::string> paths = hidPaths();
  const auto earlierAt = std::find(paths.begin(), paths.end(), earlier);
  const auto laterAt = std::find(paths.begin(), paths.end(), later);
  // Both must be found before they are compared: a missing later node would leave laterAt at
  // end(), and the order check below would still pass.
  ASSERT_NE(earlierAt, paths.end());
  ASSERT_NE(laterAt, paths.end());
  EXPECT_LT(earlierAt, laterAt);
  EXPECT_TRUE(std::is_sorted(paths.begin(), paths.end(), [](const auto& a, const auto& b) {
    return platform::hidraw::naturalLess(a, b);
  }));
}

TEST_F(LinuxBackend, NodeThatIsGoneIsNoLongerListedNorOpened) {
  const std::string node = plug(kLoaderVendor, kLoaderProduct);
  std::vector<std::string> paths = hidPaths();
  // Seen in the list first, so that its absence below can only come from the unplugging.
  ASSERT_NE(std::find(paths.begin(), paths.end(), node), paths.end());
  unplug(node);
  paths = hidPaths();
  EXPECT_EQ(std::find(paths.begin(), paths.end(), node), paths.end());
  EXPECT_EQ(openPath(node), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

// ---- Where a device is plugged in ---------------------------------------------------------

// The port of every interface that interfaceAccess() lists now, by path ("(not listed)" when it
// is not there).
std::string listedPort(const std::string& node) {
  for (const platform::InterfaceAccess& entry : platform::interfaceAccess())
    if (entry.path == node) return entry.port;
  return "(not listed)";
}

TEST_F(LinuxBackend, PortIsTheKernelNameOfTheUsbDeviceAboveTheNode) {
  // A boot loader on a root hub's port, a pad behind a hub: both faces of the ports' names.
  const std::string loader = plug(kLoaderVendor, kLoaderProduct, nullptr, -1, "1-4");
  const std::string pad = plug(kPadVendor, kPadProduct, nullptr, -1, "2-1.3");
  EXPECT_EQ(platform::devicePort(loader), "1-4");
  EXPECT_EQ(platform::devicePort(pad), "2-1.3");
  EXPECT_EQ(listedPort(loader), "1-4");
  EXPECT_EQ(listedPort(pad), "2-1.3");
  // A path that names no interface has no port.
  EXPECT_EQ(platform::devicePort("/dev/hidraw-none"), "");
  EXPECT_EQ(platform::devicePort(""), "");

  unplug(loader);
  EXPECT_EQ(platform::devicePort(loader), "");
  EXPECT_EQ(listedPort(loader), "(not listed)");
  EXPECT_EQ(platform::devicePort(pad), "2-1.3");  // the other one stays where it is
}

TEST_F(LinuxBackend, HidDeviceWithNoUsbDeviceAboveItHasNoPort) {
  const std::string wireless = plugWithoutUsb(kPadVendor, kPadProduct);
  const std::string wired = plug(kPadVendor, kPadProduct, nullptr, -1, "1-7");
  const std::vector<platform::InterfaceAccess> attached = platform::interfaceAccess();
  const auto entry = std::find_if(attached.begin(), attached.end(),
                                  [&](const auto& e) { return e.path == wireless; });
  ASSERT_NE(entry, attached.end()) << wireless << " is not listed";
  EXPECT_EQ(entry->vendorId, kPadVendor);  // found by its hid parent all the same
  EXPECT_EQ(entry->productId, kPadProduct);
  EXPECT_EQ(entry->port, "");
  EXPECT_EQ(platform::devicePort(wireless), "");
  EXPECT_EQ(platform::devicePort(wired), "1-7");
}

// ---- A node we may not open --------------------------------------------------------------

// Warnings of the device category, as the user would see them.
std::mutex warningsMutex;
// Global because a Qt message handler is a plain function without state of its own; read and
// written under warningsMutex, since messages may come from any thread.
std::vector<QString> deviceWarnings;
// While installed it swallows everything else: other messages are neither kept nor passed on to
// the previous handler.
void keepDeviceWarnings(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtWarningMsg && context.category != nullptr &&
      std::strcmp(context.category, "quellpad.device") == 0) {
    std::lock_guard<std::mutex> lock(warningsMutex);
    deviceWarnings.push_back(text);
  }
}

// Root opens anything; without CAP_DAC_OVERRIDE (dropped for this thread only, and given back
// afterwards) it meets file permissions like any user.
class WithoutPermissionOverride {
 public:
  // saved_ is true only if the drop succeeded, so the destructor raises nothing after a failed
  // one.
  WithoutPermissionOverride() { saved_ = set(false); }
  ~WithoutPermissionOverride() {
    if (saved_) set(true);
  }

 private:
  static bool set(bool on) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    // Version 3 spreads the capability bits over two 32-bit words, hence two elements.
    // CAP_DAC_OVERRIDE is 1, so it lands in data[0] as bit 0x2.
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &header, data) != 0) return false;
    for (int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
      const std::uint32_t bit = 1u << (capability % 32);
      if (on) {
        // The kernel refuses an effective bit that is not permitted. Dropping leaves the permitted
        // set alone, which is what makes this way back possible.
        data[capability / 32].effective |= data[capability / 32].permitted & bit;
      } else {
        data[capability / 32].effective &= ~bit;
      }
    }
    return syscall(SYS_capset, &header, data) == 0;
  }
  bool saved_ = false;
};

TEST_F(LinuxBackend, NodeWithoutPermissionIsRefusedAndOursIsExplainedOnce) {
  const struct {
    std::uint16_t vendorId, productId;
    bool ours;
  } devices[] = {{kLoaderVendor, kLoaderProduct, true},
                 {kPadVendor, kPadProduct, true},
                 {0x046D, 0xC52B, false}};  // a receiver for a mouse: none of our business
  QtMessageHandler previous = qInstallMessageHandler(keepDeviceWarnings);
  for (const auto& device : devices) {
    const std::string node = plug(device.vendorId, device.productId);
    ASSERT_EQ(chmod(bed.nodeFile(node).c_str(), 0), 0);
    WithoutPermissionOverride unprivileged;
    // A plain open, without the backend, tells whether the mode bites in this environment at all.
    const int probe = ::open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (probe >= 0) {
      ::close(probe);
      // GTEST_SKIP returns from the test, so the handler must be put back here; the capabilities
      // come back through the destructor.
      qInstallMessageHandler(previous);
      GTEST_SKIP() << "this process opens " << node << " despite mode 000 (it keeps "
                   << "CAP_DAC_OVERRIDE): a refused open cannot be shown here";
    }
    {
      std::lock_guard<std::mutex> lock(warningsMutex);
      // Only warnings from the attempts below may count, not those of plugging or of the previous
      // device.
      deviceWarnings.clear();
    }
    for (int attempt = 0; attempt < 3; ++attempt) {  // as a scan and the probes after it do
      EXPECT_EQ(openPath(node), INVALID_HANDLE_VALUE);
      EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    }
    std::lock_guard<std::mutex> lock(warningsMutex);
    if (device.ours) {
      ASSERT_EQ(deviceWarnings.size(), 1u) << node;
      EXPECT_TRUE(deviceWarnings[0].contains(QString::fromStdString(node)));
      EXPECT_TRUE(deviceWarnings[0].contains("70-quellpad.rules"));
    } else {
      // The message is built only when the check fails, and then element 0 exists.
      EXPECT_TRUE(deviceWarnings.empty()) << deviceWarnings[0].toStdString();
    }
  }
  qInstallMessageHandler(previous);
}

}  // namespace
}  // namespace linux_backend_test
