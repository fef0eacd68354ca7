// Shared pieces of the fuzz targets: a scratch folder of the process, files written from the
// input, the input split into small numbers and a rest, and a check that stops the run when a
// property does not hold (libFuzzer then keeps the input).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace fuzz {

// A folder of its own for this process, made on first use; ends in "/".
const std::string& ScratchFolder();

// Writes bytes into ScratchFolder() + name and answers the path.
std::string WriteScratch(const std::string& name, const uint8_t* data, size_t size);

// Removes every file of the scratch folder (not the folder).
void ClearScratch();

// Reads the input front to back: small numbers first, the rest as bytes.
class Input {
public:
    Input(const uint8_t* data, size_t size) : data(data), size(size) {}
    uint8_t Byte() { return used < size ? data[used++] : 0; }
    uint32_t Word() { return Byte() | (Byte() << 8) | (Byte() << 16) | (static_cast<uint32_t>(Byte()) << 24); }
    const uint8_t* Rest() const { return data + used; }
    size_t RestSize() const { return size - used; }
    bool Empty() const { return used >= size; }

private:
    const uint8_t* data;
    size_t size;
    size_t used = 0;
};

// Stops the run with a line when a property is broken.
#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                            \
        if (!(condition)) {                                                                         \
            std::fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                           \
        }                                                                                           \
    } while (0)

} // namespace fuzz
