/* json_api.c - libvorn's JSON interface from C: a model solved, then a
 * sweep of its population that another thread may stop, and a question
 * asked wrongly.  Build it against the installed package:
 *   cc json_api.c $(pkg-config --cflags --libs vorn-json) -o json_api
 * (with --static for static libraries), or with find_package(vorn
 * COMPONENTS json) and vorn::json. */
#include <stdio.h>
#include <string.h>

#include <vorn/vorn_json.h>

static const char *const kModel =
    "{\"model\": {\"model\": \"one queue\","
    " \"nodes\": [{\"name\": \"CPU\", \"sched\": \"FCFS\"}],"
    " \"streams\": [{\"name\": \"users\", \"class\": \"TERM\", \"population\": 2, \"think\": 1.0}],"
    " \"demands\": [{\"node\": \"CPU\", \"stream\": \"users\", \"demand\": 1.0}]}";

/* The number after `key` in the answer, as text: enough for an example. */
static void print_figure(const char *answer, const char *key) {
  const char *at = strstr(answer, key);
  if (!at) {
    printf("%s missing\n", key);
    return;
  }
  at += strlen(key);
  printf("%.*s\n", (int)strcspn(at, ",}"), at);
}

/* How many times `key` comes in the answer. */
static int occurrences(const char *answer, const char *key) {
  int count = 0;
  for (const char *at = strstr(answer, key); at; at = strstr(at + 1, key)) count++;
  return count;
}

int main(void) {
  char request[1024];
  int stop = 0; /* another thread may set it to 1 to stop the sweep */
  char *answer;

  snprintf(request, sizeof request, "%s, \"method\": \"EXACT\"}", kModel);
  answer = vorn_json_solve(request, NULL);
  if (!answer || strncmp(answer, "{\"answer\":", 10) != 0) return 1;
  printf("throughput ");
  print_figure(answer, "\"throughput\":");
  vorn_json_free(answer);

  snprintf(request, sizeof request,
           "%s, \"parameter\": \"population\", \"class\": \"users\", \"from\": 1, \"to\": 4,"
           " \"deadline_ms\": 60000}",
           kModel);
  answer = vorn_json_sweep(request, &stop);
  if (!answer || strncmp(answer, "{\"answer\":", 10) != 0) return 1;
  printf("points %d\n", occurrences(answer, "\"value\":"));
  vorn_json_free(answer);

  answer = vorn_json_size("{\"model\": 7}", NULL);
  if (!answer) return 1;
  printf("%s\n", answer);
  vorn_json_free(answer);

  printf("vorn %s\n", vorn_json_version());
  return 0;
}
