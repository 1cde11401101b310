#pragma once

// A task handed to an apartment or to the workers is answered even when it never runs.

#include <functional>

namespace platform::calls {

// A task that runs `run` once, or `refuse` when it is destroyed unrun (its apartment has ended),
// so that nobody waits for it in vain. Any thread.
std::function<void()> RunOrRefuse(std::function<void()> run, std::function<void()> refuse);

}  // namespace platform::calls
