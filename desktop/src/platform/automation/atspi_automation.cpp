#include "platform/automation/atspi_automation.hpp"

#include <atspi/atspi.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tess::platform::automation {
namespace {

std::mutex& atspi_lock() {
  static std::mutex m;
  return m;
}

std::atomic<std::uint64_t> g_attribute_fetches{0};
std::atomic<std::uint64_t> g_elements{0};

struct Library {
  bool ready = false;
  GMainContext* context = nullptr;
};

// Initialises libatspi once, on a main context of its own. Call with the lock held.
Library& library(std::chrono::milliseconds call_timeout) {
  static Library lib;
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
      lib.ready = true;
    }
  }
  return lib;
}

void pump(const Library& lib) {
  if (lib.context == nullptr) return;
  for (int i = 0; i < 1000 && g_main_context_iteration(lib.context, FALSE); ++i) {
  }
}

constexpr char kObjectReplacement[] = "\xEF\xBF\xBC";  // U+FFFC, an embedded object in a text
namespace ct {
constexpr std::int32_t Button = 0xC350, Edit = 0xC354, Group = 0xC36A, Custom = 0xC36B, Window = 0xC370,
                       Pane = 0xC371;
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
    case ATSPI_ROLE_TEXT: return ct::Edit;
    case ATSPI_ROLE_PUSH_BUTTON:
    case ATSPI_ROLE_TOGGLE_BUTTON: return ct::Button;
    case ATSPI_ROLE_FRAME:
    case ATSPI_ROLE_WINDOW:
    case ATSPI_ROLE_DIALOG: return ct::Window;
    case ATSPI_ROLE_SCROLL_PANE: return ct::Pane;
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
    case ATSPI_ROLE_HEADER: return ct::Group;
    default: return ct::Custom;
  }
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

class AtspiAutomation final : public Automation {
 public:
  AtspiAutomation(WindowFacts& windows, Library& lib, std::chrono::milliseconds budget)
      : windows_(windows), lib_(lib), deadline_(std::chrono::steady_clock::now() + budget) {}

  ~AtspiAutomation() override {
    std::lock_guard lock(atspi_lock());
    for (auto* n : nodes_) g_object_unref(n);
  }

