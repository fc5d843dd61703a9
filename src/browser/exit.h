// Giving the screen back: around every launched program and once at the end.
#pragma once

namespace kav {

struct BrowserContext;

// The program's last act (registered by the driver before the search): restores
// the start-up line count, blinking, screen and cursor, prints the nothing-found
// message, and after G makes the chosen directory and its drive current (on the
// host it also hands the directory to the user's shell).
void exit_handler(BrowserContext& ctx);

// Before a launched program: with flag != 0 clears the screen to white on black,
// then a normal cursor and blinking on.
void prepare_for_child(BrowserContext& ctx, int flag);

// After a launched program: the browser's line count back, the cursor hidden,
// bright backgrounds again when the driver switched blinking off.
void restore_after_child(BrowserContext& ctx);

}  // namespace kav
