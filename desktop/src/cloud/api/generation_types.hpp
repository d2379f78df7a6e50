/*
 * Plain data records for making flashcards and assessments and for grading answers, each followed
 * by a record_spec overload that ties its members to JSON names. A generated assessment travels
 * twice: it arrives as a reply, then goes back whole inside the grade request together with the
 * learner's answers. The grading report that returns holds one list of feedback entries, which
 * refer to questions by id. The structs check nothing themselves, so ranges and matching ids are
 * the concern of the code that fills or reads them.
 */
#pragma once
// The backend's records of generated flashcards and assessments, and of grading an attempt.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cloud/api/record_basics.hpp"

namespace tess::cloud::api {

struct FlashcardRequest {
  std::string chunk;
  // A request that does not set a count asks for 10 cards.
  std::int64_t count = 10;
  std::optional<std::string> material_id;
};
// The pointer is unnamed and never read; its type alone selects the overload, so a spec can be had
// without an object of the record.
constexpr auto record_spec(const FlashcardRequest*) {
  using namespace json;
  // The string is the JSON name and the member pointer says where the value lives. Renaming a
  // member leaves the JSON as it is; changing the string changes what is exchanged with the
  // backend.
  return detail::located(record<FlashcardRequest>("FlashcardRequest", "", field("chunk", &FlashcardRequest::chunk),
                                                  detail::dflt(field("count", &FlashcardRequest::count)),
                                                  detail::opt(field("material_id", &FlashcardRequest::material_id))));
}

// The backend's card (not the stored flashcard row, which is `Flashcard` in the bindings; this one
// is `GeneratedFlashcard` there, so that the pages can name both).
struct Flashcard {
  std::string front;
  std::string back;
  std::vector<std::string> tags;
};
constexpr auto record_spec(const Flashcard*) {
  using namespace json;
  return detail::located(record<Flashcard>("GeneratedFlashcard", "", field("front", &Flashcard::front),
                                           field("back", &Flashcard::back),
                                           detail::dflt(field("tags", &Flashcard::tags))));
}

struct FlashcardResponse {
  // No minimum is set here, so code that shows the cards must cope with an empty list.
  std::vector<Flashcard> cards;
};
constexpr auto record_spec(const FlashcardResponse*) {
  using namespace json;
  return detail::located(record<FlashcardResponse>("FlashcardResponse", "", field("cards", &FlashcardResponse::cards)));
}

// ---------------------------------------------------------------------------------------------
// Assessments and grading

struct AssessmentRequest {
  std::vector<std::string> materials;
  std::vector<std::string> question_types;
  // Separate from the flashcard count, though both start at 10; changing one leaves the other
  // alone.
  std::int64_t count = 10;
  std::optional<std::string> prior_performance;
};
constexpr auto record_spec(const AssessmentRequest*) {
  using namespace json;
  // prior_performance is marked with skip_if_absent, while the optional material_id of the
  // flashcard request goes through detail::opt. These are two different field forms, so keep the
  // one a field already has.
  return detail::located(record<AssessmentRequest>(
      "AssessmentRequest", "", field("materials", &AssessmentRequest::materials),
      detail::dflt(field("question_types", &AssessmentRequest::question_types)),
      detail::dflt(field("count", &AssessmentRequest::count)),
      field("prior_performance", &AssessmentRequest::prior_performance).skip_if_absent()));
}

struct MatchPair {
  std::string left;
  std::string right;
};
constexpr auto record_spec(const MatchPair*) {
  using namespace json;
  return detail::located(record<MatchPair>("MatchPair", " One left↔right correspondence in a `matching` question.",
                                           field("left", &MatchPair::left), field("right", &MatchPair::right)));
}

// One flat struct serves all question formats, told apart by `type`. Nothing here ties the format
// to the optional members that are filled, so test each one before reading it.
struct Question {
  std::string id;
  std::string type;
  std::string prompt;
  // Absent and empty are different states here: nullopt means no list at all, which is not the
  // same as a list without entries.
  std::optional<std::vector<std::string>> choices;
  std::optional<std::string> correct;
  std::optional<std::vector<std::string>> answers;
  std::optional<std::vector<MatchPair>> pairs;
  std::optional<std::string> difficulty;
  // `concept` is a keyword since C++20, so the member needs the underscore while the JSON name in
  // the spec does not.
  std::optional<std::string> concept_;  // "concept" on the wire
  std::optional<std::string> rationale;
};
constexpr auto record_spec(const Question*) {
  using namespace json;
  // The description is a string argument and so part of the program's data, unlike a comment; keep
  // its line breaks and leading spaces when editing it.
  return detail::located(record<Question>(
      "Question",
      " A generated question in any of the seven supported formats.\n"
      "\n"
      " Which optional field carries the answer depends on `kind`: `choices` +\n"
      " `correct` for the single-choice formats, `answers` for `multi_select`,\n"
      " `fill_blank` and `ordering`, and `pairs` for `matching`. `correct` is always\n"
      " populated with a human-readable canonical answer so the review UI has one\n"
      " field it can render regardless of format.",
      field("id", &Question::id), field("type", &Question::type), field("prompt", &Question::prompt),
      detail::opt(field("choices", &Question::choices)), detail::opt(field("correct", &Question::correct)),
      detail::opt(field("answers", &Question::answers)), detail::opt(field("pairs", &Question::pairs)),
      detail::opt(field("difficulty", &Question::difficulty)), detail::opt(field("concept", &Question::concept_)),
      detail::opt(field("rationale", &Question::rationale))));
}

// Read from the generation reply and written again in GradeRequest, so a question field left out
// of the specs would also be missing when the attempt is graded.
struct GeneratedAssessment {
  std::string title;
  std::vector<Question> questions;
};
constexpr auto record_spec(const GeneratedAssessment*) {
  using namespace json;
  return detail::located(record<GeneratedAssessment>("GeneratedAssessment", "",
                                                     field("title", &GeneratedAssessment::title),
                                                     field("questions", &GeneratedAssessment::questions)));
}

struct AnswerSubmission {
  std::string question_id;
  // A single string whatever the question's format, so an answer with several parts must be turned
  // into text before it is stored here.
  std::string answer;
};
constexpr auto record_spec(const AnswerSubmission*) {
  using namespace json;
  return detail::located(record<AnswerSubmission>("AnswerSubmission", "",
                                                  field("question_id", &AnswerSubmission::question_id),
                                                  field("answer", &AnswerSubmission::answer)));
}

// Carries the assessment itself and not a reference to it, so the request is complete on its own.
// Nothing checks that every question has an answer or that each question_id occurs in the
// assessment.
struct GradeRequest {
  GeneratedAssessment assessment;
  std::vector<AnswerSubmission> answers;
};
constexpr auto record_spec(const GradeRequest*) {
  using namespace json;
  return detail::located(record<GradeRequest>("GradeRequest", "", field("assessment", &GradeRequest::assessment),
                                              field("answers", &GradeRequest::answers)));
}

struct QuestionFeedback {
  std::string question_id;
  bool correct = false;
  std::string explanation;
  std::optional<std::string> suggested_review;
  // Test for presence, not for zero: 0.0 is a real credit of nothing, while nullopt says that no
  // partial credit was given.
  std::optional<double> credit;
};
constexpr auto record_spec(const QuestionFeedback*) {
  using namespace json;
  return detail::located(record<QuestionFeedback>(
      "QuestionFeedback", "", field("question_id", &QuestionFeedback::question_id),
      field("correct", &QuestionFeedback::correct), field("explanation", &QuestionFeedback::explanation),
      detail::opt(field("suggested_review", &QuestionFeedback::suggested_review)),
      detail::opt(field("credit", &QuestionFeedback::credit,
                        " Partial credit in [0.0, 1.0] for compound formats (multi-select, matching,\n"
                        " ordering, cloze, short answer). `None` when the question is genuinely\n"
                        " all-or-nothing."))));
}

struct GradingReport {
  // The record sets no scale or bounds for the score, and 0.0 is also its initial value.
  double score = 0.0;
  std::vector<QuestionFeedback> feedback;
  std::string comprehension_summary;
};
constexpr auto record_spec(const GradingReport*) {
  using namespace json;
  return detail::located(record<GradingReport>("GradingReport", "", field("score", &GradingReport::score),
                                               field("feedback", &GradingReport::feedback),
                                               field("comprehension_summary", &GradingReport::comprehension_summary)));
}

}  // namespace tess::cloud::api
