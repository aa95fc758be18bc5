// The build with ISA-L: igzip deflates at gzip's usual levels, zlib at the others.
#include <array>

#include "io/deflater.hpp"
#include "io/isal_deflater.hpp"
#include "io/zlib_deflater.hpp"

namespace qubra {

namespace {

// igzip's level for each of gzip's, 0 where zlib serves. Levels 1 to 3 ask for speed: igzip
// deflates schematics ten to twenty times faster than zlib at level 6, to about the size of
// zlib's level 1 or smaller. From level 4 on zlib deflates, for a file a quarter to a third
// smaller than igzip's; level 0 only stores.
constexpr std::array<int, 10> kIsalLevel = {0, 1, 2, 3, 0, 0, 0, 0, 0, 0};

}  // namespace

std::expected<std::unique_ptr<Deflater>, std::string> new_deflater(int level) {
    const int isal_level = kIsalLevel[static_cast<std::size_t>(level)];
    if (isal_level == 0) return ZlibDeflater::create(level);
    return IsalDeflater::create(isal_level);
}

}  // namespace qubra
