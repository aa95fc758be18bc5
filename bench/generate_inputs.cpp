// Writes the generated benchmark inputs, gzip-compressed, into a folder:
// sponge.schem (256^3), structure.nbt (256 x 256 x 256) and blocks.qbr (256^3).
#include <cstdio>
#include <fstream>

#include "generators.hpp"
#include "support/sources.hpp"

using namespace qubra;

int main(int argc, char** argv) {
    const std::string folder = argc > 1 ? argv[1] : ".";
    const auto write = [&](const char* name, const std::vector<std::uint8_t>& bytes) {
        const auto packed = testing::gzip(bytes);
        std::ofstream(folder + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(packed.data()),
                   static_cast<std::streamsize>(packed.size()));
        std::printf("%s: %.1f MB NBT/QBR, %.1f MB gzip\n", name, bytes.size() / 1e6,
                    packed.size() / 1e6);
    };
    write("sponge.schem", bench::sponge_file(256, 300));
    write("blocks.qbr", bench::qbr_file(256, 300));
    write("structure.nbt", bench::structure_file(256, 300));
    return 0;
}
