// Running the real game in a test: a child process with its own home folder and data folder,
// its standard error kept in a file, waited for with a time limit; and, on an X display, its
// window found, its picture read, and sent keys and the close request the way a window manager
// sends them.
#pragma once

#include <string>
#include <vector>

struct GameProcess {
  int pid = -1;
  std::string home;         // XDG_DATA_HOME of the run; the game's folder is home + "/Kestrax"
  std::string stderr_path;  // what the game wrote to standard error
  std::string stdout_path;  // what it wrote to standard output ("--record-video")
};

// Starts bin/kestrax with args, ZR_HOME = data_folder, a fresh home folder (or home, when given:
// the XDG_DATA_HOME of an earlier run, to start again with what it saved), ZEMT_OPTIONS without
// message boxes and, when path_prefix is not empty, that folder first on PATH. Standard output
// goes to stdout_path, or to the descriptor stdout_fd when one is given (the write end of a
// pipe the test reads).
GameProcess start_game(const std::vector<std::string> &args, const std::string &data_folder,
                       const std::string &path_prefix = "", const std::string &home = "",
                       int stdout_fd = -1);

// Waits up to seconds for the game to exit: its exit code, or -1 (the game is then killed)
// when it did not exit in time or ended by a signal.
int wait_game(GameProcess &game, double seconds);

// Waits up to seconds for the game to exit: 1 once it has (*code as wait_game gives it), 0 when
// it still runs, as it is then left to do.
int game_exited(GameProcess &game, double seconds, int *code);

// The game's standard error and its log file "lastlog.txt".
std::string game_stderr(const GameProcess &game);
std::string game_log(const GameProcess &game);

// Waits up to 20 s for text to appear in the game's log: 1 once it is there, else 0.
int log_shows(const GameProcess &game, const char *text);

// 1 when an X display can be opened.
int x_display_available();

// The top-level window of process pid, waiting up to seconds for it; 0 when none appeared.
unsigned long find_game_window(int pid, double seconds);

// The size of window's client area in pixels: 1, or 0 when it cannot be asked.
int window_size(unsigned long window, int *width, int *height);

// What the X server shows of window's client area down to row rows (all of it when rows is 0 or
// beyond its height), as the server's image bytes: two pictures of one window are equal when
// their pixels are. Empty when the window cannot be read (the game has gone).
std::string window_picture(unsigned long window, int rows = 0);

// Sends a press and a release of the key named keysym ("Down", "Return", "space") to window.
int send_key(unsigned long window, const char *keysym);

// Sends a press (pressed 1) or a release of the left mouse button at pixel (x, y) of window.
int send_button(unsigned long window, int x, int y, int pressed);

// Asks window to close as a window manager's close button does (WM_DELETE_WINDOW).
int send_close_request(unsigned long window);
