// Codes of the results and Dalbox tools that the public error list does not name.
#pragma once

constexpr int kQxNoRecords = -59997;         // a packet without records
constexpr int kQxNoCurrentResult = -79979;   // a tool asked for its result before any detection
constexpr int kQxNotCapturing = -79970;      // a head's count asked for while it does not run
