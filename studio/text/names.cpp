// names.cpp - names bare or quoted: written, read back, and the grammars'
// separators found outside them.
#include "text/names.h"

#include <cctype>

#include "vorn_text.h"

namespace vorn::inline v2::studio {
namespace {

// Where a double quote opens a quoted name.
constexpr std::string_view kNamePlaces = "(:,=";

// Only space and tab count, so a name ending in a line break is not quoted on that account.
bool blank(char ch) { return ch == ' ' || ch == '\t'; }

// Gives 0 to 15, or -1 for any other character, which code_unit turns into a NameError.
int hex_digit(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

// The four hex digits of a \u escape at text[at].
unsigned code_unit(std::string_view text, std::size_t at) {
  // Guards the end of the text only. An escape cut short by the closing quote fails in the loop
  // instead, as a quote is no hex digit.
  if (at + 4 > text.size()) throw NameError("\\u takes four hex digits");
  unsigned unit = 0;
  for (std::size_t i = at; i < at + 4; i++) {
    const int digit = hex_digit(text[i]);
    if (digit < 0) throw NameError("\\u takes four hex digits");
    // Each digit shifts the earlier ones up by four bits: 00e9 goes 0, 0, 14, 233.
    unit = unit * 16 + static_cast<unsigned>(digit);
  }
  return unit;
}

// Writes one to four bytes, the lead byte marking the length and each later byte carrying six
// bits: 0xe9 becomes 0xc3 0xa9. Surrogate halves are not checked for here, so read_unicode must
// join or refuse them first.
void append_utf8(std::string &out, unsigned code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xc0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3f));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xe0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (code & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (code & 0x3f));
  }
}

// A \u escape at text[at] (past the backslash and the u), a surrogate
// pair taking two; returns where the text goes on.
std::size_t read_unicode(std::string_view text, std::size_t at, std::string &out) {
  unsigned code = code_unit(text, at);
  const auto half = [&] {
    return NameError("\\u" + std::string(text.substr(at, 4)) + " is half of a surrogate pair");
  };
  // A low half can only follow a high one, so one met first has no partner.
  if (code >= 0xdc00 && code <= 0xdfff) throw half();
  std::size_t end = at + 4;
  if (code >= 0xd800 && code <= 0xdbff) {
    // The code_unit call above proved that `end` is within the text, so substr cannot throw; at
    // the very end it gives an empty view and the pair is refused.
    if (text.substr(end, 2) != "\\u") throw half();
    const unsigned low = code_unit(text, end + 2);
    if (low < 0xdc00 || low > 0xdfff) throw half();
    code = 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00);
    end += 6;
  }
  append_utf8(out, code);
  return end;
}

char simple_escape(char ch) {
  switch (ch) {
    case '"': return '"';
    case '\\': return '\\';
    case '/': return '/';
    case 'b': return '\b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    default: return '\0';
  }
}

// Where the quoted name opening at text[at] ends, past its closing quote.
std::size_t quoted_end(std::string_view text, std::size_t at) {
  for (std::size_t i = at + 1; i < text.size(); i++) {
    if (text[i] == '\\') i++;
    else if (text[i] == '"') return i + 1;
  }
  throw NameError("no closing quote");
}

// A quote anywhere else is an ordinary character, as in Disk"1.
bool opens_name(std::string_view text, std::size_t i) {
  return text[i] == '"' && (i == 0 || kNamePlaces.find(text[i - 1]) != std::string_view::npos);
}

// Calls `visit(i)` with every index of `text` outside its quoted names.
template <typename Visit>
void outside_names(std::string_view text, Visit visit) {
  for (std::size_t i = 0; i < text.size(); i++) {
    if (opens_name(text, i)) {
      std::size_t end = i + 1;
      try {
        end = quoted_end(text, i);
      } catch (const NameError &) {
        return;  // an unclosed quote runs to the end; reading it says so
      }
      // The loop's own i++ then lands on the first character past the closing quote.
      i = end - 1;
      continue;
    }
    visit(i);
  }
}

}  // namespace

std::string grammar_name(std::string_view name, std::string_view stops) {
  // The test for empty comes first because front() and back() need a character.
  const bool plain = !name.empty() && name.front() != '"' && !blank(name.front()) &&
                     !blank(name.back()) && name.find_first_of(stops) == std::string_view::npos;
  return plain ? std::string(name) : quoted_name(name);
}

QuotedName read_quoted_name(std::string_view text, std::size_t at) {
  // Finding the end first settles that the name is closed, so the loop below can step over escapes
  // without passing the closing quote.
  const std::size_t end = quoted_end(text, at);
  QuotedName q{"", end};
  for (std::size_t i = at + 1; i + 1 < end; i++) {
    if (text[i] != '\\') {
      q.name += text[i];
      continue;
    }
    const char kind = text[++i];
    if (kind == 'u') {
      // One less than where the text goes on, since the loop adds it back.
      i = read_unicode(text, i + 1, q.name) - 1;
      continue;
    }
    const char ch = simple_escape(kind);
    if (ch == '\0') throw NameError("\\" + std::string(1, kind) + " is no escape of a name");
    q.name += ch;
  }
  return q;
}

// Always gives one part more than the separators found, so empty text gives one empty part. With a
// comma, a,"b,c",d gives a then "b,c" then d.
std::vector<std::string> split_names(std::string_view text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  outside_names(text, [&](std::size_t i) {
    if (text[i] != separator) return;
    parts.emplace_back(text.substr(start, i - start));
    start = i + 1;
  });
  parts.emplace_back(text.substr(start));
  return parts;
}

std::size_t last_outside_names(std::string_view text, char ch) {
  std::size_t last = std::string_view::npos;
  // Indexes come in rising order, so the last match stored is the rightmost.
  outside_names(text, [&](std::size_t i) {
    if (text[i] == ch) last = i;
  });
  return last;
}

std::string name_of_part(std::string_view part) {
  if (part.empty() || part.front() != '"') return std::string(part);
  const QuotedName q = read_quoted_name(part, 0);
  // Refuses text such as "a"b, where the name closes before the part does.
  if (q.end != part.size()) throw NameError("a quoted name ends at its closing quote");
  return q.name;
}

}  // namespace vorn::v2::studio
