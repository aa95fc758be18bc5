#pragma once

#include <expected>
#include <memory>
#include <string>

#include "io/byte_source.hpp"

namespace qubra {

// The bytes of an NBT document from an input that may be gzip-compressed: inflated when the
// input starts with gzip's magic bytes (1f 8b), as they are otherwise. No NBT document starts
// so, as 0x1f is no tag type. A failure reading the first bytes is the source's text.
std::expected<std::unique_ptr<ByteSource>, std::string> nbt_document_source(
    std::unique_ptr<ByteSource> input);

}  // namespace qubra
