// Ground composition on the processor and the decals, without GL: tile pictures, decals and
// shading combined into a texture image; the bucket index; the "decals" file with the entries
// it refuses.
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/quit.h"
#include "services/image.h"
#include "services/vfs.h"
#include "services/vfs_local.h"
#include "services/small.h"
#include "support/inflate_count.h"
#include "support/png_bytes.h"
#include "support/test_files.h"
#include "terrain/terrain.h"
#include "terrain_fixtures.h"

namespace {

// A solid RGBA mip chain of side size.
std::vector<uint8_t> solid_chain(int size, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  std::vector<uint8_t> chain(image_chain_pixels(size, size) * 4);
  for (size_t i = 0; i < chain.size(); i += 4) chain[i] = r, chain[i + 1] = g, chain[i + 2] = b,
                                               chain[i + 3] = a;
  return chain;
}

struct Ground {
  Terrain *t = track_terrain;
  std::vector<uint8_t> tile = solid_chain(16, 100, 50, 200, 255);
  std::vector<uint8_t> image;
  Ground() {
    EXPECT_TRUE(terrain_create_flat(t, 7, 2.0f));
    t->tile_images[0] = tile.data();
    t->tile_image_width[0] = t->tile_image_height[0] = 16;
    t->texture_size = 64;
    memset(t->shading, 128, (size_t)t->vertex_count * t->vertex_count * 3);
    image.resize(1024 * 1024 * 3);
  }
  ~Ground() { terrain_free(t); }
  void add_decal(const uint8_t *pixels, int side, float x, float z, float angle, float size,
                 float aspect) {
    if (!t->decal_list) t->decal_list = grow_array_create(sizeof(Decal), 16);
    Decal d = {};
    d.pixels = pixels;
    d.width = d.height = side;
    d.x = x, d.z = z, d.angle = angle, d.size = size, d.aspect = aspect;
    d.sin_angle = sinf(angle), d.cos_angle = cosf(angle);
    grow_array_append(t->decal_list, &d);
    decal_index_rebuild(t);
  }
  const uint8_t *pixel(int x, int y) { return &image[((size_t)y * t->texture_size + x) * 3]; }
};

void expect_rgb(const uint8_t *p, int r, int g, int b, const char *what) {
  EXPECT_EQ(p[0], r) << what;
  EXPECT_EQ(p[1], g) << what;
  EXPECT_EQ(p[2], b) << what;
}

// A tile picture whose texels say where they came from: red the column and green the row, in
// steps of 256 / side at every level of the chain, blue the level (20, 60, 100, ...).
std::vector<uint8_t> marked_chain(int size) {
  std::vector<uint8_t> chain(image_chain_pixels(size, size) * 4);
  size_t at = 0;
  for (int side = size, level = 0; side >= 1; side /= 2, level++)
    for (int y = 0; y < side; y++)
      for (int x = 0; x < side; x++, at += 4) {
        chain[at] = (uint8_t)(x * 256 / side + 8);
        chain[at + 1] = (uint8_t)(y * 256 / side + 8);
        chain[at + 2] = (uint8_t)(20 + 40 * level);
        chain[at + 3] = 255;
      }
  return chain;
}

TEST(GroundCompose, TilesTakeTheShadingAndEveryTileOfAFarPatchIsDrawn) {
  Ground g;
  std::vector<uint8_t> marked = marked_chain(16);
  g.t->tile_images[0] = marked.data();
  // One tile on 64 pixels: texels 1..14 of the central 7/8, nearest, level 0, the picture's
  // first row on the image's first row.
  ground_compose_image(g.t, g.image.data(), 10, 10, 1);
  expect_rgb(g.pixel(0, 0), 24, 24, 20, "texel (1, 1) in the first corner");
  expect_rgb(g.pixel(63, 0), 232, 24, 20, "texel (14, 1) along x");
  expect_rgb(g.pixel(0, 63), 24, 232, 20, "texel (1, 14) along y");
  expect_rgb(g.pixel(32, 9), 136, 56, 20, "texel (8, 3), 4.57 pixels a texel");
  memset(g.t->shading, 255, (size_t)g.t->vertex_count * g.t->vertex_count * 3);
  ground_compose_image(g.t, g.image.data(), 10, 10, 1);
  expect_rgb(g.pixel(63, 0), 255, 47, 39, "shading 255 nearly doubles, saturating");
  memset(g.t->shading, 128, (size_t)g.t->vertex_count * g.t->vertex_count * 3);
  // Sixteen tiles on 64 pixels, four a tile: the 4 x 4 level is the coarsest still finer than a
  // pixel, its texels 1 and 2 on the tile's middle pixels.
  ground_compose_image(g.t, g.image.data(), 0, 0, 16);
  expect_rgb(g.pixel(4 * 5 + 1, 4 * 7 + 2), 72, 136, 100, "level 2, texel (1, 2)");
  expect_rgb(g.pixel(4 * 9 + 2, 4 * 3 + 1), 136, 72, 100, "level 2, texel (2, 1)");
  // A far patch of 64 x 64 tiles in a 32-pixel texture: half a pixel per tile, and still every
  // pixel takes a tile, at the last level.
  g.t->texture_size = 32;
  ground_compose_image(g.t, g.image.data(), 64, 0, 64);
  int black = 0;
  for (int i = 0; i < 32 * 32; i++) black += g.image[i * 3] == 0;
  EXPECT_EQ(black, 0);
  expect_rgb(g.pixel(17, 5), 8, 8, 180, "far patch: the 1 x 1 level");
}

TEST(GroundCompose, DecalsBlendByAlphaBeforeTheShading) {
  Ground g;
  // Left half transparent, right half opaque blue-green, bottom right quarter half transparent.
  std::vector<uint8_t> decal = solid_chain(8, 0, 0, 0, 0);
  for (int y = 0; y < 8; y++)
    for (int x = 4; x < 8; x++) {
      uint8_t *p = &decal[(y * 8 + x) * 4];
      p[0] = 10, p[1] = 150, p[2] = 250, p[3] = y < 4 ? 255 : 128;
    }
  // Covering the whole area of tile (10, 10): 4 ft square centred in it.
  g.add_decal(decal.data(), 8, 42, 42, 0, 4, 1);
  memset(g.t->shading, 192, (size_t)g.t->vertex_count * g.t->vertex_count * 3);
  g.t->compose_work = 0;
  ground_compose_image(g.t, g.image.data(), 10, 10, 1);
  expect_rgb(g.pixel(10, 10), 150, 75, 255, "transparent: the shaded ground");
  expect_rgb(g.pixel(50, 10), 15, 225, 255, "opaque: the shaded decal");
  int r = (10 * 128 + 100 * 127) / 255, gg = (150 * 128 + 50 * 127) / 255;
  const uint8_t *half = g.pixel(50, 50);
  EXPECT_NEAR(half[0], r * 192 / 128, 1);
  EXPECT_NEAR(half[1], gg * 192 / 128, 1);
  EXPECT_EQ(g.t->compose_work, 1 + 1);

  // Turned a quarter: the picture's x now runs along -z, so the opaque half is at the top.
  g.t->decal_list->count = 0;
  g.add_decal(decal.data(), 8, 42, 42, 1.5707964f, 4, 1);
  ground_compose_image(g.t, g.image.data(), 10, 10, 1);
  expect_rgb(g.pixel(10, 10), 15, 225, 255, "turned, opaque");
  expect_rgb(g.pixel(10, 54), 150, 75, 255, "turned, transparent");

  // A flat decal (size or aspect 0) is left out rather than drawn with infinite steps.
  g.t->decal_list->count = 0;
  g.add_decal(decal.data(), 8, 42, 42, 0, 0, 1);
  g.add_decal(decal.data(), 8, 42, 42, 0, 4, 0);
  ground_compose_image(g.t, g.image.data(), 10, 10, 1);
  expect_rgb(g.pixel(50, 10), 150, 75, 255, "flat decals skipped");
}

// Every near-ring entry of levels lowest..5 in state 1 after enough updates (one per update).
void fill_ring(Terrain *t) {
  for (int i = 0; i < 200; i++) ground_textures_update(t);
}

int ring_count(const Terrain *t, int level, int state) {
  int n = 0;
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++) n += t->near_state[level][i][j] == state;
  return n;
}

