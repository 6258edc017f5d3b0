// The device's replies as plain byte strings: the configuration reply cut at "$" into four
// numbers, the failures of the number conversion, and the cycle state in a reply's first
// four bytes.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "link/frames.h"
#include "operations/replies.h"

namespace {

std::string Invalid(const std::string& digits) {
    return "''" + digits + "'' is not a valid integer value";
}

// ---- Configuration replies ---------------------------------------------------------------

struct ConfigCase {
    const char* name;
    std::string reply;
    std::vector<std::int32_t> values;  // waiting, reset, delayed start, start mode: as far as
                                       // the conversion got
    std::optional<std::string> failure;
};

void PrintTo(const ConfigCase& c, std::ostream* out) {
    *out << c.name;
}

class ConfigReplyTest : public ::testing::TestWithParam<ConfigCase> {};

TEST_P(ConfigReplyTest, SplitsAtDollarsAndConvertsTheDigitsOfEachField) {
    const ConfigReply parsed = ParseConfigReply(ReplyBuffer::From(GetParam().reply));
    EXPECT_EQ(parsed.values, GetParam().values);
    EXPECT_EQ(parsed.failure, GetParam().failure);
}

const std::string kTooBig = "2147483648";

INSTANTIATE_TEST_SUITE_P(
    Replies, ConfigReplyTest,
    ::testing::Values(
        ConfigCase{"LettersAndLineEndsIgnored", "W060$R005$D010$M1\n\r", {60, 5, 10, 1}, {}},
        ConfigCase{"ShortReply", "60$5$10$2\n\r", {60, 5, 10, 2}, {}},
        // The low 8 bits and the clamping belong to the window's fields: the values stand.
        ConfigCase{"OutOfFieldRange", "300$0$255$0\n\r", {300, 0, 255, 0}, {}},
        ConfigCase{"StartModeThree", "1$2$3$3\n\r", {1, 2, 3, 3}, {}},
        ConfigCase{"StartMode255", "1$2$3$255\n\r", {1, 2, 3, 255}, {}},
        ConfigCase{"LeadingZeros", "0060$005$0010$0001", {60, 5, 10, 1}, {}},
        ConfigCase{"DigitsSplitByOtherBytes", "1 2$3x4$5\n6$7 8", {12, 34, 56, 78}, {}},
        // The fourth field runs to the end without looking for "$".
        ConfigCase{"FourthFieldKeepsItsDollars", "1$2$3$4$5\n\r", {1, 2, 3, 45}, {}},
        ConfigCase{
            "LargestNumber", "2147483647$0$0$2147483647", {2147483647, 0, 0, 2147483647}, {}},
        // Without a "$" the first field is empty, even with digits in the reply.
        ConfigCase{"NoDollar", "60 5 10 1\n\r", {}, Invalid("")},
        ConfigCase{"Empty", "", {}, Invalid("")},
        ConfigCase{"Field2WithoutDigit", "60$R$10$1\n\r", {60}, Invalid("")},
        ConfigCase{"Field3WithoutDollar", "60$5$10\n\r", {60, 5}, Invalid("")},
        ConfigCase{"Field4WithoutDigit", "60$5$10$M\n\r", {60, 5, 10}, Invalid("")},
        ConfigCase{"Field1AboveLargest", kTooBig + "$5$10$1", {}, Invalid(kTooBig)},
        ConfigCase{"Field4FarAboveLargest",
                   "60$5$10$000123456789012345678901234567890",
                   {60, 5, 10},
                   Invalid("000123456789012345678901234567890")}),
    [](const auto& info) { return std::string(info.param.name); });

// A reply longer than the buffer is taken from its first 255 bytes.
TEST(ReplyBufferTest, KeepsTheFirst255BytesOfALongerReply) {
    std::string reply = "60$5$10$2";
    reply.resize(100, ' ');
    reply += "3";
    reply.resize(300, ' ');
    reply += "9";

    const ReplyBuffer buffer = ReplyBuffer::From(reply);
    EXPECT_EQ(buffer.length, 255);
    EXPECT_EQ(buffer.view(), reply.substr(0, 255));
    EXPECT_EQ(ParseConfigReply(buffer).values, (std::vector<std::int32_t>{60, 5, 10, 23}));
}

TEST(DigitsOnlyTest, KeepsOnlyTheDigitsInOrder) {
    EXPECT_EQ(DigitsOnly(ReplyBuffer::From("W0$6/:0\n\r 9a8")).view(), "06098");
    EXPECT_EQ(DigitsOnly(ReplyBuffer::From("$WD\n\r")).view(), "");
    const std::string allDigits(255, '7');
    EXPECT_EQ(DigitsOnly(ReplyBuffer::From(allDigits)).view(), allDigits);
    // Bytes above 127 are no digits, whatever their sign as a char.
    EXPECT_EQ(DigitsOnly(ReplyBuffer::From("\xb9"
                                           "1\xff"
                                           "2"))
                  .view(),
              "12");
}

// ---- Cycle-state replies -----------------------------------------------------------------

// The reply is read over the query's own bytes and only the first four bytes count: where a
// short reply did not reach, "M?" LF CR stands, which holds no digit.
ReplyBuffer CycleReplyOverQuery(const std::string& reply) {
    ReplyBuffer buffer = ReplyBuffer::From(frames::kCycleQuery);
    std::copy_n(reply.begin(), std::min(reply.size(), ReplyBuffer::kCapacity), buffer.data.begin());
    return buffer;
}

struct CycleCase {
    const char* name;
    std::string reply;
    std::optional<std::uint8_t> state;
};

void PrintTo(const CycleCase& c, std::ostream* out) {
    *out << c.name;
}

class CycleReplyTest : public ::testing::TestWithParam<CycleCase> {};

TEST_P(CycleReplyTest, TakesTheDigitsOfTheFirstFourBytes) {
    EXPECT_EQ(ParseCycleReply(CycleReplyOverQuery(GetParam().reply)), GetParam().state);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, CycleReplyTest,
    ::testing::Values(CycleCase{"M3", "M3\n\r", 3}, CycleCase{"M12", "M12\n", 12},
                      CycleCase{"LoneDigit", "4", 4}, CycleCase{"NoDigit", "MX\n\r", std::nullopt},
                      CycleCase{"NothingArrived", "", std::nullopt},
                      CycleCase{"DigitsAfterFourthIgnored", "M5\n\r678", 5},
                      CycleCase{"OnlyLaterBytesHoldDigits", "Mode 3\n\r", std::nullopt},
                      CycleCase{"LowEightBits", "1234", 1234 % 256}),
    [](const auto& info) { return std::string(info.param.name); });

// Whatever the length says, a cycle reply counts in its first four bytes only.
TEST(CycleReplyLengthTest, BytesAfterTheFourthNeverCount) {
    EXPECT_EQ(ParseCycleReply(ReplyBuffer::From("M5\n\r678")), std::optional<std::uint8_t>(5));
    EXPECT_EQ(ParseCycleReply(ReplyBuffer::From("M\n\r 7")), std::nullopt);
}

}  // namespace
