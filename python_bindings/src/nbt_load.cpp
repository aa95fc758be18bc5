#include "nbt_load.hpp"

#include <bit>
#include <string>

#include "errors.hpp"
#include "gc_pause.hpp"
#include "input_source.hpp"
#include "io/bytes_source.hpp"
#include "nbt/nbt_source.hpp"
#include "nbt/nbt_value_parser.hpp"
#include "nbt_builder.hpp"

namespace nb = nanobind;

namespace qubra::python {

namespace {

// What follows the document must be nothing: for gzip input, reading on checks the member's
// CRC-32 and length; for any input, bytes after the document would be lost on writing back.
template <std::endian Order>
void check_end(BasicNbtInput<Order>& input) {
    const auto byte = input.reader().next_byte();
    if (!byte) raise(PyExc_ValueError, input.passed_on(byte.error()).error());
    if (*byte) {
        raise(PyExc_ValueError, "NBT: data after the end of the document at byte " +
                                    std::to_string(input.offset() - 1));
    }
}

template <std::endian Order>
nb::object load_in_order(std::unique_ptr<ByteSource> source) {
    BasicNbtInput<Order> input(std::move(source));
    PyValueBuilder builder(nbt_types());
    auto document = NbtValueParser<Order, PyValueBuilder>(input, builder).document();
    if (!document) raise(PyExc_ValueError, document.error());
    if (document->root_kind != TagKind::Compound) {
        raise(PyExc_ValueError, "NBT: the root is a " +
                                    std::string(tag_kind_name(document->root_kind)) +
                                    ", not a Compound");
    }
    check_end(input);
    const nb::object name = builder.string(document->root_name);
    if (PyObject_SetAttr(document->root.ptr(), nbt_types().root_name_name, name.ptr()) != 0)
        throw nb::python_error();
    return std::move(document->root);
}

// The bytes of a bytes-like object for as long as it lives.
class BufferView {
  public:
    explicit BufferView(PyObject* object) {
        if (PyObject_GetBuffer(object, &view_, PyBUF_SIMPLE) != 0) throw nb::python_error();
    }
    ~BufferView() { PyBuffer_Release(&view_); }
    BufferView(const BufferView&) = delete;
    BufferView& operator=(const BufferView&) = delete;
    std::span<const std::uint8_t> bytes() const {
        return {static_cast<const std::uint8_t*>(view_.buf), static_cast<std::size_t>(view_.len)};
    }

  private:
    Py_buffer view_{};
};

nb::object load_from(std::unique_ptr<ByteSource> source, bool little_endian) {
    auto input = nbt_document_source(std::move(source));
    if (!input) raise(PyExc_ValueError, input.error());
    const GcPause pause;
    if (little_endian) return load_in_order<std::endian::little>(std::move(*input));
    return load_in_order<std::endian::big>(std::move(*input));
}

nb::object load(nb::handle source, bool little_endian) {
    if (!is_copied_buffer(source.ptr())) return load_from(reader_from(source.ptr()), little_endian);
    // Loading holds the interpreter lock throughout and runs no Python code that could
    // change the buffer, so its bytes are read in place rather than copied first.
    const BufferView view(source.ptr());
    return load_from(std::make_unique<BytesViewSource>(view.bytes()), little_endian);
}

}  // namespace

void bind_nbt_load(nb::module_& module) {
    module.def("_nbt_load", &load, nb::arg("source"), nb::arg("little_endian"));
}

}  // namespace qubra::python