// Near-ring entries (every level) whose stale stamp is stamp.
int stamp_count(const Terrain *t, int stamp) {
  int n = 0;
  for (int level = 0; level < kNearLevels; level++)
    for (int i = 0; i < 4; i++)
      for (int j = 0; j < 4; j++) n += t->near_stamp[level][i][j] == stamp;
  return n;
}

TEST(NearRing, MovingATextureWidthRecomposesOnlyWhatScrolledIn) {
  Ground g;
  Terrain *t = g.t;
  // Stand-in texture ids, to follow the objects as the ring rotates (no GL: nothing is drawn).
  for (int level = 0; level < kNearLevels; level++)
    for (int i = 0; i < 4; i++)
      for (int j = 0; j < 4; j++) t->near_ring[level][i][j] = 1 + level * 16 + i * 4 + j;
  t->viewer_pos[0] = t->viewer_pos[2] = 256 + 1;  // cell 128 of 256
  ground_textures_update(t);
  EXPECT_EQ(ring_count(t, 5, 1), 1) << "coarse levels are filled first, one a frame";
  EXPECT_EQ(ring_count(t, 1, 1), 0);
  fill_ring(t);
  for (int level = ground_texture_lowest_level; level < kNearLevels; level++)
    EXPECT_EQ(ring_count(t, level, 1), 16) << level;
  // One level-3 texture (16 cells, 32 ft) along x: its window moves one column.
  unsigned before[4][4];
  memcpy(before, t->near_ring[3], sizeof before);
  t->viewer_pos[0] += 32;
  ground_textures_update(t);  // moves the ring, then composes one entry of a coarser level
  EXPECT_EQ(ring_count(t, 3, 0), 4);
  EXPECT_EQ(ring_count(t, 3, 1), 12);
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 3; j++) EXPECT_EQ(t->near_ring[3][i][j], before[i][j + 1]) << i << j;

  // Stale entries are recomposed oldest first, once nothing is missing.
  fill_ring(t);
  t->frame_stamp = 5;
  terrain_mark_textures_dirty(t, 200, 200, 200, 200);
  t->frame_stamp = 9;
  terrain_mark_textures_dirty(t, 140, 130, 140, 130);
  int stale5 = stamp_count(t, 5), stale9 = stamp_count(t, 9);
  ASSERT_GT(stale5, 0);
  ASSERT_GT(stale9, 0);
  for (int frame = 0; frame < stale5; frame++) ground_textures_update(t);
  EXPECT_EQ(stamp_count(t, 5), 0);
  EXPECT_EQ(stamp_count(t, 9), stale9);
}

