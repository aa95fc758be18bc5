#pragma once

#include <isa-l/igzip_lib.h>

#include <vector>

#include "io/deflater.hpp"

namespace qubra {

// ISA-L's igzip deflate at its own levels 1 to 3: several times faster than zlib's levels
// that compress as well.
class IsalDeflater final : public Deflater {
  public:
    static std::expected<std::unique_ptr<Deflater>, std::string> create(int isal_level);

    std::expected<Step, std::string> deflate(std::span<const std::uint8_t> input,
                                             std::span<std::uint8_t> output, bool last) override;

  private:
    IsalDeflater() = default;

    isal_zstream stream_{};
    std::vector<std::uint8_t> level_buffer_;
};

}  // namespace qubra
