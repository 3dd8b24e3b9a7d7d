// SDL's input events in the game's terms. Keys keep the PC set-1 scan codes (extended keys with
// 0x100) through a fixed table, so key codes, "0x%x" names and saved bindings mean the same key
// on every machine whatever the system's own key numbering.
#include "platform/keys.h"
#include "platform/window_local.h"

struct ScanCodePair {
  SDL_Scancode sdl;
  int scan;
};

// Where two SDL keys share one set-1 key (the ISO key beside Enter, the two mute keys, the two
// browser home keys), the first listed is the one whose name stands for it.
static const ScanCodePair kScanCodes[] = {
    {SDL_SCANCODE_ESCAPE, 0x01}, {SDL_SCANCODE_1, 0x02}, {SDL_SCANCODE_2, 0x03},
    {SDL_SCANCODE_3, 0x04}, {SDL_SCANCODE_4, 0x05}, {SDL_SCANCODE_5, 0x06},
    {SDL_SCANCODE_6, 0x07}, {SDL_SCANCODE_7, 0x08}, {SDL_SCANCODE_8, 0x09},
    {SDL_SCANCODE_9, 0x0a}, {SDL_SCANCODE_0, 0x0b}, {SDL_SCANCODE_MINUS, 0x0c},
    {SDL_SCANCODE_EQUALS, 0x0d}, {SDL_SCANCODE_BACKSPACE, 0x0e}, {SDL_SCANCODE_TAB, 0x0f},
    {SDL_SCANCODE_Q, 0x10}, {SDL_SCANCODE_W, 0x11}, {SDL_SCANCODE_E, 0x12},
    {SDL_SCANCODE_R, 0x13}, {SDL_SCANCODE_T, 0x14}, {SDL_SCANCODE_Y, 0x15},
    {SDL_SCANCODE_U, 0x16}, {SDL_SCANCODE_I, 0x17}, {SDL_SCANCODE_O, 0x18},
    {SDL_SCANCODE_P, 0x19}, {SDL_SCANCODE_LEFTBRACKET, 0x1a}, {SDL_SCANCODE_RIGHTBRACKET, 0x1b},
    {SDL_SCANCODE_RETURN, 0x1c}, {SDL_SCANCODE_LCTRL, 0x1d}, {SDL_SCANCODE_A, 0x1e},
    {SDL_SCANCODE_S, 0x1f}, {SDL_SCANCODE_D, 0x20}, {SDL_SCANCODE_F, 0x21},
    {SDL_SCANCODE_G, 0x22}, {SDL_SCANCODE_H, 0x23}, {SDL_SCANCODE_J, 0x24},
    {SDL_SCANCODE_K, 0x25}, {SDL_SCANCODE_L, 0x26}, {SDL_SCANCODE_SEMICOLON, 0x27},
    {SDL_SCANCODE_APOSTROPHE, 0x28}, {SDL_SCANCODE_GRAVE, 0x29}, {SDL_SCANCODE_LSHIFT, 0x2a},
    {SDL_SCANCODE_BACKSLASH, 0x2b}, {SDL_SCANCODE_NONUSHASH, 0x2b}, {SDL_SCANCODE_Z, 0x2c},
    {SDL_SCANCODE_X, 0x2d}, {SDL_SCANCODE_C, 0x2e}, {SDL_SCANCODE_V, 0x2f},
    {SDL_SCANCODE_B, 0x30}, {SDL_SCANCODE_N, 0x31}, {SDL_SCANCODE_M, 0x32},
    {SDL_SCANCODE_COMMA, 0x33}, {SDL_SCANCODE_PERIOD, 0x34}, {SDL_SCANCODE_SLASH, 0x35},
    {SDL_SCANCODE_RSHIFT, 0x36}, {SDL_SCANCODE_KP_MULTIPLY, 0x37}, {SDL_SCANCODE_LALT, 0x38},
    {SDL_SCANCODE_SPACE, 0x39}, {SDL_SCANCODE_CAPSLOCK, 0x3a}, {SDL_SCANCODE_F1, 0x3b},
    {SDL_SCANCODE_F2, 0x3c}, {SDL_SCANCODE_F3, 0x3d}, {SDL_SCANCODE_F4, 0x3e},
    {SDL_SCANCODE_F5, 0x3f}, {SDL_SCANCODE_F6, 0x40}, {SDL_SCANCODE_F7, 0x41},
    {SDL_SCANCODE_F8, 0x42}, {SDL_SCANCODE_F9, 0x43}, {SDL_SCANCODE_F10, 0x44},
    {SDL_SCANCODE_PAUSE, 0x45}, {SDL_SCANCODE_SCROLLLOCK, 0x46}, {SDL_SCANCODE_KP_7, 0x47},
    {SDL_SCANCODE_KP_8, 0x48}, {SDL_SCANCODE_KP_9, 0x49}, {SDL_SCANCODE_KP_MINUS, 0x4a},
    {SDL_SCANCODE_KP_4, 0x4b}, {SDL_SCANCODE_KP_5, 0x4c}, {SDL_SCANCODE_KP_6, 0x4d},
    {SDL_SCANCODE_KP_PLUS, 0x4e}, {SDL_SCANCODE_KP_1, 0x4f}, {SDL_SCANCODE_KP_2, 0x50},
    {SDL_SCANCODE_KP_3, 0x51}, {SDL_SCANCODE_KP_0, 0x52}, {SDL_SCANCODE_KP_PERIOD, 0x53},
    {SDL_SCANCODE_SYSREQ, 0x54}, {SDL_SCANCODE_NONUSBACKSLASH, 0x56}, {SDL_SCANCODE_F11, 0x57},
    {SDL_SCANCODE_F12, 0x58}, {SDL_SCANCODE_KP_EQUALS, 0x59}, {SDL_SCANCODE_F13, 0x64},
    {SDL_SCANCODE_F14, 0x65}, {SDL_SCANCODE_F15, 0x66}, {SDL_SCANCODE_F16, 0x67},
    {SDL_SCANCODE_F17, 0x68}, {SDL_SCANCODE_F18, 0x69}, {SDL_SCANCODE_F19, 0x6a},
    {SDL_SCANCODE_F20, 0x6b}, {SDL_SCANCODE_F21, 0x6c}, {SDL_SCANCODE_F22, 0x6d},
    {SDL_SCANCODE_F23, 0x6e}, {SDL_SCANCODE_INTERNATIONAL2, 0x70}, {SDL_SCANCODE_LANG2, 0x71},
    {SDL_SCANCODE_LANG1, 0x72}, {SDL_SCANCODE_INTERNATIONAL1, 0x73}, {SDL_SCANCODE_F24, 0x76},
    {SDL_SCANCODE_INTERNATIONAL4, 0x79}, {SDL_SCANCODE_INTERNATIONAL5, 0x7b},
    {SDL_SCANCODE_INTERNATIONAL3, 0x7d}, {SDL_SCANCODE_KP_COMMA, 0x7e},
    // Extended keys.
    {SDL_SCANCODE_AUDIOPREV, 0x110}, {SDL_SCANCODE_AUDIONEXT, 0x119},
    {SDL_SCANCODE_KP_ENTER, 0x11c}, {SDL_SCANCODE_RCTRL, 0x11d}, {SDL_SCANCODE_AUDIOMUTE, 0x120},
    {SDL_SCANCODE_MUTE, 0x120}, {SDL_SCANCODE_CALCULATOR, 0x121}, {SDL_SCANCODE_AUDIOPLAY, 0x122},
    {SDL_SCANCODE_AUDIOSTOP, 0x124}, {SDL_SCANCODE_VOLUMEDOWN, 0x12e},
    {SDL_SCANCODE_VOLUMEUP, 0x130}, {SDL_SCANCODE_AC_HOME, 0x132}, {SDL_SCANCODE_WWW, 0x132},
    {SDL_SCANCODE_KP_DIVIDE, 0x135}, {SDL_SCANCODE_PRINTSCREEN, 0x137}, {SDL_SCANCODE_RALT, 0x138},
    {SDL_SCANCODE_NUMLOCKCLEAR, 0x145}, {SDL_SCANCODE_HOME, 0x147}, {SDL_SCANCODE_UP, 0x148},
    {SDL_SCANCODE_PAGEUP, 0x149}, {SDL_SCANCODE_LEFT, 0x14b}, {SDL_SCANCODE_RIGHT, 0x14d},
    {SDL_SCANCODE_END, 0x14f}, {SDL_SCANCODE_DOWN, 0x150}, {SDL_SCANCODE_PAGEDOWN, 0x151},
    {SDL_SCANCODE_INSERT, 0x152}, {SDL_SCANCODE_DELETE, 0x153}, {SDL_SCANCODE_LGUI, 0x15b},
    {SDL_SCANCODE_RGUI, 0x15c}, {SDL_SCANCODE_APPLICATION, 0x15d}, {SDL_SCANCODE_POWER, 0x15e},
    {SDL_SCANCODE_SLEEP, 0x15f}, {SDL_SCANCODE_AC_SEARCH, 0x165},
    {SDL_SCANCODE_AC_BOOKMARKS, 0x166}, {SDL_SCANCODE_AC_REFRESH, 0x167},
    {SDL_SCANCODE_AC_STOP, 0x168}, {SDL_SCANCODE_AC_FORWARD, 0x169}, {SDL_SCANCODE_AC_BACK, 0x16a},
    {SDL_SCANCODE_COMPUTER, 0x16b}, {SDL_SCANCODE_MAIL, 0x16c}, {SDL_SCANCODE_MEDIASELECT, 0x16d},
};

