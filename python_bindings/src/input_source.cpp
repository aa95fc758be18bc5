/*
 * Turns whatever open() is given into a byte source. A str is a path unless it starts with an
 * http(s) scheme, bytes-like objects are copied up front, os.PathLike objects go through
 * __fspath__, and any other object with a read method is wrapped in PyStreamAdapter. The adapter
 * may be read and destroyed on threads without the interpreter lock. Each read takes the lock
 * itself, and a destructor that runs without it leaves its reference in a shared list that
 * release_deferred_references empties later. Python exceptions raised by read become error strings
 * through take_exception_text.
 */
#include "input_source.hpp"

#include <nanobind/nanobind.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string_view>
#include <vector>

#include "errors.hpp"
#include "io/bytes_source.hpp"
#include "io/file_source.hpp"

namespace qubra::python {

namespace {

// Guards deferred_references, which destructors running without the interpreter lock fill and
// release_deferred_references drains.
std::mutex deferred_mutex;
std::vector<PyObject*> deferred_references;

// "TypeName: text" of the pending exception, which is cleared.
std::string take_exception_text() {
    PyObject* type = nullptr;
    PyObject* value = nullptr;
    PyObject* traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    // Normalizing turns a lazily stored value into the exception instance, so that PyObject_Str
    // gives its message.
    PyErr_NormalizeException(&type, &value, &traceback);
    std::string text = "Exception";
    if (type != nullptr) text = reinterpret_cast<PyTypeObject*>(type)->tp_name;
    // Only the part after the last dot is kept: a type named "pkg.mod.Error" gives "Error: ".
    if (const char* dot = std::strrchr(text.c_str(), '.')) text = dot + 1;
    text += ": ";
    if (value != nullptr) {
        if (PyObject* message = PyObject_Str(value)) {
            // Whole, NUL characters included; surrogates that stand for undecodable bytes
            // (as in file names) turn back into those bytes.
            if (PyObject* raw = PyUnicode_AsEncodedString(message, "utf-8", "surrogateescape")) {
                const auto size = static_cast<std::size_t>(PyBytes_GET_SIZE(raw));
                text.append(PyBytes_AS_STRING(raw), size);
                Py_DECREF(raw);
            }
            Py_DECREF(message);
        }
        // Clears whatever error PyObject_Str or the encoding left, so the caller sees no pending
        // exception.
        PyErr_Clear();  // a message that cannot be produced leaves the type name alone
    }
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(traceback);
    return text;
}

class GilHold {
  public:
    GilHold() : state_(PyGILState_Ensure()) {}
    ~GilHold() { PyGILState_Release(state_); }
    GilHold(const GilHold&) = delete;
    GilHold& operator=(const GilHold&) = delete;

