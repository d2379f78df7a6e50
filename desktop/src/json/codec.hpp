#pragma once
// Records declared once. A record is a plain struct plus one `record_spec` declaration found by
// argument-dependent lookup:
//
//   struct Session { std::string id; std::int64_t started_at; std::optional<std::int64_t> ended_at; };
//   constexpr auto record_spec(const Session*) {
//     return json::record<Session>("Session", "A reading session.",
//         json::field("id", &Session::id),
//         json::field("started_at", &Session::started_at, "Epoch ms."),
//         json::field("ended_at", &Session::ended_at));
//   }
//
// From it come the strict decoding, the ordered encoding and the type description of the command
// contract. Fields of std::optional type read a missing member or null as absent; `.defaulted()`
// fields keep the struct's initial value when missing; every other field is required. An
// external enumeration (variant names as strings) is declared the same way with `enum_spec`.
//
// Custom wire shapes (AppError, tagged unions) specialise json::Codec<T> directly.
//
// Decoding takes the document as a const reference, or as an rvalue to move its texts and values
// out instead of copying them (`read` does this with the document it parsed, so a large text in a
// reply is held once, not once in the document and again in the record). A codec that has no
// rvalue form is given the rvalue as a const reference.
//
// This header gathers the parts: the declarations (json/record_spec.hpp), the entry points
// (json/codec_base.hpp) and the codecs of scalars, containers, records and enumerations.

#include "json/codec_base.hpp"
#include "json/container_codecs.hpp"
#include "json/enum_codec.hpp"
#include "json/record_codec.hpp"
#include "json/record_spec.hpp"
#include "json/scalar_codecs.hpp"
