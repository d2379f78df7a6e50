#pragma once
// The learner's caption language, from the locale environment.

#include <string>
#include <string_view>

namespace tess::media::captions {

// Two lower-case letters from the first of LC_ALL, LC_MESSAGES, LANG and LANGUAGE that names a
// language ("de_DE.UTF-8" gives "de", "fr:en" gives "fr"; "C.UTF-8" and "POSIX" are passed over);
// "en" when none does.
std::string learner_language();

// The primary subtag of a language tag, ASCII letters lower-cased: the text before the first
// "-" or "_" ("pt-BR" gives "pt").
std::string primary_language(std::string_view tag);

}  // namespace tess::media::captions