TEST(DecalIndex, RectanglesListEachDecalOnceInOrder) {
  Ground g;
  std::vector<uint8_t> pixels = solid_chain(4, 1, 2, 3, 255);
  float extent = g.t->extent, cell = extent / 8;
  g.add_decal(pixels.data(), 4, cell * 2, cell * 2, 0, cell * 0.5f, 1);      // 4 buckets
  g.add_decal(pixels.data(), 4, cell * 0.5f, cell * 0.5f, 0, 2, 1);          // one bucket
  g.add_decal(pixels.data(), 4, cell * 2.5f, cell * 1.5f, 0.7f, 2, 3);       // one bucket
  GrowArray *all = decals_in_rect(g.t, 0, 0, extent, extent);
  ASSERT_NE(all, nullptr);
  ASSERT_EQ(all->count, 3);
  for (int i = 0; i < 3; i++) EXPECT_EQ(grow_array_get<int>(all, i), i);
  GrowArray *corner = decals_in_rect(g.t, cell * 1.9f, cell * 1.9f, cell * 2.1f, cell * 2.1f);
  ASSERT_EQ(corner->count, 1 + 1) << "the big decal once, and the turned one nearby";
  EXPECT_EQ(grow_array_get<int>(corner, 0), 0);
  GrowArray *one = decals_in_rect(g.t, 1, 1, 2, 2);
  ASSERT_EQ(one->count, 1);
  EXPECT_EQ(grow_array_get<int>(one, 0), 1);
  decal_index_remove(g.t, 0);
  all = decals_in_rect(g.t, 0, 0, extent, extent);
  ASSERT_EQ(all->count, 2);
  EXPECT_EQ(grow_array_get<int>(all, 0), 1);
  decal_index_rebuild(g.t);
  EXPECT_EQ(decals_in_rect(g.t, 0, 0, extent, extent)->count, 3);
}

