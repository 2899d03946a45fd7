#pragma once

namespace runner {

// One whole run in the current folder; returns the exit status of a
// complete run (stops exit from inside).
int Run();

}  // namespace runner
