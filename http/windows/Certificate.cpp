#include "http/Tls.h"

namespace net {

// http.sys takes its certificates from the system's store, bound to an address there: the node
// does not serve HTTPS on Windows.
std::optional<TlsCredentials> MakeCertificate(const std::vector<std::string>& /*names*/,
                                              const std::vector<std::uint32_t>& /*addresses*/,
                                              std::string& error) {
  error = "HTTPS is served by the node on Linux only";
  return std::nullopt;
}

std::string Fingerprint(const TlsCredentials& /*credentials*/, std::string& error) {
  error = "HTTPS is served by the node on Linux only";
  return {};
}

}  // namespace net
