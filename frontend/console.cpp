// The console and chat line. Not written yet: the console page takes no keys.
#include "frontend/console.h"

void chat_line_key(int) {}
