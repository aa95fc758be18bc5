#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "formats/format.hpp"
#include "io/byte_source.hpp"

namespace qubra {

struct MarkedFormat {
    std::size_t index;  // into the formats given
    std::string entry;  // the root entry that marked it
};

// The format whose mark is the first marked entry of the root compound of an NBT document,
// among the formats of `encoding`, read in its byte order. Reads only up to that entry; none
// when the input is no NBT compound, fails or ends first, or carries no mark.
std::optional<MarkedFormat> find_marked_format(std::unique_ptr<ByteSource> source,
                                               std::span<const Format> formats, Encoding encoding);

}  // namespace qubra
