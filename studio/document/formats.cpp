// formats.cpp - the chooser of formats.
#include "document/formats.h"

#include "io/io.h"

namespace vorn::inline v2::studio {
namespace {

// Picks the reader or writer for a model document: .jmva or JSON. A file is judged by its path
// alone, on reading and on writing, while standard input has no extension and is judged by its
// text. conversion_losses takes spec.jmt_rules, which parse_jmva sets, as the mark of the format a
// document came from.
bool starts_as_xml(const std::string &text) {
  // A UTF-8 byte order mark is stepped over, or it would count as the first character and hide the
  // '<'.
  const std::size_t bom = text.rfind("\xef\xbb\xbf", 0) == 0 ? 3 : 0;
  const std::size_t first = text.find_first_not_of(" \t\r\n", bom);
  return first != std::string::npos && text[first] == '<';
}

std::vector<std::string> json_losses(const Document &document) {
  std::vector<std::string> losses;
  if (!document.solutions.empty())
    losses.push_back("model files hold no solutions: the " +
                     std::to_string(document.solutions.size()) +
                     " stored in the .jmva file are left out");
  if (!document.jmva.references.empty())
    losses.push_back("model files name no reference stations; they change no figure");
  return losses;
}

}  // namespace

bool is_jmva_path(const std::string &path) {
  // The comparison is case-sensitive: "a.JMVA" is taken for JSON.
  const std::string ext = ".jmva";
  return path.size() >= ext.size() &&
         path.compare(path.size() - ext.size(), ext.size(), ext) == 0;
}

Document read_document(const std::string &path) {
  const std::string text = read_model_text(path);
  const std::string name = input_name(path);
  const bool xml = path == kStandardInput ? starts_as_xml(text) : is_jmva_path(path);
  if (xml) return parse_jmva(text, name);
  // JSON fills the spec alone; the extras and solutions stay empty.
  Document out;
  out.spec = parse_model(text, name);
  return out;
}

ModelFile read_model_document(const std::string &path) { return read_document(path).spec; }

std::string document_text(const Document &document, const std::string &path) {
  return is_jmva_path(path) ? write_jmva(document.spec, document.jmva)
                            : model_file_json(document.spec);
}

std::vector<std::string> conversion_losses(const Document &document, const std::string &path) {
  const bool to_jmva = is_jmva_path(path);
  // Source and target are the same format, so there is nothing to report.
  if (to_jmva == document.spec.jmt_rules) return {};
  return to_jmva ? jmva_losses(document.spec) : json_losses(document);
}

}  // namespace vorn::v2::studio
