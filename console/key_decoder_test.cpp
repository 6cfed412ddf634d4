/*
 * Holds KeyDecoder to one table of byte strings and the keys they must give, run once with each
 * string fed whole and once byte by byte, since a terminal's bytes may arrive split anywhere. Rows
 * whose bytes end undecided need Expire() after the last Feed; the others must settle without it.
 * The remaining tests look at the states in between: what is held, what is ready to take, and
 * where an overlong sequence is cut off.
 */
#include "console/key_decoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane {

// GoogleTest finds this by argument-dependent lookup in Key's own namespace, so it has to stay
// outside the unnamed one below. The int conversions print the codes as numbers, since a
// std::uint8_t streams as a character: Up shows as {0,72}.
void PrintTo(const Key& key, std::ostream* out) {
  *out << "{" << int{key.character} << "," << int{key.scan_code} << "}";
}

namespace {

constexpr Key Char(std::uint8_t c) { return Key{c, 0}; }
constexpr Key Ext(std::uint8_t scan) { return Key{0, scan}; }

// Empties only the queue of complete keys, oldest first; bytes the decoder still holds stay there
// for a later Feed or Expire.
std::vector<Key> TakeAll(KeyDecoder& decoder) {
  std::vector<Key> keys;
  while (auto key = decoder.Take()) keys.push_back(*key);
  return keys;
}

struct DecoderCase {
  std::string_view name;
  std::string_view bytes;
  std::vector<Key> keys;
  // True when the bytes end in a lone ESC or an unfinished sequence, which only the end of the
  // wait for more bytes settles.
  bool needs_expiry = false;
};

const std::vector<DecoderCase>& Cases() {
  // Where a hex digit follows ESC the literal is split in two, because a \x escape takes in all
  // the hex digits after it. A modifier parameter is 1 plus its bits: in ESC [ 1 ; 5 A, 5 leaves
  // 4, the Ctrl bit, and so Up's Ctrl code 141.
  static const std::vector<DecoderCase> cases = {
      {"carriage return is Enter", "\r", {Char(13)}},
      {"line feed is Ctrl-J, not Enter", "\n", {Char(10)}},
      {"Ctrl-C is an ordinary character", "\x03", {Char(3)}},
      {"a letter is itself", "q", {Char('q')}},
      {"a capital letter is itself", "Z", {Char('Z')}},
      {"a byte above 0x7F is itself", "\xe1", {Char(0xE1)}},
      {"DEL from a Backspace key is Backspace", "\x7f", {Char(8)}},
      {"NUL is Ctrl-@, an extended key", std::string_view("\0", 1), {Ext(3)}},
      {"lone ESC is Escape", "\x1b", {Char(27)}, true},
      {"ESC ESC is Escape twice", "\x1b\x1b", {Char(27), Char(27)}, true},
      {"ESC [ A is Up", "\x1b[A", {Ext(72)}},
      {"ESC [ B is Down", "\x1b[B", {Ext(80)}},
      {"ESC [ C is Right", "\x1b[C", {Ext(77)}},
      {"ESC [ D is Left", "\x1b[D", {Ext(75)}},
      {"ESC O A is Up in cursor-key mode", "\x1bOA", {Ext(72)}},
      {"ESC [ H is Home", "\x1b[H", {Ext(71)}},
      {"ESC [ F is End", "\x1b[F", {Ext(79)}},
      {"ESC [ 1 ~ is Home", "\x1b[1~", {Ext(71)}},
      {"ESC [ 2 ~ is Insert", "\x1b[2~", {Ext(82)}},
      {"ESC [ 3 ~ is Delete", "\x1b[3~", {Ext(83)}},
      {"ESC [ 4 ~ is End", "\x1b[4~", {Ext(79)}},
      {"ESC [ 5 ~ is Page Up", "\x1b[5~", {Ext(73)}},
      {"ESC [ 6 ~ is Page Down", "\x1b[6~", {Ext(81)}},
      {"ESC O P is F1", "\x1bOP", {Ext(59)}},
      {"ESC O Q is F2", "\x1bOQ", {Ext(60)}},
      {"ESC O R is F3", "\x1bOR", {Ext(61)}},
      {"ESC O S is F4", "\x1bOS", {Ext(62)}},
      {"ESC [ 11 ~ is F1", "\x1b[11~", {Ext(59)}},
      {"ESC [ 14 ~ is F4", "\x1b[14~", {Ext(62)}},
      {"ESC [ 15 ~ is F5", "\x1b[15~", {Ext(63)}},
      {"ESC [ 17 ~ is F6", "\x1b[17~", {Ext(64)}},
      {"ESC [ 21 ~ is F10", "\x1b[21~", {Ext(68)}},
      {"ESC [ 23 ~ is F11", "\x1b[23~", {Ext(133)}},
      {"ESC [ 24 ~ is F12", "\x1b[24~", {Ext(134)}},
      {"ESC [ [ A is F1 on the Linux console", "\x1b[[A", {Ext(59)}},
      {"ESC [ [ E is F5 on the Linux console", "\x1b[[E", {Ext(63)}},
      {"Ctrl-Up", "\x1b[1;5A", {Ext(141)}},
      {"Alt-Left", "\x1b[1;3D", {Ext(155)}},
      {"Shift-Right is Right", "\x1b[1;2C", {Ext(77)}},
      {"Shift-F1", "\x1b[1;2P", {Ext(84)}},
      {"Ctrl-F5", "\x1b[15;5~", {Ext(98)}},
      {"Alt-F12", "\x1b[24;3~", {Ext(140)}},
      {"Ctrl-Delete", "\x1b[3;5~", {Ext(147)}},
      {"Ctrl-F1 from an older xterm", "\x1bO5P", {Ext(94)}},
      {"rxvt Ctrl-Page Up", "\x1b[5^", {Ext(132)}},
      {"rxvt Alt-Up", "\x1b\x1b[A", {Ext(152)}},
      {"Shift-Tab", "\x1b[Z", {Ext(15)}},
      {"keypad Enter in keypad mode is Enter", "\x1bOM", {Char(13)}},
      {"Alt-a",
       "\x1b"
       "a",
       {Ext(30)}},
      {"Alt-X", "\x1bX", {Ext(45)}},
      {"ESC then CR together is Escape, then Enter", "\x1b\r", {Char(27), Char(13)}},
      {"ESC then a blank together is Escape, then the blank", "\x1b ", {Char(27), Char(' ')}},
      {"Alt-1",
       "\x1b"
       "1",
       {Ext(120)}},
      {"ESC [ alone in time is Alt-[", "\x1b[", {Ext(26)}, true},
      {"ESC O alone in time is Alt-O", "\x1bO", {Ext(24)}, true},
      {"an unknown number key has scan code 0", "\x1b[99~", {Ext(0)}},
      {"a focus report has scan code 0", "\x1b[I", {Ext(0)}},
      {"a private sequence has scan code 0", "\x1b[?1;2c", {Ext(0)}},
      {"a sequence with an intermediate byte has scan code 0", "\x1b[1 q", {Ext(0)}},
      {"an unfinished sequence is one unknown key", "\x1b[1;5", {Ext(0)}, true},
      {"a control byte cuts a sequence off and counts itself", "\x1b[1;\r", {Ext(0), Char(13)}},
      {"keys follow one another", "a\x1b[Ab\r", {Char('a'), Ext(72), Char('b'), Char(13)}},
      {"Escape after a key", "x\x1b", {Char('x'), Char(27)}, true},
  };
  return cases;
}

TEST(KeyDecoderTest, DecodesEachByteSequence) {
  for (const DecoderCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    KeyDecoder decoder;
    decoder.Feed(c.bytes);
    if (c.needs_expiry) {
      EXPECT_TRUE(decoder.AwaitingMore());
      // For ESC ESC this one call gives two keys: the first ESC is taken alone, then the loop
      // comes round to the second.
      decoder.Expire();
    }
    EXPECT_FALSE(decoder.AwaitingMore());
    EXPECT_EQ(TakeAll(decoder), c.keys);
  }
}

TEST(KeyDecoderTest, DecodesTheSameWhenTheBytesArriveOneByOne) {
  for (const DecoderCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    KeyDecoder decoder;
    std::vector<Key> keys;
    for (const char byte : c.bytes) {
      decoder.Feed(std::string_view(&byte, 1));
      for (const Key& key : TakeAll(decoder)) keys.push_back(key);
    }
    // Waits for the last byte: an Expire after the first byte of ESC [ A would give Escape, then [
    // and A as characters.
    if (c.needs_expiry) decoder.Expire();
    for (const Key& key : TakeAll(decoder)) keys.push_back(key);
    EXPECT_EQ(keys, c.keys);
  }
}

TEST(KeyDecoderTest, EscapeWaitsForTheRestOfASequence) {
  KeyDecoder decoder;
  decoder.Feed("\x1b");
  EXPECT_TRUE(decoder.AwaitingMore());
  EXPECT_FALSE(decoder.HasKey());
  decoder.Feed("[1;");
  EXPECT_TRUE(decoder.AwaitingMore());
  EXPECT_FALSE(decoder.HasKey());
  decoder.Feed("5B");
  EXPECT_FALSE(decoder.AwaitingMore());
  // The three feeds join into ESC [ 1 ; 5 B; 5 less 1 is the Ctrl bit, so this is Down's Ctrl
  // code.
  EXPECT_EQ(decoder.Take(), Ext(145));
  EXPECT_EQ(decoder.Take(), std::nullopt);
}

TEST(KeyDecoderTest, KeysBeforeAnUnfinishedSequenceAreReadyAtOnce) {
  KeyDecoder decoder;
  // Decoding stops only at the unfinished ESC [, so the CR before it is already queued.
  decoder.Feed("\r\x1b[");
  EXPECT_TRUE(decoder.AwaitingMore());
  EXPECT_EQ(decoder.Take(), Char(13));
  EXPECT_EQ(decoder.Take(), std::nullopt);
  decoder.Feed("D");
  EXPECT_EQ(decoder.Take(), Ext(75));
}

TEST(KeyDecoderTest, AnEndlessSequenceIsCutOffAndNeverBecomesEscape) {
  KeyDecoder decoder;
  // That is 2 + 96 = 98 bytes. The first 32, ESC [ included, become one unknown key; the other 66
  // no longer follow an ESC, so each is an ordinary '1' and nothing stays held.
  decoder.Feed("\x1b[" + std::string(3 * kLongestKeySequence, '1'));
  const std::vector<Key> keys = TakeAll(decoder);
  // Has to end the test on failure, because front() on an empty vector is undefined.
  ASSERT_FALSE(keys.empty());
  EXPECT_EQ(keys.front(), Ext(0));
  for (const Key& key : keys) EXPECT_NE(key, Char(27));
}

}  // namespace
}  // namespace kestrane
