// The build with ISA-L: it inflates, and zlib stays beside it for comparison.
#include <array>

#include "io/inflaters.hpp"
#include "io/isal_inflater.hpp"
#include "io/zlib_inflater.hpp"

namespace qubra {

std::span<const InflaterKind> inflaters() {
    static const std::array kinds{
        InflaterKind{IsalInflater::library(), &IsalInflater::create},
        InflaterKind{ZlibInflater::library(), &ZlibInflater::create},
    };
    return kinds;
}

}  // namespace qubra
