#include "console/key_decoder.h"

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "ascii/ascii.h"
#include "console/pc_keys.h"

namespace kestrane {
namespace {

constexpr char kEscape = '\x1b';

// Modifier bits, numbered as xterm reports them: the parameter is 1 plus these bits.
constexpr int kShift = 1;
constexpr int kAlt = 2;
constexpr int kCtrl = 4;
constexpr int kMeta = 8;

// A key found at the start of the bytes, and how many bytes it took; 0 bytes means that more
// bytes are needed before anything can be said.
struct Decoded {
  Key key;
  std::size_t length = 0;
};

constexpr Decoded kNeedMore{};

using pc_keys::Extended;
using pc_keys::kBackTab;
using pc_keys::kDelete;
using pc_keys::kDown;
using pc_keys::kEnd;
using pc_keys::kFunctionKeys;
using pc_keys::kHome;
using pc_keys::kInsert;
using pc_keys::kKeypadCentre;
using pc_keys::kLeft;
using pc_keys::kPageDown;
using pc_keys::kPageUp;
using pc_keys::kRight;
using pc_keys::kUp;
using pc_keys::ScanCodes;

// The key for `codes` with the modifier bits of a terminal's sequence; Meta counts as Alt.
Key WithModifiers(const ScanCodes& codes, int modifiers) {
  return pc_keys::WithModifiers(codes, (modifiers & kShift) != 0, (modifiers & kCtrl) != 0,
                                (modifiers & (kAlt | kMeta)) != 0);
}

// The key a sequence names by its final letter: ESC [ A is Up, ESC O P is F1.
const ScanCodes* LetterKey(char final) {
  switch (final) {
    case 'A':
      return &kUp;
    case 'B':
      return &kDown;
    case 'C':
      return &kRight;
    case 'D':
      return &kLeft;
    case 'E':
      return &kKeypadCentre;
    case 'F':
      return &kEnd;
    case 'H':
      return &kHome;
    case 'P':
      return &kFunctionKeys[0];
    case 'Q':
      return &kFunctionKeys[1];
    case 'R':
      return &kFunctionKeys[2];
    case 'S':
      return &kFunctionKeys[3];
    case 'Z':
      return &kBackTab;
    default:
      return nullptr;
  }
}

// The key a sequence names by its number: ESC [ 2 ~ is Insert, ESC [ 15 ~ is F5.
const ScanCodes* NumberKey(int number) {
  switch (number) {
    case 1:
    case 7:  // rxvt
      return &kHome;
    case 2:
      return &kInsert;
    case 3:
      return &kDelete;
    case 4:
    case 8:  // rxvt
      return &kEnd;
    case 5:
      return &kPageUp;
    case 6:
      return &kPageDown;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return &kFunctionKeys[static_cast<std::size_t>(number - 11)];
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return &kFunctionKeys[static_cast<std::size_t>(number - 12)];
    case 23:
    case 24:
      return &kFunctionKeys[static_cast<std::size_t>(number - 13)];
    default:
      return nullptr;
  }
}

// The PC scan code of a letter or digit typed with Alt; 0 for any other byte.
std::uint8_t AltScanCode(char c) {
  constexpr std::string_view kRows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm", "1234567890"};
  constexpr std::uint8_t kFirstCode[] = {16, 30, 44, 120};
  const char lower = AsciiLower(c);
  for (std::size_t row = 0; row < 4; ++row) {
    const std::size_t at = kRows[row].find(lower);
    if (at != std::string_view::npos) {
      return static_cast<std::uint8_t>(kFirstCode[row] + at);
    }
  }
  if (c == '-') return 130;
  if (c == '=') return 131;
  if (c == '[') return 26;
  return 0;
}

// The numbers of a sequence's parameter bytes ("1;5"); empty ones count as 1. Returns false
// when they hold anything but digits and semicolons (a private marker such as "?").
bool ParseParameters(std::string_view text, std::vector<int>& numbers) {
  numbers.clear();
  int number = 0;
  bool any_digit = false;
  for (const char c : text) {
    if (c == ';') {
      numbers.push_back(any_digit ? number : 1);
      number = 0;
      any_digit = false;
    } else if (c >= '0' && c <= '9') {
      // Far beyond any key number; the cap keeps a long digit run from overflowing.
      if (number < 10000) number = number * 10 + (c - '0');
      any_digit = true;
    } else {
      return false;
    }
  }
  if (any_digit || !numbers.empty()) numbers.push_back(any_digit ? number : 1);
  return true;
}

// The modifier bits of an xterm modifier parameter (2 is Shift, 5 Ctrl, ...).
int ModifierBits(int parameter) { return parameter > 1 ? parameter - 1 : 0; }

// The key of a complete CSI sequence (ESC [ parameters intermediates final).
Key ControlSequenceKey(std::string_view parameters, bool has_intermediates, char final,
                       int extra_modifiers) {
  std::vector<int> numbers;
  if (has_intermediates || !ParseParameters(parameters, numbers)) return Extended(0);
  const int modifier_parameter = numbers.size() > 1 ? numbers[1] : 1;
  int modifiers = ModifierBits(modifier_parameter) | extra_modifiers;

  if (final == '~' || final == '^' || final == '$' || final == '@') {
    if (numbers.empty()) return Extended(0);
    const ScanCodes* codes = NumberKey(numbers[0]);
    if (codes == nullptr) return Extended(0);
    // rxvt marks Ctrl and Shift by the final byte instead of a parameter.
    if (final == '^') modifiers |= kCtrl;
    if (final == '$') modifiers |= kShift;
    if (final == '@') modifiers |= kCtrl | kShift;
    return WithModifiers(*codes, modifiers);
  }
  const ScanCodes* codes = LetterKey(final);
  if (codes == nullptr) return Extended(0);
  return WithModifiers(*codes, modifiers);
}

// The key of a complete SS3 sequence (ESC O parameters final).
Key SingleShiftKey(std::string_view parameters, char final, int extra_modifiers) {
  // Keypad Enter in application keypad mode.
  if (final == 'M' && parameters.empty()) return Key{kEnterKey, 0};
  std::vector<int> numbers;
  if (!ParseParameters(parameters, numbers)) return Extended(0);
  // Older xterms send the modifier as the only parameter (ESC O 5 P for Ctrl-F1).
  const int modifier_parameter = numbers.empty() ? 1 : numbers.back();
  const ScanCodes* codes = LetterKey(final);
  if (codes == nullptr) return Extended(0);
  return WithModifiers(*codes, ModifierBits(modifier_parameter) | extra_modifiers);
}

bool IsParameterByte(char c) { return c >= 0x30 && c <= 0x3F; }
bool IsIntermediateByte(char c) { return c >= 0x20 && c <= 0x2F; }
bool IsFinalByte(char c) { return c >= 0x40 && c <= 0x7E; }

// Decodes the Linux console's F1 to F5 in `bytes`, which starts with ESC [ [: ESC [ [ A to
// ESC [ [ E.
Decoded DecodeLinuxFunctionKey(std::string_view bytes, bool expired, int extra_modifiers) {
  if (bytes.size() == 3) return expired ? Decoded{Extended(0), bytes.size()} : kNeedMore;
  const char final = bytes[3];
  const Key key =
      (final >= 'A' && final <= 'E')
          ? WithModifiers(kFunctionKeys[static_cast<std::size_t>(final - 'A')], extra_modifiers)
          : Extended(0);
  return Decoded{key, 4};
}

// Decodes the sequence in `bytes`, which starts with ESC and `introducer` ('[' or 'O').
Decoded DecodeSequence(std::string_view bytes, bool expired, int extra_modifiers) {
  const char introducer = bytes[1];
  std::size_t at = 2;
  if (introducer == '[' && bytes.size() > at && bytes[at] == '[') {
    return DecodeLinuxFunctionKey(bytes, expired, extra_modifiers);
  }

  const std::size_t parameters_start = at;
  while (at < bytes.size() && IsParameterByte(bytes[at])) ++at;
  const std::size_t parameters_end = at;
  while (at < bytes.size() && IsIntermediateByte(bytes[at])) ++at;
  const bool has_intermediates = at > parameters_end;

  if (at >= kLongestKeySequence) return Decoded{Extended(0), kLongestKeySequence};
  if (at == bytes.size()) {
    if (!expired) return kNeedMore;
    // ESC [ or ESC O and nothing after them in time: Alt with that key.
    if (at == 2) return Decoded{Extended(AltScanCode(introducer)), 2};
    return Decoded{Extended(0), at};
  }
  const char final = bytes[at];
  // A byte that cannot belong to a sequence ends it unknown; that byte is a key of its own.
  if (!IsFinalByte(final)) return Decoded{Extended(0), at};

  const std::string_view parameters =
      bytes.substr(parameters_start, parameters_end - parameters_start);
  Key key = Extended(0);
  if (introducer == '[') {
    key = ControlSequenceKey(parameters, has_intermediates, final, extra_modifiers);
  } else if (!has_intermediates) {
    key = SingleShiftKey(parameters, final, extra_modifiers);
  }
  return Decoded{key, at + 1};
}

// Decodes the key at the start of `bytes`, which starts with ESC.
Decoded DecodeEscape(std::string_view bytes, bool expired) {
  if (bytes.size() == 1) return expired ? Decoded{Key{kEscapeKey, 0}, 1} : kNeedMore;
  const char second = bytes[1];
  if (second == '[' || second == 'O') return DecodeSequence(bytes, expired, 0);
  if (second == kEscape) {
    // rxvt sends Alt with a cursor or function key as ESC and that key's sequence; any other
    // ESC ESC is Escape pressed twice.
    if (bytes.size() == 2) return expired ? Decoded{Key{kEscapeKey, 0}, 1} : kNeedMore;
    if (bytes[2] == '[' || bytes[2] == 'O') {
      const Decoded inner = DecodeSequence(bytes.substr(1), expired, kAlt);
      if (inner.length == 0) return kNeedMore;
      return Decoded{inner.key, inner.length + 1};
    }
    return Decoded{Key{kEscapeKey, 0}, 1};
  }
  // A terminal that sends Alt as an ESC before a letter or digit key. Before anything else (a
  // paste, or Escape and Enter arriving together) the ESC is Escape and the byte its own key.
  const std::uint8_t alt_scan_code = AltScanCode(second);
  if (alt_scan_code == 0) return Decoded{Key{kEscapeKey, 0}, 1};
  return Decoded{Extended(alt_scan_code), 2};
}

// Decodes the key at the start of `bytes` (not empty).
Decoded DecodeKey(std::string_view bytes, bool expired) {
  const auto byte = static_cast<unsigned char>(bytes[0]);
  switch (byte) {
    case 0x1B:
      return DecodeEscape(bytes, expired);
    case 0x00:
      // Ctrl-@ (Ctrl-Space); the PC reports it as an extended key.
      return Decoded{Extended(3), 1};
    case 0x7F:
      // The Backspace key of a terminal sends DEL; the PC's Backspace is 8.
      return Decoded{Key{8, 0}, 1};
    default:
      return Decoded{Key{byte, 0}, 1};
  }
}

}  // namespace

void KeyDecoder::Feed(std::string_view bytes) {
  pending_.append(bytes);
  Decode(false);
}

std::optional<Key> KeyDecoder::Take() {
  if (keys_.empty()) return std::nullopt;
  const Key key = keys_.front();
  keys_.pop_front();
  return key;
}

void KeyDecoder::Expire() { Decode(true); }

void KeyDecoder::Decode(bool expired) {
  std::size_t used = 0;
  while (used < pending_.size()) {
    const Decoded decoded = DecodeKey(std::string_view(pending_).substr(used), expired);
    if (decoded.length == 0) break;
    keys_.push_back(decoded.key);
    used += decoded.length;
  }
  pending_.erase(0, used);
}

}  // namespace kestrane
