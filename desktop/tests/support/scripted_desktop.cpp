/*
 * Turns a JSON script into a flat vector of nodes linked by index, and answers window queries and
 * automation calls from it. An automation object hands out an element as its node index plus one,
 * which leaves 0 free to mean no element. Calls that look an element up pass through node(), which
 * counts them, makes a scroll that is due, applies the read's call budget and the scripted
 * failures, and gives null where the call must answer absent. begin_read() starts a new budget and
 * clears the recorded failure. The test changes the desktop while reads go on, so mutex_ guards
 * what moves; it is not recursive, hence node() is called before a method takes the lock itself.
 */
#include "support/scripted_desktop.hpp"

#include <algorithm>
#include <functional>

#include "json/strict.hpp"
#include "text/unicode.hpp"

namespace tess::test_support {
namespace {

using json::Json;

std::optional<std::int32_t> control_by_name(std::string_view name) {
  // The transparent comparator std::less<> lets find() take the string_view without building a
  // string for the lookup.
  static const std::map<std::string, std::int32_t, std::less<>> known = {
      {"button", 0xC350},   {"edit", 0xC354},     {"hyperlink", control_type::Hyperlink},
      {"list", 0xC358},     {"listitem", control_type::ListItem}, {"text", control_type::Text},
      {"group", 0xC36A},    {"custom", 0xC36B},   {"dataitem", control_type::DataItem},
      {"document", control_type::Document},       {"window", 0xC370}, {"pane", 0xC371},
  };
  auto it = known.find(name);
  if (it == known.end()) return std::nullopt;
  return it->second;
}

// A member of another JSON type counts as absent, not as an error: "name": 5 leaves the element
// without a name.
std::optional<std::string> opt_text(const Json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Cuts a (valid UTF-8) text to at most `max` characters.
std::string cut_chars(const std::string& s, std::size_t max) {
  std::size_t seen = 0, i = 0;
  while (i < s.size() && seen < max) {
    const auto lead = static_cast<unsigned char>(s[i]);
    // The lead byte gives the length of the sequence, so a cut never falls inside a character.
    // With max 2, "é€x" advances by 2 and then by 3 bytes and keeps the first five.
    i += lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    ++seen;
  }
  // A lead byte near the end may promise more bytes than the text has, so the end is held to the
  // size.
  return s.substr(0, std::min(i, s.size()));
}

}  // namespace

// One reader's view of the desktop. The budget count and the recorded failure belong to the
// object, while the nodes, the total call count and the pending scroll are shared through d_, so
// the desktop must outlive it.
class ScriptedAutomation final : public Automation {
 public:
  explicit ScriptedAutomation(ScriptedDesktop& d) : d_(d) {}

