#include "update/run/RecordFile.h"

#include "data/WorkingNames.h"
#include "platform/File.h"
#include "platform/Files.h"
#include "platform/ScopedRemove.h"

void WriteRecordFile(const std::string& path, const std::string& contents) {
    const std::string working = path + WorkSuffix;
    ScopedRemove removeWorking;
    removeWorking.Arm(working);
    {
        // Made new: a link planted at the working name is removed, not written through.
        platform::File file(working, platform::File::Mode::CreateTruncate);
        file.Write(contents.data(), contents.size());
        file.Sync();
        file.Close();
    }
    platform::ReplaceFile(working, path);
    removeWorking.Release();
}
