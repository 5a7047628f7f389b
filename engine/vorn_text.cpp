// vorn_text.cpp - UTF-8, one-line messages, quoted names and numbers as
// every layer above the C calls writes them.
#include "vorn_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace vorn::inline v2 {

namespace {

// A read past the end gives 0, which is neither a lead nor a continuation byte, so a sequence cut
// off by the end of the text fails utf8_at's range tests without a length check there.
unsigned byte_at(std::string_view text, std::size_t i) {
  return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u;
}

std::string hex_escape(const char *form, unsigned byte) {
  char escape[8];
  std::snprintf(escape, sizeof escape, form, byte);
  return escape;
}

}  // namespace

Utf8Char utf8_at(std::string_view text, std::size_t i) {
  const unsigned lead = byte_at(text, i);
  // An index at or past the end gives length 0, while a NUL byte inside the text is a character of
  // length 1; both have code point 0.
  if (lead < 0x80) return {i < text.size() ? 1u : 0u, lead};
  std::size_t length = 0;
  unsigned low = 0x80, high = 0xbf;  // the second byte's range
  char32_t cp = 0;
  // 0xc0 and 0xc1 fall through to the refusal, since they could begin only overlong forms of
  // ASCII.
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2, cp = lead & 0x1f;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3, cp = lead & 0x0f;
    if (lead == 0xe0) low = 0xa0;   // no overlong forms
    if (lead == 0xed) high = 0x9f;  // no surrogates
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4, cp = lead & 0x07;
    if (lead == 0xf0) low = 0x90;
    if (lead == 0xf4) high = 0x8f;  // nothing past U+10FFFF
  } else {
    return {0, 0};
  }
  // Only the second byte can have a narrowed range; the loop below tests the rest for plain
  // continuation bytes.
  if (byte_at(text, i + 1) < low || byte_at(text, i + 1) > high) return {0, 0};
  for (std::size_t j = 1; j < length; j++) {
    const unsigned next = byte_at(text, i + j);
    if (!utf8_continuation(static_cast<unsigned char>(next))) return {0, 0};
    // Each continuation byte adds six bits: E2 82 AC starts as 2, becomes 0x82 and ends as 0x20AC.
    cp = (cp << 6) | (next & 0x3f);
  }
  return {length, cp};
}

bool valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = utf8_at(text, i).length;
    // Length 0 must end the loop, since i would not advance.
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::size_t utf8_characters(std::string_view text) {
  std::size_t characters = 0;
  for (char ch : text) characters += !utf8_continuation(ch);
  return characters;
}

std::string escaped_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = utf8_at(text, i).length;
    if (length > 0) {
      out.append(text, i, length);
      i += length;
      continue;
    }
    // Only one byte is consumed, so that a good character right after a broken lead survives: E2
    // followed by "A" becomes \xE2A.
    out += hex_escape("\\x%02X", byte_at(text, i));
    i++;
  }
  return out;
}

// Each control byte becomes one space, so the length stays the same. The cast to unsigned keeps
// bytes from 0x80 up, which a signed char holds as negative, from being taken for control
// characters.
std::string one_line(std::string text) {
  for (char &ch : text)
    if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) ch = ' ';
  return text;
}

std::string quoted_name(std::string_view name) {
  std::string out = "\"";
  for (char ch : name) {
    const unsigned char byte = static_cast<unsigned char>(ch);
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += ch;
    } else if (byte < 0x20 || byte == 0x7f) {
      out += hex_escape("\\u%04x", byte);
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

std::string quoted_names(const std::vector<std::string> &names) {
  const std::size_t shown = std::min<std::size_t>(names.size(), 3);
  std::string out;
  for (std::size_t i = 0; i < shown; i++) {
    // "and" joins the last name only when none is left out; four names give "a", "b", "c" and 1
    // more.
    if (i > 0) out += (i + 1 == shown && shown == names.size()) ? " and " : ", ";
    out += quoted_name(names[i]);
  }
  if (shown < names.size()) out += " and " + std::to_string(names.size() - shown) + " more";
  return out;
}

std::string quoted_excerpt(std::string_view value, std::size_t most) {
  if (value.size() <= most) return quoted_name(value);
  // The early return ensures value[most] exists. If a two-byte character sits at bytes 39 and 40
  // and most is 40, the cut moves back to 39 and drops it whole. The limit counts bytes before
  // escaping, so the quoted text can be longer.
  std::size_t shown = most;
  while (shown > 0 && utf8_continuation(value[shown])) shown--;
  return quoted_name(value.substr(0, shown)) + "...";
}

#if defined(__EMSCRIPTEN__)
bool read_number(std::string_view text, double &value) {
  // strtod takes more than from_chars does: a sign, blanks, hexadecimal.
  if (text.empty() || text.front() == '+' || text.find_first_of(" \t\n\r\f\vxX") != text.npos)
    return false;
  // strtod needs a terminated string, which a string_view does not promise.
  const std::string whole(text);
  char *end = nullptr;
  value = std::strtod(whole.c_str(), &end);
  return end == whole.c_str() + whole.size();
}
#else
bool read_number(std::string_view text, double &value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Trailing text leaves end short of the text's end: "2x" returns false though value is already
  // 2, so value counts only when the result is true.
  return error == std::errc() && end == text.data() + text.size();
}
#endif

#if defined(__EMSCRIPTEN__)
// The WebAssembly build's library has no floating-point to_chars; these
// give what it gives: the fewest significant digits that read back as the
// value (found by halving, since more digits always read back once some
// do), and for exact_number, in fixed or scientific notation, whichever is
// shorter (fixed on a tie).
std::string scientific_number(double value) {
  if (!std::isfinite(value)) return std::isnan(value) ? "nan" : value > 0 ? "inf" : "-inf";
  // 17 significant digits read back for every double, so high is a count that works throughout and
  // the loop ends on the least one.
  int low = 1, high = 17;
  while (low < high) {
    const int digits = (low + high) / 2;
    if (std::strtod(exponent_decimals(value, digits - 1).c_str(), nullptr) == value)
      high = digits;
    else
      low = digits + 1;
  }
  return exponent_decimals(value, low - 1);
}

std::string exact_number(double value) {
  if (!std::isfinite(value)) return scientific_number(value);
  const std::string scientific = scientific_number(value);
  const std::size_t e = scientific.find('e');
  const int exponent = std::atoi(scientific.c_str() + e + 1);
  // For -1.5e-07, four characters stand before the e; less the sign and the point, two digits
  // remain, and fixed notation needs 2 - 1 + 7 = 8 decimals.
  const int digits =
      static_cast<int>(e) - (value < 0) - (scientific.find('.') != std::string::npos);
  const std::string fixed = fixed_decimals(value, std::max(0, digits - 1 - exponent));
  return fixed.size() <= scientific.size() ? fixed : scientific;
}
#else
std::string exact_number(double value) {
  char text[32];
  // to_chars writes no terminator, so the string is built from the returned end pointer.
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

std::string scientific_number(double value) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific);
  return std::string(text, result.ptr);
}
#endif

std::string significant_digits(double value, int digits) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*g", digits, value);
  return text;
}

