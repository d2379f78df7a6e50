/*
 * Picks the credential store at compile time, so callers get a usable object even without
 * libsecret, one whose calls all return an error.
 */
#include "platform/credentials/credential_store.hpp"
#include "platform/credentials/secret_service_store.hpp"

namespace tess::platform::credentials {

std::shared_ptr<CredentialStore> system_credential_store() {
#if defined(TESSARINE_HAVE_LIBSECRET)
  return std::make_shared<SecretServiceStore>();
#else
  return std::make_shared<UnavailableCredentialStore>("this build has no credential store (libsecret missing)");
#endif
}

}  // namespace tess::platform::credentials
