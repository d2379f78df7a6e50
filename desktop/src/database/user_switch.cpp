#include "database/user_switch.hpp"

#include "database/wipe.hpp"
#include "telemetry/log.hpp"

namespace tess::database {

Result<std::optional<std::string>> last_signed_in_user(const Database& db) {
  auto found =
      db.query_optional("SELECT value FROM app_meta WHERE key = ?1", column<std::optional<std::string>>, kLastUserKey);
  if (!found) return fail(std::move(found.error()));
  if (!*found) return std::optional<std::string>{};
  return std::move(**found);
}

void note_signed_in_user(const Database& db, const std::optional<std::string>& email) {
  if (!email) return;
  auto last = last_signed_in_user(db);
  if (last && *last) {
    // Byte for byte: case and white space count.
    if (**last == *email) return;
    if (auto wiped = clear_account_content(db); !wiped) {
      telemetry::warn(kLogTarget, "failed to clear local content on user switch", {{"error", wiped.error().debug()}});
    }
  }
  auto stored = db.execute(
      "INSERT INTO app_meta (key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value",
      kLastUserKey, *email);
  if (!stored) telemetry::warn(kLogTarget, "failed to record signed-in user", {{"error", stored.error().debug()}});
}

Status mark_account_unsettled(const Database& db) {
  auto stored = db.execute(
      "INSERT INTO app_meta (key, value) VALUES (?1, '1') ON CONFLICT(key) DO UPDATE SET value = excluded.value",
      kAccountUnsettledKey);
  if (!stored) return fail(std::move(stored.error()));
  return {};
}

Result<bool> account_unsettled(const Database& db) {
  auto found = db.query_optional("SELECT 1 FROM app_meta WHERE key = ?1", column<std::int64_t>, kAccountUnsettledKey);
  if (!found) return fail(std::move(found.error()));
  return found->has_value();
}

void settle_account(const Database& db, const std::optional<std::string>& email) {
  note_signed_in_user(db, email);
  auto dropped = db.execute("DELETE FROM app_meta WHERE key = ?1", kAccountUnsettledKey);
  if (!dropped) telemetry::warn(kLogTarget, "failed to record settled account", {{"error", dropped.error().debug()}});
}

}  // namespace tess::database
