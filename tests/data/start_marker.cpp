// Started by the RunProgram tests: writes "<own name>.started" into the current folder, holding
// that folder's path, so the test sees which program ran and where.
#include <filesystem>
#include <fstream>
#include <string>

int main(int, char** argv) {
    std::string name = argv[0];
    const size_t slash = name.find_last_of("\\/");
    if (slash != std::string::npos)
        name.erase(0, slash + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos)
        name.erase(dot);
    const std::string folder = std::filesystem::current_path().string();
    {
        std::ofstream out(name + ".partial", std::ios::binary);
        out << folder;
    }
    // Renamed into place so the test never reads half a marker.
    std::filesystem::rename(name + ".partial", name + ".started");
    return 0;
}
