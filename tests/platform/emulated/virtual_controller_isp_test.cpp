// The virtual controller's boot loader, command by command, as the host sees it on the bus.
#include <algorithm>
#include <functional>

#include "platform/emulated/loader_link.h"

namespace emulated_test {
namespace {

using Settings = VirtualController::LoaderSettings;
constexpr std::uint32_t kCapacity = VirtualController::kApromCapacity;

// ---- reply layout: checksum, packet number and payload of every command -------------------

struct ReplyCase {
  const char* name;
  std::function<void(Settings&)> configure;
  Packet request;
  Bytes payload;  // reply bytes from 8 on; every byte after these must be 0
  // The loader's own counter + 1, whatever number the request carries: 2 for the first
  // request after the loader starts, unless a sync has loaded the counter.
  std::uint32_t replyNumber = 2;
};

Packet allOnes() {
  Packet packet;
  packet.fill(0xFF);
  return packet;
}

const ReplyCase kReplyCases[] = {
    {"Sync", [](Settings&) {}, makeRequest(0xA4, 7, {{8, 7}}), {}, 8},
    {"Version",
     [](Settings& s) {
       s.version = 0x26;
       s.identification = VirtualController::identificationForVariant('2');
     },
     makeRequest(0xA6, 5),
     {0x26, 'Q', 'L', 'W', '3', '8', '4', '7', '2', 'A', '1', '0', '2'}},
    {"PartId",
     [](Settings& s) { s.partId = 0x12345678; },
     makeRequest(0xB1, 9),
     {0x78, 0x56, 0x34, 0x12}},
    {"PartIdZero", [](Settings& s) { s.partId = 0; }, makeRequest(0xB1, 9), {}},
    {"ReadConfig",
     [](Settings& s) {
       s.config0 = 0xFFFFFF7F;
       s.config1 = 0x0001F000;
     },
     makeRequest(0xA2, 11),
     {0x7F, 0xFF, 0xFF, 0xFF, 0x00, 0xF0, 0x01, 0x00}},
    {"FlashSize", [](Settings&) {}, makeRequest(0xAA, 13, {{8, 0x11000}}), {}},
    {"ReadChecksumOfErasedWord",
     [](Settings&) {},
     makeRequest(0xC8, 15, {{8, 0}, {12, 4}}),
     {0xFC, 0x03}},
    {"ResendWithoutStream", [](Settings&) {}, makeRequest(0xFF, 17, {{8, 0x01020304}}), {}},
    {"ContinuationWithoutStream", [](Settings&) {}, makeRequest(0x00, 19, {{8, 0x55AA55AA}}), {}},
    {"UnknownCommand", [](Settings&) {}, makeRequest(0x5A, 21, {{8, 0xDEADBEEF}}), {}},
    // The checksum wraps: 64 x 0xFF sums to 0x3FC0.
    {"AllOnesWraps", [](Settings&) {}, allOnes(), {}},
    // So does the counter, loaded with the largest number.
    {"SyncCounterWraps",
     [](Settings&) {},
     makeRequest(0xA4, 0xFFFFFFFFu, {{8, 0xFFFFFFFFu}}),
     {},
     0},
};

class ReplyLayout : public ::testing::TestWithParam<ReplyCase>, protected ControllerBench {};

TEST_P(ReplyLayout, EchoesChecksumAndNumberAndCarriesThePayload) {
  const ReplyCase& c = GetParam();
  c.configure(controller.settings());
  LoaderLink link = startLoader();

  Bytes reply = link.exchange(c.request);

  ASSERT_EQ(reply.size(), 64u);
  EXPECT_EQ(le16(reply, 0), sum16(c.request));
  EXPECT_EQ(reply[2], 0);
  EXPECT_EQ(reply[3], 0);
  EXPECT_EQ(le32(reply, 4), c.replyNumber);
  Bytes expected = c.payload;
  expected.resize(56, 0);
  EXPECT_EQ(Bytes(reply.begin() + 8, reply.end()), expected);

  ASSERT_EQ(controller.requests().size(), 1u);
  EXPECT_EQ(controller.requests()[0].packet, c.request);
  // None of these commands programs anything.
  EXPECT_TRUE(std::all_of(controller.aprom().begin(), controller.aprom().end(),
                          [](std::uint8_t b) { return b == 0xFF; }));
}

INSTANTIATE_TEST_SUITE_P(Commands, ReplyLayout, ::testing::ValuesIn(kReplyCases),
                         [](const auto& info) { return std::string(info.param.name); });

class LoaderCommands : public ::testing::Test, protected ControllerBench {};

// The loader numbers its replies with a counter of its own, as the chip does: the number a
// request carries plays no part.
TEST_F(LoaderCommands, NumbersRepliesWithItsOwnCounter) {
  struct Step {
    Packet request;
    std::uint32_t replyNumber;  // 0: no reply comes
  };
  VirtualController::Fault lost{};
  lost.kind = VirtualController::FaultKind::NoReply;
  lost.ordinal = 5;  // the fifth request's reply is lost
  controller.injectFault(lost);
  const Step steps[] = {
      {makeRequest(0xA6, 1), 2},              // starts at 1
      {makeRequest(0xB1, 3), 4},              // advances by 2 per request
      {makeRequest(0xB1, 9), 6},              // a skipped number does not move it
      {makeRequest(0xA4, 5, {{8, 41}}), 42},  // a sync loads it from its payload...
      {makeRequest(0xA2, 43), 0},             // ...a request whose reply is lost still counts
      {makeRequest(0xA2, 45), 46},
      {makeRequest(0xA4, 5, {{8, 5}}), 6},  // the host syncs its way back
  };
  LoaderLink link = startLoader();
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(link.send(steps[i].request), platform::IoStatus::Done);
    std::optional<Bytes> reply = link.receive();
    ASSERT_EQ(reply.has_value(), steps[i].replyNumber != 0);
    if (reply) {
      EXPECT_EQ(le32(*reply, 4), steps[i].replyNumber);
    }
  }
  // A restart of the loader starts the counter again.
  controller.plugInBootLoader();
  takeNotices();
  LoaderLink again;
  EXPECT_EQ(le32(again.exchange(makeRequest(0xA6, 77)), 4), 2u);
}

TEST_F(LoaderCommands, FlashSizeIsRemembered) {
  LoaderLink link = startLoader();
  EXPECT_EQ(controller.announcedFlashSize(), 0u);
  link.exchange(makeRequest(0xAA, 1, {{8, 0x11000}}));
  EXPECT_EQ(controller.announcedFlashSize(), 0x11000u);
}

// Output reports that are not 65 bytes with report ID 0.
struct RawCase {
  const char* name;
  Bytes report;
  std::optional<std::uint16_t> checksum;  // of the reply; nothing: no reply, not a request
};

Bytes rawReport(std::uint8_t reportId, std::size_t length) {
  Bytes report(length);
  for (std::size_t i = 0; i < length; ++i) report[i] = static_cast<std::uint8_t>(i);
  report[0] = reportId;
  return report;
}

const RawCase kRawCases[] = {
    {"OtherReportId", rawReport(1, 65), std::nullopt},
    // The missing packet bytes count as 0: the sum is 1 + 2 + ... + 8.
    {"ShortReport", rawReport(0, 9), 36},
    // Bytes past the packet are not part of it: 1 + 2 + ... + 64.
    {"LongReport", rawReport(0, 80), 2080},
};

class RawReports : public ::testing::TestWithParam<RawCase>, protected ControllerBench {};

TEST_P(RawReports, HaveADefinedOutcome) {
  const RawCase& c = GetParam();
  LoaderLink link = startLoader();
  ASSERT_EQ(link.sendRaw(c.report.data(), c.report.size()), platform::IoStatus::Done);
  std::optional<Bytes> reply = link.receive();
  if (!c.checksum) {
    EXPECT_FALSE(reply.has_value());
    EXPECT_TRUE(controller.requests().empty());
    return;
  }
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(le16(*reply, 0), *c.checksum);
  ASSERT_EQ(controller.requests().size(), 1u);
  const Packet& seen = controller.requests()[0].packet;
  for (std::size_t i = 0; i < seen.size(); ++i)
    EXPECT_EQ(seen[i], i + 1 < c.report.size() ? c.report[i + 1] : 0) << "packet byte " << i;
}

INSTANTIATE_TEST_SUITE_P(Reports, RawReports, ::testing::ValuesIn(kRawCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the update stream ------------------------------------------------------------------------

Bytes testImage(std::size_t size) {
  Bytes image(size);
  for (std::size_t i = 0; i < size; ++i) image[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return image;
}

// Streams an image the way the host builds its packets: the first packet cleared, the
// continuation packets written over the previous one, so bytes past the data are stale.
struct StreamResult {
  std::vector<Bytes> replies;
  Bytes dataAreas;  // the data areas of all packets in order: what a word-wise flash may take
};

StreamResult streamImage(LoaderLink& link, std::uint32_t start, const Bytes& image,
                         std::uint32_t lengthField, std::uint32_t firstNumber = 1) {
  StreamResult result;
  std::uint32_t number = firstNumber;
  Packet tx = makeRequest(0xA0, number, {{8, start}, {12, lengthField}});
  std::size_t sent = std::min<std::size_t>(48, image.size());
  std::copy_n(image.begin(), sent, tx.begin() + 16);
  result.dataAreas.insert(result.dataAreas.end(), tx.begin() + 16, tx.end());
  result.replies.push_back(link.exchange(tx));
  while (sent < image.size()) {
    number += 2;
    putLe32(tx, 0, 0x00);
    putLe32(tx, 4, number);
    std::size_t chunk = std::min<std::size_t>(56, image.size() - sent);
    std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(sent), chunk, tx.begin() + 8);
    sent += chunk;
    result.dataAreas.insert(result.dataAreas.end(), tx.begin() + 8, tx.end());
    result.replies.push_back(link.exchange(tx));
  }
  return result;
}

struct StreamCase {
  const char* name;
  std::uint32_t start;
  std::size_t imageSize;
  std::uint32_t lengthField;
  std::size_t programmed;  // bytes that end up in flash: whole words up to the length
};

const StreamCase kStreamCases[] = {
    {"FirstPacketOnly", 0, 48, 48, 48},
    {"FirstPacketPartWord", 0, 47, 47, 48},
    {"OneByteContinuation", 0, 49, 49, 52},
    {"LengthOneShortOfTheImage", 0, 100, 99, 100},
    {"LengthThreeShortOfTheImage", 0, 104, 101, 104},
    {"WholeContinuations", 0, 160, 160, 160},
    {"ManyPackets", 0, 1000, 1000, 1000},
    {"StartAddressAbove0", 0x100, 60, 60, 60},
};

class UpdateStream : public ::testing::TestWithParam<StreamCase>, protected ControllerBench {};

TEST_P(UpdateStream, ProgramsWholeWordsUpToTheLengthAndReportsTheSum) {
  const StreamCase& c = GetParam();
  LoaderLink link = startLoader();
  Bytes image = testImage(c.imageSize);

  StreamResult result = streamImage(link, c.start, image, c.lengthField);

  const Bytes& flash = controller.aprom();
  ASSERT_EQ(flash.size(), kCapacity);
  for (std::size_t i = 0; i < c.programmed; ++i)
    ASSERT_EQ(flash[c.start + i], result.dataAreas[i]) << "stream byte " << i;
  EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin() + c.start));
  EXPECT_EQ(flash[c.start + c.programmed], 0xFF) << "programmed past the last word";
  if (c.start > 0) {
    EXPECT_EQ(flash[c.start - 1], 0xFF);
  }

  // Only the reply that ends the stream carries the image checksum: the sum over the length.
  ASSERT_FALSE(result.replies.empty());
  for (std::size_t i = 0; i + 1 < result.replies.size(); ++i)
    EXPECT_EQ(le16(result.replies[i], 8), 0) << "reply " << i;
  EXPECT_EQ(le16(result.replies.back(), 8), sum16(image.data(), c.lengthField));
}

INSTANTIATE_TEST_SUITE_P(Images, UpdateStream, ::testing::ValuesIn(kStreamCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LoaderCommands, FirstPacketErasesTheWholeAprom) {
  LoaderLink link = startLoader();
  streamImage(link, 0x1000, testImage(200), 200);
  streamImage(link, 0, testImage(48), 48, 101);
  const Bytes& flash = controller.aprom();
  EXPECT_TRUE(
      std::all_of(flash.begin() + 48, flash.end(), [](std::uint8_t b) { return b == 0xFF; }));
}

class StreamChecksumByVersion : public ::testing::TestWithParam<std::pair<std::uint8_t, bool>>,
                                protected ControllerBench {};

TEST_P(StreamChecksumByVersion, OnlyNewLoadersReportItInTheLastReply) {
  auto [version, reported] = GetParam();
  controller.settings().version = version;
  LoaderLink link = startLoader();
  Bytes image = testImage(100);

  StreamResult result = streamImage(link, 0, image, 100);

  std::uint16_t sum = sum16(image.data(), image.size());
  ASSERT_NE(sum, 0);
  EXPECT_EQ(le16(result.replies.back(), 8), reported ? sum : 0);
  // Every version answers the checksum read.
  Bytes reply = link.exchange(makeRequest(0xC8, 51, {{8, 0}, {12, 100}}));
  EXPECT_EQ(le16(reply, 8), sum);
}

INSTANTIATE_TEST_SUITE_P(Versions, StreamChecksumByVersion,
                         ::testing::Values(std::make_pair(std::uint8_t{0x22}, false),
                                           std::make_pair(std::uint8_t{0x23}, true),
                                           std::make_pair(std::uint8_t{0x26}, true)));

// ---- resend ----------------------------------------------------------------------------------

bool erased(const Bytes& flash, std::size_t from, std::size_t to) {
  return std::all_of(flash.begin() + static_cast<std::ptrdiff_t>(from),
                     flash.begin() + static_cast<std::ptrdiff_t>(to),
                     [](std::uint8_t b) { return b == 0xFF; });
}

TEST_F(LoaderCommands, ResendUndoesTheLastChunkOnceAndTheHostSendsItAgain) {
  LoaderLink link = startLoader();
  Bytes image = testImage(160);
  Packet first = makeRequest(0xA0, 1, {{8, 0}, {12, 160}});
  std::copy_n(image.begin(), 48, first.begin() + 16);
  Packet second = makeRequest(0x00, 3);
  std::copy_n(image.begin() + 48, 56, second.begin() + 8);
  link.exchange(first);
  link.exchange(second);
  ASSERT_TRUE(std::equal(image.begin(), image.begin() + 104, controller.aprom().begin()));

  Packet resend = second;
  putLe32(resend, 0, 0xFF);
  putLe32(resend, 4, 5);
  Bytes reply = link.exchange(resend);
  EXPECT_EQ(le16(reply, 8), 0);
  EXPECT_TRUE(erased(controller.aprom(), 48, 104));
  EXPECT_TRUE(std::equal(image.begin(), image.begin() + 48, controller.aprom().begin()));

  // A second resend has nothing left to undo: the first packet's data stay.
  putLe32(resend, 4, 7);
  link.exchange(resend);
  EXPECT_TRUE(std::equal(image.begin(), image.begin() + 48, controller.aprom().begin()));

  // The same chunk again under a new number lands where it belongs, and the stream goes on.
  putLe32(second, 4, 9);
  link.exchange(second);
  Packet third = makeRequest(0x00, 11);
  std::copy_n(image.begin() + 104, 56, third.begin() + 8);
  Bytes last = link.exchange(third);
  EXPECT_TRUE(std::equal(image.begin(), image.end(), controller.aprom().begin()));
  EXPECT_TRUE(erased(controller.aprom(), 160, kCapacity));
  EXPECT_EQ(le16(last, 8), sum16(image.data(), image.size()));
}

TEST_F(LoaderCommands, ResendOfTheLastPacketReopensTheEndOfTheStream) {
  LoaderLink link = startLoader();
  Bytes image = testImage(104);
  StreamResult result = streamImage(link, 0, image, 104);
  std::uint16_t sum = sum16(image.data(), image.size());
  ASSERT_EQ(le16(result.replies.back(), 8), sum);

  Packet last = makeRequest(0x00, 5);
  std::copy_n(image.begin() + 48, 56, last.begin() + 8);
  Packet resend = last;
  putLe32(resend, 0, 0xFF);
  link.exchange(resend);
  EXPECT_TRUE(erased(controller.aprom(), 48, 104));

  putLe32(last, 4, 7);
  EXPECT_EQ(le16(link.exchange(last), 8), sum);
  EXPECT_TRUE(std::equal(image.begin(), image.end(), controller.aprom().begin()));
}

// ---- the edge of the APROM ----------------------------------------------------------------

struct EdgeCase {
  const char* name;
  std::uint32_t start;
  std::uint32_t lengthField;
  std::size_t landing;  // image bytes that fall inside the APROM
};

const EdgeCase kEdgeCases[] = {
    {"StraddlesTheEnd", kCapacity - 8, 48, 8},
    {"StartsAtTheEnd", kCapacity, 48, 0},
    {"FarBeyond", 0xFFFFFFF0u, 48, 0},
    {"LengthWrapsTheAddressSpace", kCapacity - 4, 0xFFFFFFFFu, 4},
};

class AtTheEdgeOfFlash : public ::testing::TestWithParam<EdgeCase>, protected ControllerBench {};

TEST_P(AtTheEdgeOfFlash, WritesOutsideTheApromAreDropped) {
  const EdgeCase& c = GetParam();
  LoaderLink link = startLoader();
  Bytes image = testImage(48);

  StreamResult result = streamImage(link, c.start, image, c.lengthField);

  const Bytes& flash = controller.aprom();
  ASSERT_EQ(flash.size(), kCapacity);
  std::size_t from = kCapacity - c.landing;
  EXPECT_TRUE(std::equal(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(c.landing),
                         flash.begin() + static_cast<std::ptrdiff_t>(from)));
  EXPECT_TRUE(erased(flash, 0, from));
  if (c.lengthField == 48) {  // a stream that ended: its sum covers only what exists
    EXPECT_EQ(le16(result.replies.back(), 8), sum16(image.data(), c.landing));
  }
}

INSTANTIATE_TEST_SUITE_P(Addresses, AtTheEdgeOfFlash, ::testing::ValuesIn(kEdgeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- 0xC8 read checksum over 100 programmed bytes of 0x01 ---------------------------------

struct SumCase {
  const char* name;
  std::uint32_t address;
  std::uint32_t length;
  std::uint16_t sum;
};

const SumCase kSumCases[] = {
    {"Programmed", 0, 100, 100},
    {"Inside", 10, 4, 4},
    {"Empty", 0, 0, 0},
    {"ProgrammedAndErased", 96, 8, 4 + 4 * 0xFF},
    {"ClippedAtTheEnd", kCapacity - 2, 10, 2 * 0xFF},
    {"OutsideEntirely", 0xFFFFFFFFu, 0xFFFFFFFFu, 0},
    {"WholeFlashAndBeyond", 0, 0xFFFFFFFFu, 0x9CC8},  // 100 + (capacity - 100) * 0xFF
};

class ReadChecksum : public ::testing::TestWithParam<SumCase>, protected ControllerBench {};

TEST_P(ReadChecksum, SumsTheFlashBytesOfTheRangeThatExist) {
  const SumCase& c = GetParam();
  LoaderLink link = startLoader();
  streamImage(link, 0, Bytes(100, 0x01), 100);
  Bytes reply = link.exchange(makeRequest(0xC8, 41, {{8, c.address}, {12, c.length}}));
  EXPECT_EQ(le16(reply, 8), c.sum);
  EXPECT_EQ(le16(reply, 10), 0);
}

INSTANTIATE_TEST_SUITE_P(Ranges, ReadChecksum, ::testing::ValuesIn(kSumCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace emulated_test
