// The words files as the build packed them (carried_words.inc), unpacked with zlib and read on
// first use.
#include "pictures/carried_words.h"

#include <zlib.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <span>

namespace {

struct CarriedWordsFile {
  const char* language;
  const unsigned char* bytes;
  std::size_t size;
};

#include "carried_words.inc"

const CarriedWordsFile* findFile(std::string_view language) {
  for (const CarriedWordsFile& file : kCarriedWordsFiles)
    if (language == file.language) return &file;
  return nullptr;
}

// A gzip file unpacked; empty if it is not whole.
std::string unpacked(std::span<const unsigned char> packed) {
  std::string out;
  z_stream stream{};
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return {};
  stream.next_in = const_cast<Bytef*>(packed.data());
  stream.avail_in = static_cast<uInt>(packed.size());
  char buffer[16384];
  int status = Z_OK;
  while (status == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    status = inflate(&stream, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - stream.avail_out);
  }
  inflateEnd(&stream);
  return status == Z_STREAM_END ? out : std::string();
}

picture_words::LanguageWords load(const CarriedWordsFile& file) {
  picture_words::LanguageWords words;
  std::string error;
  if (!picture_words::parse(unpacked({file.bytes, file.size}), &words, &error)) {
    // Not this program's words (a build step gone wrong): the pictures show none of them.
    std::fprintf(stderr, "the pictures' words in %s: %s\n", file.language, error.c_str());
    words = {};
    words.language = file.language;
  }
  return words;
}

}  // namespace

const picture_words::LanguageWords& carriedWords(std::string_view language) {
  static std::mutex mutex;
  static std::map<std::string, picture_words::LanguageWords, std::less<>> loaded;
  const CarriedWordsFile* file = findFile(language);
  if (file == nullptr) file = findFile("en");
  static const picture_words::LanguageWords none;
  if (file == nullptr) return none;
  const std::lock_guard lock(mutex);
  auto found = loaded.find(file->language);
  if (found == loaded.end()) found = loaded.emplace(file->language, load(*file)).first;
  return found->second;  // a map's elements stay where they are
}

const picture_words::LanguageWords& englishWords() {
  return carriedWords("en");
}

std::vector<std::string> carriedWordsLanguages() {
  std::vector<std::string> languages;
  for (const CarriedWordsFile& file : kCarriedWordsFiles) languages.emplace_back(file.language);
  return languages;
}

std::size_t carriedWordsBytes(std::string_view language) {
  const CarriedWordsFile* file = findFile(language);
  return file == nullptr ? 0 : file->size;
}
