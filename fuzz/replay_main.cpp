// Runs every file of the given corpus directories (or the given files) through the fuzz target
// once, so that CTest replays the corpus in builds without libFuzzer.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Supplies a main for the fuzz target that is linked in and defines this function. main walks its
// arguments, sorts the files of a directory and hands each to RunFile, which makes one call with
// the file's bytes. A target reports a failure by trapping, which ends the process, so its return
// value is not looked at.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

bool RunFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return false;
    }
    // The extra parentheses keep this line from being parsed as a function declaration.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s CORPUS_DIR_OR_FILE...\n", argv[0]);
        return 2;
    }
    size_t count = 0;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path target(argv[i]);
        std::error_code error;
        // With the error code a missing path yields false instead of throwing, and ends in the "no
        // such corpus" branch.
        if (std::filesystem::is_directory(target, error)) {
            std::vector<std::filesystem::path> files;
            for (const auto& entry : std::filesystem::directory_iterator(target, error)) {
                if (entry.is_regular_file()) {
                    files.push_back(entry.path());
                }
            }
            // Directory order is unspecified; sorting makes each replay run in the same order.
            std::sort(files.begin(), files.end());
            for (const auto& file : files) {
                if (!RunFile(file)) {
                    return 1;
                }
                ++count;
            }
        } else if (std::filesystem::is_regular_file(target, error)) {
            if (!RunFile(target)) {
                return 1;
            }
            ++count;
        } else {
            std::fprintf(stderr, "no such corpus: %s\n", argv[i]);
            return 1;
        }
    }
    std::printf("replayed %zu inputs\n", count);
    return 0;
}
