#include "database/user_switch.hpp"

#include "database/wipe.hpp"
#include "text/uuid.hpp"

namespace tess::database {

Result<std::optional<std::string>> last_signed_in_user(const Database& db) {
  auto found =
      db.query_optional("SELECT value FROM app_meta WHERE key = ?1", column<std::optional<std::string>>, kLastUserKey);
  if (!found) return fail(std::move(found.error()));
  if (!*found) return std::optional<std::string>{};
  return std::move(**found);
}

Result<std::string> mark_account_unsettled(const Database& db) {
  std::string mark = text::new_uuid_v4();
  auto stored = db.execute(
      "INSERT INTO app_meta (key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value",
      kAccountUnsettledKey, mark);
  if (!stored) return fail(std::move(stored.error()));
  return mark;
}

Result<std::optional<std::string>> unsettled_mark(const Database& db) {
  auto found = db.query_optional("SELECT IFNULL(value, '') FROM app_meta WHERE key = ?1", column<std::string>,
                                 kAccountUnsettledKey);
  if (!found) return fail(std::move(found.error()));
  return std::move(*found);
}

Result<bool> account_unsettled(const Database& db) {
  auto mark = unsettled_mark(db);
  if (!mark) return fail(std::move(mark.error()));
  return mark->has_value();
}

Status settle_account(const Database& db, std::string_view email, std::string_view mark) {
  auto last = last_signed_in_user(db);
  // Byte for byte: case and white space count. An unreadable entry fails the switch rather than
  // letting another account's rows stay.
  if (!last) return fail(std::move(last.error()));
  // The wipe is a long write of its own, outside any transaction: only there can it switch the
  // foreign keys off and rebuild the file afterwards. The account stays unsettled until the new
  // learner is stored below, so a crash in between wipes again at the next sign-in.
  if (*last && **last != email) {
    if (auto wiped = clear_account_content(db); !wiped) return wiped;
  }
  return db.transaction([&](Connection& conn) -> Status {
    auto stored = conn.execute(
        "INSERT INTO app_meta (key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value",
        kLastUserKey, email);
    if (!stored) return fail(std::move(stored.error()));
    auto dropped = conn.execute("DELETE FROM app_meta WHERE key = ?1 AND value IS ?2", kAccountUnsettledKey, mark);
    if (!dropped) return fail(std::move(dropped.error()));
    return {};
  });
}

}  // namespace tess::database
