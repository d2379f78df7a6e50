// For the desktop smoke test: another X client that holds a key combination (Ctrl+Shift+<key>)
// on the root window, as a program already using the accelerator would. Prints "ready", then
// holds it until it is ended.

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include <xcb/xcb.h>

int main(int argc, char** argv) {
  const char letter = argc > 1 ? argv[1][0] : 'h';
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) return 1;
  const xcb_setup_t* setup = xcb_get_setup(c);
  xcb_window_t root = xcb_setup_roots_iterator(setup).data->root;
  const int count = setup->max_keycode - setup->min_keycode + 1;
  auto* map = xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, setup->min_keycode, count), nullptr);
  if (map == nullptr) return 1;
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
  xcb_keycode_t code = 0;
  for (int k = 0; k < count * map->keysyms_per_keycode && code == 0; ++k) {
    if (syms[k] == static_cast<xcb_keysym_t>(letter)) code = static_cast<xcb_keycode_t>(setup->min_keycode + k / map->keysyms_per_keycode);
  }
  std::free(map);
  if (code == 0) return 1;
  auto* error = xcb_request_check(c, xcb_grab_key_checked(c, 1, root, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT, code,
                                                          XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
  if (error != nullptr) return 1;
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;) pause();
}