static int forward_table[SDL_NUM_SCANCODES];
static int backward_table[0x200];
static int tables_built;

static void build_tables() {
  if (tables_built) return;
  for (int &entry : backward_table) entry = SDL_SCANCODE_UNKNOWN;
  for (const ScanCodePair &pair : kScanCodes) {
    forward_table[pair.sdl] = kKeyFirst + pair.scan;
    if (backward_table[pair.scan] == SDL_SCANCODE_UNKNOWN) backward_table[pair.scan] = pair.sdl;
  }
  tables_built = 1;
}

int key_code_from_sdl_scancode(int sdl_scancode) {
  if (sdl_scancode < 0 || sdl_scancode >= SDL_NUM_SCANCODES) return 0;
  build_tables();
  return forward_table[sdl_scancode];
}

int sdl_scancode_from_scan_code(int scan_code) {
  if (scan_code < 0 || scan_code >= 0x200) return SDL_SCANCODE_UNKNOWN;
  build_tables();
  return backward_table[scan_code];
}

long long stamp_from_sdl(uint32_t sdl_stamp, uint64_t sdl_now, long long now_ms) {
  // SDL's event stamps are 32-bit ticks; their age against SDL's 64-bit tick of the same moment
  // survives the wrap after 49 days. An event can never be younger than the moment of reading.
  uint32_t age = (uint32_t)sdl_now - sdl_stamp;
  if (age > 0x7fffffffu) age = 0;
  return now_ms - (long long)age;
}

