#pragma once

#include "console/console.h"

namespace kestrane {

/// Shows the banner: the name and notice, the credits, the pause (a key pressed during it stays
/// queued for the first list), what the direction argument means and the keys.
void ShowBanner(Console& console);

}  // namespace kestrane
