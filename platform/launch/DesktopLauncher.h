#pragma once

#include <string>

#include "platform/launch/ILauncher.h"

namespace plovermist {

// Opens a finished file the way a desktop would. A program (an ELF file, or a script starting
// with "#!") is made executable by its owner and started with the one argument, through the
// descriptor itself (fexecve), so exactly the verified bytes run even if the path has been
// replaced since; a script's interpreter therefore sees "/dev/fd/N" as its own name ($0). Any
// other file is handed, by path, to xdg-open when one is found in PATH; otherwise, and for a
// descriptor that is not an open regular file, nothing happens. Whatever is started runs in a new
// session with its standard streams on /dev/null and is neither waited for nor left a zombie: an
// intermediate child starts it and is reaped at once, so the started process belongs to init. Holds
// no state; several threads may call Open at once.
//
// The descriptor must be open read-only: the kernel refuses to run a file while any descriptor
// has it open for writing (ETXTBSY).
class DesktopLauncher : public ILauncher {
public:
    void Open(int fd, const std::string& path, const std::string& argument) override;
};

}  // namespace plovermist
