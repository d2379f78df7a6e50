// The text of elements: in runs with their embedded objects as elements (the walks' reads),
// with embedded objects expanded (a document's text, the selection), field values and a
// document's address.
#include <algorithm>
#include <deque>

#include "platform/automation/atspi_reader.hpp"
#include "platform/automation/atspi_roles.hpp"
#include "platform/automation/atspi_text_units.hpp"

namespace tess::platform::automation::atspi {

std::optional<std::vector<TextRun>> AtspiAutomation::text_runs(Element e, std::size_t max_chars) {
  std::lock_guard lock(atspi_lock());
  auto* a = node(e);
  if (a == nullptr) return std::nullopt;
  if (auto it = texts_.find(e); it != texts_.end() && it->second.first == max_chars) return it->second.second;
  auto runs = runs_of(e, a, 0, -1, max_chars);
  if (!failure_) texts_[e] = {max_chars, runs};
  return runs;
}

std::optional<std::string> AtspiAutomation::value(Element e) {
  std::lock_guard lock(atspi_lock());
  auto* a = node(e);
  if (a == nullptr) return std::nullopt;
  auto role = role_of(e);
  if (!role) return std::nullopt;
  const auto control = control_of_role(*role);
  if (control == control_type::Document) {
    if (auto it = addresses_.find(e); it != addresses_.end()) return it->second;
    auto address = document_address(a);
    if (usable()) addresses_[e] = address;
    return address;
  }
  if (control == control_type::Edit && *role != ATSPI_ROLE_PASSWORD_TEXT) return plain_text(a, 0, -1, kMaxValueChars, 0);
  return std::nullopt;
}

std::optional<std::string> AtspiAutomation::document_text(Element e, std::size_t max_chars) {
  std::lock_guard lock(atspi_lock());
  auto* a = node(e);
  if (a == nullptr) return std::nullopt;
  return plain_text(a, 0, -1, max_chars, 0);
}

std::optional<std::vector<std::string>> AtspiAutomation::selection(Element e, std::size_t max_chars) {
  std::lock_guard lock(atspi_lock());
  auto* a = node(e);
  if (a == nullptr) return std::nullopt;
  AtspiText* text = atspi_accessible_get_text_iface(a);
  if (text == nullptr) return std::nullopt;
  g_object_unref(text);
  auto ranges = selection_of(a, max_chars);
  if (!ranges.empty()) return ranges;
  // A page keeps its selection in the text element that holds it, below the focused document.
  std::deque<std::pair<platform::automation::Element, int>> queue;
  for (Element c : children(e)) queue.emplace_back(c, 1);
  std::size_t visited = 0;
  while (!queue.empty() && visited < kSelectionSearchLimit && usable()) {
    auto [child, depth] = queue.front();
    queue.pop_front();
    ++visited;
    if (auto* ca = node(child)) {
      auto found = selection_of(ca, max_chars);
      if (!found.empty()) return found;
    }
    if (depth < 30)
      for (Element c : children(child)) queue.emplace_back(c, depth + 1);
  }
  return ranges;
}

std::optional<std::string> AtspiAutomation::document_address(AtspiAccessible* a) {
  AtspiDocument* doc = atspi_accessible_get_document_iface(a);
  if (doc == nullptr) return std::nullopt;
  std::optional<std::string> out;
  for (const char* key : {"DocURL", "URI"}) {
    GError* error = nullptr;
    gchar* v = timed("GetAttributeValue", [&] {
      return atspi_document_get_document_attribute_value(doc, const_cast<gchar*>(key), &error);
    });
    if (failed(error, "GetAttributeValue")) {
      g_free(v);
      break;
    }
    if (v != nullptr && *v != '\0') out = std::string(v);
    g_free(v);
    if (out) break;
  }
  g_object_unref(doc);
  return out;
}

// The characters of a Text element between two offsets (end -1: to the end), at most
// `max_chars` of them, each embedded object left as U+FFFC; absent without the Text interface or
// an answer.
std::optional<std::string> AtspiAutomation::characters(AtspiAccessible* a, int start, int end, std::size_t max_chars) {
  AtspiText* text = atspi_accessible_get_text_iface(a);
  if (text == nullptr) return std::nullopt;
  GError* error = nullptr;
  if (end < 0) {
    end = timed("GetCharacterCount", [&] { return atspi_text_get_character_count(text, &error); });
    if (failed(error, "GetCharacterCount")) {
      g_object_unref(text);
      return std::nullopt;
    }
  }
  if (max_chars < static_cast<std::size_t>(std::max(0, end - start))) end = start + static_cast<int>(max_chars);
  gchar* raw = end > start ? timed("GetText", [&] { return atspi_text_get_text(text, start, end, &error); }) : g_strdup("");
  g_object_unref(text);
  if (failed(error, "GetText") || raw == nullptr) {
    g_free(raw);
    return std::nullopt;
  }
  std::string s(raw);
  g_free(raw);
  return s;
}

// The text of a Text element between two offsets (end -1: to the end), at most `max_chars`
// characters, each embedded object replaced by its own text (block objects such as paragraphs
// apart from the text around them: on lines of their own in a selection, between blank lines
// in a document, as paragraphs are told apart in a flat text). With `selected`, an embedded
// object gives only its own selection when it reports one: a page reports a selection at every
// level down to the paragraph.
std::optional<std::string> AtspiAutomation::plain_text(AtspiAccessible* a, int start, int end, std::size_t max_chars,
                                                       int depth, bool selected) {
  auto own = characters(a, start, end, max_chars);
  if (!own) return std::nullopt;
  const std::string& s = *own;
  if (s.find(kObjectReplacement) == std::string::npos || depth >= 8) return own;

  GError* error = nullptr;
  AtspiHypertext* hyper = atspi_accessible_get_hypertext_iface(a);
  std::string out;
  bool line_break = false;  // a block object ended: the next text starts a new line
  const std::string_view apart = selected ? "\n" : "\n\n";
  const auto append = [&](std::string_view piece, bool block) {
    if (piece.empty()) return;
    if ((block || line_break) && !out.empty() && !out.ends_with(apart)) {
      while (!out.empty() && out.back() == '\n') out.pop_back();
      out += apart;
    }
    out += piece;
    line_break = block;
  };
  int offset = start;
  std::size_t i = 0;
  while (i < s.size()) {
    if (s.compare(i, 3, kObjectReplacement) == 0) {
      const int index = hyper != nullptr && usable() ? link_index(hyper, offset) : -1;
      if (AtspiAccessible* object = index >= 0 ? link_object(hyper, index) : nullptr) {
        const AtspiRole role = timed("GetRole", [&] { return atspi_accessible_get_role(object, &error); });
        const bool inline_object = failed(error, "GetRole") || role == ATSPI_ROLE_LINK || role == ATSPI_ROLE_STATIC ||
                                   control_of_role(role) == control_type::Text;
        std::optional<std::string> inner;
        if (selected) {
          auto pieces = selection_of(object, max_chars, depth + 1);
          if (!pieces.empty()) {
            std::string joined;
            for (const auto& p : pieces) joined += (joined.empty() ? "" : "\n") + p;
            inner = std::move(joined);
          }
        }
        if (!inner) inner = plain_text(object, 0, -1, max_chars, depth + 1);
        if (inner) append(*inner, !inline_object);
        g_object_unref(object);
      }
      i += 3;
    } else {
      const std::size_t len = utf8_length(s[i]);
      append(std::string_view(s).substr(i, len), false);
      i += len;
    }
    ++offset;
  }
  if (hyper != nullptr) g_object_unref(hyper);
  return out;
}


int AtspiAutomation::link_index(AtspiHypertext* hyper, int offset) {
  GError* error = nullptr;
  const int index = timed("GetLinkIndex", [&] { return atspi_hypertext_get_link_index(hyper, offset, &error); });
  return failed(error, "GetLinkIndex") ? -1 : index;
}

AtspiAccessible* AtspiAutomation::link_object(AtspiHypertext* hyper, int index) {
  GError* error = nullptr;
  AtspiHyperlink* link = timed("GetLink", [&] { return atspi_hypertext_get_link(hyper, index, &error); });
  if (failed(error, "GetLink") || link == nullptr) {
    if (link != nullptr) g_object_unref(link);
    return nullptr;
  }
  AtspiAccessible* object = timed("GetObject", [&] { return atspi_hyperlink_get_object(link, 0, &error); });
  g_object_unref(link);
  if (failed(error, "GetObject") && object != nullptr) {
    g_object_unref(object);
    return nullptr;
  }
  return object;
}

std::vector<std::string> AtspiAutomation::selection_of(AtspiAccessible* a, std::size_t max_chars, int depth) {
  std::vector<std::string> out;
  if (depth >= 8) return out;
  AtspiText* text = atspi_accessible_get_text_iface(a);
  if (text == nullptr) return out;
  GError* error = nullptr;
  const int n = timed("GetNSelections", [&] { return atspi_text_get_n_selections(text, &error); });
  if (failed(error, "GetNSelections")) {
    g_object_unref(text);
    return out;
  }
  std::vector<std::pair<int, int>> ranges;
  for (int i = 0; i < n && i < 64; ++i) {
    AtspiRange* r = timed("GetSelection", [&] { return atspi_text_get_selection(text, i, &error); });
    if (failed(error, "GetSelection") || r == nullptr) {
      g_free(r);
      continue;
    }
    if (r->end_offset > r->start_offset) ranges.emplace_back(r->start_offset, r->end_offset);
    g_free(r);
  }
  g_object_unref(text);
  for (auto [start, end] : ranges)
    if (auto t = plain_text(a, start, end, max_chars, depth, true)) out.push_back(std::move(*t));
  return out;
}

// The text of an element in runs: its characters, and its embedded objects as elements. The
// k-th object of a whole text is found as the element's k-th child where the children are
// exactly the embedded objects (one request the library's cache may answer), else through the
// Hypertext interface: its k-th link where it has one per object (in a stretch, counted from the
// link of its first object), else the link at the object's offset.
std::optional<std::vector<TextRun>> AtspiAutomation::runs_of(Element e, AtspiAccessible* a, int start, int end,
                                                              std::size_t max_chars) {
  const auto own = characters(a, start, end, std::min<std::size_t>(max_chars, 1u << 20));
  if (!own) return std::nullopt;
  const std::string& s = *own;

  GError* error = nullptr;
  std::vector<TextRun> runs;
  std::vector<int> offsets;  // character offset of each embedded object
  std::size_t i = 0;
  int offset = start;
  while (i < s.size()) {
    if (s.compare(i, 3, kObjectReplacement) == 0) {
      offsets.push_back(offset);
      runs.push_back({});
      i += 3;
    } else {
      const std::size_t len = utf8_length(s[i]);
      if (runs.empty() || runs.back().text.empty()) runs.push_back({});
      runs.back().text.append(s, i, len);
      i += len;
    }
    ++offset;
  }
  if (offsets.empty()) return runs;

  std::vector<std::optional<Element>> objects(offsets.size());
  const bool whole = start == 0 && end < 0;
  if (whole) {
    const int count = timed("GetChildCount", [&] { return atspi_accessible_get_child_count(a, &error); });
    if (failed(error, "GetChildCount")) return std::nullopt;
    if (count == static_cast<int>(offsets.size())) {
      const auto& list = children(e);
      if (list.size() == offsets.size())
        for (std::size_t k = 0; k < list.size(); ++k) objects[k] = list[k];
    }
  }
  if (!objects.front()) {
    AtspiHypertext* hyper = atspi_accessible_get_hypertext_iface(a);
    if (hyper != nullptr) {
      // One link per object, in order: the whole text's as many links as objects, a stretch's
      // first and last objects as many links apart as objects.
      int first = 0;
      bool one_each = false;
      if (whole) {
        const int links = timed("GetNLinks", [&] { return atspi_hypertext_get_n_links(hyper, &error); });
        one_each = !failed(error, "GetNLinks") && links == static_cast<int>(offsets.size());
      } else {
        first = link_index(hyper, offsets.front());
        const int last = first < 0 ? -1 : link_index(hyper, offsets.back());
        one_each = first >= 0 && last - first == static_cast<int>(offsets.size()) - 1;
      }
      for (std::size_t k = 0; k < offsets.size() && usable(); ++k) {
        const int index = one_each ? first + static_cast<int>(k) : link_index(hyper, offsets[k]);
        if (AtspiAccessible* object = index >= 0 ? link_object(hyper, index) : nullptr)
          objects[k] = add(object);  // takes the reference
      }
      g_object_unref(hyper);
    }
  }
  if (failure_) return std::nullopt;
  // Objects that cannot be reached are left out; their places close up.
  std::vector<TextRun> out;
  std::size_t k = 0;
  for (auto& r : runs) {
    if (!r.text.empty()) {
      out.push_back(std::move(r));
    } else if (auto object = objects[k++]) {
      out.push_back({{}, object});
    }
  }
  return out;
}

}  // namespace tess::platform::automation::atspi
