/*
 * Keeps secrets in the Secret Service through libsecret's blocking calls. Each operation first
 * runs connect, so an unreachable service is reported at the entry stage and a failure of the call
 * that follows at the operation stage. Entries are matched by the service and account attributes
 * under one shared schema, and every GError ends in take, which converts and frees it.
 */
#include "platform/credentials/secret_service_store.hpp"

#include <libsecret/secret.h>

namespace tess::platform::credentials {

namespace {

const SecretSchema* schema() {
  // Static, so the pointer handed to libsecret stays valid for the whole run; the null name ends
  // the attribute list.
  static const SecretSchema s = {
      "app.tessarine.Credential",
      SECRET_SCHEMA_NONE,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

// Takes ownership of the error: the message is copied before the free. Null is accepted, because a
// call may report failure without setting an error.
CredentialError take(GError* error, CredentialError::Stage stage) {
  CredentialError e{stage, error && error->message ? error->message : "unknown Secret Service failure"};
  if (error) g_error_free(error);
  return e;
}

// Connects to the Secret Service; a failure here means the store cannot provide any entry.
std::optional<CredentialError> connect() {
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  if (!service) return take(error, CredentialError::Stage::Entry);
  // Only reachability matters here, so the reference is dropped at once; the password calls find
  // the service themselves.
  g_object_unref(service);
  return std::nullopt;
}

}  // namespace

CredResult<std::optional<std::string>> SecretServiceStore::read(std::string_view service, std::string_view account) {
  if (auto e = connect()) return std::unexpected(*e);
  // A string_view need not end in a null byte, but libsecret reads C strings, hence the copies.
  const std::string svc(service), acct(account);
  GError* error = nullptr;
  gchar* secret = secret_password_lookup_sync(schema(), nullptr, &error, "service", svc.c_str(), "account",
                                              acct.c_str(), nullptr);
  if (error) return std::unexpected(take(error, CredentialError::Stage::Operation));
  // Null without an error means that no entry matched, which is not a failure.
  if (!secret) return std::optional<std::string>{};
  std::string out(secret);
  // The secret belongs to us and needs libsecret's own free function, after the copy is made.
  secret_password_free(secret);
  return std::optional<std::string>(std::move(out));
}

CredResult<void> SecretServiceStore::write(std::string_view service, std::string_view account,
                                           std::string_view secret) {
  if (auto e = connect()) return std::unexpected(*e);
  const std::string svc(service), acct(account), value(secret);
  // The label is what keyring programs display; lookups go by the attributes alone.
  const std::string label = "Tessarine " + acct;
  GError* error = nullptr;
  gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(), nullptr,
                                           &error, "service", svc.c_str(), "account", acct.c_str(), nullptr);
  if (!ok || error) return std::unexpected(take(error, CredentialError::Stage::Operation));
  return {};
}

CredResult<void> SecretServiceStore::remove(std::string_view service, std::string_view account) {
  if (auto e = connect()) return std::unexpected(*e);
  const std::string svc(service), acct(account);
  GError* error = nullptr;
  // FALSE without an error means there was nothing to remove.
  secret_password_clear_sync(schema(), nullptr, &error, "service", svc.c_str(), "account", acct.c_str(), nullptr);
  if (error) return std::unexpected(take(error, CredentialError::Stage::Operation));
  return {};
}

}  // namespace tess::platform::credentials
