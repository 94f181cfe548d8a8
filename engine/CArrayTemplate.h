#pragma once

#include <algorithm>
#include <cstdint>

#include "engine/InvalidArgException.h"

namespace plovermist {

// The engine's growable array of plain values (the service keeps mission pointers in it).
//
// Invariants: data is null exactly when capacity is 0; 0 <= count <= capacity; slots from count
// up to capacity hold zero after growth, while a slot vacated by RemoveAt keeps its old value.
// With growBy 0 the step is count / 8, at least 4 and at most 1024, added to the size asked for:
// capacities 5, 10, 15, ... 40, then 46, 52, ...
template <class TYPE, class ARG_TYPE>
class CArrayTemplate {
public:
    CArrayTemplate() = default;
    virtual ~CArrayTemplate() { delete[] data; }
    CArrayTemplate(const CArrayTemplate&) = delete;
    CArrayTemplate& operator=(const CArrayTemplate&) = delete;

    std::int32_t GetCount() const { return count; }
    std::int32_t GetCapacity() const { return capacity; }
    void SetGrowBy(std::int32_t step) { growBy = step; }

    void EnsureCapacity(std::int32_t n) {
        if (n <= capacity) {
            return;
        }
        std::int32_t step = growBy;
        if (step == 0) {
            step = std::clamp<std::int32_t>(count / 8, 4, 1024);
        }
        const std::int32_t newCapacity = n + step;
        TYPE* grown = new TYPE[newCapacity]();
        std::copy(data, data + count, grown);
        delete[] data;
        data = grown;
        capacity = newCapacity;
    }

    void SetSize(std::int32_t n) {
        if (n < 0) {
            throw InvalidArgException("CArrayTemplate::SetSize: negative size");
        }
        EnsureCapacity(n);
        if (n < count) {
            std::fill(data + n, data + count, TYPE{});
        }
        count = n;
    }

    std::int32_t Append(ARG_TYPE element) {
        const TYPE value = element;  // the argument may refer into the storage that grows
        const std::int32_t index = count;
        SetSize(count + 1);
        data[index] = value;
        return index;
    }

    void RemoveAt(std::int32_t i) {
        if (i < 0 || i + 1 > count) {
            throw InvalidArgException("CArrayTemplate::RemoveAt: index out of range");
        }
        std::copy(data + i + 1, data + count, data + i);
        --count;
    }

    TYPE GetAt(std::int32_t i) const {
        if (i < 0 || i >= count) {
            throw InvalidArgException("CArrayTemplate::GetAt: index out of range");
        }
        return data[i];
    }

    void RemoveAll() {
        std::fill(data, data + count, TYPE{});
        count = 0;
    }

    // Releases the storage; the array is empty afterwards.
    void FreeStorage() {
        delete[] data;
        data = nullptr;
        capacity = 0;
        count = 0;
    }

private:
    TYPE* data = nullptr;       // element storage; null while nothing is allocated
    std::int32_t capacity = 0;  // elements allocated
    std::int32_t growBy = 0;    // growth step; 0 means automatic
    std::int32_t count = 0;     // elements in use
};

}  // namespace plovermist
