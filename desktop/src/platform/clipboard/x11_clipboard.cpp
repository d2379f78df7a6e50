/*
 * Talks to one X11 selection through a hidden window on its own connection. An event thread runs
 * serve(), which records answers under mutex_, signals changed_, and hands out our content when
 * other clients ask for it. Calling threads send a request, flush, and wait on changed_ with a
 * timeout, so those waits must not happen on the event thread. Reading goes through convert()
 * unless we own the selection, in which case the stored content answers directly. Writing and
 * restoring both end in own(), and the highlight is the same machinery opened on PRIMARY.
 */
#include "platform/clipboard/x11_clipboard.hpp"

#include <sys/socket.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>

namespace tess::platform::clipboard {
namespace {

// Formats that describe the selection rather than hold its content; never saved.
const std::set<std::string> kMetaTargets = {"TARGETS", "TIMESTAMP", "MULTIPLE", "DELETE", "INSERT_SELECTION",
                                            "INSERT_PROPERTY", "SAVE_TARGETS", "SAVE_CONTEXT", "_VERSION"};
// Applies to a single chunked transfer in convert() and, separately, to the sum of all formats in
// save_all().
constexpr std::size_t kMaxTransferBytes = 64U * 1024U * 1024U;

}  // namespace

// Returns null when there is no connection. The window, atoms and XFixes fields are all set before
// the thread starts, because the thread reads them without a lock.
std::unique_ptr<X11Clipboard> X11Clipboard::open(std::string selection) {
  auto conn = x11::Connection::open();
  if (!conn) return nullptr;
  std::unique_ptr<X11Clipboard> cb(new X11Clipboard());
  cb->conn_ = std::move(conn);
  auto* c = cb->conn_->get();
  cb->window_ = xcb_generate_id(c);
  // The values must follow the bit order of the mask flags: override-redirect first, then the
  // event mask. Property events are needed both for chunked transfers and for server_time().
  const std::uint32_t values[] = {1, XCB_EVENT_MASK_PROPERTY_CHANGE};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, cb->window_, cb->conn_->root(), -10, -10, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                    XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
  cb->selection_ = cb->conn_->atom(selection);
  cb->targets_ = cb->conn_->atom("TARGETS");
  cb->incr_ = cb->conn_->atom("INCR");
  cb->timestamp_ = cb->conn_->atom("TIMESTAMP");
  cb->multiple_ = cb->conn_->atom("MULTIPLE");
  cb->utf8_ = cb->conn_->atom("UTF8_STRING");
  cb->property_ = cb->conn_->atom("TESSARINE_SELECTION");
  cb->wake_ = cb->conn_->atom("TESSARINE_WAKE");
  cb->atom_pair_ = cb->conn_->atom("ATOM_PAIR");

  const auto* ext = xcb_get_extension_data(c, &xcb_xfixes_id);
  if (ext != nullptr && ext->present) {
    // XFixes expects a client to state its version before it uses the extension's other requests,
    // so the selection events are asked for only after a reply.
    auto* v = xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr);
    if (v != nullptr) {
      std::free(v);
      cb->xfixes_ = true;
      cb->xfixes_event_ = ext->first_event;
      // The destroy and close events are included so that a selection losing its owner also raises
      // the sequence number, not just a new copy.
      xcb_xfixes_select_selection_input(c, cb->window_, cb->selection_,
                                        XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                            XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                            XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    }
  }
  xcb_flush(c);
  // The thread holds a plain pointer to the object, which stays valid because the destructor joins
  // the thread before the members go away.
  cb->thread_ = std::thread([raw = cb.get()] { raw->serve(); });
  return cb;
}

X11Clipboard::~X11Clipboard() {
  stop_ = true;
  if (thread_.joinable()) {
    // The event thread is woken without asking the server anything: a server that no longer
    // answers (stopping at the end of the session, or hung) would never echo a message, and the
    // program would wait for it for good. Ending the connection's socket ends the thread's wait;
    // the hidden window goes with the connection.
    ::shutdown(xcb_get_file_descriptor(conn_->get()), SHUT_RDWR);
    thread_.join();
  }
}

// The only place that signals changed_. It blocks in xcb_wait_for_event, and a null event means
// the connection has ended.
void X11Clipboard::serve() {
  auto* c = conn_->get();
  while (!stop_) {
    xcb_generic_event_t* ev = xcb_wait_for_event(c);
    if (ev == nullptr) {
      // The connection broke: wake any waiter and end.
      std::lock_guard lock(mutex_);
      changed_.notify_all();
      return;
    }
    // The top bit marks events sent by a client through SendEvent. Selection answers and our own
    // marker message arrive that way, so it is masked off before comparing types.
    const std::uint8_t type = ev->response_type & 0x7F;
    if (xfixes_ && type == xfixes_event_ + XCB_XFIXES_SELECTION_NOTIFY) {
      sequence_.fetch_add(1);
    } else if (type == XCB_SELECTION_NOTIFY) {
      std::lock_guard lock(mutex_);
      notify_ = *reinterpret_cast<xcb_selection_notify_event_t*>(ev);
      changed_.notify_all();
    } else if (type == XCB_PROPERTY_NOTIFY) {
      const auto* p = reinterpret_cast<xcb_property_notify_event_t*>(ev);
      std::lock_guard lock(mutex_);
      // Counts only writes to the transfer property; a deletion carries another state and must not
      // look like a new chunk.
      if (p->atom == property_ && p->state == XCB_PROPERTY_NEW_VALUE) ++property_events_;
      if (p->atom == wake_) stamp_ = p->time;
      changed_.notify_all();
    } else if (type == XCB_CLIENT_MESSAGE) {
      const auto* m = reinterpret_cast<xcb_client_message_event_t*>(ev);
      if (m->window == window_ && m->type == wake_) {
        std::lock_guard lock(mutex_);
        marker_seen_ = m->data.data32[0];
        changed_.notify_all();
      }
    } else if (type == XCB_SELECTION_REQUEST) {
      on_request(*reinterpret_cast<xcb_selection_request_event_t*>(ev));
    } else if (type == XCB_SELECTION_CLEAR) {
      const auto* clear = reinterpret_cast<xcb_selection_clear_event_t*>(ev);
      std::lock_guard lock(mutex_);
      // Another client has taken the selection, so the stored content is dropped and later
      // requests for it are refused.
      if (clear->selection == selection_) owned_.reset();
    }
    std::free(ev);
  }
}

// Runs on the event thread. Every path ends in a notify event, because the requestor waits for one
// even when it gets no data.
void X11Clipboard::on_request(const xcb_selection_request_event_t& r) {
  auto* c = conn_->get();
  xcb_atom_t property = r.property == XCB_ATOM_NONE ? r.target : r.property;  // obsolete requestors
  bool served = false;
  {
    // Held while the formats are written out, since own() on another thread may replace owned_ and
    // atoms_ together.
    std::lock_guard lock(mutex_);
    if (owned_ && r.selection == selection_ && r.owner == window_) {
      if (r.target == targets_) {
        // A format without a known atom is left out of the list, which matches the lookup below
        // that could not serve it.
        std::vector<xcb_atom_t> list = {targets_, timestamp_};
        for (const auto& f : owned_->formats) {
          auto it = atoms_.find(f.name);
          if (it != atoms_.end()) list.push_back(it->second);
        }
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, r.requestor, property, XCB_ATOM_ATOM, 32,
                            static_cast<std::uint32_t>(list.size()), list.data());
        served = true;
      } else if (r.target == timestamp_) {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, r.requestor, property, XCB_ATOM_INTEGER, 32, 1, &owned_since_);
        served = true;
      } else if (r.target != multiple_) {
        // The server's limit is in 4-byte units, and 64 bytes are kept back for the request
        // itself. A limit of 65535 units gives 262140 - 64 = 262076 bytes.
        const std::size_t max_bytes = static_cast<std::size_t>(xcb_get_maximum_request_length(c)) * 4U - 64U;
        for (const auto& f : owned_->formats) {
          auto it = atoms_.find(f.name);
          if (it == atoms_.end() || it->second != r.target) continue;
          auto type_it = atoms_.find(f.type);
          // A type with no atom of its own, such as an empty one, falls back to the target's atom.
          const xcb_atom_t type = type_it == atoms_.end() ? it->second : type_it->second;
          // Any other unit is sent as bytes, which also keeps the divisor below from being zero.
          const std::uint8_t unit = f.unit == 16 || f.unit == 32 ? f.unit : 8;
          if (f.data.size() > max_bytes) break;  // too big for one request; refused
          // The length is counted in units, not bytes: 12 bytes at unit 32 are 12 / 4 = 3 items.
          xcb_change_property(c, XCB_PROP_MODE_REPLACE, r.requestor, property, type, unit,
                              static_cast<std::uint32_t>(f.data.size() / (unit / 8U)), f.data.data());
          served = true;
          break;
        }
      }
    }
  }
  xcb_selection_notify_event_t reply{};
  reply.response_type = XCB_SELECTION_NOTIFY;
  reply.time = r.time;
  reply.requestor = r.requestor;
  reply.selection = r.selection;
  reply.target = r.target;
  // A property of None is how the protocol tells the requestor that the conversion was refused.
  reply.property = served ? property : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  xcb_send_event(c, 0, r.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&reply));
  xcb_flush(c);
}

