#pragma once

#include <Python.h>

#include <memory>

#include "io/byte_source.hpp"

namespace qubra::python {

// A Python file-like object as a byte source: one call of its read method per request,
// with exceptions and non-bytes results turned into byte-source errors.
class PyStreamAdapter final : public ByteSource {
  public:
    explicit PyStreamAdapter(PyObject* file_object);  // takes a new reference
    ~PyStreamAdapter() override;
    PyStreamAdapter(const PyStreamAdapter&) = delete;
    PyStreamAdapter& operator=(const PyStreamAdapter&) = delete;

    std::expected<std::size_t, std::string> read(std::span<std::uint8_t> destination) override;

  private:
    PyObject* file_object_;
};

// References dropped by threads that did not hold the interpreter lock; released here.
void release_deferred_references();

// Whether the input is an os.PathLike (its type has __fspath__).
bool is_path_like(PyObject* input);

// Whether the input's bytes are copied at open (bytes, bytearray, memoryview).
bool is_copied_buffer(PyObject* input);

// The byte source for an open() input: a file path (a str or an os.PathLike), a copy of a
// bytes object, bytearray or memoryview, or an adapter over a binary file object. Raises the
// Python exception for anything else.
std::unique_ptr<ByteSource> reader_from(PyObject* input);

}  // namespace qubra::python
