#pragma once
// One page of a pull reply, read so that it costs little more memory than its own text. The JSON
// reader's buffers grow with the text they read, several times over, so a reply is not read as
// one document: its text is checked whole first (it is JSON, it has the members of a page, and
// every row is an object), then each row is read from the text only as it is applied, and a row
// that holds more than kMaxRowTextBytes of text is never read at all.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "error/app_error.hpp"
#include "json/outline.hpp"
#include "json/strict.hpp"
#include "net/http.hpp"
#include "sync/pulled_rows.hpp"

namespace tess::sync {

// The most a page may hold beside its rows (its table name, cursor and flag, and whatever else
// the backend adds); that part is read whole.
inline constexpr std::size_t kMaxPageFrameBytes = 1024 * 1024;

class PullPage {
 public:
  // The reply as every reply is mapped (ApiClient::read_reply): a status other than 2xx is its
  // error, and a 2xx reply whose text is not a page is Network "error decoding response body",
  // before any of its rows is applied.
  static Result<PullPage> read(net::HttpReply reply);

  std::int64_t next_cursor() const { return next_cursor_; }
  bool has_more() const { return has_more_; }
  std::size_t size() const { return rows_.size(); }

  // A row that cannot be read: the id it names (null when that cannot be told) and why.
  struct Unread {
    json::Json id;
    RowFault fault;
  };
  // Row `i` (in the order received) as its JSON object.
  std::expected<json::Json, Unread> row(std::size_t i) const;

 private:
  std::string text_;
  std::vector<json::ElementOutline> rows_;
  std::int64_t next_cursor_ = 0;
  bool has_more_ = false;
};

}  // namespace tess::sync
