/*
 * Makes a self-signed HTTPS certificate with its key, and works out the fingerprint of a given
 * pair, through the function table that Gnutls() loads. MakeCertificate creates a key and an empty
 * certificate, fills in the fields, signs, then exports both as PEM. Fingerprint has
 * ServerCredentials check the pair before it parses the certificate again to hash it. Both free
 * the GnuTLS objects they use, and on failure return an empty result with the reason in the
 * caller's string.
 */
#include <arpa/inet.h>

#include <array>
#include <ctime>
#include <memory>

#include "http/Tls.h"
#include "http/linux/Gnutls.h"

namespace net {
namespace {

// Each GnuTLS call's result, said once: the first that fails names what could not be done.
struct Steps {
  const GnutlsApi& Api;
  std::string& Error;
  bool Failed = false;
  void operator()(int result, const char* what) {
    // The call that gave `result` has already run, so a failure does not stop the calls after it;
    // it only keeps their errors from replacing the first. Code that needs what an earlier step
    // made tests Failed itself.
    if (Failed || result >= 0) return;
    Failed = true;
    Error = std::string(what) + ": " + ErrorWords(Api, result);
  }
};

// A PEM export into a string, through a buffer that takes any certificate or key made here.
template <typename Export, typename Object>
int ExportPem(Export exportFn, Object object, std::string& pem) {
  std::array<unsigned char, 16 * 1024> buffer;
  // Goes in as the buffer's capacity, 16384, and comes back as the bytes written. PEM that does
  // not fit gives a negative result and leaves `pem` as it was.
  std::size_t size = buffer.size();
  const int result = exportFn(object, GNUTLS_X509_FMT_PEM, buffer.data(), &size);
  if (result >= 0) pem.assign(reinterpret_cast<const char*>(buffer.data()), size);
  return result;
}

}  // namespace

std::optional<TlsCredentials> MakeCertificate(const std::vector<std::string>& names,
                                              const std::vector<std::uint32_t>& addresses,
                                              std::string& error) {
  const GnutlsApi* api = Gnutls(error);
  if (api == nullptr) return std::nullopt;
  Steps step{*api, error};
  gnutls_x509_privkey_t key = nullptr;
  gnutls_x509_crt_t certificate = nullptr;
  step(api->gnutls_x509_privkey_init(&key), "a key");
  step(api->gnutls_x509_privkey_generate(key, GNUTLS_PK_ECDSA,
                                         GNUTLS_CURVE_TO_BITS(GNUTLS_ECC_CURVE_SECP256R1), 0),
       "a key");
  step(api->gnutls_x509_crt_init(&certificate), "a certificate");
  if (!step.Failed) {
    std::array<unsigned char, 16> serial;
    step(api->gnutls_rnd(GNUTLS_RND_NONCE, serial.data(), serial.size()), "a serial number");
    // The top bit is the sign of a DER integer: a first byte of 0x9C becomes 0x1C.
    serial[0] &= 0x7F;  // a positive number, as DER writes it
    step(api->gnutls_x509_crt_set_serial(certificate, serial.data(), serial.size()),
         "a serial number");
    // The alternative names and key usages set below are extensions, which X.509 has only from
    // version 3.
    step(api->gnutls_x509_crt_set_version(certificate, 3), "a certificate");
    // From yesterday, for a clock a little behind; ten years, as nobody renews a node's.
    const std::time_t now = std::time(nullptr);
    step(api->gnutls_x509_crt_set_activation_time(certificate, now - 24 * 3600), "its time");
    step(api->gnutls_x509_crt_set_expiration_time(certificate, now + 10L * 365 * 24 * 3600),
         "its time");
    const std::string subject =
        "CN=" + (names.empty() ? std::string("usb-transmitter-node") : names.front()) +
        ",O=USB transmitter";
    const char* where = nullptr;
    step(api->gnutls_x509_crt_set_dn(certificate, subject.c_str(), &where), "its name");
    for (const std::string& name : names)
      step(api->gnutls_x509_crt_set_subject_alt_name(certificate, GNUTLS_SAN_DNSNAME, name.data(),
                                                     static_cast<unsigned>(name.size()),
                                                     GNUTLS_FSAN_APPEND),
           "its names");
    for (const std::uint32_t address : addresses) {
      const std::uint32_t network = htonl(address);
      step(api->gnutls_x509_crt_set_subject_alt_name(certificate, GNUTLS_SAN_IPADDRESS, &network,
                                                     sizeof network, GNUTLS_FSAN_APPEND),
           "its addresses");
    }
    step(api->gnutls_x509_crt_set_basic_constraints(certificate, 0, -1), "its use");
    step(api->gnutls_x509_crt_set_key_usage(certificate, GNUTLS_KEY_DIGITAL_SIGNATURE), "its use");
    step(api->gnutls_x509_crt_set_key_purpose_oid(certificate, GNUTLS_KP_TLS_WWW_SERVER, 0),
         "its use");
    step(api->gnutls_x509_crt_set_key(certificate, key), "its key");
    std::array<unsigned char, 64> id;
    std::size_t idSize = id.size();
    step(api->gnutls_x509_crt_get_key_id(certificate, 0, id.data(), &idSize), "its key");
    step(api->gnutls_x509_crt_set_subject_key_id(certificate, id.data(), idSize), "its key");
    // The certificate is its own issuer. Signing comes last because the signature covers the
    // fields set above.
    step(api->gnutls_x509_crt_sign2(certificate, certificate, key, GNUTLS_DIG_SHA256, 0),
         "its signature");
  }
  TlsCredentials made;
  if (!step.Failed)
    step(ExportPem(api->gnutls_x509_crt_export, certificate, made.Certificate), "a certificate");
  if (!step.Failed) step(ExportPem(api->gnutls_x509_privkey_export, key, made.Key), "a key");
  // Reached after failure too; a pointer still null was never initialised and has nothing to free.
  if (certificate != nullptr) api->gnutls_x509_crt_deinit(certificate);
  if (key != nullptr) api->gnutls_x509_privkey_deinit(key);
  if (step.Failed) return std::nullopt;
  return made;
}

std::string Fingerprint(const TlsCredentials& credentials, std::string& error) {
  const GnutlsApi* api = Gnutls(error);
  if (api == nullptr) return {};
  // The key is checked against the certificate as a server would take them.
  gnutls_certificate_credentials_t pair = ServerCredentials(*api, credentials, error);
  if (pair == nullptr) return {};
  // Needed only for the check: the digest below is taken from the certificate's text.
  api->gnutls_certificate_free_credentials(pair);
  const gnutls_datum_t certificate{
      reinterpret_cast<unsigned char*>(const_cast<char*>(credentials.Certificate.data())),
      static_cast<unsigned>(credentials.Certificate.size())};
  gnutls_x509_crt_t parsed = nullptr;
  std::array<unsigned char, 32> digest;
  std::size_t size = digest.size();
  int result = api->gnutls_x509_crt_init(&parsed);
  if (result >= 0) result = api->gnutls_x509_crt_import(parsed, &certificate, GNUTLS_X509_FMT_PEM);
  if (result >= 0)
    result = api->gnutls_x509_crt_get_fingerprint(parsed, GNUTLS_DIG_SHA256, digest.data(), &size);
  // Freed before the result is looked at, so that a failed import or digest releases it too.
  if (parsed != nullptr) api->gnutls_x509_crt_deinit(parsed);
  if (result < 0) {
    error = "its fingerprint: " + ErrorWords(*api, result);
    return {};
  }
  static constexpr char Hex[] = "0123456789ABCDEF";
  std::string text;
  // Two digits a byte, high half first: 0xAB gives "AB". The 32 bytes of a SHA-256 digest make 64
  // digits and 31 colons, 95 characters.
  for (std::size_t i = 0; i < size; ++i) {
    if (i > 0) text += ':';
    text += Hex[digest[i] >> 4];
    text += Hex[digest[i] & 15];
  }
  return text;
}

}  // namespace net
