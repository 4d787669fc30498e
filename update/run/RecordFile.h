#pragma once
// The small records a run keeps in the game folder ("torvane.state", "torvane.files"): written
// whole under a working name, made durable, then renamed over the old one, so a kill or a power
// cut leaves the old record or the new, never a part of one.
#include <string>

// IoError naming the file when it cannot be written; the old record stays then.
void WriteRecordFile(const std::string& path, const std::string& contents);
