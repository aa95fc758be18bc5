#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace qubra::testing {

// Builds QBR byte sequences (uncompressed) for tests.
class QbrWriter {
  public:
    QbrWriter& var_int(std::int32_t value);
    QbrWriter& var_long(std::int64_t value);
    QbrWriter& byte(std::uint8_t value);
    QbrWriter& string(std::string_view text);
    QbrWriter& raw(std::initializer_list<std::uint8_t> bytes);
    // Magic, version 1, the two corners and the axis order byte.
    QbrWriter& header(std::int32_t min_x, std::int32_t min_y, std::int32_t min_z,
                      std::int32_t max_x, std::int32_t max_y, std::int32_t max_z,
                      std::uint8_t axis_order = 0);
    QbrWriter& define(std::string_view state);  // next id: 2, 4, 6, ...
    QbrWriter& define_diff(std::int32_t base_id, std::string_view diff);
    QbrWriter& single(std::int32_t id);
    QbrWriter& run(std::int32_t id, std::int32_t count);

    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

  private:
    std::vector<std::uint8_t> bytes_;
};

inline constexpr std::int64_t kQbrMagic = 0x514252484452;

}  // namespace qubra::testing
