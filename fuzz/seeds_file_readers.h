// Seeds of the file readers (file_readers) and the flash-table readers (flash_tables).
#pragma once

#include <filesystem>

void QxFileReaderSeeds(const std::filesystem::path& root);
