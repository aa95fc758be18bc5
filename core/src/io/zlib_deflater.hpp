/*
 * Declares a deflater that writes gzip through zlib and can only be made by create, which starts
 * zlib's stream.
 */
#pragma once

#include <zlib.h>

#include "io/deflater.hpp"

namespace qubra {

// zlib's deflate at gzip's levels 0 to 9; level 0 only stores.
class ZlibDeflater final : public Deflater {
  public:
    // Fails, with nothing left to free, when zlib rejects the level or cannot start the stream.
    static std::expected<std::unique_ptr<Deflater>, std::string> create(int level);
    ~ZlibDeflater() override;
    ZlibDeflater(const ZlibDeflater&) = delete;
    ZlibDeflater& operator=(const ZlibDeflater&) = delete;

    std::expected<Step, std::string> deflate(std::span<const std::uint8_t> input,
                                             std::span<std::uint8_t> output, bool last) override;

  private:
    ZlibDeflater() = default;

    z_stream stream_{};
    // Set only after a successful start, so the destructor ends only a stream that was started.
    bool started_ = false;
};

}  // namespace qubra
