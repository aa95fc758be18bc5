#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "io/byte_source.hpp"
#include "io/bytes_source.hpp"

namespace qubra::testing {

// Hands out its bytes in pieces of at most `piece` bytes, then fails with `failure` if
// one is given (instead of ending), and counts the calls it received.
class ScriptedSource final : public ByteSource {
  public:
    ScriptedSource(std::vector<std::uint8_t> bytes, std::size_t piece)
        : bytes_(std::move(bytes)), piece_(piece) {}
    ScriptedSource(std::vector<std::uint8_t> bytes, std::size_t piece, std::string failure)
        : bytes_(std::move(bytes)), piece_(piece), failure_(std::move(failure)) {}

    std::expected<std::size_t, std::string> read(std::span<std::uint8_t> destination) override;
    std::size_t calls() const { return calls_; }

  private:
    std::vector<std::uint8_t> bytes_;
    std::size_t piece_;
    std::optional<std::string> failure_;
    std::size_t offset_ = 0;
    std::size_t calls_ = 0;
};

inline std::unique_ptr<ByteSource> bytes_source(std::vector<std::uint8_t> bytes) {
    return std::make_unique<BytesSource>(std::move(bytes));
}

// A gzip member of `data` (zlib's own gzip writer); level 0 writes stored blocks only.
std::vector<std::uint8_t> gzip(const std::vector<std::uint8_t>& data, int level = 6);
// Everything a source delivers until its end, or its error.
std::expected<std::vector<std::uint8_t>, std::string> drain(ByteSource& source,
                                                            std::size_t piece = 4096);

}  // namespace qubra::testing
