/*
 * Checks that ContentHash depends only on the bytes and not on how they are split, and that the
 * kinds of damage a list can suffer change the hash.
 */
#include "host/content_hash.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrane {
namespace {

TEST(ContentHash, IsTheSameWhateverThePiecesAre) {
  std::string bytes;
  for (int k = 0; k < 1000; ++k) bytes.push_back(static_cast<char>(k * 7 + k / 13));
  const std::uint64_t whole = HashOf(bytes);
  // Sizes below, at and just above the eight-byte word drive the pending buffer through its cases;
  // 999 leaves a last piece of one byte.
  for (const std::size_t piece : {1u, 3u, 7u, 8u, 9u, 64u, 999u}) {
    ContentHash hash;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
      hash.Add(std::string_view(bytes).substr(at, piece));
    }
    EXPECT_EQ(hash.Value(), whole) << "pieces of " << piece;
  }
}

TEST(ContentHash, TellsApartWhatATornOrChangedFileLooksLike) {
  const std::string bytes = "ARC.EXE an archiver\r\nZIP.EXE a zipper\r\n";
  std::string flipped = bytes;
  flipped[5] ^= 1;
  std::string zeros_added = bytes;
  zeros_added.append(8, '\0');
  std::string swapped = bytes.substr(21) + bytes.substr(0, 21);
  for (const std::string& other :
       {bytes.substr(0, bytes.size() - 1), flipped, zeros_added, swapped, std::string()}) {
    EXPECT_NE(HashOf(other), HashOf(bytes)) << other;
  }
}

}  // namespace
}  // namespace kestrane
