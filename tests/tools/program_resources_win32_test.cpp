// The Windows programs as built carry what Windows reads from a program before it runs it: the
// manifest (run with the user's own rights, made for Windows 7 to 11), the version information,
// and for the launcher its icon. Windows' own readers take each one apart, so a resource that
// is there but malformed fails as well as a missing one.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

namespace {

// One shipped program: Path is where the build put it and Name its file name without ".exe".
// PrintTo makes gtest show Name for a failing parameter.
struct Program {
    const char* Path;
    const char* Name;
    friend void PrintTo(const Program& program, std::ostream* out) { *out << program.Name; }
};

// Each parameterized test below runs once per entry; the paths come from macros the build defines.
const Program Programs[] = {
    {TORVANE_LAUNCHER_EXE, "torvane"},
    {TORVANE_PUBLISH_EXE, "torvane-publish"},
    {TORVANE_UPDATE_EXE, "torvane-update"},
    {TORVANE_SAMPLE_CLIENT_EXE, "torvane-sample-client"},
};

// The build passes a Unix path, which Windows reaches through Z:.
std::string WindowsPath(std::string path) {
    // Slashes become backslashes, and a path starting at the root gets "Z:" in front. So
    // "/b/torvane.exe" becomes "Z:\b\torvane.exe", while a lone "/" stays "\".
    std::replace(path.begin(), path.end(), '/', '\\');
    return path.size() > 1 && path[0] == '\\' ? "Z:" + path : path;
}

// Lets Module call FreeLibrary when it goes out of scope; unique_ptr skips the deleter when it
// holds null.
struct FreeModule {
    void operator()(HMODULE module) const { FreeLibrary(module); }
};
using Module = std::unique_ptr<std::remove_pointer_t<HMODULE>, FreeModule>;

Module LoadResources(const std::string& path) {
    // The two flags map the file only to read its resources, without running its code. On failure
    // the Module is empty, which the tests assert against.
    return Module(LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
}

// Builds an activation context from the program's manifest resource 1, as the loader does when
// starting a program. Handle is INVALID_HANDLE_VALUE when Windows cannot parse the manifest. Only
// a valid handle is released, and only once, since copies are deleted.
struct ActivationContext {
    HANDLE Handle;
    explicit ActivationContext(const std::string& path) {
        ACTCTXA context{};
        context.cbSize = sizeof context;
        context.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
        context.lpSource = path.c_str();
        context.lpResourceName = MAKEINTRESOURCEA(1);
        Handle = CreateActCtxA(&context);
    }
    ~ActivationContext() {
        if (Handle != INVALID_HANDLE_VALUE)
            ReleaseActCtx(Handle);
    }
    ActivationContext(const ActivationContext&) = delete;
    ActivationContext& operator=(const ActivationContext&) = delete;
};

// Writes a GUID as lower-case hex in 8-4-4-4-12 groups: 36 characters plus the NUL, within the
// 40-byte buffer.
std::string GuidText(const GUID& id) {
    char text[40];
    std::snprintf(text, sizeof text, "%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", static_cast<unsigned long>(id.Data1),
                  id.Data2, id.Data3, id.Data4[0], id.Data4[1], id.Data4[2], id.Data4[3], id.Data4[4], id.Data4[5],
                  id.Data4[6], id.Data4[7]);
    return text;
}

// One compatibility element reduced to what the test reads, the same for either layout below.
struct CompatibilityElement {
    GUID Id;
    DWORD Type;
};

// Newer Windows (10 since 1903) and Wine add MaxVersionTested to each element (and align the list to 8
// bytes), older systems and mingw-w64's header do not: the size returned tells which.
std::vector<CompatibilityElement> CompatibilityElements(const std::vector<char>& buffer, SIZE_T size) {
    struct Wide {
        GUID Id;
        DWORD Type;
        ULONGLONG MaxVersionTested;
    };
    // The list begins with the element count, copied out with memcpy because the buffer is only
    // char-aligned.
    DWORD count = 0;
    std::memcpy(&count, buffer.data(), sizeof count);
    std::vector<CompatibilityElement> elements;
    // Narrow layout: 20-byte elements right after the 4-byte count, so four elements give 4 + 4 ×
    // 20 = 84 bytes.
    if (size == offsetof(ACTIVATION_CONTEXT_COMPATIBILITY_INFORMATION, Elements) + count * sizeof(COMPATIBILITY_CONTEXT_ELEMENT)) {
        for (DWORD i = 0; i < count; ++i) {
            COMPATIBILITY_CONTEXT_ELEMENT e;
            std::memcpy(&e, buffer.data() + offsetof(ACTIVATION_CONTEXT_COMPATIBILITY_INFORMATION, Elements) + i * sizeof e, sizeof e);
            elements.push_back({e.Id, static_cast<DWORD>(e.Type)});
        }
    } else if (size == alignof(Wide) + count * sizeof(Wide)) {
        for (DWORD i = 0; i < count; ++i) {
            Wide e;
            std::memcpy(&e, buffer.data() + alignof(Wide) + i * sizeof e, sizeof e);
            elements.push_back({e.Id, e.Type});
        }
    } else {
        // A size matching neither layout fails the test, and the empty list makes the later
        // comparison fail too.
        ADD_FAILURE() << "compatibility information of an unknown layout: " << size << " bytes for " << count << " elements";
    }
    return elements;
}

std::string VersionString(const std::vector<char>& info, const std::string& name) {
    void* value = nullptr;
    UINT length = 0;
    // 040904B0 selects the U.S. English string table in the Unicode code page. A missing key and
    // an empty value both give "(none)", so callers test for absence by that text.
    const std::string key = "\\StringFileInfo\\040904B0\\" + name;
    if (!VerQueryValueA(info.data(), key.c_str(), &value, &length) || length == 0)
        return "(none)";
    return static_cast<const char*>(value);
}

class ProgramResourcesTest : public testing::TestWithParam<Program> {};

TEST_P(ProgramResourcesTest, TheManifestAsksForTheUsersOwnRightsOnWindows7To11) {
    const std::string path = WindowsPath(GetParam().Path);
    {
        const Module module = LoadResources(path);
        ASSERT_TRUE(module) << path;
        // Type 24 is RT_MANIFEST, and name 1 is the manifest Windows reads for a program. Its
        // presence is checked apart from whether it parses.
        EXPECT_NE(FindResourceA(module.get(), MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24)), nullptr) << "no manifest in " << path;
    }
    // The loader that reads a program's manifest at start builds its context from it.
    const ActivationContext context(path);
    ASSERT_NE(context.Handle, INVALID_HANDLE_VALUE) << "Windows cannot read the manifest of " << path;

    ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION level{};
    // As-invoker with no UI access means Windows starts the program with the user's own rights,
    // without asking to elevate.
    ASSERT_TRUE(QueryActCtxW(0, context.Handle, nullptr, RunlevelInformationInActivationContext, &level, sizeof level, nullptr));
    EXPECT_EQ(level.RunLevel, ACTCTX_RUN_LEVEL_AS_INVOKER) << path;
    EXPECT_EQ(level.UiAccess, 0u) << path;

    SIZE_T needed = 0;
    // The first call, with no buffer, only reports the size needed; its failure for lack of room
    // is expected and ignored.
    QueryActCtxW(0, context.Handle, nullptr, CompatibilityInformationInActivationContext, nullptr, 0, &needed);
    // The buffer must at least hold the element count, which CompatibilityElements reads first.
    ASSERT_GE(needed, sizeof(ACTIVATION_CONTEXT_COMPATIBILITY_INFORMATION)) << path;
    std::vector<char> buffer(needed);
    // needed is passed again so that it ends up holding the size written, which tells
    // CompatibilityElements the layout.
    ASSERT_TRUE(QueryActCtxW(0, context.Handle, nullptr, CompatibilityInformationInActivationContext, buffer.data(), buffer.size(), &needed));
    std::vector<std::string> systems;
    // Only operating-system elements count. Sorting makes the manifest's order irrelevant, and the
    // expected list is in sorted order.
    for (const CompatibilityElement& element : CompatibilityElements(buffer, needed))
        if (element.Type == ACTCTX_COMPATIBILITY_ELEMENT_TYPE_OS)
            systems.push_back(GuidText(element.Id));
    std::sort(systems.begin(), systems.end());
    const std::vector<std::string> expected = {
        "1f676c76-80e1-4239-95bb-83d0f6d0da78",  // Windows 8.1
        "35138b9a-5d96-4fbd-8e2d-a2440225f93a",  // Windows 7
        "4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38",  // Windows 8
        "8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a",  // Windows 10 and 11
    };
    EXPECT_EQ(systems, expected) << path;
}

TEST_P(ProgramResourcesTest, TheVersionInformationNamesTheProgramAndTheRelease) {
    const std::string path = WindowsPath(GetParam().Path);
    DWORD ignored = 0;
    // A size of 0 means the file carries no version resource.
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
    ASSERT_GT(size, 0u) << "no version information in " << path;
    std::vector<char> info(size);
    ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, info.data())) << path;

    void* value = nullptr;
    UINT length = 0;
    // The root query "\" returns the fixed part of the version resource, which must be at least a
    // whole VS_FIXEDFILEINFO before it is read.
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\", &value, &length)) << path;
    ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO)) << path;
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    // Major goes in the high 16 bits and minor in the low 16 of the most significant word, and
    // patch in the high 16 of the least significant, with 0 below. For example, 2.3.5 gives
    // 0x00020003 and 0x00050000.
    EXPECT_EQ(fixed->dwFileVersionMS, static_cast<DWORD>(TORVANE_VERSION_MAJOR << 16 | TORVANE_VERSION_MINOR)) << path;
    EXPECT_EQ(fixed->dwFileVersionLS, static_cast<DWORD>(TORVANE_VERSION_PATCH << 16)) << path;
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP)) << path;

    // Each string must be present and match the build, except the description, which need only
    // exist.
    EXPECT_EQ(VersionString(info, "OriginalFilename"), std::string(GetParam().Name) + ".exe");
    EXPECT_EQ(VersionString(info, "ProductName"), "Torvane");
    EXPECT_EQ(VersionString(info, "ProductVersion"), TORVANE_VERSION);
    EXPECT_EQ(VersionString(info, "FileVersion"), TORVANE_VERSION);
    EXPECT_NE(VersionString(info, "FileDescription"), "(none)");
}

