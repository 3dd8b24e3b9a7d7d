// The race HUD over the 3D view and the overlay text of every view. Both draw with an identity
// model-view matrix at depth -1 in the units of the projection (the view spans
// -view_half_width..view_half_width and -view_half_height..view_half_height at distance 1).
#pragma once

struct Bike;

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

// The shortest and longest simulated frame time (s) since the HUD last showed the frame rate:
// the frame loop widens them every frame, hud_draw_overlay_text resets them to 1 and 0.
extern double frame_time_min;
extern double frame_time_max;

// The largest render statistics seen since the console's "renderstats" reset them (to 0):
// ground polygons, model polygons, billboards, decals, texture changes, shader changes.
enum { kRenderStatistics = 6 };
extern int render_stat_maxima[kRenderStatistics];

// The name of the points-series event being raced, or null outside one (the introduction then
// names the track and the race length). Set by the front end; null = never a series event.
extern const char *(*hud_series_event_name)();

// Tachometer, gear, pit board, lapping band, the watched remote rider's name and the lean
// indicator for the watched slot when it holds a bike; the track map and the race introduction
// for any slot (first-person and chase views).
void hud_draw_rider(int slot);

// Results board once the leader has finished, total race time and cut-track penalties, and the
// status lines (frame rate, race time, ping, render statistics, the shown message-log lines) for
// the watched slot (every view).
void hud_draw_overlay_text(int slot);

// The lean arc in the centre of the view: how far the bike leans against the ground under it,
// red beyond 36 degrees.
void draw_lean_indicator(Bike *bike);

// A ring segment from angle a0 to a1 (rad; 0 up, pi/2 to the right) between the two radii,
// coloured c_in inside and c_out outside.
void draw_arc_strip(float a0, float a1, float r_in, float r_out, const float c_in[4],
                    const float c_out[4]);

// The race length of the introduction into text (size bytes): "%d laps", "%d minutes" or
// "%d minutes + %d laps".
void format_race_length(char *text, int size);

// A time of seconds as "%d:%02d.%03d", or in tenths as "%d:%02d.%d", through whole
// milliseconds (truncated).
void format_race_time(char *text, int size, double seconds, int tenths);

// The band of riders about to lap the watched rider in row p of running_order, into band (size
// bytes, 1024 in the HUD): " %.5s (%.1f) " per rider a lap or more ahead who passed the watched
// rider's place at most 3 s after it (that pass at most 15 s ago). 1 when it is not empty.
int hud_lapping_band(int p, char *band, int size);

// The gap of row r of rows (count rows) to the row before it (row 1 for row 0), in ticks:
// positive for the leader, negative behind, 0 without two rows or a time.
struct RunningOrderRow;
int hud_row_gap(const RunningOrderRow *rows, int count, int r);
