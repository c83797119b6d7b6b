// TEMPORARY STAND-IN, to be deleted when the platform's access services land on main: the
// same declarations, answered by opening each interface (so a node that cannot be opened has
// no IDs here, and the hint is generic).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

enum class Access { Granted, Denied, Unknown };

struct InterfaceAccess {
  std::string path;
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
  Access access = Access::Unknown;
};

std::vector<InterfaceAccess> interfaceAccess();
std::vector<std::string> interfacesWithoutAccess(std::uint16_t vendorId, std::uint16_t productId);
std::string accessHint();

}  // namespace platform
