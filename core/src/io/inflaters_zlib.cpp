// The build without ISA-L: zlib inflates.
#include <array>

#include "io/inflaters.hpp"
#include "io/zlib_inflater.hpp"

namespace qubra {

std::span<const InflaterKind> inflaters() {
    static const std::array kinds{
        InflaterKind{ZlibInflater::library(), &ZlibInflater::create},
    };
    return kinds;
}

}  // namespace qubra
