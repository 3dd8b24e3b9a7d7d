// The console and chat line (menu page 16): the message log with a one-line field under it,
// whose lines are chat for the race server or, after '/' or '\', console commands.
#pragma once

#include "ui/widgets.h"

// The field ("> ", at most 119 characters, insert mode), the lines entered before it (entry 0
// the line being edited), the entry shown, how far the log view is scrolled back (0..950) and
// the game_clock of the last chat message.
enum { kChatHistoryLines = 100, kChatLineSize = 120, kConsoleScrollMax = 950 };
extern TextEntryWidget chat_line;
extern char chat_history[kChatHistoryLines][kChatLineSize];
extern int chat_history_count;
extern int chat_history_index;
extern int console_scroll;
extern double last_chat_time;

// A key on the console page: edits, browses the history, scrolls, and submits the line.
void chat_line_key(int key);

// Runs a console command or sends a chat message: 1 when the line was used, 0 when it was not
// (an unknown command, a command that needs a watched bike when there is none, the spam limit).
int submit_chat_line(const char *text);

// Writes "@<track folder>.trackinfo" for the loaded track and says so, or says why it could not;
// nothing without a track.
void save_track_info();
