#pragma once

#include <zlib.h>

#include <memory>
#include <string_view>

#include "io/inflater.hpp"

namespace qubra {

// zlib's inflate, which stops exactly at the end of the stream.
class ZlibInflater final : public Inflater {
  public:
    // "zlib" and the version of the headers it was built with.
    static std::string_view library();
    // Null when zlib cannot set up its state.
    static std::unique_ptr<Inflater> create();
    ZlibInflater();
    ~ZlibInflater() override;
    ZlibInflater(const ZlibInflater&) = delete;
    ZlibInflater& operator=(const ZlibInflater&) = delete;

    std::expected<Step, std::string> inflate(std::span<const std::uint8_t> input,
                                             std::span<std::uint8_t> output) override;
    std::uint32_t crc() const override { return crc_; }
    std::span<const std::uint8_t> read_past_end() const override { return {}; }

  private:
    z_stream stream_{};
    bool ready_ = false;
    std::uint32_t crc_ = 0;
};

}  // namespace qubra
