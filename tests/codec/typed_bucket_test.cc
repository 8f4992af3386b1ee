#include "codec/typed_bucket.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace vorn::codec {
namespace {

using Bytes = std::vector<uint8_t>;

// An empty payload gets a non-null address, since an empty string must yield "" while
// ByteView::Absent() must yield nothing.
ByteView ViewOf(const Bytes& b) {
  static const uint8_t kEmpty = 0;
  return b.empty() ? ByteView(&kEmpty, 0) : ByteView(b.data(), b.size());
}

// memcpy takes the bits without converting the value, and the shifts emit the low byte first on
// any host: 1.5 has the bits 0x3FF8000000000000 and ends in 0xF8, 0x3F.
Bytes LittleDouble(double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  Bytes out;
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
  return out;
}

struct TextCase {
  const char* name;
  FieldType tag;
  Bytes payload;
  // std::nullopt stands for no text at all, which is not the same as an empty text.
  std::optional<std::string> want;
};

TEST(FieldToStringTest, EachTagWithGoodAndBadPayloads) {
  const std::vector<TextCase> cases = {
      {"bool 01", TypeBool, {0x01}, "true"},
      {"bool 00", TypeBool, {0x00}, "false"},
      {"bool 02", TypeBool, {0x02}, "false"},
      {"bool ff", TypeBool, {0xFF}, "false"},
      {"bool 01 00 reads first byte only", TypeBool, {0x01, 0x00}, "true"},
      {"bool empty", TypeBool, {}, std::nullopt},
      {"int32 300", TypeInt32, {0x2C, 0x01, 0x00, 0x00}, "300"},
      {"int32 -1", TypeInt32, {0xFF, 0xFF, 0xFF, 0xFF}, "-1"},
      {"int32 min", TypeInt32, {0x00, 0x00, 0x00, 0x80}, "-2147483648"},
      {"int32 five bytes", TypeInt32, {0x2C, 0x01, 0x00, 0x00, 0x00}, std::nullopt},
      {"int32 three bytes", TypeInt32, {0x2C, 0x01, 0x00}, std::nullopt},
      {"int64 min", TypeInt64, {0, 0, 0, 0, 0, 0, 0, 0x80}, "-9223372036854775808"},
      {"int64 max",
       TypeInt64,
       {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F},
       "9223372036854775807"},
      {"int64 little-endian", TypeInt64, {0x01, 0x02, 0, 0, 0, 0, 0, 0}, "513"},
      {"int64 four bytes", TypeInt64, {0x01, 0, 0, 0}, std::nullopt},
      {"float64 1.5", TypeFloat64, {0, 0, 0, 0, 0, 0, 0xF8, 0x3F}, "1.5"},
      {"float64 -2.25", TypeFloat64, LittleDouble(-2.25), "-2.25"},
      {"float64 four bytes", TypeFloat64, {0, 0, 0xF8, 0x3F}, std::nullopt},
      {"float64 nine bytes", TypeFloat64, {0, 0, 0, 0, 0, 0, 0xF8, 0x3F, 0}, std::nullopt},
      {"string", TypeString, {'h', 'o', 's', 't'}, "host"},
      {"string empty", TypeString, {}, ""},
      {"string raw bytes", TypeString, {'a', 0x00, 0xFF, '\n'}, std::string("a\0\xFF\n", 4)},
      {"nil with payload", TypeNil, {0x01}, std::nullopt},
      {"tag 0", 0, {0x01}, std::nullopt},
      {"tag 8", 8, {0x01}, std::nullopt},
      {"tag 200", 200, {0x01, 0x02}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FieldToString(c.tag, ViewOf(c.payload)), c.want) << c.name;
  }
}

TEST(FieldToStringTest, StringIsACopyNotAView) {
  std::string stored = "payload";
  auto text = FieldToString(TypeString, ByteView::Of(stored));
  // The new text has the same length, so a result that still pointed into stored would show the
  // X's.
  stored.assign("XXXXXXX");
  EXPECT_EQ(text, "payload");
}

TEST(FieldToStringTest, AbsentPayloadYieldsNothing) {
  // TypeString is included on purpose: absent is not read as an empty string.
  for (FieldType tag : {TypeBool, TypeInt32, TypeInt64, TypeFloat64, TypeString, TypeTime}) {
    std::optional<Undecodable> undecodable;
    EXPECT_EQ(FieldToString(tag, ByteView::Absent(), &undecodable), std::nullopt) << int(tag);
    EXPECT_FALSE(undecodable) << int(tag);
  }
}

TEST(FieldToFloat64Test, Cases) {
  EXPECT_EQ(FieldToFloat64(TypeInt32, ViewOf({0xFF, 0xFF, 0xFF, 0xFF})), -1.0);
  // 2^53 + 1 is not representable: nearest, ties to even, is 2^53.
  EXPECT_EQ(FieldToFloat64(TypeInt64, ViewOf({0x01, 0, 0, 0, 0, 0, 0x20, 0})), 9007199254740992.0);
  EXPECT_EQ(FieldToFloat64(TypeInt64, ViewOf({0x03, 0, 0, 0, 0, 0, 0x20, 0})), 9007199254740996.0);
  EXPECT_EQ(FieldToFloat64(TypeFloat64, ViewOf(LittleDouble(0.1))), 0.1);
  EXPECT_EQ(FieldToFloat64(TypeString, ViewOf({'1'})), std::nullopt);
  EXPECT_EQ(FieldToFloat64(TypeBool, ViewOf({0x01})), std::nullopt);
  EXPECT_EQ(FieldToFloat64(TypeInt32, ViewOf({0x01, 0, 0})), std::nullopt);
  EXPECT_EQ(FieldToFloat64(TypeFloat64, ViewOf({0x01, 0, 0, 0})), std::nullopt);
}

TEST(FieldToFloat64Test, StoredDoubleComesBackBitForBit) {
  // A NaN with a payload and negative zero would be lost by any arithmetic.
  const Bytes nan_payload = {0x01, 0x02, 0x03, 0, 0, 0, 0xF8, 0x7F};
  auto d = FieldToFloat64(TypeFloat64, ViewOf(nan_payload));
  ASSERT_TRUE(d.has_value());
  // The bytes are compared because a NaN never equals itself.
  EXPECT_EQ(LittleDouble(*d), nan_payload);
  auto z = FieldToFloat64(TypeFloat64, ViewOf(LittleDouble(-0.0)));
  ASSERT_TRUE(z.has_value());
  // -0.0 == 0.0 holds, so only the sign bit can tell them apart.
  EXPECT_TRUE(std::signbit(*z));
}

TEST(FieldToInt64Test, WidensInt32WithItsSign) {
  // The sign bit of the four bytes must fill the upper half: 0xFFFFFFFE gives -2, not 4294967294.
  EXPECT_EQ(FieldToInt64(TypeInt32, ViewOf({0xFE, 0xFF, 0xFF, 0xFF})), -2);
  EXPECT_EQ(FieldToInt64(TypeInt32, ViewOf({0xFF, 0xFF, 0xFF, 0x7F})), 2147483647);
  EXPECT_EQ(FieldToInt64(TypeInt64, ViewOf({0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})), -2);
  // A double is refused even when its value is a whole number.
  EXPECT_EQ(FieldToInt64(TypeFloat64, ViewOf(LittleDouble(1))), std::nullopt);
  EXPECT_EQ(FieldToInt64(TypeInt64, ViewOf({0x01, 0, 0, 0})), std::nullopt);
}

TEST(FormatFloat64Test, Examples) {
  struct Case {
    double v;
    const char* want;
  };
  // These pin down the shortest digits that read back as the same double, written without an
  // exponent at either end of the scale, along with the sign of negative zero and the spellings of
  // NaN and the infinities.
  const Case cases[] = {
      {1.5, "1.5"},
      {3, "3"},
      {0.1, "0.1"},
      {1e21, "1000000000000000000000"},
      {1e22, "10000000000000000000000"},
      {1e-7, "0.0000001"},
      {-0.0, "-0"},
      {0.0, "0"},
      {-2.25, "-2.25"},
      {100, "100"},
      {123.456, "123.456"},
      {-0.5, "-0.5"},
      {0.30000000000000004, "0.30000000000000004"},
      {9007199254740992.0, "9007199254740992"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::numeric_limits<double>::infinity(), "+Inf"},
      {-std::numeric_limits<double>::infinity(), "-Inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatFloat64(c.v), c.want) << c.want;
}

TEST(FormatFloat64Test, ExtremesArePlainPositional) {
  const std::string max = FormatFloat64(std::numeric_limits<double>::max());
  // The largest double is about 1.8e308, so it has 309 digits: 17 significant ones and then 292
  // zeros.
  EXPECT_EQ(max.size(), 309u);
  EXPECT_EQ(max.substr(0, 17), "17976931348623157");
  EXPECT_EQ(max.find_first_not_of('0', 17), std::string::npos);

  const std::string tiny = FormatFloat64(std::numeric_limits<double>::denorm_min());
  // The smallest positive double is shortened to 5e-324, which puts 323 zeros between the point
  // and the 5.
  EXPECT_EQ(tiny, "0." + std::string(323, '0') + "5");
}

TEST(FormatFloat64Test, RandomValuesReadBackExactlyWithoutExponent) {
  std::mt19937_64 rng(12345);
  for (int i = 0; i < 20000; ++i) {
    // Drawing raw bits instead of values spreads the samples over all exponents, subnormals
    // included; infinities and NaNs can turn up too and are skipped.
    uint64_t bits = rng();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    if (!std::isfinite(d)) continue;
    const std::string text = FormatFloat64(d);
    ASSERT_EQ(text.find_first_of("eE"), std::string::npos) << text;
    const double back = std::strtod(text.c_str(), nullptr);
    // Comparing bits rather than values also catches a lost sign of zero.
    ASSERT_EQ(std::memcmp(&back, &d, sizeof d), 0) << text;
    // A fraction never ends in a zero; a magnitude below 1 starts with "0.".
    ASSERT_TRUE(text.find('.') == std::string::npos || text.back() != '0') << text;
    if (d != 0 && std::fabs(d) < 1) {
      // A minus sign shifts the leading "0." by one character.
      ASSERT_EQ(text.substr(d < 0 ? 1 : 0, 2), "0.") << text;
    }
  }
}

}  // namespace
}  // namespace vorn::codec
