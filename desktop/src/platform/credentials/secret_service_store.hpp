#pragma once
// The Secret Service (GNOME Keyring, KWallet and others over D-Bus) through libsecret. Built only
// when libsecret is found at configure time.

#include "platform/credentials/credential_store.hpp"

namespace tess::platform::credentials {

class SecretServiceStore final : public CredentialStore {
 public:
  CredResult<std::optional<std::string>> read(std::string_view service, std::string_view account) override;
  CredResult<void> write(std::string_view service, std::string_view account, std::string_view secret) override;
  CredResult<void> remove(std::string_view service, std::string_view account) override;
};

}  // namespace tess::platform::credentials
