#pragma once

namespace plovermist {

// The process's start and end: the single-instance guard, the search for a window of class
// "Plovermist" to bring forward, and the modal run of the updater window. Arguments are ignored.
class CPlovermistApp {
public:
    static constexpr const char* kInstanceName = "Plovermist";
    static constexpr const char* kSearchedWindowClass = "Plovermist";

    // The whole life of the process; answers its exit code.
    int InitInstance(int argc, char** argv);
};

}  // namespace plovermist
