// The console and chat line (menu page 16).
#pragma once

// A key on the console page: edits, scrolls, and submits the chat line or a console command.
void chat_line_key(int key);
