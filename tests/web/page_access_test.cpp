// The page on Linux when the browser may not open the boot loader: Chromium opens a hidraw
// node as the user it runs as, so a node without the udev rule's access refuses it, whatever
// the page was granted. The faked node is closed to everyone but root (mode 0000), and the
// browser runs as another user: a run as root first gives up its privileges for good (to the
// "nobody" user), as the Qt window's no-access test does, and builds its test bed after that.
//
// Usage (ctest runs it): umockdev-wrapper chromium_page_access_tests WEB_BUILD CHROMIUM DRIVER
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "browser_session.h"
#include "form/screen_words.h"
#include "form/updater_form.h"
#include "page_fixture.h"
#include "umockdev_hid.h"

namespace {

using namespace page_test;

constexpr uid_t kNobody = 65534;
std::string webRoot, chromiumPath, driverPath;
BrowserSession* browser = nullptr;

bool giveUpRoot() {
  if (::geteuid() != 0) return true;
  if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
      ::setresuid(kNobody, kNobody, kNobody) != 0) {
    std::perror("giving up root for the permission test");
    return false;
  }
  ::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
  return ::geteuid() != 0;
}

class PageWithoutAccess : public PageFixture {
 protected:
  static void SetUpTestSuite() { browser = new BrowserSession(webRoot, chromiumPath, driverPath); }
  static void TearDownTestSuite() {
    delete browser;
    browser = nullptr;
  }
};

TEST_F(PageWithoutAccess, TheNoticeNamesTheUdevRuleUntilTheControllerOpens) {
  model.plugInBootLoader();
  umockdev_hid::Testbed::instance().changeNodeMode(model.loaderNode(), 0000);
  openPage(*browser, beforePage("[]"));
  // Nothing could be opened: the Plug-in screen, without Update, and the notice over it.
  EXPECT_EQ(says(form::kPlugInWords), quoted(form::kPlugInWords));
  const std::string notice =
      browser->waitFor("page",
                       onTop("notice") + " && document.getElementById('update').hidden ? " +
                           textOf("notice") + " : null",
                       10s);
  std::printf("[ notice   ] %s\n", notice.c_str());
  EXPECT_EQ(notice.rfind(quoted(form::kNoAccessLead).substr(0, 20), 0), 0u) << notice;
  EXPECT_NE(notice.find("sudo udevadm control --reload"), std::string::npos) << notice;
  EXPECT_NE(notice.find("plug the controller in again"), std::string::npos) << notice;
  // Its link is to the rule, which the site serves.
  EXPECT_EQ(browser->waitFor("page",
                             "(() => { const a = document.getElementById('notice-rule');"
                             " if (a === null) return 'no link'; if (globalThis.ruleText === "
                             "undefined) { globalThis.ruleText = null; fetch(a.href).then((r) =>"
                             " r.text()).then((t) => { globalThis.ruleText = t; }); }"
                             " return globalThis.ruleText === null ? null :"
                             " globalThis.ruleText.includes('ATTRS{idProduct}==\"a316\"'); })()",
                             10s),
            "true");
  EXPECT_EQ(umockdev_hid::Testbed::instance().reportsWritten(model.loaderNode()), 0u);
  // Plugged in again with the rule's access, the boot loader opens: Ready, and no notice.
  model.withController([](emulated::VirtualController& chip) { chip.unplug(); });
  model.followBus();
  model.plugInBootLoader();
  EXPECT_EQ(says(form::kReadyWords), quoted(form::kReadyWords));
  EXPECT_EQ(browser->waitFor("page", "document.getElementById('notice').hidden || null", 10s),
            "true");
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s WEB_BUILD CHROMIUM DRIVER\n", argv[0]);
    return 2;
  }
  webRoot = argv[1];
  chromiumPath = argv[2];
  driverPath = argv[3];
  if (!giveUpRoot()) return 1;
  // The whole test runs as that user: a checkout in a folder only its owner may enter (mktemp -d
  // makes such) keeps the site, the driver and this program itself from it. Skipped then (77),
  // with the reason, rather than failing on the first file it cannot read.
  for (const std::string& needed :
       {webRoot + "/site/index.html", driverPath, std::string(argv[0])}) {
    if (::access(needed.c_str(), R_OK) != 0) {
      std::printf("skipped: the user nobody cannot read %s (a folder above it is private)\n",
                  needed.c_str());
      return 77;
    }
  }
  // Where the page's failure screenshots go: a folder this user may write.
  char scratch[] = "/tmp/quellpad-page-access-XXXXXX";
  if (::mkdtemp(scratch) == nullptr || ::chdir(scratch) != 0) return 1;
  if (!web_test::enterPolicyNamespace()) return 1;
  if (!umockdev_hid::enterTestbed(argv[0])) return 1;
  const int result = RUN_ALL_TESTS();
  std::error_code ignored;
  if (result == 0)
    std::filesystem::remove_all(scratch, ignored);
  else
    std::printf("[ screenshots] %s\n", scratch);
  return result;
}
