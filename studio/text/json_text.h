// json_text.h - the JSON pieces of every report, inside the studio: a
// figure that is not finite as null, and a document written as its text.
// Not installed: the studio's public headers hold JSON only as text.
#ifndef VORN_JSON_TEXT_H
#define VORN_JSON_TEXT_H

#include <nlohmann/json.hpp>
#include <ostream>
#include <string>

namespace vorn::inline v2::studio {

// A JSON figure: the number, or null when it is not finite.
nlohmann::ordered_json number_or_null(double value);

// A JSON document as text, indented by `indent` (-1: on one line), as
// nlohmann's dump() writes it but each number in its shortest digits
// (json_number), which dump() does not always find; invalid UTF-8
// replaced.
std::string json_text(const nlohmann::ordered_json &doc, int indent);

// A report's JSON document, indented by two, then a line break.
void write_json(std::ostream &out, const nlohmann::ordered_json &doc);

// The document as one line of text: json_text(doc, -1).
std::string json_line(const nlohmann::ordered_json &doc);

}  // namespace vorn::v2::studio

#endif  // VORN_JSON_TEXT_H
