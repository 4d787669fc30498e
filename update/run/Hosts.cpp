// The hosts file step: map the list's host names to the list's addresses.
#include <string>

#include "data/Misc.h"
#include "platform/File.h"
#include "platform/Files.h"
#include "platform/ReadWholeFile.h"
#include "update/run/GetFilesThr.h"
#include "platform/ScopedRemove.h"
#include "data/WorkingNames.h"

namespace {

const char* const BlockStart = "#-------- Added by Torvane --------";
const char* const BlockEnd = "#-----------------";

// Every line of the text, trimmed; CR LF, LF and a lone CR all end a line.
TStringList SplitTrimmedLines(const std::string& text) {
    TStringList lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(Trim(text.substr(start, end - start)));
        if (end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n')
            ++end;
        start = end + 1;
    }
    return lines;
}

// A CR or any other control character inside a field would end or break a line of the hosts
// file; such a mapping is not the list's to write.
bool HasControlCharacter(const std::string& field) {
    for (char c : field)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return true;
    return false;
}

// Writes text beside path, flushes it to the disk and only then puts it in path's place, so a
// crash, a kill or a full disk leaves either the old file or the new one, never a part.
void WriteFileInOneStep(const std::string& path, const std::string& text, bool keepAttributes) {
    const std::string temporary = path + WorkSuffix;
    ScopedRemove leftover;
    leftover.Arm(temporary);
    platform::File file(temporary, platform::File::Mode::CreateTruncate);
    file.Write(text.data(), text.size());
    file.Sync();
    file.Close();
    if (keepAttributes)
        platform::ReplaceFileKeepingAttributes(temporary, path);
    else
        platform::ReplaceFile(temporary, path);
    leftover.Release();
}

}  // namespace

void GFilesThread::PatchHosts(const TStringList& lines) {
    const std::string windows = platform::WindowsDirectory();
    if (windows.empty())
        return;
    const char sep = platform::PathSeparator;
    const std::string etc = windows + sep + "system32" + sep + "drivers" + sep + "etc" + sep;
    const std::string msn = etc + "hosts.msn";
    PatchHostsFile(lines, platform::FileExists(msn) ? msn : etc + "hosts");
}

void GFilesThread::PatchHostsFile(const TStringList& lines, const std::string& hostsPath) {
    const std::string original = platform::ReadWholeFile(hostsPath);
    TStringList hosts = SplitTrimmedLines(original);
    TStringList block{BlockStart};

    for (const std::string& mapping : lines) {
        const TStringList fields = SplitFields(mapping, "|");
        if (fields.size() < 2)
            continue;  // the reader's "FAIL" marker, or a line without an address
        const std::string& host = fields[0];
        const std::string& ip = fields[1];
        if (HasControlCharacter(host) || HasControlCharacter(ip))
            continue;
        // 0: no line names the host; 1: the last one that did mapped it elsewhere; 2: mapped.
        int verdict = 0;
        for (std::string& line : hosts) {
            if (FindText(1, line, host) == 0 || (!line.empty() && line[0] == '#'))
                continue;
            if (FindText(1, line, ip + "\t") > 0 || FindText(1, line, ip + " ") > 0) {
                verdict = 2;
                continue;
            }
            line = "#" + line;
            verdict = 1;
        }
        if (verdict != 2)
            block.push_back(ip + "\t" + host);
    }
    block.push_back(BlockEnd);

    if (block.size() <= 2)
        return;

    std::string text;
    for (const std::string& line : hosts)
        text += line + "\r\n";
    for (const std::string& line : block)
        text += line + "\r\n";

    Status = "Applying changes to Hosts";
    ShowStatus();
    // The copy is taken the first time only, so it keeps the file as it was before any run
    // changed it; a copy renewed on every change would soon hold only the launcher's own edits.
    const std::string backup = hostsPath + BackupSuffix;
    if (!platform::FileExists(backup))
        WriteFileInOneStep(backup, original, false);
    WriteFileInOneStep(hostsPath, text, true);
    Status = "Hosts file chamged";
    ShowStatus();
}