  std::optional<Element> element_from_window(WindowHandle window) override {
    {
      // The lock covers the flag alone; the window list does not change once the script is loaded.
      std::lock_guard lock(d_.mutex_);
      if (d_.fail_window_element_) return std::nullopt;
    }
    const auto* w = d_.window(window);
    if (w == nullptr || !w->root) return std::nullopt;
    return *w->root + 1;
  }
  std::optional<Element> focused_element() override {
    if (!d_.focused_) return std::nullopt;
    return *d_.focused_ + 1;
  }
  std::optional<Element> first_child(Element e) override {
    // The name passed to node() is the one a script lists under "fail" or a test gives to
    // fail_calls(). Here it is "children", so such an element appears to have none and the read
    // records a failure.
    const auto* n = node(e, "children");
    if (n == nullptr || n->children.empty()) return std::nullopt;
    return n->children.front() + 1;
  }
  std::optional<Element> next_sibling(Element e) override {
    // An empty call name cannot be scripted to fail, but the call still counts towards the budget.
    if (node(e, {}) == nullptr) return std::nullopt;
    auto it = d_.next_sibling_.find(e - 1);
    if (it == d_.next_sibling_.end()) return std::nullopt;
    return it->second + 1;
  }
  std::optional<std::int32_t> control_type(Element e) override {
    // Counted before the lookup, so a read of the type that then fails is counted as well.
    d_.control_type_reads_.fetch_add(1);
    const auto* n = node(e, "control");
    return n ? n->control : std::nullopt;
  }
  std::optional<std::string> name(Element e) override {
    const auto* n = node(e, "name");
    return n ? n->name : std::nullopt;
  }
  std::optional<std::string> aria_role(Element e) override {
    const auto* n = node(e, "role");
    return n ? n->role : std::nullopt;
  }
  std::optional<ElementRect> bounding_rect(Element e) override {
    const auto* n = node(e, "rect");
    if (n == nullptr) return std::nullopt;
    std::lock_guard lock(d_.mutex_);  // scroll moves it
    return n->rect;
  }
  void begin_read() override {
    failure_.reset();
    read_calls_ = 0;
  }
  std::optional<std::string> failure() const override { return failure_; }
  // Ignores the element, as one stamp serves the whole desktop, and does not pass through node():
  // asking for it uses up no budget and cannot set off a pending scroll.
  std::optional<std::uint64_t> change_stamp(Element) override {
    if (!d_.report_changes_.load()) return std::nullopt;
    return d_.changes_.load();
  }
  std::optional<std::string> value(Element e) override {
    const auto* n = node(e, "value");
    return n ? n->value : std::nullopt;
  }
  std::optional<std::string> document_text(Element e, std::size_t max_chars) override {
    const auto* n = node(e, "text");
    // A text pattern wins over runs: an element with both answers with its "text", and with an
    // empty document when it has a selection but no text. Runs alone are joined by expanded(), and
    // an element with neither has no document.
    if (n == nullptr || (!n->text_pattern && !n->runs)) return std::nullopt;
    if (!n->text_pattern) return cut_chars(expanded(*n), max_chars);
    return cut_chars(n->text.value_or(""), max_chars);
  }
  std::optional<std::vector<platform::automation::TextRun>> text_runs(Element e, std::size_t max_chars) override {
    const auto* n = node(e, "runs");
    if (n == nullptr || !n->runs) return std::nullopt;
    return runs_between(*n->runs, 0, n->runs->size(), max_chars);
  }
  // The pieces of the text from the first that ends below `top` to the last that begins above
  // `bottom`, each placed where its leaf or element stands (a string where the piece before it).
  std::optional<platform::automation::TextStretch> text_stretch(Element e, double top, double bottom,
                                                                std::size_t max_chars) override {
    // Fails together with text_runs(), as both go by the call name "runs".
    const auto* n = node(e, "runs");
    if (n == nullptr || !n->runs) return std::nullopt;
    const auto& runs = *n->runs;
    std::lock_guard lock(d_.mutex_);  // scroll moves them
    // Starts as an empty stretch, with first past the end and last at 0; first is set once, at the
    // first match, while last moves on with each match.
    std::size_t first = runs.size(), last = 0;
    std::optional<ElementRect> place;
    for (std::size_t i = 0; i < runs.size(); ++i) {
      // A leaf's characters are held as plain text but placed by the leaf's own rectangle. A
      // string has neither index and keeps the place of the piece before it.
      const auto of = runs[i].node ? runs[i].node : runs[i].leaf;
      if (of) place = d_.nodes_[*of].rect;
      // Without a place the piece cannot be compared with the band. This happens for a string
      // ahead of the first placed piece, and for a leaf or embedded element without a "rect".
      if (!place) return std::nullopt;  // not placed
      // Edges that just touch count as inside. With pieces at 0-20, 20-40 and 40-60 and a band
      // from 25 to 35, first becomes 1 and last 2, so only the middle piece is taken.
      if (first == runs.size() && static_cast<double>(place->bottom) >= top) first = i;
      if (static_cast<double>(place->top) <= bottom) last = i + 1;
    }
    // Nothing lies in the band, yet the flags still tell on which side the text is: a band above
    // the whole text gives first 0 and last 0 (true, false), one below it gives both equal to the
    // size (false, true).
    if (first >= last) return platform::automation::TextStretch{{}, first == 0, last >= runs.size()};
    return platform::automation::TextStretch{runs_between(runs, first, last, max_chars), first == 0, last == runs.size()};
  }
  std::optional<std::string> attribute(Element e, std::string_view key) override {
    // Attributes have no call name of their own: they fail when "role" does.
    const auto* n = node(e, "role");
    if (n == nullptr) return std::nullopt;
    auto it = n->attributes.find(key);
    if (it == n->attributes.end()) return std::nullopt;
    return it->second;
  }
  bool showing(Element e) override {
    const auto* n = node(e, {});
    // An unknown element, or a call past the budget, counts as showing, so that a missing answer
    // does not hide anything.
    if (n == nullptr) return true;
    std::lock_guard lock(d_.mutex_);  // the viewer pages on
    return n->showing;
  }
  std::optional<Element> parent(Element e) override {
    const auto* n = node(e, {});
    if (n == nullptr || !n->parent) return std::nullopt;
    return *n->parent + 1;
  }
  std::optional<std::vector<platform::automation::TextLine>> text_lines(Element e, std::size_t max_chars) override {
    const auto* n = node(e, "lines");
    if (n == nullptr || !n->lines) return std::nullopt;
    std::lock_guard lock(d_.mutex_);  // scroll moves them
    std::vector<platform::automation::TextLine> out;
    std::size_t left = max_chars;
    for (const auto& l : *n->lines) {
      if (left == 0) break;
      out.push_back({cut_chars(l.text, left), l.rect});
      left -= std::min(left, l.text.size());
    }
    return out;
  }
  std::optional<std::vector<std::string>> selection(Element e, std::size_t max_chars) override {
    const auto* n = node(e, "text");
    if (n == nullptr || !n->text_pattern) return std::nullopt;
    std::vector<std::string> out;
    // The limit holds for each selected range by itself, not for their sum. A text pattern without
    // a selection gives an empty list, which differs from the absent answer of an element without
    // the pattern.
    for (const auto& s : n->selection.value_or(std::vector<std::string>{})) out.push_back(cut_chars(s, max_chars));
    return out;
  }