TEST(DecalsFile, UnusableEntriesAreSkippedAndTheRestSavedBack) {
  std::string picture = std::string(search_folder(0)) + "decal-test.png";
  std::vector<uint8_t> rgb(8 * 8 * 3, 90);
  ASSERT_TRUE(image_write_png_rgb_bottom_up(picture.c_str(), rgb.data(), 8, 8));
  std::string folder = make_temp_folder("decals-file");
  write_file_bytes(folder + "/decals",
                   "[ 10 20 ] 0.5 4 2 @decal-test.png\n"
                   "[ 1e999 20 ] 0 4 1 @decal-test.png\n"
                   "[ 10 20 ] -1e999 4 1 @decal-test.png\n"
                   "[ 10 20 ] 0 0 1 @decal-test.png\n"
                   "[ 10 20 ] 0 4 -1 @decal-test.png\n"
                   "[ 10 1e30 ] 0 4 1 @decal-test.png\n"
                   "[ 10 20 ] 0 4 1 @../outside.png\n"
                   "[ 10 20 ] 0 4 1 @no-such-picture.png\n"
                   "[30 40] 1 2 3 @decal-test.png\n"
                   "broken\n"
                   "[ 50 60 ] 0 4 1 @decal-test.png\n");
  {
  Ground g;
  decals_load(g.t, folder.c_str());
  ASSERT_NE(g.t->decal_list, nullptr);
  ASSERT_EQ(g.t->decal_list->count, 2);
  const Decal &d = grow_array_get<Decal>(g.t->decal_list, 1);
  EXPECT_EQ(d.x, 30);
  EXPECT_EQ(d.aspect, 3);
  EXPECT_NEAR(d.sin_angle, sinf(1), 1e-6);
  EXPECT_NE(d.pixels, nullptr);
  EXPECT_EQ(decals_in_rect(g.t, 0, 0, g.t->extent, g.t->extent)->count, 2);
  std::string out = make_temp_folder("decals-saved");
  ASSERT_EQ(decals_save(g.t, out.c_str()), 1);
  EXPECT_EQ(read_file_bytes(out + "/decals"),
            "[10.000000 20.000000] 0.500000 4.000000 2.000000 @decal-test.png\n"
            "[30.000000 40.000000] 1.000000 2.000000 3.000000 @decal-test.png\n");
  }
  // No file, no list: nothing to compose and nothing to save.
  Ground none;
  decals_load(none.t, make_temp_folder("no-decals").c_str());
  EXPECT_EQ(none.t->decal_list, nullptr);
  remove(picture.c_str());
}

