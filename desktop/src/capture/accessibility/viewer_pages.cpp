#include "capture/accessibility/viewer_pages.hpp"

#include <algorithm>
#include <deque>

#include "capture/accessibility/assemble.hpp"
#include "text/unicode.hpp"

namespace tess::capture::accessibility {
namespace {

namespace control_type = platform::automation::control_type;

// Elements looked at for a page container, per document, and how deep below it, where the
// platform cannot search; a list longer than this (a strip of thumbnails) is not looked into.
constexpr std::size_t kContainerLook = 120;
constexpr std::size_t kContainerDepth = 16;
constexpr std::size_t kLongList = 64;
// Pages and regions asked for in one search: a viewer's pages come first among them.
constexpr std::size_t kPagesAsked = 12;
// A container shows a page among its first few children (Chromium's first is a status line).
constexpr std::size_t kFirstChildren = 3;
// Children of a container looked at, and elements read on one page.
constexpr std::size_t kMaxPages = 20000;
constexpr std::size_t kMaxPageElements = 3000;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The last word of a name of more than one word ("27" of "Page 27"); empty where there is none.
std::string_view last_word(std::string_view name) {
  const auto t = text::trim(name);
  const auto space = t.find_last_of(' ');
  return space == std::string_view::npos || space == 0 ? std::string_view() : t.substr(space + 1);
}

// "Page 27", "Seite 27": a word and a number.
std::optional<std::size_t> number_in_name(std::string_view name) {
  const auto digits = last_word(name);
  if (digits.empty() || digits.size() > 6 || !std::ranges::all_of(digits, is_digit)) return std::nullopt;
  std::size_t n = 0;
  for (char c : digits) n = n * 10 + static_cast<std::size_t>(c - '0');
  return n;
}

// pdf.js names a page by its printed label: "Page 27", the front matter's "Page xii", a title
// page's "Page T-1". A label is the second of two words, and holds a digit or is a roman numeral.
bool label_in_name(std::string_view name) {
  const auto t = text::trim(name);
  const auto label = last_word(t);
  if (label.empty() || label.size() > 12 || t.find(' ') != t.find_last_of(' ')) return false;
  if (std::ranges::any_of(label, is_digit)) return true;
  return std::ranges::all_of(label, [](char c) { return std::string_view("ivxlcdmIVXLCDM").find(c) != std::string_view::npos; });
}

bool is_page_role(Automation& a, Element e) { return a.aria_role(e).value_or("") == "page"; }

// Fields and buttons on a page (a PDF form's) hold what a reader types, not the document.
bool is_form_control(const std::optional<std::int32_t>& c) {
  return c == control_type::Button || c == control_type::Edit || c == control_type::ComboBox ||
         c == control_type::CheckBox || c == control_type::RadioButton;
}

bool holds_pages(Automation& a, Element e) {
  std::size_t k = 0;
  for (auto c = a.first_child(e); c && k < kFirstChildren; c = a.next_sibling(*c), ++k)
    if (is_viewer_page(a, *c)) return true;
  return false;
}

std::optional<Element> search_from(Automation& a, Element start) {
  std::deque<std::pair<Element, std::size_t>> queue{{start, 0}};
  std::size_t looked = 0;
  while (!queue.empty() && looked < kContainerLook) {
    const auto [e, depth] = queue.front();
    queue.pop_front();
    ++looked;
    if (holds_pages(a, e)) return e;
    if (depth >= kContainerDepth || a.child_count(e).value_or(0) > kLongList) continue;
    for (auto c = a.first_child(e); c; c = a.next_sibling(*c)) {
      if (queue.size() >= kContainerLook) break;
      // The viewer's toolbar and its controls hold no pages.
      const auto control = a.control_type(*c);
      if (control == control_type::ToolBar || is_form_control(control)) continue;
      queue.emplace_back(*c, depth + 1);
    }
  }
  return std::nullopt;
}

void add_lines(Automation& a, Element e, std::vector<TextPiece>& out) {
  const auto lines = a.text_lines(e, kMaxGetTextChars);
  if (!lines) return;
  for (const auto& l : *lines)
    if (l.rect && !text::is_blank(l.text)) out.push_back({l.text, to_screen_rect(*l.rect)});
}

void collect(Automation& a, Element e, std::size_t depth, std::size_t& visited, std::vector<TextPiece>& out) {
  if (depth >= kMaxWalkDepth || visited >= kMaxPageElements) return;
  ++visited;
  if (is_form_control(a.control_type(e))) return;
  if (is_page_role(a, e)) {
    add_lines(a, e, out);  // evince: the page's text is the page's own
    return;
  }
  const auto runs = a.text_runs(e, kMaxGetTextChars);
  if (runs) {
    std::string text;  // the element's own text, without the objects embedded in it
    for (const auto& r : *runs) text += r.text;
    const auto embeds =
        static_cast<std::size_t>(std::ranges::count_if(*runs, [](const auto& r) { return r.embedded.has_value(); }));
    // The text is the element's own where every child is embedded in it (a child that is not,
    // Chromium's text leaf, is part of it and read below).
    const bool own = embeds == 0 || a.child_count(e).value_or(0) <= embeds;
    if (text.find('\n') != std::string::npos) {
      if (embeds == 0) {
        add_lines(a, e, out);
        return;
      }
    } else if (own && !text.empty()) {
      // A run of white space is kept: pdf.js gives the space between two runs as a run of its
      // own, and the runs beside it may stand closer than a space's width. A run that holds a
      // link (pdf.js hangs the link's area below the run) is a run all the same.
      if (const auto r = a.bounding_rect(e)) out.push_back({std::move(text), to_screen_rect(*r)});
    }
    if (embeds == 0) return;
  }
  for (auto c = a.first_child(e); c; c = a.next_sibling(*c)) collect(a, *c, depth + 1, visited, out);
}

std::optional<ScreenRect> intersect(const ScreenRect& a, const ScreenRect& b) {
  const double l = std::max(a.x, b.x), t = std::max(a.y, b.y);
  const double r = std::min(a.x + a.width, b.x + b.width), bo = std::min(a.y + a.height, b.y + b.height);
  if (r <= l || bo <= t) return std::nullopt;
  return ScreenRect{l, t, r - l, bo - t};
}

}  // namespace

bool is_viewer_page(Automation& automation, Element element) {
  const auto role = automation.aria_role(element).value_or("");
  if (role == "page") return true;
  // pdf.js's pages are regions named by their labels; Chromium's PDF viewer gives its pages as
  // landmarks without any ARIA role (a group here), named by their numbers.
  if (role == "region") return label_in_name(automation.name(element).value_or(""));
  if (!role.empty() || automation.control_type(element) != control_type::Group) return false;
  return number_in_name(automation.name(element).value_or("")).has_value();
}

std::optional<Element> find_page_container(Automation& automation, Element root, bool thorough) {
  if (holds_pages(automation, root)) return root;  // evince: the document is the viewer
  // pdf.js's and Chromium's pages are regions: one search finds the first (also inside the
  // document Chromium embeds in its viewer), and its parent holds them all.
  const auto landmarks = automation.find_all(root, platform::automation::Search::Pages, kPagesAsked);
  if (landmarks)
    for (Element e : *landmarks)
      if (is_viewer_page(automation, e)) return automation.parent(e);
  std::vector<Element> documents{root};
  if (auto found = automation.find_all(root, platform::automation::Search::Documents, kMaxVisited))
    for (Element d : *found)
      if (d != root) documents.push_back(d);
  // The innermost documents first: Chromium's pages lie in a document inside the viewer's page.
  std::reverse(documents.begin() + 1, documents.end());
  for (Element d : documents)
    if (holds_pages(automation, d)) return d;
  if (landmarks && !thorough) return std::nullopt;  // the search saw no page: no viewer here
  for (Element d : documents)
    if (auto found = search_from(automation, d)) return found;
  return std::nullopt;
}

std::optional<ScreenRect> page_view(Automation& automation, Element container, const std::optional<ScreenRect>& window) {
  const auto own = automation.bounding_rect(container);
  std::optional<ScreenRect> view = own ? std::optional(to_screen_rect(*own)) : window;
  if (!view) return std::nullopt;
  if (auto parent = automation.parent(container))
    if (auto r = automation.bounding_rect(*parent)) view = intersect(*view, to_screen_rect(*r));
  if (view && window) view = intersect(*view, *window);
  return view;
}

std::vector<ShownPage> shown_pages(Automation& automation, Element container, std::size_t& hint) {
  std::vector<Element> children;
  for (auto c = automation.first_child(container); c && children.size() < kMaxPages; c = automation.next_sibling(*c))
    children.push_back(*c);
  std::vector<ShownPage> out;
  if (children.empty()) return out;
  const auto shown = [&](std::size_t i) { return is_viewer_page(automation, children[i]) && automation.showing(children[i]); };
  // Outwards from where the pages were last seen, to the first page shown.
  const std::size_t n = children.size();
  std::size_t start = std::min(hint, n - 1);
  std::optional<std::size_t> found;
  for (std::size_t d = 0; d < n && !found; ++d) {
    if (start + d < n && shown(start + d)) found = start + d;
    else if (d > 0 && d <= start && shown(start - d)) found = start - d;
  }
  if (!found) return out;
  std::size_t first = *found, last = *found;
  while (first > 0 && shown(first - 1)) --first;
  while (last + 1 < n && shown(last + 1)) ++last;
  hint = first;
  for (std::size_t i = first; i <= last; ++i) {
    ShownPage p{children[i], i + 1, std::nullopt};
    if (auto numbered = number_in_name(automation.name(children[i]).value_or(""))) p.number = *numbered;
    if (auto r = automation.bounding_rect(children[i])) p.rect = to_screen_rect(*r);
    out.push_back(p);
  }
  return out;
}

std::optional<Element> page_beside(Automation& automation, Element container, Element page) {
  std::optional<Element> before;
  std::size_t i = 0;
  for (auto c = automation.first_child(container); c && i < kMaxPages; c = automation.next_sibling(*c), ++i) {
    if (*c != page) {
      before = *c;
      continue;
    }
    if (const auto after = automation.next_sibling(*c); after && is_viewer_page(automation, *after)) return after;
    return before && is_viewer_page(automation, *before) ? before : std::nullopt;
  }
  return std::nullopt;
}

std::vector<TextPiece> page_pieces(Automation& automation, Element page) {
  std::vector<TextPiece> out;
  std::size_t visited = 0;
  collect(automation, page, 0, visited, out);
  return out;
}

}  // namespace tess::capture::accessibility