  std::optional<platform::automation::Element> element_from_window(WindowHandle window) override {
    std::lock_guard lock(atspi_lock());
    if (auto it = frames_.find(window); it != frames_.end()) return it->second;
    auto frame = find_frame(window);
    if (frame) frames_[window] = *frame;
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
    while (!queue.empty() && visited < kFocusSearchLimit && alive()) {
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
    gchar* n = atspi_accessible_get_name(a, &error);
    if (failed(error) || n == nullptr) return std::nullopt;
    std::string out(n);
    g_free(n);
    return out;
  }

  std::optional<std::string> aria_role(Element e) override {
    std::lock_guard lock(atspi_lock());
    auto* a = node(e);
    if (a == nullptr) return std::nullopt;
    // The walks of one read ask several times per element: the attributes are fetched once.
    if (auto it = aria_roles_.find(e); it != aria_roles_.end()) return it->second;
    auto role = role_of(e);
    if (!role) return std::nullopt;
    // Landmarks and explicit roles come as the "xml-roles" object attribute.
    GError* error = nullptr;
    g_attribute_fetches.fetch_add(1, std::memory_order_relaxed);
    GHashTable* attrs = atspi_accessible_get_attributes(a, &error);
    if (failed(error)) return std::string(aria_of_role(*role));  // not remembered: the call did not answer
    std::string out;
    if (attrs != nullptr) {
      if (const auto* xml = static_cast<const char*>(g_hash_table_lookup(attrs, "xml-roles"))) {
        std::string_view v(xml);
        out = std::string(v.substr(0, v.find(' ')));
      }
      g_hash_table_unref(attrs);
    }
    if (out.empty()) out = aria_of_role(*role);
    aria_roles_[e] = out;
    return out;
  }

  std::optional<platform::automation::ElementRect> bounding_rect(Element e) override {
    std::lock_guard lock(atspi_lock());
    auto* a = node(e);
    if (a == nullptr) return std::nullopt;
    AtspiComponent* comp = atspi_accessible_get_component_iface(a);
    if (comp == nullptr) return std::nullopt;
    GError* error = nullptr;
    AtspiRect* r = atspi_component_get_extents(comp, ATSPI_COORD_TYPE_SCREEN, &error);
    g_object_unref(comp);
    if (failed(error) || r == nullptr) return std::nullopt;
    ElementRect out{r->x, r->y, static_cast<std::int64_t>(r->x) + r->width, static_cast<std::int64_t>(r->y) + r->height};
    g_free(r);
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
      if (alive()) addresses_[e] = address;
      return address;
    }
    if (control == ct::Edit && *role != ATSPI_ROLE_PASSWORD_TEXT) return plain_text(a, 0, -1, kMaxValueChars, 0);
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
    while (!queue.empty() && visited < kSelectionSearchLimit && alive()) {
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

  bool alive() const { return !dead_ && std::chrono::steady_clock::now() < deadline_; }

  // Consumes the error; a time-out gives the application up for this object.
  bool failed(GError* error) {
    if (error == nullptr) return false;
    const std::string_view message = error->message != nullptr ? error->message : "";
    if (message.find("NoReply") != std::string_view::npos || message.find("imeout") != std::string_view::npos ||
        message.find("timed out") != std::string_view::npos || message.find("Disconnected") != std::string_view::npos)
      dead_ = true;
    g_error_free(error);
    return true;
  }

  AtspiAccessible* node(Element e) {
    if (!alive() || e == 0 || e > nodes_.size()) return nullptr;
    return nodes_[e - 1];
  }

  Element add(AtspiAccessible* a) {  // takes the reference
    g_elements.fetch_add(1, std::memory_order_relaxed);
    nodes_.push_back(a);
    return nodes_.size();
  }

  std::optional<AtspiRole> role_of(Element e) {
    if (auto it = roles_.find(e); it != roles_.end()) return it->second;
    auto* a = node(e);
    if (a == nullptr) return std::nullopt;
    GError* error = nullptr;
    const AtspiRole role = atspi_accessible_get_role(a, &error);
    if (failed(error)) return std::nullopt;
    roles_[e] = role;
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
    GError* error = nullptr;
    const int count = atspi_accessible_get_child_count(a, &error);
    std::vector<Element> list;
    if (!failed(error)) {
      for (int i = 0; i < count && i < 4096 && alive(); ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(a, i, &error);
        if (failed(error) || child == nullptr) continue;
        const Element c = add(child);
        position_[c] = {e, list.size()};
        list.push_back(c);
      }
    }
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
    // each read would fetch every element's role, name and children afresh (about half the CPU
    // time of a reading tick). The events that keep the cache up to date (new applications, new
    // and changed page content) are dispatched by the pump above.
    GError* error = nullptr;
    const int apps = atspi_accessible_get_child_count(desktop, &error);
    std::optional<Element> found;
    if (!failed(error)) {
      for (int i = 0; i < apps && !found && alive(); ++i) {
        AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, &error);
        if (failed(error) || app == nullptr) {
          dead_ = false;  // one hung application does not stop the search for another
          continue;
        }
        const guint app_pid = atspi_accessible_get_process_id(app, &error);
        if (failed(error) || app_pid != pid) {
          dead_ = false;
          g_object_unref(app);
          continue;
        }
        // libatspi's own cache stays on: it is kept up to date by the application's events, which
        // are dispatched during every call and pumped before each automation object. (Without
        // it, libatspi re-reads state sets from inside its event handlers and can deadlock.)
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
        gchar* n = a ? atspi_accessible_get_name(a, &error) : nullptr;
        if (a) failed(error);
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
      gchar* v = atspi_document_get_document_attribute_value(doc, const_cast<gchar*>(key), &error);
      if (failed(error)) break;
      if (v != nullptr && *v != '\0') out = std::string(v);
      g_free(v);
      if (out) break;
    }
    g_object_unref(doc);
    return out;
  }

  // The text of a Text element between two offsets (end -1: to the end), at most `max_chars`
  // characters, each embedded object replaced by its own text (on lines of their own for block
  // objects such as paragraphs). With `selected`, an embedded object gives only its own selection
  // when it reports one: a page reports a selection at every level down to the paragraph.
  std::optional<std::string> plain_text(AtspiAccessible* a, int start, int end, std::size_t max_chars, int depth,
                                        bool selected = false) {
    AtspiText* text = atspi_accessible_get_text_iface(a);
    if (text == nullptr) return std::nullopt;
    GError* error = nullptr;
    if (end < 0) {
      end = atspi_text_get_character_count(text, &error);
      if (failed(error)) {
        g_object_unref(text);
        return std::nullopt;
      }
    }
    if (max_chars < static_cast<std::size_t>(std::max(0, end - start))) end = start + static_cast<int>(max_chars);
    gchar* raw = end > start ? atspi_text_get_text(text, start, end, &error) : g_strdup("");
    g_object_unref(text);
    if (failed(error) || raw == nullptr) return std::nullopt;
    std::string s(raw);
    g_free(raw);
    if (s.find(kObjectReplacement) == std::string::npos || depth >= 8) return s;

    AtspiHypertext* hyper = atspi_accessible_get_hypertext_iface(a);
    std::string out;
    bool line_break = false;  // a block object ended: the next text starts a new line
    const auto append = [&](std::string_view piece, bool block) {
      if (piece.empty()) return;
      if ((block || line_break) && !out.empty() && out.back() != '\n') out += '\n';
      out += piece;
      line_break = block;
    };
    int offset = start;
    std::size_t i = 0;
    while (i < s.size()) {
      if (s.compare(i, 3, kObjectReplacement) == 0) {
        if (hyper != nullptr && alive()) {
          const int index = atspi_hypertext_get_link_index(hyper, offset, &error);
          if (!failed(error) && index >= 0) {
            AtspiHyperlink* link = atspi_hypertext_get_link(hyper, index, &error);
            if (!failed(error) && link != nullptr) {
              AtspiAccessible* object = atspi_hyperlink_get_object(link, 0, &error);
              if (!failed(error) && object != nullptr) {
                const AtspiRole role = atspi_accessible_get_role(object, &error);
                const bool inline_object = failed(error) || role == ATSPI_ROLE_LINK || role == ATSPI_ROLE_STATIC ||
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
              g_object_unref(link);
            }
          }
        }
        i += 3;
      } else {
        const auto lead = static_cast<unsigned char>(s[i]);
        const std::size_t len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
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
    const int n = atspi_text_get_n_selections(text, &error);
    if (failed(error)) {
      g_object_unref(text);
      return out;
    }
    std::vector<std::pair<int, int>> ranges;
    for (int i = 0; i < n && i < 64; ++i) {
      AtspiRange* r = atspi_text_get_selection(text, i, &error);
      if (failed(error) || r == nullptr) continue;
      if (r->end_offset > r->start_offset) ranges.emplace_back(r->start_offset, r->end_offset);
      g_free(r);
    }
    g_object_unref(text);
    for (auto [start, end] : ranges)
      if (auto t = plain_text(a, start, end, max_chars, depth, true)) out.push_back(std::move(*t));
    return out;
  }

  WindowFacts& windows_;
  Library& lib_;
  std::chrono::steady_clock::time_point deadline_;
  bool dead_ = false;
  std::vector<AtspiAccessible*> nodes_;
  std::map<platform::automation::Element, std::vector<platform::automation::Element>> children_;
  std::map<platform::automation::Element, std::pair<platform::automation::Element, std::size_t>> position_;
  std::map<platform::automation::Element, AtspiRole> roles_;
  std::map<platform::automation::Element, std::string> aria_roles_;
  std::map<platform::automation::Element, std::optional<std::string>> addresses_;
  std::map<WindowHandle, platform::automation::Element> frames_;
};

}  // namespace

AtspiCallCounts atspi_call_counts() {
  return {g_attribute_fetches.load(std::memory_order_relaxed), g_elements.load(std::memory_order_relaxed)};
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
