// Feeds a fuzz target's kept inputs to it once each, without libFuzzer: every file named on the
// command line, or every file inside a folder named there (a folder that is not there holds
// none). A finding aborts the process, as it does under libFuzzer, so the test that runs this
// fails with the target's message.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

bool replay(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", file.string().c_str());
        return false;
    }
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in),
                                  std::istreambuf_iterator<char>()};
    std::fprintf(stderr, "replaying %s\n", file.filename().string().c_str());
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    bool ok = true;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path named(argv[i]);
        // A target that has kept no input yet has no folder of them.
        if (!std::filesystem::exists(named)) {
            std::fprintf(stderr, "%s: none kept\n", named.string().c_str());
            continue;
        }
        if (!std::filesystem::is_directory(named)) {
            ok = replay(named) && ok;
            continue;
        }
        for (const auto& entry : std::filesystem::directory_iterator(named)) {
            if (entry.is_regular_file())
                ok = replay(entry.path()) && ok;
        }
    }
    return ok ? 0 : 1;
}
