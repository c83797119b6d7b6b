// Where the four firmware texts come from, for update/firmware_variants.cpp.
//
// Every program links one source. The library's own (embedded_firmware_source.cpp) hands out
// the texts compiled into the program. A program may bring its own definitions of the two
// functions below instead: being in the program itself, they take the place of the library's,
// whose object (and with it the compiled-in texts) is then left out of the link. The page's
// module does so (src/web/fetched_firmware_source.cpp): its texts arrive after its start, from
// a file of the site.
#pragma once

#include <optional>
#include <string_view>

namespace firmware_source {

struct SourcedText {
  std::string_view text;  // the whole Intel HEX text; empty while the source has none (yet)
  bool testFirmware;      // the text the build checked under this name carries the test mark
};

// The text the build checked under `fileName` ("Memo5.hex"), as the source holds it now; none
// for a name the build has no text for.
std::optional<SourcedText> text(std::string_view fileName);

// Moves whenever the texts that text() hands out change. The embedded texts never do; a source
// that receives them at run time moves it once they have come (in a program of one thread).
unsigned generation();

}  // namespace firmware_source
