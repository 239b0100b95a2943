// Replays saved inputs through a fuzz target with the ordinary compiler: the
// target's LLVMFuzzerTestOneInput gets an empty input, then every file of
// the folders named on the command line (the checked-in seeds and the
// inputs of past findings), each in a buffer of exactly its size, in name
// order. A finding aborts, as under libFuzzer; a folder that is missing
// counts as empty.
//   fuzz_<name>_replay DIR...
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace fs = std::filesystem;

int main(int argc, char **argv) {
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; ++i) {
        std::error_code ec;
        for (const fs::directory_entry &e : fs::directory_iterator(argv[i], ec))
            if (e.is_regular_file()) inputs.push_back(e.path());
    }
    std::sort(inputs.begin(), inputs.end());

    static const uint8_t none[1] = {0};
    LLVMFuzzerTestOneInput(none, 0);
    for (const fs::path &p : inputs) {
        std::ifstream in(p, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!in.eof() && in.fail()) {
            fprintf(stderr, "%s: cannot read\n", p.c_str());
            return 1;
        }
        // Exactly the input's size, so a read past its end is caught.
        std::unique_ptr<uint8_t[]> data(new uint8_t[bytes.size() ? bytes.size() : 1]);
        std::copy(bytes.begin(), bytes.end(), data.get());
        fprintf(stderr, "%s\n", p.c_str());
        LLVMFuzzerTestOneInput(data.get(), bytes.size());
    }
    printf("%zu inputs replayed\n", inputs.size());
    return 0;
}
