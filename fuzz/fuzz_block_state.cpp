// from_string on the first half of the input, then update of its result by the second half.
#include <string_view>

#include "common/block_state.hpp"
#include "drive.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto state = qubra::BlockState::from_string(text.substr(0, size / 2));
    const auto base = state ? *state : qubra::BlockState::air_arc();
    const auto updated = qubra::BlockState::update(*base, text.substr(size / 2));
    if (updated)
        qubra::fuzz::require((*updated)->name().size() <= 64 || (*updated)->name() == base->name());
    return 0;
}
