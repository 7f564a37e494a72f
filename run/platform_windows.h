// Windows: the console control handler of platform_windows.cpp, reached by
// its tests in process. A window's close cannot be sent to a process from
// outside, so they call the handler themselves, with an end of their own
// that returns.
#pragma once

namespace treeshift {

// The handler prepare_process() installs; true: the event was handled.
// With no step in hand it ends the process at once. Otherwise the process
// ends when the step is done; for the events after which Windows ends the
// process (ends_process_on_return), it returns only then.
bool on_console_event(unsigned long event);

// What the handler and the last InterruptsWait end the process with:
// ExitProcess, unless replaced. Returns the one it replaces.
using EndProcess = void (*)(unsigned status);
EndProcess set_end_process(EndProcess end);

// Where the events stand: one came in and waits for the step in hand; so
// many handlers hold until that step is done.
struct ConsoleEventState {
    bool pending = false;
    int holding = 0;
};
ConsoleEventState console_event_state();

}  // namespace treeshift