  private:
    PyGILState_STATE state_;
};

}  // namespace

PyStreamAdapter::PyStreamAdapter(PyObject* file_object) : file_object_(file_object) {
    Py_INCREF(file_object_);
}

PyStreamAdapter::~PyStreamAdapter() {
    // Decrementing without the lock would race the interpreter, so the reference is queued
    // instead.
    if (PyGILState_Check()) {
        Py_DECREF(file_object_);
        return;
    }
    const std::lock_guard lock(deferred_mutex);
    deferred_references.push_back(file_object_);
}

void release_deferred_references() {
    std::vector<PyObject*> pending;
    {
        const std::lock_guard lock(deferred_mutex);
        // The lock is held only for the swap, not while Py_DECREF may run finalizers.
        pending.swap(deferred_references);
    }
    for (PyObject* object : pending)
        Py_DECREF(object);
}

std::expected<std::size_t, std::string> PyStreamAdapter::read(std::span<std::uint8_t> destination) {
    // Held for the whole call, the final Py_DECREF included, since read may run on a thread
    // without the lock.
    const GilHold gil;
    PyObject* result =
        PyObject_CallMethod(file_object_, "read", "n", static_cast<Py_ssize_t>(destination.size()));
    if (result == nullptr) return std::unexpected(take_exception_text());
    if (!PyBytes_Check(result)) {
        Py_DECREF(result);
        return std::unexpected(std::string("Failed to extract bytes "));
    }
    const auto available = static_cast<std::size_t>(PyBytes_GET_SIZE(result));
    // Copies at most the destination's size; an empty bytes result gives a count of 0.
    const std::size_t count = std::min(available, destination.size());
    std::memcpy(destination.data(), PyBytes_AS_STRING(result), count);
    Py_DECREF(result);
    return count;
}

bool is_path_like(PyObject* input) {
    // Looks on the type, as os.fspath does, so an __fspath__ set only on an instance does not
    // count.
    return PyObject_HasAttrString(reinterpret_cast<PyObject*>(Py_TYPE(input)), "__fspath__") == 1;
}

namespace {

// Only a URL's scheme makes a str a URL; any other str (httpdocs/hut.schem) is a path.
bool is_url(std::string_view text) {
    const auto starts_with = [text](std::string_view scheme) {
        if (text.size() < scheme.size()) return false;
        for (std::size_t i = 0; i < scheme.size(); ++i) {
            const char c = text[i];
            const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
            if (lower != scheme[i]) return false;
        }
        return true;
    };
    return starts_with("http://") || starts_with("https://");
}

// `name` is the object an OSError names as the file.
std::unique_ptr<ByteSource> file_at(const std::string& path, PyObject* name) {
    auto file = FileSource::open(path);
    if (!file) {
        // errno is restored from the failed open so that the OSError gets the matching subclass,
        // such as FileNotFoundError for ENOENT.
        errno = file.error().error_number;
        PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, name);
        throw nanobind::python_error();
    }
    return std::move(*file);
}

// An os.PathLike: the path its __fspath__ gives, in the file system's encoding like os.fsencode.
std::unique_ptr<ByteSource> file_at_path_like(PyObject* input) {
    const nanobind::object path = nanobind::steal(PyOS_FSPath(input));
    if (!path.is_valid()) throw nanobind::python_error();
    const nanobind::object encoded =
        nanobind::steal(PyBytes_Check(path.ptr()) ? nanobind::handle(path).inc_ref().ptr()
                                                  : PyUnicode_EncodeFSDefault(path.ptr()));
    if (!encoded.is_valid()) throw nanobind::python_error();
    return file_at(std::string(PyBytes_AS_STRING(encoded.ptr()),
                               static_cast<std::size_t>(PyBytes_GET_SIZE(encoded.ptr()))),
                   path.ptr());
}

// A private copy of what a bytes, bytearray or (contiguous) memoryview holds.
std::unique_ptr<ByteSource> copy_of_buffer(PyObject* input) {
    Py_buffer view{};
    // PyBUF_SIMPLE refuses non-contiguous views, which then raise here.
    if (PyObject_GetBuffer(input, &view, PyBUF_SIMPLE) != 0) throw nanobind::python_error();
    const auto* data = static_cast<const std::uint8_t*>(view.buf);
    // The copy lets the caller change or free the buffer once open returns.
    std::vector<std::uint8_t> bytes(data, data + view.len);
    PyBuffer_Release(&view);
    return std::make_unique<BytesSource>(std::move(bytes));
}

// A text-mode file hands out str, which no schematic is; refused before any reading.
bool is_text_file(PyObject* input) {
    const nanobind::object io = nanobind::module_::import_("io");
    const int text = PyObject_IsInstance(input, io.attr("TextIOBase").ptr());
    if (text < 0) throw nanobind::python_error();
    return text == 1;
}

}  // namespace

bool is_copied_buffer(PyObject* input) {
    return PyBytes_Check(input) || PyByteArray_Check(input) || PyMemoryView_Check(input);
}

std::unique_ptr<ByteSource> reader_from(PyObject* input) {
    if (PyUnicode_Check(input)) {
        Py_ssize_t size = 0;
        const char* utf8 = PyUnicode_AsUTF8AndSize(input, &size);
        if (utf8 == nullptr) throw nanobind::python_error();
        const std::string path(utf8, static_cast<std::size_t>(size));
        // raise never returns, so a URL never reaches file_at.
        if (is_url(path)) raise(PyExc_NotImplementedError, "HTTP not linked");
        return file_at(path, input);
    }
    if (is_copied_buffer(input)) return copy_of_buffer(input);
    if (is_path_like(input)) return file_at_path_like(input);
    // Checked before the read lookup, because a text file also has a read method.
    if (is_text_file(input)) {
        raise(PyExc_TypeError,
              "Input is a text-mode file; open the file in binary mode ('rb') or pass its path");
    }
    PyObject* read = PyObject_GetAttrString(input, "read");
    if (read == nullptr) {
        // Only a missing attribute becomes the TypeError below; any other lookup error propagates
        // unchanged.
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw nanobind::python_error();
        PyErr_Clear();
        raise(PyExc_TypeError, std::string("Input must be a path (str or os.PathLike), bytes, "
                                           "bytearray, memoryview or a binary file object, not ") +
                                   Py_TYPE(input)->tp_name);
    }
    Py_DECREF(read);
    // Only the attribute's existence is checked here; the adapter takes its own reference to the
    // object.
    return std::make_unique<PyStreamAdapter>(input);
}

}  // namespace qubra::python
