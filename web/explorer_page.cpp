// explorer_page.cpp - the built page with a model put in its place.
#include "explorer_page.h"

#include <stdexcept>

namespace vorn {

namespace {

const std::string kModelMark = "__VORN_MODEL_JSON__";

// JSON has '<' only inside strings, where \u003c reads the same; so no
// "</script" or "<!--" can end or change the script element holding it.
std::string script_safe(const std::string &json) {
  std::string out;
  out.reserve(json.size());
  for (char ch : json) {
    if (ch == '<')
      out += "\\u003c";
    else
      out += ch;
  }
  return out;
}

// The model's JSON object with the page's own key after its last member.
std::string with_jmt_rules(std::string json) {
  const std::size_t end = json.find_last_of('}');
  if (end == std::string::npos) throw std::logic_error("the model is no JSON object");
  return json.insert(end, ",\"jmt_rules\": true");
}

}  // namespace

bool explorer_built() { return explorer_page_template() != nullptr; }

std::string explorer_page(const std::string &model_json, bool jmt_rules) {
  const char *page_template = explorer_page_template();
  if (!page_template)
    throw std::runtime_error(kNoExplorerPage);
  std::string page = page_template;
  const std::size_t at = page.find(kModelMark);
  if (at == std::string::npos) throw std::logic_error("the explorer page has no place for the model");
  return page.replace(at, kModelMark.size(),
                      script_safe(jmt_rules ? with_jmt_rules(model_json) : model_json));
}

}  // namespace vorn
