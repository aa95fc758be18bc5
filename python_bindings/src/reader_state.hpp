#pragma once

#include <nanobind/nanobind.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "block_objects.hpp"
#include "decoded/block_arrays.hpp"
#include "formats/schematic_contents.hpp"
#include "stream/schematic_input_stream.hpp"

namespace qubra::python {

// The object open() returns: owns one stream and guards its use with the context-manager
// and bulk-iteration protocol. Bound to the thread that made it; a call that re-enters a
// running method (from a file object's read) is refused.
class QubraReader {
  public:
    static constexpr std::size_t BULK_SIZE = 1024;

    // `python_free_input`: the input is a path or bytes, so decoding may let go of the GIL.
    QubraReader(std::unique_ptr<SchematicInputStream> stream, bool python_free_input);
    ~QubraReader();
    QubraReader(const QubraReader&) = delete;
    QubraReader& operator=(const QubraReader&) = delete;

    void enter();
    void exit();
    void close();
    void iter_bulks();
    nanobind::list next();
    nanobind::list read_full();
    // `layer` 1 takes the second layer of the formats that keep two (see
    // SchematicInputStream::take_second_layer_arrays), on its own and once.
    nanobind::tuple read_dense(nanobind::handle order, nanobind::handle dtype, nanobind::handle out,
                               nanobind::handle max_bytes, nanobind::handle layer);
    nanobind::tuple read_sparse(nanobind::handle dtype, nanobind::handle layer);
    nanobind::object boundary();
    // What the file holds beside its blocks; none of them consumes blocks.
    nanobind::object metadata();
    nanobind::object block_entities();
    nanobind::object entities();
    // (grid, palette) of the biomes over the box; blocks stay unread (see biomes.hpp).
    nanobind::tuple read_biomes(nanobind::handle order);
    // The key of the format being read, or None while detection has not decided.
    nanobind::object format();
    // Every block and everything beside them, for a writer; only from a reader that has handed
    // out no blocks, which counts as having handed them all out afterwards.
    SchematicContents gather();
    const char* str();

  private:
    enum class Borrow : std::uint8_t { None, Shared, Exclusive };
    class BorrowGuard;
    void check_can_read_whole(const char* after_iterating) const;
    // read_dense and read_sparse hand out every block of a layer, so only a reader that handed
    // out none of it.
    void check_can_read_arrays(std::size_t layer) const;
    // Runs a step of decoding, without the GIL where the input allows.
    template <typename Step>
    auto decoding(Step step);
    // The checks boundary() and the contents' calls share; `what` names the call.
    void check_can_inspect(const char* what) const;
    // Runs the stream's `read` for one kind of contents and converts its answer.
    template <typename Read, typename Convert>
    nanobind::object contents(const char* what, Read read, Convert convert);
    BlockArrays take_arrays(std::size_t layer);
    // Hands `arrays` out through `convert`; when that fails they are kept for the next call,
    // since nothing left the reader.
    template <typename Convert>
    nanobind::tuple hand_out(BlockArrays arrays, std::size_t layer, Convert convert);
    // A read failure of the stream, with the causes it knows as notes.
    [[noreturn]] void fail(const std::string& message) const;
    // Closes the stream, keeping the key of the format it read.
    void release_stream();

    std::unique_ptr<SchematicInputStream> stream_;
    bool entered_ = false;
    bool iterated_ = false;
    bool blocks_read_ = false;  // a whole read has handed out blocks (or found none)
    std::optional<BlockArrays> kept_arrays_;
    std::optional<BlockArrays> kept_second_layer_;
    bool second_layer_read_ = false;
    std::thread::id owner_ = std::this_thread::get_id();
    Borrow borrow_ = Borrow::None;
    bool python_free_input_ = false;
    std::optional<std::string> closed_format_;
    CodedBatch batch_;  // reused by every read
    BlockObjects blocks_;
};

// open(input, format=...): resolves the format and the byte source and returns a new reader.
nanobind::object open_input(nanobind::handle input, nanobind::handle format);

}  // namespace qubra::python