 private:
  // The node of an element, or null when the element is unknown or the call fails on it.
  const ScriptedDesktop::Node* node(Element e, std::string_view call) {
    // Comes before the other checks, so the call that makes a scroll due already sees the moved
    // tree. The number counts the calls of all automation objects, and a call that then fails
    // still counts.
    d_.move_when_due(d_.calls_.fetch_add(1) + 1);
    // With a budget of 5, calls 1 to 5 are answered and the sixth and later ones fail until
    // begin_read() sets the count back. Without a budget read_calls_ is not advanced.
    if (d_.calls_per_read_ && ++read_calls_ > *d_.calls_per_read_) {
      // The first failure of a read is kept; later ones do not replace it.
      if (!failure_) failure_ = "the read took longer than its time budget";
      return nullptr;
    }
    // An element that was never handed out is answered as absent without recording a failure.
    if (e == 0 || e > d_.nodes_.size()) return nullptr;
    const auto& n = d_.nodes_[e - 1];
    bool fails = !call.empty() && n.fails.contains(std::string(call));
    if (!call.empty() && !fails) {
      // failing_calls_ can change during a read and needs the lock; the node's own list is fixed
      // once the script is loaded. The lock ends with this block, before the caller may take it.
      std::lock_guard lock(d_.mutex_);
      fails = d_.failing_calls_.contains(std::string(call));
    }
    if (fails) {
      if (!failure_) failure_ = std::string(call) + ": the scripted call failed";
      return nullptr;
    }
    // The pointer stays valid after the return because nodes_ does not grow once from_json() is
    // done. The fields that scroll() and set_showing() change still have to be read under the
    // lock.
    return &n;
  }
  // Pieces [from, to) of a text as runs, at most `max_chars` characters, the characters of
  // neighbouring pieces in one run.
  static std::vector<platform::automation::TextRun> runs_between(const std::vector<ScriptedDesktop::Node::Run>& runs,
                                                                 std::size_t from, std::size_t to, std::size_t max_chars) {
    std::vector<platform::automation::TextRun> out;
    std::size_t left = max_chars;
    // An embedded element uses up one character of the limit. For "ab", an element and "cd" with a
    // limit of 4, the result is "ab", the element and "c".
    for (std::size_t i = from; i < to && left > 0; ++i) {
      const auto& r = runs[i];
      if (r.node) {
        out.push_back({{}, *r.node + 1});
        --left;
        continue;
      }
      auto cut = cut_chars(r.text, left);
      left -= std::min(left, text::char_count(cut));
      // A leaf's text joins the run before it here, so "See " followed by a leaf "this" comes out
      // as one run "See this". Only an embedded element starts a new one.
      if (!out.empty() && !out.back().embedded) out.back().text += cut;
      else out.push_back({std::move(cut), std::nullopt});
    }
    return out;
  }
  // The runs of a node with each embedded node's own text in its place.
  std::string expanded(const ScriptedDesktop::Node& n) const {
    // Goes to the nodes directly, so the embedded elements cost no calls and their scripted
    // failures do not apply.
    std::string out;
    for (const auto& r : n.runs.value_or(std::vector<ScriptedDesktop::Node::Run>{}))
      out += r.node ? expanded(d_.nodes_[*r.node]) : r.text;
    // A node without runs stands for its text, or failing that its name, or else nothing. This
    // also ends the recursion.
    if (!n.runs) out = n.text.value_or(n.name.value_or(""));
    return out;
  }

