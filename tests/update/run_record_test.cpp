// The run's record and the success rule: what a front end reads instead of the log and the bar.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/updater_state.h"
#include "hid/report_exchange.h"
#include "isp/isp_packet.h"
#include "platform/emulated/virtual_controller.h"
#include "support/exchange_fixture.h"
#include "support/quiet_view.h"
#include "update/run_verdict.h"
#include "update/update_run.h"

namespace {

using emulated::VirtualController;
using FaultKind = VirtualController::FaultKind;

using QuietView = testing_support::QuietView;

// One run and its expected record. The step field also steers the run: NoBootLoader leaves the
// controller unplugged, and None means the run must succeed.
struct RecordCase {
  const char* name;
  // Empty means the run goes undisturbed, and faultCommand is then not read.
  std::optional<FaultKind> fault;
  std::uint32_t faultCommand;
  UpdateStep step;
  // Doubles as the expected number of "run APROM" commands: 1 when true, 0 when false.
  bool apromMayBeErased;
  bool checksumReported;
};
void PrintTo(const RecordCase& c, std::ostream* os) {
  *os << c.name;
}

// Separate from RunRecord because googletest wants one fixture class per suite, and a TEST_F has
// no parameter to give a parameterized fixture.
class RunRecordTest : public testing_support::EmulatedBusTest {};

class RunRecord : public testing_support::EmulatedBusTest,
                  public ::testing::WithParamInterface<RecordCase> {};

TEST_P(RunRecord, TellsTheStepTheChecksumsAndWhetherApromMayBeErased) {
  const RecordCase& c = GetParam();
  VirtualController controller(bus());
  if (c.fault) {
    // The ordinal stays unset, so the command alone picks the request whose reply goes wrong.
    VirtualController::Fault fault{};
    fault.kind = *c.fault;
    fault.command = c.faultCommand;
    controller.injectFault(fault);
  }
  // Plugged in only after the fault is set, so the fault is in place before the first request.
  if (c.step != UpdateStep::NoBootLoader) controller.plugInBootLoader();
  QuietView view;
  const UpdateResult result = runUpdate(view);

  EXPECT_EQ(result.failedStep, c.step) << updateStepCode(result.failedStep);
  EXPECT_EQ(result.updateOk, c.step == UpdateStep::None);
  EXPECT_EQ(state.updateOk, result.updateOk);
  EXPECT_FALSE(result.endRequested);
  EXPECT_EQ(result.apromMayBeErased, c.apromMayBeErased);
  // A checksum is expected only from the run that reaches its end. A run cut short must leave this
  // empty rather than hold a zero that reads like a real sum.
  EXPECT_EQ(result.reportedChecksum.has_value(), c.checksumReported);
  if (c.step == UpdateStep::None) {
    EXPECT_EQ(result.reportedChecksum, result.expectedChecksum);
    // Counts image bytes, not packet capacity. Variant 8 has 82316 bytes: 48 go in the first
    // packet and 82268 in 1470 continuations of up to 56. Full packets would add up to 82368, so
    // the last one may count only its 4 image bytes.
    EXPECT_EQ(result.bytesAcknowledged, state.imageInfo.size);
  }
  // Even the earliest injected fault, at the part ID, comes after the loader's version and variant
  // are known, so every case with a boot loader attached has this entry.
  EXPECT_EQ(result.loader.has_value(), c.step != UpdateStep::NoBootLoader);
  if (result.loader) {
    EXPECT_EQ(result.loader->version, 0x23);
    EXPECT_EQ(result.loader->variantIndex, 8);
  }
  EXPECT_EQ(describeFailure(result).empty(), c.step == UpdateStep::None);
  // Checked for failures as well as success: each way out of the run has to clear the flag and
  // close the device, or the next run would start from stale state.
  EXPECT_FALSE(state.runInProgress);
  EXPECT_EQ(state.deviceHandle, INVALID_HANDLE_VALUE);
  // Once the first packet may have erased APROM, the run still sends "run APROM" exactly once,
  // even after a lost reply. Before that point it sends none.
  EXPECT_EQ(controller.runCommands(), c.apromMayBeErased ? 1u : 0u);
}

// The two lost-reply cases expect an erased APROM because the request went out, whatever became of
// its answer. They use NoReply since a short or mismatched reply to a continuation would be resent
// instead of ending the run at that step.
INSTANTIATE_TEST_SUITE_P(
    Runs, RunRecord,
    ::testing::Values(RecordCase{"Success", {}, 0, UpdateStep::None, true, true},
                      RecordCase{"NoBootLoader", {}, 0, UpdateStep::NoBootLoader, false, false},
                      RecordCase{"PartIdReplyShort", FaultKind::ShortReply, isp::kCmdGetDeviceId,
                                 UpdateStep::GetPartId, false, false},
                      RecordCase{"FirstPacketReplyLost", FaultKind::NoReply, isp::kCmdUpdateAprom,
                                 UpdateStep::FirstPacketReply, true, false},
                      RecordCase{"ContinuationReplyLost", FaultKind::NoReply, isp::kCmdContinue,
                                 UpdateStep::ContinuationReply, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Another program's connection holds the boot loader: the run says so, opens nothing it keeps,
// and sends the boot loader nothing at all (a sync would reset the other program's stream).
TEST_F(RunRecordTest, ABootLoaderClaimedElsewhereIsLeftAloneAndNamed) {
  VirtualController controller(bus());
  controller.plugInBootLoader();
  const std::vector<std::string> paths = bus().paths();
  ASSERT_EQ(paths.size(), 1u);
  bus().setLockedElsewhere(paths.front(), true);
  QuietView view;
  const UpdateResult result = runUpdate(view);

  EXPECT_EQ(result.failedStep, UpdateStep::BootLoaderInUse) << updateStepCode(result.failedStep);
  EXPECT_FALSE(result.updateOk);
  EXPECT_FALSE(result.apromMayBeErased);
  EXPECT_FALSE(result.loader.has_value());
  // Stricter than counting "run APROM" commands: not even a sync may arrive.
  EXPECT_TRUE(controller.requests().empty()) << controller.requests().size() << " requests sent";
  EXPECT_EQ(state.deviceHandle, INVALID_HANDLE_VALUE);

  // Once the other program lets go, the same boot loader is updated.
  bus().setLockedElsewhere(paths.front(), false);
  EXPECT_TRUE(runUpdate(view).updateOk);
}

// The rule looks at the controller that was updated: the boot loader's port after the run.
// Another pad or boot loader, and a node path handed to a newcomer, change nothing.
TEST(RunVerdictTest, SuccessNeedsTheRunItsBootLoaderGoneAndAControllerBackOnItsPort) {
  using Attached = std::vector<platform::InterfaceAccess>;
  // Shares its path with padBackHere and its port with padBackHere and mouseHere, so neither path
  // nor port is enough alone; the vendor and product IDs must be weighed too.
  const platform::InterfaceAccess loaderHere{"/dev/hidraw0", 0x0416, 0xA316, {}, "1-2"};
  const platform::InterfaceAccess padBackHere{"/dev/hidraw0", 0x054C, 0x05C4, {}, "1-2"};
  const platform::InterfaceAccess loaderElsewhere{"/dev/hidraw3", 0x0416, 0xA316, {}, "1-4"};
  const platform::InterfaceAccess padElsewhere{"/dev/hidraw1", 0x054C, 0x05C4, {}, "1-3"};
  const platform::InterfaceAccess mouseHere{"/dev/hidraw2", 0x046D, 0xC077, {}, "1-2"};
  const RunTarget target = targetOf("/dev/hidraw0", {loaderHere, padElsewhere});
  // An empty port would put the cases below under the rule for systems without ports, so stop
  // here.
  ASSERT_EQ(target.loaderPort, "1-2");

  struct Case {
    const char* name;
    bool updateOk;
    Attached attached;
    RunVerdict verdict;
  };
  // The order of precedence shows in the last rows: a failed run stays RunFailed whatever is
  // attached, and a boot loader still on port 1-2 outweighs a pad seen on 1-3.
  const Case cases[] = {
      {"back on its port", true, {padBackHere}, RunVerdict::Success},
      {"back beside another pad", true, {padElsewhere, padBackHere}, RunVerdict::Success},
      {"back beside another boot loader",
       true,
       {loaderElsewhere, padBackHere},
       RunVerdict::Success},
      {"never back, another pad attached", true, {padElsewhere}, RunVerdict::ControllerNotBack},
      {"never back, a mouse on its port", true, {mouseHere}, RunVerdict::ControllerNotBack},
      {"nothing attached", true, {}, RunVerdict::ControllerNotBack},
      {"stayed in its boot loader", true, {loaderHere}, RunVerdict::StayedInBootLoader},
      {"stayed, another pad back",
       true,
       {loaderHere, padElsewhere},
       RunVerdict::StayedInBootLoader},
      {"run failed, back all the same", false, {padBackHere}, RunVerdict::RunFailed},
      {"run failed, stayed", false, {loaderHere}, RunVerdict::RunFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(judgeRun(c.updateOk, target, c.attached), c.verdict);
  }
}

// Where the system cannot tell ports (Wine's own bus), the controller that counts is one that
// was not attached before the chip restarted, and the boot loader is known by its path.
TEST(RunVerdictTest, WithoutPortsOnlyANewControllerCountsAndTheBootLoaderIsKnownByItsPath) {
  using Attached = std::vector<platform::InterfaceAccess>;
  const platform::InterfaceAccess loader{"hid#loader&1", 0x0416, 0xA316, {}, {}};
  const platform::InterfaceAccess otherLoader{"hid#loader&2", 0x0416, 0xA316, {}, {}};
  const platform::InterfaceAccess charging{"hid#pad&1", 0x054C, 0x05C4, {}, {}};
  const platform::InterfaceAccess pluggedDuringRun{"hid#pad&2", 0x054C, 0x05C4, {}, {}};
  const platform::InterfaceAccess returned{"hid#pad&3", 0x054C, 0x05C4, {}, {}};
  RunTarget target = targetOf(loader.path, {loader, charging});
  ASSERT_TRUE(target.loaderPort.empty());
  // The later list adds hid#pad&2, plugged in after the click. Without this step that pad would
  // pass for the returning controller.
  notePadsBefore(target, {loader, charging, pluggedDuringRun});

  struct Case {
    const char* name;
    Attached attached;
    RunVerdict verdict;
  };
  // In the first row hid#pad&1 is already known and hid#pad&3 is not, so the latter counts as the
  // return. In the last row hid#pad&3 is just as new, but hid#loader&1 is still listed and decides
  // the verdict.
  const Case cases[] = {
      {"a new controller", {charging, returned}, RunVerdict::Success},
      {"a new controller beside another boot loader", {otherLoader, returned}, RunVerdict::Success},
      {"only the pad attached at the click", {charging}, RunVerdict::ControllerNotBack},
      {"only a pad attached before the restart", {pluggedDuringRun}, RunVerdict::ControllerNotBack},
      {"its boot loader still there", {loader, returned}, RunVerdict::StayedInBootLoader},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(judgeRun(true, target, c.attached), c.verdict);
  }
}

// A run records the boot loader it opened, its port, and the pads that are not coming back.
TEST_F(RunRecordTest, TheRunRecordsWhichBootLoaderItUpdatedAndWhere) {
  VirtualController charging(bus());
  charging.plugIn();
  VirtualController other(bus());
  other.plugInBootLoader();
  VirtualController controller(bus());
  controller.plugInBootLoader();
  // The one handed to the run is updated, not the first one listed.
  std::string handed;
  // The port singles out this controller among the three attached, and the vendor ID confirms that
  // the entry is its boot loader.
  for (const platform::InterfaceAccess& entry : platform::interfaceAccess())
    if (entry.port == controller.port() && entry.vendorId == 0x0416) handed = entry.path;
  ASSERT_FALSE(handed.empty());
  QuietView view;
  const UpdateResult result = runUpdate(view, handed);
  EXPECT_TRUE(result.updateOk);
  EXPECT_EQ(result.target.loaderPath, handed);
  EXPECT_EQ(result.target.loaderPort, controller.port());
  // Just the charging pad: neither boot loader counts as a pad, and the updated controller must
  // not be noted here, or its return would not be recognized as new.
  EXPECT_EQ(result.target.padsBefore.size(), 1u);
  EXPECT_EQ(controller.runCommands(), 1u);
  EXPECT_EQ(other.runCommands(), 0u);
  EXPECT_TRUE(other.requests().empty());
}

// Scripts read these codes: each step keeps its own, and none is reused.
TEST(UpdateStepCodeTest, EveryStepHasItsOwnStableCode) {
  std::set<std::string> codes;
  // Relies on the enumerators being consecutive, with None first and ChecksumMismatch last. A step
  // added after ChecksumMismatch needs this bound moved, or its code goes unchecked.
  for (int step = int(UpdateStep::None); step <= int(UpdateStep::ChecksumMismatch); ++step) {
    const std::string code = updateStepCode(static_cast<UpdateStep>(step));
    EXPECT_FALSE(code.empty());
    EXPECT_NE(code, "unknown");
    // insert() reports false in second when the set already holds the code, which exposes two
    // steps sharing one.
    EXPECT_TRUE(codes.insert(code).second) << code << " is used twice";
  }
  // Uniqueness alone would let a code be renamed unnoticed, so a few are pinned by their exact
  // text.
  EXPECT_STREQ(updateStepCode(UpdateStep::None), "none");
  EXPECT_STREQ(updateStepCode(UpdateStep::GetPartId), "getPartId");
  EXPECT_STREQ(updateStepCode(UpdateStep::FirstPacketReply), "firstPacketReply");
  // Byte 48 is where the first continuation starts, right after the 48 image bytes of the first
  // packet.
  EXPECT_EQ(describeFailure(UpdateStep::ResendLimit, 48),
            "programming failed: continuation resent 10 times at byte 48");
}

}  // namespace
