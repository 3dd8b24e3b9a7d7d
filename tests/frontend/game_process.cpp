// The game as a child process of a test, and its window on the X display.
#include "game_process.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "support/test_files.h"

// Each function here works on a plain value, a GameProcess or a window id, and keeps nothing open
// between calls. start_game spawns the child from an edited copy of this environment and fills in
// the GameProcess; the waiting functions poll its pid and clear it once the child is reaped. The
// window functions each open their own X connection, issue their requests while an XErrorsNoted is
// alive, and close the connection afterwards. They take the id that find_game_window returns.
extern char **environ;

// Monotonic time, so a change of the system's wall clock cannot shorten or stretch a wait.
static double now_seconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

GameProcess start_game(const std::vector<std::string> &args, const std::string &data_folder,
                       const std::string &path_prefix, const std::string &home, int stdout_fd) {
  GameProcess game;
  game.home = home.empty() ? make_temp_folder("kestrax-home") : home;
  game.stderr_path = game.home + "/stderr.txt";
  game.stdout_path = game.home + "/stdout.bin";
  std::vector<std::string> env;
  // Variables that are set below are dropped from the inherited copy, so each name occurs once and
  // the child cannot read the old value. PATH is dropped only when a prefix replaces it.
  for (char **e = environ; *e; e++) {
    if (!strncmp(*e, "XDG_DATA_HOME=", 14) || !strncmp(*e, "ZR_HOME=", 8) ||
        !strncmp(*e, "ZEMT_OPTIONS=", 13) || !strncmp(*e, "ZEMT_LOGFILE=", 13) ||
        (!path_prefix.empty() && !strncmp(*e, "PATH=", 5)))
      continue;
    env.push_back(*e);
  }
  env.push_back("XDG_DATA_HOME=" + game.home);
  env.push_back("ZR_HOME=" + data_folder);
  env.push_back("ZEMT_OPTIONS=[messagebox:no]");
  if (!path_prefix.empty()) {
    const char *path = getenv("PATH");
    env.push_back("PATH=" + path_prefix + ":" + (path ? path : "/usr/bin:/bin"));
  }
  // Both arrays point into the strings of env, program and arg_text, so none of these may change
  // or go away before posix_spawn returns. A null pointer ends each array.
  std::vector<char *> envp, argv;
  for (std::string &e : env) envp.push_back(&e[0]);
  envp.push_back(nullptr);
  std::string program = KX_BIN_DIR "/kestrax";
  std::vector<std::string> arg_text = args;
  argv.push_back(&program[0]);
  for (std::string &a : arg_text) argv.push_back(&a[0]);
  argv.push_back(nullptr);

  // The child carries out these actions in the order they are added: the output files are opened
  // first and the change of folder comes last, so a relative home still names the same place for
  // all of them.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // The caller's own copy of stdout_fd stays open here. With a pipe, the reader sees the end only
  // after the caller closes that copy too.
  if (stdout_fd >= 0)
    posix_spawn_file_actions_adddup2(&actions, stdout_fd, 1);
  else
    posix_spawn_file_actions_addopen(&actions, 1, game.stdout_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, game.stderr_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addchdir_np(&actions, game.home.c_str());
  pid_t pid;
  // When the spawn fails, pid keeps its default of -1, which game_exited reports as exited with
  // code -1.
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0)
    game.pid = pid;
  posix_spawn_file_actions_destroy(&actions);
  return game;
}

int game_exited(GameProcess &game, double seconds, int *code) {
  *code = -1;
  // Also the answer to a second call after the exit: the exit code is handed out only once.
  if (game.pid <= 0) return 1;
  double end = now_seconds() + seconds;
  int status = 0;
  // WNOHANG returns 0 while the child runs. The child is checked before the clock, so even a limit
  // of 0 seconds notices a game that has already ended.
  while (waitpid(game.pid, &status, WNOHANG) == 0) {
    if (now_seconds() > end) return 0;
    usleep(20000);
  }
  // Once reaped, the number may be given to another process, so it is forgotten before anything
  // could signal it.
  game.pid = -1;
  *code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return 1;
}

