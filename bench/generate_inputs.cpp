// Writes the generated benchmark inputs, gzip-compressed, into a folder: sponge.schem,
// structure.nbt, blocks.qbr and regions.litematic, each SIDE^3 positions (default 256: 16.8 million).
// Usage: generate_inputs FOLDER [SIDE]
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "generators.hpp"
#include "support/sources.hpp"

using namespace qubra;

int main(int argc, char** argv) {
    const std::string folder = argc > 1 ? argv[1] : ".";
    const int side = argc > 2 ? std::atoi(argv[2]) : 256;
    const auto write = [&](const char* name, const std::vector<std::uint8_t>& bytes) {
        const auto packed = testing::gzip(bytes);
        std::ofstream(folder + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(packed.data()),
                   static_cast<std::streamsize>(packed.size()));
        std::printf("%s: %.1f MB NBT/QBR, %.1f MB gzip\n", name, bytes.size() / 1e6,
                    packed.size() / 1e6);
    };
    write("sponge.schem", bench::sponge_file(static_cast<std::int16_t>(side), 300));
    write("blocks.qbr", bench::qbr_file(side, 300));
    write("structure.nbt", bench::structure_file(side, 300));
    write("regions.litematic", bench::litematica_file(side, 300));
    return 0;
}
