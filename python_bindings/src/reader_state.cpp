/*
 * Implements the reader's protocol. The reader must be entered as a context, and its blocks are
 * then handed out through bulk iteration, read_full, the array reads or gather. The flags
 * entered_, iterated_, blocks_read_ and second_layer_read_, together with the kept arrays, record
 * what has happened and refuse calls that would conflict. Every public method first builds a
 * BorrowGuard, which checks the owning thread and refuses re-entry, and then checks those flags.
 * Stream work goes through decoding(), which drops the GIL when the input needs no Python objects.
 * open_input turns open()'s arguments into a format name and a byte source and wraps the stream it
 * opens.
 */
#include "reader_state.hpp"

#include <nanobind/stl/string.h>
#include <nanobind/stl/unique_ptr.h>

#include "arrays.hpp"
#include "biomes.hpp"
#include "contents_out.hpp"
#include "errors.hpp"
#include "formats/format_table.hpp"
#include "input_source.hpp"
#include "value_objects.hpp"

namespace nb = nanobind;

namespace qubra::python {

namespace {

// Raises RuntimeError for calls made out of protocol order; it is marked noreturn, so callers go
// on as if the check passed.
[[noreturn]] void misuse(const std::string& message) {
    raise(PyExc_RuntimeError, message);
}

constexpr const char* kArraysAfterIterating = "Cannot read arrays after iterating";
constexpr const char* kArraysAfterReading = "Cannot read arrays: the blocks were already read";
constexpr const char* kBlocksTakenAsArrays =
    "Cannot read blocks: they were taken for arrays, call read_dense or read_sparse again";
constexpr const char* kConvertAfterReading = "Cannot convert: the blocks were already read";

}  // namespace

// Marks the reader borrowed for the length of a method call; the thread check comes first.
class QubraReader::BorrowGuard {
  public:
    BorrowGuard(QubraReader& reader, Borrow kind, bool internal_error_on_conflict)
        : reader_(reader) {
        // The thread is checked before borrow_ is read, since borrow_ means something only on the
        // owning thread.
        if (std::this_thread::get_id() != reader.owner_) {
            raise(internal_error_type(),
                  "QubraReader is not sendable, but was sent to another thread");
        }
        release_deferred_references();
        // A call while an exclusive borrow is held is refused. For example, a file object's read
        // that calls format() during next() gets "Already mutably borrowed". An exclusive request
        // gets the internal error type when the caller asks for it (enter and iter_bulks), and
        // RuntimeError otherwise.
        if (reader.borrow_ == Borrow::Exclusive) {
            if (kind == Borrow::Shared) misuse("Already mutably borrowed");
            raise(internal_error_on_conflict ? internal_error_type() : PyExc_RuntimeError,
                  "Already borrowed");
        }
        // Shared borrows may nest inside one another, but an exclusive request during a shared
        // borrow is refused.
        if (reader.borrow_ == Borrow::Shared && kind == Borrow::Exclusive) {
            raise(internal_error_on_conflict ? internal_error_type() : PyExc_RuntimeError,
                  "Already borrowed");
        }
        // The previous state is restored by the destructor, so a nested shared borrow unwinds to
        // Shared and an exception leaves the reader unborrowed. If the constructor throws, no
        // destructor runs and borrow_ stays as it was.
        previous_ = reader.borrow_;
        reader.borrow_ = kind;
    }
    ~BorrowGuard() { reader_.borrow_ = previous_; }
    BorrowGuard(const BorrowGuard&) = delete;
    BorrowGuard& operator=(const BorrowGuard&) = delete;

