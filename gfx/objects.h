// Drawn-object table, internal to gfx/: the commit step of the compositor.
#pragma once

// Every pending rectangle becomes the shown one; records without one keep theirs.
void gfx_objects_commit();