int wait_game(GameProcess &game, double seconds) {
  int code;
  if (game_exited(game, seconds, &code)) return code;
  // SIGKILL cannot be caught or ignored, so the blocking waitpid that follows gets its answer and
  // leaves no zombie.
  kill(game.pid, SIGKILL);
  waitpid(game.pid, nullptr, 0);
  game.pid = -1;
  return -1;
}

std::string game_stderr(const GameProcess &game) { return read_file_bytes(game.stderr_path); }

std::string game_log(const GameProcess &game) {
  return read_file_bytes(game.home + "/Kestrax/lastlog.txt");
}

int log_shows(const GameProcess &game, const char *text) {
  // The log is read afresh on each try; 1000 pauses of 20 ms make 20 s.
  for (int i = 0; i < 1000; i++) {
    if (game_log(game).find(text) != std::string::npos) return 1;
    usleep(20000);
  }
  return 0;
}

// The suite's X server, busy with every test's frames, now and then refuses a new connection
// for a moment (EAGAIN): ask again for up to a second.
static Display *open_display() {
  for (int attempt = 0; attempt < 50; attempt++) {
    if (Display *display = XOpenDisplay(nullptr)) return display;
    usleep(20000);
  }
  return nullptr;
}

int x_display_available() {
  const char *name = getenv("DISPLAY");
  // Without a display name the answer comes at once, not after a second of retries.
  if (!name || !*name) return 0;
  Display *display = open_display();
  if (!display) return 0;
  XCloseDisplay(display);
  return 1;
}

// Other programs' windows come and go while the tree is walked, and the game's own window goes
// when it quits: a request naming a vanished window gets an error reply, which by default ends
// the whole test process. While one of these is alive, such errors only mark the request failed.
static int x_error_seen = 0;
static int note_x_error(Display *, XErrorEvent *) {
  x_error_seen = 1;
  return 0;
}

// Xlib has one error handler for the whole process, and x_error_seen is shared as well, so only
// one of these should be alive at a time. It must end before its display is closed, because the
// destructor still uses the connection; that is why callers keep it in an inner block.
struct XErrorsNoted {
  Display *display;
  XErrorHandler previous;
  explicit XErrorsNoted(Display *d) : display(d), previous(XSetErrorHandler(note_x_error)) {
    x_error_seen = 0;
  }
  // Waits for the replies, so every error of the requests made so far has been seen.
  int failed() {
    XSync(display, False);
    return x_error_seen;
  }
  ~XErrorsNoted() {
    // Late errors must arrive while note_x_error is still installed, or the previous handler would
    // get them.
    XSync(display, False);
    XSetErrorHandler(previous);
  }
};

// The window below root (depth first) whose _NET_WM_PID is pid, else 0.
static Window window_of_pid(Display *display, Window root, Atom pid_atom, int pid) {
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char *data = nullptr;
  if (XGetWindowProperty(display, root, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format,
                         &count, &after, &data) == Success &&
      data) {
    // Xlib delivers format 32 items as C longs, even where a long has 64 bits, hence the cast.
    int found = count == 1 && format == 32 && (int)*(unsigned long *)data == pid;
    XFree(data);
    if (found) return root;
  }
  Window parent, *children = nullptr;
  unsigned int n = 0;
  // This call overwrites root with the screen's root window, so root no longer names the window
  // being visited.
  if (!XQueryTree(display, root, &root, &parent, &children, &n)) return 0;
  Window found = 0;
  for (unsigned int i = 0; i < n && !found; i++)
    found = window_of_pid(display, children[i], pid_atom, pid);
  if (children) XFree(children);
  return found;
}

unsigned long find_game_window(int pid, double seconds) {
  Display *display = open_display();
  if (!display) return 0;
  Window found = 0;
  {
    XErrorsNoted errors(display);
    Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);
    double end = now_seconds() + seconds;
    // The tree is walked anew every 50 ms, since the window may appear at any time.
    while (!found && now_seconds() < end) {
      found = window_of_pid(display, DefaultRootWindow(display), pid_atom, pid);
      if (!found) usleep(50000);
    }
  }
  XCloseDisplay(display);
  return found;
}

