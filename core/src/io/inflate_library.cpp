/*
 * Names the library of the first inflater this build lists, the same entry new_inflater creates
 * its inflater from.
 */
#include "io/inflate_library.hpp"

#include "io/inflaters.hpp"

namespace qubra {

std::string_view inflate_library() {
    return inflaters().front().library;
}

}  // namespace qubra
