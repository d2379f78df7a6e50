// The stretch of a long text that stands on screen between two heights: a page whose text stands
// in one element (a man page rendered to HTML keeps its whole body in its document's text) is
// read where the learner is, not from its top. Its characters stand in reading order, each line
// below the one before: the stretch's ends are found by halving, a character's place each step.
#include <algorithm>

#include "platform/automation/atspi_reader.hpp"

namespace tess::platform::automation::atspi {
namespace {

// How far from a character the application does not place (a line break, white space, a
// stretch it has not laid out yet) a placed one is looked for, on either side: one character at
// a time, then twice as far each step.
constexpr int kPlacedNear = 8;
constexpr int kPlacedSearch = 4096;

}  // namespace

// Where the object embedded at `offset` stands: a block's character is placed where its first
// line is (Firefox), while the block may reach screens further down (a long list).
std::optional<ElementRect> AtspiAutomation::object_rect(AtspiHypertext* hyper, int offset) {
  const int index = link_index(hyper, offset);
  AtspiAccessible* object = index >= 0 ? link_object(hyper, index) : nullptr;
  if (object == nullptr) return std::nullopt;
  auto r = extents_of(object);
  g_object_unref(object);
  if (r && (r->right <= r->left || r->bottom <= r->top)) return std::nullopt;  // not drawn
  return r;
}

std::optional<ElementRect> AtspiAutomation::character_rect(AtspiText* text, int offset) {
  GError* error = nullptr;
  AtspiRect* r = timed("GetCharacterExtents", [&] {
    return atspi_text_get_character_extents(text, offset, ATSPI_COORD_TYPE_SCREEN, &error);
  });
  const auto out = failed(error, "GetCharacterExtents") ? std::nullopt : drawn_rect(r);
  g_free(r);
  return out;
}

std::optional<TextStretch> AtspiAutomation::text_stretch(Element e, double top, double bottom, std::size_t max_chars) {
  std::lock_guard lock(atspi_lock());
  auto* a = node(e);
  if (a == nullptr) return std::nullopt;
  AtspiText* text = atspi_accessible_get_text_iface(a);
  if (text == nullptr) return std::nullopt;
  GError* error = nullptr;
  const int count = timed("GetCharacterCount", [&] { return atspi_text_get_character_count(text, &error); });
  if (failed(error, "GetCharacterCount") || count <= 0) {
    g_object_unref(text);
    return std::nullopt;
  }
  AtspiHypertext* hyper = atspi_accessible_get_hypertext_iface(a);
  // The place of the character at `offset` (an embedded object's reaching as far down as the
  // object), or of the nearest placed one around it; absent when none near it is placed.
  const auto placed = [&](int at) -> std::optional<ElementRect> {
    auto r = character_rect(text, at);
    if (hyper == nullptr || !usable()) return r;
    const auto object = object_rect(hyper, at);
    if (!r || !object) return r ? r : object;
    // The object goes on below its character; it begins where its character stands.
    r->bottom = std::max(r->bottom, object->bottom);
    return r;
  };
  bool unplaced = false;
  const auto place = [&](int offset) -> std::optional<ElementRect> {
    for (int step = 0; step <= kPlacedSearch && usable(); step = step < kPlacedNear ? step + 1 : 2 * step) {
      if (offset + step < count)
        if (auto r = placed(offset + step)) return r;
      if (step > 0 && offset - step >= 0)
        if (auto r = placed(offset - step)) return r;
    }
    unplaced = true;
    return std::nullopt;
  };
  // The first offset in [from, count) whose character `past` says lies past the height sought.
  const auto first_past = [&](int from, auto past) {
    int lo = from, hi = count;
    while (lo < hi && usable() && !unplaced) {
      const int mid = lo + (hi - lo) / 2;
      const auto r = place(mid);
      if (r && past(*r)) hi = mid;
      else lo = mid + 1;
    }
    return lo;
  };
  const int start = first_past(0, [&](const ElementRect& r) { return static_cast<double>(r.bottom) >= top; });
  int end = first_past(start, [&](const ElementRect& r) { return static_cast<double>(r.top) > bottom; });
  g_object_unref(text);
  if (hyper != nullptr) g_object_unref(hyper);
  if (unplaced || !usable()) return std::nullopt;
  end = std::min<int>(end, start + static_cast<int>(std::min<std::size_t>(max_chars, 1u << 20)));
  if (end <= start) return TextStretch{{}, start == 0, end >= count};
  auto runs = runs_of(e, a, start, end, max_chars);
  if (!runs) return std::nullopt;
  return TextStretch{std::move(*runs), start == 0, end >= count};
}

}  // namespace tess::platform::automation::atspi
