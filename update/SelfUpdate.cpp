// The self-update: swap in the updater program the list names, through "Update.bat".
#include <exception>
#include <string>

#include "data/Misc.h"
#include "data/md5.h"
#include "update/GetFilesThr.h"
#include "update/ListEntry.h"

namespace {

// The name goes into a command line and a batch file unquoted by cmd's rules for % and the
// like, and must stay in the game folder: only a bare, harmless file name is taken.
bool IsBareProgramName(const std::string& name) {
    for (char c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f)
            return false;
        switch (c) {
        case '\\': case '/': case ':': case '"':
        case '&': case '<': case '>': case '^': case '%':
            return false;
        default:
            break;
        }
    }
    return !name.empty();
}

}  // namespace

void GFilesThread::UpdateSelf(const std::string& entry) {
    if (!SelfUpdateAllowed || entry.empty())
        return;
    const ListEntry self = ParseListEntry(entry);
    if (!IsBareProgramName(self.Path)) {
        Status = "Update Failed";
        return;
    }
    const std::string program = GameDir + self.Path;
    if (DigestToHex(FileDigest(program)) == self.Digest)
        return;
    // No answer from the server is no reason to complain: the old program simply stays.
    if (!DownloadFile(BaseUrl + self.Path + ".bz2", program + ".bz2"))
        return;
    try {
        ExtractFile(program + ".bz2", program + ".New");
        // Only a checked program may be swapped in.
        if (DigestToHex(FileDigest(program + ".New")) != self.Digest) {
            Status = "Update Failed";
            return;
        }
        WriteUpdateBatch(self.Path);
        RunProgram(GameDir + "Update.bat");
    } catch (const std::exception&) {
        Status = "Update Failed";
    }
}
