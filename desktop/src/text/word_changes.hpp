#pragma once
// Whether two alike texts say different things. A paragraph recognised again (OCR of the same
// lines a few pixels lower) comes back with a few misread characters spread over its words; two
// neighbouring paragraphs of a reference manual ("retrieve row lower bound", "retrieve row upper
// bound") can be just as alike by edit distance, yet differ in whole words or in a number. The
// near-duplicate test asks this after its similarity test, so that only re-reads are absorbed.
//
// The rule, over the two texts' words (runs of letters and digits; everything else only
// separates them, so spacing, punctuation and a hyphenated line break never count):
//   1. Letters that recognition confuses are taken as one: i, l and 1; o and 0; "rn" and "m";
//      "vv" and "w"; a ligature and its letters. Case is folded. One lookalike read for another
//      (m and n, n and u, n and h, h and b, c, e and o, a and o, i and j, f and t, u and v) is a
//      misreading too.
//   2. The two texts are aligned character by character (letters and digits only, so a word
//      split or joined by a misread space costs nothing) and every edit is charged to the word it
//      falls in, in each text.
//   3. A digit turned into another digit, added or dropped makes a different number, and a
//      different paragraph. A letter read as a digit or a digit as a letter ("int 3" for
//      "int j") is a misreading and costs nothing.
//   4. Any other edit counts against its word. A word of up to three letters must come back
//      unchanged ("lb" and "ub", "row" and "col"); a longer word may take one edit per eight
//      letters, at least one ("bound" read "bouud"). Two edits in a word of four to fifteen
//      letters ("upper" for "lower") make another word.
//   5. Whole words of the stored text that the new read lacks at its start or its end are not
//      charged: the same lines, cut earlier this time (the similarity test bounds how much). Words
//      the new read has beyond the stored text are charged: they are text the learner would lose.
// Pure; no failure.

#include <string_view>

namespace tess::text {

// True when the new read differs from the stored text in a word that matters by the rule above;
// false for a re-read of the same text (and for equal texts).
bool differs_in_words_that_matter(std::string_view stored, std::string_view read);

}  // namespace tess::text
