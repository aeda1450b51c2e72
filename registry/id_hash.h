// A small open-addressing hash of ids (linear probing, no tombstones): the
// owner keeps the keys, the table only ids, so a cell costs the size of an
// id. Lookups and changes take the key's hash and a test or a way to hash
// a stored id again.
#pragma once
#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <string_view>
#include <vector>

template <class Id>
class id_hash {
 public:
  // The stored id for which match(id) holds, searched from hash h.
  template <class Match>
  std::optional<Id> find(uint64_t h, Match match) const {
    if (cells_.empty()) return std::nullopt;
    const size_t mask = cells_.size() - 1;
    for (size_t i = h & mask, seen = 0; seen < cells_.size(); i = (i + 1) & mask, seen++) {
      const Id c = cells_[i];
      if (c == 0) return std::nullopt;
      if (match(static_cast<Id>(c - 1))) return static_cast<Id>(c - 1);
    }
    return std::nullopt;
  }

  // Stores an id that is not stored yet; hash_of(id) gives the hash of any
  // stored id (for growing). False when memory is short.
  template <class HashOf>
  bool insert(Id id, uint64_t h, HashOf hash_of) {
    if ((used_ + 1) * 4 > cells_.size() * 3 && !grow(hash_of)) return false;
    place(id, h);
    used_++;
    return true;
  }

  // Removes a stored id; the ids behind it move up so that no search stops
  // early.
  template <class HashOf>
  void erase(Id id, uint64_t h, HashOf hash_of) {
    if (cells_.empty()) return;
    const size_t mask = cells_.size() - 1;
    size_t i = h & mask;
    while (cells_[i] != 0 && cells_[i] != static_cast<Id>(id + 1)) i = (i + 1) & mask;
    if (cells_[i] == 0) return;
    for (size_t j = (i + 1) & mask; cells_[j] != 0; j = (j + 1) & mask) {
      const size_t home = hash_of(static_cast<Id>(cells_[j] - 1)) & mask;
      // The id at j may fill the gap at i unless its home lies between them.
      const bool stays = i <= j ? (i < home && home <= j) : (i < home || home <= j);
      if (stays) continue;
      cells_[i] = cells_[j];
      i = j;
    }
    cells_[i] = 0;
    used_--;
  }

  void clear() {
    cells_.clear();
    cells_.shrink_to_fit();
    used_ = 0;
  }
  size_t size() const { return used_; }

 private:
  void place(Id id, uint64_t h) {
    const size_t mask = cells_.size() - 1;
    size_t i = h & mask;
    while (cells_[i] != 0) i = (i + 1) & mask;
    cells_[i] = static_cast<Id>(id + 1);
  }

  template <class HashOf>
  bool grow(HashOf hash_of) {
    std::vector<Id> old;
    try {
      old.assign(cells_.size() ? cells_.size() * 2 : 8, Id{0});
    } catch (const std::bad_alloc&) {
      return false;
    }
    old.swap(cells_);
    for (Id c : old)
      if (c != 0) place(static_cast<Id>(c - 1), hash_of(static_cast<Id>(c - 1)));
    return true;
  }

  std::vector<Id> cells_;  // id + 1; 0 = empty
  size_t used_ = 0;
};

// FNV-1a of a text, mixed with a number (the channel) and spread over the
// low bits that the tables use.
inline uint64_t text_hash(std::string_view text, uint64_t with = 0) {
  uint64_t h = 0xcbf29ce484222325ull ^ (with * 0x9E3779B97F4A7C15ull);
  for (unsigned char c : text) h = (h ^ c) * 0x100000001b3ull;
  return h ^ (h >> 29);
}
