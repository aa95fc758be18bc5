// The build without ISA-L: zlib deflates at every level.
#include "io/deflater.hpp"
#include "io/zlib_deflater.hpp"

namespace qubra {

std::expected<std::unique_ptr<Deflater>, std::string> new_deflater(int level) {
    return ZlibDeflater::create(level);
}

}  // namespace qubra
