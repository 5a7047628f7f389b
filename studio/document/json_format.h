// json_format.h - the JSON model file: the reader that checks it into a
// model document and the writer.  Reading never calls a solver, so every
// mistake in a file is reported before any model is built.  The file keeps
// its own keys ("nodes", "streams", ...) and words ("ISRV", "TERM", ...);
// the document holds them in the engine's terms.  The classic kind (vorn
// 1's) is this format read with the limits of the library's C calls.
#ifndef VORN_JSON_FORMAT_H
#define VORN_JSON_FORMAT_H

#include <cmath>
#include <cstddef>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "document/model_document.h"
#include "vorn_engine.h"
#include "vorn_text.h"  // quoted_name, quoted_names, escaped_utf8: how its messages show text

namespace vorn::inline v2::studio {

// The limits of the library's C calls, for files of the classic kind (vorn
// 1's): the classic front end fills them in from the library's header.  A
// classic file takes only the keys the C calls have, and the methods
// EXACT, APPROX and CANON.
struct ClassicLimits {
  std::size_t name_bytes;       // longest name
  std::size_t unit_bytes;       // longest unit
  std::size_t stations;         // most stations ("nodes")
  std::size_t classes;          // most classes ("streams")
  std::size_t exact_classes;    // most classes EXACT takes
  double exact_population;      // largest population EXACT takes, rounded up
};

// The file's word for a station's scheduling ("ISRV", "FCFS", "PSHR",
// "LCFS", "PRS", "HOL") and for a class ("TERM", "BATCH", "TRANS").
const char *sched_word(const StationSpec &station);
const char *class_word(const ClassSpec &cls);

// Parses and checks the text of a model file; `filename` names it in
// messages.  Throws ModelError for every mistake.  With `classic`, only
// the keys, methods and limits of the library's C calls are taken.
ModelFile parse_model(const std::string &text, const std::string &filename,
                      const std::optional<ClassicLimits> &classic = std::nullopt);

// The same for a file a face edits a field at a time: a name that two
// rows hold is said at the row whose name is `edited` ("streams[0].name")
// when that is one of them, the row the face has just renamed.
ModelFile parse_edited_model(const std::string &text, const std::string &filename,
                             const std::string &edited,
                             const std::optional<ClassicLimits> &classic = std::nullopt);

// The file as the text of a model file that reads back as the same file.
std::string model_file_json(const ModelFile &file);

// The whole text of a model file ("-" for standard input, 64 MiB at most);
// a file that cannot be read is a ModelError.
std::string read_model_text(const std::string &path);

// Reads the file and parses it; an unreadable file is a ModelError too.
ModelFile read_model_file(const std::string &path,
                          const std::optional<ClassicLimits> &classic = std::nullopt);

}  // namespace vorn::v2::studio

#endif  // VORN_JSON_FORMAT_H
