// Starting corpora of the readers of head bytes (see seeds_head_readers.cpp).
#pragma once

#include <filesystem>

// Writes <root>/<target>/seed_N for each of those targets.
void QxWriteHeadReaderSeeds(const std::filesystem::path& root);