// Two calls that return the same number mean no change was counted between them. With XFixes, our
// own takeovers are counted as well as those of other clients.
std::uint32_t X11Clipboard::sequence_number() {
  if (xfixes_) {
    // The server delivers events in order: once a marker sent now has come back, every ownership
    // change made before this call has been counted.
    std::uint32_t marker = 0;
    {
      std::lock_guard lock(mutex_);
      marker = ++marker_sent_;
    }
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = window_;
    ev.type = wake_;
    ev.data.data32[0] = marker;
    xcb_send_event(conn_->get(), 0, window_, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev));
    xcb_flush(conn_->get());
    std::unique_lock lock(mutex_);
    // Compares with >= so that a caller is also released by a later caller's marker. If the marker
    // does not return within 200 ms, the count reached so far is returned.
    changed_.wait_for(lock, std::chrono::milliseconds(200), [&] { return marker_seen_ >= marker; });
    return sequence_.load();
  }
  // Without XFixes, the owner's window stands in for the sequence.
  auto* c = conn_->get();
  auto* reply = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection_), nullptr);
  if (reply == nullptr) return 0;
  const std::uint32_t owner = reply->owner;
  std::free(reply);
  return owner;
}

// Asks the owner for one format and waits for the answer. Absent when the owner refuses, a wait
// times out, or the data grows past the limit.
std::optional<platform::clipboard::ClipboardFormat> X11Clipboard::convert(xcb_atom_t target) {
  // Conversions share one property and one notify_ slot, so only one may run at a time. This lock
  // is separate from mutex_, which the event thread needs while we wait.
  std::lock_guard convert_lock(convert_mutex_);
  auto* c = conn_->get();
  const auto deadline = [] { return std::chrono::steady_clock::now() + kConvertTimeout; };
  {
    std::lock_guard lock(mutex_);
    // Cleared before the request goes out; otherwise an answer to an earlier request for the same
    // target would end the wait at once.
    notify_.reset();
  }
  xcb_delete_property(c, window_, property_);
  xcb_convert_selection(c, window_, selection_, target, property_, XCB_CURRENT_TIME);
  xcb_flush(c);
  std::optional<xcb_selection_notify_event_t> notify;
  std::uint64_t events_seen = 0;
  {
    std::unique_lock lock(mutex_);
    // The target is compared because a late answer to a conversion that timed out may still
    // arrive.
    if (!changed_.wait_until(lock, deadline(), [&] { return notify_.has_value() && notify_->target == target; }))
      return std::nullopt;
    notify = notify_;
    // Read under the same lock as the answer, as the starting point for chunks. If the count is 5
    // here, the first chunk is awaited as 6.
    events_seen = property_events_;
  }
  if (notify->property == XCB_ATOM_NONE) return std::nullopt;
  auto first = conn_->property(window_, property_, XCB_ATOM_ANY, true);
  if (!first) return std::nullopt;
  ClipboardFormat out;
  out.name = conn_->atom_name(target);
  if (first->type != incr_) {
    out.type = conn_->atom_name(first->type);
    out.unit = first->format;
    out.data = std::move(first->data);
    return out;
  }
  // INCR: the owner writes the data in chunks, each after we delete the previous one; an empty
  // chunk ends the transfer.
  xcb_flush(c);
  std::vector<std::uint8_t> data;
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      // The deadline is computed afresh for each wait, so the timeout limits the pause between
      // chunks and not the whole transfer.
      if (!changed_.wait_until(lock, deadline(), [&] { return property_events_ > events_seen; })) return std::nullopt;
      events_seen = property_events_;
    }
    auto chunk = conn_->property(window_, property_, XCB_ATOM_ANY, true);
    xcb_flush(c);
    if (!chunk) continue;  // the notification of our own delete
    if (chunk->data.empty()) break;
    // Type and unit come from the first chunk that holds data; the INCR property itself only
    // announces the transfer.
    if (out.type.empty()) {
      out.type = conn_->atom_name(chunk->type);
      out.unit = chunk->format;
    }
    data.insert(data.end(), chunk->data.begin(), chunk->data.end());
    // Too much data gives nothing at all, not a shortened copy.
    if (data.size() > kMaxTransferBytes) return std::nullopt;
  }
  // Reached with an empty type when the transfer ended before any data came: the result is then
  // empty data at unit 8, not a failure.
  if (out.type.empty()) out.type = out.name;
  out.data = std::move(data);
  return out;
}

