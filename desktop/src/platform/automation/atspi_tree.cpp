// The tree of an application as the walks see it: its window's frame, the focus, children in
// order (kept until the application reports a change), parents, searches in one request,
// states, roles, names, object attributes and places on screen.
#include <deque>

#include "platform/automation/atspi_reader.hpp"
#include "platform/automation/atspi_roles.hpp"
#include "platform/automation/landmarks.hpp"

namespace tess::platform::automation::atspi {

std::optional<Element> AtspiAutomation::element_from_window(WindowHandle window) {
  std::lock_guard lock(atspi_lock());
  if (auto it = frames_.find(window); it != frames_.end()) return it->second;
  auto frame = find_frame(window);
  // Only the active frame is surely the window's: a frame taken by its title or as the first
  // one is looked for again next time.
  if (frame && has_state(*frame, ATSPI_STATE_ACTIVE)) frames_[window] = *frame;
  return frame;
}

std::optional<Element> AtspiAutomation::focused_element() {
  std::lock_guard lock(atspi_lock());
  auto window = windows_.foreground_window();
  if (!window) return std::nullopt;
  std::optional<Element> frame;
  if (auto it = frames_.find(*window); it != frames_.end()) {
    frame = it->second;
  } else {
    frame = find_frame(*window);
    if (frame) frames_[*window] = *frame;
  }
  if (!frame) return std::nullopt;
  // Breadth first, so the focus is found near the top before deep page content is read.
  std::deque<std::pair<Element, int>> queue{{*frame, 0}};
  std::size_t visited = 0;
  while (!queue.empty() && visited < kFocusSearchLimit && usable()) {
    auto [e, depth] = queue.front();
    queue.pop_front();
    ++visited;
    if (has_state(e, ATSPI_STATE_FOCUSED)) return e;
    if (depth >= 40) continue;
    for (Element c : children(e)) queue.emplace_back(c, depth + 1);
  }
  return std::nullopt;
}

std::optional<Element> AtspiAutomation::first_child(Element e) {
  std::lock_guard lock(atspi_lock());
  const auto& list = children(e);
  if (list.empty()) return std::nullopt;
  return list.front();
}

std::optional<Element> AtspiAutomation::next_sibling(Element e) {
  std::lock_guard lock(atspi_lock());
  auto it = position_.find(e);
  if (it == position_.end()) return std::nullopt;
  const auto& list = children_[it->second.first];
  if (it->second.second + 1 >= list.size()) return std::nullopt;
  return list[it->second.second + 1];
}

std::optional<Element> AtspiAutomation::parent(Element e) {
  std::lock_guard lock(atspi_lock());
  if (auto it = position_.find(e); it != position_.end()) return it->second.first;
  auto* a = node(e);
  if (a == nullptr) return std::nullopt;
  GError* error = nullptr;
  AtspiAccessible* p = timed("GetParent", [&] { return atspi_accessible_get_parent(a, &error); });
  if (failed(error, "GetParent") || p == nullptr) return std::nullopt;
  return add(p);
}

std::optional<std::size_t> AtspiAutomation::child_count(Element e) {
  std::lock_guard lock(atspi_lock());
  auto* a = node(e);
  if (a == nullptr) return std::nullopt;
  GError* error = nullptr;
  const int n = timed("GetChildCount", [&] { return atspi_accessible_get_child_count(a, &error); });
  if (failed(error, "GetChildCount") || n < 0) return std::nullopt;
  return static_cast<std::size_t>(n);
}

bool AtspiAutomation::busy(Element e) {
  std::lock_guard lock(atspi_lock());
  return has_state(e, ATSPI_STATE_BUSY);
}

std::optional<std::vector<Element>> AtspiAutomation::find_all(Element start, Search what, std::size_t limit) {
  std::lock_guard lock(atspi_lock());
  auto* a = node(start);
  if (a == nullptr) return std::nullopt;
  AtspiCollection* collection = atspi_accessible_get_collection_iface(a);
  if (collection == nullptr) return std::nullopt;  // the application cannot search: walk
  const auto wanted = roles_of(what);
  GArray* roles = g_array_new(FALSE, FALSE, sizeof(AtspiRole));
  for (AtspiRole r : wanted) g_array_append_val(roles, r);
  AtspiMatchRule* rule = atspi_match_rule_new(nullptr, ATSPI_Collection_MATCH_NONE, nullptr, ATSPI_Collection_MATCH_NONE,
                                              roles, ATSPI_Collection_MATCH_ANY, nullptr, ATSPI_Collection_MATCH_NONE,
                                              FALSE);
  g_array_unref(roles);
  GError* error = nullptr;
  GArray* found = timed("GetMatches", [&] {
    return atspi_collection_get_matches(collection, rule, ATSPI_Collection_SORT_ORDER_CANONICAL,
                                        static_cast<gint>(limit), TRUE, &error);
  });
  g_object_unref(rule);
  g_object_unref(collection);
  if (failed(error, "GetMatches") || found == nullptr) {
    if (found != nullptr) g_array_unref(found);
    no_answer("GetMatches");  // an answer is an array, empty or not
    return std::nullopt;
  }
  std::vector<Element> out;
  for (guint i = 0; i < found->len; ++i) {
    AtspiAccessible* m = g_array_index(found, AtspiAccessible*, i);
    if (m != nullptr) out.push_back(add(m));  // takes the reference
  }
  g_array_free(found, TRUE);
  return out;
}

std::optional<std::int32_t> AtspiAutomation::control_type(Element e) {
  std::lock_guard lock(atspi_lock());
  auto role = role_of(e);
  if (!role) return std::nullopt;
  return control_of_role(*role);
}

std::optional<std::string> AtspiAutomation::name(Element e) {
  std::lock_guard lock(atspi_lock());
  auto* a = node(e);
  if (a == nullptr) return std::nullopt;
  GError* error = nullptr;
  gchar* n = timed("GetName", [&] { return atspi_accessible_get_name(a, &error); });
  if (failed(error, "GetName") || n == nullptr) {
    g_free(n);
    return std::nullopt;
  }
  std::string out(n);
  g_free(n);
  return out;
}

std::optional<std::string> AtspiAutomation::aria_role(Element e) {
  std::lock_guard lock(atspi_lock());
  auto role = role_of(e);
  if (!role) return std::nullopt;
  const auto* attrs = attributes_of(e);
  if (attrs == nullptr) return std::nullopt;
  // Landmarks and explicit roles come as the "xml-roles" object attribute. A landmark counts
  // where the application exposes the element as one: Firefox names every <aside> complementary
  // in that attribute, also one inside a section (its footnotes), which is no landmark.
  if (auto it = attrs->find("xml-roles"); it != attrs->end()) {
    const std::string_view v(it->second);
    const std::string first(v.substr(0, v.find(' ')));
    if (!first.empty() && (!is_aria_landmark(first) || exposed_as_landmark(first, *role))) return first;
  }
  return std::string(aria_of_role(*role));
}

std::optional<std::string> AtspiAutomation::attribute(Element e, std::string_view key) {
  std::lock_guard lock(atspi_lock());
  const auto* attrs = attributes_of(e);
  if (attrs == nullptr) return std::nullopt;
  auto it = attrs->find(key);
  if (it == attrs->end()) return std::nullopt;
  return it->second;
}

bool AtspiAutomation::showing(Element e) {
  std::lock_guard lock(atspi_lock());
  return has_state(e, ATSPI_STATE_SHOWING);
}

std::optional<ElementRect> AtspiAutomation::bounding_rect(Element e) {
  std::lock_guard lock(atspi_lock());
  auto* a = node(e);
  if (a == nullptr) return std::nullopt;
  return extents_of(a);
}

std::optional<ElementRect> AtspiAutomation::extents_of(AtspiAccessible* a) {
  AtspiComponent* comp = atspi_accessible_get_component_iface(a);
  if (comp == nullptr) return std::nullopt;
  GError* error = nullptr;
  AtspiRect* r = timed("GetExtents", [&] { return atspi_component_get_extents(comp, ATSPI_COORD_TYPE_SCREEN, &error); });
  g_object_unref(comp);
  if (failed(error, "GetExtents") || r == nullptr) {
    g_free(r);
    return std::nullopt;
  }
  // An application that has not placed the element yet answers -1 for each (Firefox, for a
  // while after a page loads): no rectangle.
  const bool placed = r->width >= 0 && r->height >= 0;
  ElementRect out{r->x, r->y, static_cast<std::int64_t>(r->x) + r->width, static_cast<std::int64_t>(r->y) + r->height};
  g_free(r);
  if (!placed) return std::nullopt;
  return out;
}

std::optional<AtspiRole> AtspiAutomation::role_of(Element e) {
  auto* a = node(e);
  if (a == nullptr) return std::nullopt;
  if (auto it = roles_.find(a); it != roles_.end()) return it->second;
  GError* error = nullptr;
  const AtspiRole role = timed("GetRole", [&] { return atspi_accessible_get_role(a, &error); });
  if (failed(error, "GetRole")) return std::nullopt;
  roles_[a] = role;
  return role;
}

bool AtspiAutomation::has_state(Element e, AtspiStateType state) {
  auto* a = node(e);
  if (a == nullptr) return false;
  AtspiStateSet* set = atspi_accessible_get_state_set(a);
  if (set == nullptr) return false;
  const bool on = atspi_state_set_contains(set, state);
  g_object_unref(set);
  return on;
}

const std::vector<Element>& AtspiAutomation::children(Element e) {
  static const std::vector<Element> none;
  if (auto it = children_.find(e); it != children_.end()) return it->second;
  auto* a = node(e);
  if (a == nullptr) return none;
  std::vector<Element> list;
  for (int attempt = 0; attempt < 2 && list.empty(); ++attempt) {
    GError* error = nullptr;
    const int count = timed("GetChildCount", [&] { return atspi_accessible_get_child_count(a, &error); });
    if (failed(error, "GetChildCount")) break;
    bool holes = false;
    for (int i = 0; i < count && i < 4096 && usable(); ++i) {
      AtspiAccessible* child = timed("GetChildAtIndex", [&] { return atspi_accessible_get_child_at_index(a, i, &error); });
      if (failed(error, "GetChildAtIndex")) break;
      if (child == nullptr) {
        holes = true;
        continue;
      }
      const Element c = add(child);
      position_[c] = {e, list.size()};
      list.push_back(c);
    }
    // libatspi can hold a child count from an application's cache signals before the children
    // themselves: its cached list then has holes. Asked afresh, the application answers them.
    if (!holes || failure_) break;
    for (Element c : list) position_.erase(c);
    list.clear();
    atspi_accessible_clear_cache(a);
  }
  if (failure_) return none;  // a half-read list is not remembered
  return children_[e] = std::move(list);
}

std::optional<Element> AtspiAutomation::find_frame(WindowHandle window) {
  pump(lib_);
  const auto pid = windows_.window_process_id(window);
  if (pid == 0) return std::nullopt;
  const auto title = windows_.window_title(window);
  AtspiAccessible* desktop = atspi_get_desktop(0);
  if (desktop == nullptr) return std::nullopt;
  // The cache is not cleared here: clearing the desktop clears every application below it, and
  // each read would fetch every element's role, name and children afresh. The events that keep
  // the cache up to date (new applications, new and changed page content) are dispatched by
  // the pump above.
  GError* error = nullptr;
  const int apps = atspi_accessible_get_child_count(desktop, &error);
  std::optional<Element> found;
  if (!failed(error, "GetChildCount")) {
    for (int i = 0; i < apps && !found; ++i) {
      // Another application that does not answer is passed over: only the window's own
      // application can fail this read.
      AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, &error);
      if (error != nullptr) {
        g_clear_error(&error);
        if (app != nullptr) g_object_unref(app);
        continue;
      }
      if (app == nullptr) continue;
      const guint app_pid = atspi_accessible_get_process_id(app, &error);
      if (error != nullptr || app_pid != pid) {
        g_clear_error(&error);
        g_object_unref(app);
        continue;
      }
      // libatspi's own cache stays on: it is kept up to date by the application's events, which
      // are dispatched during every call and pumped before each read. (Without it, libatspi
      // re-reads state sets from inside its event handlers and can deadlock.)
      remember_application(lib_, ATSPI_OBJECT(app)->app);
      const Element app_element = add(app);
      found = choose_frame(app_element, title);
    }
  }
  g_object_unref(desktop);
  return found;
}