// Every decal naming a picture, however the name is spelt ("@x", "@./x", "@.//x", "@.\x") and in
// whichever letter case the file layer finds it, has the one picture read once; a picture that
// fails is not read again for the next decal.
TEST(DecalsFile, APictureIsReadOnceForEverySpellingAndAFailureIsNotTriedAgain) {
  std::string data = search_folder(0);
  run_command("mkdir -p '" + data + "'");
  ASSERT_TRUE(write_file_bytes(data + "decal-spelt.png", png_with_rows(8, 8, 8, 0)));
  ASSERT_TRUE(write_file_bytes(data + "decal-cut.png", png_with_rows(8, 8, 8, 0, false)));
  vfs_reset();  // the index, which finds other letter cases, now holds the new files
  const long long rows = 8 * (1 + 8 * 4);  // what zlib gives for one reading of either
  std::string decals = "[ 10 20 ] 0 4 1 @decal-spelt.png\n[ 10 20 ] 0 4 1 @.\\decal-spelt.png\n";
  for (int i = 1; i < 40; i++) {
    std::string dots, slashes(i / 8, '/');
    for (int k = 0; k < (i % 8 ? i % 8 : 8); k++) dots += "./";
    decals += "[ 10 20 ] 0 4 1 @" + dots + slashes + letter_case("decal-spelt.png", i) + "\n";
    decals += "[ 10 20 ] 0 4 1 @" + (i % 2 ? dots : "") + letter_case("decal-cut.png", i) + "\n";
  }
  std::string folder = make_temp_folder("decals-spelt");
  ASSERT_TRUE(write_file_bytes(folder + "/decals", decals));
  long long before = inflated_bytes();
  {
    Ground g;
    decals_load(g.t, folder.c_str());
    EXPECT_LT(inflated_bytes() - before, 3 * rows) << "bytes decompressed";
    ASSERT_NE(g.t->decal_list, nullptr);
    ASSERT_EQ(g.t->decal_list->count, 41);
    const uint8_t *picture = grow_array_get<Decal>(g.t->decal_list, 0).pixels;
    ASSERT_NE(picture, nullptr);
    for (int i = 1; i < 41; i++)
      EXPECT_EQ(grow_array_get<Decal>(g.t->decal_list, i).pixels, picture) << i;
    std::string out = make_temp_folder("decals-spelt-saved");
    ASSERT_EQ(decals_save(g.t, out.c_str()), 1);
    std::string saved = read_file_bytes(out + "/decals");
    EXPECT_EQ(saved.find("./"), std::string::npos) << "saved by the plain name:\n" << saved;
  }
  remove((data + "decal-spelt.png").c_str());
  remove((data + "decal-cut.png").c_str());
}

// A picture that fails costs the bound what its header declares, as one that loads would: a file
// of many broken pictures, each declaring 4096 x 4096 (the whole bound), has the first decoded and
// the others left out.
TEST(DecalsFile, PicturesThatFailCountAgainstTheBound) {
  std::string data = search_folder(0), decals;
  run_command("mkdir -p '" + data + "'");
  const std::string cut = png_with_rows(4096, 4096, 4, 0);  // its rows end after four
  for (int i = 0; i < 6; i++) {
    std::string name = "decal-broken-" + std::to_string(i) + ".png";
    ASSERT_TRUE(write_file_bytes(data + name, cut));
    decals += "[ 10 20 ] 0 4 1 @" + name + "\n";
  }
  // What zlib gives for one reading of one; a refused picture's image data are inflated once
  // more, as far as they went, to name the reason in the log.
  const long long rows = 4 * (1 + 4096 * 4);
  std::string folder = make_temp_folder("decals-broken");
  ASSERT_TRUE(write_file_bytes(folder + "/decals", decals));
  clear_messages();
  long long before = inflated_bytes();
  {
    Ground g;
    decals_load(g.t, folder.c_str());
    EXPECT_EQ(g.t->decal_list->count, 0);
  }
  EXPECT_EQ(inflated_bytes() - before, 2 * rows) << "bytes decompressed";
  EXPECT_TRUE(message_seen("5 decals left out: their pictures pass 16 megapixels in all"));
  for (int i = 0; i < 6; i++)
    remove((data + "decal-broken-" + std::to_string(i) + ".png").c_str());
}

