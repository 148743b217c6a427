#pragma once
// What the state-file open dialog tells about the file under the cursor
// before the user commits: the configuration it holds, whether its version
// is current, and the screen picture saved with it.
#include <filesystem>
#include <string>

#include "config/MSF.h"

struct StatePreview {
    std::wstring configuration;  // the configuration's title, or empty
    std::wstring status;         // version or the reason there is nothing
    bool hasPicture = false;
    DibPicture picture;
};

// Opens the file quietly; never shows a message.
StatePreview DescribeStateFile(const std::filesystem::path& path);
