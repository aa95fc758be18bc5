#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace qubra {

// One page of a paged store: cells addressed by local coordinates, holding palette ids.
class Page {
  public:
    virtual ~Page() = default;
    virtual std::optional<std::uint32_t> load(std::int32_t lx, std::int32_t ly,
                                              std::int32_t lz) const = 0;
    virtual std::expected<void, std::string> store(std::int32_t lx, std::int32_t ly,
                                                   std::int32_t lz, std::uint32_t id) = 0;
    virtual std::expected<void, std::string> erase(std::int32_t lx, std::int32_t ly,
                                                   std::int32_t lz) = 0;
    virtual std::uint32_t nnz() const = 0;
};

}  // namespace qubra