// Decals naming compressed pictures whose image data make no rows: a gigabyte of empty image
// data chunks or of empty deflate blocks (files of 2.1 and 1.6 MB, valid), before all their rows
// or half of them. Each is refused once it has read through what a compressed picture may (16
// MiB), and read once: the ten cost the load about ten times that, where each was read whole
// (one short of rows twice) and the load took minutes.
TEST(DecalsFile, PicturesWhoseImageDataMakeNoRowsCostTheirBoundOnce) {
  std::string data = search_folder(0), decals;
  run_command("mkdir -p '" + data + "'");
  const std::string whole = png_with_rows(8, 8, 8, 0), half = png_with_rows(8, 8, 4, 0);
  const std::string packed[] = {
      gzipped_with_empty_chunks(whole, 89000000), gzipped_with_empty_blocks(whole, (1 << 30) / 5),
      gzipped_with_empty_chunks(half, 89000000), gzipped_with_empty_blocks(half, (1 << 30) / 5)};
  for (int i = 0; i < 10; i++) {
    std::string name = "decal-empty-" + std::to_string(i) + ".png";
    ASSERT_TRUE(write_file_bytes(data + name + ".gz", packed[i % 4]));
    decals += "[ 10 20 ] 0 4 1 @" + name + "\n";
  }
  vfs_reset();
  std::string folder = make_temp_folder("decals-empty");
  ASSERT_TRUE(write_file_bytes(folder + "/decals", decals));
  const long long bound = 16 << 20;  // what a compressed picture may read through
  long long before = inflated_bytes();
  {
    Ground g;
    decals_load(g.t, folder.c_str());
    EXPECT_EQ(g.t->decal_list->count, 0);
  }
  EXPECT_LT(inflated_bytes() - before, 10 * (bound + (1 << 20))) << "bytes inflated";
  for (int i = 0; i < 10; i++)
    remove((data + "decal-empty-" + std::to_string(i) + ".png.gz").c_str());
}

// The message for pictures past the bound counts the decals left out, one decal as one.
TEST(DecalsFile, OneDecalLeftOutIsOneDecal) {
  std::string data = search_folder(0);
  run_command("mkdir -p '" + data + "'");
  // Only the header is ever read: 64 megapixels, past the bound alone.
  ASSERT_TRUE(write_file_bytes(data + "decal-vast.png", png_with_rows(8192, 8192, 1, 0)));
  std::string folder = make_temp_folder("decals-one-out");
  ASSERT_TRUE(write_file_bytes(folder + "/decals", "[ 10 20 ] 0 4 1 @decal-vast.png\n"));
  memset(message_log_lines, 0, sizeof message_log_lines);
  {
    Ground g;
    decals_load(g.t, folder.c_str());
    EXPECT_EQ(g.t->decal_list->count, 0);
  }
  int seen = 0;
  for (const char *line : message_log_lines)
    seen += !strcmp(line, "1 decal left out: their pictures pass 16 megapixels in all");
  EXPECT_EQ(seen, 1);
  remove((data + "decal-vast.png").c_str());
}

// Once the game is asked to quit, the decals' pictures are no longer read: the load ends at
// once and the game gets to its shutdown.
TEST(DecalsFile, AQuittingGameReadsNoMorePictures) {
  std::string data = search_folder(0);
  run_command("mkdir -p '" + data + "'");
  // A picture no PNG reader is asked for: the decals' own loop stops.
  ASSERT_TRUE(write_file_bytes(data + "decal-late.ppm", "P6\n8 8\n255\n" + std::string(192, 'x')));
  std::string folder = make_temp_folder("decals-quitting");
  ASSERT_TRUE(write_file_bytes(folder + "/decals", "[ 10 20 ] 0 4 1 @decal-late.ppm\n"));
  for (int quitting = 0; quitting < 2; quitting++) {
    quit_signal_received = quitting;
    Ground g;
    decals_load(g.t, folder.c_str());
    ASSERT_NE(g.t->decal_list, nullptr);
    EXPECT_EQ(g.t->decal_list->count, 1 - quitting);
  }
  quit_signal_received = 0;
  remove((data + "decal-late.ppm").c_str());
}

