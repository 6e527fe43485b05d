// GIS data through GDAL, loaded when split first reads some: the module
// beside the program (the build tree) or where it is installed, found from
// the program's own place, never from the environment or the working
// directory.
#include <dlfcn.h>

#include <filesystem>
#include <mutex>

#include "regions/gis_source.h"

namespace fs = std::filesystem;

namespace {

struct LoadedReader {
    GisReader reader = nullptr;
    std::string problem;  // why it could not be loaded
};

LoadedReader loadReader() {
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    if (error) return {nullptr, "cannot find regiontool's own place to load its GIS module: " + error.message()};
    const fs::path bin = program.parent_path();
    std::string problem;
    for (const fs::path& module : {bin / GIS_MODULE_NAME, (bin / GIS_MODULE_FROM_BINDIR).lexically_normal()}) {
        if (!fs::is_regular_file(module, error)) continue;
        void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) return {nullptr, module.string() + ": cannot be loaded: " + dlerror()};
        const auto entry = reinterpret_cast<GisReaderEntry>(dlsym(handle, GIS_READER_ENTRY));
        if (!entry) return {nullptr, module.string() + ": is not regiontool's GIS module"};
        // Kept loaded for the rest of the run: GDAL has nothing to undo.
        return {entry(), ""};
    }
    return {nullptr, "regiontool's GIS module (" + std::string(GIS_MODULE_NAME) + ") is not installed beside it in " +
                         bin.string() + " or in " +
                         (bin / GIS_MODULE_FROM_BINDIR).lexically_normal().parent_path().string()};
}

}  // namespace

bool gisSupported() { return true; }

std::optional<std::string> readGisSource(const std::string& path, const GisOptions& options, GisMap& map) {
    static std::once_flag once;
    static LoadedReader loaded;
    std::call_once(once, [] { loaded = loadReader(); });
    if (!loaded.reader) return path + ": " + loaded.problem;
    return loaded.reader(path, options, map);
}
