// Menu pages and their drawing. The pages are not drawn yet: the keys still work on them.
#include "frontend/menu.h"

unsigned title_texture;

void menu_draw_current_screen() {}

void draw_menu_background() {}

void draw_loading_screen(const char *) {}
