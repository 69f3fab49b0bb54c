// The length of the path the last render placed a copy on, in full-resolution
// pixels. The renderers write it for every copy they place; the parameter
// handler reads it when the user picks "Set length". Renders of different
// frames run on different threads at the same time as the parameter handler,
// so the value is an atomic float, stored and loaded whole with relaxed
// ordering: readers want the latest length, not a consistent view of anything
// else. 0 until the first render places a copy.
#pragma once

#include <atomic>

extern std::atomic<float> TOTAL_LENGTH;
