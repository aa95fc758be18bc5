#pragma once

#include <string_view>

namespace qubra {

// The library that inflates gzip input in this build and its version, e.g. "ISA-L 2.30.0" or
// "zlib 1.2.13", for bug reports.
std::string_view inflate_library();

}  // namespace qubra
