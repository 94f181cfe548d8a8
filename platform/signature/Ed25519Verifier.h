#pragma once

#include <string>
#include <string_view>

#include "platform/signature/ISignatureVerifier.h"

namespace plovermist {

// Checks a file's appended SignatureTrailer against the trust directory. The keys are read anew
// for every verification, so a publisher added to or removed from the directory counts from the
// next file on; a verification is rare (one per downloaded file) and the directory small. Holds
// only its directory's name, so one verifier can serve several threads at once.
class Ed25519Verifier : public ISignatureVerifier {
public:
    // Uses TrustStore::DefaultDirectory(), read now.
    Ed25519Verifier();
    explicit Ed25519Verifier(std::string trustDirectory);

    // True only when the file ends in a well-formed trailer for exactly `signedName`, the
    // trailer's key is in the trust directory, and the signature over the payload and the name
    // checks. Never raises.
    bool Verify(int fd, std::string_view signedName) override;

    const std::string& TrustDirectory() const { return trustDirectory; }

private:
    const std::string trustDirectory;  // where the "*.pub" files are looked for
};

}  // namespace plovermist
