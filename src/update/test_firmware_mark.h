// How test firmware is told from real firmware: by its content.
//
// Every text that tools/gen_firmware writes, whatever its seed and whatever the variant table
// says, carries the mark below as the first 32 bytes of its image, at the APROM start. No
// real image can carry it there: on this chip the first two words of APROM are the initial
// stack pointer and the reset vector, and the mark's first two words read 0x4C455551 and
// 0x4441504C, neither an SRAM address nor a Thumb entry inside 128 KiB of APROM. An image that
// began with them could not start; a vendor's build tools would not put 32 chosen ASCII bytes
// there, and random data matches them with odds of 2^-256.
//
// A build is a test build when any one of its four texts carries the mark, wherever the texts
// lie. The rule is read here by the updater and the build's firmware check, and by
// src/update/test_firmware.cmake (which takes the mark from this file) at configure time.
#pragma once

#include <string_view>

// Exactly 32 characters, on one line: test_firmware.cmake reads it from here.
inline constexpr std::string_view kTestFirmwareMark = "QUELLPAD-TEST-FILLER-NO-FIRMWARE";

// True when the bytes that the text's data records place at the APROM start (later records
// over earlier ones, as the reader places them) are the mark. A text that places nothing
// there, or anything else, is not marked. Record checksums are the firmware check's concern.
bool textCarriesTestMark(std::string_view hexText);