// The character a key makes that SDL's text input leaves out, or 0.
static int control_character(SDL_Scancode scancode) {
  switch (scancode) {
    case SDL_SCANCODE_BACKSPACE: return 8;
    case SDL_SCANCODE_TAB: return 9;
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER: return 13;
    case SDL_SCANCODE_ESCAPE: return 27;
    case SDL_SCANCODE_DELETE: return 127;
    default: return 0;
  }
}

// Latin-1 characters of a UTF-8 text; characters beyond 255 and broken sequences are skipped.
static int text_characters(const char *text, GameEvent *out, int room) {
  int n = 0;
  const unsigned char *p = (const unsigned char *)text;
  while (*p && n < room) {
    unsigned value;
    int extra;
    if (*p < 0x80) {
      value = *p;
      extra = 0;
    } else if ((*p & 0xe0) == 0xc0) {
      value = *p & 0x1f;
      extra = 1;
    } else if ((*p & 0xf0) == 0xe0) {
      value = *p & 0x0f;
      extra = 2;
    } else if ((*p & 0xf8) == 0xf0) {
      value = *p & 0x07;
      extra = 3;
    } else {
      p++;
      continue;
    }
    p++;
    int ok = 1;
    for (int i = 0; i < extra; i++) {
      if ((*p & 0xc0) != 0x80) {
        ok = 0;
        break;
      }
      value = value << 6 | (*p++ & 0x3f);
    }
    if (!ok || value < 32 || value == 127 || value > 255) continue;
    out[n++] = GameEvent{(int)value, 1, 0};
  }
  return n;
}

int translate_sdl_event(EventTranslator *translator, const SDL_Event *event,
                        GameEvent out[kMaxGameEventsPerSdlEvent]) {
  switch (event->type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      // Held keys repeat as further presses, as the game's text fields expect.
      int code = key_code_from_sdl_scancode(event->key.keysym.scancode);
      if (!code) return 0;
      int pressed = event->type == SDL_KEYDOWN;
      out[0] = GameEvent{code, pressed, 0};
      int character = pressed ? control_character(event->key.keysym.scancode) : 0;
      if (!character) return 1;
      out[1] = GameEvent{character, 1, 0};
      return 2;
    }
    case SDL_TEXTINPUT:
      return text_characters(event->text.text, out, kMaxGameEventsPerSdlEvent);
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      int code;
      switch (event->button.button) {
        case SDL_BUTTON_LEFT: code = kKeyMouseLeft; break;
        case SDL_BUTTON_MIDDLE: code = kKeyMouseMiddle; break;
        case SDL_BUTTON_RIGHT: code = kKeyMouseRight; break;
        default: return 0;
      }
      out[0] = GameEvent{code, event->type == SDL_MOUSEBUTTONDOWN, 0};
      return 1;
    }
    case SDL_WINDOWEVENT:
      if (event->window.event != SDL_WINDOWEVENT_CLOSE) return 0;
      translator->close_seen = 1;
      out[0] = GameEvent{kKeyClose, 1, 1};
      return 1;
    case SDL_QUIT:
      // SDL follows the close of its last window with a quit; a quit of its own (a signal, the
      // session ending) asks to close as well.
      if (translator->close_seen) {
        translator->close_seen = 0;
        return 0;
      }
      out[0] = GameEvent{kKeyClose, 1, 1};
      return 1;
    default:
      return 0;
  }
}

void translator_end_pump(EventTranslator *translator) { translator->close_seen = 0; }

int window_flags_drawable(uint32_t sdl_flags) {
  if (sdl_flags & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) return 0;
  return (sdl_flags & SDL_WINDOW_SHOWN) ? 1 : 0;
}
