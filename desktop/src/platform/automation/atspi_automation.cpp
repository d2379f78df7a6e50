#include "platform/automation/atspi_automation.hpp"

#include <atspi/atspi.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace tess::platform::automation {
namespace {

std::mutex& atspi_lock() {
  static std::mutex m;
  return m;
}

std::atomic<std::uint64_t> g_attribute_fetches{0};
std::atomic<std::uint64_t> g_elements{0};
std::atomic<std::uint64_t> g_p2p_routed{0};

// The events after which what was read of an application's tree may be out of date.
constexpr const char* kChangeEvents[] = {
    "object:children-changed", "object:text-changed", "object:property-change:accessible-name",
    "document:load-complete",  "document:reload",     "window:activate",
};

struct Library {
  bool ready = false;
  GMainContext* context = nullptr;
  bool watching = false;  // every change event above is subscribed
  // The time-out libatspi gives each call: the first factory's, for the whole run.
  std::chrono::milliseconds call_timeout{0};
  // Change counters per application (its bus name), moved by the events above.
  std::map<std::string, std::uint64_t, std::less<>> changes;
  // Every application libatspi has met, so that none of them is left on a direct connection.
  std::set<AtspiApplication*> applications;
};

Library& library_state() {
  static Library lib;
  return lib;
}

// Calls to an application go over the accessibility bus, never over the direct (peer-to-peer)
// connection libatspi opens to an application that offers one. libatspi hooks such a connection
// into the process's default GLib main context and, on every call over it, waits for the reply
// while handing the connection back to that context. In the desktop application that context is
// the Qt GUI thread's event loop: the GUI thread then took the replies meant for the reading
// thread (which gave up with "timeout from dbind") and ran libatspi's handlers outside its
// lock. Over the bus connection, which has a name of its own, libatspi waits with a plain
// blocking call, and the bus connection belongs to the private context pumped here alone.
//
// The direct connection is left open, with its reference kept: it stays attached to the GUI
// thread's context, which may be dispatching it at this very moment, and closing it from this
// thread raced that dispatch inside libdbus (a crash seen when a browser started while
// accessibility was being switched on). With no call sent over it, it carries nothing; one
// connection per application met is kept.
void route_through_bus(AtspiApplication* app) {
  if (app == nullptr || app->bus == nullptr) return;
  DBusConnection* bus = atspi_get_a11y_bus();
  if (bus == nullptr || app->bus == bus) return;
  static std::vector<DBusConnection*> parked;  // under the library's lock, as every caller
  parked.push_back(app->bus);                  // the application's reference, now ours
  app->bus = dbus_connection_ref(bus);
  g_p2p_routed.fetch_add(1, std::memory_order_relaxed);
}

void remember_application(Library& lib, AtspiApplication* app) {
  if (app == nullptr) return;
  if (lib.applications.insert(app).second) g_object_ref(app);
  route_through_bus(app);
}

void route_all(Library& lib) {
  for (AtspiApplication* app : lib.applications) route_through_bus(app);
}

// An event of kChangeEvents; called while libatspi dispatches, with the lock held.
void on_change(AtspiEvent* event, void*) {
  auto& lib = library_state();
  if (event != nullptr && event->source != nullptr) {
    AtspiApplication* app = ATSPI_OBJECT(event->source)->app;
    if (app != nullptr && app->bus_name != nullptr) ++lib.changes[app->bus_name];
    remember_application(lib, app);
  }
  if (event != nullptr) g_boxed_free(ATSPI_TYPE_EVENT, event);
}

// Initialises libatspi once, on a main context of its own. Call with the lock held.
Library& library(std::chrono::milliseconds call_timeout) {
  auto& lib = library_state();
  static bool tried = false;
  if (!tried) {
    tried = true;
    // Without any session bus to find the accessibility bus through, libatspi is not started.
    const bool bus = std::getenv("AT_SPI_BUS_ADDRESS") != nullptr || std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr ||
                     std::getenv("XDG_RUNTIME_DIR") != nullptr;
    const int init = bus ? atspi_init() : 2;
    if (init == 0 || init == 1) {
      lib.context = g_main_context_new();
      atspi_set_main_context(lib.context);
      const int ms = static_cast<int>(call_timeout.count());
      atspi_set_timeout(ms, ms * 2);
      lib.call_timeout = call_timeout;
      lib.ready = true;
      AtspiEventListener* listener = atspi_event_listener_new(on_change, nullptr, nullptr);
      bool all = listener != nullptr;
      for (const char* type : kChangeEvents) {
        GError* error = nullptr;
        if (listener == nullptr || !atspi_event_listener_register(listener, type, &error)) all = false;
        if (error != nullptr) g_error_free(error);
      }
      lib.watching = all;  // the listener stays registered for the whole run
    }
  }
  return lib;
}

// Dispatches what arrived on the accessibility bus: events, cache updates, replies of calls
// libatspi made on its own. Call with the lock held.
void pump(Library& lib) {
  if (lib.context == nullptr) return;
  for (int i = 0; i < 1000 && g_main_context_iteration(lib.context, FALSE); ++i) route_all(lib);
  route_all(lib);
}

constexpr char kObjectReplacement[] = "\xEF\xBF\xBC";  // U+FFFC, an embedded object in a text

// The bytes of the UTF-8 character that starts with `lead`.
std::size_t utf8_length(char lead) {
  const auto b = static_cast<unsigned char>(lead);
  return b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
}

std::int32_t control_of_role(AtspiRole role) {
  switch (role) {
    case ATSPI_ROLE_LINK: return control_type::Hyperlink;
    case ATSPI_ROLE_LIST_ITEM: return control_type::ListItem;
    case ATSPI_ROLE_STATIC:
    case ATSPI_ROLE_LABEL:
    case ATSPI_ROLE_CAPTION: return control_type::Text;
    case ATSPI_ROLE_TABLE_ROW: return control_type::DataItem;
    case ATSPI_ROLE_DOCUMENT_WEB:
    case ATSPI_ROLE_DOCUMENT_FRAME:
    case ATSPI_ROLE_DOCUMENT_TEXT:
    case ATSPI_ROLE_DOCUMENT_EMAIL:
    case ATSPI_ROLE_DOCUMENT_PRESENTATION:
    case ATSPI_ROLE_DOCUMENT_SPREADSHEET: return control_type::Document;
    case ATSPI_ROLE_ENTRY:
    case ATSPI_ROLE_PASSWORD_TEXT:
    case ATSPI_ROLE_TEXT: return control_type::Edit;
    case ATSPI_ROLE_PUSH_BUTTON:
    case ATSPI_ROLE_TOGGLE_BUTTON: return control_type::Button;
    case ATSPI_ROLE_PUSH_BUTTON_MENU: return control_type::SplitButton;
    case ATSPI_ROLE_MENU_ITEM:
    case ATSPI_ROLE_CHECK_MENU_ITEM:
    case ATSPI_ROLE_RADIO_MENU_ITEM: return control_type::MenuItem;
    case ATSPI_ROLE_RADIO_BUTTON: return control_type::RadioButton;
    case ATSPI_ROLE_CHECK_BOX: return control_type::CheckBox;
    case ATSPI_ROLE_COMBO_BOX: return control_type::ComboBox;
    case ATSPI_ROLE_MENU: return control_type::Menu;
    case ATSPI_ROLE_MENU_BAR: return control_type::MenuBar;
    case ATSPI_ROLE_SCROLL_BAR: return control_type::ScrollBar;
    case ATSPI_ROLE_SLIDER: return control_type::Slider;
    case ATSPI_ROLE_SPIN_BUTTON: return control_type::Spinner;
    case ATSPI_ROLE_TOOL_BAR: return control_type::ToolBar;
    case ATSPI_ROLE_FRAME:
    case ATSPI_ROLE_WINDOW:
    case ATSPI_ROLE_DIALOG: return control_type::Window;
    case ATSPI_ROLE_SCROLL_PANE: return control_type::Pane;
    case ATSPI_ROLE_PANEL:
    case ATSPI_ROLE_SECTION:
    case ATSPI_ROLE_PARAGRAPH:
    case ATSPI_ROLE_HEADING:
    case ATSPI_ROLE_ARTICLE:
    case ATSPI_ROLE_LANDMARK:
    case ATSPI_ROLE_FORM:
    case ATSPI_ROLE_LIST:
    case ATSPI_ROLE_BLOCK_QUOTE:
    case ATSPI_ROLE_FOOTER:
    case ATSPI_ROLE_HEADER: return control_type::Group;
    default: return control_type::Custom;
  }
}

// The roles a search asks the application for.
std::vector<AtspiRole> roles_of(Search what) {
  switch (what) {
    case Search::Documents:
      return {ATSPI_ROLE_DOCUMENT_WEB, ATSPI_ROLE_DOCUMENT_FRAME, ATSPI_ROLE_DOCUMENT_TEXT, ATSPI_ROLE_DOCUMENT_EMAIL,
              ATSPI_ROLE_DOCUMENT_PRESENTATION, ATSPI_ROLE_DOCUMENT_SPREADSHEET};
    case Search::Fields:
      return {ATSPI_ROLE_ENTRY, ATSPI_ROLE_TEXT};
    case Search::Landmarks:
      return {ATSPI_ROLE_LANDMARK, ATSPI_ROLE_ARTICLE, ATSPI_ROLE_FORM, ATSPI_ROLE_SECTION, ATSPI_ROLE_PANEL,
              ATSPI_ROLE_HEADER, ATSPI_ROLE_FOOTER};
  }
  return {};
}

// The ARIA role a role stands for where the application gives no explicit one.
const char* aria_of_role(AtspiRole role) {
  switch (role) {
    case ATSPI_ROLE_HEADING: return "heading";
    case ATSPI_ROLE_LINK: return "link";
    case ATSPI_ROLE_ARTICLE: return "article";
    default: return "";
  }
}

// The ARIA roles of landmarks.
bool is_landmark_name(std::string_view r) {
  for (std::string_view l : {"main", "navigation", "banner", "contentinfo", "complementary", "search", "form", "region"})
    if (r == l) return true;
  return false;
}

// Whether the element's own role makes it the landmark its ARIA role names.
bool exposed_as_landmark(std::string_view aria, AtspiRole role) {
  if (aria == "form") return role == ATSPI_ROLE_FORM || role == ATSPI_ROLE_LANDMARK;
  return role == ATSPI_ROLE_LANDMARK;
}

class AtspiAutomation final : public Automation {
 public:
  AtspiAutomation(WindowFacts& windows, Library& lib, std::chrono::milliseconds budget)
      : windows_(windows),
        lib_(lib),
        slow_(lib.call_timeout * 4 / 5),
        budget_(budget),
        deadline_(std::chrono::steady_clock::now() + budget) {}

