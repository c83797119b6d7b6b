// The compiled catalogue, generated from po/*.po at build time (tools/words/compile_catalogue.py).
#pragma once

#include <cstddef>

namespace words::catalogue {

struct Entry {
  const char* key;  // the English text, or "<context>\x04<English text>" for a text in a context
  const char* translated;
};

struct Language {
  const char* code;      // "de", "pt_BR", ...
  const Entry* entries;  // sorted by key, as strcmp orders them
  std::size_t count;
};

extern const Language kLanguages[];
extern const std::size_t kLanguageCount;

}  // namespace words::catalogue
