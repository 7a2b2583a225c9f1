#pragma once

// GnuTLS, loaded by a node that serves its page over HTTPS, as the HTTP library is loaded only by
// one that serves it: a node without a page need not carry it.
#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>

#include <string>

#include "http/Tls.h"

namespace net {

#define GNUTLS_FUNCTIONS(X)                  \
  X(gnutls_bye)                              \
  X(gnutls_certificate_allocate_credentials) \
  X(gnutls_certificate_free_credentials)     \
  X(gnutls_certificate_set_x509_key_mem)     \
  X(gnutls_credentials_set)                  \
  X(gnutls_deinit)                           \
  X(gnutls_error_is_fatal)                   \
  X(gnutls_handshake)                        \
  X(gnutls_init)                             \
  X(gnutls_priority_deinit)                  \
  X(gnutls_priority_init)                    \
  X(gnutls_priority_set)                     \
  X(gnutls_record_recv)                      \
  X(gnutls_record_send)                      \
  X(gnutls_rnd)                              \
  X(gnutls_strerror)                         \
  X(gnutls_transport_set_int2)               \
  X(gnutls_x509_crt_deinit)                  \
  X(gnutls_x509_crt_export)                  \
  X(gnutls_x509_crt_get_fingerprint)         \
  X(gnutls_x509_crt_import)                  \
  X(gnutls_x509_crt_init)                    \
  X(gnutls_x509_crt_set_activation_time)     \
  X(gnutls_x509_crt_set_basic_constraints)   \
  X(gnutls_x509_crt_set_dn)                  \
  X(gnutls_x509_crt_set_expiration_time)     \
  X(gnutls_x509_crt_set_key)                 \
  X(gnutls_x509_crt_set_key_purpose_oid)     \
  X(gnutls_x509_crt_set_key_usage)           \
  X(gnutls_x509_crt_set_serial)              \
  X(gnutls_x509_crt_set_subject_alt_name)    \
  X(gnutls_x509_crt_set_subject_key_id)      \
  X(gnutls_x509_crt_get_key_id)              \
  X(gnutls_x509_crt_set_version)             \
  X(gnutls_x509_crt_sign2)                   \
  X(gnutls_x509_privkey_deinit)              \
  X(gnutls_x509_privkey_export)              \
  X(gnutls_x509_privkey_generate)            \
  X(gnutls_x509_privkey_init)

struct GnutlsApi {
#define GNUTLS_POINTER(name) decltype(&::name) name = nullptr;
  GNUTLS_FUNCTIONS(GNUTLS_POINTER)
#undef GNUTLS_POINTER
};

// The library, loaded once for the process and kept; null, with why in `error`, where it cannot
// be.
const GnutlsApi* Gnutls(std::string& error);

// The certificate and its key as a server takes them, the key checked against the certificate;
// null, with why in `error`, when they are not a certificate and its key in PEM.
gnutls_certificate_credentials_t ServerCredentials(const GnutlsApi& api,
                                                   const TlsCredentials& credentials,
                                                   std::string& error);

// GnuTLS's words for an error, without the full stop that ends them: they go inside a line.
std::string ErrorWords(const GnutlsApi& api, int result);

}  // namespace net
