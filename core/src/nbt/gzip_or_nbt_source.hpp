#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "io/byte_source.hpp"

namespace qubra {

// Text of an input that starts neither as gzip does nor as an NBT document of the orders asked.
inline constexpr const char* kNeitherGzipNorNbt = "not gzip and not NBT";

// The bytes of an input that is gzip-compressed or one plain NBT document. Input that starts
// with gzip's magic bytes (1f 8b) is inflated by a GzipSource, made at construction as before
// (its header is read then). Other input is read whole at the first read and handed out as it
// is when it is exactly one NBT document, as the tree reader reads it, in an accepted byte
// order. Any other input fails: as a GzipSource fails on the same bytes, or, when asked,
// with kNeitherGzipNorNbt. A failure of the input itself is its own text either way.
class GzipOrNbtSource final : public ByteSource {
  public:
    enum class Orders : std::uint8_t { BigEndian, LittleEndian, Either };
    enum class Otherwise : std::uint8_t { FailAsGzip, SayNeither };

    GzipOrNbtSource(std::unique_ptr<ByteSource> input, Orders orders, Otherwise otherwise);
    ~GzipOrNbtSource() override;
    GzipOrNbtSource(const GzipOrNbtSource&) = delete;
    GzipOrNbtSource& operator=(const GzipOrNbtSource&) = delete;

    std::expected<std::size_t, std::string> read(std::span<std::uint8_t> destination) override;

  private:
    struct Recording;
    class RecordCursor;
    // Reads the input whole and settles what the reads hand out.
    void settle_plain_input();
    bool is_one_document();

    Orders orders_;
    Otherwise otherwise_;
    std::unique_ptr<ByteSource> inner_;     // the gzip stream, or gzip's reading of plain input
    std::shared_ptr<Recording> recording_;  // plain input, until settled
    std::vector<std::uint8_t> document_;    // plain input found to be a document
    std::size_t offset_ = 0;
    std::optional<std::string> failure_;
};

}  // namespace qubra
