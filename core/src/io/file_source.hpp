#pragma once

#include <memory>
#include <string>

#include "io/byte_source.hpp"

namespace qubra {

// Why a file could not be opened; the errno lets callers pick a matching exception.
struct OpenError {
    int error_number;
    std::string message;
};

// A file opened read-only (never created), closed with the source.
class FileSource final : public ByteSource {
  public:
    static std::expected<std::unique_ptr<FileSource>, OpenError> open(const std::string& path);
    ~FileSource() override;
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    std::expected<std::size_t, std::string> read(std::span<std::uint8_t> destination) override;

  private:
    explicit FileSource(int descriptor) : descriptor_(descriptor) {}
    int descriptor_;
};

}  // namespace qubra
