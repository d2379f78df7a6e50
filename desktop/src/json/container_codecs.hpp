/*
 * Converts optionals, lists, string-keyed maps and tuples between C++ values and JSON by handing
 * each inner value to the codec of its own type. Every container can be built as a document or
 * appended directly as text, and the two must agree. Decoding stops at the first inner error and
 * returns it unchanged, without a partial container. For optionals, lists and maps, one
 * decode_from serves both const and rvalue documents, and its template argument decides whether
 * the inner values are read or moved out.
 */
#pragma once
// The codecs of the containers: optional values, lists (and lists already written as text),
// maps keyed by text and tuples.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "json/codec_base.hpp"

namespace tess::json {

template <class T>
struct Codec<std::optional<T>> {
  static Json encode(const std::optional<T>& v) { return v ? Codec<T>::encode(*v) : Json(nullptr); }
  static void write(std::string& out, const std::optional<T>& v) {
    if (v) {
      append(out, *v);
    } else {
      out += "null";
    }
  }
  // The 4 is the length of "null". The json:: prefix is needed because the member estimate hides
  // the namespace function of that name.
  static std::size_t estimate(const std::optional<T>& v) { return v ? json::estimate(*v) : 4; }
  static Decoded<std::optional<T>> decode(const Json& j) { return decode_from<const Json&>(j); }
  static Decoded<std::optional<T>> decode(Json&& j) { return decode_from<Json>(std::move(j)); }
  template <class J>
  static Decoded<std::optional<T>> decode_from(J&& j) {
    // Null is taken before the inner codec sees it, so an inner type that has its own reading of
    // null never gets to use it here.
    if (j.is_null()) return std::optional<T>{};
    auto v = Codec<T>::decode(std::forward<J>(j));
    if (!v) return std::unexpected(v.error());
    return std::optional<T>(std::move(*v));
  }
  static TypeDescription describe(TypeCatalog& c) { return TypeDescription::nullable(Codec<T>::describe(c)); }
};

template <class T>
struct Codec<std::vector<T>> {
  static Json encode(const std::vector<T>& v) {
    Json a = Json::array();
    for (const auto& e : v) a.push_back(Codec<T>::encode(e));
    return a;
  }
  static void write(std::string& out, const std::vector<T>& v) {
    out += '[';
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i != 0) out += ',';
      append(out, v[i]);
    }
    out += ']';
  }
  // Two brackets plus one comma per element, which is one too many for a list that isn't empty:
  // three elements of 5 give 20 where the text takes 19.
  static std::size_t estimate(const std::vector<T>& v) {
    std::size_t n = 2;
    for (const auto& e : v) n += json::estimate(e) + 1;
    return n;
  }
  static Decoded<std::vector<T>> decode(const Json& j) { return decode_from<const Json&>(j); }
  static Decoded<std::vector<T>> decode(Json&& j) { return decode_from<Json>(std::move(j)); }
  template <class J>
  static Decoded<std::vector<T>> decode_from(J&& j) {
    if (!j.is_array()) return std::unexpected(invalid_type(j, "a sequence"));
    std::vector<T> out;
    out.reserve(j.size());
    // The reference is const or not to suit the document, and member<J> then turns it into a const
    // reference or an rvalue. Moving elements out leaves the caller's rvalue document hollow, so
    // it must not be read afterwards.
    for (auto& e : j) {
      auto v = Codec<T>::decode(detail::member<J>(e));
      if (!v) return std::unexpected(v.error());
      out.push_back(std::move(*v));
    }
    return out;
  }
  static TypeDescription describe(TypeCatalog& c) { return TypeDescription::list(Codec<T>::describe(c)); }
};

template <class T>
struct Codec<WrittenList<T>> {
  static Json encode(const WrittenList<T>& v) {
    auto doc = parse(v.text);
    // Text that doesn't parse becomes an empty list here, while write passes the same text on
    // unchecked. Whoever fills the text must therefore keep it valid JSON.
    return doc ? std::move(*doc) : Json::array();
  }
  static void write(std::string& out, const WrittenList<T>& v) { out += v.text; }
  static std::size_t estimate(const WrittenList<T>& v) { return v.text.size(); }
  // Goes through a real list of T, so each element is checked by its codec. The text kept is the
  // compact rewriting of that list, not the spelling of the input.
  static Decoded<WrittenList<T>> decode(const Json& j) {
    auto list = Codec<std::vector<T>>::decode(j);
    if (!list) return std::unexpected(list.error());
    return WrittenList<T>{json::write(*list)};
  }
  static TypeDescription describe(TypeCatalog& c) { return Codec<std::vector<T>>::describe(c); }
};

