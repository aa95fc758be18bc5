#pragma once

#include <isa-l/igzip_lib.h>

#include <array>
#include <memory>
#include <string_view>

#include "io/inflater.hpp"

namespace qubra {

// ISA-L's igzip inflate. It reads whole bytes ahead into a bit buffer, so it can take in the
// first bytes after the stream; those are handed back by read_past_end.
class IsalInflater final : public Inflater {
  public:
    // "ISA-L" and the version of the headers it was built with.
    static std::string_view library();
    static std::unique_ptr<Inflater> create();
    IsalInflater();

    std::expected<Step, std::string> inflate(std::span<const std::uint8_t> input,
                                             std::span<std::uint8_t> output) override;
    std::uint32_t crc() const override { return state_.crc; }
    std::span<const std::uint8_t> read_past_end() const override {
        return std::span(past_end_).first(past_end_size_);
    }

  private:
    void keep_bytes_past_end();

    // About 85 KB: a 64 KB window and the decoding tables.
    inflate_state state_{};
    std::array<std::uint8_t, 8> past_end_{};
    std::size_t past_end_size_ = 0;
};

}  // namespace qubra
