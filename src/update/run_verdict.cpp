#include "update/run_verdict.h"

#include <algorithm>

#include "hid/hid_device.h"

namespace {

bool isLoader(const platform::InterfaceAccess& entry) {
  return entry.vendorId == kLoaderVendorId && entry.productId == kLoaderProductId;
}

bool isPad(const platform::InterfaceAccess& entry) {
  return entry.vendorId == kPadVendorId && entry.productId == kPadProductId;
}

}  // namespace

RunTarget targetOf(const std::string& loaderPath,
                   const std::vector<platform::InterfaceAccess>& attached) {
  RunTarget target;
  target.loaderPath = loaderPath;
  for (const platform::InterfaceAccess& entry : attached)
    if (entry.path == loaderPath) target.loaderPort = entry.port;
  notePadsBefore(target, attached);
  return target;
}

void notePadsBefore(RunTarget& target, const std::vector<platform::InterfaceAccess>& attached) {
  for (const platform::InterfaceAccess& entry : attached) {
    if (isPad(entry) && std::find(target.padsBefore.begin(), target.padsBefore.end(), entry.path) ==
                            target.padsBefore.end())
      target.padsBefore.push_back(entry.path);
  }
}

TargetNow lookAtTarget(const RunTarget& target,
                       const std::vector<platform::InterfaceAccess>& attached) {
  TargetNow now;
  if (target.loaderPath.empty()) return now;
  const bool byPort = !target.loaderPort.empty();
  for (const platform::InterfaceAccess& entry : attached) {
    if (isLoader(entry) &&
        (byPort ? entry.port == target.loaderPort : entry.path == target.loaderPath))
      now.loaderThere = true;
    if (isPad(entry) && (byPort ? entry.port == target.loaderPort
                                : std::find(target.padsBefore.begin(), target.padsBefore.end(),
                                            entry.path) == target.padsBefore.end()))
      now.padBack = true;
  }
  return now;
}

RunVerdict judgeRun(bool updateOk, const RunTarget& target,
                    const std::vector<platform::InterfaceAccess>& attached) {
  if (!updateOk) return RunVerdict::RunFailed;
  const TargetNow now = lookAtTarget(target, attached);
  if (now.loaderThere) return RunVerdict::StayedInBootLoader;
  if (!now.padBack) return RunVerdict::ControllerNotBack;
  return RunVerdict::Success;
}

const char* runVerdictCode(RunVerdict verdict) {
  switch (verdict) {
    case RunVerdict::Success:
      return "success";
    case RunVerdict::RunFailed:
      return "runFailed";
    case RunVerdict::StayedInBootLoader:
      return "stayedInBootLoader";
    case RunVerdict::ControllerNotBack:
      return "controllerNotBack";
  }
  return "unknown";
}