  ScriptedDesktop& d_;
  // The first failure since begin_read(), absent while no call has failed.
  std::optional<std::string> failure_;
  std::size_t read_calls_ = 0;
};

// Loads windows in order and adds each root's tree depth first, so a parent's index is lower than
// its children's. The nested add() returns no index on a bad element and leaves the reason in
// error, which the window loop turns into InvalidInput.
Result<std::unique_ptr<ScriptedDesktop>> ScriptedDesktop::from_json(std::string_view script) {
  auto doc = json::parse(script);
  if (!doc) return invalid_input("desktop script: " + doc.error().message);
  if (!doc->is_object()) return invalid_input("desktop script: expected an object");
  std::unique_ptr<ScriptedDesktop> d(new ScriptedDesktop());
  std::map<std::string, std::size_t> ids;
  std::string error;

  std::function<std::optional<std::size_t>(const Json&)> add = [&](const Json& j) -> std::optional<std::size_t> {
    if (!j.is_object()) {
      error = "an element must be an object";
      return std::nullopt;
    }
    Node n;
    n.id = opt_text(j, "id");
    if (auto it = j.find("control"); it != j.end()) {
      if (it->is_number_integer()) {
        n.control = it->get<std::int32_t>();
      } else if (it->is_string()) {
        n.control = control_by_name(it->get<std::string>());
        // An unknown name is refused, so a misspelt control does not load as an element without a
        // type.
        if (!n.control) {
          error = "unknown control " + it->get<std::string>();
          return std::nullopt;
        }
      }
    }
    n.name = opt_text(j, "name");
    n.role = opt_text(j, "role");
    n.value = opt_text(j, "value");
    n.text = opt_text(j, "text");
    // Goes by the presence of the member, not its type: "text": null still gives a text pattern,
    // with an empty document.
    n.text_pattern = j.contains("text") || j.contains("selection");
    if (auto it = j.find("selection"); it != j.end() && it->is_array()) {
      n.selection.emplace();
      for (const auto& s : *it)
        if (s.is_string()) n.selection->push_back(s.get<std::string>());
    }
    if (auto it = j.find("rect"); it != j.end()) {
      if (!it->is_array() || it->size() != 4) {
        error = "rect must be [left, top, right, bottom]";
        return std::nullopt;
      }
      n.rect = ElementRect{(*it)[0].get<std::int64_t>(), (*it)[1].get<std::int64_t>(),
                           (*it)[2].get<std::int64_t>(), (*it)[3].get<std::int64_t>()};
    }
    if (auto it = j.find("attributes"); it != j.end() && it->is_object())
      for (const auto& [k, v] : it->items())
        if (v.is_string()) n.attributes.emplace(k, v.get<std::string>());
    n.showing = j.value("showing", true);
    if (auto it = j.find("lines"); it != j.end()) {
      if (!it->is_array()) {
        error = "lines must be a list of [text, left, top, right, bottom]";
        return std::nullopt;
      }
      n.lines.emplace();
      for (const auto& l : *it) {
        if (!l.is_array() || l.empty() || !l[0].is_string() || (l.size() != 1 && l.size() != 5)) {
          error = "a line must be [text, left, top, right, bottom] or [text]";
          return std::nullopt;
        }
        platform::automation::TextLine line{l[0].get<std::string>(), std::nullopt};
        if (l.size() == 5)
          line.rect = ElementRect{l[1].get<std::int64_t>(), l[2].get<std::int64_t>(), l[3].get<std::int64_t>(),
                                  l[4].get<std::int64_t>()};
        n.lines->push_back(std::move(line));
      }
    }
    if (auto it = j.find("fail"); it != j.end() && it->is_array())
      for (const auto& f : *it)
        if (f.is_string()) n.fails.insert(f.get<std::string>());
    const bool focused = j.value("focused", false);
    // The node is addressed by index from here on, because add() for a child appends to nodes_ and
    // may move the vector, which would leave a reference dangling.
    const std::size_t index = d->nodes_.size();
    d->nodes_.push_back(std::move(n));
    // When an id occurs twice, the node added last takes the entry, and the script's top-level
    // "focused" refers to that one.
    if (d->nodes_[index].id) ids[*d->nodes_[index].id] = index;
    if (focused) d->focused_ = index;
    std::optional<std::size_t> previous;
    // Links a child both ways and to the sibling before it. previous is shared by "children" and
    // "runs", so the elements of both form one chain, with those from "runs" last.
    const auto adopt = [&](std::size_t child) {
      d->nodes_[index].children.push_back(child);
      d->nodes_[child].parent = index;
      if (previous) d->next_sibling_[*previous] = child;
      previous = child;
    };
    if (auto it = j.find("children"); it != j.end() && it->is_array()) {
      for (const auto& c : *it) {
        auto child = add(c);
        if (!child) return std::nullopt;
        adopt(*child);
      }
    }
    if (auto it = j.find("runs"); it != j.end()) {
      if (!it->is_array()) {
        error = "runs must be a list of texts and elements";
        return std::nullopt;
      }
      std::vector<Node::Run> runs;
      for (const auto& r : *it) {
        if (r.is_string()) {
          runs.push_back({r.get<std::string>(), std::nullopt});
          continue;
        }
        auto child = add(r);
        if (!child) return std::nullopt;
        adopt(*child);
        if (r.value("leaf", false)) {
          // A text leaf: its characters stand in this text, run on with those around them.
          std::string leaf;
          // Joins the strings of the leaf's own "runs". A leaf that gives its characters as "name"
          // or "text" instead adds an empty piece here.
          for (const auto& lr : d->nodes_[*child].runs.value_or(std::vector<Node::Run>{})) leaf += lr.text;
          // node stays empty so that readers treat the piece as characters; the third member keeps
          // the leaf's index for text_stretch() to place it.
          runs.push_back({std::move(leaf), std::nullopt, *child});
          continue;
        }
        runs.push_back({{}, *child});
      }
      d->nodes_[index].runs = std::move(runs);
    }
    return index;
  };

  try {
    if (auto it = doc->find("windows"); it != doc->end()) {
      if (!it->is_array()) return invalid_input("desktop script: windows must be a list");
      for (const auto& w : *it) {
        Window win;
        win.handle = w.value("handle", WindowHandle{0});
        win.pid = w.value("pid", std::uint32_t{0});
        win.title = opt_text(w, "title");
        win.image = opt_text(w, "image");
        if (auto r = w.find("rect"); r != w.end()) {
          if (!r->is_array() || r->size() != 4) return invalid_input("desktop script: a window's rect must be [left, top, right, bottom]");
          win.rect = platform::ScreenEdges{(*r)[0].get<std::int64_t>(), (*r)[1].get<std::int64_t>(),
                                           (*r)[2].get<std::int64_t>(), (*r)[3].get<std::int64_t>()};
        }
        if (auto r = w.find("root"); r != w.end()) {
          win.root = add(*r);
          if (!win.root) return invalid_input("desktop script: " + error);
        }
        d->windows_.push_back(std::move(win));
      }
    }
    if (auto it = doc->find("foreground"); it != doc->end() && it->is_number_integer())
      d->foreground_ = it->get<WindowHandle>();
    // Looked up after the windows, when ids is complete. It overrides an element's own "focused"
    // flag.
    if (auto f = opt_text(*doc, "focused")) {
      auto it = ids.find(*f);
      if (it == ids.end()) return invalid_input("desktop script: no element with id " + *f);
      d->focused_ = it->second;
    }
  } catch (const std::exception& e) {
    // A member of the wrong type can throw from the JSON accessors; the caller gets that as an
    // error result too, not as an exception.
    return invalid_input(std::string("desktop script: ") + e.what());
  }
  return d;
}

const ScriptedDesktop::Window* ScriptedDesktop::window(WindowHandle handle) const {
  // With two windows of the same handle the first in the script answers.
  for (const auto& w : windows_)
    if (w.handle == handle) return &w;
  return nullptr;
}

std::optional<WindowHandle> ScriptedDesktop::foreground_window() {
  std::lock_guard lock(mutex_);
  return foreground_;
}

std::uint32_t ScriptedDesktop::window_process_id(WindowHandle window) {
  const auto* w = this->window(window);
  return w ? w->pid : 0;
}

std::optional<std::string> ScriptedDesktop::window_title(WindowHandle window) {
  const auto* w = this->window(window);
  // An empty title is reported like a missing one.
  if (w == nullptr || !w->title || w->title->empty()) return std::nullopt;
  return w->title;
}

std::optional<std::string> ScriptedDesktop::process_image_path(std::uint32_t pid) {
  // The first window of the process decides: if it has no image the answer is absent, even when a
  // later window with the same pid has one.
  for (const auto& w : windows_)
    if (w.pid == pid) return w.image;
  return std::nullopt;
}

std::optional<platform::ScreenEdges> ScriptedDesktop::window_rect(WindowHandle window) {
  const auto* w = this->window(window);
  return w ? w->rect : std::nullopt;
}

std::unique_ptr<Automation> ScriptedDesktop::create() {
  {
    std::lock_guard lock(mutex_);
    // The null pointer is how a factory that cannot create automation answers; objects created
    // earlier go on working.
    if (fail_create_) return nullptr;
  }
  return std::make_unique<ScriptedAutomation>(*this);
}

void ScriptedDesktop::set_foreground(std::optional<WindowHandle> window) {
  std::lock_guard lock(mutex_);
  foreground_ = window;
}

void ScriptedDesktop::fail_create(bool on) {
  std::lock_guard lock(mutex_);
  fail_create_ = on;
}

void ScriptedDesktop::fail_calls(const std::string& call, bool on) {
  std::lock_guard lock(mutex_);
  if (on) {
    failing_calls_.insert(call);
  } else {
    failing_calls_.erase(call);
  }
}

void ScriptedDesktop::set_name(const std::string& id, std::string name) {
  {
    std::lock_guard lock(mutex_);
    for (auto& n : nodes_)
      if (n.id == id) n.name = std::move(name);
  }
  // The stamp moves after the name. The other way round, a read in between could pair the new
  // stamp with the old name.
  touch();
}

void ScriptedDesktop::scroll(const std::string& id, std::int64_t dy) {
  std::lock_guard lock(mutex_);
  // Walks down by index and takes no lock, since scroll() already holds it for the whole move.
  // Leaves and embedded elements are children too and move along. With dy -100 a rectangle from
  // 300 to 320 ends up at 200 to 220.
  std::function<void(std::size_t)> move = [&](std::size_t i) {
    if (auto& r = nodes_[i].rect) {
      r->top += dy;
      r->bottom += dy;
    }
    if (auto& lines = nodes_[i].lines)
      for (auto& l : *lines)
        if (l.rect) {
          l.rect->top += dy;
          l.rect->bottom += dy;
        }
    for (std::size_t c : nodes_[i].children) move(c);
  };
  for (std::size_t i = 0; i < nodes_.size(); ++i)
    if (nodes_[i].id == id) move(i);
}

void ScriptedDesktop::scroll_after(std::size_t calls, const std::string& id, std::int64_t dy) {
  std::lock_guard lock(mutex_);
  // Stores the number of the call that is to set it off: after 10 calls, a delay of 3 gives 13,
  // and the third call from now scrolls before it is answered. A scroll still pending is replaced.
  pending_scroll_ = PendingScroll{calls_.load() + calls, id, dy};
}

void ScriptedDesktop::move_when_due(std::size_t call) {
  std::optional<PendingScroll> due;
  {
    std::lock_guard lock(mutex_);
    // Compares with less-than, not equality, so a delay of 0, whose number has already been
    // passed, is made at the next call.
    if (!pending_scroll_ || call < pending_scroll_->at_call) return;
    // Taking the scroll out under the lock makes it happen once even when two readers arrive
    // together. The lock is released before scroll(), which takes it again and would otherwise
    // deadlock.
    due.swap(pending_scroll_);
  }
  scroll(due->id, due->dy);
}

void ScriptedDesktop::set_showing(const std::string& id, bool on) {
  std::lock_guard lock(mutex_);
  for (auto& n : nodes_)
    if (n.id == id) n.showing = on;
}

void ScriptedDesktop::fail_window_element(bool on) {
  std::lock_guard lock(mutex_);
  fail_window_element_ = on;
}

}  // namespace tess::test_support
