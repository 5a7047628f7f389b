// formats.h - the model document read from and written to its formats,
// behind one chooser: JSON model files (and their classic kind, for the
// C calls, in document/json_format.h) and JMT's .jmva files.  A file is
// read by its extension, or standard input by its first character.
#ifndef VORN_FORMATS_H
#define VORN_FORMATS_H

#include <string>
#include <vector>

#include "document/jmva_format.h"
#include "document/json_format.h"
#include "document/model_document.h"

namespace vorn::inline v2::studio {

// A model document as read from a file, with what its format held beyond
// it: a .jmva file's stored solutions and extras.
struct Document {
  ModelFile spec;
  JmvaExtras jmva;
  std::vector<JmvaSolution> solutions;
};

// The document of the file at `path` (JSON, or .jmva by the extension),
// or of standard input ("-"), chosen by the first character that is not
// white space ('<' for XML).  Throws ModelError.
Document read_document(const std::string &path);
ModelFile read_model_document(const std::string &path);

bool is_jmva_path(const std::string &path);

// The document as a file at `path` holds it: .jmva by the extension, else
// JSON.
std::string document_text(const Document &document, const std::string &path);

// What writing the document to the format of `path` leaves out or changes,
// one line each, none when nothing: to .jmva, what jmva_losses() says; to
// JSON, a .jmva file's stored solutions and reference stations.
std::vector<std::string> conversion_losses(const Document &document, const std::string &path);

}  // namespace vorn::v2::studio

#endif  // VORN_FORMATS_H
