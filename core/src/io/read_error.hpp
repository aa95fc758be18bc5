#pragma once

#include <cstdint>
#include <string>

namespace qubra {

// Text of a read that needed more bytes than the input had.
inline constexpr const char* kUnexpectedEnd = "Unexpected end of input";

// Why a read of a fixed number of bytes failed: the input ended first, or the source itself
// failed. Decoders that word the end of input their own way ask the kind, never the text.
struct ReadError {
    enum class Kind : std::uint8_t { UnexpectedEnd, SourceFailure };

    Kind kind;
    std::string message;

    static ReadError unexpected_end() { return {Kind::UnexpectedEnd, kUnexpectedEnd}; }
    static ReadError source_failure(std::string text) {
        return {Kind::SourceFailure, std::move(text)};
    }
    bool is_unexpected_end() const { return kind == Kind::UnexpectedEnd; }

    // Most callers only pass the text on, as every stream error is a text.
    operator std::string() const& { return message; }
    operator std::string() && { return std::move(message); }
};

}  // namespace qubra
