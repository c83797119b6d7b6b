#include "png_encode.h"

#include <zlib.h>

#include <array>
#include <cstdlib>

namespace png {
namespace {

constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

void putBigEndian(std::vector<unsigned char>& out, std::uint32_t word) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<unsigned char>(word >> shift));
}

// Length, type, data, and the CRC over the type and the data.
void putChunk(std::vector<unsigned char>& out, const char (&type)[5],
              std::span<const unsigned char> data) {
  putBigEndian(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t typeAt = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  uLong crc = crc32(0, nullptr, 0);
  crc = crc32(crc, &out[typeAt], static_cast<uInt>(4 + data.size()));
  putBigEndian(out, static_cast<std::uint32_t>(crc));
}

// How well a filtered row will pack: the sum of its bytes taken as signed differences (the
// smaller, the more the row is near zero), as PNG's own guide suggests.
std::uint64_t spread(const std::vector<std::uint8_t>& filtered) {
  std::uint64_t sum = 0;
  for (std::size_t i = 1; i < filtered.size(); ++i)
    sum += static_cast<std::uint64_t>(std::abs(static_cast<std::int8_t>(filtered[i])));
  return sum;
}

}  // namespace

std::vector<unsigned char> encode(std::span<const std::uint8_t> rgba, int width, int height,
                                  bool opaque) {
  if (width <= 0 || height <= 0 ||
      // (divided first: on a 32-bit system the product of two sides may not fit)
      rgba.size() / 4 / std::size_t(width) != std::size_t(height) ||
      rgba.size() != std::size_t(width) * std::size_t(height) * 4)
    return {};
  const std::size_t channels = opaque ? 3 : 4;
  const std::size_t rowBytes = std::size_t(width) * channels;

  // Every row with its filter byte, as the zlib stream carries them.
  std::vector<std::uint8_t> rows;
  rows.reserve(std::size_t(height) * (1 + rowBytes));
  std::vector<std::uint8_t> above(rowBytes, 0), row(rowBytes);
  std::array<std::vector<std::uint8_t>, 3> candidates;  // None, Sub, Up
  for (auto& candidate : candidates) candidate.resize(1 + rowBytes);
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* from = &rgba[std::size_t(y) * std::size_t(width) * 4];
    for (std::size_t x = 0; x < std::size_t(width); ++x) {
      if (opaque && from[x * 4 + 3] != 255) return {};  // it would lose its transparency
      for (std::size_t c = 0; c < channels; ++c) row[x * channels + c] = from[x * 4 + c];
    }
    for (std::size_t i = 0; i < rowBytes; ++i) {
      const std::uint8_t left = i >= channels ? row[i - channels] : 0;
      candidates[0][1 + i] = row[i];
      candidates[1][1 + i] = static_cast<std::uint8_t>(row[i] - left);
      candidates[2][1 + i] = static_cast<std::uint8_t>(row[i] - above[i]);
    }
    std::size_t best = 0;
    std::uint64_t bestSpread = spread(candidates[0]);
    for (std::size_t filter = 1; filter < candidates.size(); ++filter) {
      const std::uint64_t s = spread(candidates[filter]);
      if (s < bestSpread) {
        best = filter;
        bestSpread = s;
      }
    }
    candidates[best][0] = static_cast<std::uint8_t>(best);
    rows.insert(rows.end(), candidates[best].begin(), candidates[best].end());
    above.swap(row);
  }

  // zlib's default level: its highest packs these pictures 7 % smaller but takes the build's
  // drawing from seconds to half a minute.
  uLongf packedSize = compressBound(static_cast<uLong>(rows.size()));
  std::vector<unsigned char> packed(packedSize);
  if (compress2(packed.data(), &packedSize, rows.data(), static_cast<uLong>(rows.size()),
                Z_DEFAULT_COMPRESSION) != Z_OK)
    return {};
  packed.resize(packedSize);

  std::vector<unsigned char> file(std::begin(kSignature), std::end(kSignature));
  std::vector<unsigned char> header;
  putBigEndian(header, static_cast<std::uint32_t>(width));
  putBigEndian(header, static_cast<std::uint32_t>(height));
  // 8 bits a sample; RGB or RGBA; deflate; adaptive filtering; not interlaced.
  header.insert(header.end(), {8, static_cast<unsigned char>(opaque ? 2 : 6), 0, 0, 0});
  putChunk(file, "IHDR", header);
  putChunk(file, "IDAT", packed);
  putChunk(file, "IEND", {});
  return file;
}

}  // namespace png