// 400 bytes hold %f of every double below 1e308 at the decimals reports use.
std::string fixed_decimals(double value, int decimals) {
  char text[400];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string exponent_decimals(double value, int decimals) {
  char text[400];
  std::snprintf(text, sizeof text, "%.*e", decimals, value);
  return text;
}

std::string with_decimals(double value, int decimals) {
  // NaN is spelt here because printf may write it with a sign.
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  return std::fabs(value) >= 1e15 ? exponent_decimals(value, decimals)
                                  : fixed_decimals(value, decimals);
}

namespace {

// Decimal exponent of a %g text in exponent form, or none.
bool exponent_of(const std::string &text, int &exponent) {
  const std::size_t e = text.find('e');
  if (e == std::string::npos) return false;
  exponent = std::atoi(text.c_str() + e + 1);
  return true;
}

}  // namespace

std::string message_number(double value, int most) {
  std::string text;
  int precision = 1;
  for (;; precision++) {
    text = significant_digits(value, precision);
    // NaN never equals itself, so without its own test it would run through every precision up to
    // most.
    if (precision >= most || std::isnan(value) || std::strtod(text.c_str(), nullptr) == value)
      break;
  }
  // Fewer digits than the integer part has put %g into exponent form,
  // which it keeps at six digits only from 10^6 on.
  int exponent = 0;
  // 1500 reads back at two digits as "1.5e+03"; its exponent 3 is at least 2 and below 6, so it is
  // printed again with four digits as "1500". This can exceed most.
  if (exponent_of(text, exponent) && exponent >= precision && exponent < kReadableDigits)
    text = significant_digits(value, exponent + 1);
  return text;
}

std::string json_number(double value) {
  if (!std::isfinite(value)) return "null";
  // Zero is settled here because value < 0 below is false for -0.0 and would lose its sign.
  if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
  // d.ddde±x: the digits, and n, where the decimal point falls after the
  // first n of them.
  const std::string scientific = scientific_number(std::fabs(value));
  const std::size_t e = scientific.find('e');
  std::string digits;
  for (std::size_t i = 0; i < e; i++)
    if (scientific[i] != '.') digits += scientific[i];
  const int k = static_cast<int>(digits.size());
  // 1.5e+03 gives the digits 15 and n = 4.
  const int n = std::atoi(scientific.c_str() + e + 1) + 1;
  constexpr int kLeastExponent = -4, kMostExponent = 15;
  std::string text = value < 0 ? "-" : "";
  if (k <= n && n <= kMostExponent) {
    // Digits 15 with n = 4 take two zeros: 1500.0.
    text.append(digits).append(static_cast<std::size_t>(n - k), '0').append(".0");
  } else if (0 < n && n <= kMostExponent) {
    // Digits 125 with n = 2 give 12.5; the last append's number is a start position, not a length.
    text.append(digits, 0, static_cast<std::size_t>(n)).append(1, '.').append(digits, static_cast<std::size_t>(n));
  } else if (kLeastExponent < n && n <= 0) {
    // 1.5e-04 has n = -3, so three zeros follow the point: 0.00015.
    text.append("0.").append(static_cast<std::size_t>(-n), '0').append(digits);
  } else {
    text += digits[0];
    if (k > 1) text.append(1, '.').append(digits, 1);
    const int exponent = n - 1;
    text += exponent < 0 ? "e-" : "e+";
    const int size = std::abs(exponent);
    // The exponent has at least two digits, as in 1.5e-07.
    if (size < 10) text += '0';
    text += std::to_string(size);
  }
  return text;
}

std::string message_count(double value) {
  // NaN fails the comparison and is written by significant_digits.
  return value < 1e15 ? fixed_decimals(value, 0) : significant_digits(value, 3);
}

}  // namespace vorn::v2
