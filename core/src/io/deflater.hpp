#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>

namespace qubra {

// Deflates one gzip member piece by piece: the header, the DEFLATE stream and the trailer.
class Deflater {
  public:
    struct Step {
        std::size_t consumed = 0;
        std::size_t produced = 0;
        // The trailer is written: the member is complete.
        bool finished = false;
    };

    virtual ~Deflater() = default;

    // Takes what it can from `input` and writes into `output`, which is not empty. With
    // `last`, `input` holds the rest of the data and the member is ended once it is taken.
    virtual std::expected<Step, std::string> deflate(std::span<const std::uint8_t> input,
                                                     std::span<std::uint8_t> output, bool last) = 0;
};

// The deflater for gzip's `level` (0 to 9, checked by the caller) in this build: ISA-L's
// igzip where it is linked for the levels it serves, zlib for the others.
std::expected<std::unique_ptr<Deflater>, std::string> new_deflater(int level);

}  // namespace qubra
