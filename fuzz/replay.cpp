// The entry point of a fuzz target outside the fuzzer: feeds every file of the folders (or the files)
// it is given to the target once, in name order, as libFuzzer would replay them. The normal build
// links it into every target, so the targets keep compiling and their seeds and the inputs of past
// findings run as tests under every compiler and sanitizer the tests run under.
//
//   fuzz_TARGET PATH...   a folder gives its regular files (not its subfolders, nor files whose
//                         names start with a dot); a missing folder gives none
// The run fails when no input at all was found; a broken rule or a crash ends it as it would end
// the fuzzer.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
// Optional in a target, as with libFuzzer: left null by the linker when the target has none.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> inputsIn(const fs::path& path)
{
    std::error_code error;
    if (!fs::is_directory(path, error)) {
        if (fs::is_regular_file(path, error)) {
            return {path};
        }
        return {};
    }
    std::vector<fs::path> inputs;
    for (const fs::directory_entry& entry : fs::directory_iterator(path)) {
        if (entry.is_regular_file() && !entry.path().filename().string().starts_with('.')) {
            inputs.push_back(entry.path());
        }
    }
    std::sort(inputs.begin(), inputs.end());
    return inputs;
}

std::string contentsOf(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

} // namespace

int main(int argc, char** argv)
{
    if (LLVMFuzzerInitialize != nullptr) {
        LLVMFuzzerInitialize(&argc, &argv);
    }
    std::size_t replayed = 0;
    for (int i = 1; i < argc; ++i) {
        for (const fs::path& input : inputsIn(argv[i])) {
            // Named before it runs, so the log of a crash shows which input it was.
            std::fprintf(stderr, "replaying %s\n", input.c_str());
            const std::string bytes = contentsOf(input);
            // A copy of the exact size on the heap, as the fuzzer gives, so a read past the end is
            // caught.
            const auto data = std::make_unique<std::uint8_t[]>(bytes.size());
            std::copy(bytes.begin(), bytes.end(), data.get());
            LLVMFuzzerTestOneInput(data.get(), bytes.size());
            ++replayed;
        }
    }
    std::fprintf(stderr, "%zu inputs replayed\n", replayed);
    return replayed > 0 ? 0 : 1;
}
