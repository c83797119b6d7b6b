// SHA-256 (FIPS 180-4), for the page's module to check the firmware file it receives against
// the digests the build took of the texts it checked. A browser's own digest is asynchronous
// and lives outside the module; the check belongs with the texts.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace web_page {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest sha256(std::string_view bytes);

// The digest in lower-case hexadecimal, as CMake's file(SHA256) writes it.
std::string sha256Hex(std::string_view bytes);

}  // namespace web_page
