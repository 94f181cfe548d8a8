#pragma once

#include <cstdint>

#include "engine/Guid.h"

namespace plovermist {

// Base of the service's interfaces. No reference counting: Release destroys the object at once.
// A version packs, most significant first: family byte, major, minor, and a byte never looked at.
class IUnknownEx {
public:
    virtual void Release() = 0;
    // The object itself when it answers the interface in that version, else null.
    virtual IUnknownEx* QueryInterface(const Guid& guid, std::uint32_t version) = 0;

protected:
    virtual ~IUnknownEx() = default;
};

}  // namespace plovermist
