#include "win32/png_decode.h"

#include <zlib.h>

#include <cstring>
#include <memory>

namespace win32ui {
namespace {

constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::uint32_t kLargestSide = 16384;  // far beyond any picture of the window

std::uint32_t bigEndian(const unsigned char* bytes) {
  return std::uint32_t(bytes[0]) << 24 | std::uint32_t(bytes[1]) << 16 |
         std::uint32_t(bytes[2]) << 8 | std::uint32_t(bytes[3]);
}

bool isChunk(const unsigned char* type, const char* name) {
  return std::memcmp(type, name, 4) == 0;
}

// The image data, inflated as the IDAT chunks come: the rows with their filter bytes, which
// must fill `rows` exactly and end the zlib stream.
class Inflater {
 public:
  explicit Inflater(std::vector<std::uint8_t>& rows) {
    stream_.next_out = rows.data();
    stream_.avail_out = static_cast<uInt>(rows.size());
    ready_ = inflateInit(&stream_) == Z_OK;
  }
  ~Inflater() {
    if (ready_) inflateEnd(&stream_);
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  // False once the data is found wrong: not zlib, too much, or more after the stream's end.
  bool take(const unsigned char* data, std::uint32_t size) {
    if (!ready_ || (ended_ && size > 0)) return false;
    stream_.next_in = const_cast<unsigned char*>(data);
    stream_.avail_in = size;
    while (stream_.avail_in > 0) {
      const int result = inflate(&stream_, Z_NO_FLUSH);
      if (result == Z_STREAM_END) {
        ended_ = true;
        return stream_.avail_in == 0;
      }
      // Z_BUF_ERROR with input left: the rows are full and the stream goes on.
      if (result != Z_OK) return false;
    }
    return true;
  }
  bool complete() const { return ended_ && stream_.avail_out == 0; }

 private:
  z_stream stream_{};
  bool ready_ = false;
  bool ended_ = false;
};

int paeth(int left, int above, int aboveLeft) {
  const int estimate = left + above - aboveLeft;
  const int toLeft = estimate > left ? estimate - left : left - estimate;
  const int toAbove = estimate > above ? estimate - above : above - estimate;
  const int toAboveLeft = estimate > aboveLeft ? estimate - aboveLeft : aboveLeft - estimate;
  if (toLeft <= toAbove && toLeft <= toAboveLeft) return left;
  return toAbove <= toAboveLeft ? above : aboveLeft;
}

// Undoes a row's filter in place; `above` is the row before, unfiltered (zeros for the first).
// False for a filter PNG does not have.
bool unfilter(std::uint8_t filter, std::uint8_t* row, const std::uint8_t* above, std::size_t length,
              std::size_t pixelBytes) {
  switch (filter) {
    case 0:  // None
      return true;
    case 1:  // Sub
      for (std::size_t i = pixelBytes; i < length; ++i) row[i] += row[i - pixelBytes];
      return true;
    case 2:  // Up
      for (std::size_t i = 0; i < length; ++i) row[i] += above[i];
      return true;
    case 3:  // Average
      for (std::size_t i = 0; i < length; ++i) {
        const int left = i >= pixelBytes ? row[i - pixelBytes] : 0;
        row[i] += static_cast<std::uint8_t>((left + above[i]) / 2);
      }
      return true;
    case 4:  // Paeth
      for (std::size_t i = 0; i < length; ++i) {
        const int left = i >= pixelBytes ? row[i - pixelBytes] : 0;
        const int aboveLeft = i >= pixelBytes ? above[i - pixelBytes] : 0;
        row[i] += static_cast<std::uint8_t>(paeth(left, above[i], aboveLeft));
      }
      return true;
    default:
      return false;
  }
}

// The colour times alpha, rounded to the nearest.
std::uint8_t premultiplied(std::uint8_t colour, std::uint8_t alpha) {
  return static_cast<std::uint8_t>((colour * alpha + 127) / 255);
}

}  // namespace

bool decodePng(std::span<const unsigned char> file, PixelOrder order, DecodedPicture* out) {
  *out = DecodedPicture{};
  if (file.size() < sizeof kSignature ||
      std::memcmp(file.data(), kSignature, sizeof kSignature) != 0)
    return false;
  std::uint32_t width = 0, height = 0;
  std::size_t channels = 0;  // 3: RGB, 4: RGBA
  std::vector<std::uint8_t> rows;
  std::unique_ptr<Inflater> inflater;
  bool dataSeen = false, dataEnded = false, ended = false;
  for (std::size_t at = sizeof kSignature; !ended;) {
    // Length, type, data, CRC over the type and the data.
    if (file.size() - at < 12) return false;
    const std::uint32_t length = bigEndian(&file[at]);
    if (length > file.size() - at - 12) return false;
    const unsigned char* type = &file[at + 4];
    const unsigned char* data = type + 4;
    if (crc32(crc32(0, nullptr, 0), type, length + 4) != bigEndian(data + length)) return false;
    at += 12 + std::size_t(length);
    const bool first = inflater == nullptr;
    if (isChunk(type, "IHDR")) {
      if (!first || length != 13) return false;
      width = bigEndian(data);
      height = bigEndian(data + 4);
      const std::uint8_t depth = data[8], colour = data[9];
      // 8 bits a sample, RGB or RGBA; compression and filter method 0; not interlaced.
      if (width == 0 || height == 0 || width > kLargestSide || height > kLargestSide ||
          depth != 8 || (colour != 2 && colour != 6) || data[10] != 0 || data[11] != 0 ||
          data[12] != 0)
        return false;
      channels = colour == 6 ? 4 : 3;
      rows.resize(std::size_t(height) * (1 + std::size_t(width) * channels));
      inflater = std::make_unique<Inflater>(rows);
    } else if (first) {
      return false;  // the header comes first
    } else if (isChunk(type, "IDAT")) {
      // One run of IDAT chunks, the zlib stream cut anywhere between them.
      if (dataEnded || !inflater->take(data, length)) return false;
      dataSeen = true;
    } else if (isChunk(type, "IEND")) {
      ended = true;
    } else if ((type[0] & 0x20) == 0 && !isChunk(type, "PLTE")) {
      return false;  // a critical chunk this reader does not know (PLTE is a suggestion here)
    } else {
      dataEnded = dataSeen;  // an ancillary chunk: skipped
    }
  }
  if (!inflater->complete()) return false;

  const std::size_t rowBytes = std::size_t(width) * channels;
  std::vector<std::uint8_t> zeros(rowBytes, 0);
  std::vector<std::uint8_t> pixels(std::size_t(width) * height * 4);
  const std::uint8_t* above = zeros.data();
  for (std::uint32_t y = 0; y < height; ++y) {
    std::uint8_t* row = &rows[y * (1 + rowBytes)];
    if (!unfilter(row[0], row + 1, above, rowBytes, channels)) return false;
    above = row + 1;
    std::uint8_t* to = &pixels[std::size_t(y) * width * 4];
    for (std::uint32_t x = 0; x < width; ++x, to += 4) {
      const std::uint8_t* from = row + 1 + std::size_t(x) * channels;
      const std::uint8_t alpha = channels == 4 ? from[3] : 255;
      if (order == PixelOrder::StraightRgba) {
        to[0] = from[0];
        to[1] = from[1];
        to[2] = from[2];
      } else if (alpha == 255) {
        to[0] = from[2];
        to[1] = from[1];
        to[2] = from[0];
      } else {
        to[0] = premultiplied(from[2], alpha);
        to[1] = premultiplied(from[1], alpha);
        to[2] = premultiplied(from[0], alpha);
      }
      to[3] = alpha;
    }
  }
  out->width = static_cast<int>(width);
  out->height = static_cast<int>(height);
  out->pixels = std::move(pixels);
  return true;
}

}  // namespace win32ui