int window_size(unsigned long window, int *width, int *height) {
  Display *display = open_display();
  if (!display) return 0;
  int ok;
  {
    XErrorsNoted errors(display);
    XWindowAttributes attributes;
    ok = XGetWindowAttributes(display, window, &attributes) != 0;
    if (errors.failed()) ok = 0;
    if (ok) {
      *width = attributes.width;
      *height = attributes.height;
    }
  }
  XCloseDisplay(display);
  return ok;
}

std::string window_picture(unsigned long window, int rows) {
  Display *display = open_display();
  if (!display) return std::string();
  std::string picture;
  {
    XErrorsNoted errors(display);
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, window, &attributes) && !errors.failed()) {
      // With a height of 480, rows 100 reads 100 rows, while 0 or 600 reads all 480.
      int height = rows > 0 && rows < attributes.height ? rows : attributes.height;
      XImage *image = XGetImage(display, window, 0, 0, (unsigned)attributes.width, (unsigned)height,
                                AllPlanes, ZPixmap);
      // The bytes are copied before XDestroyImage frees them, whole lines including any padding.
      if (image && !errors.failed())
        picture.assign(image->data, (size_t)image->bytes_per_line * (size_t)image->height);
      if (image) XDestroyImage(image);
    }
  }
  XCloseDisplay(display);
  return picture;
}

int send_key(unsigned long window, const char *keysym) {
  Display *display = open_display();
  if (!display) return 0;
  int ok;
  {
    XErrorsNoted errors(display);
    KeyCode code = XKeysymToKeycode(display, XStringToKeysym(keysym));
    // An unknown key name or one without a key on this keyboard gives code 0, and nothing is sent.
    ok = code != 0;
    for (int press = 1; ok && press >= 0; press--) {
      XKeyEvent event = {};
      event.type = press ? KeyPress : KeyRelease;
      event.display = display;
      event.window = window;
      event.root = DefaultRootWindow(display);
      event.subwindow = None;
      event.time = CurrentTime;
      event.same_screen = True;
      event.keycode = code;
      // A nonzero result only means the event could be encoded; a window that has gone shows up as
      // an error reply, which failed() collects below.
      ok = XSendEvent(display, window, True, press ? KeyPressMask : KeyReleaseMask,
                      (XEvent *)&event) != 0;
    }
    if (errors.failed()) ok = 0;
  }
  XCloseDisplay(display);
  return ok;
}

int send_close_request(unsigned long window) {
  Display *display = open_display();
  if (!display) return 0;
  int ok;
  {
    XErrorsNoted errors(display);
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long)XInternAtom(display, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    // With an empty mask the server delivers the event to the client that created the window,
    // whatever events it selected.
    ok = XSendEvent(display, window, False, NoEventMask, &event) != 0;
    if (errors.failed()) ok = 0;
  }
  XCloseDisplay(display);
  return ok;
}

// Each call sends one event, so a click takes two calls: pressed 1, then 0.
int send_button(unsigned long window, int x, int y, int pressed) {
  Display *display = open_display();
  if (!display) return 0;
  int ok;
  {
    XErrorsNoted errors(display);
    XButtonEvent event = {};
    event.type = pressed ? ButtonPress : ButtonRelease;
    event.display = display;
    event.window = window;
    event.root = DefaultRootWindow(display);
    event.subwindow = None;
    event.time = CurrentTime;
    event.x = x, event.y = y;
    event.same_screen = True;
    event.button = Button1;
    ok = XSendEvent(display, window, True, pressed ? ButtonPressMask : ButtonReleaseMask,
                    (XEvent *)&event) != 0;
    XSync(display, False);
    if (errors.failed()) ok = 0;
  }
  XCloseDisplay(display);
  return ok;
}
