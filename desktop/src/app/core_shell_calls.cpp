// What the shell forwards to the core: tray clicks and menu items, global shortcuts, notification
// clicks, a second start and the main window's close and focus; and the core's own listeners that
// feed the tray and the assessment prompt.

#include "app/core_impl.hpp"

namespace tess::app {

void Core::Impl::show_main() {
  auto& w = *services.windows;
  platform::windows::hide_overlays(w);
  (void)w.show(platform::windows::kMainWindow);
  (void)w.focus(platform::windows::kMainWindow);
}

void Core::Impl::forward_session_end(const std::string& payload) {
  const bool active = services.windows->has_window(platform::windows::kMainWindow) && main_focused.load();
  telemetry::debug(kCoreLogTarget, "assess overlay: session ended", {{"dashboard_active", active}});
  if (active) return;
  auto value = json::parse(payload);
  if (!value) {
    telemetry::warn(kCoreLogTarget, "assess overlay: bad session-ended payload", {{"error", value.error().message}});
    return;
  }
  const std::string text = json::Json(*value).dump();
  Status sent = services.emit_to ? services.emit_to(platform::windows::kAssessWindow, "overlay:assess-request", text)
                                 : (services.bus != nullptr ? services.bus->deliver("overlay:assess-request", text)
                                                            : Status{});
  if (!sent) {
    telemetry::warn(kCoreLogTarget, "assess overlay: failed to forward session-ended", {{"error", sent.error().fmt()}});
  }
}

void Core::Impl::on_session_ended_tray(const std::string& payload) {
  auto session = parse_ended_payload(payload);
  if (!session) {
    telemetry::warn(kCoreLogTarget, "tray: failed to parse session-ended payload", {{"error", session.error().text()}});
    return;
  }
  tray.set_ended(std::move(*session));
  tray_changed();
}

void Core::Impl::on_tracking_request(const std::string& payload) {
  auto window = parse_tracking_request(payload);
  if (!window) {
    telemetry::warn(kCoreLogTarget, "tray: failed to parse tracking-request payload", {{"error", window.error().text()}});
    return;
  }
  tray.set_pending_prompt(std::move(*window));
  tray_changed();
}

void Core::Impl::region_action() {
  // Where the picker cannot open, the HUD says why.
  const auto tell = [&](const std::string& message) {
    events::emit(*bus, "capture:region-unavailable", json::Json{{"message", message}},
                 "emit capture:region-unavailable failed");
    windows::present_hud(*services.windows);
  };
  auto last = capture.last_read_window();
  if (!last) {
    telemetry::warn(kCoreLogTarget, "region hotkey pressed before any window had been read");
    tell(std::string(commands::kNothingReadSentence));
    return;
  }
  telemetry::info(kCoreLogTarget, "region hotkey pressed", {{"source", last->key ? json::Json(*last->key) : json::Json(nullptr)}});
  if (auto opened = commands::open_region_picker(capture, services.windows, bus.get(), last->key, last->label);
      !opened) {
    telemetry::warn(kCoreLogTarget, "region hotkey could not open the picker", {{"error", opened.error().fmt()}});
    tell(commands::picker_failure_sentence(opened.error()));
  }
}

void Core::Impl::note_action() {
  auto note = commands::note_capture_selection_body(*note_app, *db);
  if (note) {
    telemetry::info(kCoreLogTarget, "captured note via hotkey", {{"note_id", note->id}});
    return;
  }
  telemetry::warn(kCoreLogTarget, "note hotkey captured nothing", {{"error", note.error().fmt()}});
  const std::string message =
      note.error().kind() == ErrorKind::InvalidInput ? note.error().text() : note.error().fmt();
  events::emit(*bus, "note:capture_failed", json::Json{{"message", message}}, "emit note:capture_failed failed");
  windows::present_hud(*services.windows);
}

TrayModel Core::tray_model() const { return build_tray_model(impl_->tray_snapshot()); }

void Core::tray_clicked() {
  auto& w = *impl_->services.windows;
  if (!w.has_window(platform::windows::kMainWindow)) return;
  auto visible = w.is_visible(platform::windows::kMainWindow);
  if (visible && *visible) {
    (void)w.hide(platform::windows::kMainWindow);
  } else {
    impl_->show_main();
  }
}

void Core::tray_menu_chosen(std::string_view id) {
  Impl& m = *impl_;
  auto& w = *m.services.windows;
  const bool has_main = w.has_window(platform::windows::kMainWindow);
  auto navigate = [&](std::string_view route) {
    (void)events::try_emit(*m.bus, platform::windows::kNavigateEvent, json::Json(std::string(route)));
  };
  if (id == kTrayOpen) {
    if (has_main) m.show_main();
  } else if (id == kTraySettings) {
    if (has_main) {
      m.show_main();
      navigate("settings");
    }
  } else if (id == kTrayQuit) {
    if (m.services.quit) m.services.quit();
  } else if (id == kTrayAssessDismiss) {
    (void)m.tray.take_ended();
    m.tray_changed();
  } else if (id == kTrayAssessPrevious) {
    (void)m.tray.take_ended();
    if (has_main) {
      m.show_main();
      navigate("assessment");
    }
    m.tray_changed();
  } else if (id == kTrayPendingAllow || id == kTrayPendingBlock) {
    // The tray's prompt is the engine's latest question, as it heard it. It goes only once the
    // decision is stored (taking it rebuilds the menu), and the question is closed then as on the
    // card; a decision that could not be stored leaves the prompt offered.
    const bool allow = id == kTrayPendingAllow;
    auto decided = commands::answer_tray_prompt(m.consent, m.capture, m.tray,
                                                allow ? commands::ConsentChoice::Allow : commands::ConsentChoice::Block);
    if (!decided) {
      telemetry::warn(kCoreLogTarget, allow ? "tray: allow failed" : "tray: block failed",
                      {{"error", decided.error().fmt()}});
    } else if (!*decided) {
      m.tray_changed();
    }
  }
}

void Core::shortcut(Shortcut which, bool pressed) {
  if (which == Shortcut::DrawRegion) {
    if (pressed) impl_->region_action();
    return;
  }
  // The highlight is taken once the keys are let go: while they are down the keyboard belongs to
  // this program's grab of the shortcut, so a copy keystroke would come back here instead of
  // reaching the window in front.
  if (!pressed) impl_->runtime->spawn_blocking([m = impl_.get()] { m->note_action(); });
}

void Core::notification_activated(std::string_view route) {
  notifications::on_activated(*impl_->notify_app, std::string(route));
}

void Core::show_main_window() {
  if (impl_->services.windows->has_window(platform::windows::kMainWindow)) impl_->show_main();
}

void Core::main_window_close_requested() {
  const ShellServices& s = impl_->services;
  (void)s.windows->hide(platform::windows::kMainWindow);
  if (s.tray_in_notification_area && s.tray_in_notification_area()) return;
  telemetry::info(kCoreLogTarget, "main window closed without a tray icon to come back through; quitting");
  if (s.quit) s.quit();
}

void Core::main_window_focus_changed(bool focused) {
  impl_->main_focused.store(focused);
  if (!focused) return;
  auto& w = *impl_->services.windows;
  auto shown = [&](std::string_view label) {
    if (!w.has_window(label)) return false;
    auto v = w.is_visible(label);
    return v && *v;
  };
  if (shown(platform::windows::kTrackerWindow) || shown(platform::windows::kAssessWindow)) platform::windows::hide_overlays(w);
}

}  // namespace tess::app
