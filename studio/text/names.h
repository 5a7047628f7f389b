// names.h - the names of classes and stations in the small grammars of
// targets and grid axes (R(users)<=2, service:CPU:users=0.1..0.5).  A name
// stands bare where nothing in it could end it early; otherwise it is
// written in double quotes with JSON escapes, as every message quotes
// names: R("web (v2)")<=2, servers:"Disk:1"=1..4.  A double quote at the
// start of a name's place (the start of the text, or after '(', ':', ','
// or '=') always opens a quoted name.
#ifndef VORN_NAMES_H
#define VORN_NAMES_H

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::inline v2::studio {

// A quoted name that does not read; what() says why ("no closing quote").
class NameError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// The name as a grammar whose names end at one of `stops` writes it: bare,
// or quoted when it is empty, begins with a double quote, has blanks at
// either end (which the grammars drop from a bare name) or holds a stop.
std::string grammar_name(std::string_view name, std::string_view stops);

// The quoted name that begins at text[at], a double quote: its text, and
// where the text goes on past the closing quote.  The escapes are JSON's
// (\" \\ \/ \b \f \n \r \t \uXXXX, a surrogate pair for a character past
// U+FFFF); any other byte stands for itself.  Throws NameError.
struct QuotedName {
  std::string name;
  std::size_t end = 0;
};
QuotedName read_quoted_name(std::string_view text, std::size_t at);

// The text cut at each `separator` that stands outside the quoted names,
// the parts as given, quotes and all.
std::vector<std::string> split_names(std::string_view text, char separator);

// Where the last `ch` outside the quoted names of `text` is; npos where
// there is none.
std::size_t last_outside_names(std::string_view text, char ch);

// A part of split_names: a quoted name read whole (NameError for text
// after its closing quote), or a bare one as it stands.
std::string name_of_part(std::string_view part);

}  // namespace vorn::v2::studio

#endif  // VORN_NAMES_H
