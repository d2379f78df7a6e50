#pragma once
// PDF pages for the recognition benchmarks: a page as a viewer shows it (poppler's pdftoppm at a
// screen scale), the page's own text (pdftotext, with the position of each line) and the word
// accuracy of what the reading pipeline made of it.
//
// Word accuracy is the share of the page's words that the pipeline gave back, each word counted
// as often as it occurs (its order is left out: pdftotext reads a table column by column, the
// recogniser row by row). A word is a run of letters and digits; everything else separates
// words, so "asn1_create_element" is three words on both sides and punctuation is not judged.
// The running heads, feet and page numbers are not part of the page's text: they are chrome, and
// a stored paragraph that carries one is counted apart. They are found in the PDF's own text as
// the lines of a page's top or bottom row that recur (digits aside) at the top or bottom of
// another page, or that are a number alone.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tess::bench::pdf {

// The Debian documentation PDFs the benchmarks read, those installed on this machine.
struct Document {
  std::string name;  // short name for the benchmark's label
  std::filesystem::path path;
};
std::vector<Document> debian_pdfs();

// Pages of the document: `count` pages spread evenly from its first pages of text to its end.
std::vector<int> sample_pages(const std::filesystem::path& pdf, int count);

// A rendered page: rows top to bottom, bytes blue, green, red, alpha.
struct Bitmap {
  std::vector<std::uint8_t> bgra;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
// The page rendered at `dpi` (pdftoppm, antialiased as a viewer draws it).
Bitmap render_page(const std::filesystem::path& pdf, int page, int dpi);

// The page as a document viewer's window shows it at that scale: a grey header bar, the page on
// the viewer's light grey background with a margin around it. The window is sized for `first`
// (the first page read), and a page of another size is cut or padded to it.
Bitmap viewer_window(const Bitmap& page, const Bitmap& first);

// One line of the page's own text.
struct TextLine {
  std::string text;
  bool chrome = false;  // a running head, foot or page number
};
// Every page's lines (page 1 first).
std::vector<std::vector<TextLine>> document_text(const std::filesystem::path& pdf);

// The words of a text (see above), ligatures spelt out.
std::vector<std::string> words(std::string_view text);

struct Score {
  std::uint64_t page_words = 0;   // words of the page's text (chrome left out)
  std::uint64_t found = 0;        // of those, words the pipeline gave back
  std::uint64_t extra = 0;        // words the pipeline gave that the page's text lacks
  std::uint64_t rows = 0;         // paragraphs the pipeline gave
  std::uint64_t chrome_rows = 0;  // of those, paragraphs that carry a running head or foot
  // Which words were missed and which were given in excess, with their counts.
  std::map<std::string, std::uint64_t> missed;
  std::map<std::string, std::uint64_t> excess;
  Score& operator+=(const Score& o);
  double accuracy() const { return page_words == 0 ? 0.0 : 100.0 * static_cast<double>(found) / page_words; }
  double extra_share() const { return page_words == 0 ? 0.0 : 100.0 * static_cast<double>(extra) / page_words; }
};
// What the paragraphs made of one page, against the page's own lines.
Score score_page(const std::vector<TextLine>& page, const std::vector<std::string>& paragraphs);
// The `n` words missed most often and given in excess most often, for a look at what went wrong.
std::string worst_words(const Score& s, std::size_t n);

}  // namespace tess::bench::pdf
