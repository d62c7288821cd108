#pragma once

// One fuzz target: a function over arbitrary bytes. Built with libFuzzer it becomes the fuzzer's
// entry point; in the normal build the corpus replay test runs it over every stored input.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestrum::fuzz
{

using TargetFunction = void (*)(const std::uint8_t* data, std::size_t size);

struct RegisteredTarget
{
    const char* name;
    TargetFunction run;
};

inline std::vector<RegisteredTarget>& registeredTargets()
{
    static std::vector<RegisteredTarget> targets;
    return targets;
}

struct Registration
{
    Registration(const char* name, TargetFunction run) { registeredTargets().push_back({name, run}); }
};

// Prepares what every target needs once per process: the framework and a private HOME.
void initialiseOnce();

} // namespace kestrum::fuzz

#ifdef KESTRUM_LIBFUZZER
#define KESTRUM_FUZZ_ENTRY(function)                                                                    \
    extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);                  \
    extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)                   \
    {                                                                                                   \
        kestrum::fuzz::initialiseOnce();                                                                \
        function(data, size);                                                                           \
        return 0;                                                                                       \
    }
#else
#define KESTRUM_FUZZ_ENTRY(function)
#endif

// Defines the target `function`, named `name` after its corpus folder.
#define KESTRUM_FUZZ_TARGET(name, function)                                                             \
    static void function(const std::uint8_t* data, std::size_t size);                                   \
    static const kestrum::fuzz::Registration function##Registration{name, function};                   \
    KESTRUM_FUZZ_ENTRY(function)                                                                        \
    static void function(const std::uint8_t* data, std::size_t size)
