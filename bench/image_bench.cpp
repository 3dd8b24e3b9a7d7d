// PNG reads of small pictures that carry large ancillary chunks: milliseconds a read, and bytes
// inflated a read, for a 1 x 1 picture with 126 compressed text chunks of 4 MiB each (0.5 MB on
// disk), a text chunk of 1 to 16 MiB and a private chunk of 1 to 16 MiB, also stored compressed
// (".png.gz", read through since it cannot seek; 16 MiB is as much as such a file may hold). A
// read's time should grow with the chunk's size no faster than reading the file does. And an
// 8 x 8 ".png.gz" whose image data make no rows (0: 89 million empty image data chunks before
// its rows, 2.1 MB; 1: image data that open with 1 GiB of empty stored deflate blocks, 1.6 MB),
// refused once it has read through those 16 MiB.
//   build/bin/image_bench
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <string>

#include "services/image.h"
#include "support/inflate_count.h"
#include "support/png_bytes.h"
#include "support/test_files.h"

namespace {

std::string folder() {
  static std::string made = make_temp_folder("image_bench");
  return made;
}

// The picture of name in the bench's folder, written the first time it is asked for.
std::string picture(const std::string &name, const std::string &chunks) {
  std::string path = folder() + "/" + name;
  if (read_file_bytes(path).empty())
    write_file_bytes(path, png_with_chunks(png_with_rows(1, 1, 1, 0), chunks));
  return path;
}

void read_rgba(benchmark::State &state, const std::string &path, bool reads = true) {
  long long inflated = inflated_bytes();
  for (auto _ : state) {
    unsigned char *pixels = nullptr;
    int w, h, channels;
    if (image_read_png_rgba(path.c_str(), &pixels, &w, &h, &channels) != reads) {
      state.SkipWithError(reads ? "the picture was refused" : "the picture was read");
      break;
    }
    free(pixels);
  }
  state.counters["inflated_per_read"] =
      benchmark::Counter((double)(inflated_bytes() - inflated), benchmark::Counter::kAvgIterations);
}

void BM_CompressedTextBomb(benchmark::State &state) {
  std::string text = png_chunk(
      "zTXt", std::string("Comment\0\0", 9) + deflated(std::string((4 << 20) - 64, '\0')));
  std::string chunks;
  for (int i = 0; i < 126; i++) chunks += text;
  read_rgba(state, picture("ztxt126.png", chunks));
}
BENCHMARK(BM_CompressedTextBomb)->Unit(benchmark::kMillisecond);

void BM_CompressedTextBombHeader(benchmark::State &state) {
  std::string path = folder() + "/ztxt126.png";
  for (auto _ : state) {
    int w, h, channels;
    if (!image_read_png_header(path.c_str(), &w, &h, &channels)) {
      state.SkipWithError("no header (run BM_CompressedTextBomb first)");
      break;
    }
  }
}
BENCHMARK(BM_CompressedTextBombHeader)->Unit(benchmark::kMillisecond);

void BM_TextChunk(benchmark::State &state) {
  long size = state.range(0) << 20;
  std::string name = "text" + std::to_string(state.range(0)) + ".png";
  read_rgba(state, picture(name, png_chunk("tEXt", "Comment" + std::string(1, '\0') +
                                                       std::string((size_t)size, 't'))));
  state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_TextChunk)->Arg(1)->Arg(3)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond);

void BM_PrivateChunk(benchmark::State &state) {
  long size = state.range(0) << 20;
  std::string name = "private" + std::to_string(state.range(0)) + ".png";
  read_rgba(state, picture(name, png_chunk("prVt", std::string((size_t)size, 'p'))));
}
BENCHMARK(BM_PrivateChunk)->Arg(1)->Arg(3)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond);

void BM_PrivateChunkCompressed(benchmark::State &state) {
  std::string name = "private" + std::to_string(state.range(0)) + "z.png";
  std::string path = folder() + "/" + name;
  if (read_file_bytes(path + ".gz").empty()) {
    std::string chunk = png_chunk("prVt", std::string((size_t)state.range(0) << 20, 'p'));
    write_file_bytes(path + ".gz", gzipped(png_with_chunks(png_with_rows(1, 1, 1, 0), chunk)));
  }
  read_rgba(state, path);
}
BENCHMARK(BM_PrivateChunkCompressed)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

void BM_EmptyImageDataCompressed(benchmark::State &state) {
  std::string path = folder() + "/empty" + std::to_string(state.range(0)) + "z.png";
  if (read_file_bytes(path + ".gz").empty()) {
    std::string png = png_with_rows(8, 8, 8, 0);
    write_file_bytes(path + ".gz", state.range(0) ? gzipped_with_empty_blocks(png, (1 << 30) / 5)
                                                  : gzipped_with_empty_chunks(png, 89000000));
  }
  read_rgba(state, path, false);
}
BENCHMARK(BM_EmptyImageDataCompressed)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
