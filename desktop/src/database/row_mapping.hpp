#pragma once
// Rows read as records: `read_record<T>` maps a row whose columns are selected in the record's
// field order (`select_list<T>`), and `query_written<T>` writes such rows straight as the JSON
// array of T without building the records:
//
//   conn.query_all("SELECT " + select_list<Material>() + " FROM materials WHERE deleted = 0",
//                  read_record<Material>);

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "database/sqlite.hpp"
#include "error/app_error.hpp"
#include "json/codec.hpp"
#include "json/scratch_text.hpp"

namespace tess::database {

namespace detail {
// "skipped a stored row that cannot be read", with the record's name, the row's key (its first
// column when that is text) and the reader's error, which names the column but not its value.
void log_unreadable_row(std::string_view record, const Row& row, const AppError& error);

// The error of a row whose column count is not the record's field count (a fault of the
// statement, not of the row); none when the counts agree.
template <json::Record T>
std::optional<AppError> column_count_error(const Row& row) {
  constexpr auto spec = json::spec_of<T>();
  constexpr std::size_t n = std::tuple_size_v<decltype(spec.fields)>;
  if (row.column_count() == static_cast<int>(n)) return std::nullopt;
  return storage_error("Expected " + std::to_string(n) + " columns for " + std::string(spec.name) + ", got " +
                       std::to_string(row.column_count()));
}
}  // namespace detail

// Reads a row whose columns are the record's fields in order (column i into field i). Field
// types must be readable from a column (text, integers, reals, booleans, optional of them).
//
// `read_record<T>(row)` fails on a row it cannot read. As the mapper of a list (query_all) it is
// lenient: a stored row with a value of the wrong type is left out of the list and logged at
// WARN, so one malformed row never hides all the others.
template <json::Record T>
struct RecordReader {
  Result<T> operator()(const Row& row) const {
    if (auto e = detail::column_count_error<T>(row)) return fail(std::move(*e));
    constexpr auto spec = json::spec_of<T>();
    T out{};
    std::optional<AppError> err;
    int index = 0;
    std::apply(
        [&](const auto&... f) {
          (
              [&] {
                if (err) return;
                using M = std::decay_t<decltype(out.*(f.member))>;
                auto v = row.get<M>(index++);
                if (!v) err = std::move(v.error());
                else out.*(f.member) = std::move(*v);
              }(),
              ...);
        },
        spec.fields);
    if (err) return fail(std::move(*err));
    return out;
  }

  // The record, or nothing for a row whose stored values do not read as the record's fields.
  // Only a wrong column count (a fault of the statement, not of the row) is an error.
  Result<std::optional<T>> lenient(const Row& row) const {
    if (auto e = detail::column_count_error<T>(row)) return fail(std::move(*e));
    auto v = (*this)(row);
    if (v) return std::optional<T>(std::move(*v));
    detail::log_unreadable_row(json::spec_of<T>().name, row, v.error());
    return std::optional<T>{};
  }
};

template <json::Record T>
inline constexpr RecordReader<T> read_record{};

namespace detail {

// Where a list reply is written, byte by byte into the scratch text, its room checked once per
// piece rather than by each append.
class ReplyCursor {
 public:
  explicit ReplyCursor(json::ScratchText& text) : text_(text), at_(text.room(0)), end_(text.room_end()) {}

  // Room for `n` bytes at the position; write there, then `advance_to` the end of what was written.
  char* need(std::size_t n) {
    if (static_cast<std::size_t>(end_ - at_) < n) {
      text_.wrote(at_);
      at_ = text_.room(n);
      end_ = text_.room_end();
    }
    return at_;
  }
  void advance_to(char* end) { at_ = end; }
  void put(std::string_view s) {
    std::memcpy(need(s.size()), s.data(), s.size());
    at_ += s.size();
  }
  void put(char c) {
    *need(1) = c;
    ++at_;
  }
  // The length written so far, and back to an earlier length.
  std::size_t offset() {
    text_.wrote(at_);
    return text_.size();
  }
  void rewind(std::size_t offset) {
    text_.truncate(offset);
    at_ = text_.room(0);
    end_ = text_.room_end();
  }
  void finish() { text_.wrote(at_); }

