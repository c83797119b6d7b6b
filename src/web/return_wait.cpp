#include "web/return_wait.h"

#include "hid/hid_device.h"

namespace web_page {

ReturnLook lookAtReturn(bool updateOk, const RunTarget& target,
                        const std::vector<platform::InterfaceAccess>& attached) {
  if (!updateOk || target.loaderPath.empty()) return ReturnLook::Decide;
  const TargetNow now = lookAtTarget(target, attached);
  // A boot loader still there, or back, is the form's Failure; a controller in sight is its
  // Success. Anything attached anew that is neither is not the controller either.
  if (now.loaderThere || now.padBack) return ReturnLook::Decide;
  for (const platform::InterfaceAccess& device : attached)
    if (device.vendorId == kLoaderVendorId && device.productId == kLoaderProductId)
      return ReturnLook::Decide;
  return ReturnLook::WaitForAPick;
}

}  // namespace web_page