  private:
    QubraReader& reader_;
    Borrow previous_ = Borrow::None;
};

QubraReader::QubraReader(std::unique_ptr<SchematicInputStream> stream, bool python_free_input)
    : stream_(std::move(stream)), python_free_input_(python_free_input) {}

template <typename Step>
auto QubraReader::decoding(Step step) {
    // When the input is a file object, decoding may call its read, which needs the GIL, so the
    // step runs with the GIL held.
    if (!python_free_input_) return step();
    // The reader is bound to this thread and borrowed for the call, so nothing else touches
    // the stream meanwhile; a file object's read needs the GIL and never takes this path.
    const nb::gil_scoped_release released;
    return step();
}

QubraReader::~QubraReader() {
    // A closed reader holds nothing of its thread. (PyPy reclaims objects on whichever thread
    // its collector runs, so a reader made and closed in a worker ends elsewhere.)
    if (std::this_thread::get_id() == owner_ || !stream_) return;
    // The stream may hold Python objects of the owning thread; it is not released here.
    static_cast<void>(stream_.release());
    // Any Python error already pending is set aside, the warning is reported as unraisable, and
    // the pending error is then put back unchanged.
    PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_SetString(PyExc_RuntimeError,
                    "QubraReader is being dropped on another thread; its stream is not released");
    PyErr_WriteUnraisable(nullptr);
    PyErr_Restore(type, value, traceback);
}

// entered_ is never cleared, so a reader can be entered only once; leaving the context closes it.
void QubraReader::enter() {
    const BorrowGuard guard(*this, Borrow::Exclusive, true);
    if (entered_) misuse("Cannot enter context multiple times");
    if (!stream_) misuse("Reader is already closed");
    if (iterated_) misuse("Cannot enter context again after iterating");
    entered_ = true;
}

// The stream must still be open, so `with r: r.close()` raises "Reader is already closed" from
// __exit__.
void QubraReader::exit() {
    const BorrowGuard guard(*this, Borrow::Exclusive, false);
    if (!entered_) misuse("Cannot exit context without entering");
    if (!stream_) misuse("Reader is already closed");
    release_stream();
}

// close needs no context and may be called again, because release_stream does nothing once the
// stream is gone.
void QubraReader::close() {
    const BorrowGuard guard(*this, Borrow::Exclusive, false);
    release_stream();
}

void QubraReader::release_stream() {
    if (!stream_) return;
    // The format key is copied before the stream is destroyed, so format() can still answer after
    // closing.
    if (const auto key = stream_->format_key()) closed_format_ = std::string(*key);
    stream_.reset();
}

// Reads stream_ for the causes, so it may only be called while the stream is open; every caller
// has checked that first.
void QubraReader::fail(const std::string& message) const {
    raise_with_notes(PyExc_RuntimeError, message, stream_->failure_causes());
}

// Entering the context is not required here; iteration outside a with block fails on the first
// __next__ instead.
void QubraReader::iter_bulks() {
    const BorrowGuard guard(*this, Borrow::Exclusive, true);
    if (!stream_) misuse("Reader is closed");
    if (iterated_) misuse("Iterator already called");
    iterated_ = true;
}

nb::list QubraReader::next() {
    const BorrowGuard guard(*this, Borrow::Exclusive, false);
    if (!entered_) misuse("Cannot iterate without entering context");
    if (!stream_) misuse("Reader is closed");
    if (!iterated_) misuse("Iterator not initialized, call iter_bulks() first");
    // Arrays kept back from a failed conversion still hold the blocks, so reading from the stream
    // now would skip them.
    if (kept_arrays_) misuse(kBlocksTakenAsArrays);
    batch_.clear();
    const ReadOutcome outcome = decoding([&] { return stream_->read_coded(batch_, BULK_SIZE); });
    if (outcome.is_error()) fail(outcome.message());
    // The error is checked before the end, so a failing last batch raises rather than ending the
    // loop quietly.
    if (outcome.is_end()) throw nb::stop_iteration("End of stream");
    return blocks_.list_of(batch_);
}

void QubraReader::check_can_read_whole(const char* after_iterating) const {
    if (!entered_) misuse("Cannot read without entering context");
    if (!stream_) misuse("Reader is closed");
    if (iterated_) misuse(after_iterating);
}

void QubraReader::check_can_read_arrays(std::size_t layer) const {
    // Layer 0 is the ordinary blocks and gets the whole-read checks. Layer 1 is read separately,
    // so iterating or reading layer 0 does not block it.
    if (layer == 0) {
        check_can_read_whole(kArraysAfterIterating);
        if (blocks_read_) misuse(kArraysAfterReading);
        return;
    }
    if (!entered_) misuse("Cannot read without entering context");
    if (!stream_) misuse("Reader is closed");
    if (second_layer_read_) misuse(kArraysAfterReading);
}

nb::list QubraReader::read_full() {
    const BorrowGuard guard(*this, Borrow::Exclusive, false);
    check_can_read_whole("Cannot read full after iterating");
    if (kept_arrays_) misuse(kBlocksTakenAsArrays);
    // The same loop as read_to_end_into_vec, converting each batch as it comes instead of
    // holding every block twice; on an error the partial list is dropped.
    nb::list result;
    while (true) {
        batch_.clear();
        const ReadOutcome outcome =
            decoding([&] { return stream_->read_coded(batch_, kWholeReadBatch); });
        if (outcome.is_error()) fail(outcome.message());
        // Set only after a batch has come back without error, so an error on the first batch
        // leaves whole reads allowed, while one on a later batch does not.
        blocks_read_ = true;
        if (outcome.is_end()) return result;
        blocks_.append(result, batch_);
    }
}

BlockArrays QubraReader::take_arrays(std::size_t layer) {
    std::optional<BlockArrays>& kept = layer == 0 ? kept_arrays_ : kept_second_layer_;
    if (kept) {
        // Moving out leaves the optional engaged with an empty value, so reset() is what marks the
        // arrays as given away.
        BlockArrays arrays = std::move(*kept);
        kept.reset();
        return arrays;
    }
    if (layer == 0) {
        auto arrays = decoding([&] { return stream_->take_arrays(); });
        if (!arrays) fail(arrays.error());
        return std::move(*arrays);
    }
    auto arrays = decoding([&] { return stream_->take_second_layer_arrays(); });
    if (!arrays) fail(arrays.error());
    // The outer result carries read errors; an empty inner value means the format keeps one layer.
    // That gives, for example, "layer 1: SPONGE files hold one layer of blocks", or "this format"
    // when no key is known.
    if (!*arrays) {
        const std::string key(stream_->format_key().value_or("this format"));
        raise(PyExc_ValueError, "layer 1: " + key + " files hold one layer of blocks");
    }
    return std::move(**arrays);
}

template <typename Convert>
nb::tuple QubraReader::hand_out(BlockArrays arrays, std::size_t layer, Convert convert) {
    try {
        // The layer is marked read only after convert succeeds; when convert throws, the arrays
        // are kept so the next call can try again.
        nb::tuple result = convert(arrays);
        (layer == 0 ? blocks_read_ : second_layer_read_) = true;
        return result;
    } catch (...) {
        // A dtype too small for the palette is found only now, with the blocks in hand.
        (layer == 0 ? kept_arrays_ : kept_second_layer_) = std::move(arrays);
        throw;
    }
}

nb::tuple QubraReader::read_dense(nb::handle order, nb::handle dtype, nb::handle out,
                                  nb::handle max_bytes, nb::handle layer_number) {
    const BorrowGuard guard(*this, Borrow::Exclusive, false);
    const std::size_t layer = layer_argument(layer_number);
    check_can_read_arrays(layer);
    // The arguments are checked before anything is decoded, so a bad order or dtype costs no
    // reading.
    const DenseRequest request = dense_request(order, dtype, out, max_bytes);
    // The box, from the header alone, refuses a grid that cannot be before the blocks are read.
    const auto boundary = decoding([&] { return stream_->boundary(); });
    if (!boundary) fail(boundary.error());
    // An empty box means the input cannot tell its size, and then the size check is skipped here.
    if (*boundary) check_dense_request(request, **boundary);
    return hand_out(take_arrays(layer), layer, [&](const BlockArrays& arrays) {
        return dense_arrays(request, arrays,
                            [&](const std::function<void()>& fill) { decoding(fill); });
    });
}

nb::tuple QubraReader::read_sparse(nb::handle dtype, nb::handle layer_number) {
    const BorrowGuard guard(*this, Borrow::Exclusive, false);
    const std::size_t layer = layer_argument(layer_number);
    check_can_read_arrays(layer);
    const nb::object index_type = sparse_dtype(dtype);
    return hand_out(take_arrays(layer), layer, [&](const BlockArrays& arrays) {
        // The fill step that convert passes in runs through decoding, so copying into the arrays
        // may also go without the GIL.
        return sparse_arrays(index_type, arrays,
                             [&](const std::function<void()>& fill) { decoding(fill); });
    });
}

void QubraReader::check_can_inspect(const char* what) const {
    if (!entered_) misuse(std::string("Cannot get ") + what + " without entering context");
    if (!stream_) misuse("Reader is closed");
}

nb::object QubraReader::boundary() {
    const BorrowGuard guard(*this, Borrow::Exclusive, false);
    check_can_inspect("boundary");
    // Unlike read_dense, this call does not go through decoding, so the GIL stays held while the
    // header is read.
    const auto boundary = stream_->boundary();
    if (!boundary) fail(boundary.error());
    // An empty box is an error here, while read_dense only skips its size check.
    if (!*boundary) fail("Failed to read boundary");
    return nb::cast(PyBoundary{**boundary});
}

template <typename Read, typename Convert>
nb::object QubraReader::contents(const char* what, Read read, Convert convert) {
    const BorrowGuard guard(*this, Borrow::Exclusive, false);
    check_can_inspect(what);
    // Every content call runs its read through decoding and reports a failure with the stream's
    // causes as notes.
    auto answer = decoding([&] { return read(*stream_); });
    if (!answer) fail(answer.error());
    return convert(*answer);
}

nb::object QubraReader::metadata() {
    return contents(
        "metadata", [](SchematicInputStream& stream) { return stream.metadata(); },
        [&](const SchematicMetadata& metadata) {
            // Asked after the call: detection has decided by then.
            return metadata_object(metadata, stream_->format_key());
        });
}

nb::object QubraReader::block_entities() {
    return contents(
        "block entities",
        [](SchematicInputStream& stream) { return stream.shared_block_entities(); },
        [](const SharedList<BlockEntity>& entries) { return block_entity_objects(*entries); });
}

nb::object QubraReader::entities() {
    return contents(
        "entities", [](SchematicInputStream& stream) { return stream.shared_entities(); },
        [](const SharedList<Entity>& entries) { return entity_objects(*entries); });
}

nb::tuple QubraReader::read_biomes(nb::handle order) {
    // No check of iterated_ or blocks_read_: biomes may be read before or after the blocks, at any
    // time in the with block.
    const BorrowGuard guard(*this, Borrow::Exclusive, false);
    if (!entered_) misuse("Cannot read biomes without entering context");
    if (!stream_) misuse("Reader is closed");
    const AxisOrder axes = order_argument(order);
    const auto box = decoding([&] { return stream_->boundary(); });
    if (!box) fail(box.error());
    const auto biomes = decoding([&] { return stream_->biomes(); });
    if (!biomes) fail(biomes.error());
    // The box may be empty here; biome_arrays receives it as an optional.
    return biome_arrays(axes, *biomes, *box,
                        [&](const std::function<void()>& fill) { decoding(fill); });
}

SchematicContents QubraReader::gather() {
    const BorrowGuard guard(*this, Borrow::Exclusive, false);
    if (!entered_) misuse("Cannot convert without entering context");
    if (!stream_) misuse("Reader is closed");
    if (iterated_) misuse("Cannot convert after iterating");
    if (kept_arrays_) misuse(kBlocksTakenAsArrays);
    if (blocks_read_) misuse(kConvertAfterReading);
    // Only a reader that has handed out no blocks may gather; afterwards blocks_read_ refuses
    // every other way of reading whole.
    auto contents = decoding([&] { return gather_contents(*stream_); });
    if (!contents) fail(contents.error());
    blocks_read_ = true;
    return std::move(*contents);
}

nb::object QubraReader::format() {
    // A shared borrow, and no check that the stream is open, so format() works on a closed reader
    // and inside other shared calls such as str().
    const BorrowGuard guard(*this, Borrow::Shared, false);
    const std::optional<std::string_view> key =
        stream_ ? stream_->format_key() : std::optional<std::string_view>(closed_format_);
    if (!key) return nb::none();
    return nb::str(key->data(), key->size());
}

const char* QubraReader::str() {
    const BorrowGuard guard(*this, Borrow::Shared, false);
    return "qubra.read() block";
}

namespace {

// The "type" attribute as text: a str, or an object whose `name` is a str; else "auto".
std::string requested_type(nb::handle input) {
    const auto text_of = [](PyObject* value) -> std::string {
        Py_ssize_t size = 0;
        // Text that cannot be encoded as UTF-8 clears the error and falls back to "auto" instead
        // of raising.
        const char* utf8 = PyUnicode_AsUTF8AndSize(value, &size);
        if (utf8 == nullptr) {
            PyErr_Clear();
            return "auto";
        }
        return std::string(utf8, static_cast<std::size_t>(size));
    };
    // Any failure to read the attribute is swallowed; an input without `type`, such as a plain
    // path string, gives "auto".
    nb::object type = nb::steal(PyObject_GetAttrString(input.ptr(), "type"));
    if (!type.is_valid()) {
        PyErr_Clear();
        return "auto";
    }
    if (PyUnicode_Check(type.ptr())) return text_of(type.ptr());
    // For an enum member such as one whose name is "SPONGE", the name's text is used.
    const int has_name = PyObject_HasAttrString(type.ptr(), "name");
    if (has_name != 1) {
        PyErr_Clear();
        return "auto";
    }
    nb::object name = nb::steal(PyObject_GetAttrString(type.ptr(), "name"));
    if (!name.is_valid()) {
        PyErr_Clear();
        return "auto";
    }
    if (!PyUnicode_Check(name.ptr())) return "auto";
    return text_of(name.ptr());
}

// open()'s `format` when given, else the input's `type` attribute.
std::string format_argument(nb::handle input, nb::handle format) {
    if (format.is_none()) return requested_type(input);
    // A format that is not a str raises TypeError with its type, for example format=3 gives
    // "format must be a str or None, not int".
    if (!PyUnicode_Check(format.ptr())) {
        raise(PyExc_TypeError,
              std::string("format must be a str or None, not ") + Py_TYPE(format.ptr())->tp_name);
    }
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(format.ptr(), &size);
    if (utf8 == nullptr) throw nb::python_error();
    return std::string(utf8, static_cast<std::size_t>(size));
}

}  // namespace

nb::object open_input(nb::handle input, nb::handle format) {
    release_deferred_references();
    // The format name is resolved before reader_from is called, so a bad format argument raises
    // before the input is opened as a source.
    const std::string type = format_argument(input, format);
    std::unique_ptr<ByteSource> source = reader_from(input.ptr());
    // A path string, a copied buffer or a path-like object leaves no Python object to call while
    // decoding, which lets decoding() release the GIL.
    const bool python_free =
        PyUnicode_Check(input.ptr()) || is_copied_buffer(input.ptr()) || is_path_like(input.ptr());
    auto stream = open_schematic(std::move(source), type);
    // A stream that cannot be opened raises ValueError with the stream's message.
    if (!stream) raise(PyExc_ValueError, stream.error());
    // nb::cast of the unique_ptr hands ownership of the new reader to the Python object.
    return nb::cast(std::make_unique<QubraReader>(std::move(*stream), python_free));
}

}  // namespace qubra::python
