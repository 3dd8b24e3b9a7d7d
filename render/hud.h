// The race HUD over the 3D view and the overlay text of every view.
#pragma once

// Status lines the player may switch on ("--draw-fps" and the config file): frames per second,
// race time, ping (on by default) and render statistics.
extern int draw_fps;
extern int draw_time;
extern int draw_ping;
extern int draw_render_stats;

// The HUD's textures, loaded at start-up (0 = none).
extern unsigned hud_tach_texture;
extern unsigned hud_shifter_texture;
extern unsigned hud_pitboard_texture;

// Tachometer, pit board, map and the rider's notices for the watched slot (first-person and
// chase views).
void hud_draw_rider(int slot);

// Results, race time and status lines for the watched slot (every view).
void hud_draw_overlay_text(int slot);
