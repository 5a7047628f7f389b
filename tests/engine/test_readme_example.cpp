// test_readme_example.cpp - keeps the README's engine example true: the
// code shown is examples/engine_example.cpp, and the output shown is what
// that program prints.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string read_file(const std::string &path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The body of the first fenced block opening with `fence` at or after `from`.
std::string block_after(const std::string &text, std::size_t &from, const std::string &fence) {
  std::size_t open = text.find(fence + "\n", from);
  if (open == std::string::npos) return {};
  open += fence.size() + 1;
  std::size_t close = text.find("```\n", open);
  from = close + 4;
  return text.substr(open, close - open);
}

std::string program_output(const char *program) {
  std::string out;
  FILE *pipe = popen(program, "r");
  if (!pipe) return out;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
  EXPECT_EQ(pclose(pipe), 0);
  return out;
}

TEST(ReadmeExample, ShowsTheExampleSourceAndWhatItPrints) {
  const std::string readme = read_file(VORN_SOURCE_DIR "/README.md");
  std::size_t at = readme.find("## The modelling engine (C++)");
  ASSERT_NE(at, std::string::npos);
  const std::string code = block_after(readme, at, "```cpp");
  const std::string shown = block_after(readme, at, "```");

  const std::string source = read_file(VORN_SOURCE_DIR "/examples/engine_example.cpp");
  ASSERT_NE(source.find("#include <cstdio>"), std::string::npos);
  EXPECT_EQ(code, source.substr(source.find("#include <cstdio>")));
  EXPECT_EQ(shown, program_output(ENGINE_EXAMPLE));
}

}  // namespace
