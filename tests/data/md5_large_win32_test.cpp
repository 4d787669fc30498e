// A file of more than 4 GiB in a 32-bit process: it cannot be mapped in one view, and its size
// does not fit 32 bits. The file is sparse, so it costs no disk space.
#include <gtest/gtest.h>
#include <windows.h>
#include <winioctl.h>

#include <cstring>

#include "data/md5.h"
#include "tests/support/TempDir.h"

namespace {

TEST(FileDigest, FileOfMoreThanFourGiB) {
    testing_support::TempDir dir;
    const std::string path = dir / "huge.dat";
    const char tail[] = "end of a 4 GiB file";
    {
        HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        DWORD ignored = 0;
        DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &ignored, nullptr);
        LARGE_INTEGER at;
        at.QuadPart = 4294967296LL;
        DWORD written = 0;
        const bool ok = SetFilePointerEx(file, at, nullptr, FILE_BEGIN) &&
                        WriteFile(file, tail, static_cast<DWORD>(std::strlen(tail)), &written, nullptr);
        CloseHandle(file);
        ASSERT_TRUE(ok);
    }
    // 4 GiB of zeros and the tail, from md5sum.
    EXPECT_EQ(DigestToHex(FileDigest(path)), "42880ca279c2bc692cb0403af3975a05");
}

}  // namespace
