#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "nbt/nbt_event_parser.hpp"
#include "nbt/nbt_value.hpp"
#include "stream/file_contents.hpp"

namespace qubra {

// Gathers a structure file's root entries from the events the reader walks, beside its block
// lists. Fed every event the reader's loop sees, with the parser's depth after it; the lists
// the reader takes itself are reported by `values_taken` (a "size" list, still open) and
// `list_taken` (read to its end).
class StructureRootEntries {
  public:
    void observe(const NbtEvent& event, std::size_t depth);
    // The three Ints the reader took out of the "size" list just opened.
    void values_taken(const std::array<std::int32_t, 3>& values);
    // The reader read a list itself, leaving the parser at `depth`.
    void list_taken(std::size_t depth);

    // Reads the gathered entries; a malformed one fails with "Mojang: ...".
    std::expected<SchematicMetadata, std::string> metadata() const;

  private:
    struct Open {
        std::string name;
        NbtValue value;
    };

    void add(std::string name, NbtValue value);
    void close();

    NbtCompound root_;
    std::vector<Open> open_;  // the root entry being gathered and what is open in it
    bool skipping_ = false;   // an entry given up: wait for the parser to be back at the root
    std::optional<std::int64_t> palettes_;
};

}  // namespace qubra
