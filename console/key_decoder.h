#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "console/keyboard.h"

namespace kestrane {

/// Turns the bytes a terminal sends for key presses into keys, as a PC keyboard reports them.
///
/// An ordinary byte is that character (Enter arrives as CR 13, Ctrl-C as 3); LF 10 is Ctrl-J,
/// not Enter, so a terminal that sends CR LF for Enter gives one Enter. The escape sequence of
/// a cursor, editing or function key (ESC [ ..., ESC O ...) is an extended key with the key's
/// PC scan code, its Shift, Ctrl and Alt forms included; a sequence it does not know is an
/// extended key with scan code 0, and never Escape. An ESC before a letter or digit is that
/// key with Alt. A lone ESC is Escape only once no byte has followed it in time: the caller
/// waits briefly while AwaitingMore() holds, then feeds what came or calls Expire().
class KeyDecoder {
 public:
  /// Adds bytes read from the terminal; every key they complete becomes ready for Take.
  void Feed(std::string_view bytes);

  /// Takes the oldest complete key, if there is one.
  std::optional<Key> Take();

  /// True when a complete key is ready for Take.
  bool HasKey() const { return !keys_.empty(); }

  /// True when bytes are held that more bytes could still make into a longer key: a lone ESC
  /// or an unfinished escape sequence.
  bool AwaitingMore() const { return !pending_.empty(); }

  /// No further byte came in time: the held bytes are taken as they stand, a lone ESC as
  /// Escape and an unfinished sequence as an extended key.
  void Expire();

 private:
  /// Moves every complete key out of pending_; with `expired`, all of pending_.
  void Decode(bool expired);

  std::string pending_;   // bytes read but not yet part of a complete key
  std::deque<Key> keys_;  // complete keys, oldest first
};

/// The longest escape sequence taken apart; a longer run of sequence bytes is cut off there and
/// taken as one unknown key, so that no byte stream can keep the decoder waiting.
inline constexpr std::size_t kLongestKeySequence = 32;

}  // namespace kestrane
