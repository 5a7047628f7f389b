// vorn_text.h - how vorn writes text: UTF-8 checked and escaped, a message
// kept to one line, names quoted, numbers written.  The engine's messages
// use it, and so do the studio's reports and every face, so that a rule is
// written once whoever writes the text.  Installed beside vorn_engine.h.
#ifndef VORN_TEXT_H
#define VORN_TEXT_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::inline v2 {

// ---- UTF-8 ------------------------------------------------------------------

// The well-formed UTF-8 sequence at text[i] (shortest form, no surrogates,
// nothing past U+10FFFF): its length and code point, or length 0 when the
// byte there begins none.
struct Utf8Char {
  std::size_t length;
  char32_t code_point;
};
Utf8Char utf8_at(std::string_view text, std::size_t i);

bool valid_utf8(std::string_view text);

// Whether the byte continues a UTF-8 sequence rather than begins one: a
// character boundary is at no such byte.
inline bool utf8_continuation(unsigned char byte) { return (byte & 0xc0) == 0x80; }

// The characters of UTF-8 text, counted by the bytes that begin one (one
// terminal column each, as the reports align them).
std::size_t utf8_characters(std::string_view text);

// The text with every byte that is not part of well-formed UTF-8 written
// as \xHH (\xFF), so that a message never carries raw bytes.
std::string escaped_utf8(std::string_view text);

// ---- messages ---------------------------------------------------------------

// `text` with control characters made spaces, so that a message is one
// line whatever a file or path holds.
std::string one_line(std::string text);

// A name as every message shows it: in double quotes, with JSON escapes
// for quotes, backslashes and control characters ("CPU", "a\"b").
std::string quoted_name(std::string_view name);

// Names so quoted in a list: "a", "a" and "b", "a", "b" and "c", or the
// first three and a count.
std::string quoted_names(const std::vector<std::string> &names);

// A value from outside (a file's text, an attribute) as a message echoes
// it: quoted as a name, and beyond `most` bytes cut at a character
// boundary and followed by "...".
inline constexpr std::size_t kQuotedBytes = 40;
std::string quoted_excerpt(std::string_view value, std::size_t most = kQuotedBytes);

// ---- numbers ----------------------------------------------------------------

// The shortest decimal text that reads back as the same double, in fixed
// or scientific notation, whichever is shorter (fixed on a tie): "0.1",
// "1e+20".
std::string exact_number(double value);
// The same digits in scientific notation: "1.5e-07", "2e+01".
std::string scientific_number(double value);
// Whether the whole of `text` is a number as std::from_chars reads one in
// its general form ("2", "-0.5", ".5", "1e-3", "inf"; not "+2", " 2",
// "0x1p3"), and its value; the WebAssembly build, whose library has no
// floating-point from_chars, reads the same.
bool read_number(std::string_view text, double &value);

// Significant digits as printf's %g writes them: trailing zeros dropped,
// exponent form below 1e-4 and from 10^digits on.
std::string significant_digits(double value, int digits);
// Digits of a figure shown for reading.
inline constexpr int kReadableDigits = 6;

// A fixed number of decimals, as printf's %f writes them.
std::string fixed_decimals(double value, int decimals);
// The same number of decimals in exponent form, as %e writes them.
std::string exponent_decimals(double value, int decimals);

// A report's figure to a fixed number of decimals; NaN and infinities
// spelt out.  Beyond 1e15 fixed notation would print hundreds of
// meaningless digits, so such a figure is in exponent form with the same
// number of decimals.
std::string with_decimals(double value, int decimals);

// A number in a message: the fewest significant digits, up to `most`, that
// read back as `value`, in %g's notation at six digits or more (so 10 is
// "10", not "1e+01").  At kReadableDigits it is exactly %g; at 17 every
// value given reads back as given.
inline constexpr int kExactDigits = 17;
std::string message_number(double value, int most = kExactDigits);

// A number as JSON text: the shortest digits that read back (exact_number's),
// in the notation of JSON writers: fixed from 1e-4 to below 1e15, a whole
// number with ".0", else d.ddde+XX; "null" for NaN and infinities, which
// JSON lacks.
std::string json_number(double value);

// A count held in a double (population vectors, bytes) in whole units; from
// 10^15 on, where a double no longer holds every unit, to three digits.
std::string message_count(double value);

}  // namespace vorn::v2

#endif  // VORN_TEXT_H