template <class V>
struct Codec<std::map<std::string, V>> {
  static Json encode(const std::map<std::string, V>& m) {
    Json o = Json::object();
    for (const auto& [k, v] : m) o[k] = Codec<V>::encode(v);
    return o;
  }
  static void write(std::string& out, const std::map<std::string, V>& m) {
    out += '{';
    bool first = true;
    // A std::map iterates in key order, so the same entries give the same text whatever order they
    // were inserted in.
    for (const auto& [k, v] : m) {
      if (!first) out += ',';
      first = false;
      detail::append_string(out, k);
      out += ':';
      append(out, v);
    }
    out += '}';
  }
  static std::size_t estimate(const std::map<std::string, V>& m) {
    std::size_t n = 2;
    // The 4 covers two quotes, the colon and a comma. Escapes in the key are not counted, so this
    // sizes a reservation and is no upper bound.
    for (const auto& [k, v] : m) n += k.size() + 4 + json::estimate(v);
    return n;
  }
  static Decoded<std::map<std::string, V>> decode(const Json& j) { return decode_from<const Json&>(j); }
  static Decoded<std::map<std::string, V>> decode(Json&& j) { return decode_from<Json>(std::move(j)); }
  template <class J>
  static Decoded<std::map<std::string, V>> decode_from(J&& j) {
    if (!j.is_object()) return std::unexpected(invalid_type(j, "a map"));
    std::map<std::string, V> out;
    for (auto it = j.begin(); it != j.end(); ++it) {
      auto v = Codec<V>::decode(detail::member<J>(it.value()));
      if (!v) return std::unexpected(v.error());
      out.emplace(it.key(), std::move(*v));
    }
    return out;
  }
  static TypeDescription describe(TypeCatalog& c) {
    return TypeDescription::map(TypeDescription::prim(json::Primitive::String), Codec<V>::describe(c));
  }
};

template <class... T>
struct Codec<std::tuple<T...>> {
  static Json encode(const std::tuple<T...>& t) {
    Json a = Json::array();
    // A fold over the comma operator runs left to right, which puts the elements in the array in
    // tuple order.
    std::apply([&](const auto&... e) { (a.push_back(Codec<std::decay_t<decltype(e)>>::encode(e)), ...); }, t);
    return a;
  }
  static void write(std::string& out, const std::tuple<T...>& t) {
    out += '[';
    bool first = true;
    std::apply(
        [&](const auto&... e) {
          (
              [&] {
                if (!first) out += ',';
                first = false;
                append(out, e);
              }(),
              ...);
        },
        t);
    out += ']';
  }
  static std::size_t estimate(const std::tuple<T...>& t) {
    // The brackets count 2 and each element adds one for its comma: estimates of 3 and 4 give 2 +
    // 4 + 5 = 11. An empty tuple gives 2, exactly "[]".
    return std::apply([](const auto&... e) { return std::size_t{2} + (std::size_t{0} + ... + (json::estimate(e) + 1)); },
                      t);
  }
  static Decoded<std::tuple<T...>> decode(const Json& j) {
    const std::string expected = "a tuple of size " + std::to_string(sizeof...(T));
    if (!j.is_array()) return std::unexpected(invalid_type(j, expected));
    // The length must match exactly; a trailing optional element can't be left out, only given as
    // null.
    if (j.size() != sizeof...(T)) {
      return std::unexpected(DecodeError{"invalid length " + std::to_string(j.size()) + ", expected " + expected});
    }
    // Elements are assigned after a default construction, so every type in the tuple needs a
    // default constructor.
    std::tuple<T...> out;
    std::optional<DecodeError> err;
    decode_each(j, out, err, std::index_sequence_for<T...>{});
    if (err) return std::unexpected(*err);
    return out;
  }
  static TypeDescription describe(TypeCatalog& c) { return TypeDescription::tuple({Codec<T>::describe(c)...}); }

 private:
  template <std::size_t... I>
  static void decode_each(const Json& j, std::tuple<T...>& out, std::optional<DecodeError>& err,
                          std::index_sequence<I...>) {
    (
        [&] {
          // The fold can't be left early, so once an error is set the remaining elements do
          // nothing and the first error survives.
          if (err) return;
          using E = std::tuple_element_t<I, std::tuple<T...>>;
          auto v = Codec<E>::decode(j[I]);
          if (!v) err = v.error();
          else std::get<I>(out) = std::move(*v);
        }(),
        ...);
  }
};

}  // namespace tess::json
