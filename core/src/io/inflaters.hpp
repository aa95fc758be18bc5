#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "io/inflater.hpp"

namespace qubra {

struct InflaterKind {
    // The library and its version, e.g. "zlib 1.2.13".
    std::string_view library;
    // Null when the library cannot set up its state.
    std::unique_ptr<Inflater> (*create)();
};

// Every inflater this build has: the one the gzip stage uses first, zlib last. Which ones a
// build has is decided when it is configured (QUBRA_INFLATE).
std::span<const InflaterKind> inflaters();

inline std::unique_ptr<Inflater> new_inflater() {
    return inflaters().front().create();
}

}  // namespace qubra
