// The text rules every layer shares: UTF-8 checked and escaped, messages
// on one line, names quoted, and numbers: the exact and readable forms of
// the reports, and the engine's refusals, where values given read back as
// given in %g's form, computed figures are exactly as %g writes them and
// counts are whole.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "vorn_text.h"

namespace {

using namespace vorn;

constexpr double inf = std::numeric_limits<double>::infinity();

// The digits are a ceiling on the significant digits, not a count to fill: 0.1 at 17 is written
// "0.1", while 123456789 at kReadableDigits is rounded to "1.23457e+08".
struct Shown {
  double value;
  int digits;
  const char *text;
};

const Shown shown[] = {
    {0.1, 17, "0.1"},
    {0.1 + 0.2, 17, "0.30000000000000004"},
    {2.3, 17, "2.3"},
    {-0.25, 17, "-0.25"},
    {0, 17, "0"},
    // Round numbers below 10^6 in full, as %g writes them, not 1e+01.
    {10, 17, "10"},
    {-120, 17, "-120"},
    {150000, 17, "150000"},
    {1e6, 17, "1e+06"},
    {1234567.5, 17, "1234567.5"},
    {1e-10, 17, "1e-10"},
    {0.0001, 17, "0.0001"},
    {1e308, 17, "1e+308"},
    {std::nan(""), 17, "nan"},
    {inf, 17, "inf"},
    {-inf, 17, "-inf"},
    {0.053087812345, kReadableDigits, "0.0530878"},
    {1.2000000000000002, kReadableDigits, "1.2"},
    {10, kReadableDigits, "10"},
    {123456789, kReadableDigits, "1.23457e+08"},
};

class MessageNumber : public ::testing::TestWithParam<Shown> {};

TEST_P(MessageNumber, IsWrittenInItsShortestForm) {
  const Shown &s = GetParam();
  EXPECT_EQ(message_number(s.value, s.digits), s.text);
}

INSTANTIATE_TEST_SUITE_P(Table, MessageNumber, ::testing::ValuesIn(shown));

// Values of every magnitude, and round ones, where the shortest form and
// %g's choice of exponent form part.
std::vector<double> samples() {
  // The fixed seed repeats the same sequence on each run, so a value that fails can be met again
  // with the same standard library.
  std::mt19937_64 rng(7);
  std::vector<double> v;
  for (int i = 0; i < 20000; i++) {
    const double mantissa = std::uniform_real_distribution<double>(-10, 10)(rng);
    const int exponent = std::uniform_int_distribution<int>(-12, 12)(rng);
    const double x = mantissa * std::pow(10.0, exponent);
    v.push_back(x);
    // This keeps at most four significant digits: a mantissa of 3.14159 becomes 314 before
    // scaling. Such values have short forms with trailing zeros, which the full random ones above
    // rarely have.
    v.push_back(std::round(mantissa * 100) * std::pow(10.0, exponent));
  }
  return v;
}

TEST(MessageNumber, ReadsBackToTheSameValue) {
  // The comparison is exact, not within a tolerance: the default digits must lose nothing of the
  // double.
  for (double v : samples())
    EXPECT_EQ(std::strtod(message_number(v).c_str(), nullptr), v) << message_number(v);
}

TEST(MessageNumber, AtFigureDigitsIsPrintfsG) {
  char g[64];
  for (double v : samples()) {
    std::snprintf(g, sizeof g, "%g", v);
    // The texts are compared, not the values, so the choice between fixed and exponent form must
    // match printf's too. ASSERT stops at the first mismatch, where a systematic one would
    // otherwise report thousands.
    ASSERT_EQ(message_number(v, kReadableDigits), g);
  }
}

TEST(MessageCount, IsWholeUpTo1e15AndThreeDigitsBeyond) {
  EXPECT_EQ(message_count(0), "0");
  EXPECT_EQ(message_count(117649), "117649");
  // Ten digits are kept in full here, where %g would round the count to 1.07374e+09.
  EXPECT_EQ(message_count(1073741824), "1073741824");
  EXPECT_EQ(message_count(999999999999999), "999999999999999");
  EXPECT_EQ(message_count(1e15), "1e+15");
  EXPECT_EQ(message_count(1.0123e24), "1.01e+24");
  EXPECT_EQ(message_count(inf), "inf");
}

// ---- UTF-8 ------------------------------------------------------------------

struct Bytes {
  // A plain C string ends at its first zero byte, so U+0000 cannot be a row of this table; the
  // code point test below covers it with a std::string.
  const char *text;
  bool valid;
  const char *escaped;
};

// In an invalid row each stray byte is escaped by itself as \x and two capital hex digits, and the
// good text around it is kept: in "\xe2\x82z" the z survives as a character of its own.
const Bytes bytes[] = {
    {"", true, ""},
    {"CPU", true, "CPU"},
    {"caf\xc3\xa9", true, "caf\xc3\xa9"},                    // U+00E9
    {"\xe2\x82\xac", true, "\xe2\x82\xac"},                  // U+20AC
    {"\xf0\x9f\x98\x80", true, "\xf0\x9f\x98\x80"},          // U+1F600
    {"\xf4\x8f\xbf\xbf", true, "\xf4\x8f\xbf\xbf"},          // U+10FFFF, the last
    {"\xff", false, "\\xFF"},                                // never in UTF-8
    {"\x80x", false, "\\x80x"},                              // a lone continuation
    {"\xc0\xaf", false, "\\xC0\\xAF"},                       // overlong "/"
    {"\xe0\x80\xaf", false, "\\xE0\\x80\\xAF"},              // overlong, three bytes
    {"\xed\xa0\x80", false, "\\xED\\xA0\\x80"},              // a surrogate
    {"\xf4\x90\x80\x80", false, "\\xF4\\x90\\x80\\x80"},     // past U+10FFFF
    {"\xe2\x82", false, "\\xE2\\x82"},                       // cut short at the end
    {"\xe2\x82z", false, "\\xE2\\x82z"},                     // cut short inside
    {"ok \xc3\xa9\xc3", false, "ok \xc3\xa9\\xC3"},
};

class Utf8 : public ::testing::TestWithParam<Bytes> {};

TEST_P(Utf8, IsCheckedAndItsStrayBytesEscaped) {
  const Bytes &b = GetParam();
  EXPECT_EQ(valid_utf8(b.text), b.valid);
  EXPECT_EQ(escaped_utf8(b.text), b.escaped);
  // The escapes are plain ASCII, so the result must be valid UTF-8 whatever the input was.
  EXPECT_TRUE(valid_utf8(escaped_utf8(b.text)));
}

INSTANTIATE_TEST_SUITE_P(Table, Utf8, ::testing::ValuesIn(bytes));

TEST(Utf8, EveryCodePointDecodesFromItsEncoding) {
  // The values sit on both sides of each change in encoded length: 0x7f and 0x80, 0x7ff and 0x800,
  // 0xffff and 0x10000, then the last code point.
  for (char32_t cp : {U'\0', U'A', U'\x7f', U'\x80', U'\x7ff', U'\x800', U'\xfffd', U'\xffff',
                      U'\U00010000', U'\U0010ffff'}) {
    std::string text;
    if (cp < 0x80) {
      // Appending a char keeps U+0000 as a string of one byte, so its decoded length must be 1,
      // which sets it apart from the 0 returned at the end of the text.
      text += static_cast<char>(cp);
    } else if (cp < 0x800) {
      // Two bytes carry 5 + 6 bits: U+07FF gives 0x1f and 0x3f, so DF BF.
      text += static_cast<char>(0xc0 | (cp >> 6));
      text += static_cast<char>(0x80 | (cp & 0x3f));
    } else if (cp < 0x10000) {
      // Three bytes carry 4 + 6 + 6 bits: U+0800 gives 0, 0x20 and 0, so E0 A0 80.
      text += static_cast<char>(0xe0 | (cp >> 12));
      text += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
      text += static_cast<char>(0x80 | (cp & 0x3f));
    } else {
      // Four bytes carry 3 + 6 + 6 + 6 bits: U+10FFFF gives 4, 0x0f, 0x3f and 0x3f, so F4 8F BF
      // BF, the same bytes as in the table above.
      text += static_cast<char>(0xf0 | (cp >> 18));
      text += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
      text += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
      text += static_cast<char>(0x80 | (cp & 0x3f));
    }
    const Utf8Char decoded = utf8_at(text, 0);
    EXPECT_EQ(decoded.length, text.size());
    EXPECT_EQ(decoded.code_point, cp);
  }
}

// A length of 0 is the end mark. A loop that advances by the length has to stop on it, or it would
// stay at the same index.
TEST(Utf8, NothingPastTheEndIsACharacter) { EXPECT_EQ(utf8_at("a", 1).length, 0u); }

TEST(Utf8, CharactersAreCountedByTheBytesThatBeginThem) {
  EXPECT_EQ(utf8_characters(""), 0u);
  EXPECT_EQ(utf8_characters("CPU"), 3u);
  // The text is 13 bytes long: four of one byte (c, a, f and the space), then one character each
  // of two, three and four bytes, which makes 7.
  EXPECT_EQ(utf8_characters("caf\xc3\xa9 \xe2\x82\xac\xf0\x9f\x98\x80"), 7u);
  EXPECT_TRUE(utf8_continuation(0x80));
  EXPECT_TRUE(utf8_continuation(0xbf));
  EXPECT_FALSE(utf8_continuation('a'));
  // 0xc3 has its high bit set but begins a character, so testing that bit alone would not be
  // enough.
  EXPECT_FALSE(utf8_continuation(0xc3));
}

// ---- messages ---------------------------------------------------------------

TEST(OneLine, MakesEveryControlCharacterASpaceAndKeepsTheRest) {
  // Replacement is one for one, so "\r\n" leaves two spaces and the length does not change. The
  // literal is split before the e because a hex escape would otherwise take it in as another
  // digit.
  EXPECT_EQ(one_line("a\nb\r\nc\td\x1b\x7f" "e"), "a b  c d  e");
  // Bytes from 0x80 up pass through untouched, even the invalid 0xff: checking UTF-8 is left to
  // the functions tested above.
  EXPECT_EQ(one_line("caf\xc3\xa9 \xff"), "caf\xc3\xa9 \xff");
  EXPECT_EQ(one_line("trailing\n"), "trailing ");
}

struct Quoted {
  const char *name;
  const char *shown;
};

const Quoted quoted[] = {
    {"CPU", "\"CPU\""},
    {"", "\"\""},
    {"disk \"A\"", "\"disk \\\"A\\\"\""},
    {"C:\\tmp", "\"C:\\\\tmp\""},
    {"two\nlines\t", "\"two\\u000alines\\u0009\""},
    {"\x1f\x7f", "\"\\u001f\\u007f\""},
    {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
    {"it's", "\"it's\""},
};

class QuotedName : public ::testing::TestWithParam<Quoted> {};

TEST_P(QuotedName, IsInDoubleQuotesWithJsonEscapes) {
  EXPECT_EQ(quoted_name(GetParam().name), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Table, QuotedName, ::testing::ValuesIn(quoted));

TEST(QuotedName, ReadsBackAsTheNameInJson) {
  // What a JSON reader takes back from the quoted form, for the escapes
  // quoted_name writes.
  const std::string name = "a\"b\\c\nd\x01";
  const std::string shown = quoted_name(name);
  std::string back;
  // The bounds leave out the opening and closing quotes.
  for (std::size_t i = 1; i + 1 < shown.size(); i++) {
    if (shown[i] != '\\') {
      back += shown[i];
    } else if (shown[i + 1] == 'u') {
      back += static_cast<char>(std::strtol(shown.substr(i + 2, 4).c_str(), nullptr, 16));
      // The digits sit at i + 2 to i + 5, so this lands on the last of them and the loop's own
      // increment steps past it.
      i += 5;
    } else {
      back += shown[++i];
    }
  }
  EXPECT_EQ(back, name);
}

TEST(QuotedNames, ListUpToThreeThenACount) {
  EXPECT_EQ(quoted_names({}), "");
  EXPECT_EQ(quoted_names({"a"}), "\"a\"");
  EXPECT_EQ(quoted_names({"a", "b"}), "\"a\" and \"b\"");
  EXPECT_EQ(quoted_names({"a", "b", "c"}), "\"a\", \"b\" and \"c\"");
  // Three names are shown and the rest counted: 5 - 3 = 2. Once there is a count, the "and" goes
  // before it instead of before the last name.
  EXPECT_EQ(quoted_names({"a", "b", "c", "d", "e"}), "\"a\", \"b\", \"c\" and 2 more");
}

TEST(QuotedExcerpt, IsQuotedWholeUpToItsLimit) {
  const std::string forty(kQuotedBytes, 'x');
  // The limit is inclusive: a text of exactly kQuotedBytes bytes is shown whole, with no dots.
  EXPECT_EQ(quoted_excerpt(forty), "\"" + forty + "\"");
  EXPECT_EQ(quoted_excerpt("a\"b"), "\"a\\\"b\"");
}

TEST(QuotedExcerpt, IsCutAtACharacterBoundaryBeyondIt) {
  // The dots stand outside the closing quote, so they cannot be taken for part of the quoted text.
  EXPECT_EQ(quoted_excerpt(std::string(kQuotedBytes + 1, 'x')),
            "\"" + std::string(kQuotedBytes, 'x') + "\"...");
  // "é" is two bytes: the one that would end at byte 41 is left out whole.
  const std::string text = std::string(kQuotedBytes - 1, 'x') + "\xc3\xa9yz";
  EXPECT_EQ(quoted_excerpt(text), "\"" + std::string(kQuotedBytes - 1, 'x') + "\"...");
  EXPECT_EQ(quoted_excerpt("abcdef", 3), "\"abc\"...");
}

// ---- the reports' numbers ---------------------------------------------------

struct Written {
  double value;
  const char *exact, *scientific;
};

// The exact form is the shorter of the fixed and exponent spellings: 100000 becomes "1e+05", 20
// stays "20", and 0.001, where both take five characters, stays fixed. The last two rows are the
// smallest positive and the largest finite double.
const Written written[] = {
    {0.1, "0.1", "1e-01"},
    {0.1 + 0.2, "0.30000000000000004", "3.0000000000000004e-01"},
    {-2.5, "-2.5", "-2.5e+00"},
    {0, "0", "0e+00"},
    {20, "20", "2e+01"},
    {100000, "1e+05", "1e+05"},
    {123456, "123456", "1.23456e+05"},
    {1.5e-7, "1.5e-07", "1.5e-07"},
    {0.001, "0.001", "1e-03"},
    {1e22, "1e+22", "1e+22"},
    {5e-324, "5e-324", "5e-324"},
    {1.7976931348623157e308, "1.7976931348623157e+308", "1.7976931348623157e+308"},
};

class ExactNumber : public ::testing::TestWithParam<Written> {};

TEST_P(ExactNumber, IsTheShortestTextThatReadsBack) {
  const Written &w = GetParam();
  EXPECT_EQ(exact_number(w.value), w.exact);
  EXPECT_EQ(scientific_number(w.value), w.scientific);
}

INSTANTIATE_TEST_SUITE_P(Table, ExactNumber, ::testing::ValuesIn(written));

TEST(ExactNumber, EveryValueReadsBack) {
  for (double v : samples()) {
    ASSERT_EQ(std::strtod(exact_number(v).c_str(), nullptr), v);
    ASSERT_EQ(std::strtod(scientific_number(v).c_str(), nullptr), v);
  }
}

// JSON's notation, fixed from 1e-4 to below 1e15, on the shortest digits.
TEST(JsonNumber, IsTheShortestDigitsInJsonsNotation) {
  // Whole numbers in fixed form keep a ".0", so they still look like floating-point values, and
  // the sign of negative zero is kept. JSON has no NaN or infinity, so those become null.
  const struct {
    double value;
    const char *text;
  } cases[] = {
      {0, "0.0"},
      {-0.0, "-0.0"},
      {20, "20.0"},
      {-2.5, "-2.5"},
      {0.1 + 0.2, "0.30000000000000004"},
      // The JSON library's own writer gives 6.4939937610225424 here.
      {6.493993761022542, "6.493993761022542"},
      {0.0001, "0.0001"},
      {0.00001234, "1.234e-05"},
      {123456789012345.0, "123456789012345.0"},
      {1e15, "1e+15"},
      {1.5e300, "1.5e+300"},
      {5e-324, "5e-324"},
      {std::nan(""), "null"},
      {-HUGE_VAL, "null"},
  };
  for (const auto &c : cases) EXPECT_EQ(json_number(c.value), c.text) << c.text;
  // Only a finite value has a number to read back; strtod would turn "null" into 0.
  for (double v : samples())
    if (std::isfinite(v)) {
      ASSERT_EQ(std::strtod(json_number(v).c_str(), nullptr), v);
    }
}

TEST(SignificantDigits, DropsTrailingZerosAndTakesExponentFormFarFromOne) {
  EXPECT_EQ(significant_digits(0.5, kReadableDigits), "0.5");
  EXPECT_EQ(significant_digits(2.0 / 3, kReadableDigits), "0.666667");
  EXPECT_EQ(significant_digits(123456.7, kReadableDigits), "123457");
  EXPECT_EQ(significant_digits(1234567, kReadableDigits), "1.23457e+06");
  EXPECT_EQ(significant_digits(0.0001234, 4), "0.0001234");
  EXPECT_EQ(significant_digits(0.00001234, 4), "1.234e-05");
  // The form is chosen after rounding: at five digits 99999.5 becomes 100000, which needs a sixth,
  // so it goes to exponent form.
  EXPECT_EQ(significant_digits(99999.5, 5), "1e+05");
}

TEST(WithDecimals, IsFixedUpTo1e15AndSpellsOutTheRest) {
  EXPECT_EQ(with_decimals(2.0 / 3, 4), "0.6667");
  EXPECT_EQ(with_decimals(-1.5, 0), "-2");
  EXPECT_EQ(with_decimals(12, 2), "12.00");
  EXPECT_EQ(with_decimals(999999999999999, 1), "999999999999999.0");
  // From 1e15 on, the decimals asked for are kept after the point of the mantissa, three of them
  // here.
  EXPECT_EQ(with_decimals(1e15, 3), "1.000e+15");
  EXPECT_EQ(with_decimals(-2.5e300, 2), "-2.50e+300");
  EXPECT_EQ(with_decimals(std::nan(""), 2), "nan");
  EXPECT_EQ(with_decimals(inf, 2), "inf");
  EXPECT_EQ(with_decimals(-inf, 2), "-inf");
  // fixed_decimals has no such switch to exponent form: 1e300 is written out as its full 301
  // digits, so a caller's buffer or column cannot assume a short text.
  EXPECT_EQ(fixed_decimals(1e300, 0).size(), 301u);
}

}  // namespace
