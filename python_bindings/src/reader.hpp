#pragma once

#include <nanobind/nanobind.h>

#include <memory>
#include <thread>

#include "stream/schematic_input_stream.hpp"

namespace qubra::python {

// The object open() returns: owns one stream and guards its use with the context-manager
// and bulk-iteration protocol. Bound to the thread that made it; a call that re-enters a
// running method (from a file object's read) is refused.
class QubraReader {
public:
    static constexpr std::size_t BULK_SIZE = 1024;

    explicit QubraReader(std::unique_ptr<SchematicInputStream> stream);
    ~QubraReader();
    QubraReader(const QubraReader&) = delete;
    QubraReader& operator=(const QubraReader&) = delete;

    void enter();
    void exit();
    void close();
    void iter_bulks();
    nanobind::list next();
    nanobind::list read_full();
    nanobind::object boundary();
    const char* str();

private:
    enum class Borrow : std::uint8_t { None, Shared, Exclusive };
    class BorrowGuard;

    std::unique_ptr<SchematicInputStream> stream_;
    bool entered_ = false;
    bool iterated_ = false;
    std::thread::id owner_ = std::this_thread::get_id();
    Borrow borrow_ = Borrow::None;
};

// open(input): resolves the format and the byte source and returns a new reader.
nanobind::object open_input(nanobind::handle input);

void bind_reader(nanobind::module_& module);

}  // namespace qubra::python
