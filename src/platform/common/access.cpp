// Which present HID interfaces this user may open, and how to gain access to the others.
#include <sys/stat.h>

#include "platform/common/access_hint.h"
#include "platform/common/device_backend.h"
#include "platform/platform.h"
#include "words/words.h"

namespace platform {
namespace {

// The re-trigger makes udev apply rules to nodes that are present already, so a controller
// plugged in before the rule was installed need not be replugged.
#define QUELLPAD_TRIGGER "sudo udevadm trigger --subsystem-match=hidraw --action=change"
constexpr const char* kTrigger = QUELLPAD_TRIGGER;
// The reload comes first because the trigger replays events against the rules udev has loaded by
// then; with && a failed reload stops the command before the trigger.
constexpr const char* kReloadAndTrigger = "sudo udevadm control --reload && " QUELLPAD_TRIGGER;
#undef QUELLPAD_TRIGGER

// stat follows symbolic links, so a link to a regular file counts, while a rule masked by a link
// to /dev/null does not. A failing stat, such as for a missing file, reads as absent.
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
    // One match in any folder is enough, so the order of the folders does not affect the answer.
    if (isRegularFile(folder + "/" + kRuleFileName)) setting.installed = true;
  }
#ifdef QUELLPAD_TREE_RULE_FILE
  // The path is fixed at build time but checked at run time, since the tree may be gone;
  // treeRuleFile then stays empty and accessHintFor gives the copy instructions instead.
  if (isRegularFile(QUELLPAD_TREE_RULE_FILE)) setting.treeRuleFile = QUELLPAD_TREE_RULE_FILE;
#endif
  return setting;
}

// Works from a list of harmless characters, so anything else, such as a space, $ or a non-ASCII
// byte, brings quotes. Empty text becomes '' because a bare empty word would vanish from the
// command.
std::string shellWord(const std::string& text) {
  const bool plain = !text.empty() && text.find_first_not_of(
                                          "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                          "0123456789/._-+,:@%=") == std::string::npos;
  if (plain) return text;
  std::string word = "'";
  // A single quote cannot be escaped inside single quotes, so the word is closed, an escaped quote
  // added and the word reopened: it's becomes 'it'\''s'.
  for (char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

// An installed rule wins even when the tree's file is known too, as only the trigger is still
// needed then.
std::string accessHintFor(const RuleSetting& setting, std::string_view language) {
  if (setting.installed) {
    return words::format(
        words::translate(language, WORDS_MARK("Plug the controller in again, or run: {command}")),
        {words::Value("command", kTrigger)});
  }
  if (!setting.treeRuleFile.empty()) {
    const std::string install =
        "sudo install -m 644 " + shellWord(setting.treeRuleFile) + " /etc/udev/rules.d/";
    return words::format(words::translate(language, WORDS_MARK("Install the udev rule: {command}")),
                         {words::Value("command", install + " && " + kReloadAndTrigger)});
  }
  return words::format(
      words::translate(language, WORDS_MARK("Install the udev rule: copy {rule} from the Quellpad "
                                            "package or source to {folder}, then run: {command}")),
      {words::Value("rule", kRuleFileName), words::Value("folder", "/etc/udev/rules.d/"),
       words::Value("command", kReloadAndTrigger)});
}

std::string accessHint(std::string_view language) {
  return accessHintFor(findRuleSetting(), language);
}

std::vector<InterfaceAccess> interfaceAccess() {
  return platformBackend().interfaceAccess();
}

// An empty answer means either that no present interface has this path or that its port is
// unknown.
std::string devicePort(const std::string& devicePath) {
  for (const HidInterfaceInfo& entry : platformBackend().enumerate())
    if (entry.path == devicePath) return entry.port;
  return {};
}

std::vector<std::string> interfacesWithoutAccess(std::uint16_t vendorId, std::uint16_t productId) {
  std::vector<std::string> paths;
  for (const InterfaceAccess& entry : interfaceAccess()) {
    // Only Denied counts, so an empty list does not prove that a matching controller is present or
    // can be opened.
    if (entry.access == Access::Denied && entry.vendorId == vendorId &&
        entry.productId == productId)
      paths.push_back(entry.path);
  }
  return paths;
}

}  // namespace platform
