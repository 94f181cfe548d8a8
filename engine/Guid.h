#pragma once

#include <cstdint>

namespace plovermist {

// A 16-byte interface identifier, compared whole.
struct Guid {
    std::uint32_t data1;
    std::uint16_t data2;
    std::uint16_t data3;
    std::uint8_t data4[8];

    friend bool operator==(const Guid&, const Guid&) = default;
};

static_assert(sizeof(Guid) == 16);

}  // namespace plovermist
