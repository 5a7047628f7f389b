// VORN_Names.cpp - the name index of the current model: for each node name
// and stream name, the lowest index that carries it, so that the lookups
// start where their linear search would first succeed.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "VORN_Internal.h"

namespace {
// Open addressing over a power-of-two table kept at most half full; a
// name points into the workspace record that carries it, which lives as
// long as the model.
class NameIndex {
 public:
  // Records `index` for `name` unless a lower index already has it.
  void add(const char *name, int index) {
    if (2 * (used_.size() + 1) > slots_.size()) grow();
    size_t at = find(name);
    if (slots_[at].name != nullptr) return;
    slots_[at] = Slot{name, index};
    used_.push_back(at);
  }

  // The index recorded for `name`, or -1.
  int lookup(const char *name) const {
    if (used_.empty()) return -1;
    const Slot &slot = slots_[find(name)];
    return slot.name != nullptr ? slot.index : -1;
  }

  void clear() {
    for (size_t at : used_) slots_[at] = Slot{nullptr, 0};
    used_.clear();
  }

 private:
  struct Slot {
    const char *name;
    int index;
  };

  void grow() {
    std::vector<Slot> old(std::max<size_t>(64, 2 * slots_.size()),
                          Slot{nullptr, 0});
    old.swap(slots_);
    std::vector<size_t> entries;
    entries.swap(used_);
    for (size_t at : entries) add(old[at].name, old[at].index);
  }

  // The slot holding `name`, or the empty slot where it would go.
  size_t find(const char *name) const {
    uint64_t h = 0xcbf29ce484222325ULL;  // FNV-1a
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(name);
         *p != '\0'; p++)
      h = (h ^ *p) * 0x100000001b3ULL;
    size_t mask = slots_.size() - 1;
    for (size_t at = (h ^ (h >> 29)) & mask;; at = (at + 1) & mask)
      if (slots_[at].name == nullptr || std::strcmp(slots_[at].name, name) == 0)
        return at;
  }

  std::vector<Slot> slots_;
  std::vector<size_t> used_;
};

NameIndex node_names;
NameIndex stream_names;
}  // namespace

void vorn_internal::clear_name_index() {
  node_names.clear();
  stream_names.clear();
}

void vorn_internal::index_node(int k) { node_names.add(node[k].devname, k); }

void vorn_internal::index_stream(int c) {
  const JOB_TYPE &slot = job[c];
  const char *name = slot.should_be_class == TERM    ? slot.term->name
                     : slot.should_be_class == BATCH ? slot.batch->name
                                                     : slot.trans->name;
  stream_names.add(name, c);
  // The two records of a slot that its class does not use have empty
  // names, so the empty name is the first stream's.
  stream_names.add("", 0);
}

int vorn_internal::first_node_named(const char *name) {
  int k = node_names.lookup(name);
  return k >= 0 ? k : 0;
}

int vorn_internal::first_stream_named(const char *name) {
  int c = stream_names.lookup(name);
  return c >= 0 ? c : 0;
}