 private:
  json::ScratchText& text_;
  char* at_;
  char* end_;
};

// Writes column `i` as a field of type M, exactly as read_record<T> would read it and the
// record's writer would then write it; false with the read's error when the column is not
// readable as M.
template <class M>
bool write_column(ReplyCursor& out, const Row& row, int i, std::optional<AppError>& err) {
  namespace text = json::detail;
  if constexpr (json::is_optional_v<M>) {
    if (row.type(i) == ColumnType::Null) {
      out.put("null");
      return true;
    }
    return write_column<typename M::value_type>(out, row, i, err);
  } else if constexpr (std::is_same_v<M, std::string>) {
    if (row.type(i) != ColumnType::Text) return (err = row.type_error(i), false);
    const std::string_view value = row.text(i);
    out.advance_to(text::write_string(out.need(text::string_room(value.size())), value));
  } else if constexpr (std::is_same_v<M, bool>) {
    if (row.type(i) != ColumnType::Integer) return (err = row.type_error(i), false);
    out.put(row.int64(i) != 0 ? std::string_view("true") : std::string_view("false"));
  } else if constexpr (std::is_floating_point_v<M>) {
    const auto t = row.type(i);
    double v = 0;
    if (t == ColumnType::Real) {
      v = static_cast<double>(static_cast<M>(row.real(i)));
    } else if (t == ColumnType::Integer) {
      v = static_cast<double>(static_cast<M>(row.int64(i)));
    } else {
      return (err = row.type_error(i), false);
    }
    out.advance_to(text::write_real(out.need(text::kNumberRoom), v));
  } else if constexpr (std::is_same_v<M, std::int64_t>) {
    if (row.type(i) != ColumnType::Integer) return (err = row.type_error(i), false);
    out.advance_to(text::write_integer(out.need(text::kNumberRoom), row.int64(i)));
  } else {
    // Narrower integers: the reader's range check, then the value.
    auto v = row.get<M>(i);
    if (!v) return (err = std::move(v.error()), false);
    if constexpr (std::is_signed_v<M>) {
      out.advance_to(text::write_integer(out.need(text::kNumberRoom), static_cast<std::int64_t>(*v)));
    } else {
      out.advance_to(text::write_unsigned(out.need(text::kNumberRoom), static_cast<std::uint64_t>(*v)));
    }
  }
  return true;
}

}  // namespace detail

// The rows of `sql` (columns in the record's field order, as read_record<T> maps them) written as
// the JSON array of T that json::write would give for the mapped records, straight from the
// statement: no record is built. Lenient as query_all with read_record: a stored row whose
// values do not read as the record's fields is left out and logged at WARN.
template <json::Record T, class... A>
Result<json::WrittenList<T>> query_written(Connection& conn, std::string_view sql, const A&... args) {
  constexpr auto spec = json::spec_of<T>();
  constexpr std::size_t n = std::tuple_size_v<decltype(spec.fields)>;
  // Each field's key as written, without and with the comma before it.
  static const auto keys = [&] {
    std::array<std::pair<std::string, std::string>, n> k;
    std::size_t i = 0;
    std::apply(
        [&](const auto&... f) {
          (
              [&] {
                std::string key;
                json::detail::append_string(key, f.name);
                key += ':';
                k[i++] = {key, "," + key};
              }(),
              ...);
        },
        spec.fields);
    return k;
  }();
  json::ScratchText scratch;
  detail::ReplyCursor out(scratch);
  out.put('[');
  bool first_row = true;
  auto s = conn.for_each(
      sql,
      [&](const Row& row) -> Result<bool> {
        if (auto e = detail::column_count_error<T>(row)) return fail(std::move(*e));
        const std::size_t row_start = out.offset();
        const bool was_first = first_row;
        if (!first_row) out.put(',');
        first_row = false;
        out.put('{');
        std::optional<AppError> err;
        int index = 0;
        bool first_field = true;
        std::apply(
            [&](const auto&... f) {
              (
                  [&] {
                    if (err) return;
                    using M = std::decay_t<decltype(std::declval<T>().*(f.member))>;
                    const int i = index++;
                    if constexpr (json::is_optional_v<M>) {
                      if (f.skip_when_absent && row.type(i) == ColumnType::Null) return;
                    }
                    const auto& key = keys[static_cast<std::size_t>(i)];
                    out.put(first_field ? key.first : key.second);
                    first_field = false;
                    detail::write_column<M>(out, row, i, err);
                  }(),
                  ...);
            },
            spec.fields);
        if (err) {
          out.rewind(row_start);
          first_row = was_first;
          detail::log_unreadable_row(spec.name, row, *err);
          return true;
        }
        out.put('}');
        return true;
      },
      args...);
  if (!s) return fail(std::move(s.error()));
  out.put(']');
  out.finish();
  return json::WrittenList<T>{scratch.take()};
}

// The record's field names joined by ", ": the column list of a SELECT that read_record maps.
template <json::Record T>
std::string select_list() {
  constexpr auto spec = json::spec_of<T>();
  std::string out;
  std::apply(
      [&](const auto&... f) {
        ((out += (out.empty() ? "" : ", "), out += f.name), ...);
      },
      spec.fields);
  return out;
}

}  // namespace tess::database
