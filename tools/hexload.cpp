// quellpad-hexload: reads an Intel HEX file with the updater's reader and writes the image.
//
//   quellpad-hexload FILE OUT
//   quellpad-hexload -h | --help
//
// OUT receives the image from its start address to its end (`imageInfo.size` bytes), which is
// what `objcopy -I ihex -O binary FILE OUT` writes for a gap-free text; the two are compared
// byte for byte and timed against each other. Exit status: 0 written, 1 the read failed,
// 2 wrong arguments or a file error (an OUT whose folder does not exist is said so, naming the
// folder). Built without Qt.
//
// The read itself takes a fraction of a millisecond; in a virtual machine most of a short
// process's time goes to first touches of fresh memory pages, so the file is mapped (page-cache
// pages, nothing to clear) and the 512 KiB image buffer asks for one transparent huge page
// instead of 128 small ones.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "image/intel_hex.h"

namespace {

constexpr std::size_t kHugePage = 2 << 20;

class MappedFile {
 public:
  explicit MappedFile(const char* path) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat status {};
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
      size_ = static_cast<std::size_t>(status.st_size);
      data_ = size_ == 0 ? nullptr : mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
      ok_ = size_ == 0 || data_ != MAP_FAILED;
    }
    close(fd);
  }
  ~MappedFile() {
    if (ok_ && data_ != nullptr) munmap(data_, size_);
  }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  bool ok() const { return ok_; }
  std::string_view text() const { return {static_cast<const char*>(data_), ok_ ? size_ : 0}; }

 private:
  void* data_ = nullptr;
  std::size_t size_ = 0;
  bool ok_ = false;
};

// A zero-filled buffer of `size` bytes (at most one huge page) inside one huge-page-aligned
// mapping; where transparent huge pages are off, it is an ordinary mapping.
class ImageBuffer {
 public:
  ImageBuffer() {
    mapping_ =
        mmap(nullptr, 2 * kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping_ == MAP_FAILED) return;
    const auto address = reinterpret_cast<std::uintptr_t>(mapping_);
    data_ = reinterpret_cast<std::uint8_t*>((address + kHugePage - 1) & ~(kHugePage - 1));
    madvise(data_, kHugePage, MADV_HUGEPAGE);
  }
  ~ImageBuffer() {
    if (data_ != nullptr) munmap(mapping_, 2 * kHugePage);
  }
  ImageBuffer(const ImageBuffer&) = delete;
  ImageBuffer& operator=(const ImageBuffer&) = delete;

  std::uint8_t* data() const { return data_; }

 private:
  void* mapping_ = MAP_FAILED;
  std::uint8_t* data_ = nullptr;
};
static_assert(kApromImageCapacity <= kHugePage);

// Overwrites OUT in place and then cuts it to the image's length: truncating first would make
// ext4 flush the new data on close (its guard for files replaced by truncation), which costs
// more than the whole read when the same OUT is written again and again.
bool writeWholeFile(const char* path, const std::uint8_t* data, std::size_t size) {
  const int fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = write(fd, data + done, size - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  const bool ok = done == size && ftruncate(fd, static_cast<off_t>(size)) == 0;
  return close(fd) == 0 && ok;
}

constexpr char kUsage[] =
    "usage: quellpad-hexload FILE OUT\n"
    "Reads the Intel HEX text FILE with the updater's reader and writes its image, from its\n"
    "start address to its end, to OUT (what objcopy -I ihex -O binary writes for a text\n"
    "without gaps). Exit status: 0 written, 1 FILE is not a readable image, 2 a wrong call or\n"
    "a file error.\n";

// The folder OUT goes into ("." for a bare name); "" when it is there. Checked before the
// read, so that the error names the missing folder rather than a file that cannot be created.
std::string missingFolderOf(const char* out) {
  const char* slash = std::strrchr(out, '/');
  if (slash == nullptr) return {};
  std::string folder(out, static_cast<std::size_t>(slash - out));
  if (folder.empty()) return {};  // "/name": the root is always there
  struct stat status {};
  return stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) ? std::string() : folder;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
  }
  if (argc != 3) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (const std::string folder = missingFolderOf(argv[2]); !folder.empty()) {
    std::fprintf(stderr, "quellpad-hexload: %s: the folder %s does not exist\n", argv[2],
                 folder.c_str());
    return 2;
  }
  const MappedFile input(argv[1]);
  if (!input.ok()) {
    std::fprintf(stderr, "%s: cannot read this file\n", argv[1]);
    return 2;
  }
  const ImageBuffer image;
  if (image.data() == nullptr) {
    std::perror("image buffer");
    return 2;
  }

  ImageInfo info;
  const std::vector<std::string_view> lines = splitLines(input.text());
  if (!readIntelHexLines(lines, kApromImageCapacity, {image.data(), kApromImageCapacity}, info) ||
      info.size > kApromImageCapacity) {
    std::fprintf(stderr, "%s: not a readable Intel HEX image\n", argv[1]);
    return 1;
  }
  if (!writeWholeFile(argv[2], image.data(), info.size)) {
    std::perror(argv[2]);
    return 2;
  }
  return 0;
}