// gtest parameter names may hold only letters, digits and '_', so torvane-publish becomes
// torvane_publish.
INSTANTIATE_TEST_SUITE_P(EveryShippedProgram, ProgramResourcesTest, testing::ValuesIn(Programs),
                         [](const testing::TestParamInfo<Program>& info) {
                             std::string name = info.param.Name;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// Lets Icon call DestroyIcon on the HICON it owns when it goes out of scope.
struct DestroyIconHandle {
    void operator()(HICON icon) const { DestroyIcon(icon); }
};
using Icon = std::unique_ptr<std::remove_pointer_t<HICON>, DestroyIconHandle>;

// Explorer, the desktop shortcut and the taskbar each pick the size they show.
TEST(LauncherIconTest, EverySizeTheShellShowsIsThere) {
    const std::string path = WindowsPath(TORVANE_LAUNCHER_EXE);
    const Module module = LoadResources(path);
    ASSERT_TRUE(module) << path;
    // Group icon 1 is the directory listing every image the launcher's icon holds.
    HRSRC group = FindResourceA(module.get(), MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(14));  // RT_GROUP_ICON
    ASSERT_NE(group, nullptr) << "no icon in " << path;
    auto* directory = static_cast<BYTE*>(LockResource(LoadResource(module.get(), group)));
    ASSERT_NE(directory, nullptr);
    for (int size : {16, 32, 48, 256}) {
        // The lookup returns the id of the closest image, not only an exact match, and 0 when
        // there is none. The width check at the end makes sure the size itself is there.
        const int id = LookupIconIdFromDirectoryEx(directory, TRUE, size, size, LR_DEFAULTCOLOR);
        ASSERT_NE(id, 0) << size;
        HRSRC image = FindResourceA(module.get(), MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(3));  // RT_ICON
        ASSERT_NE(image, nullptr) << size;
        auto* bits = static_cast<BYTE*>(LockResource(LoadResource(module.get(), image)));
        // TRUE asks for an icon rather than a cursor; a null result means the image's bytes cannot
        // be read.
        const Icon icon(CreateIconFromResourceEx(bits, SizeofResource(module.get(), image), TRUE, 0x00030000, size, size,
                                                 LR_DEFAULTCOLOR));
        ASSERT_TRUE(icon) << "the " << size << " px icon cannot be read";
        ICONINFO parts{};
        ASSERT_TRUE(GetIconInfo(icon.get(), &parts));
        BITMAP bitmap{};
        // A monochrome icon has no colour bitmap, so the mask gives the width then. GetIconInfo
        // hands both bitmaps to the caller, which deletes them.
        GetObjectA(parts.hbmColor ? parts.hbmColor : parts.hbmMask, sizeof bitmap, &bitmap);
        if (parts.hbmColor)
            DeleteObject(parts.hbmColor);
        DeleteObject(parts.hbmMask);
        EXPECT_EQ(bitmap.bmWidth, size) << "the icon has no " << size << " px picture";
    }
}

}  // namespace