  ~AtspiAutomation() override {
    std::lock_guard lock(atspi_lock());
    for (auto* n : nodes_) g_object_unref(n);
  }

  void begin_read() override {
    std::lock_guard lock(atspi_lock());
    failure_.reset();
    deadline_ = std::chrono::steady_clock::now() + budget_;
    pump(lib_);
  }

  std::optional<std::string> failure() const override {
    std::lock_guard lock(atspi_lock());
    return failure_;
  }

  std::optional<std::uint64_t> change_stamp(Element e) override {
    std::lock_guard lock(atspi_lock());
    if (!lib_.watching) return std::nullopt;
    auto* a = node(e);
    if (a == nullptr) return std::nullopt;
    AtspiApplication* app = ATSPI_OBJECT(a)->app;
    if (app == nullptr || app->bus_name == nullptr) return std::nullopt;
    auto it = lib_.changes.find(std::string_view(app->bus_name));
    const std::uint64_t stamp = it == lib_.changes.end() ? 0 : it->second;
    if (seen_stamp_ != stamp) {
      // The application changed something: what this object remembered of its tree is dropped
      // (libatspi's own cache follows the same events).
      seen_stamp_ = stamp;
      children_.clear();
      position_.clear();
      addresses_.clear();
      ++generation_;
    }
    return generation_;
  }

