/*
 * Splits a pull reply into a small frame, decoded at once, and its rows, kept as positions in the
 * reply's text and parsed one at a time on request. The page owns that text and leaves it
 * unchanged after the outline, since the positions would otherwise point at the wrong bytes.
 */
#include "sync/pull_page.hpp"

#include "cloud/api/client.hpp"
#include "cloud/api/types.hpp"
#include "json/codec.hpp"

namespace tess::sync {

namespace {

// An id longer than this is refused anyway; it is not read to be named in the log.
constexpr std::size_t kMaxLoggedIdText = 1024;

AppError undecodable() { return AppError::network(std::string(cloud::api::kDecodeErrorText)); }

}  // namespace

Result<PullPage> PullPage::read(net::HttpReply reply) {
  if (!reply.success()) return fail(cloud::api::ApiClient::map_failure(reply));
  if (reply.body_error) return fail(AppError::network(*reply.body_error));

  PullPage page;
  page.text_ = std::move(reply.body);
  const std::string_view text = page.text_;
  auto outline = json::outline(text, "rows", "id");
  if (!outline) return fail(undecodable());

  // The page without its rows: read whole, as the reply record it is.
  std::string frame;
  if (outline->array) {
    const auto& rows = *outline->array;
    // The limit counts only what surrounds the rows. With 5060 bytes of text and rows at 8 to
    // 5008, 60 bytes count, and the frame becomes 62 with the empty array put in.
    if (text.size() - (rows.end - rows.begin) > kMaxPageFrameBytes) return fail(undecodable());
    frame.reserve(text.size() - (rows.end - rows.begin) + 2);
    frame.append(text.substr(0, rows.begin)).append("[]").append(text.substr(rows.end));
  } else {
    // Without a rows array the whole text is the frame, and the decoding below decides whether it
    // is a page.
    if (text.size() > kMaxPageFrameBytes) return fail(undecodable());
    frame = text;
  }
  auto decoded = json::read<cloud::api::PullResponse>(frame);
  if (!decoded) return fail(undecodable());
  for (const auto& row : outline->elements) {
    if (!row.is_object) return fail(undecodable());
  }
  page.rows_ = std::move(outline->elements);
  page.next_cursor_ = decoded->next_cursor;
  page.has_more_ = decoded->has_more;
  return page;
}

std::expected<json::Json, PullPage::Unread> PullPage::row(std::size_t i) const {
  const auto& row = rows_.at(i);
  json::Json id = nullptr;
  // The id is read before the size check so that even a row too large to parse can be named.
  // Anything but a string leaves it null.
  if (row.member && row.member->end - row.member->begin <= kMaxLoggedIdText) {
    if (auto v = json::parse(row.member->of(text_)); v && v->is_string()) id = std::move(*v);
  }
  if (row.text_bytes > kMaxRowTextBytes) return std::unexpected(Unread{std::move(id), row_too_large("")});
  auto parsed = json::parse(row.span.of(text_));
  if (!parsed) return std::unexpected(Unread{std::move(id), RowFault{"", "not a readable row: " + parsed.error().message}});
  return std::move(*parsed);
}

}  // namespace tess::sync
