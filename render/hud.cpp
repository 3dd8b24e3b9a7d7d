// The race HUD. Not written yet: nothing is drawn over the view.
#include "render/hud.h"

int draw_fps;
int draw_time;
int draw_ping = 1;
int draw_render_stats;
unsigned hud_tach_texture;
unsigned hud_shifter_texture;
unsigned hud_pitboard_texture;

void hud_draw_rider(int) {}

void hud_draw_overlay_text(int) {}
