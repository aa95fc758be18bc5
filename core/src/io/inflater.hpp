#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace qubra {

// Inflates one raw DEFLATE stream piece by piece and keeps the CRC-32 of all it produced.
// The gzip framing around the stream is the caller's.
class Inflater {
  public:
    struct Step {
        std::size_t consumed = 0;
        std::size_t produced = 0;
        // The stream's last block is complete and all its output handed out.
        bool finished = false;
    };

    virtual ~Inflater() = default;

    // Takes what it can from `input` and writes into `output`, which is not empty; stops at
    // the end of the stream, of the input or of the output. A failure is a short description
    // of what is wrong with the data; after one, the inflater is not called again.
    virtual std::expected<Step, std::string> inflate(std::span<const std::uint8_t> input,
                                                     std::span<std::uint8_t> output) = 0;
    virtual std::uint32_t crc() const = 0;
    // Once finished: the bytes after the stream that were consumed with it (at most 8, the
    // start of the gzip trailer), in order.
    virtual std::span<const std::uint8_t> read_past_end() const = 0;
};

}  // namespace qubra
