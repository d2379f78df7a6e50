#pragma once
// The time a local write stamps on a synced row it changes: the later of the time now and just
// after the stamp it replaces (a hybrid logical clock). A row pulled from a device or a server
// whose clock runs ahead (by hours, or to the year 9000) keeps the time it carries; the learner's
// edit of it then still comes after it, so the edit wins last writer wins against that row here,
// when the backend serves it again, and on the backend, which weighs the pushed edit the same
// way. Every write of this application that changes a synced row stamps it through these.
//
//   db.execute("UPDATE notes SET title = ?1, " + local_stamp(2) + ", dirty = 1 WHERE id = ?3", title, now, id);

#include <string>
#include <string_view>

namespace tess::database {

// "updated_at = MAX(?<now_param>, updated_at + 1)", for an UPDATE whose parameter `now_param`
// holds the time now.
inline std::string local_stamp(int now_param) {
  return "updated_at = MAX(?" + std::to_string(now_param) + ", updated_at + 1)";
}

// The same in the DO UPDATE of an upsert into `table`, whose inserted row carries the time now.
inline std::string local_stamp_on_conflict(std::string_view table) {
  const std::string t(table);
  return "updated_at = MAX(excluded.updated_at, " + t + ".updated_at + 1)";
}

}  // namespace tess::database