// Asks the server instead of looking at owned_, because the event that clears owned_ may still be
// on its way. No reply counts as not owning.
bool X11Clipboard::owns_selection() {
  auto* c = conn_->get();
  auto* reply = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection_), nullptr);
  if (reply == nullptr) return false;
  const bool ours = reply->owner == window_;
  std::free(reply);
  return ours;
}

bool X11Clipboard::owned_by_client_of(std::uint32_t window) {
  auto* c = conn_->get();
  auto* reply = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection_), nullptr);
  if (reply == nullptr) return false;
  const std::uint32_t owner = reply->owner;
  std::free(reply);
  if (owner == XCB_NONE || window == XCB_NONE) return false;
  // The server hands each client one range of ids: the bits outside the mask name the client.
  const std::uint32_t client_bits = ~xcb_get_setup(c)->resource_id_mask;
  return (owner & client_bits) == (window & client_bits);
}

// Lists format names in the owner's order. For our own content they come from memory and hold just
// the stored formats, without TARGETS or TIMESTAMP.
std::vector<std::string> X11Clipboard::targets() {
  std::vector<std::string> names;
  if (owns_selection()) {
    std::lock_guard lock(mutex_);
    if (owned_)
      for (const auto& f : owned_->formats) names.push_back(f.name);
    return names;
  }
  auto list = convert(targets_);
  // A list of atoms must come in 32-bit units; any other answer gives an empty list.
  if (!list || list->unit != 32) return names;
  const std::size_t n = list->data.size() / 4;
  for (std::size_t i = 0; i < n; ++i) {
    xcb_atom_t a = 0;
    std::memcpy(&a, list->data.data() + i * 4, 4);
    auto name = conn_->atom_name(a);
    // Repeated names keep their first place, so save_all() does not fetch the same format twice.
    if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  return names;
}

// Our own content is copied from memory, which needs no transfer and is not bound by the size
// limit for a single request.
std::optional<platform::clipboard::ClipboardFormat> X11Clipboard::read_format(const std::string& name) {
  if (owns_selection()) {
    std::lock_guard lock(mutex_);
    if (owned_)
      for (const auto& f : owned_->formats)
        if (f.name == name) return f;
    return std::nullopt;
  }
  const auto atom = conn_->atom(name);
  if (atom == XCB_ATOM_NONE) return std::nullopt;
  return convert(atom);
}

// Prefers UTF-8 and tries STRING only when that conversion gives nothing.
std::optional<std::string> X11Clipboard::read_text() {
  std::optional<platform::clipboard::ClipboardFormat> f = read_format("UTF8_STRING");
  bool latin1 = false;
  if (!f) {
    f = read_format("STRING");
    latin1 = true;
  }
  if (!f || f->unit != 8) return std::nullopt;
  std::string text(f->data.begin(), f->data.end());
  text = text.substr(0, text.find('\0'));
  // The type of the answer decides, not the target asked for: an owner may answer a STRING request
  // with another type, and converting UTF-8 as Latin-1 would garble it.
  if (latin1 && f->type == "STRING") text = x11::latin1_to_utf8(text);
  return text;
}

std::optional<platform::clipboard::ClipboardContent> X11Clipboard::save_all() {
  if (owns_selection()) {
    std::lock_guard lock(mutex_);
    return owned_;
  }
  ClipboardContent content;
  std::size_t total = 0;
  for (const auto& name : targets()) {
    if (kMetaTargets.contains(name)) continue;
    auto f = read_format(name);
    // One format that cannot be read does not spoil the rest; it is left out.
    if (!f) continue;
    total += f->data.size();
    // Formats gathered so far are kept, while this one and those after it are dropped. With 40 MiB
    // followed by 30 MiB, only the first is saved.
    if (total > kMaxTransferBytes) break;
    content.formats.push_back(std::move(*f));
  }
  if (content.formats.empty()) {
    // An owner that does not list its formats may still give text.
    if (auto text = read_format("UTF8_STRING")) content.formats.push_back(std::move(*text));
  }
  if (content.formats.empty()) return std::nullopt;
  return content;
}

// Gets the server's clock by changing a property on our own window and reading the time from the
// event that follows. Absent when no event comes in time.
std::optional<xcb_timestamp_t> X11Clipboard::server_time() {
  auto* c = conn_->get();
  {
    std::lock_guard lock(mutex_);
    stamp_.reset();
  }
  // Appending zero bytes leaves the property's content alone but still raises a property event.
  xcb_change_property(c, XCB_PROP_MODE_APPEND, window_, wake_, XCB_ATOM_STRING, 8, 0, nullptr);
  xcb_flush(c);
  std::unique_lock lock(mutex_);
  if (!changed_.wait_for(lock, kConvertTimeout, [&] { return stamp_.has_value(); })) return std::nullopt;
  return stamp_;
}

// Takes over the selection with the given content; true only when the server then names our window
// as owner.
bool X11Clipboard::own(platform::clipboard::ClipboardContent content) {
  auto* c = conn_->get();
  std::map<std::string, xcb_atom_t> atoms;
  for (const auto& f : content.formats) {
    for (const auto* n : {&f.name, &f.type}) {
      if (n->empty() || atoms.contains(*n)) continue;
      const auto a = conn_->atom(*n);
      // All atoms are looked up before any state changes, so a failure here leaves the current
      // content and owner in place.
      if (a == XCB_ATOM_NONE) return false;
      atoms[*n] = a;
    }
  }
  const auto time = server_time().value_or(XCB_CURRENT_TIME);
  {
    std::lock_guard lock(mutex_);
    // Stored before the selection is claimed, because the event thread may be asked for the data
    // as soon as the server accepts the claim.
    owned_ = std::move(content);
    owned_since_ = time;
    atoms_ = std::move(atoms);
  }
  xcb_set_selection_owner(c, window_, selection_, time);
  xcb_flush(c);
  // The claim has no reply, and the server ignores one whose time is older than the last owner
  // change, so the result is checked by asking.
  return owns_selection();
}

bool X11Clipboard::restore_all(const ClipboardContent& content) {
  // Nothing to offer: the present owner keeps the selection.
  if (content.formats.empty()) return false;
  return own(content);
}

bool X11Clipboard::write_text(std::string_view text) {
  const std::vector<std::uint8_t> bytes(text.begin(), text.end());
  platform::clipboard::ClipboardContent content;
  // The same bytes are offered under three names, since programs differ in the one they ask for;
  // each is delivered with type UTF8_STRING.
  for (const char* name : {"UTF8_STRING", "text/plain;charset=utf-8", "TEXT"})
    content.formats.push_back({name, "UTF8_STRING", 8, bytes});
  return own(std::move(content));
}

// Has a connection, window and event thread of its own, apart from those of any other clipboard
// object.
std::unique_ptr<X11Highlight> X11Highlight::open() {
  auto primary = X11Clipboard::open("PRIMARY");
  if (!primary) return nullptr;
  return std::unique_ptr<X11Highlight>(new X11Highlight(std::move(primary)));
}

std::optional<std::string> X11Highlight::text_in(WindowHandle window) {
  // X window ids have 32 bits. A larger handle is rejected before the cast, which would otherwise
  // cut it down to some other window's id.
  if (window == 0 || window > 0xFFFFFFFFULL) return std::nullopt;
  // Checked first, so another application's highlight is never requested.
  if (!primary_->owned_by_client_of(static_cast<std::uint32_t>(window))) return std::nullopt;
  return primary_->read_text();
}

}  // namespace tess::platform::clipboard
