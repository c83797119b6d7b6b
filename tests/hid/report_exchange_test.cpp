// One request, one reply: packet numbers, status codes and time-outs of the exchange.
#include "hid/report_exchange.h"

#include <gtest/gtest.h>

#include <optional>

#include "hid/hid_device.h"
#include "support/exchange_fixture.h"
#include "support/scripted_device.h"

namespace {

using testing_support::goodReply;
using testing_support::ScriptedAnswer;
using testing_support::ScriptedDevice;
using testing_support::ScriptedReply;

using ReportExchangeTest = testing_support::ScriptedLoaderTest;

std::vector<std::uint8_t> withNumber(std::vector<std::uint8_t> reply, std::uint32_t number) {
  for (int i = 0; i < 4; ++i) reply[4 + i] = static_cast<std::uint8_t>(number >> (8 * i));
  return reply;
}

struct ReplyCase {
  const char* name;
  std::uint32_t command;
  std::function<ScriptedAnswer(const std::uint8_t*)> script;
  bool ok;
  std::int32_t status;
  std::uint32_t numberAfter;   // packet number after the exchange, request sent with 5
  std::uint32_t minMs, maxMs;  // time the read took on the bus clock
};

void PrintTo(const ReplyCase& c, std::ostream* os) {
  *os << c.name;
}

class ReplyCases : public ReportExchangeTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(ReplyCases, StatusPacketNumberAndTime) {
  const ReplyCase& c = GetParam();
  plugLoader(c.script);
  buildRequest(c.command, 5);
  // Timed from before the write: the device's reply delays count from when it took the
  // request, and tick counts are whole milliseconds.
  const DWORD start = GetTickCount();
  ASSERT_TRUE(writeReport());
  EXPECT_EQ(readReport(), c.ok);
  const DWORD took = GetTickCount() - start;
  EXPECT_EQ(state.readStatus, c.status);
  EXPECT_EQ(state.packetNumber, c.numberAfter);
  EXPECT_GE(took, c.minMs);
  EXPECT_LE(took, c.maxMs);
}

ScriptedAnswer answer(std::vector<ScriptedReply> replies) {
  return {false, std::move(replies)};
}

INSTANTIATE_TEST_SUITE_P(
    Replies, ReplyCases,
    ::testing::Values(
        ReplyCase{"Verified", 0xA6,
                  [](const std::uint8_t* p) {
                    return answer({{goodReply(p), 0}});
                  },
                  true, kReadOk, 7, 0, 50},
        ReplyCase{"ShortReply", 0xA6,
                  [](const std::uint8_t* p) {
                    auto r = goodReply(p);
                    r.resize(32);
                    return answer({{r, 0}});
                  },
                  false, kReadShort, 7, 0, 50},
        ReplyCase{"ChecksumOfAnotherRequest", 0xA6,
                  [](const std::uint8_t* p) {
                    auto r = goodReply(p);
                    r[0] ^= 0x01;
                    return answer({{r, 0}});
                  },
                  false, kReadChecksumMismatch, 7, 0, 50},
        ReplyCase{"StaleRepliesSkipped", 0xA6,
                  [](const std::uint8_t* p) {
                    auto r = goodReply(p);
                    return answer({{withNumber(r, 2), 0}, {withNumber(r, 4), 10}, {r, 20}});
                  },
                  true, kReadOk, 7, 20, 80},
        // A reply to an earlier request: its number and its checksum are both that request's.
        ReplyCase{"StaleReplyOfAnotherRequestSkipped", 0xA6,
                  [](const std::uint8_t* p) {
                    auto stale = withNumber(goodReply(p), 4);
                    stale[0] ^= 0x5A;
                    return answer({{stale, 0}, {goodReply(p), 10}});
                  },
                  true, kReadOk, 7, 10, 60},
        ReplyCase{"OnlyStaleRepliesTimeOut", 0xA6,
                  [](const std::uint8_t* p) {
                    return answer({{withNumber(goodReply(p), 4), 0}});
                  },
                  false, kReadTimeout, 6, 5000, 5100},
        ReplyCase{"NoReplyTimesOutAfter5s", 0xA6, [](const std::uint8_t*) { return answer({}); },
                  false, kReadTimeout, 6, 5000, 5100},
        ReplyCase{"NoReplyTimesOutAfter20sForUpdate", 0xA0,
                  [](const std::uint8_t*) { return answer({}); }, false, kReadTimeout, 6, 20000,
                  20100},
        ReplyCase{"LateReplyWithinTimeOut", 0xA6,
                  [](const std::uint8_t* p) {
                    return answer({{goodReply(p), 4990}});
                  },
                  true, kReadOk, 7, 4990, 5000},
        ReplyCase{"ReplyAfterTimeOut", 0xA6,
                  [](const std::uint8_t* p) {
                    return answer({{goodReply(p), 5200}});
                  },
                  false, kReadTimeout, 6, 5000, 5100},
        ReplyCase{"UpdateWaitsLonger", 0xA0,
                  [](const std::uint8_t* p) {
                    return answer({{goodReply(p), 15000}});
                  },
                  true, kReadOk, 7, 15000, 15050}),
    [](const ::testing::TestParamInfo<ReplyCase>& info) { return std::string(info.param.name); });

TEST_F(ReportExchangeTest, AVanishedDeviceFailsTheReadWithoutStatusOrNumberChange) {
  plugLoader([this](const std::uint8_t*) {
    bus().schedule(30, [this] { bus().detach(interfaceId_); });
    return answer({});
  });
  buildRequest(0xA6, 5);
  ASSERT_TRUE(writeReport());
  const DWORD start = GetTickCount();
  EXPECT_FALSE(readReport());
  EXPECT_LT(GetTickCount() - start, 1000u);  // found out at once, not at the time-out
  EXPECT_EQ(state.readStatus, kReadOk);
  EXPECT_EQ(state.packetNumber, 6u);
  // And the next write is refused too, as on a real unplug.
  buildRequest(0xA6, 7);
  EXPECT_FALSE(writeReport() && readReport());
}

// A write the device holds: taken late within the second it is given, or never.
struct WriteCase {
  const char* name;
  std::optional<std::uint32_t> takenAfterMs;  // none: the device never takes it
  bool written;
  std::uint32_t minMs, maxMs;  // time writeReport took on the bus clock
};

void PrintTo(const WriteCase& c, std::ostream* os) {
  *os << c.name;
}

class WriteCases : public ReportExchangeTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(WriteCases, AWriteTakenWithinOneSecondLetsTheExchangeGoOn) {
  const WriteCase& c = GetParam();
  plugLoader([&c](const std::uint8_t* p) {
    ScriptedAnswer answer{!c.takenAfterMs, {{goodReply(p), 0}}};
    answer.writeTakenAfterMs = c.takenAfterMs.value_or(0);
    return answer;
  });
  buildRequest(0xA6, 5);
  const DWORD start = GetTickCount();
  EXPECT_EQ(writeReport(), c.written);
  const DWORD took = GetTickCount() - start;
  EXPECT_GE(took, c.minMs);
  EXPECT_LE(took, c.maxMs);
  EXPECT_EQ(state.readStatus, kReadOk);
  if (c.written) {
    EXPECT_TRUE(readReport());  // the reply to the report taken late
    EXPECT_EQ(state.packetNumber, 7u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Writes, WriteCases,
    ::testing::Values(WriteCase{"TakenAtOnce", 0, true, 0, 50},
                      WriteCase{"TakenAfter200ms", 200, true, 200, 250},
                      WriteCase{"TakenJustWithinTheSecond", 990, true, 990, 1090},
                      WriteCase{"NeverTaken", std::nullopt, false, 1000, 1100}),
    [](const ::testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.name); });

TEST_F(ReportExchangeTest, TheWrittenReportIsTheFirst65BytesAndItsChecksumIsKept) {
  plugLoader([](const std::uint8_t* p) { return answer({{goodReply(p), 0}}); });
  buildRequest(0xA6, 5);
  state.txReport[64] = 0x11;  // last packet byte: sent
  state.txReport[65] = 0x22;  // past the report: never sent
  ASSERT_TRUE(writeReport());
  ASSERT_EQ(device_->received.size(), 1u);
  EXPECT_EQ(device_->received[0][63], 0x11);
  EXPECT_EQ(state.txChecksum, 0xA6 + 5 + 0x11);
  EXPECT_TRUE(readReport());
}

TEST_F(ReportExchangeTest, ReplyBytesTheHostNeverExaminesDoNotMatter) {
  plugLoader([](const std::uint8_t* p) {
    auto r = goodReply(p);
    r[2] = 0xEE;  // packet bytes 2 and 3
    r[3] = 0xDD;
    return answer({{r, 0}});
  });
  buildRequest(0xB1, 9);
  ASSERT_TRUE(writeReport());
  EXPECT_TRUE(readReport());
  EXPECT_EQ(state.rxReport[0], 0);  // report ID
  EXPECT_EQ(state.rxReport[3], 0xEE);
}

TEST_F(ReportExchangeTest, ReadClearsAll256BytesOfTheReplyBuffer) {
  plugLoader([](const std::uint8_t* p) { return answer({{goodReply(p), 0}}); });
  state.rxReport.fill(0x5A);
  buildRequest(0xA6, 5);
  ASSERT_TRUE(writeReport());
  ASSERT_TRUE(readReport());
  for (std::size_t i = 65; i < state.rxReport.size(); ++i) ASSERT_EQ(state.rxReport[i], 0) << i;
}

struct HandleCase {
  const char* name;
  std::function<HANDLE()> handle;
};

void PrintTo(const HandleCase& c, std::ostream* os) {
  *os << c.name;
}

class RefusedHandles : public ReportExchangeTest,
                       public ::testing::WithParamInterface<HandleCase> {};

TEST_P(RefusedHandles, TransfersAreRefusedAtOnce) {
  state.deviceHandle = GetParam().handle();
  buildRequest(0xA6, 5);
  const DWORD start = GetTickCount();
  EXPECT_FALSE(writeReport());
  EXPECT_FALSE(readReport());
  EXPECT_EQ(state.readStatus, kReadOk);
  EXPECT_EQ(state.packetNumber, 6u);
  EXPECT_LT(GetTickCount() - start, 50u);
}

INSTANTIATE_TEST_SUITE_P(
    Handles, RefusedHandles,
    ::testing::Values(HandleCase{"Zero", [] { return HANDLE{}; }},
                      HandleCase{"Invalid", [] { return INVALID_HANDLE_VALUE; }},
                      HandleCase{"Closed",
                                 [] {
                                   emulated::Bus::instance().attach(
                                       std::make_shared<ScriptedDevice>(0x0416, 0xA316));
                                   HANDLE h = openHidDevice(kLoaderVendorId, kLoaderProductId);
                                   CloseHandle(h);
                                   return h;
                                 }}),
    [](const ::testing::TestParamInfo<HandleCase>& info) { return std::string(info.param.name); });

TEST(ByteSum, SumsBytesAsUnsignedAndWraps) {
  std::vector<std::uint8_t> ones(64, 0xFF);
  EXPECT_EQ(byteSum(ones.data(), 64), 0x3FC0);
  std::vector<std::uint8_t> many(300, 0xFF);  // 300 * 255 = 76500 = 0x12AD4
  EXPECT_EQ(byteSum(many.data(), 300), 0x2AD4);
  EXPECT_EQ(byteSum(ones.data(), 0), 0);
  EXPECT_EQ(byteSum(ones.data(), -5), 0);
}

}  // namespace