  void forget_tree() override {
    std::lock_guard lock(atspi_lock());
    children_.clear();
    position_.clear();
    addresses_.clear();
  }

  std::optional<platform::automation::Element> element_from_window(WindowHandle window) override {
    std::lock_guard lock(atspi_lock());
    if (auto it = frames_.find(window); it != frames_.end()) return it->second;
    auto frame = find_frame(window);
    // Only the active frame is surely the window's: a frame taken by its title or as the first
    // one is looked for again next time.
    if (frame && has_state(*frame, ATSPI_STATE_ACTIVE)) frames_[window] = *frame;
    return frame;
  }

  std::optional<platform::automation::Element> focused_element() override {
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

  std::optional<platform::automation::Element> first_child(Element e) override {
    std::lock_guard lock(atspi_lock());
    const auto& list = children(e);
    if (list.empty()) return std::nullopt;
    return list.front();
  }

  std::optional<platform::automation::Element> next_sibling(Element e) override {
    std::lock_guard lock(atspi_lock());
    auto it = position_.find(e);
    if (it == position_.end()) return std::nullopt;
    const auto& list = children_[it->second.first];
    if (it->second.second + 1 >= list.size()) return std::nullopt;
    return list[it->second.second + 1];
  }

  std::optional<platform::automation::Element> parent(Element e) override {
    std::lock_guard lock(atspi_lock());
    if (auto it = position_.find(e); it != position_.end()) return it->second.first;
    auto* a = node(e);
    if (a == nullptr) return std::nullopt;
    GError* error = nullptr;
    AtspiAccessible* p = timed("GetParent", [&] { return atspi_accessible_get_parent(a, &error); });
    if (failed(error, "GetParent") || p == nullptr) return std::nullopt;
    return add(p);
  }

  std::optional<std::size_t> child_count(Element e) override {
    std::lock_guard lock(atspi_lock());
    auto* a = node(e);
    if (a == nullptr) return std::nullopt;
    GError* error = nullptr;
    const int n = timed("GetChildCount", [&] { return atspi_accessible_get_child_count(a, &error); });
    if (failed(error, "GetChildCount") || n < 0) return std::nullopt;
    return static_cast<std::size_t>(n);
  }

  bool busy(Element e) override {
    std::lock_guard lock(atspi_lock());
    return has_state(e, ATSPI_STATE_BUSY);
  }

  std::optional<std::vector<Element>> find_all(Element start, Search what, std::size_t limit) override {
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

  std::optional<std::int32_t> control_type(Element e) override {
    std::lock_guard lock(atspi_lock());
    auto role = role_of(e);
    if (!role) return std::nullopt;
    return control_of_role(*role);
  }

  std::optional<std::string> name(Element e) override {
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

  std::optional<std::string> aria_role(Element e) override {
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
      if (!first.empty() && (!is_landmark_name(first) || exposed_as_landmark(first, *role))) return first;
    }
    return std::string(aria_of_role(*role));
  }

  std::optional<std::string> attribute(Element e, std::string_view key) override {
    std::lock_guard lock(atspi_lock());
    const auto* attrs = attributes_of(e);
    if (attrs == nullptr) return std::nullopt;
    auto it = attrs->find(key);
    if (it == attrs->end()) return std::nullopt;
    return it->second;
  }

  bool showing(Element e) override {
    std::lock_guard lock(atspi_lock());
    return has_state(e, ATSPI_STATE_SHOWING);
  }

  std::optional<std::vector<TextRun>> text_runs(Element e, std::size_t max_chars) override {
    std::lock_guard lock(atspi_lock());
    auto* a = node(e);
    if (a == nullptr) return std::nullopt;
    return runs_of(e, a, max_chars);
  }

  std::optional<platform::automation::ElementRect> bounding_rect(Element e) override {
    std::lock_guard lock(atspi_lock());
    auto* a = node(e);
    if (a == nullptr) return std::nullopt;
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

  std::optional<std::string> value(Element e) override {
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

  std::optional<std::string> document_text(Element e, std::size_t max_chars) override {
    std::lock_guard lock(atspi_lock());
    auto* a = node(e);
    if (a == nullptr) return std::nullopt;
    return plain_text(a, 0, -1, max_chars, 0);
  }

  std::optional<std::vector<std::string>> selection(Element e, std::size_t max_chars) override {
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

 private:
  static constexpr std::size_t kFocusSearchLimit = 3000;
  static constexpr std::size_t kSelectionSearchLimit = 3000;
  static constexpr std::size_t kMaxValueChars = 4096;

  // Calls are made while nothing failed in this read and its time budget lasts; after a failure
  // every call answers absent at once, and the read reports the failure.
  bool usable() {
    if (failure_) return false;
    if (std::chrono::steady_clock::now() >= deadline_) {
      failure_ = "the read took longer than its time budget";
      return false;
    }
    return true;
  }

  // Consumes the error; the first one of the read is what the read reports.
  bool failed(GError* error, std::string_view method) {
    if (error == nullptr) return false;
    if (!failure_) failure_ = std::string(method) + ": " + (error->message != nullptr ? error->message : "failed");
    g_error_free(error);
    return true;
  }

  // libatspi answers some calls that timed out with an empty value and no error (a property
  // read gives "" or -1): a call that took about as long as the time-out did not answer.
  template <class F>
  std::invoke_result_t<F> timed(std::string_view method, F&& call) {
    const auto began = std::chrono::steady_clock::now();
    auto result = call();
    if (std::chrono::steady_clock::now() - began >= slow_) no_answer(method);
    return result;
  }

  // Some libatspi calls answer null without an error when the application did not answer in
  // time; where a null is no possible answer, it is the failure.
  void no_answer(std::string_view method) {
    if (!failure_) failure_ = std::string(method) + ": the application did not answer";
  }

  AtspiAccessible* node(Element e) {
    if (!usable() || e == 0 || e > nodes_.size()) return nullptr;
    AtspiAccessible* a = nodes_[e - 1];
    // An element its application removed is gone, not broken: it answers absent.
    if (ATSPI_OBJECT(a)->app == nullptr) return nullptr;
    remember_application(lib_, ATSPI_OBJECT(a)->app);
    return a;
  }

  Element add(AtspiAccessible* a) {  // takes the reference
    if (auto it = ids_.find(a); it != ids_.end()) {
      g_object_unref(a);
      return it->second;
    }
    g_elements.fetch_add(1, std::memory_order_relaxed);
    nodes_.push_back(a);
    const Element id = nodes_.size();
    ids_[a] = id;
    return id;
  }

  std::optional<AtspiRole> role_of(Element e) {
    auto* a = node(e);
    if (a == nullptr) return std::nullopt;
    if (auto it = roles_.find(a); it != roles_.end()) return it->second;
    GError* error = nullptr;
    const AtspiRole role = timed("GetRole", [&] { return atspi_accessible_get_role(a, &error); });
    if (failed(error, "GetRole")) return std::nullopt;
    roles_[a] = role;
    return role;
  }

  bool has_state(Element e, AtspiStateType state) {
    auto* a = node(e);
    if (a == nullptr) return false;
    AtspiStateSet* set = atspi_accessible_get_state_set(a);
    if (set == nullptr) return false;
    const bool on = atspi_state_set_contains(set, state);
    g_object_unref(set);
    return on;
  }

  const std::vector<platform::automation::Element>& children(Element e) {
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

  std::optional<platform::automation::Element> find_frame(WindowHandle window) {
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

  std::optional<platform::automation::Element> choose_frame(Element app, const std::optional<std::string>& title) {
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

  std::optional<std::string> document_address(AtspiAccessible* a) {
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
  std::optional<std::string> characters(AtspiAccessible* a, int start, int end, std::size_t max_chars) {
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
  std::optional<std::string> plain_text(AtspiAccessible* a, int start, int end, std::size_t max_chars, int depth,
                                        bool selected = false) {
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
        if (hyper != nullptr && usable()) {
          const int index = timed("GetLinkIndex", [&] { return atspi_hypertext_get_link_index(hyper, offset, &error); });
          if (!failed(error, "GetLinkIndex") && index >= 0) {
            AtspiHyperlink* link = timed("GetLink", [&] { return atspi_hypertext_get_link(hyper, index, &error); });
            if (!failed(error, "GetLink") && link != nullptr) {
              AtspiAccessible* object = timed("GetObject", [&] { return atspi_hyperlink_get_object(link, 0, &error); });
              if (!failed(error, "GetObject") && object != nullptr) {
                const AtspiRole role = timed("GetRole", [&] { return atspi_accessible_get_role(object, &error); });
                const bool inline_object = failed(error, "GetRole") || role == ATSPI_ROLE_LINK ||
                                           role == ATSPI_ROLE_STATIC || control_of_role(role) == control_type::Text;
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
              } else if (object != nullptr) {
                g_object_unref(object);
              }
              if (link != nullptr) g_object_unref(link);
            }
          }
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

  std::vector<std::string> selection_of(AtspiAccessible* a, std::size_t max_chars, int depth = 0) {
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

  // The element's object attributes, fetched once per element; null when they cannot be read.
  const std::map<std::string, std::string, std::less<>>* attributes_of(Element e) {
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

  // The text of an element in runs: its characters, and its embedded objects as elements. The
  // k-th object of the text is found as the element's k-th child where the children are exactly
  // the embedded objects (one request the library's cache may answer), else through the
  // Hypertext interface: its k-th link where it has one per object, else the link at the
  // object's offset.
  std::optional<std::vector<TextRun>> runs_of(Element e, AtspiAccessible* a, std::size_t max_chars) {
    const auto own = characters(a, 0, -1, std::min<std::size_t>(max_chars, 1u << 20));
    if (!own) return std::nullopt;
    const std::string& s = *own;

    GError* error = nullptr;
    std::vector<TextRun> runs;
    std::vector<int> offsets;  // character offset of each embedded object
    std::size_t i = 0;
    int offset = 0;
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
    const int count = timed("GetChildCount", [&] { return atspi_accessible_get_child_count(a, &error); });
    if (failed(error, "GetChildCount")) return std::nullopt;
    if (count == static_cast<int>(offsets.size())) {
      const auto& list = children(e);
      if (list.size() == offsets.size())
        for (std::size_t k = 0; k < list.size(); ++k) objects[k] = list[k];
    }
    if (!objects.front()) {
      AtspiHypertext* hyper = atspi_accessible_get_hypertext_iface(a);
      if (hyper != nullptr) {
        const int links = timed("GetNLinks", [&] { return atspi_hypertext_get_n_links(hyper, &error); });
        const bool one_each = !failed(error, "GetNLinks") && links == static_cast<int>(offsets.size());
        for (std::size_t k = 0; k < offsets.size() && usable(); ++k) {
          int index = static_cast<int>(k);
          if (!one_each) {
            index = timed("GetLinkIndex", [&] { return atspi_hypertext_get_link_index(hyper, offsets[k], &error); });
            if (failed(error, "GetLinkIndex") || index < 0) continue;
          }
          AtspiHyperlink* link = timed("GetLink", [&] { return atspi_hypertext_get_link(hyper, index, &error); });
          if (failed(error, "GetLink") || link == nullptr) continue;
          AtspiAccessible* object = timed("GetObject", [&] { return atspi_hyperlink_get_object(link, 0, &error); });
          g_object_unref(link);
          if (failed(error, "GetObject") || object == nullptr) continue;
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

  WindowFacts& windows_;
  Library& lib_;
  std::chrono::milliseconds slow_;  // a call this long did not answer in time (libatspi's time-out)
  std::chrono::milliseconds budget_;
  std::chrono::steady_clock::time_point deadline_;
  std::optional<std::string> failure_;
  std::uint64_t seen_stamp_ = 0;
  std::uint64_t generation_ = 0;
  std::vector<AtspiAccessible*> nodes_;
  std::unordered_map<AtspiAccessible*, platform::automation::Element> ids_;
  std::map<platform::automation::Element, std::vector<platform::automation::Element>> children_;
  std::map<platform::automation::Element, std::pair<platform::automation::Element, std::size_t>> position_;
  std::unordered_map<AtspiAccessible*, AtspiRole> roles_;
  // The object attributes of each element met, fetched once: an element keeps them.
  std::unordered_map<AtspiAccessible*, std::map<std::string, std::string, std::less<>>> attributes_;
  std::map<platform::automation::Element, std::optional<std::string>> addresses_;
  std::map<WindowHandle, platform::automation::Element> frames_;
};

}  // namespace

AtspiCallCounts atspi_call_counts() {
  return {g_attribute_fetches.load(std::memory_order_relaxed), g_elements.load(std::memory_order_relaxed),
          g_p2p_routed.load(std::memory_order_relaxed)};
}

AtspiAutomationFactory::AtspiAutomationFactory(std::shared_ptr<platform::WindowFacts> windows,
                                               std::chrono::milliseconds call_timeout,
                                               std::chrono::milliseconds budget)
    : windows_(std::move(windows)), budget_(budget) {
  std::lock_guard lock(atspi_lock());
  library(call_timeout);
}

bool AtspiAutomationFactory::available() {
  if (!windows_) return false;
  std::lock_guard lock(atspi_lock());
  auto& lib = library(std::chrono::milliseconds(1000));
  return lib.ready && atspi_get_a11y_bus() != nullptr;
}

std::unique_ptr<platform::automation::Automation> AtspiAutomationFactory::create() {
  if (!available()) return nullptr;
  std::lock_guard lock(atspi_lock());
  auto& lib = library(std::chrono::milliseconds(1000));
  pump(lib);
  return std::make_unique<AtspiAutomation>(*windows_, lib, budget_);
}

}  // namespace tess::platform::automation
