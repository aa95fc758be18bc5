#pragma once

#include <optional>
#include <string>
#include <vector>

#include "nbt/nbt_event_parser.hpp"
#include "nbt/nbt_value.hpp"

namespace qubra {

// Builds the tree of one value from its events, as the tree reader would hold it. Array
// contents come only from a parser asked to keep them (empty arrays otherwise).
class NbtEventTree {
  public:
    // Takes the next event of the value; true once the value its first event began is whole.
    bool add(const NbtEvent& event);
    bool building() const { return !open_.empty(); }
    // The finished value, leaving the builder empty.
    NbtValue take() { return std::move(done_); }

  private:
    struct Open {
        std::string name;
        NbtValue value;
    };
    bool close(std::string name, NbtValue value);

    std::vector<Open> open_;
    NbtValue done_;
};

}  // namespace qubra
