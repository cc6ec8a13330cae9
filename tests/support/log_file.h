// The SDK's log file in the test's working directory (the SDK writes there while initialised;
// warnings and errors reach the file at once).
#pragma once

#include <fstream>
#include <string>

namespace qxtest {

// Lines of the log file that contain the text.
inline int LogLinesWith(const std::string& strPart)
{
    std::ifstream in("QuilmLog/QxLdSDK.log");
    int n = 0;
    for (std::string strLine; std::getline(in, strLine);) {
        n += strLine.find(strPart) != std::string::npos;
    }
    return n;
}

}  // namespace qxtest