// Python that writes flat RGBA PNGs of the given sides: argv[1] the path, argv[2] and argv[3]
// the width and height; flat rows compress to almost nothing.
const char kFlatPng[] = R"(
import struct, sys, zlib
path, w, h = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
row = b'\0' + bytes([90, 120, 60, 255]) * w
z = zlib.compressobj(9)
body = b''.join(z.compress(row) for _ in range(h)) + z.flush()
with open(path, 'wb') as out:
    out.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 6, 0, 0, 0)) +
              chunk(b'IDAT', body) + chunk(b'IEND', b''))
)";

TEST(DecalsFile, PicturesPastTheirSharedBoundAreLeftOutWithOneMessage) {
  // Pictures written by Python's zlib: an 8 x 8, three of 2048 x 2048 (each a quarter of what
  // the decals' pictures may hold together) and twelve of the largest size an image may have.
  std::string data = search_folder(0), script = make_temp_folder("flat-png") + "/flat_png.py";
  ASSERT_TRUE(write_file_bytes(script, kFlatPng));
  run_command("mkdir -p '" + data + "'");
  std::vector<std::string> made;
  auto make = [&](const std::string &name, int w, int h) {
    int status = -1;
    run_command("/usr/bin/python3 '" + script + "' '" + data + name + "' " + std::to_string(w) +
                    " " + std::to_string(h),
                &status);
    EXPECT_EQ(0, status) << name;
    made.push_back(data + name);
  };
  make("decal-small.png", 8, 8);
  for (int i = 0; i < 5; i++) make("decal-mid-" + std::to_string(i) + ".png", 2048, 2048);
  make("decal-big-0.png", 8192, 8192);
  std::string big = read_file_bytes(data + "decal-big-0.png");
  ASSERT_LT(big.size(), 400000u);
  for (int i = 1; i < 12; i++) {
    made.push_back(data + "decal-big-" + std::to_string(i) + ".png");
    ASSERT_TRUE(write_file_bytes(made.back(), big));
  }
  // The small one and three middle ones fit; the fourth and fifth would pass the bound, the
  // big ones each alone; pictures already taken come again at no cost.
  std::string decals = "[ 10 20 ] 0 4 1 @decal-small.png\n";
  for (int i = 0; i < 5; i++)
    decals += "[ 30 20 ] 0 4 1 @decal-mid-" + std::to_string(i) + ".png\n";
  for (int i = 0; i < 12; i++)
    decals += "[ 50 20 ] 0 4 1 @decal-big-" + std::to_string(i) + ".png\n";
  decals += "[ 70 20 ] 0 4 1 @decal-mid-0.png\n[ 90 20 ] 0 4 1 @decal-small.png\n";
  std::string folder = make_temp_folder("decals-bound");
  ASSERT_TRUE(write_file_bytes(folder + "/decals", decals));

  // Loaded in a child held to 2 GB of address space (the sanitizer build reserves far more
  // than that for itself and loads without the limit); it reports the decals and the message
  // lines through a pipe.
  int results[2];
  ASSERT_EQ(0, pipe(results));
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(results[0]);
#if !defined(__SANITIZE_ADDRESS__)
    struct rlimit limit = {2ull << 30, 2ull << 30};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
#endif
    memset(message_log_lines, 0, sizeof message_log_lines);
    int counts[2] = {-1, 0};
    {
      Ground g;
      decals_load(g.t, folder.c_str());
      if (g.t->decal_list) counts[0] = g.t->decal_list->count;
    }
    for (int i = 0; i < kMessageLogLines; i++)
      counts[1] += strstr(message_log_lines[i], "14 decals left out") != nullptr;
    _exit(write(results[1], counts, sizeof counts) == (ssize_t)sizeof counts ? 0 : 4);
  }
  close(results[1]);
  int counts[2] = {-2, -2};
  ssize_t got = read(results[0], counts, sizeof counts);
  close(results[0]);
  int status = -1;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  for (const std::string &path : made) remove(path.c_str());
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the load did not finish under the limit, status " << status;
  ASSERT_EQ((ssize_t)sizeof counts, got);
  EXPECT_EQ(6, counts[0]) << "decals loaded";
  EXPECT_EQ(1, counts[1]) << "messages";
}

}  // namespace
