#pragma once

#include "window/Gdi.h"

namespace plovermist {

// The attribute of the skin that the list's header reads. One instance lives for the whole
// process (Instance()); nothing changes it after it is made.
class CSkinListAttribute {
public:
    virtual ~CSkinListAttribute();

    static const CSkinListAttribute& Instance();

    gdi::ColorRef headerTextColor = 0x000000;  // colour of the header items' text: black
};

}  // namespace plovermist
