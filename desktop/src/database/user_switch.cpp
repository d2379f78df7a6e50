#include "database/user_switch.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "config/private_files.hpp"
#include "database/wipe.hpp"
#include "text/uuid.hpp"

namespace tess::database {

namespace {

constexpr std::string_view kUpsertMeta =
    "INSERT INTO app_meta (key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value";

std::filesystem::path sign_out_wipe_file(const Database& db) { return db.path().parent_path() / kSignOutWipeFile; }

// The mark of an unsettled sign-in as stored now, into the run's flag.
Status reload(const Database& db) {
  auto& state = db.content_state();
  std::lock_guard lock(state.reload);
  auto found = db.query_optional("SELECT 1 FROM app_meta WHERE key = ?1", column<std::int64_t>, kAccountUnsettledKey);
  if (!found) return fail(std::move(found.error()));
  state.account_unsettled = found->has_value();
  return {};
}

}  // namespace

ContentHold content_hold(const Database& db) {
  const auto& state = db.content_state();
  if (state.account_unsettled) return ContentHold::AccountChange;
  if (state.sign_out_wipe) return ContentHold::SignOut;
  return ContentHold::None;
}

std::optional<AppError> content_refusal(const Database& db) {
  switch (content_hold(db)) {
    case ContentHold::AccountChange:
      return AppError::database(std::string(kHeldForAccountChange));
    case ContentHold::SignOut:
      return AppError::database(std::string(kHeldForSignOut));
    case ContentHold::None:
      break;
  }
  return std::nullopt;
}

Status admits_new_content(const Database& db) {
  if (auto held = content_refusal(db)) return fail(std::move(*held));
  return {};
}

Status load_content_state(const Database& db) {
  std::error_code ec;
  if (std::filesystem::exists(sign_out_wipe_file(db), ec)) db.content_state().sign_out_wipe = true;
  return reload(db);
}

Result<std::optional<std::string>> last_signed_in_user(const Database& db) {
  auto found =
      db.query_optional("SELECT value FROM app_meta WHERE key = ?1", column<std::optional<std::string>>, kLastUserKey);
  if (!found) return fail(std::move(found.error()));
  if (!*found) return std::optional<std::string>{};
  return std::move(**found);
}

Result<std::string> mark_account_unsettled(const Database& db) {
  std::string mark = text::new_uuid_v4();
  Result<std::int64_t> stored = 0;
  {
    // Held back before the mark is written, so no read slips in between; a reload waits for it.
    auto& state = db.content_state();
    std::lock_guard lock(state.reload);
    state.account_unsettled = true;
    stored = db.execute(kUpsertMeta, kAccountUnsettledKey, mark);
  }
  if (!stored) {
    (void)reload(db);
    return fail(std::move(stored.error()));
  }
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

Status drop_unsettled_mark(const Database& db) {
  auto dropped = db.execute("DELETE FROM app_meta WHERE key = ?1", kAccountUnsettledKey);
  auto reloaded = reload(db);
  if (!dropped) return fail(std::move(dropped.error()));
  return reloaded;
}

Status settle_account(const Database& db, std::string_view email, std::string_view mark,
                      const std::function<bool()>& still_current) {
  auto last = last_signed_in_user(db);
  // Byte for byte: case and white space count. An unreadable entry fails the switch rather than
  // letting another account's rows stay.
  if (!last) return fail(std::move(last.error()));
  // The wipe is a long write of its own, outside any transaction: only there can it switch the
  // foreign keys off and rebuild the file afterwards. The account stays unsettled until the new
  // learner is stored below, so a crash in between wipes again at the next sign-in.
  if (*last && **last != email) {
    if (auto wiped = clear_account_content(db, still_current); !wiped) return wiped;
  }
  auto settled = db.transaction([&](Connection& conn) -> Status {
    if (still_current && !still_current()) return fail(AppError::unauthorized());
    auto stored = conn.execute(kUpsertMeta, kLastUserKey, email);
    if (!stored) return fail(std::move(stored.error()));
    auto dropped = conn.execute("DELETE FROM app_meta WHERE key = ?1 AND value IS ?2", kAccountUnsettledKey, mark);
    if (!dropped) return fail(std::move(dropped.error()));
    return {};
  });
  if (!settled) {
    (void)reload(db);
    return settled;
  }
  forget_sign_out_wipe(db);
  return reload(db);
}

bool hold_for_sign_out_wipe(const Database& db) {
  db.content_state().sign_out_wipe = true;
  const int fd = config::open_private_file(sign_out_wipe_file(db), O_WRONLY | O_CREAT);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

void forget_sign_out_wipe(const Database& db) {
  // A record that cannot be removed only makes the next start wipe what is gone already.
  std::error_code ec;
  std::filesystem::remove(sign_out_wipe_file(db), ec);
  db.content_state().sign_out_wipe = false;
}

}  // namespace tess::database
