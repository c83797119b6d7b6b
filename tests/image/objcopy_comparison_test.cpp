// The reader's image of each embedded text, compared byte for byte with what binutils' objcopy
// makes of the same text (`objcopy -I ihex -O binary`).
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/updater_state.h"
#include "image/intel_hex.h"
#include "update/firmware_variants.h"

// Converts each embedded firmware text with objcopy and checks that loadImage builds the same
// bytes from it. The test writes the text into a fresh temporary directory, runs objcopy as a
// child process that inherits environ, then loads the same text into the shared updater state and
// compares the two images. That state is reset before the load and again in TearDown, so no image
// carries over between parameters.
extern char** environ;

void PrintTo(const FirmwareVariant& variant, std::ostream* os) {
  *os << variant.memoName;
}

namespace {

class TemporaryDirectory {
 public:
  TemporaryDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quellpad-hex-XXXXXX").string();
    // mkdtemp replaces the Xs in place, so it needs the string's own writable buffer. On failure
    // path_ stays empty, which the destructor and the test both check.
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TemporaryDirectory() {
    std::error_code ignored;
    // The error_code overload reports failure without throwing; an exception leaving a destructor
    // would end the program.
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Runs objcopy with a fixed argument list (no shell); returns its exit status, -1 if it did not
// run to its end.
int objcopyToBinary(const std::filesystem::path& hexFile, const std::filesystem::path& binFile) {
  std::vector<std::string> args = {QUELLPAD_OBJCOPY, "-I", "ihex", "-O", "binary", hexFile.string(),
                                   binFile.string()};
  std::vector<char*> argv;
  // The pointers refer to the strings in args, so args must stay unchanged until the spawn.
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawn does not search PATH, so QUELLPAD_OBJCOPY has to be a path.
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

class ObjcopyComparison : public testing::TestWithParam<FirmwareVariant> {
 protected:
  void TearDown() override { resetUpdaterState(); }
};

TEST_P(ObjcopyComparison, ReaderImageEqualsObjcopyBinary) {
  const FirmwareVariant& variant = GetParam();
  TemporaryDirectory dir;
  ASSERT_FALSE(dir.path().empty());
  const std::filesystem::path hexFile = dir.path() / "image.hex";
  const std::filesystem::path binFile = dir.path() / "image.bin";
  // The unnamed stream is flushed and closed at the end of this statement, before objcopy opens
  // the file.
  std::ofstream(hexFile, std::ios::binary) << variant.text;

  ASSERT_EQ(objcopyToBinary(hexFile, binFile), 0) << QUELLPAD_OBJCOPY << " failed";
  std::ifstream in(binFile, std::ios::binary);
  const std::vector<std::uint8_t> reference{std::istreambuf_iterator<char>(in), {}};

  resetUpdaterState();
  ASSERT_TRUE(loadImage("QLM7T248_V10_20150203_A34A.hex", variant.text));
  EXPECT_EQ(state.imageInfo.startAddress, 0u);
  // std::mismatch gets no end for the second range, so the sizes must agree first.
  ASSERT_EQ(state.imageInfo.size, reference.size());
  const auto [got, want] =
      std::mismatch(reference.begin(), reference.end(), state.apromImage.begin());
  EXPECT_TRUE(got == reference.end()) << "first difference at offset " << (got - reference.begin());
}

INSTANTIATE_TEST_SUITE_P(EmbeddedTexts, ObjcopyComparison, testing::ValuesIn(firmwareVariants()),
                         [](const auto& info) { return std::string(info.param.memoName); });

}  // namespace