std::optional<Element> AtspiAutomation::choose_frame(Element app, const std::optional<std::string>& title) {
  const auto& frames = children(app);
  if (frames.empty()) return std::nullopt;
  for (Element f : frames)
    if (has_state(f, ATSPI_STATE_ACTIVE)) return f;
  if (title) {
    for (Element f : frames) {
      auto* a = node(f);
      GError* error = nullptr;
      gchar* n = a ? timed("GetName", [&] { return atspi_accessible_get_name(a, &error); }) : nullptr;
      if (a) failed(error, "GetName");
      const bool match = n != nullptr && *title == n;
      g_free(n);
      if (match) return f;
    }
  }
  return frames.front();
}

// The element's object attributes, fetched once per element; null when they cannot be read.
const std::map<std::string, std::string, std::less<>>* AtspiAutomation::attributes_of(Element e) {
  auto* a = node(e);
  if (a == nullptr) return nullptr;
  if (auto it = attributes_.find(a); it != attributes_.end()) return &it->second;
  GError* error = nullptr;
  g_attribute_fetches.fetch_add(1, std::memory_order_relaxed);
  GHashTable* attrs = timed("GetAttributes", [&] { return atspi_accessible_get_attributes(a, &error); });
  if (failed(error, "GetAttributes") || attrs == nullptr) {
    if (attrs != nullptr) g_hash_table_unref(attrs);
    no_answer("GetAttributes");  // an answer is a table, empty or not
    return nullptr;
  }
  std::map<std::string, std::string, std::less<>> out;
  GHashTableIter it;
  gpointer key = nullptr, value = nullptr;
  g_hash_table_iter_init(&it, attrs);
  while (g_hash_table_iter_next(&it, &key, &value))
    if (key != nullptr && value != nullptr) out.emplace(static_cast<const char*>(key), static_cast<const char*>(value));
  g_hash_table_unref(attrs);
  return &(attributes_[a] = std::move(out));
}

}  // namespace tess::platform::automation::atspi
