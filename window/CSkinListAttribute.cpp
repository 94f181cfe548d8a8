/*
 * Provides the one shared skin attribute, built on first use and never changed.
 */
#include "window/CSkinListAttribute.h"

namespace plovermist {

CSkinListAttribute::~CSkinListAttribute() = default;

const CSkinListAttribute& CSkinListAttribute::Instance() {
    static const CSkinListAttribute instance;
    return instance;
}

}  // namespace plovermist
