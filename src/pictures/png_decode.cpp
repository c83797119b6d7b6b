#include "pictures/png_decode.h"

#include <zlib.h>

#include <cstring>
#include <memory>

namespace png {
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

// One unfiltered row of `Channels` samples a pixel into `to` in `order`; the choices are made
// once a row, not once a pixel.
template <std::size_t Channels>
void copyRow(const std::uint8_t* from, std::uint8_t* to, std::uint32_t width, PixelOrder order) {
  for (std::uint32_t x = 0; x < width; ++x, from += Channels, to += 4) {
    const std::uint8_t alpha = Channels == 4 ? from[3] : 255;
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

// The image data, inflated as the IDAT chunks come, one row at a time: each row, with its
// filter byte, is undone and put into the picture as soon as it is whole, so that only two
// rows of the file's form are ever held (the picture's first frame waits for this; memory
// touched is time). The rows must fill the picture exactly and end the zlib stream.
class RowInflater {
 public:
  RowInflater(std::uint32_t width, std::uint32_t height, std::size_t channels, PixelOrder order)
      : width_(width),
        height_(height),
        channels_(channels),
        order_(order),
        row_(1 + std::size_t(width) * channels),
        above_(row_.size(), 0),
        pixels_(std::size_t(width) * height * 4) {
    ready_ = inflateInit(&stream_) == Z_OK;
  }
  ~RowInflater() {
    if (ready_) inflateEnd(&stream_);
  }
  RowInflater(const RowInflater&) = delete;
  RowInflater& operator=(const RowInflater&) = delete;

  // False once the data is found wrong: not zlib, a filter PNG does not have, more than the
  // rows, or more after the stream's end.
  bool take(const unsigned char* data, std::uint32_t size) {
    if (!ready_ || (ended_ && size > 0)) return false;
    stream_.next_in = const_cast<unsigned char*>(data);
    stream_.avail_in = size;
    while (stream_.avail_in > 0) {
      // Past the last row only the stream's end may come: room for one byte shows any more.
      unsigned char beyond = 0;
      const bool rowsDone = rowsDone_ == height_;
      stream_.next_out = rowsDone ? &beyond : row_.data() + filled_;
      stream_.avail_out = rowsDone ? 1 : static_cast<uInt>(row_.size() - filled_);
      const int result = inflate(&stream_, Z_NO_FLUSH);
      if (rowsDone) {
        if (stream_.avail_out == 0) return false;  // image data beyond the rows
      } else {
        filled_ = row_.size() - stream_.avail_out;
        if (filled_ == row_.size() && !putRow()) return false;
      }
      if (result == Z_STREAM_END) {
        ended_ = true;
        return stream_.avail_in == 0;
      }
      // (Z_BUF_ERROR: no progress, though there was room and input: the data is wrong.)
      if (result != Z_OK) return false;
    }
    return true;
  }
  bool complete() const { return ended_ && rowsDone_ == height_ && filled_ == 0; }
  std::vector<std::uint8_t> takePixels() { return std::move(pixels_); }

 private:
  // Undoes the whole row's filter against the row above and puts it into the picture.
  bool putRow() {
    std::uint8_t* samples = row_.data() + 1;
    if (!unfilter(row_[0], samples, above_.data() + 1, row_.size() - 1, channels_)) return false;
    std::uint8_t* to = &pixels_[std::size_t(rowsDone_) * width_ * 4];
    if (channels_ == 3) {
      copyRow<3>(samples, to, width_, order_);
    } else {
      copyRow<4>(samples, to, width_, order_);
    }
    row_.swap(above_);
    filled_ = 0;
    ++rowsDone_;
    return true;
  }

  const std::uint32_t width_, height_;
  const std::size_t channels_;
  const PixelOrder order_;
  std::vector<std::uint8_t> row_;    // the row being inflated, its filter byte first
  std::vector<std::uint8_t> above_;  // the row before it, undone (zeros above the first)
  std::vector<std::uint8_t> pixels_;
  std::size_t filled_ = 0;  // bytes of row_ inflated so far
  std::uint32_t rowsDone_ = 0;
  z_stream stream_{};
  bool ready_ = false;
  bool ended_ = false;
};

}  // namespace

bool decode(std::span<const unsigned char> file, PixelOrder order, Picture* out) {
  *out = Picture{};
  if (file.size() < sizeof kSignature ||
      std::memcmp(file.data(), kSignature, sizeof kSignature) != 0)
    return false;
  std::uint32_t width = 0, height = 0;
  std::size_t channels = 0;  // 3: RGB, 4: RGBA
  std::unique_ptr<RowInflater> inflater;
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
      inflater = std::make_unique<RowInflater>(width, height, channels, order);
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
  out->width = static_cast<int>(width);
  out->height = static_cast<int>(height);
  out->alpha = channels == 4;
  out->pixels = inflater->takePixels();
  return true;
}

}  // namespace png
