// What the network changes that the pages show but do not read every frame (the engine
// module's generation, tank capacities, a steering unit's answer to a command): the handlers
// raise a flag on the stack's input thread, and the page manager, a layer above, takes it at
// the point of its frame step where it takes its own redraw request.
#pragma once

// Any thread.
void n2k_request_redraw();
// True once for each run of requests since the last take; clears the flag.
bool n2k_take_redraw();
