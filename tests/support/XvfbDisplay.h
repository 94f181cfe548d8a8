#pragma once

#include <sys/types.h>

#include <string>

namespace plovermist::test {

// A private X server (Xvfb, no TCP) on a display number it picks itself, for tests that need
// real windows. The constructor returns once the server accepts connections; the destructor
// stops and reaps it.
class XvfbDisplay {
public:
    // Raises std::runtime_error when Xvfb does not come up.
    XvfbDisplay();
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    // ":N", as DISPLAY would hold it.
    const std::string& Name() const { return name; }

private:
    void Stop();

    pid_t child = -1;
    std::string name;
};

}  // namespace plovermist::test
