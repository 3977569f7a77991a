// The calls that run up the layers: a lower module offers a registration point, and start-up
// connects the module above to it here, before anything can make the call. Tests that run the
// modules together without start-up connect them the same way.
#pragma once

void layers_connect();
