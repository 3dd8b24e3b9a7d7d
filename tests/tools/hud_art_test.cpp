// The font and HUD picture generator: the same bytes on every run, valid files without time
// chunks, the copies in the base archive, and pictures laid out the way the HUD uses them.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "services/image.h"
#include "services/vfs.h"
#include "services/vfs_local.h"
#include "support/test_files.h"
#include "tools/generated_data.h"

namespace {

const char *const kFiles[] = {"font.png", "numbers.png", "numbers-condensed.png",
                              "tach.png", "shifter.png", "pitboard.png",
                              "title.ppm"};

std::string generate(const char *tag) {
  return generate_data("gen_hud_art", "/usr/share/fonts/truetype/dejavu", tag);
}

class HudArtTest : public GeneratedDataTest {
 protected:
  // An RGBA picture of the archive, level 0 only.
  static std::vector<unsigned char> rgba(const char *name, int *w, int *h) {
    unsigned char *pixels;
    int channels;
    EXPECT_EQ(1, image_read_png_rgba(name, &pixels, w, h, &channels)) << name;
    EXPECT_EQ(4, channels) << name;
    std::vector<unsigned char> out(pixels, pixels + (size_t)*w * *h * 4);
    free(pixels);
    return out;
  }
};

TEST_F(HudArtTest, SameBytesEveryRunAndInTheArchive) {
  std::string first = generate("art1"), second = generate("art2");
  for (const char *name : kFiles) {
    SCOPED_TRACE(name);
    std::string bytes = read_file_bytes(first + "/" + name);
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(bytes, read_file_bytes(second + "/" + name));
    EXPECT_EQ(std::string::npos, bytes.find("tIME"));
    if (std::string(name).find(".png") != std::string::npos) {
      int status;
      std::string check = run_command("pngcheck '" + first + "/" + name + "' 2>&1", &status);
      EXPECT_EQ(0, status) << check;
    }
    // The base archive holds exactly what the generator writes.
    VfsFile *file = vfs_open((std::string("@") + name).c_str(), "rb");
    ASSERT_NE(nullptr, file) << "in " KX_BIN_DIR "/zzzz.saf";
    std::string member(bytes.size() + 1, '\0');
    int n = vfs_read(file, &member[0], (int)member.size());
    vfs_close(file);
    member.resize(n > 0 ? (size_t)n : 0);
    EXPECT_EQ(bytes, member);
  }
}

TEST_F(HudArtTest, PicturesFitHowTheHudDrawsThem) {
  // The dial: round (transparent corners), opaque inside.
  int w, h;
  std::vector<unsigned char> tach = rgba("@tach.png", &w, &h);
  ASSERT_EQ(w, h);
  EXPECT_EQ(0, tach[3]) << "corner";
  EXPECT_EQ(255, tach[((size_t)(h / 2) * w + w / 2) * 4 + 3]) << "centre";

  // The gear atlas: cells 0 to 5 (gears 1 to 6) hold a yellow digit on the hub, in the cell of
  // texture coordinate ((g mod 3) / 3, (g div 3) / 3); the rest have none.
  std::vector<unsigned char> shifter = rgba("@shifter.png", &w, &h);
  for (int g = 0; g < 9; g++) {
    int yellow = 0;
    for (int y = (g / 3) * h / 3; y < (g / 3 + 1) * h / 3; y++)
      for (int x = (g % 3) * w / 3; x < (g % 3 + 1) * w / 3; x++) {
        const unsigned char *p = &shifter[((size_t)y * w + x) * 4];
        yellow += p[0] > 200 && p[1] > 150 && p[2] < 100 && p[3] == 255;
      }
    if (g < 6) {
      EXPECT_GT(yellow, 500) << "gear " << g + 1;
    } else {
      EXPECT_EQ(0, yellow) << "cell " << g;
    }
  }

  // The pit board: the rows the HUD shows (3/16 to 7/8) are light where the black text goes.
  unsigned char *pixels;
  int channels;
  ASSERT_EQ(1, image_read_png_rgba("@pitboard.png", &pixels, &w, &h, &channels));
  EXPECT_EQ(3, channels);
  const unsigned char *text_area = pixels + ((size_t)(h / 2) * w + w * 3 / 4) * 3;
  EXPECT_GT(text_area[0] + text_area[1] + text_area[2], 600);
  free(pixels);

  // The title: a square PPM, as the loading screen draws it.
  VfsFile *file = vfs_open("@title.ppm", "rb");
  ASSERT_NE(nullptr, file);
  EXPECT_EQ(1, image_read_rgb_file(file, &pixels, &w, &h));
  vfs_close(file);
  EXPECT_EQ(w, h);
  EXPECT_EQ(0, w & (w - 1));
  free(pixels);
}

}  // namespace
