// The Intel HEX reader: turns a firmware text into the flat APROM image (`state.apromImage`) and
// records where it lies on the chip (`state.imageInfo`).
//
// A read is two passes over a snapshot of the text's lines. The scan finds the extent of the
// image (lowest data-record start, and the end of the record with the highest start) and
// stores nothing; the load clears the buffer and copies the data, testing each data record's
// bounds and checksum. Record types 00, 01, 02 and 04 are handled; every other type is passed
// over. Only data records have their checksum tested, and only in the load pass.
//
// The reader is the one place where text shaped by the outside world is parsed, so it never
// reads a line past its end and never writes outside the image buffer, whatever the text.
// It does not use Qt: it lets the front end's messages through with letPendingMessagesThrough
// (core/pending_messages.h) after every record of the scan and every stored data record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/pending_messages.h"
#include "core/updater_state.h"

// Reads the Intel HEX `text` into `state.apromImage`, clearing its first `capacity` bytes (at
// most the buffer's size), and sets `state.imageInfo`. Returns true only when the load pass
// reaches an end-of-file record. The text is the caller's choice (the update workflow picks
// the variant's); it must stay alive for the call.
bool readIntelHex(std::string_view text, std::uint32_t capacity);

// The image loader's entry: when the last three characters of `name` are "hex" (compared
// case-sensitively), reads `text` with a capacity of 0x80000. No file is opened; the name only
// chooses the format. Returns false when the name does not end in "hex" (nothing is touched
// then), when the read fails, or when `imageInfo.size` exceeds 0x80000.
bool loadImage(std::string_view name, std::string_view text);

// Why a read failed, for tools that must say where: the line (counted from 1) and the rule.
struct ReadFailure {
  std::size_t line = 0;
  const char* reason = "";
};

// The reader core: reads `lines` into `image` and sets `info`. `capacity` is limited to
// `image.size()`. The lines are the snapshot both passes read: the text they view must stay
// unchanged and alive for the call. On failure:
//   - a line without the leading ':' before the end-of-file record: nothing is touched;
//   - no end-of-file record: `info` holds the scan's extent, `image` is untouched;
//   - a data record outside [info.startAddress, info.startAddress + capacity): the image holds
//     the records before it, cleared elsewhere;
//   - a data record with a wrong checksum: as above, plus that record's own bytes.
// When `failure` is given, a failed read says there which line broke which rule.
bool readIntelHexLines(std::span<const std::string_view> lines, std::uint32_t capacity,
                       std::span<std::uint8_t> image, ImageInfo& info,
                       ReadFailure* failure = nullptr);

// One data record as the reader places it: its line (counted from 1), its address after the
// latest 02 or 04 record, and its byte count.
struct DataRecordPlace {
  std::size_t line;
  std::uint32_t address;
  std::uint32_t count;
};

// The data records of `lines` in text order, placed exactly as the reader places them, up to
// the end-of-file record (or the first line that is not a record). Checks nothing else.
std::vector<DataRecordPlace> dataRecordPlaces(std::span<const std::string_view> lines);

// The value of the `count` characters of `line` from `position`, read as an unsigned
// hexadecimal number the lenient way the reader always has: the characters are taken on their
// own (nothing after them takes part), then leading white space, one '+' or '-' (a minus
// negates the value modulo 2^32) and a "0x"/"0X" prefix are passed over, digits of either case
// are read, and reading stops at the first character that is not a hexadecimal digit. A field
// without digits reads 0. Characters beyond the end of the line are absent. Fields longer than
// eight digits keep their low 32 bits.
std::uint32_t hexField(std::string_view line, std::size_t position, std::size_t count);

// Splits a text into its lines as a memo control holds them: a line ends at LF, CR LF or CR,
// and a line break at the very end adds no empty line. The lines are views into `text`.
std::vector<std::string_view> splitLines(std::string_view text);
