/*
 * Loads GnuTLS at run time into a table of function pointers, and turns PEM text into the
 * credentials a TLS server uses. Gnutls() must succeed first, as the other two functions call
 * through the table it returns.
 */
#include "http/linux/Gnutls.h"

#include <dlfcn.h>

namespace net {

const GnutlsApi* Gnutls(std::string& error) {
  // Kept once loaded: its sessions and credentials outlive any one server.
  static GnutlsApi api;
  // Declared before `loaded`, whose initialiser writes to it. That initialiser runs once, so a
  // failed load is remembered too: later calls report the same reason without trying again.
  static std::string refused;
  static const bool loaded = [] {
    void* library = ::dlopen("libgnutls.so.30", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
      refused = ::dlerror();
      return false;
    }
#define GNUTLS_RESOLVE(name) \
  api.name = reinterpret_cast<decltype(&::name)>(::dlsym(library, #name));
    GNUTLS_FUNCTIONS(GNUTLS_RESOLVE)
#undef GNUTLS_RESOLVE
#define GNUTLS_MISSING(name) || api.name == nullptr
    if (false GNUTLS_FUNCTIONS(GNUTLS_MISSING)) {
#undef GNUTLS_MISSING
      refused = "libgnutls.so.30 lacks a function that this program calls";
      ::dlclose(library);
      // Pointers already resolved are dangling after the close; with `loaded` false, the table is
      // not handed out.
      return false;
    }
    return true;
  }();
  if (!loaded) error = refused;
  return loaded ? &api : nullptr;
}

gnutls_certificate_credentials_t ServerCredentials(const GnutlsApi& api,
                                                   const TlsCredentials& credentials,
                                                   std::string& error) {
  gnutls_certificate_credentials_t made = nullptr;
  if (api.gnutls_certificate_allocate_credentials(&made) < 0) {
    error = "no memory for a certificate";
    return nullptr;
  }
  const gnutls_datum_t certificate{
      reinterpret_cast<unsigned char*>(const_cast<char*>(credentials.Certificate.data())),
      static_cast<unsigned>(credentials.Certificate.size())};
  const gnutls_datum_t key{
      reinterpret_cast<unsigned char*>(const_cast<char*>(credentials.Key.data())),
      static_cast<unsigned>(credentials.Key.size())};
  const int taken =
      api.gnutls_certificate_set_x509_key_mem(made, &certificate, &key, GNUTLS_X509_FMT_PEM);
  if (taken < 0) {
    error = "not a certificate and its key in PEM: " + ErrorWords(api, taken);
    api.gnutls_certificate_free_credentials(made);
    return nullptr;
  }
  // The caller owns these credentials and frees them with gnutls_certificate_free_credentials, as
  // Fingerprint does.
  return made;
}

std::string ErrorWords(const GnutlsApi& api, int result) {
  std::string words = api.gnutls_strerror(result);
  // Takes off each full stop at the end, so "Failed." becomes "Failed"; the empty test comes first
  // because back() needs a character.
  while (!words.empty() && words.back() == '.')
    words.pop_back();
  return words;
}

}  // namespace net
