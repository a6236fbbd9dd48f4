// The trusted certificate store https exchanges verify peers with: the system's CAs plus the
// extra CA file, built once per content of that file and shared by every TLS handshake.
#pragma once

#include <string>
#include <string_view>

namespace velmora::detail {

// Makes the TLS context `sslContext` (an OpenSSL SSL_CTX) verify peers with the shared store for
// `extraCaFile` (empty = none); false when that store cannot be had.
bool VerifyWithSharedStore(void* sslContext, const std::string& extraCaFile);

// Names the trust in force for `extraCaFile`: its path and the digest of what it holds now, so
// that whatever was verified under one trust is told apart from what was under another.
std::string TrustKey(const std::string& extraCaFile);

// Whether the store https exchanges verify peers with, for the extra CA file `extraCaFile` (empty
// = none), accepts the PEM certificate `pem`, validity dates aside. Lets the store's make-up be
// checked without a server signed by a system CA.
bool StoreAccepts(const std::string& extraCaFile, std::string_view pem);

}  // namespace velmora::detail
