#pragma once

#include <cstdio>
#include <vector>

#include "graph/graph.h"

// Tries every candidate with linear scans, logging to `out`; the yardstick
// for the indexed search.
std::vector<graph::Path> PlainSearch(const graph::NodeList& nodes,
                                     const graph::Path& path, std::FILE* out);
