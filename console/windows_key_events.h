#pragma once

#include <windows.h>

#include <optional>

#include "console/keyboard.h"

namespace kestrane {

/// The key a console key event stands for, as a PC keyboard reports it: a typed character as
/// its code page 437 byte (Enter 13, Escape 27, Ctrl-C 3, since Ctrl-C processing is off); a
/// function, cursor or editing key as an extended key (character 0) with its PC scan code, its
/// Shift, Ctrl and Alt forms included; Alt with a letter or digit as that extended key. Nothing
/// for a key release, a Shift, Ctrl or Alt key alone, Ctrl-Break, or a character that code
/// page 437 does not have, none of which a DOS program would see. A character composed with
/// Alt and the keypad comes with the release of Alt, and is that character.
std::optional<Key> KeyOfEvent(const KEY_EVENT_RECORD& event);

}  // namespace kestrane
