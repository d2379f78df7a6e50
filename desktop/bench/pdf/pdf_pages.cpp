/*
 * Runs poppler's command-line tools and turns their output into pixels and words that can be
 * scored. Page counts, images and text all come through `run`, so a missing or failing tool
 * surfaces as an exception. Images go from `render_page` to `viewer_window`; text goes from
 * `document_text`, which marks the chrome lines, to `score_page`. Chrome detection and both sides
 * of the score split text with `words`, so a change there shifts them together. No tool output is
 * kept between calls: each call starts its tool again.
 */
#include "pdf/pdf_pages.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <stdexcept>

#include "text/unicode.hpp"

extern char** environ;

namespace tess::bench::pdf {
namespace {

// The standard output of a program (poppler's tools), or an exception naming it.
std::string run(const std::vector<std::string>& args) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  // The spawn call wants mutable `char*` arguments, so they point into `copy`, which has to
  // outlive it. No shell is involved: a path with spaces stays one argument.
  std::vector<std::string> copy = args;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end must be closed before reading; while it is open, the `read` loop below
  // would never see end of file.
  close(fds[1]);
  if (spawned != 0) {
    close(fds[0]);
    throw std::runtime_error(args[0] + " is needed (poppler-utils)");
  }
  // The pipe is drained before `waitpid`: the other way round, a tool whose output overfills the
  // pipe would block on writing while this process waits for its exit.
  std::string out;
  char buf[65536];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(args[0] + " failed");
  return out;
}

int page_count(const std::filesystem::path& pdf) {
  static const std::regex pages(R"(Pages:\s+(\d+))");
  const std::string info = run({"pdfinfo", pdf.string()});
  std::smatch m;
  if (!std::regex_search(info, m, pages)) throw std::runtime_error("pdfinfo gave no page count");
  return std::stoi(m[1]);
}

std::string unescape(std::string s) {
  // `&amp;` comes last so that `&amp;lt;`, the escaped form of the text `&lt;`, ends as `&lt;` and
  // not as `<`.
  static const std::pair<const char*, const char*> entities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&#39;", "'"}, {"&amp;", "&"}};
  for (const auto& [from, to] : entities)
    for (std::size_t at; (at = s.find(from)) != std::string::npos;) s.replace(at, std::strlen(from), to);
  return s;
}

bool letter_or_digit(char32_t c) { return text::is_alphanumeric(c); }

// Ligatures as the letters they stand for (pdftotext keeps some of them).
const char* ligature(char32_t c) {
  switch (c) {
    case 0xFB00: return "ff";
    case 0xFB01: return "fi";
    case 0xFB02: return "fl";
    case 0xFB03: return "ffi";
    case 0xFB04: return "ffl";
    default: return nullptr;
  }
}

// Whether `needle` occurs in `hay` as consecutive words.
bool contains_run(const std::vector<std::string>& hay, const std::vector<std::string>& needle) {
  // `std::search` reports an empty needle as found at the start, hence the explicit test. Words
  // must match exactly, so a head with one misread letter is not found.
  if (needle.empty() || needle.size() > hay.size()) return false;
  return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

}  // namespace

std::vector<Document> debian_pdfs() {
  const std::vector<Document> known = {
      {"libtasn1", "/usr/share/doc/libtasn1-doc/libtasn1.pdf"},
      {"shared-mime-info-spec", "/usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf"},
      {"bash", "/usr/share/doc/bash/bash.pdf"},
      {"bashref", "/usr/share/doc/bash/bashref.pdf"},
  };
  std::vector<Document> out;
  for (const auto& d : known)
    if (std::filesystem::exists(d.path)) out.push_back(d);
  return out;
}

std::vector<int> sample_pages(const std::filesystem::path& pdf, int count) {
  const int n = page_count(pdf);
  const int first = n > 20 ? 3 : 2;  // after the title page (and a long manual's copyright page)
  // With 50 pages and `count` 10, `first` is 3 and the step 47 / 10 = 4, giving pages 3, 7, and so
  // on to 39. The inner `max` prevents a division by zero, the outer one a step of 0, which would
  // repeat the first page.
  const int step = std::max(1, (n - first) / std::max(1, count));
  std::vector<int> out;
  for (int p = first; p <= n && static_cast<int>(out.size()) < count; p += step) out.push_back(p);
  return out;
}

Bitmap render_page(const std::filesystem::path& pdf, int page, int dpi) {
  const std::string ppm = run({"pdftoppm", "-r", std::to_string(dpi), "-f", std::to_string(page), "-l",
                               std::to_string(page), "-singlefile", pdf.string()});
  // "P6\n<width> <height>\n255\n" and the RGB bytes.
  std::size_t at = 0;
  auto field = [&]() {
    while (at < ppm.size() && std::isspace(static_cast<unsigned char>(ppm[at]))) ++at;
    const std::size_t start = at;
    while (at < ppm.size() && !std::isspace(static_cast<unsigned char>(ppm[at]))) ++at;
    return ppm.substr(start, at - start);
  };
  if (field() != "P6") throw std::runtime_error("pdftoppm gave no PPM");
  Bitmap b;
  b.width = static_cast<std::uint32_t>(std::stoul(field()));
  b.height = static_cast<std::uint32_t>(std::stoul(field()));
  if (field() != "255") throw std::runtime_error("pdftoppm gave an unexpected depth");
  // One whitespace byte ends the header. It is stepped over singly, not skipped as a run, since
  // the first pixel bytes may themselves have the value of a space or newline.
  ++at;
  const std::size_t n = std::size_t{b.width} * b.height;
  if (ppm.size() < at + n * 3) throw std::runtime_error("pdftoppm gave a short image");
  b.bgra.resize(n * 4);
  for (std::size_t i = 0; i < n; ++i) {
    const auto* rgb = reinterpret_cast<const std::uint8_t*>(ppm.data() + at + i * 3);
    b.bgra[i * 4] = rgb[2];
    b.bgra[i * 4 + 1] = rgb[1];
    b.bgra[i * 4 + 2] = rgb[0];
    b.bgra[i * 4 + 3] = 0xFF;
  }
  return b;
}

Bitmap viewer_window(const Bitmap& page, const Bitmap& first) {
  constexpr std::uint32_t kBar = 46;     // header bar
  constexpr std::uint32_t kMargin = 24;  // viewer background around the page
  Bitmap w;
  w.width = first.width + 2 * kMargin;
  w.height = kBar + first.height + 2 * kMargin;
  w.bgra.resize(std::size_t{w.width} * w.height * 4);
  for (std::uint32_t y = 0; y < w.height; ++y) {
    const std::uint8_t grey = y < kBar ? 0xE6 : 0xF4;
    for (std::uint32_t x = 0; x < w.width; ++x) {
      std::uint8_t* px = &w.bgra[(std::size_t{y} * w.width + x) * 4];
      px[0] = px[1] = px[2] = grey;
      px[3] = 0xFF;
    }
  }
  // The limits keep the copy inside the window but let a larger page cover the right and bottom
  // margins. For a `first` of 816 x 1056 the window is 864 x 1150, so at most 1080 rows and 840
  // columns are copied. A smaller page leaves background showing.
  const std::uint32_t rows = std::min(page.height, w.height - kBar - kMargin);
  const std::uint32_t cols = std::min(page.width, w.width - kMargin);
  for (std::uint32_t y = 0; y < rows; ++y)
    std::copy_n(&page.bgra[std::size_t{y} * page.width * 4], std::size_t{cols} * 4,
                &w.bgra[(std::size_t{kBar + kMargin + y} * w.width + kMargin) * 4]);
  return w;
}

std::vector<std::vector<TextLine>> document_text(const std::filesystem::path& pdf) {
  const std::string xml = run({"pdftotext", "-bbox-layout", pdf.string(), "-"});
  static const std::regex line_re(R"re(<line xMin="[\d.]+" yMin="([\d.]+)" xMax="[\d.]+" yMax="([\d.]+)">([\s\S]*?)</line>)re");
  static const std::regex word_re(R"re(<word[^>]*>([\s\S]*?)</word>)re");
  struct Placed {
    TextLine line;
    double top, bottom;
  };
  std::vector<std::vector<Placed>> pages;
  for (std::size_t at = 0; (at = xml.find("<page ", at)) != std::string::npos;) {
    const std::size_t end = xml.find("</page>", at);
    // `body` and `words_xml` are named strings because the regex iterators keep pointing into the
    // text they run over; a temporary would leave them dangling.
    const std::string body = xml.substr(at, end - at);
    at = end;
    std::vector<Placed> lines;
    for (auto it = std::sregex_iterator(body.begin(), body.end(), line_re); it != std::sregex_iterator(); ++it) {
      const std::string words_xml = (*it)[3];
      Placed p{{}, std::stod((*it)[1]), std::stod((*it)[2])};
      for (auto w = std::sregex_iterator(words_xml.begin(), words_xml.end(), word_re); w != std::sregex_iterator(); ++w) {
        if (!p.line.text.empty()) p.line.text += ' ';
        p.line.text += unescape((*w)[1]);
      }
      lines.push_back(std::move(p));
    }
    pages.push_back(std::move(lines));
  }
  // The page's top and bottom rows, and how many pages have a key in one of them.
  auto key = [](const std::string& t) {
    std::string k;
    // A word that starts with a digit becomes `#`, so "Chapter 3 Basics 17" and "Chapter 3 Basics
    // 19" share the key "Chapter # Basics # ", and a lone page number gives "# ".
    for (const auto& w : words(t)) k += (std::isdigit(static_cast<unsigned char>(w[0])) ? std::string("#") : w) + " ";
    return k;
  };
  // Edges are taken from the page's outermost lines, not from the paper, with a tolerance of 2
  // units for lines of one row whose boxes differ slightly. On a page without a running head the
  // first body line qualifies too; the count over pages then decides.
  auto at_edge = [](const std::vector<Placed>& lines, const Placed& l) {
    double first = 1e9, last = -1e9;
    for (const auto& o : lines) {
      first = std::min(first, o.top);
      last = std::max(last, o.bottom);
    }
    return l.top <= first + 2.0 || l.bottom >= last - 2.0;
  };
  std::map<std::string, int> pages_with;
  for (const auto& lines : pages) {
    // Collapses repeats within a page, so that a count of 2 in `pages_with` means two different
    // pages. All pages are counted before the loop below marks a line.
    std::map<std::string, bool> seen;
    for (const auto& l : lines)
      if (at_edge(lines, l)) seen[key(l.line.text)] = true;
    for (const auto& [k, _] : seen) ++pages_with[k];
  }
  std::vector<std::vector<TextLine>> out;
  for (auto& lines : pages) {
    std::vector<TextLine> page;
    for (auto& l : lines) {
      if (at_edge(lines, l)) {
        const std::string k = key(l.line.text);
        l.line.chrome = k == "# " || pages_with[k] >= 2;
      }
      // Only the text and flag are moved out; `top` and `bottom` stay valid, and `at_edge` still
      // reads them for the page's later lines.
      page.push_back(std::move(l.line));
    }
    out.push_back(std::move(page));
  }
  return out;
}

std::vector<std::string> words(std::string_view s) {
  std::vector<std::string> out;
  std::string current;
  // Case is kept, so "The" and "the" are different words, and an apostrophe separates: "don't"
  // gives "don" and "t". Empty words are not produced, which lets `document_text` read `w[0]`
  // unchecked.
  for (char32_t c : text::code_points(s)) {
    if (const char* lig = ligature(c)) {
      current += lig;
    } else if (letter_or_digit(c)) {
      char bytes[4];
      std::int32_t n = 0;
      U8_APPEND_UNSAFE(bytes, n, c);
      current.append(bytes, static_cast<std::size_t>(n));
    } else if (!current.empty()) {
      out.push_back(std::move(current));
      current.clear();
    }
  }
  if (!current.empty()) out.push_back(std::move(current));
  return out;
}

Score& Score::operator+=(const Score& o) {
  // Adding raw counts weights pages by length: 90 of 100 words and 400 of 400 make 490 of 500, or
  // 98 %, not the 95 % that averaging the two percentages would give.
  page_words += o.page_words;
  found += o.found;
  extra += o.extra;
  rows += o.rows;
  chrome_rows += o.chrome_rows;
  for (const auto& [w, c] : o.missed) missed[w] += c;
  for (const auto& [w, c] : o.excess) excess[w] += c;
  return *this;
}

Score score_page(const std::vector<TextLine>& page, const std::vector<std::string>& paragraphs) {
  // Holds how many of each word are still unclaimed. For a page "the the cat" and a paragraph "the
  // the the", two are found, the third "the" is extra and "cat" is left over as missed. `found`
  // can therefore not exceed `page_words`.
  std::map<std::string, std::int64_t> wanted;
  std::vector<std::vector<std::string>> chrome;
  Score s;
  for (const auto& line : page) {
    auto ws = words(line.text);
    if (line.chrome) {
      // A head or foot with words in it (a lone page number cannot be told apart inside a row).
      const bool has_letters = std::any_of(ws.begin(), ws.end(), [](const std::string& w) {
        return std::any_of(w.begin(), w.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); });
      });
      // One-word heads are not searched for either, as `contains_run` would match that word
      // anywhere in a paragraph's body text.
      if (ws.size() >= 2 && has_letters) chrome.push_back(std::move(ws));
      continue;
    }
    for (auto& w : ws) {
      ++wanted[w];
      ++s.page_words;
    }
  }
  for (const auto& p : paragraphs) {
    const auto ws = words(p);
    ++s.rows;
    // A paragraph counts once however many heads it holds. Its head words still go through the
    // loop below, where they become extra unless the page's body has unclaimed copies of them.
    if (std::any_of(chrome.begin(), chrome.end(), [&](const auto& c) { return contains_run(ws, c); })) ++s.chrome_rows;
    for (const auto& w : ws) {
      auto it = wanted.find(w);
      if (it != wanted.end() && it->second > 0) {
        --it->second;
        ++s.found;
      } else {
        ++s.extra;
        ++s.excess[w];
      }
    }
  }
  for (const auto& [w, c] : wanted)
    if (c > 0) s.missed[w] += static_cast<std::uint64_t>(c);
  return s;
}

std::string worst_words(const Score& s, std::size_t n) {
  auto top = [n](const std::map<std::string, std::uint64_t>& m) {
    std::vector<std::pair<std::string, std::uint64_t>> v(m.begin(), m.end());
    // Only counts are compared, so the order among words with equal counts is not fixed.
    std::sort(v.begin(), v.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    std::string out;
    for (std::size_t i = 0; i < std::min(n, v.size()); ++i)
      out += " " + v[i].first + "(" + std::to_string(v[i].second) + ")";
    return out;
  };
  return "missed:" + top(s.missed) + "\n  excess:" + top(s.excess);
}

}  // namespace tess::bench::pdf
