// The gzip stage in front of the QBR reader, as the module builds it.
#include "drive.hpp"
#include "io/buffered_source.hpp"
#include "io/gzip_source.hpp"
#include "stream/qbr_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qubra;
    auto pipeline = std::make_unique<BufferedSource>(std::make_unique<GzipSource>(
        std::make_unique<BufferedSource>(fuzz::source_of(data, size))));
    QBRSchematicInputStream stream(std::move(pipeline));
    fuzz::drive(stream);
    return 0;
}
