// Which present HID interfaces this user may open, and how to gain access to the others.
#include <sys/stat.h>

#include "platform/common/access_hint.h"
#include "platform/common/device_backend.h"
#include "platform/platform.h"

namespace platform {
namespace {

// The re-trigger makes udev apply rules to nodes that are present already, so a controller
// plugged in before the rule was installed need not be replugged.
#define QUELLPAD_TRIGGER "sudo udevadm trigger --subsystem-match=hidraw --action=change"
constexpr const char* kTrigger = QUELLPAD_TRIGGER;
constexpr const char* kReloadAndTrigger = "sudo udevadm control --reload && " QUELLPAD_TRIGGER;
#undef QUELLPAD_TRIGGER

bool isRegularFile(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// The folders udev reads rules from, local ones first.
std::vector<std::string> udevRuleFolders() {
  return {"/etc/udev/rules.d", "/run/udev/rules.d", "/usr/local/lib/udev/rules.d",
          "/usr/lib/udev/rules.d", "/lib/udev/rules.d"};
}

}  // namespace

RuleSetting findRuleSetting() {
  RuleSetting setting;
  for (const std::string& folder : udevRuleFolders()) {
    if (isRegularFile(folder + "/" + kRuleFileName)) setting.installed = true;
  }
#ifdef QUELLPAD_TREE_RULE_FILE
  if (isRegularFile(QUELLPAD_TREE_RULE_FILE)) setting.treeRuleFile = QUELLPAD_TREE_RULE_FILE;
#endif
  return setting;
}

std::string shellWord(const std::string& text) {
  const bool plain = !text.empty() && text.find_first_not_of(
                                          "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                          "0123456789/._-+,:@%=") == std::string::npos;
  if (plain) return text;
  std::string word = "'";
  for (char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

std::string accessHintFor(const RuleSetting& setting) {
  if (setting.installed) {
    return std::string("Plug the controller in again, or run: ") + kTrigger;
  }
  if (!setting.treeRuleFile.empty()) {
    return "Install the udev rule: sudo install -m 644 " + shellWord(setting.treeRuleFile) +
           " /etc/udev/rules.d/ && " + kReloadAndTrigger;
  }
  return std::string("Install the udev rule: copy ") + kRuleFileName +
         " from the Quellpad package or source to /etc/udev/rules.d/, then run: " +
         kReloadAndTrigger;
}

std::string accessHint() {
  return accessHintFor(findRuleSetting());
}

std::vector<InterfaceAccess> interfaceAccess() {
  return platformBackend().interfaceAccess();
}

std::string devicePort(const std::string& devicePath) {
  for (const HidInterfaceInfo& entry : platformBackend().enumerate())
    if (entry.path == devicePath) return entry.port;
  return {};
}

std::vector<std::string> interfacesWithoutAccess(std::uint16_t vendorId, std::uint16_t productId) {
  std::vector<std::string> paths;
  for (const InterfaceAccess& entry : interfaceAccess()) {
    if (entry.access == Access::Denied && entry.vendorId == vendorId &&
        entry.productId == productId)
      paths.push_back(entry.path);
  }
  return paths;
}

}  // namespace platform
