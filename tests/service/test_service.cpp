// test_service.cpp - the JSON interface as a long-running service uses it:
// many threads asking every kind of question at once through vorn_json.h,
// with shared sweeps on the one pool, questions stopped by their flag
// from another thread and others ended by their deadline.  Every answer
// that comes is the one a serial run gives, byte for byte; every question
// stopped says so by its kind.  Run under ThreadSanitizer by the tsan
// preset.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <vorn/vorn_json.h>

namespace {

std::string example(const std::string &name) {
  std::ifstream in(std::string(VORN_SOURCE_DIR) + "/examples/" + name);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The model file's text as a JSON string.
std::string quoted(const std::string &text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

struct Question {
  const char *name;
  std::string request;
};

std::vector<Question> questions() {
  const std::string central = quoted(example("central-server.json"));
  const std::string open = quoted(example("open.json"));
  const std::string priority = quoted(example("priority.json"));
  return {
      {"solve", "{\"model\": " + central + "}"},
      {"solve", "{\"model\": " + priority + ", \"method\": \"SCA\"}"},
      {"sweep", "{\"model\": " + central +
                    ", \"parameter\": \"population\", \"class\": \"users\", \"from\": 1, \"to\": 60}"},
      {"grid", "{\"model\": " + central + ", \"x\": \"users=1..20\", \"y\": \"servers:CPU=1..3\"}"},
      {"size", "{\"model\": " + central +
                   ", \"targets\": [\"R(users)<=1.5\"], \"servers\": [\"CPU=1..6\", \"Disk1=1..6\"]}"},
      {"headroom", "{\"model\": " + open + ", \"targets\": [\"U(CPU)<=0.6\"]}"},
      {"compare", "{\"model\": " + central + ", \"methods\": [\"EXACT\", \"APPROX\"]}"},
  };
}

std::string answer(const Question &q, const int *stop = nullptr) {
  char *text = vorn_json_ask(q.name, q.request.c_str(), stop);
  std::string out = text ? text : "(no answer)";
  vorn_json_free(text);
  return out;
}

// A comparison's answer holds each method's time: compare the rest.
std::string without_times(std::string text) {
  for (std::size_t at = text.find("\"seconds\":"); at != std::string::npos;
       at = text.find("\"seconds\":", at + 1)) {
    const std::size_t end = text.find_first_of(",}", at);
    text.erase(at, end - at);
  }
  return text;
}

TEST(Service, ManyThreadsGetTheSerialAnswersWhileOthersAreStopped) {
  const std::vector<Question> qs = questions();
  std::vector<std::string> serial;
  for (const Question &q : qs) {
    serial.push_back(without_times(answer(q)));
    ASSERT_EQ(serial.back().rfind("{\"answer\":", 0), 0u) << q.name << ": " << serial.back();
  }
  const Question endless{"sweep",
                         "{\"model\": " + quoted(example("central-server.json")) +
                             ", \"parameter\": \"population\", \"class\": \"users\", "
                             "\"from\": 1000000, \"to\": 1100000}"};
  std::atomic<int> wrong{0}, stopped{0}, ended{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 12; t++)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 3; round++) {
        const std::size_t i = static_cast<std::size_t>(t + round) % qs.size();
        if (without_times(answer(qs[i])) != serial[i]) wrong++;
      }
      if (t % 3 == 0) {  // stopped by its flag, raised from another thread
        int stop = 0;
        std::thread raiser([&stop] {
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
          __atomic_store_n(&stop, 1, __ATOMIC_RELAXED);
        });
        const std::string got = answer(endless, &stop);
        raiser.join();
        if (got.find("\"kind\":\"interrupted\"") != std::string::npos) stopped++;
      } else if (t % 3 == 1) {  // ended by its deadline
        Question late = endless;
        late.request.insert(late.request.size() - 1, ", \"deadline_ms\": 20");
        if (answer(late).find("\"kind\":\"deadline\"") != std::string::npos) ended++;
      }
    });
  for (std::thread &t : threads) t.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(stopped, 4);
  EXPECT_EQ(ended, 4);
}

TEST(Service, AFlagRaisedBeforeTheQuestionStopsItAtOnce) {
  const int raised = 1;
  for (const Question &q : questions()) {
    const std::string got = answer(q, &raised);
    // A solve too short to ask its check answers; every question made of
    // many solves asks before the first.
    if (std::string(q.name) == "solve") continue;
    EXPECT_NE(got.find("\"kind\":\"interrupted\""), std::string::npos) << q.name << ": " << got;
  }
}

}  // namespace
