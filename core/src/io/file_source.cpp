/*
 * Reads a file through a POSIX descriptor opened read-only and close-on-exec, retrying open and
 * read when a signal interrupts them. open reports failure with the errno and its message; read
 * returns 0 at end of file; the destructor closes the descriptor, and copying is deleted so it is
 * closed once.
 */
#include "io/file_source.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qubra {

std::expected<std::unique_ptr<FileSource>, OpenError> FileSource::open(const std::string& path) {
    int descriptor = -1;
    do {
        descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) return std::unexpected(OpenError{errno, std::strerror(errno)});
    return std::unique_ptr<FileSource>(new FileSource(descriptor));
}

FileSource::~FileSource() {
    ::close(descriptor_);
}

std::expected<std::size_t, std::string> FileSource::read(std::span<std::uint8_t> destination) {
    while (true) {
        const ssize_t count = ::read(descriptor_, destination.data(), destination.size());
        if (count >= 0) return static_cast<std::size_t>(count);
        // An interrupted read is retried; any other failure is returned as its message.
        if (errno != EINTR) return std::unexpected(std::string(std::strerror(errno)));
    }
}

}  // namespace qubra
