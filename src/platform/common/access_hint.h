// The words that tell a user how to gain access to the controller's hidraw nodes. Kept apart
// from the file-system look-up so that every form of the text can be checked on its own.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Where the udev rule that opens the controller to the user at the seat can be found.
struct RuleSetting {
  // A rule of this name lies in one of udev's rule folders (the package put it there, or the
  // user copied it): it takes effect on the next replug or udev trigger.
  bool installed = false;
  // The rule file in the source tree this program was built from, when that still exists.
  std::string treeRuleFile;
};

// The file name of the rule.
inline constexpr const char* kRuleFileName = "70-quellpad.rules";

// Looks for the installed rule and the tree's rule file on this machine.
RuleSetting findRuleSetting();

// The hint for a person: a sentence that ends with the command to run, in `language` (a
// catalogue code; English by default).
std::string accessHintFor(const RuleSetting& setting, std::string_view language = "en");

// `text` as one word for a POSIX shell: unchanged when it needs no quoting, else in single
// quotes (a single quote inside becomes '\'').
std::string shellWord(const std::string& text);

}  // namespace platform
