// The switch to the plain paths: the values that ask for them, and the paths
// in force following the environment. ctest runs this suite, like every suite
// of code with a fast path, once as it is and once with KESTRUN_PLAIN_PATHS=1
// (".plain"): each run checks that its paths are the ones it asked for.
#include "fast/ProcessorPaths.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace ProcessorPaths;

TEST(ProcessorPaths, OnlyTheWordsOfASwitchAskForThePlainPaths)
{
    struct Case
    {
        const char *value;
        bool plain;
    };
    const Case cases[] = {{nullptr, false}, {"", false}, {"0", false},   {"off", false}, {"no", false},
                          {"2", false},     {"1", true}, {"true", true}, {" ON ", true}, {"Yes", true}};
    for (const Case &c : cases)
        EXPECT_EQ(IsPlainRequest(c.value), c.plain) << (c.value ? c.value : "(unset)");
}

TEST(ProcessorPaths, ThePathsInForceAreTheOnesTheEnvironmentAsksFor)
{
    const bool plain = IsPlainRequest(std::getenv(kPlainPathsEnvironment));
    RecordProperty("plain", plain ? "yes" : "no");
    const CInForce &paths = InForce();
    if (plain) {
        EXPECT_FALSE(paths.vectorSteps);
        EXPECT_FALSE(paths.wideVectors);
        EXPECT_FALSE(paths.aesInstructions);
    } else {
#if defined(__SSE2__)
        EXPECT_TRUE(paths.vectorSteps);
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
        // Taken exactly where the processor has them: none is assumed.
        EXPECT_EQ(paths.wideVectors, bool(__builtin_cpu_supports("avx2")));
        EXPECT_EQ(paths.aesInstructions, bool(__builtin_cpu_supports("aes")));
#endif
    }
}
