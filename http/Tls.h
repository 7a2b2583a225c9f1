#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace net {

// A certificate and its private key, each PEM text, for a server that speaks HTTPS.
struct TlsCredentials {
  std::string Certificate;
  std::string Key;
};

// A certificate of the server's own, signed by its own new key (ECDSA P-256), for `names` and
// `addresses` (host order), valid for ten years from yesterday. None, with why in `error`, where
// this system cannot make one.
std::optional<TlsCredentials> MakeCertificate(const std::vector<std::string>& names,
                                              const std::vector<std::uint32_t>& addresses,
                                              std::string& error);

// The certificate's SHA-256 fingerprint as browsers show it ("AB:CD:…"); empty with why in
// `error` when `credentials` are not a certificate and the key that goes with it.
std::string Fingerprint(const TlsCredentials& credentials, std::string& error);

}  // namespace net
