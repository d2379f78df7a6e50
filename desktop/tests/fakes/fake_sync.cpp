/*
 * Serves a small sync backend out of memory: the constructor registers the push and pull routes on
 * a `FakeBackend`, and the handlers run against one mutex-guarded map of copies. A push logs its
 * rows, drops those that are not newer than the held ones, and passes the rest to `put_locked`,
 * which gives them the next sequence number. A pull walks the same rows by that number and returns
 * the last one as the cursor for the next call. Tests can add rows with `put` and look at the
 * result through `received`, `held` and `pushes`.
 */
#include "fakes/fake_sync.hpp"

#include <algorithm>

#include "cloud/api/endpoints.hpp"

namespace tess::test_support {

namespace {

// The value of `key` in the query of a request target ("/path?since=3&limit=200").
std::string query_value(const std::string& target, const std::string& key) {
  // Nothing is percent-decoded, and the first match wins. For "/p?since=3&limit=200" and "limit",
  // the first pair ends at the '&', the second gives "200". A missing key gives an empty string.
  auto q = target.find('?');
  if (q == std::string::npos) return {};
  std::string rest = target.substr(q + 1);
  std::size_t at = 0;
  while (at <= rest.size()) {
    auto amp = rest.find('&', at);
    std::string pair = rest.substr(at, amp == std::string::npos ? std::string::npos : amp - at);
    auto eq = pair.find('=');
    if (eq != std::string::npos && pair.substr(0, eq) == key) return pair.substr(eq + 1);
    if (amp == std::string::npos) break;
    at = amp + 1;
  }
  return {};
}

}  // namespace

// The handlers keep `this`, so the store must outlive any request the backend may still route to
// it.
FakeSyncStore::FakeSyncStore(FakeBackend& backend, Accounts accounts) : accounts_(accounts) {
  backend.on("POST", "/v1/sync/push", [this](const LoggedRequest& r) { return push(r); });
  for (const auto& t : cloud::api::synced_tables()) {
    std::string table(t.name);
    backend.on("GET", "/v1/sync/pull/" + table, [this, table](const LoggedRequest& r) { return pull(table, r); });
  }
}

// The caller holds `mutex_`. A replaced row moves to the end under a new number: with rows 1 and 2
// held, replacing row 1 gives it 3, so a client already at cursor 2 still gets the change. The
// counter is shared by the copy's tables, so numbers within one table rise but may have gaps.
void FakeSyncStore::put_locked(Copy& copy, const std::string& table, nlohmann::json row) {
  auto& rows = copy.held[table];
  // Rows are matched by id whatever its kind: a hostile row may carry a number there.
  std::erase_if(rows, [&](const Held& h) { return row.contains("id") && h.row.contains("id") && h.row["id"] == row["id"]; });
  rows.push_back(Held{copy.next_seq++, std::move(row)});
}

// Replaces a held row whatever its `updated_at`, and leaves `received` untouched.
void FakeSyncStore::put(const std::string& table, nlohmann::json row, const std::string& account) {
  std::lock_guard lock(mutex_);
  put_locked(copies_[copy_key(account)], table, std::move(row));
}

std::vector<nlohmann::json> FakeSyncStore::received(const std::string& table, const std::string& account) const {
  std::lock_guard lock(mutex_);
  auto copy = copies_.find(copy_key(account));
  if (copy == copies_.end()) return {};
  auto it = copy->second.received.find(table);
  return it == copy->second.received.end() ? std::vector<nlohmann::json>{} : it->second;
}

std::optional<nlohmann::json> FakeSyncStore::held(const std::string& table, const std::string& id,
                                                  const std::string& account) const {
  std::lock_guard lock(mutex_);
  auto copy = copies_.find(copy_key(account));
  if (copy == copies_.end()) return std::nullopt;
  auto rows = copy->second.held.find(table);
  if (rows == copy->second.held.end()) return std::nullopt;
  for (const auto& h : rows->second)
    if (h.row.contains("id") && h.row["id"] == id) return h.row;
  return std::nullopt;
}

std::size_t FakeSyncStore::pushes() const {
  std::lock_guard lock(mutex_);
  return pushes_;
}

FakeReply FakeSyncStore::push(const LoggedRequest& req) {
  // With exceptions off, bad JSON gives a discarded value, which fails `is_object` and ends in 422
  // without counting as a push.
  auto body = nlohmann::json::parse(req.body, nullptr, false);
  if (!body.is_object() || !body.contains("tables") || !body["tables"].is_object()) {
    return FakeReply::json(R"({"detail":"tables required"})", 422);
  }
  std::size_t accepted = 0;
  std::size_t rejected = 0;
  std::lock_guard lock(mutex_);
  ++pushes_;
  Copy& copy = copies_[copy_key(req.account)];
  for (auto it = body["tables"].begin(); it != body["tables"].end(); ++it) {
    auto& rows = copy.held[it.key()];
    for (const auto& row : it.value()) {
      // Logged before the comparison, so rejected rows show up in `received` too.
      copy.received[it.key()].push_back(row);
      // Last writer wins: a row older than (or as old as) the one held does not replace it.
      const auto same = std::find_if(rows.begin(), rows.end(), [&](const Held& h) {
        return row.contains("id") && h.row.contains("id") && h.row["id"] == row["id"];
      });
      // A missing or non-integer time counts as -1, so a second undated row under the same id is
      // rejected.
      const auto time = [](const nlohmann::json& r) {
        return r.contains("updated_at") && r["updated_at"].is_number_integer() ? r["updated_at"].get<std::int64_t>()
                                                                               : std::int64_t{-1};
      };
      if (same != rows.end() && time(row) <= time(same->row)) {
        ++rejected;
        continue;
      }
      put_locked(copy, it.key(), row);
      ++accepted;
    }
  }
  return FakeReply::json(nlohmann::json{{"accepted", accepted}, {"rejected", rejected}}.dump());
}

FakeReply FakeSyncStore::pull(const std::string& table, const LoggedRequest& req) {
  // The leading "0" lets an absent parameter parse as 0 instead of throwing; "3" becomes "03",
  // still 3 in base ten.
  const std::int64_t since = std::stoll("0" + query_value(req.target, "since"));
  std::int64_t limit = std::stoll("0" + query_value(req.target, "limit"));
  if (limit <= 0) limit = 200;
  std::lock_guard lock(mutex_);
  nlohmann::json rows = nlohmann::json::array();
  std::int64_t cursor = since;
  bool more = false;
  for (const auto& h : copies_[copy_key(req.account)].held[table]) {
    if (h.seq <= since) continue;
    // `more` is set only when a row is left beyond a full page. With rows 1 to 3 and limit 2, the
    // first pull ends at cursor 2 with more to come, and the next returns row 3 without.
    if (static_cast<std::int64_t>(rows.size()) == limit) {
      more = true;
      break;
    }
    rows.push_back(h.row);
    cursor = h.seq;
  }
  return FakeReply::json(
      nlohmann::json{{"table", table}, {"rows", rows}, {"next_cursor", cursor}, {"has_more", more}}.dump());
}

}  // namespace tess::test_support
